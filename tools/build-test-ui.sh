#!/usr/bin/env bash
# Builds the UI with its test pages (VITE_VANOKU_TEST_PAGES=1) into build/ui-test, for browser tests and
# benchmarks of shared pieces that no register page shows yet. Skipped when nothing changed since the last
# build. Run it inside the build lock. Prints the output directory.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT="${VANOKU_BUILD:-$ROOT/build}/ui-test"
STAMP="$OUT/.built"
if [ -f "$STAMP" ] && [ -z "$(find "$ROOT/ui/src" "$ROOT/ui/static" "$ROOT/ui/package-lock.json" "$ROOT/ui/svelte.config.js" \
      "$ROOT/ui/vite.config.ts" -newer "$STAMP" -print -quit 2>/dev/null)" ]; then
  echo "$OUT"
  exit 0
fi
mkdir -p "$OUT"
(cd "$ROOT/ui" && VITE_VANOKU_TEST_PAGES=1 VANOKU_UI_OUT="$OUT" npx vite build >"$OUT.log" 2>&1) || { cat "$OUT.log" >&2; exit 1; }
touch "$STAMP"
echo "$OUT"
