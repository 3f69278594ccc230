#!/usr/bin/env bash
# Sets up and builds, then runs every benchmark program (bench/*) and prints its figures,
# each beside its bound. A program whose result is wrong (rows fetched, transfers succeeded,
# sort order) exits non-zero, and then this script does too; a figure outside its bound is
# marked MISSED and listed at the end, since speed depends on the machine.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
build="$top/${BUILD_DIR:-build}"
status=0
found=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Every executable a bench/<name>/ folder of the tree builds, whatever its name; a folder left in
# the build by a benchmark since removed is not run.
while IFS= read -r program; do
  found=1
  name=$(basename "$program")
  echo "== $name"
  # The program's own exit code, not the filter's.
  set +o pipefail
  "$program" </dev/null 2>&1 | grep -v '^QStandardPaths:' | tee -a "$log"
  code=${PIPESTATUS[0]}
  set -o pipefail
  if [ "$code" -ne 0 ]; then
    echo "$name exited with $code"
    status=1
  fi
  echo
done < <(for folder in "$top"/bench/*/; do
  name=$(basename "$folder")
  find "$build/bench/$name" -mindepth 1 -maxdepth 1 -type f -executable 2>/dev/null
done | sort)
if [ "$found" -eq 0 ]; then
  echo "No benchmark programs were built under $build/bench."
  exit 1
fi
missed=$(grep -c 'MISSED' "$log" || true)
echo "figures outside their bounds: $missed"
grep 'MISSED' "$log" || true
exit "$status"
