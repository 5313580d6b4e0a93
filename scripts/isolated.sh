#!/usr/bin/env bash
# Runs a command in a network namespace of its own (only loopback, no outside network), so
# suites that need fixed loopback ports (the desktop suite's stand-in on 8787) can run beside
# other work on the same machine. Needs root (or unprivileged user namespaces).
#   scripts/isolated.sh bash tests/e2e/run-desktop.sh
# Inside, a veth pair carries one private address: WebRTC stacks gather no candidate on
# loopback alone (Chromium's among them), so peer connections between the browser and the
# stand-in need an interface that is not loopback. Its traffic never leaves the namespace.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/isolated.sh COMMAND [ARG...]" >&2; exit 2; }
setup='ip link set lo up
if ip link add tolvaris0 type veth peer name tolvaris1 2>/dev/null; then
  ip addr add 10.87.0.1/32 dev tolvaris0 && ip link set tolvaris0 up && ip link set tolvaris1 up || true
fi
exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- bash -c "$setup" isolated "$@"
fi
exec unshare --map-root-user --net -- bash -c "$setup" isolated "$@"
