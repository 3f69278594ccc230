#!/usr/bin/env bash
# Installs the Debian packages that are missing, then configures and builds into build/.
# When every package is installed already, apt is never called.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"

# One name or more a line; anything after # is a comment.
mapfile -t wanted < <(sed -e 's/#.*//' scripts/debian-packages.txt | tr -s ' \t\r' '\n' | grep -v '^$')

# One dpkg-query for the whole list; a package dpkg has never heard of prints nothing.
declare -A installed=()
while read -r name status; do
  [ "$status" != installed ] || installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null || true)
missing=()
for pkg in "${wanted[@]}"; do
  [ -n "${installed[$pkg]:-}" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These Debian packages are missing: ${missing[*]}" >&2
      echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  # sudo drops the caller's environment, so the variable goes through env.
  apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
  # Container images and fresh chroots come without package lists.
  if ! compgen -G '/var/lib/apt/lists/*_Packages*' >/dev/null; then
    "${apt[@]}" update
  fi
  echo "Installing: ${missing[*]}"
  # Lists that are old name package versions the archive no longer has: refresh once and retry.
  "${apt[@]}" install -y --no-install-recommends "${missing[@]}" ||
    { "${apt[@]}" update && "${apt[@]}" install -y --no-install-recommends "${missing[@]}"; }
fi

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  -DTARV_WARNINGS_AS_ERRORS="${WARNINGS_AS_ERRORS:-OFF}"
cmake --build "$build" --parallel "$(nproc)"
