#!/usr/bin/env bash
# UI benchmarks: JavaScript a browser fetches for the sign-in page on its first load.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$ROOT/ui/build/index.html" ] || { echo "ui/build is missing: build the UI first (./x build)" >&2; exit 1; }
NODE_PATH="$ROOT/tests/e2e/node_modules" node "$ROOT/bench/ui/first-load-js.mjs" "$ROOT/ui/build" /auth
# The register table with 100,000 rows (a test build of the UI with its test pages).
NODE_PATH="$ROOT/tests/e2e/node_modules" node "$ROOT/bench/ui/table.mjs" "$("$ROOT/tools/build-test-ui.sh")"
