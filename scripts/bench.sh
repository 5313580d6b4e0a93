#!/usr/bin/env bash
# Benchmarks (make bench): builds the bench programs and prints each figure beside its
# reference. Runs in a network namespace of its own (the dashboard figures need the stand-in
# service on its fixed port 8787) with an Xvfb of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TOLVARIS_BENCH_ISOLATED:-}" ]; then
  exec env -u DISPLAY TOLVARIS_BENCH_ISOLATED=1 scripts/isolated.sh "$0" "$@"
fi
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
BENCH_BUILD="$BUILD" node bench/dashboard/chunks.mjs
BENCH_BUILD="$BUILD" node bench/dashboard/run.mjs
