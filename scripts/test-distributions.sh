#!/usr/bin/env bash
# tovik's .deb, as the release makes it (scripts/release-linux.sh), installed and run for
# real in Debian 11 (bullseye), 12 (bookworm), 13 (trixie) and sid: each a minimal root of
# that release made from Debian's archive and cached (scripts/lib/roots.sh), the package
# installed with its apt on a scratch layer, and tovik run against its own Xvfb and dconf
# (tests/distributions/check_in_root.sh). The .rpm's requirements are checked here too:
# no glibc newer than Debian 11's 2.31.
#   scripts/test-distributions.sh [RELEASE...]     all four by default
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh test
source scripts/lib/roots.sh
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bullseye bookworm trixie sid)
work=$PWD/build/distributions
mkdir -p "$work"

echo "== The release packages"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
bash scripts/release-linux.sh . "$work/release-linux" "$work/packages" >"$work/release-linux.out" 2>&1 ||
  { cat "$work/release-linux.out"; echo "FAIL: release-linux.sh" >&2; exit 1; }
version=$(sed -n 's/^project(Tovik VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb="$work/packages/tovik_${version}_amd64.deb" rpm="$work/packages/tovik-${version}-1.x86_64.rpm"
newest=$(rpm -qp --requires "$rpm" | grep -o 'GLIBC_[0-9.]*' | sort -V | tail -n 1)
[ "$(printf '%s\n' "$newest" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ] ||
  { echo "FAIL: the .rpm requires $newest, newer than glibc 2.31" >&2; exit 1; }
echo "the .rpm requires glibc up to $newest; the .deb: $(dpkg-deb -f "$deb" Depends)"
# What each root holds: this release's X server and xmodmap, a session bus, dconf with
# GNOME's schemas and gsettings, appstreamcli; lintian in Debian 13.
packages=(xvfb x11-xserver-utils dbus dconf-gsettings-backend dconf-service gsettings-desktop-schemas
          libglib2.0-bin appstream)
echo "== Debian ${releases[*]}: roots (cached in $roots_cache), then the checks side by side"
pids=()
for release in "${releases[@]}"; do
  extra=()
  [ "$release" = trixie ] && extra=(lintian)
  (
    root=$(make_root "$release" "${packages[@]}" "${extra[@]}") &&
      in_root "$root" --scratch --bind "$work/packages" --bind "$PWD/tests/distributions" \
        bash "$PWD/tests/distributions/check_in_root.sh" "$release" "$deb"
  ) >"$work/$release.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!releases[@]}"; do
  wait "${pids[$i]}" || failed+=("${releases[$i]}")
  cat "$work/${releases[$i]}.log"
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL in: ${failed[*]}" >&2; exit 1; }
echo "tovik's .deb installs and switches in Debian ${releases[*]} ($((SECONDS - start)) s)."
