#!/usr/bin/env bash
# Run inside a Debian root by scripts/test-distributions.sh, on a scratch layer: installs
# tovik's .deb with this release's apt, dependencies resolved by apt, and checks that the
# installed /usr/bin/tovik switches this release's own Xvfb (read back with its xmodmap)
# and GNOME's key in its own dconf (read back with its gsettings), and says why it cannot
# in Japanese from the package's catalogue; then this release's appstreamcli, and
# desktop-file-validate and lintian where the root has them, on the package.
#   check_in_root.sh RELEASE DEB
set -euo pipefail
release=$1 deb=$2
fail() { echo "FAIL ($release): $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8

apt-get -q -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root install -y "$deb" >/tmp/apt.log 2>&1 ||
  { cat /tmp/apt.log; fail "apt-get install $deb"; }
[ "$(command -v tovik)" = /usr/bin/tovik ] || fail "apt did not install /usr/bin/tovik"
# GIO, which it recommends, is there by its name or by a package that provides it (Debian
# 13's libglib2.0-0t64 provides libglib2.0-0).
recommends=$(dpkg-query -W -f '${Recommends}' tovik)
providers=$(dpkg-query -W -f '${db:Status-Status}, ${Package}, ${Provides},\n' | grep -cE "^installed,.* $recommends[ ,(]" || true)
[ "$providers" -ge 1 ] || fail "nothing installed is or provides $recommends, which tovik recommends"
# Of the package's own architecture, in a root of several.
architecture=$(dpkg-deb -f "$deb" Architecture)
echo "$release: installed $(dpkg-query -W -f '${Package} ${Version}' tovik), with" \
  "$(dpkg-query -W -f '${Package} ${Version}' "libxcb-xinput0:$architecture")" \
  "and libc6 $(dpkg-query -W -f '${Version}' "libc6:$architecture")"

# This release's X server; its number comes back on a pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp >/tmp/xvfb.log 2>&1 &
xvfb=$!
bus=""
stop() {
  [ -z "$bus" ] || kill "$bus" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop EXIT
read -r -t 30 -u "$display_fd" number || { cat /tmp/xvfb.log; fail "Xvfb did not start"; }
export DISPLAY=":$number"
map() { xmodmap -pp | awk '$1 ~ /^[0-9]+$/ && n++ < 3 {print $2}' | paste -sd ' '; }
[ "$(map)" = "1 2 3" ] || fail "a new Xvfb's map is $(map)"
env -u XDG_CURRENT_DESKTOP tovik >/tmp/tovik.log 2>&1 || { cat /tmp/tovik.log; fail "tovik (a flip) failed"; }
[ "$(map)" = "3 2 1" ] || fail "a flip left the X map at $(map)"
env -u XDG_CURRENT_DESKTOP tovik /R >/tmp/tovik.log 2>&1 || { cat /tmp/tovik.log; fail "tovik /R failed"; }
[ "$(map)" = "1 2 3" ] || fail "/R left the X map at $(map)"
env -u XDG_CURRENT_DESKTOP tovik /L >/tmp/tovik.log 2>&1 || { cat /tmp/tovik.log; fail "tovik /L failed"; }
[ "$(map)" = "3 2 1" ] || fail "/L left the X map at $(map)"
echo "$release: the X map: a flip, /R and /L, read back with xmodmap"
# The package's Japanese catalogue, through this release's gettext, under a Japanese
# locale made by this release's localedef (LANGUAGE alone is not enough: from glibc 2.35
# on, C.UTF-8 is the C locale, under which gettext translates nothing).
mkdir -p /tmp/locales
localedef -i ja_JP -f UTF-8 /tmp/locales/ja_JP.UTF-8 >/tmp/localedef.log 2>&1 ||
  { cat /tmp/localedef.log; fail "localedef ja_JP.UTF-8"; }
set +e
said=$(env -u DISPLAY -u XDG_CURRENT_DESKTOP LOCPATH=/tmp/locales LC_ALL=ja_JP.UTF-8 tovik /L 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$said" = "tovik: ディスプレイがありません: DISPLAY が設定されておらず、GNOME のセッションでもありません" ] ||
  fail "in Japanese, without a display, tovik said (status $status): $said"
echo "$release: in Japanese: $said"

# GNOME's key, in this release's dconf behind a session bus of its own.
export HOME=/tmp/home XDG_RUNTIME_DIR=/tmp/runtime
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec {bus_fd}<> <(:)
dbus-daemon --session --nofork --nopidfile --print-address="$bus_fd" >/tmp/bus.log 2>&1 &
bus=$!
read -r -t 30 -u "$bus_fd" address || { cat /tmp/bus.log; fail "dbus-daemon did not start"; }
export DBUS_SESSION_BUS_ADDRESS=$address XDG_SESSION_TYPE=x11
key=(org.gnome.desktop.peripherals.mouse left-handed)
[ "$(gsettings get "${key[@]}")" = false ] || fail "GNOME's key starts at $(gsettings get "${key[@]}")"
for step in "/L true" "/R false" "flip true"; do
  read -r switch expected <<<"$step"
  arguments=("$switch")
  [ "$switch" = flip ] && arguments=()
  XDG_CURRENT_DESKTOP=GNOME tovik "${arguments[@]}" >/tmp/tovik.log 2>&1 ||
    { cat /tmp/tovik.log; fail "tovik $switch in GNOME failed"; }
  [ "$(gsettings get "${key[@]}")" = "$expected" ] ||
    fail "tovik $switch left GNOME's key at $(gsettings get "${key[@]}")"
done
echo "$release: GNOME's key: /L, /R and a flip, read back with gsettings"

metainfo=$(dpkg -L tovik | grep '/metainfo/.*\.xml$')
appstreamcli validate --no-net "$metainfo" >/tmp/appstream.log 2>&1 || { cat /tmp/appstream.log; fail "appstreamcli validate"; }
! grep -qE '^[EW]: ' /tmp/appstream.log || { cat /tmp/appstream.log; fail "appstreamcli has a warning"; }
echo "$release: appstreamcli $(appstreamcli --version | grep -o '[0-9][0-9.]*' | head -n 1) validates the AppStream data"
if command -v desktop-file-validate >/dev/null; then
  for desktop in $(dpkg -L tovik | grep '\.desktop$'); do
    said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate $desktop: $said"
    [ -z "$said" ] || fail "desktop-file-validate has something to say about $desktop: $said"
  done
  echo "$release: desktop-file-validate $(dpkg-query -W -f '${Version}' desktop-file-utils): nothing to say"
fi
if command -v lintian >/dev/null; then
  lintian -EviIL +pedantic "$deb" >/tmp/lintian.log 2>&1 || true
  ! grep -qE '^[EWIPX]: ' /tmp/lintian.log || { cat /tmp/lintian.log; fail "lintian has something to say"; }
  echo "$release: lintian $(dpkg-query -W -f '${Version}' lintian) -EviIL +pedantic: nothing to say"
fi
