#!/usr/bin/env bash
# Builds Tovik.exe again from a clean tree, in another directory and at another
# SOURCE_DATE_EPOCH, and checks that it is byte for byte the one the tests ran on
# (REFERENCE_EXE). Then builds tovik's .deb and .rpm again from a clean tree in another
# directory (tovik compiled in the Debian 11 root, as for the release), with the release
# packages' SOURCE_DATE_EPOCH, and checks that each, and the record of the root's packages,
# is the one the package test made (in REFERENCE_PACKAGES): the second build is the check,
# so nothing is built twice for it.
#   reproducible_build.sh SOURCE_DIR WORK_DIR REFERENCE_EXE REFERENCE_PACKAGES
set -euo pipefail
source_dir=$1 work_dir=$2 reference=$3 reference_packages=$4
jobs=$(nproc)

rm -rf "$work_dir"
build="$work_dir/windows-at-1800000000"
SOURCE_DATE_EPOCH=1800000000 cmake -S "$source_dir" -B "$build" \
  --toolchain "$source_dir/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
SOURCE_DATE_EPOCH=1800000000 cmake --build "$build" --target Tovik -j "$jobs" >/dev/null
sha256sum "$build/Tovik.exe" "$reference"
cmp "$build/Tovik.exe" "$reference"
echo "Reproducible: $(stat -c %s "$reference") bytes, identical in both builds."

export SOURCE_DATE_EPOCH=1700000000
# The Debian roots stay in the cache of whoever runs the tests, whatever HOME is below.
export TOVIK_ROOTS_CACHE=${TOVIK_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovik/roots}
export HOME="$work_dir/home"  # where rpmbuild keeps its database
mkdir -p "$HOME"
build="$work_dir/linux-elsewhere"
# amd64's (scripts/test-distributions.sh builds the ARM packages twice).
TOVIK_ARCHITECTURES=amd64 bash "$source_dir/scripts/release-linux.sh" "$source_dir" "$build" "$build/out" \
  >"$work_dir/release-linux.log" 2>&1 ||
  { cat "$work_dir/release-linux.log"; exit 1; }
# The launcher, its rendered icons and its AppStream data are among what is compared.
listing=$(dpkg-deb -c "$build/out/tovik_1.0.0.5_amd64.deb")
launcher_files=$(awk '{print $6}' <<<"$listing" | grep -v '/$' | grep -cE '/(applications|kglobalaccel|metainfo)/|/icons/hicolor/.*/apps/')
[ "$launcher_files" -eq 8 ] || { echo "the .deb holds $launcher_files launcher files, not 8" >&2; exit 1; }
for package in tovik_1.0.0.5_amd64.deb tovik-1.0.0.5-1.x86_64.rpm tovik_1.0.0.5_amd64.buildinfo; do
  cmp "$reference_packages/$package" "$build/out/$package"
  echo "Reproducible: $package, $(stat -c %s "$build/out/$package") bytes, identical in both builds."
done
