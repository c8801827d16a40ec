#!/usr/bin/env bash
# Builds Tovik.exe twice from clean trees, in different directories and with different
# SOURCE_DATE_EPOCH values, and checks that both are byte for byte the same as each
# other and as REFERENCE, the one the tests ran on.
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
