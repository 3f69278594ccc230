#!/usr/bin/env bash
# Sets up, builds and runs every test with CTest.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Warnings fail the tests' build: they are the project's own code under review.
WARNINGS_AS_ERRORS=ON "$top/scripts/setup.sh"
cd "$top/${BUILD_DIR:-build}"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
