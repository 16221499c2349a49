#!/usr/bin/env bash
# Stored files on loopback: a 1 GiB file uploaded in 100 MiB parts (signed part addresses, then
# completion) and downloaded back, against `cp` of the same file on the same disk in the same run;
# then the same through the S3 backend against the S3-compatible test server (tools/s3-server) on
# loopback, as a ratio to the local-directory backend.
# Prints MiB/s, the ratios (goal: at least 0.5 x cp) and the service's peak resident memory
# before and after moving the file (it should stay flat: bodies are streamed, never held whole).
#   VANOKU_BENCH_FILE_MIB=N   the file's size (1024)
#   VANOKU_BENCH_S3=0         skip the S3 case
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BIN="$ROOT/build/service/vanoku-service"
PORT=${VANOKU_BENCH_FILES_PORT:-18990}
SIZE_MIB=${VANOKU_BENCH_FILE_MIB:-1024}
PART_MIB=100
[ -x "$BIN" ] || { echo "build the service first (./x build)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "sqlite3 is not installed" >&2; exit 1; }

WORK=$(mktemp -d /tmp/vanoku-bench-files.XXXXXX)
SERVICE_PID="" S3_PID=""
cleanup() {
  [ -n "$SERVICE_PID" ] && kill "$SERVICE_PID" 2>/dev/null && wait "$SERVICE_PID" 2>/dev/null || true
  [ -n "$S3_PID" ] && kill "$S3_PID" 2>/dev/null && wait "$S3_PID" 2>/dev/null || true
  [ -n "${VANOKU_BENCH_KEEP_LOG:-}" ] && cat "$WORK"/service-*.log >"$VANOKU_BENCH_KEEP_LOG"
  rm -rf "$WORK"
}
trap cleanup EXIT

mkdir -p "$WORK/parts"
ORIGIN="http://127.0.0.1:$PORT"
peak_rss() { awk '/^VmHWM/ {printf "%.0f", $2 / 1024}' "/proc/$SERVICE_PID/status"; }
now() { date +%s.%N; }
rate() { awk -v mib="$SIZE_MIB" -v s="$1" 'BEGIN { printf "%.0f", mib / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "files: ${SIZE_MIB} MiB on loopback, parts of ${PART_MIB} MiB; service and cp write to $(df --output=source "$WORK" | tail -1)"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/source.bin"
SIZE=$(stat -c %s "$WORK/source.bin")
PARTS=$(( (SIZE_MIB + PART_MIB - 1) / PART_MIB ))
(cd "$WORK/parts" && split -b "${PART_MIB}M" -d -a 3 "$WORK/source.bin" part-)

# cp, flushed to disk as the store flushes its objects.
T0=$(now); cp "$WORK/source.bin" "$WORK/copy.bin"; sync -f "$WORK/copy.bin"; T1=$(now)
CP=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')
rm -f "$WORK/copy.bin"

# measure <name> [settings...]: a service of its own; sets UP, DOWN, RSS_BEFORE, RSS_AFTER.
measure() {
  local name=$1; shift
  local data="$WORK/$name"
  mkdir -p "$data"
  "$BIN" --listen "127.0.0.1:$PORT" --data-dir "$data" "$@" >"$WORK/service-$name.log" 2>&1 &
  SERVICE_PID=$!
  for _ in $(seq 1 100); do curl -fsS "$ORIGIN/api/health" >/dev/null 2>&1 && break; sleep 0.1; done

  # A member of a project with a session, written straight into the database.
  local token hash stamp
  token=$(head -c 32 /dev/urandom | base64 | tr '+/' '-_' | tr -d '=')
  hash=$(printf '%s' "$token" | sha256sum | cut -d' ' -f1)
  stamp=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
  sqlite3 "$data/vanoku.db" >/dev/null <<SQL
PRAGMA busy_timeout = 5000;
INSERT INTO users (id, email, name, created_at) VALUES ('bench-user', 'bench@example.com', 'Bench', '$stamp');
INSERT INTO sessions (token_hash, user_id, created_at, expires_at) VALUES ('$hash', 'bench-user', '$stamp', '2999-01-01T00:00:00.000Z');
INSERT INTO organisations (id, name, created_at) VALUES ('bench-org', 'Bench Builders', '$stamp');
INSERT INTO organisation_members (id, organisation_id, user_id, role, created_at) VALUES ('bench-om', 'bench-org', 'bench-user', 'owner', '$stamp');
INSERT INTO projects (id, organisation_id, name, created_at) VALUES ('bench-prj', 'bench-org', 'Bench Tower', '$stamp');
INSERT INTO project_members (project_id, user_id, created_at) VALUES ('bench-prj', 'bench-user', '$stamp');
SQL
  local cookie="Cookie: vanoku_session=$token"
  RSS_BEFORE=$(peak_rss)

  # Upload: ask for the part addresses, PUT each part, complete.
  local start upload_id done="" n=0 url etag
  T0=$(now)
  start=$(curl -fsS -H "$cookie" -H 'Content-Type: application/json' -X POST "$ORIGIN/api/files/presigned-multipart-url" \
    -d "{\"key\":\"bench/source.bin\",\"contentType\":\"application/octet-stream\",\"fileSize\":$SIZE,\"partCount\":$PARTS,\"organisationId\":\"bench-org\",\"projectId\":\"bench-prj\"}")
  upload_id=$(sed -E 's/.*"uploadId":"([^"]+)".*/\1/' <<<"$start")
  for part in "$WORK"/parts/part-*; do
    n=$((n + 1))
    url=$(grep -o "\"partNumber\":$n,\"presignedUrl\":\"[^\"]*\"" <<<"$start" | sed -E 's/.*"presignedUrl":"([^"]+)"/\1/')
    etag=$(curl -fsS -H 'Content-Type: application/octet-stream' -H 'Expect:' -T "$part" -D - -o /dev/null "$ORIGIN$url" \
      | awk -F': ' 'tolower($1) == "etag" {gsub("\r", "", $2); print $2}')
    [ -n "$etag" ] || { echo "part $n was not acknowledged" >&2; exit 1; }
    done="$done${done:+,}{\"partNumber\":$n,\"etag\":$(sed 's/"/\\"/g; s/.*/"&"/' <<<"$etag")}"
  done
  curl -fsS -H "$cookie" -H 'Content-Type: application/json' -X POST "$ORIGIN/api/files/complete-multipart-upload" \
    -d "{\"uploadId\":\"$upload_id\",\"key\":\"bench/source.bin\",\"parts\":[$done],\"organisationId\":\"bench-org\",\"projectId\":\"bench-prj\",\"fileName\":\"source.bin\",\"contentLength\":$SIZE}" >/dev/null
  T1=$(now)
  UP=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')

  # Download to the same disk.
  T0=$(now)
  curl -fsS -H "$cookie" -o "$WORK/download.bin" "$ORIGIN/api/files/storage/bench/source.bin?download=true"
  sync -f "$WORK/download.bin"
  T1=$(now)
  DOWN=$(awk -v a="$T0" -v b="$T1" 'BEGIN { print b - a }')
  cmp -s "$WORK/source.bin" "$WORK/download.bin" || { echo "the downloaded file differs ($name)" >&2; exit 1; }
  rm -f "$WORK/download.bin"
  RSS_AFTER=$(peak_rss)
  kill "$SERVICE_PID"; wait "$SERVICE_PID" 2>/dev/null || true; SERVICE_PID=""
}

measure local
printf '%-30s %6s MiB/s\n' "cp" "$(rate "$CP")"
printf '%-30s %6s MiB/s   %s x cp\n' "upload (multipart)" "$(rate "$UP")" "$(ratio "$CP" "$UP")"
printf '%-30s %6s MiB/s   %s x cp\n' "download" "$(rate "$DOWN")" "$(ratio "$CP" "$DOWN")"
echo "service peak RSS: ${RSS_BEFORE} MiB before, ${RSS_AFTER} MiB after moving ${SIZE_MIB} MiB twice"

[ "${VANOKU_BENCH_S3:-1}" = 0 ] && exit 0
if [ ! -d "$ROOT/tools/s3-server/node_modules/s3rver" ]; then
  echo "the S3-compatible test server is not installed (./x build installs tools/s3-server): S3 case skipped"
  exit 0
fi
LOCAL_UP=$UP LOCAL_DOWN=$DOWN
node "$ROOT/tools/s3-server/serve.js" --dir "$WORK/s3" --port 0 --bucket vanoku-bench \
  --access-key BENCHKEY --secret-key bench-secret >"$WORK/s3.out" 2>"$WORK/s3.log" &
S3_PID=$!
for _ in $(seq 1 100); do grep -q '"port"' "$WORK/s3.out" 2>/dev/null && break; sleep 0.1; done
S3_PORT=$(sed -E 's/.*"port":([0-9]+).*/\1/' "$WORK/s3.out")
[ -n "$S3_PORT" ] || { echo "the S3-compatible test server did not start" >&2; cat "$WORK/s3.log" >&2; exit 1; }
VANOKU_S3_SECRET_KEY=bench-secret measure s3 --storage s3://vanoku-bench/files \
  --s3-endpoint "http://127.0.0.1:$S3_PORT" --s3-access-key BENCHKEY
kill "$S3_PID"; wait "$S3_PID" 2>/dev/null || true; S3_PID=""
printf '%-30s %6s MiB/s   %s x the local directory\n' "S3 upload (multipart)" "$(rate "$UP")" "$(ratio "$LOCAL_UP" "$UP")"
printf '%-30s %6s MiB/s   %s x the local directory\n' "S3 download" "$(rate "$DOWN")" "$(ratio "$LOCAL_DOWN" "$DOWN")"
echo "service peak RSS with S3: ${RSS_BEFORE} MiB before, ${RSS_AFTER} MiB after moving ${SIZE_MIB} MiB twice"
