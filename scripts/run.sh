#!/usr/bin/env bash
# Starts the local stand-in service and the desktop program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/shell/tolvaris
