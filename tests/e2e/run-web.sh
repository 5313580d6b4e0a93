#!/usr/bin/env bash
# Web suite: the interface, built against the local stand-in service, in Debian's Chromium.
# Starts the stand-in (in memory) and a static server on free ports, runs the Playwright
# suite in tests/e2e/web/, and stops what it started.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d -t tolvaris-e2e-web.XXXXXX)"
pids=()

cleanup() {
	for pid in "${pids[@]}"; do
		kill "$pid" 2>/dev/null || true
		wait "$pid" 2>/dev/null || true
	done
	rm -rf "$work"
}
trap cleanup EXIT

free_port() {
	node -e "const s = require('net').createServer(); s.listen(0, '127.0.0.1', () => { console.log(s.address().port); s.close(); });"
}

# Waits for a line starting with $2 in log $1 while process $3 lives; prints the line's rest.
wait_for_line() {
	local log="$1" prefix="$2" pid="$3"
	for _ in $(seq 1 300); do
		if grep -q "^$prefix" "$log"; then
			sed -n "s|^$prefix||p" "$log" | head -n 1
			return 0
		fi
		kill -0 "$pid" 2>/dev/null || break
		sleep 0.1
	done
	cat "$log" >&2
	return 1
}

web_port="$(free_port)"
web_origin="http://127.0.0.1:$web_port"

(
	cd "$root/local-backend"
	TOLVARIS_BACKEND_PORT=0 TOLVARIS_BACKEND_MEMORY=1 TOLVARIS_ALLOWED_ORIGINS="$web_origin" TOLVARIS_TASK_STEP_MS=0 \
		exec node --import tsx src/main.ts
) >"$work/backend.log" 2>&1 &
pids+=("$!")
backend_origin="$(wait_for_line "$work/backend.log" 'listening on ' "${pids[-1]}")" || {
	echo "run-web: the stand-in service did not start" >&2
	exit 1
}

echo "run-web: building the interface against $backend_origin"
(
	cd "$root/web"
	TOLVARIS_WEB_BUILD_DIR="$work/build" VITE_BACKEND_ORIGIN="$backend_origin" \
		VITE_GOOGLE_AUTH_ORIGIN="$backend_origin" VITE_GOOGLE_TOKEN_ORIGIN="$backend_origin" \
		npx vite build --logLevel warn
) >"$work/build.log" 2>&1 || {
	cat "$work/build.log" >&2
	echo "run-web: the interface did not build" >&2
	exit 1
}

node "$root/tests/e2e/static-server.mjs" "$work/build" "$web_port" >"$work/web.log" 2>&1 &
pids+=("$!")
wait_for_line "$work/web.log" 'serving ' "${pids[-1]}" >/dev/null || {
	echo "run-web: the static server did not start" >&2
	exit 1
}

cd "$root/tests/e2e"
TOLVARIS_WEB_ORIGIN="$web_origin" TOLVARIS_BACKEND_ORIGIN="$backend_origin" \
	npx playwright test --config playwright.config.ts "$@"
