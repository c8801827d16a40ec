#!/usr/bin/env bash
# tovik's Linux release packages, built for the oldest Debian release still in use: tovik
# is compiled and linked in a Debian 11 (bullseye) root, with its GCC 10, glibc 2.31 and
# libxcb 1.14 (CMake's compiler and linker launcher runs them there), so that one .deb and
# one .rpm serve Debian 11 and later, Ubuntu 22.04 and later, RHEL 9 and the like. The
# .deb's Depends are computed in that root too. The rest of the packages (man page,
# launcher, icons) is made on this machine, as for every build.
#   release-linux.sh SOURCE_DIR BUILD_DIR PACKAGES_DIR
# Writes into PACKAGES_DIR, at the caller's SOURCE_DATE_EPOCH:
#   tovik_<version>_amd64.deb, tovik-<version>-1.x86_64.rpm
#   tovik_<version>_amd64.buildinfo   what the root held, with versions, as Debian's
#                                     .buildinfo records it, and the packages' checksums
set -euo pipefail
source_dir=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
build=$(cd "$2" && pwd) packages=$(cd "$3" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/roots.sh"
version=$(sed -n 's/^project(Tovik VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

root=$(release_root)
in_baseline=("$here/lib/in-root.sh" "$root" --bind "$source_dir" --bind "$build")
launcher=$(IFS=';'; echo "${in_baseline[*]}")
log="$build/release-linux.log"
step() {  # what, command...: its output kept in the log, shown where it fails
  "${@:2}" >>"$log" 2>&1 || { cat "$log" >&2; echo "release-linux: $1 failed" >&2; exit 1; }
}
: >"$log"
step configure cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVIK_WINDOWS=OFF -DBUILD_TESTING=OFF -DTOVIK_WERROR=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher" \
  -DTOVIK_DEPENDS_FILE="$build/depends"
step build cmake --build "$build"

# dpkg-shlibdeps reads a source package's control file: an empty one will do.
mkdir -p "$build/shlibdeps/debian"
: >"$build/shlibdeps/debian/control"
substvars=$(cd "$build/shlibdeps" && "${in_baseline[@]}" dpkg-shlibdeps -O "$build/tovik" 2>>"$log")
sed -n 's/^shlibs:Depends=//p' <<<"$substvars" >"$build/depends"
[ -s "$build/depends" ] || { echo "release-linux: dpkg-shlibdeps said: $substvars" >&2; exit 1; }

rm -rf "$build/packages"
step cpack bash -c 'cd "$1" && cpack' - "$build"
deb="tovik_${version}_amd64.deb" rpm="tovik-${version}-1.x86_64.rpm"
cp "$build/packages/$deb" "$build/packages/$rpm" "$packages/"
{
  echo "Format: 1.0"
  echo "Source: tovik"
  echo "Binary: tovik"
  echo "Architecture: amd64"
  echo "Version: $version"
  echo "Build-Origin: Debian"
  echo "Build-Architecture: amd64"
  echo "Build-Distribution: bullseye"
  echo "Checksums-Sha256:"
  for package in "$deb" "$rpm"; do
    echo " $(sha256sum "$packages/$package" | cut -d' ' -f1) $(stat -c %s "$packages/$package") $package"
  done
  echo "Installed-Build-Depends:"
  "${in_baseline[@]}" dpkg-query -W -f '${Package} (= ${Version})\n' | LC_ALL=C sort | sed 's/^/ /; $!s/$/,/'
} >"$packages/tovik_${version}_amd64.buildinfo"
