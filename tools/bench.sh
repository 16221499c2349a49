#!/usr/bin/env bash
# ./x bench [host|ui|service]: runs each area's benchmarks (bench/<area>/run.sh), all when none is named.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
areas=("$@"); [ ${#areas[@]} -gt 0 ] || areas=(host ui service)
status=0
for a in "${areas[@]}"; do
  script="$ROOT/bench/$a/run.sh"
  if [ -x "$script" ]; then
    echo "== bench $a"
    "$script" || status=1
  else
    echo "== bench $a: no benchmarks yet" >&2
  fi
done
exit $status
