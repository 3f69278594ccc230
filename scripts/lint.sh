#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file of ours that
# build/compile_commands.json lists; any finding fails. Configures build/ first when it has no
# compile commands. Files may be named to check only those: scripts/lint.sh src/net/*.cpp
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
build=${BUILD_DIR:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Qt's generated sources must exist before the files that include them can be read.
  cmake --build "$build" --parallel "${LINT_JOBS:-8}"
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  # Our sources only: not the files CMake and Qt generate into the build folder.
  mapfile -t files < <(python3 -c '
import json, sys
for entry in json.load(open(sys.argv[1])):
    name = entry["file"]
    if "/" + sys.argv[2] + "/" not in name:
        print(name)' "$build/compile_commands.json" "$build" | sort -u)
fi
echo "clang-tidy on ${#files[@]} files"
# The compile commands are GCC's: clang does not know every warning option in them, and
# their -Werror would make a compiler warning an error that no NOLINT can suppress; which
# findings fail is .clang-tidy's WarningsAsErrors.
# Its count of the system headers' warnings it suppressed says nothing.
printf '%s\0' "${files[@]}" |
  xargs -0 -P "${LINT_JOBS:-8}" -n 1 clang-tidy -p "$build" --quiet \
    --extra-arg=-Wno-unknown-warning-option --extra-arg=-Wno-error 2>&1 |
  { grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true; }
echo "lint clean"
