#!/usr/bin/env bash
# Desktop end-to-end: the real build/shell/tolvaris under Xvfb, driven by WebKitWebDriver.
# Starts its own Xvfb when no display is set; every run uses its own XDG folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build/shell/tolvaris ]; then
  echo "run-desktop: build/shell/tolvaris is missing; run 'make shell' first" >&2
  exit 1
fi
if [ -z "${DISPLAY:-}" ]; then
  n=77
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  export DISPLAY=":$n"
fi
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory
node --test --test-concurrency=1 tests/e2e/desktop/
