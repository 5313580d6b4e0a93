#!/usr/bin/env bash
# Benchmarks (make bench): builds the bench programs and prints each figure beside its
# reference. Starts its own Xvfb when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
cmake --build "$BUILD" --target tolvaris_shell_bench
source scripts/display.sh
export GSETTINGS_BACKEND=memory
"$BUILD/bench/tolvaris_shell_bench"
node bench/stream-render/run.mjs
node bench/contacts-search/run.mjs
node bench/sound-cues/run.mjs
node bench/timezones/run.mjs
node bench/phone-microphone/run.mjs
