#!/usr/bin/env bash
# Starts the local stand-in service and the desktop program against it.
set -euo pipefail
cd "$(dirname "$0")/.."

log="$(mktemp -t tolvaris-backend.XXXXXX.log)"
(cd local-backend && exec node --import tsx src/main.ts) >"$log" 2>&1 &
backend=$!
trap 'kill "$backend" 2>/dev/null || true; wait "$backend" 2>/dev/null || true' EXIT

for _ in $(seq 1 150); do
  grep -q '^listening on ' "$log" && break
  if ! kill -0 "$backend" 2>/dev/null; then
    cat "$log" >&2
    echo "run: the stand-in service did not start" >&2
    exit 1
  fi
  sleep 0.2
done
grep -q '^listening on ' "$log" || { cat "$log" >&2; echo "run: the stand-in service did not start in time" >&2; exit 1; }

cat "$log"
echo "stand-in service log: $log"
build/shell/tolvaris
