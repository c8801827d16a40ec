#!/usr/bin/env bash
# Installs the Debian packages that Tovik's build needs, and only those that are missing.
#   install-deps.sh run    what building Tovik.exe and running it under Wine needs
#   install-deps.sh build  what configuring and building every tree needs (Wine, the
#                          desktops and the checkers left out), and mmdebstrap
#   install-deps.sh test   run and build, plus what running every test needs
#   install-deps.sh bench  that, plus what the benchmarks need
# Works as root or through sudo; otherwise says what to install and fails.
set -euo pipefail

# Tovik.exe's compiler: the win32 threading model's alone, the one Debian's i686-w64-mingw32-g++
# names where both are installed (g++-mingw-w64-i686 would bring the posix one too, 56 MB).
# eatmydata: see the install at the end.
tools=(cmake ninja-build make python3 g++-mingw-w64-i686-win32 binutils-mingw-w64-i686 eatmydata)
wine=(wine wine32:i386)
# The trees: the compilers (clang for the sanitizer tree), GoogleTest and Google Benchmark,
# the libraries tovik and the tests' fixture link, the launcher's icons, gettext (the
# catalogues; appstream brings its rules for AppStream data), po4a (the translated manual
# pages), and mmdebstrap, which makes the Debian 11 root the release packages build in.
build_packages=(g++ clang libclang-rt-14-dev libbenchmark-dev pkg-config libgtest-dev libxcb1-dev libglib2.0-dev
                nlohmann-json3-dev libxcb-xinput-dev libxi-dev libdconf-dev libxml2-dev libxkbcommon-dev librsvg2-bin libx11-dev libxtst-dev
                gettext appstream po4a mmdebstrap)
# The tests: an X server, a D-Bus session and GNOME's settings store, the desktops'
# daemons that apply their settings and grab their shortcut keys (GNOME's shell and media
# keys, Cinnamon, MATE's and Xfce's settings daemons, KDE's kglobalaccel), a key presser,
# strace (to hold a write past the deadline), ACL tools; the release packages (MSI, .deb,
# .rpm) and their checkers; the locales' sources, for a Japanese locale.
test_packages=(python3-pefile sway kwin-wayland python3-gi gir1.2-glib-2.0 weston xwayland
               mate-settings-daemon mate-control-center-common xfconf xfce4-settings cinnamon-desktop-data
               gnome-shell gnome-settings-daemon cinnamon libkf5globalaccel-bin xdotool dconf-cli
               desktop-file-utils xvfb dbus-daemon dbus-bin dconf-service
               dconf-gsettings-backend gsettings-desktop-schemas libglib2.0-bin groff-base
               x11-xserver-utils dpkg-dev zip unzip openssl osslsigncode
               wixl msitools python3-olefile lintian rpm rpmlint strace acl locales)
case "${1:-}" in
  run) packages=("${tools[@]}" "${wine[@]}") ;;
  build) packages=("${tools[@]}" "${build_packages[@]}") ;;
  test) packages=("${tools[@]}" "${wine[@]}" "${build_packages[@]}" "${test_packages[@]}") ;;
  bench) packages=("${tools[@]}" "${wine[@]}" "${build_packages[@]}" "${test_packages[@]}" hyperfine socat) ;;
  *) echo "usage: $0 run|build|test|bench" >&2; exit 2 ;;
esac

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "Tovik needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]}" == *":i386"* ]] && ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
  "${as_root[@]}" dpkg --add-architecture i386  # wine32 is an i386 package
fi
# man-db's trigger rebuilds the whole manual page index at the end of the install (5 s of
# it on a new machine): it is skipped, as man-db itself allows, and the daily man-db job
# indexes the new pages. The choice is put back however the install ends.
auto_update=/var/lib/man-db/auto-update
if [ -e "$auto_update.tovik" ] && [ ! -e "$auto_update" ]; then  # an install that was killed
  "${as_root[@]}" mv "$auto_update.tovik" "$auto_update"
