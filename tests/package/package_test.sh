#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and runs the
# program from there: what a user gets from `apt install ./tarvororav_<version>_<arch>.deb`.
# Arguments: the CPack configuration of the build tree, the project's version.
set -euo pipefail
config=$1
version=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarv-package-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$config" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack did not make the package"; }
deb="$scratch/out/tarvororav_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$scratch/out")"

# The libraries' packages come from dpkg-shlibdeps, with versions.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6webenginewidgets6 libcurl4 libarchive13 libsodium23 libqrencode4; do
  [[ "$depends" =~ (^|, )$library\ \(\>= ]] || fail "Depends lacks a versioned $library: $depends"
done
description=$(dpkg-deb -f "$deb" Description)
[ "$(printf '%s\n' "$description" | wc -l)" -gt 2 ] || fail "no long description: $description"

root="$scratch/root"
dpkg -x "$deb" "$root"
for file in usr/bin/tarvororav usr/share/applications/tarvororav.desktop \
  usr/share/icons/hicolor/scalable/apps/tarvororav.svg \
  usr/share/metainfo/io.github.tarvororav.Tarvororav.metainfo.xml; do
  [ -f "$root/$file" ] || fail "$file is not in the package"
done
[ -x "$root/usr/bin/tarvororav" ] || fail "usr/bin/tarvororav is not executable"

desktop="$root/usr/share/applications/tarvororav.desktop"
for key in 'Name' 'Name\[zh_CN\]' 'Comment' 'Comment\[zh_CN\]' 'Icon'; do
  grep -Eq "^$key=.+" "$desktop" || fail "the desktop entry has no $key"
done
# The entry starts the program by its name in usr/bin: the name an online update keeps.
exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -n "$exec" ] && [ -x "$root/usr/bin/$exec" ] || fail "the desktop entry starts '$exec', which is not in usr/bin"
metainfo="$root/usr/share/metainfo/io.github.tarvororav.Tarvororav.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "the metainfo does not validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo names no release $version"

out=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/tarvororav" --version) || fail "tarvororav --version failed"
[ "$out" = "tarvororav $version" ] || fail "tarvororav --version said: $out"
echo "ok: $(basename "$deb")"
