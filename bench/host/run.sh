#!/usr/bin/env bash
# Host benchmarks: start-up against a bare WebKitGTK program, memory, executable size without
# the embedded UI, serving every embedded asset, a service body through the bridge against
# libcurl directly, and bridge round trips. Prints measurements and ratios.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${VANOKU_BUILD:-$ROOT/build}
log=$(mktemp)
flock "$ROOT/.build.lock" cmake --build "$BUILD" --target vanoku vanoku-service vanoku_bench_assets vanoku_bench_bare_webview >"$log" 2>&1 ||
  { cat "$log" >&2; rm -f "$log"; exit 1; }
rm -f "$log"

HOST=$BUILD/host/vanoku
echo "-- executable size"
file_size=$(stat -c %s "$HOST")
stripped=$(mktemp)
objcopy --strip-all "$HOST" "$stripped"
stripped_size=$(stat -c %s "$stripped")
rm -f "$stripped"
blob=$(stat -c %s "$BUILD/host/ui_assets.bin")  # the blob the embedder linked in
echo "vanoku: $file_size bytes with debug information; stripped $stripped_size bytes, of which the embedded UI is $blob bytes"
echo "executable without the embedded UI (stripped): $((stripped_size - blob)) bytes"

echo "-- serving embedded assets"
"$BUILD/host/vanoku_bench_assets" --benchmark_min_time=0.2

echo "-- start-up and memory (under Xvfb)"
NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  node "$ROOT/bench/host/startup.mjs" "$HOST" "$BUILD/host/vanoku-bench-bare-webview" "$ROOT/ui/build" 2> >(grep -v -e '^dbus' -e 'fd limit' -e SpiRegistry >&2)

echo "-- service bodies through the bridge, and bridge round trips (under Xvfb; holds the build lock for the built service port)"
ORIGIN=$(sed -n 's/^VANOKU_SERVICE_ORIGIN:STRING=//p' "$BUILD/CMakeCache.txt")
flock "$ROOT/.build.lock" env NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  node "$ROOT/bench/host/bridge.mjs" "$HOST" "$BUILD/service/vanoku-service" "$ROOT/ui/build" "$ORIGIN" 2> >(grep -v -e '^dbus' -e 'fd limit' -e SpiRegistry >&2)