fi
put_back=false fetched= shared_cache=
finish() {
  if $put_back; then "${as_root[@]}" mv "$auto_update.tovik" "$auto_update"; fi
  if [ -n "$fetched" ]; then "${as_root[@]}" rm -rf "$fetched"; fi
  if [ -n "$shared_cache" ]; then "${as_root[@]}" rm -rf "$shared_cache"; fi
}
trap finish EXIT
if [ -e "$auto_update" ] && "${as_root[@]}" mv "$auto_update" "$auto_update.tovik"; then
  put_back=true
fi

# Where apt keeps no cache of the package lists on disk (Debian's container images set
# Dir::Cache::pkgcache to ""), each apt-get run reads the lists anew: 1.3 processor-seconds
# each, and an install runs apt-get eleven times (the update, the list of files, eight
# fetchers, the install). There the runs share one cache, in a folder of this install's,
# made by the first and read by the rest (apt checks it against the lists each time), and
# removed however the install ends.
apt=(apt-get)
pkgcache=
eval "$(apt-config shell pkgcache Dir::Cache::pkgcache)"
if [ -z "$pkgcache" ]; then
  shared_cache=$(mktemp -d)
  apt+=(-o Dir::Cache::pkgcache="$shared_cache/pkgcache.bin" -o Dir::Cache::srcpkgcache="$shared_cache/srcpkgcache.bin")
fi
"${as_root[@]}" "${apt[@]}" update -q

# apt fetches the packages one after another over one connection, and most of them are
# small (half a megabyte on average for the tests' 800): it spent most of the time between
# one file and the next, 410 MB at 6 to 7 MB/s. They are fetched first over eight
# connections, by apt-get download (which checks each against the archive's signed
# index), into a folder that only apt's download user and root can write, and moved into
# apt's cache, where the install finds them. Where that fails, the install fetches what is
# still missing itself.
fetch_ahead() {
  local list part pids=() pid failed=0
  # 'URI' NAME_VERSION_ARCH.deb SIZE HASH, largest first; ':' in a version is written %3a.
  list=$("${apt[@]}" install --print-uris -qq --no-install-recommends "${missing[@]}" |
    awk '$1 ~ /^\047/ {print $3, $2}' | sort -rn |
    awk '{name = $2; sub(/\.deb$/, "", name); split(name, f, "_"); gsub(/%3a/, ":", f[2]); print f[1] ":" f[3] "=" f[2]}')
  [ -n "$list" ] || return 0
  fetched=$(mktemp -d)
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$fetched"; fi
  for part in 0 1 2 3 4 5 6 7; do
    (cd "$fetched" && awk -v part="$part" 'NR % 8 == part' <<<"$list" | xargs -r "${apt[@]}" download -q >/dev/null) &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" -eq 0 ] || echo "Fetching ahead failed in part; apt-get install fetches the rest." >&2
  # Owned by root, as apt leaves what it fetches into its cache.
  find "$fetched" -maxdepth 1 -name '*.deb' -exec "${as_root[@]}" chown 0:0 {} + \
    -exec "${as_root[@]}" mv -t /var/cache/apt/archives/ {} +
}
fetch_ahead || echo "Fetching ahead failed; apt-get install fetches what is missing." >&2
# dpkg makes sure of every file it writes before the next (fsync), and on a new machine,
# with the build writing beside it, that wait is most of its time. Where eatmydata is
# installed (from the first install on), those waits are left out, and one sync at the
# end writes everything out. What that risks: after a power cut during the install, some
# of the new packages' files may be empty, and those packages would have to be installed
# again (apt-get install --reinstall).
wrap=()
if command -v eatmydata >/dev/null; then wrap=(eatmydata); fi
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  "${wrap[@]}" "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
if [ ${#wrap[@]} -gt 0 ]; then sync; fi
