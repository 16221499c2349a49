#!/usr/bin/env bash
# A large register: the meetings register of a project holding 5,000 meetings, on SQLite and (when
# VANOKU_BENCH_PG_URL names a server) on PostgreSQL. The demo account is seeded, the meetings are
# added in one statement, and the register's route data is read by one client (wrk -c1: the time a
# user waits) and by 64 connections at once. Prints p50 and p99 of both, the reply's size and the
# service's peak resident memory. Goal: one client under 200 ms, peak memory under 150 MB.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN="$ROOT/build/service/vanoku-service"
PORT=${VANOKU_BENCH_REGISTER_PORT:-18991}
DURATION=${VANOKU_BENCH_DURATION:-10s}
MEETINGS=${VANOKU_BENCH_MEETINGS:-5000}
GOAL_MS=200
GOAL_RSS_MIB=150
[ -x "$BIN" ] || { echo "build the service first (./x build)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vanoku-bench-register.XXXXXX)
SERVICE_PID=""
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
ORIGIN="http://127.0.0.1:$PORT"

# The meetings, numbered on from the demo's, with a title, a place and an overview of the usual length;
# the register then holds $MEETINGS in all. Portable SQL: the same text for both databases.
meetings_sql() {
  cat <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $MEETINGS)
INSERT INTO meetings (id, organisation_id, project_id, meeting_type_id, meeting_number, title, meeting_date,
  start_time, end_time, location, overview, is_recurring, recurrence_frequency, status, author_name, issued_at, created_at)
SELECT 'bench-meeting-' || n.i, p.organisation_id, p.id, t.id, 100000 + n.i,
  'Site coordination meeting ' || n.i || ': services, façade and programme',
  CAST(2010 + n.i % 16 AS TEXT) || '-' || CASE WHEN 1 + n.i % 12 < 10 THEN '0' ELSE '' END || CAST(1 + n.i % 12 AS TEXT)
    || '-' || CASE WHEN 1 + n.i % 28 < 10 THEN '0' ELSE '' END || CAST(1 + n.i % 28 AS TEXT),
  '09:00', '10:30', 'Site office, Level 1, 12 Harbour Street',
  'Look-ahead, open RFIs and the "hold points" of the level ' || CAST(n.i % 40 AS TEXT) || ' slab pour.',
  n.i % 2, CASE WHEN n.i % 2 = 1 THEN 'weekly' END,
  CASE WHEN n.i % 3 = 0 THEN 'awaiting_minutes' ELSE 'minutes' END, 'Demo User',
  CASE WHEN n.i % 3 = 0 THEN NULL ELSE '2026-01-01T09:00:00.000Z' END, '2026-01-01T08:00:00.000Z'
FROM n
JOIN projects p ON p.name = 'Harbourside Apartments'
JOIN meeting_types t ON t.id = (SELECT MIN(id) FROM meeting_types WHERE organisation_id = p.organisation_id)
WHERE n.i <= $MEETINGS - (SELECT COUNT(*) FROM meetings);
SQL
}

peak_rss() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$SERVICE_PID/status"; }
# wrk's latency line for a percentile, in milliseconds.
percentile() { # wrk-output percentile
  awk -v p="$2" '$1 == p {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; printf "%.1f", v}' <<<"$1"
}

