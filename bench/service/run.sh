#!/usr/bin/env bash
# Service throughput on loopback: wrk, 64 connections, 10 s, one run per case.
#   health (no database), then a database read on SQLite and on PostgreSQL;
#   prints requests/s, p99 latency, errors and the database-read/health ratio;
#   then stored files (files.sh) and a register of 5,000 meetings (register.sh).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN="$ROOT/build/service/vanoku-service"
PORT=${VANOKU_BENCH_PORT:-18989}
DURATION=${VANOKU_BENCH_DURATION:-10s}
[ -x "$BIN" ] || { echo "build the service first (./x build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vanoku-bench.XXXXXX)
SERVICE_PID="" PG_STARTED=0
export VANOKU_TEST_PG_DIR=/tmp/vanoku-bench-pg VANOKU_TEST_PG_PORT=${VANOKU_BENCH_PG_PORT:-55442}
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  [ "$PG_STARTED" = 1 ] && "$ROOT/tools/test-postgres.sh" stop >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

start_service() { # name [extra settings...]
  local name=$1; shift
  mkdir -p "$WORK/$name"
  "$BIN" --listen "127.0.0.1:$PORT" --data-dir "$WORK/$name" "$@" >"$WORK/$name.log" 2>&1 &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do
    curl -fsS "http://127.0.0.1:$PORT/api/health?skip_db=true" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "the service did not start; see $WORK/$name.log" >&2
  cat "$WORK/$name.log" >&2
  exit 1
}
stop_service() { kill "$SERVICE_PID"; wait "$SERVICE_PID" 2>/dev/null || true; SERVICE_PID=""; }

# run <label> <path> -> prints a line, sets RATE
run() {
  local label=$1 path=$2 out rate p99 non2xx sock
  # a short warm-up first, so that opening the pool's connections is not measured
  wrk -t2 -c64 -d2s "http://127.0.0.1:$PORT$path" >/dev/null
  out=$(wrk -t2 -c64 -d"$DURATION" --latency "http://127.0.0.1:$PORT$path")
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.2f", v}' <<<"$out")
  non2xx=$(awk -F': ' '/Non-2xx or 3xx responses/ {print $2}' <<<"$out"); non2xx=${non2xx:-0}
  sock=$(awk '/Socket errors/ {gsub(",", ""); print $4+$6+$8+$10}' <<<"$out"); sock=${sock:-0}
  printf '%-34s %10.0f req/s   p99 %8s ms   errors %s\n' "$label" "$rate" "$p99" "$((non2xx + sock))"
  RATE=$rate
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "wrk: 64 connections, $DURATION per case after a 2 s warm-up, loopback; access log on"
start_service sqlite
run "health (skip_db=true)" "/api/health?skip_db=true"; HEALTH=$RATE
run "database read, SQLite" "/api/health?single=true"; SQLITE=$RATE
stop_service
echo "database read / health, SQLite:      $(ratio "$SQLITE" "$HEALTH")"

if [ -z "${VANOKU_BENCH_PG_URL:-}" ]; then
  if out=$("$ROOT/tools/test-postgres.sh" start 2>/dev/null) && [ -n "$out" ] && eval "$out" && [ -n "${VANOKU_TEST_PG_URL:-}" ]; then
    PG_STARTED=1
    VANOKU_BENCH_PG_URL=$VANOKU_TEST_PG_URL
  fi
fi
if [ -n "${VANOKU_BENCH_PG_URL:-}" ]; then
  start_service postgres --database "$VANOKU_BENCH_PG_URL"
  run "database read, PostgreSQL" "/api/health?single=true"; PG=$RATE
  stop_service
  echo "database read / health, PostgreSQL:  $(ratio "$PG" "$HEALTH")"
else
  echo "PostgreSQL is not available: its case is skipped"
fi

# Stored files: upload and download throughput of a 1 GiB file against cp, and peak memory.
"$(dirname "$0")/files.sh"

# A register of 5,000 meetings on both databases: its route data for one client and for 64, and peak memory.
VANOKU_BENCH_PG_URL="${VANOKU_BENCH_PG_URL:-}" "$(dirname "$0")/register.sh"

# The document register of 10,000 documents in 7,000 chains: its route data on SQLite, and the page
# painted in Chromium once the data has arrived.
[ -f "$ROOT/ui/build/index.html" ] || { echo "ui/build is missing: build the UI first (./x build)" >&2; exit 1; }
NODE_PATH="$ROOT/tests/e2e/node_modules" node "$ROOT/bench/service/register.mjs" "$BIN" "$ROOT/ui/build" "${VANOKU_BENCH_REGISTER_PORT:-18991}"

# The project budget of 20,000 line items over 2,000 budget codes: its route data on SQLite, the page
# painted in Chromium once the data has arrived, and a cost-code level collapsed and expanded.
NODE_PATH="$ROOT/tests/e2e/node_modules" node "$ROOT/bench/service/budget.mjs" "$BIN" "$ROOT/ui/build" "${VANOKU_BENCH_BUDGET_PORT:-18993}"

# A program's XML import of 10,000 tasks on SQLite (goal: under 2 s), with its ratio to the goal.
node "$ROOT/bench/service/program-import.mjs" "$BIN" "${VANOKU_BENCH_IMPORT_PORT:-18995}"
