#!/usr/bin/env bash
# The web interface in Debian's Chromium against the local stand-in service. The harness
# builds the interface for a stand-in on a free port, serves it, and stops both at the end.
set -euo pipefail
cd "$(dirname "$0")"
exec npx playwright test -c web/playwright.config.ts "$@"
