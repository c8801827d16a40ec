#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program,
# which runs, a man page that groff reads without a warning, and the launcher: its desktop
# file valid and the same in KDE's kglobalaccel folder, its icons of the sizes they are
# filed under, and AppStream data that validates without a warning.
#   install_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1 scratch=$2
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/usr" >/dev/null

test -x "$scratch/usr/bin/tovik"
for page in "$scratch"/usr/share/man/man1/tovik.1.gz "$scratch"/usr/share/man/*/man1/tovik.1.gz; do
  warnings=$(zcat "$page" | preconv | groff -man -ww -z -Tutf8 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff warns about $page: $warnings" >&2
    exit 1
  fi
done
# The Japanese page: translated in full, in step with the English one (the catalogues test).
zcat "$scratch/usr/share/man/ja/man1/tovik.1.gz" >"$scratch.ja.1"
grep -qx '.SH 名前' "$scratch.ja.1" && grep -qx 'tovik \\- マウスの主ボタンと副ボタンを入れ替える' "$scratch.ja.1" ||
  { echo "the Japanese manual page lacks its name" >&2; exit 1; }
# Without a display it must fail in one line naming the cause.
set +e
message=$(env -u DISPLAY -u XDG_CURRENT_DESKTOP "$scratch/usr/bin/tovik" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$message" = "tovik: no display: DISPLAY is not set, and this is no GNOME session" ]
fail() { echo "FAIL: $*" >&2; exit 1; }
share="$scratch/usr/share"
desktop=$(ls "$share/applications/"*.desktop)
id=$(basename "$desktop" .desktop)
said=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $said"
[ -z "$said" ] || fail "desktop-file-validate has something to say: $said"
[ "$(readlink -f "$share/kglobalaccel/$id.desktop")" = "$(readlink -f "$desktop")" ] ||
  fail "kglobalaccel's launcher is not the desktop file"
for key in 'Exec=tovik' 'Exec=tovik /L' 'Exec=tovik /R' 'X-KDE-Shortcuts=Ctrl+Alt+Shift+F10' \
           'X-KDE-Shortcuts=Ctrl+Alt+Shift+F11' 'X-KDE-Shortcuts=Ctrl+Alt+Shift+F12' "Icon=$id"; do
  grep -qxF "$key" "$desktop" || fail "the desktop file lacks $key"
done
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >"$scratch.appstream.log" 2>&1 ||
  { cat "$scratch.appstream.log"; fail "appstreamcli validate"; }
! grep -qE '^[EW]: ' "$scratch.appstream.log" || { cat "$scratch.appstream.log"; fail "AppStream warnings"; }
grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo does not launch the desktop file"
for size in 48 64 128 256; do
  png="$share/icons/hicolor/${size}x$size/apps/$id.png"
  # A PNG's width and height, big-endian, at bytes 16 to 23.
  [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "$png is not $size pixels square"
done
grep -q '<svg' "$share/icons/hicolor/scalable/apps/$id.svg" || fail "no scalable icon"
find "$scratch" -type f | sed "s|^$scratch||" | sort
