#!/usr/bin/env bash
# Sets up, builds and starts the program; arguments go to the program (try --demo).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$top/scripts/setup.sh"
exec "$top/${BUILD_DIR:-build}/src/app/tarvororav" "$@"
