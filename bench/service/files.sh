#!/usr/bin/env bash
# Stored files on loopback: a 1 GiB file uploaded in 100 MiB parts (signed part addresses, then
# completion) and downloaded back, against `cp` of the same file on the same disk in the same run.
# Prints MiB/s, the ratios (goal: at least 0.5 x cp) and the service's peak resident memory
# before and after moving the file (it should stay flat: bodies are streamed, never held whole).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN="$ROOT/build/service/vanoku-service"
PORT=${VANOKU_BENCH_FILES_PORT:-18990}
SIZE_MIB=${VANOKU_BENCH_FILE_MIB:-1024}
PART_MIB=100
[ -x "$BIN" ] || { echo "build the service first (./x build)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vanoku-bench-files.XXXXXX)
SERVICE_PID=""
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  [ -n "${VANOKU_BENCH_KEEP_LOG:-}" ] && cp "$WORK/service.log" "$VANOKU_BENCH_KEEP_LOG"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/data" "$WORK/parts"
"$BIN" --listen "127.0.0.1:$PORT" --data-dir "$WORK/data" >"$WORK/service.log" 2>&1 &
SERVICE_PID=$!
ORIGIN="http://127.0.0.1:$PORT"
for _ in $(seq 1 100); do curl -fsS "$ORIGIN/api/health" >/dev/null 2>&1 && break; sleep 0.1; done

# A member of a project with a session, written straight into the database.
TOKEN=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=')
HASH=$(printf '%s' "$TOKEN" | sha256sum | cut -d' ' -f1)
NOW=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
sqlite3 "$WORK/data/vanoku.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
INSERT INTO users (id, email, name, created_at) VALUES ('bench-user', 'bench@example.com', 'Bench', '$NOW');
INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ('$HASH', 'bench-user', '$NOW', '2999-01-01T00:00:00.000Z');
INSERT INTO organisations (id, name, created_at) VALUES ('bench-org', 'Bench Builders', '$NOW');
INSERT INTO organisation_members (id, organisation_id, user_id, role, created_at) VALUES ('bench-om', 'bench-org', 'bench-user', 'owner', '$NOW');
INSERT INTO projects (id, organisation_id, name, created_at) VALUES ('bench-prj', 'bench-org', 'Bench Tower', '$NOW');
INSERT INTO project_members (project_id, user_id, created_at) VALUES ('bench-prj', 'bench-user', '$NOW');
SQL
COOKIE="Cookie: vanoku_session=$TOKEN"

peak_rss() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$SERVICE_PID/status"; }
now() { date +%s.%N; }
rate() { awk -v mib="$SIZE_MIB" -v s="$1" 'BEGIN { printf "%.0f", mib / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "files: ${SIZE_MIB} MiB on loopback, parts of ${PART_MIB} MiB; service and cp write to $(df --output=source "$WORK" | tail -1)"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/source.bin"
SIZE=$(stat -c %s "$WORK/source.bin")
PARTS=$(( (SIZE_MIB + PART_MIB - 1) / PART_MIB ))
(cd "$WORK/parts" && split -b "${PART_MIB}M" -d -a 3 "$WORK/source.bin" part-)
RSS_BEFORE=$(peak_rss)

# cp, flushed to disk as the store flushes its objects.
T0=$(now); cp "$WORK/source.bin" "$WORK/copy.bin"; sync -f "$WORK/copy.bin"; T1=$(now)
CP=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')
rm -f "$WORK/copy.bin"

# Upload: ask for the part addresses, PUT each part, complete.
T0=$(now)
START=$(curl -fsS -H "$COOKIE" -H 'Content-Type: application/json' -X POST "$ORIGIN/api/files/presigned-multipart-url" \
  -d "{\"key\":\"bench/source.bin\",\"contentType\":\"application/octet-stream\",\"fileSize\":$SIZE,\"partCount\":$PARTS,\"organisationId\":\"bench-org\",\"projectId\":\"bench-prj\"}")
UPLOAD_ID=$(sed -E 's/.*"uploadId":"([^"]+)".*/\1/' <<<"$START")
DONE=""
n=0
for part in "$WORK"/parts/part-*; do
  n=$((n + 1))
  url=$(grep -o "\"partNumber\":$n,\"presignedUrl\":\"[^\"]*\"" <<<"$START" | sed -E 's/.*"presignedUrl":"([^"]+)"/\1/')
  etag=$(curl -fsS -H 'Content-Type: application/octet-stream' -H 'Expect:' -T "$part" -D - -o /dev/null "$ORIGIN$url" \
    | awk -F': ' 'tolower($1) == "etag" {gsub("\r", "", $2); print $2}')
  [ -n "$etag" ] || { echo "part $n was not acknowledged" >&2; exit 1; }
  DONE="$DONE${DONE:+,}{\"partNumber\":$n,\"etag\":$(sed 's/"/\\"/g; s/.*/"&"/' <<<"$etag")}"
done
curl -fsS -H "$COOKIE" -H 'Content-Type: application/json' -X POST "$ORIGIN/api/files/complete-multipart-upload" \
  -d "{\"uploadId\":\"$UPLOAD_ID\",\"key\":\"bench/source.bin\",\"parts\":[$DONE],\"organisationId\":\"bench-org\",\"projectId\":\"bench-prj\",\"fileName\":\"source.bin\",\"contentLength\":$SIZE}" >/dev/null
T1=$(now)
UP=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')

# Download to the same disk.
T0=$(now)
curl -fsS -H "$COOKIE" -o "$WORK/download.bin" "$ORIGIN/api/files/storage/bench/source.bin?download=true"
sync -f "$WORK/download.bin"
T1=$(now)
DOWN=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')
cmp -s "$WORK/source.bin" "$WORK/download.bin" || { echo "the downloaded file differs" >&2; exit 1; }
RSS_AFTER=$(peak_rss)

printf '%-30s %6s MiB/s\n' "cp" "$(rate "$CP")"
printf '%-30s %6s MiB/s   %s x cp\n' "upload (multipart)" "$(rate "$UP")" "$(ratio "$CP" "$UP")"
printf '%-30s %6s MiB/s   %s x cp\n' "download" "$(rate "$DOWN")" "$(ratio "$CP" "$DOWN")"
echo "service peak RSS: ${RSS_BEFORE} MiB before, ${RSS_AFTER} MiB after moving ${SIZE_MIB} MiB twice"
