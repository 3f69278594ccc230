#!/usr/bin/env bash
# Sets up and builds, then runs every benchmark program (bench/*) and prints its figures.
# Benchmarks never fail on speed: each figure is printed beside the bound it is compared with.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
build="$top/${BUILD_DIR:-build}"
status=0
found=0
# Every executable a bench/<name>/ folder builds, whatever its name.
while IFS= read -r program; do
  found=1
  echo "== $(basename "$program")"
  "$program" </dev/null || { echo "$(basename "$program") exited with $?"; status=1; }
  echo
done < <(find "$build/bench" -mindepth 2 -maxdepth 2 -type f -executable 2>/dev/null | sort)
[ "$found" -eq 1 ] || echo "No benchmark programs were built under $build/bench."
exit "$status"
