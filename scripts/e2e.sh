#!/usr/bin/env bash
# End-to-end suites: the web build in Debian's Chromium, and the real desktop program
# under WebKitWebDriver. Each suite starts the servers it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
for suite in tests/e2e/run-*.sh; do
  [ -e "$suite" ] || continue
  echo "e2e: $suite"
  bash "$suite" || status=1
done
exit $status
