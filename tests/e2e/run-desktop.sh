#!/usr/bin/env bash
# Desktop end-to-end: the real build/shell/tolvaris under Xvfb, driven by WebKitWebDriver.
# Starts its own Xvfb when no display is set; every run uses its own XDG folders.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build/shell/tolvaris ]; then
  echo "run-desktop: build/shell/tolvaris is missing; run 'make shell' first" >&2
  exit 1
fi
source scripts/display.sh
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory
node --test --test-concurrency=1 tests/e2e/desktop/
