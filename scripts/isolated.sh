#!/usr/bin/env bash
# Runs a command in a network namespace of its own (only loopback, no outside network), so
# suites that need fixed loopback ports (the desktop suite's stand-in on 8787) can run beside
# other work on the same machine. Needs root (or unprivileged user namespaces).
#   scripts/isolated.sh bash tests/e2e/run-desktop.sh
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: scripts/isolated.sh COMMAND [ARG...]" >&2; exit 2; }
if [ "$(id -u)" -eq 0 ]; then
  exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
exec unshare --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
