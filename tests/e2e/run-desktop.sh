#!/usr/bin/env bash
# Desktop end-to-end: the real build/shell/tolvaris under Xvfb, driven by WebKitWebDriver.
# Starts its own Xvfb when no display is set; every test profile has XDG folders of its own, and
# every test file its own stand-in service (tests/e2e/desktop/standin.mjs).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x build/shell/tolvaris ]; then
  echo "run-desktop: build/shell/tolvaris is missing; run 'make shell' first" >&2
  exit 1
fi
# The suite talks to the stand-in service the program was compiled against.
if ! grep -qx 'TOLVARIS_STANDIN:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
  echo "run-desktop: build/shell/tolvaris is not a stand-in build; run 'make shell' (STANDIN=ON)" >&2
  exit 1
fi
source scripts/display.sh
export WEBKIT_DISABLE_COMPOSITING_MODE=1 GSETTINGS_BACKEND=memory
node --test --test-concurrency=1 tests/e2e/desktop/
