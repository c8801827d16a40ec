#!/usr/bin/env bash
# Builds Tovik.exe twice from clean trees, in different directories and with different
# SOURCE_DATE_EPOCH values, and checks that both are byte for byte the same as each
# other and as REFERENCE, the one the tests ran on. Then builds tovik's .deb and .rpm
# twice from clean trees in different directories, with one SOURCE_DATE_EPOCH, and checks
# that each is the same both times.
#   reproducible_build.sh SOURCE_DIR WORK_DIR REFERENCE_EXE
set -euo pipefail
source_dir=$1 work_dir=$2 reference=$3

rm -rf "$work_dir"
builds=()
for epoch in 1700000000 1800000000; do
  build="$work_dir/build-at-$epoch"
  SOURCE_DATE_EPOCH=$epoch cmake -S "$source_dir" -B "$build" \
    --toolchain "$source_dir/mingw-w64-i686.cmake" -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  SOURCE_DATE_EPOCH=$epoch cmake --build "$build" --target Tovik >/dev/null
  builds+=("$build/Tovik.exe")
done

sha256sum "${builds[@]}" "$reference"
cmp "${builds[0]}" "${builds[1]}"
cmp "${builds[0]}" "$reference"
echo "Reproducible: $(stat -c %s "$reference") bytes, identical in all three builds."

export SOURCE_DATE_EPOCH=1700000000
export HOME="$work_dir/home"  # where rpmbuild keeps its database
mkdir -p "$HOME"
for build in "$work_dir/linux-one" "$work_dir/linux-the-other"; do
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_WINDOWS=OFF \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" >/dev/null
  (cd "$build" && cpack >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
done
# The launcher, its rendered icons and its AppStream data are among what is compared.
launcher_files=$(dpkg-deb -c "$work_dir/linux-one/packages/tovik_1.0.0.5_amd64.deb" | awk '{print $6}' |
  grep -v '/$' | grep -cE '/(applications|kglobalaccel|metainfo)/|/icons/hicolor/.*/apps/')
[ "$launcher_files" -eq 8 ] || { echo "the .deb holds $launcher_files launcher files, not 8" >&2; exit 1; }
for package in tovik_1.0.0.5_amd64.deb tovik-1.0.0.5-1.x86_64.rpm; do
  cmp "$work_dir/linux-one/packages/$package" "$work_dir/linux-the-other/packages/$package"
  echo "Reproducible: $package, $(stat -c %s "$work_dir/linux-one/packages/$package") bytes, identical in both builds."
done
