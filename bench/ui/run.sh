#!/usr/bin/env bash
# UI benchmarks: JavaScript a browser fetches for the sign-in page on its first load, the register table
# with 100,000 rows, the schedule of values editor with 5,000 rows, the program scheduler with 10,000 tasks, every page from navigation to its data painted, and a 500-item inspection answered.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
[ -f "$ROOT/ui/build/index.html" ] || { echo "ui/build is missing: build the UI first (./x build)" >&2; exit 1; }
export NODE_PATH="$ROOT/tests/e2e/node_modules"
status=0  # every benchmark runs; one over its goal fails the whole
node "$ROOT/bench/ui/first-load-js.mjs" "$ROOT/ui/build" /auth || status=1
# The register table with 100,000 rows (a test build of the UI with its test pages).
TEST_UI=$("$ROOT/tools/build-test-ui.sh")
node "$ROOT/bench/ui/table.mjs" "$TEST_UI" || status=1
# The schedule of values editor with 5,000 rows: one rate edited, and a 5,000-row workbook imported.
node "$ROOT/bench/ui/schedule.mjs" "$TEST_UI" || status=1
# The program scheduler: 10,000 tasks and 20,000 links on 3 calendars.
node "$ROOT/bench/ui/program.mjs" "$TEST_UI" || status=1
# The program screen's Gantt chart scrolling 10,000 tasks.
node "$ROOT/bench/ui/program-gantt.mjs" "$TEST_UI" || status=1
# Every page from navigation to its data painted, against the real service with the demo data.
node "$ROOT/bench/ui/pages.mjs" "$ROOT/build/service/vanoku-service" "$ROOT/ui/build" || status=1
# An inspection of 500 items opened, and one item answered from the click to its saved state.
node "$ROOT/bench/ui/inspection.mjs" "$ROOT/build/service/vanoku-service" "$ROOT/ui/build" || status=1
exit $status
