#!/usr/bin/env bash
# tovik's Linux release packages, built for the oldest Debian release still in use: tovik
# is compiled and linked in a Debian 11 (bullseye) root, with its GCC 10, glibc 2.31 and
# libxcb 1.14, so that one package per architecture serves Debian 11 and later, Ubuntu
# 22.04 and later, Raspberry Pi OS, RHEL 9 and the like. amd64 is built with the root's
# compiler (CMake's compiler and linker launcher runs it there); arm64 and armhf with the
# cross compilers of a root of all three architectures (packaging/cross-toolchain.cmake).
# Each .deb's Depends are computed in its root too. The rest of the packages (man page,
# launcher, icons) is made on this machine, as for every build.
#   release-linux.sh SOURCE_DIR BUILD_DIR PACKAGES_DIR
# Writes into PACKAGES_DIR, at the caller's SOURCE_DATE_EPOCH, for each ARCH of amd64,
# arm64 and armhf (RPMARCH x86_64, aarch64, armv7hl):
#   tovik_<version>_ARCH.deb, tovik-<version>-1.RPMARCH.rpm
#   tovik_<version>_ARCH.buildinfo    what the root held, with versions, as Debian's
#                                     .buildinfo records it, and the packages' checksums
# TOVIK_ARCHITECTURES="amd64 ..." builds only those.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
mkdir -p "$2" "$3"
build=$(cd "$2" && pwd) packages=$(cd "$3" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib/roots.sh"
version=$(sed -n 's/^project(Tovik VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
read -ra architectures <<<"${TOVIK_ARCHITECTURES:-amd64 arm64 armhf}"

log="$build/release-linux.log"
step() {  # what, command...: its output kept in the log, shown where it fails
  "${@:2}" >>"$log" 2>&1 || { cat "$log" >&2; echo "release-linux: $1 failed" >&2; exit 1; }
}
: >"$log"

# Writes the wrappers of the cross tools TRIPLET-TOOL of ROOT into DIR/bin: each runs the
# tool in the root, with the root's folder taken off the paths it is given. CMake's own
# folder is there too: it compiles its files of checks (the compiler's ABI) from it.
write_wrappers() {
  local root=$1 dir=$2 triplet=$3 tool cmake_root
  cmake_root=$(cmake --system-information | sed -n 's/^CMAKE_ROOT "\(.*\)"$/\1/p')
  mkdir -p "$dir/bin"
  for tool in g++ strip objcopy; do
    cat >"$dir/bin/$triplet-$tool" <<WRAPPER
#!/usr/bin/env bash
prefix="$root/"
arguments=()
for argument in "\$@"; do arguments+=("\${argument//"\$prefix"/\/}"); done
exec "$here/lib/in-root.sh" "$root" --bind "$source_dir" --bind "$dir" --bind "$cmake_root" $triplet-$tool \
  "\${arguments[@]}"
WRAPPER
    chmod +x "$dir/bin/$triplet-$tool"
  done
}

# Builds tovik and its packages for ARCH: amd64 in BUILD_DIR, the others in BUILD_DIR/ARCH.
package() {
  local architecture=$1 root dir rpm_architecture
  local options=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_WINDOWS=OFF -DBUILD_TESTING=OFF -DTOVIK_WERROR=ON)
  case $architecture in
    amd64)
      root=$(release_root) dir=$build rpm_architecture=x86_64
      local launcher
      launcher=$(IFS=';'; echo "$here/lib/in-root.sh;$root;--bind;$source_dir;--bind;$build")
      options+=(-DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_LINKER_LAUNCHER="$launcher")
      ;;
    arm64 | armhf)
      root=$(cross_root) dir=$build/$architecture
      local triplet=aarch64-linux-gnu
      rpm_architecture=aarch64
      [ "$architecture" = armhf ] && triplet=arm-linux-gnueabihf rpm_architecture=armv7hl
      write_wrappers "$root" "$dir" "$triplet"
      options+=(-DCMAKE_TOOLCHAIN_FILE="$source_dir/packaging/cross-toolchain.cmake"
                -DTOVIK_CROSS_ARCHITECTURE="$architecture" -DTOVIK_CROSS_ROOT="$root" -DTOVIK_CROSS_BIN="$dir/bin")
      ;;
    *) echo "release-linux: no architecture $architecture" >&2; exit 1 ;;
  esac
  local in_baseline=("$here/lib/in-root.sh" "$root" --bind "$source_dir" --bind "$dir")
  step "configure ($architecture)" cmake -S "$source_dir" -B "$dir" "${options[@]}" -DTOVIK_DEPENDS_FILE="$dir/depends"
  step "build ($architecture)" cmake --build "$dir"

  # dpkg-shlibdeps reads a source package's control file: an empty one will do. For
  # another architecture it reads the libraries of that one.
  mkdir -p "$dir/shlibdeps/debian"
  : >"$dir/shlibdeps/debian/control"
  local substvars
  substvars=$(cd "$dir/shlibdeps" &&
    "${in_baseline[@]}" env DEB_HOST_ARCH="$architecture" dpkg-shlibdeps -O "$dir/tovik" 2>>"$log")
  sed -n 's/^shlibs:Depends=//p' <<<"$substvars" >"$dir/depends"
  [ -s "$dir/depends" ] || { echo "release-linux: dpkg-shlibdeps said: $substvars" >&2; exit 1; }

  rm -rf "$dir/packages"
  step "cpack ($architecture)" bash -c 'cd "$1" && cpack' - "$dir"
  local deb="tovik_${version}_$architecture.deb" rpm="tovik-${version}-1.$rpm_architecture.rpm"
  cp "$dir/packages/$deb" "$dir/packages/$rpm" "$packages/"
  # A root of several architectures names each package with its own.
  local listed='${Package} (= ${Version})\n'
  [ "$architecture" = amd64 ] || listed='${binary:Package} (= ${Version})\n'
  {
    echo "Format: 1.0"
    echo "Source: tovik"
    echo "Binary: tovik"
    echo "Architecture: $architecture"
    echo "Version: $version"
    echo "Build-Origin: Debian"
    echo "Build-Architecture: amd64"
    echo "Build-Distribution: bullseye"
    echo "Checksums-Sha256:"
    for package in "$deb" "$rpm"; do
      echo " $(sha256sum "$packages/$package" | cut -d' ' -f1) $(stat -c %s "$packages/$package") $package"
    done
    echo "Installed-Build-Depends:"
    "${in_baseline[@]}" dpkg-query -W -f "$listed" | LC_ALL=C sort | sed 's/^/ /; $!s/$/,/'
  } >"$packages/tovik_${version}_$architecture.buildinfo"
}

for architecture in "${architectures[@]}"; do package "$architecture"; done
