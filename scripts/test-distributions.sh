#!/usr/bin/env bash
# tovik's packages, as the release makes them (scripts/release-linux.sh), installed and run
# for real: the amd64 .deb in Debian 11 (bullseye), 12 (bookworm), 13 (trixie) and sid, and
# the arm64 and armhf ones in Debian 11, 12 and 13. Each is a minimal root of that release
# made from Debian's archive and cached (scripts/lib/roots.sh); the ARM packages go into a
# root of all three architectures, whose X server, bus and dconf run natively while tovik
# runs under qemu (scripts/lib/qemu.sh, registered for this script and removed again).
# Each package is installed with that root's apt on a scratch layer and run against its own
# Xvfb and dconf (tests/distributions/check_in_root.sh); the armhf one also refuses an ARMv6
# processor (tests/distributions/armv6_in_root.sh). Every binary is checked for its ELF
# machine, PIE, BIND_NOW and RELRO, every .rpm for its requirements: no glibc newer than
# Debian 11's 2.31; the ARM packages are built twice, to the same bytes.
#   scripts/test-distributions.sh [RELEASE...]     all four by default
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh test
source scripts/lib/roots.sh
source scripts/lib/qemu.sh
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bullseye bookworm trixie sid)
work=$PWD/build/distributions
mkdir -p "$work"

echo "== The release packages"
# A time older than any file of the build, as the package test's: every time in the
# packages is then this one, whether the tree was built before or not, so that two builds
# compare byte for byte.
export SOURCE_DATE_EPOCH=1700000000
bash scripts/release-linux.sh . "$work/release-linux" "$work/packages" >"$work/release-linux.out" 2>&1 ||
  { cat "$work/release-linux.out"; echo "FAIL: release-linux.sh" >&2; exit 1; }
version=$(sed -n 's/^project(Tovik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
declare -A rpm_architectures=([amd64]=x86_64 [arm64]=aarch64 [armhf]=armv7hl)
declare -A machines=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64 [armhf]=ARM)
deb_of() { echo "$work/packages/tovik_${version}_$1.deb"; }
for architecture in amd64 arm64 armhf; do
  deb=$(deb_of "$architecture") rpm="$work/packages/tovik-${version}-1.${rpm_architectures[$architecture]}.rpm"
  newest=$(rpm -qp --requires "$rpm" | grep -o 'GLIBC_[0-9.]*' | sort -V | tail -n 1)
  [ "$(printf '%s\n' "$newest" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ] ||
    { echo "FAIL: the $architecture .rpm requires $newest, newer than glibc 2.31" >&2; exit 1; }
  # The binary as the .deb holds it.
  binary="$work/tovik-$architecture"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/tovik >"$binary"
  header=$(readelf -h "$binary") dynamic=$(readelf -d "$binary") segments=$(readelf -lW "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -qE "Machine: +${machines[$architecture]}\$" <<<"$header" || { echo "FAIL: $architecture: not ${machines[$architecture]}" >&2; exit 1; }
  grep -qE 'Type: +DYN' <<<"$header" && grep -qE 'FLAGS_1.*PIE' <<<"$dynamic" ||
    { echo "FAIL: $architecture: tovik is not position-independent" >&2; exit 1; }
  grep -qE '\(FLAGS\).*BIND_NOW' <<<"$dynamic" || { echo "FAIL: $architecture: no BIND_NOW" >&2; exit 1; }
  grep -q GNU_RELRO <<<"$segments" || { echo "FAIL: $architecture: no RELRO" >&2; exit 1; }
  newest_symbol=$(grep -o 'GLIBC_[0-9.]*' <<<"$symbols" | sort -uV | tail -n 1)
  [ "$(printf '%s\n' "$newest_symbol" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ] ||
    { echo "FAIL: $architecture: tovik needs $newest_symbol" >&2; exit 1; }
  echo "$architecture: ${machines[$architecture]}, PIE, BIND_NOW, RELRO, glibc up to $newest_symbol (rpm: $newest);" \
    "Depends: $(dpkg-deb -f "$deb" Depends)"
done
# The ARM packages again, from nothing, in another folder: the same bytes.
rm -rf "$work/again"
TOVIK_ARCHITECTURES="arm64 armhf" bash scripts/release-linux.sh . "$work/again/release-linux" "$work/again/packages" \
  >"$work/again.out" 2>&1 || { cat "$work/again.out"; echo "FAIL: release-linux.sh, again" >&2; exit 1; }
for file in "$work"/again/packages/*; do
  cmp "$file" "$work/packages/$(basename "$file")" ||
    { echo "FAIL: $(basename "$file") differs when built again" >&2; exit 1; }
done
echo "arm64 and armhf: built twice, the same bytes ($(ls "$work/again/packages" | wc -l) files)"

# What each root holds: this release's X server and xmodmap, a session bus, dconf with
# GNOME's schemas and gsettings, appstreamcli, the locales' sources (for a Japanese one);
# lintian and desktop-file-validate in Debian 13. A root of the ARM
# architectures also holds dconf's GSettings module for each, which tovik's GIO loads (else
# GSettings keeps its settings in a file of its own, and tovik refuses).
packages=(xvfb x11-xserver-utils dbus dconf-gsettings-backend dconf-service gsettings-desktop-schemas
          libglib2.0-bin appstream locales)
arm_packages=(dconf-gsettings-backend:arm64 dconf-gsettings-backend:armhf)
# binfmt_misc as found, to compare with what is left at the end.
binfmt_state() { mountpoint -q /proc/sys/fs/binfmt_misc && ls /proc/sys/fs/binfmt_misc || echo "not mounted"; }
binfmt_before=$(binfmt_state)
start_qemu
echo "== roots (cached in $roots_cache), then the checks side by side"
runs=() pids=()
for release in "${releases[@]}"; do
  extra=()
  [ "$release" = trixie ] && extra=(lintian desktop-file-utils)
  for architecture in amd64 arm64 armhf; do
    [ "$architecture" = amd64 ] || [ "$release" != sid ] || continue
    (
      if [ "$architecture" = amd64 ]; then
        root=$(make_root "$release" "${packages[@]}" "${extra[@]}")
      else
        root=$(make_root --architectures=amd64,arm64,armhf "$release" "${packages[@]}" "${arm_packages[@]}" \
          "${extra[@]}")
      fi
      in_root "$root" --scratch --bind "$work/packages" --bind "$PWD/tests/distributions" \
        bash "$PWD/tests/distributions/check_in_root.sh" "$release ($architecture)" "$(deb_of "$architecture")"
      if [ "$architecture" = armhf ]; then
        in_root "$root" --scratch --bind "$work/packages" --bind "$PWD/tests/distributions" \
          bash "$PWD/tests/distributions/armv6_in_root.sh" "$release (armhf)" "$(deb_of armhf)"
      fi
    ) >"$work/$release-$architecture.log" 2>&1 &
    runs+=("$release-$architecture")
    pids+=($!)
  done
done
failed=()
for i in "${!runs[@]}"; do
  wait "${pids[$i]}" || failed+=("${runs[$i]}")
  cat "$work/${runs[$i]}.log"
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL in: ${failed[*]}" >&2; exit 1; }
stop_qemu
[ "$(binfmt_state)" = "$binfmt_before" ] || { echo "FAIL: binfmt_misc is not as it was found" >&2; exit 1; }
echo "binfmt_misc as it was found: $(tr '\n' ' ' <<<"$binfmt_before")"
echo "tovik's packages install and switch in Debian ${releases[*]}: ${runs[*]} ($((SECONDS - start)) s)."
