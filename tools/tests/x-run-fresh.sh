#!/usr/bin/env bash
# `./x run --headless` on a machine that has never run it: the demo is seeded into a data folder
# that does not exist yet, its sign-in is kept for later runs, the window opens on its first route
# and the screenshot is saved.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
if ! XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" VANOKU_SCREENSHOT="$home/shot.png" \
  "$ROOT/x" run --headless >"$home/out" 2>&1; then
  cat "$home/out"
  exit 1
fi
grep -q '^  password: ' "$home/data/vanoku-service/demo-account.txt" || { echo "no demo sign-in kept"; cat "$home/out"; exit 1; }
[ -s "$home/shot.png" ] || { echo "no screenshot"; cat "$home/out"; exit 1; }
echo "fresh run: demo seeded, window shown"
