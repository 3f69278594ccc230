#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, into build-fuzz/) and runs each for
# SECONDS (default 60) from its seed corpus in fuzz/corpus/<name>/. New inputs the fuzzer finds
# go to build-fuzz/corpus/<name>/, never into the tree; a crash or a broken property stops the
# script with the input saved as build-fuzz/crashes/<name>/crash-…, to be kept under
# fuzz/regressions/<name>/ once fixed. FUZZ_SEED fixes the random seed, so a run that passed once
# takes the same path again (CI uses it; a longer run locally explores further).
set -euo pipefail
seconds=${1:-60}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "${FUZZ_JOBS:-8}"
build="$top/build-fuzz"
status=0
seed=()
[ -n "${FUZZ_SEED:-}" ] && seed=(-seed="$FUZZ_SEED")
for program in "$build"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  name=${program##*/fuzz_}
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  echo "== $name (${seconds} s)"
  # halt_on_error: a sanitizer report ends the run like a crash, so its input is kept.
  if ! ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$program" "${seed[@]}" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$name/" \
    "$build/corpus/$name" "$top/fuzz/corpus/$name" $(ls -d "$top/fuzz/regressions/$name" 2>/dev/null) 2>"$build/$name.log"; then
    tail -n 40 "$build/$name.log"
    echo "$name: FAILED, input kept in $build/crashes/$name/" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/$name.log" | tr '\n' ' '
    echo
  fi
done
exit "$status"