# case <label> <data-dir> [service settings...]
run_case() {
  local label=$1 dir=$2; shift 2
  local seeded password out
  seeded=$("$BIN" seed-demo --data-dir "$dir" "$@" 2>"$WORK/seed.log") || { cat "$WORK/seed.log" >&2; exit 1; }
  password=$(awk '/password:/ {print $2}' <<<"$seeded")
  if [ $# -gt 0 ]; then
    meetings_sql | psql -q -v ON_ERROR_STOP=1 "$2" >/dev/null
  else
    meetings_sql | sqlite3 -bail "$dir/vanoku.db"
  fi
  "$BIN" --listen "127.0.0.1:$PORT" --data-dir "$dir" "$@" >"$WORK/service.log" 2>&1 &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do curl -fsS "$ORIGIN/api/health?skip_db=true" >/dev/null 2>&1 && break; sleep 0.1; done
  local login cookie path size
  login=$(curl -fsS -D - -o /dev/null -H 'Content-Type: application/json' -X POST "$ORIGIN/api/auth/login" \
    -d "{\"email\":\"demo@vanoku.local\",\"password\":\"$password\",\"returnTo\":\"/\"}")
  cookie=$(awk -F'[:;] *' 'tolower($1) == "set-cookie" && $2 ~ /^vanoku_session=/ {print $2}' <<<"$login" | tr -d '\r')
  [ -n "$cookie" ] || { echo "$label: the demo account could not sign in" >&2; exit 1; }
  path=$(sqlite_or_pg_ids "$dir" "$@")
  size=$(curl -fsS -H "Cookie: $cookie" -o "$WORK/reply.json" -w '%{size_download}' "$ORIGIN$path")
  local count
  count=$(grep -o '"meetingNumber"' "$WORK/reply.json" | wc -l)
  [ "$count" -eq "$MEETINGS" ] || { echo "$label: the register answered $count meetings, not $MEETINGS" >&2; exit 1; }
  wrk -t1 -c1 -d2s -H "Cookie: $cookie" "$ORIGIN$path" >/dev/null
  out=$(wrk -t1 -c1 -d"$DURATION" --timeout 60s --latency -H "Cookie: $cookie" "$ORIGIN$path")
  local one50 one99
  one50=$(percentile "$out" 50%); one99=$(percentile "$out" 99%)
  out=$(wrk -t2 -c64 -d"$DURATION" --timeout 60s --latency -H "Cookie: $cookie" "$ORIGIN$path")
  local rate many50 many99 errors sock
  rate=$(awk '/^Requests\/sec:/ {printf "%.0f", $2}' <<<"$out")
  many50=$(percentile "$out" 50%); many99=$(percentile "$out" 99%)
  errors=$(awk -F': ' '/Non-2xx or 3xx responses/ {print $2}' <<<"$out"); errors=${errors:-0}
  sock=$(awk '/Socket errors/ {gsub(",", ""); print $4+$6+$8+$10}' <<<"$out"); errors=$((errors + ${sock:-0}))
  local rss; rss=$(peak_rss)
  kill "$SERVICE_PID"; wait "$SERVICE_PID" 2>/dev/null || true; SERVICE_PID=""
  printf '%-12s %s meetings, reply %s KiB\n' "$label" "$MEETINGS" "$((size / 1024))"
  printf '  1 client:       p50 %7s ms   p99 %7s ms   (goal %s ms, ratio %s)\n' "$one50" "$one99" "$GOAL_MS" \
    "$(awk -v a="$one50" -v b="$GOAL_MS" 'BEGIN { printf "%.2f", a / b }')"
  printf '  64 connections: p50 %7s ms   p99 %7s ms   %s req/s   errors %s\n' "$many50" "$many99" "$rate" "$errors"
  printf '  service peak RSS: %s MiB (goal %s MiB)\n' "$rss" "$GOAL_RSS_MIB"
}

# The register's address: the demo organisation and project.
sqlite_or_pg_ids() { # data-dir [--database url]
  local q="SELECT '/api/meetings/' || organisation_id || '/' || id FROM projects WHERE name = 'Harbourside Apartments';"
  if [ $# -gt 1 ]; then psql -At -v ON_ERROR_STOP=1 "$3" -c "$q"; else sqlite3 "$1/vanoku.db" "$q"; fi
}

echo "register: the meetings register with $MEETINGS meetings; wrk $DURATION per case after a 2 s warm-up"
mkdir -p "$WORK/sqlite"
run_case "SQLite" "$WORK/sqlite"
if [ -n "${VANOKU_BENCH_PG_URL:-}" ]; then
  # A database of its own on the same server, made afresh.
  DB=vanoku_bench_register
  psql -q -v ON_ERROR_STOP=1 "$VANOKU_BENCH_PG_URL" -c "DROP DATABASE IF EXISTS $DB" -c "CREATE DATABASE $DB" >/dev/null
  URL="${VANOKU_BENCH_PG_URL%/*}/$DB"
  mkdir -p "$WORK/postgres"
  run_case "PostgreSQL" "$WORK/postgres" --database "$URL"
else
  echo "PostgreSQL is not available: its case is skipped"
fi
