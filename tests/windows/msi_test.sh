#!/usr/bin/env bash
# Tovik's MSI under Wine's msiexec, a real Windows Installer, in a private prefix: a quiet
# install for the user, its shortcuts and Add/Remove entry read back through Windows' APIs
# (msi_probe.exe), each shortcut's command started, a repair, a removal, the NOHOTKEYS
# property, an upgrade from an older release, and an install for every user. Then the
# Japanese MSI the same way, its names in Japanese.
#   msi_test.sh SOURCE_DIR WINDOWS_BIN WORK_DIR LOCALE_DIR
set -euo pipefail
source_dir=$1 bin=$2 work=$3 locale_dir=$4
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package as the release builds it, and an older release to upgrade from: another exe
# (probe.exe stands in) at a lower version.
export SOURCE_DATE_EPOCH=1700000000
make_msi() {  # exe, version, package, and for a translated one: language
  local language=()
  [ -z "${4:-}" ] || language=("$4" "$locale_dir/$4/LC_MESSAGES/tovik.mo" "$bin/msi_texts.exe" "$work/wineprefix")
  /usr/bin/python3 "$source_dir/packaging/make_msi.py" "$source_dir/packaging/tovik.wxs" \
    "$1" "$2" "Tovik contributors" "$3" "${language[@]}"
}
make_msi "$bin/Tovik.exe" 1.0.0.5 "$work/Tovik.msi"
make_msi "$bin/probe.exe" 1.0.0.4 "$work/Tovik-old.msi"
make_msi "$bin/Tovik.exe" 1.0.0.5 "$work/Tovik-ja.msi" ja
make_msi "$bin/probe.exe" 1.0.0.4 "$work/Tovik-old-ja.msi" ja
msi='Z:'${work//\//\\}'\Tovik.msi'
old_msi='Z:'${work//\//\\}'\Tovik-old.msi'

# shellcheck source=../../scripts/wine-env.sh
. "$source_dir/scripts/wine-env.sh"
tovik_wine_env "$work/wineprefix"
trap 'wineserver -k 2>/dev/null || true' EXIT

probe() { wine "$bin/msi_probe.exe" "$@" | tr -d '\r'; }
msiexec() {
  echo "msiexec $*"
  wine msiexec "$@" || fail "msiexec $* exited with $?"
}
folder() { probe folders | sed -n "s/^$1 //p"; }
unix_path() { winepath -u "$1" 2>/dev/null; }

# The English package's names: the product, the shortcuts; its Start menu folder below.
product=Tovik flip=Tovik left="Tovik left hand" right="Tovik right hand"
local_appdata=$(folder local-appdata) menu="$(folder programs)\\Tovik" program_files=$(folder program-files)
user_dir="$local_appdata\\Programs\\Tovik"
machine_dir="$program_files\\Tovik"

expect_lines() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
}

# The three shortcuts in the user's Start menu, pointing at DIR's Tovik.exe, with hotkeys
# Ctrl+Alt+Shift+F10, F11, F12 (HOTKEYF_CONTROL|ALT|SHIFT = 7 in the high byte), or none.
expect_shortcuts() {  # dir, hotkey of the flip (0779 or 0000), left (077a), right (077b)
  # In the probe's order: by name as UTF-16, which is the order of the UTF-8 bytes.
  expect_lines "shortcuts" "$(printf '%s\n' "shortcut $left.lnk|$1\\Tovik.exe|/L|$3|$1\\" \
    "shortcut $right.lnk|$1\\Tovik.exe|/R|$4|$1\\" "shortcut $flip.lnk|$1\\Tovik.exe||$2|$1\\" | LC_ALL=C sort)" \
    "$(probe shortcuts "$menu")"
}

# Exactly one installed Tovik, of VERSION, with the publisher and an icon, and one
# Add/Remove Programs entry for it.
expect_one_product() {  # version, icons in its product icon
  local products
  products=$(probe products)
  echo "$products"
  [ "$(grep -c '^product ' <<<"$products")" -eq 1 ] || fail "not one installed product"
  [ "$(sed -n 's/^product {[0-9A-F-]*}//p' <<<"$products")" = "|$product|$1|Tovik contributors|$2" ] ||
    fail "the product is not $product $1 by Tovik contributors with $2 icon(s)"
  [ "$(sed -n 's/^uninstall [a-z]*|{[0-9A-F-]*}//p' <<<"$products" | grep -cxF "|$product|$1|Tovik contributors")" \
    -eq 1 ] || fail "not one Add/Remove Programs entry for $product $1"
  [ "$(grep -c '^uninstall ' <<<"$products")" -eq 1 ] || fail "more than one Add/Remove Programs entry"
}

# Nothing of Tovik left: no file or folder, no product, no entry, no registry key.
expect_nothing_left() {
  local files products
  files=$(find "$WINEPREFIX/drive_c" -iname '*tovik*')
  [ -z "$files" ] || fail "left behind: $files"
  products=$(probe products)
  [ -z "$products" ] || fail "still registered: $products"
  for key in 'HKCU\Software\Tovik' 'HKLM\Software\Tovik'; do
    ! wine reg query "$key" >/dev/null 2>&1 || fail "registry key $key left behind"
  done
}

# Starts each shortcut's command, as Explorer would from the hotkey, from both layouts.
expect_shortcut_commands_switch() {  # dir
  local exe="$1\\Tovik.exe" arguments start expected after
  while read -r arguments start expected; do
    [ "$arguments" = - ] && arguments=""
    printf '"%s"%s' "$exe" "${arguments:+ $arguments}" | iconv -f UTF-8 -t UTF-16LE >"$work/command-line"
    after=$(wine "$bin/launch.exe" "$start" "$exe" 'Z:'"${work//\//\\}"'\command-line' | tr -d '\r' |
      sed -n 's/^after //p')
    echo "\"$exe\" $arguments from $start: $after"
    [ "$after" = "$expected" ] || fail "\"$exe\" $arguments from $start ended in $after, not $expected"
  done <<'EOF'
- 0 1
- 1 0
/L 0 1
/L 1 1
/R 0 0
/R 1 0
EOF
}

# The package in $msi, with the names set above, through the same steps in each language:
# a quiet install, a repair, a removal, NOHOTKEYS=1, an upgrade from $old_msi, and an
# install for every user.
check_package() {
  echo "== Quiet install for the user"
  msiexec /i "$msi" /qn
  cmp "$(unix_path "$user_dir\\Tovik.exe")" "$bin/Tovik.exe" || fail "the installed Tovik.exe is not the built one"
  expect_shortcuts "$user_dir" 0779 077a 077b
  expect_one_product 1.0.5 1
  expect_shortcut_commands_switch "$user_dir"
  wine reg query 'HKCU\Software\Tovik' >/dev/null 2>&1 || fail "the per-user key paths are not in HKCU"

  echo "== The same version again repairs it"
  rm "$(unix_path "$user_dir\\Tovik.exe")" "$(unix_path "$menu\\$flip.lnk")"
  msiexec /i "$msi" /qn
  cmp "$(unix_path "$user_dir\\Tovik.exe")" "$bin/Tovik.exe" || fail "the repair did not restore Tovik.exe"
  expect_shortcuts "$user_dir" 0779 077a 077b
  expect_one_product 1.0.5 1

  echo "== Removal"
  msiexec /x "$msi" /qn
  expect_nothing_left

  echo "== NOHOTKEYS=1: the same shortcuts without hotkeys"
  msiexec /i "$msi" /qn NOHOTKEYS=1
  expect_shortcuts "$user_dir" 0000 0000 0000
  msiexec /x "$msi" /qn
  expect_nothing_left

  echo "== Upgrade from an older release"
  msiexec /i "$old_msi" /qn
  expect_one_product 1.0.4 0
  cmp "$(unix_path "$user_dir\\Tovik.exe")" "$bin/probe.exe" || fail "the older release's exe is not installed"
  msiexec /i "$msi" /qn
  expect_one_product 1.0.5 1
  cmp "$(unix_path "$user_dir\\Tovik.exe")" "$bin/Tovik.exe" || fail "the upgrade did not install the new Tovik.exe"
  expect_shortcuts "$user_dir" 0779 077a 077b
  msiexec /x "$msi" /qn
  expect_nothing_left

  echo "== For every user (ALLUSERS=1): Program Files and the machine's registry"
  msiexec /i "$msi" /qn ALLUSERS=1
  cmp "$(unix_path "$machine_dir\\Tovik.exe")" "$bin/Tovik.exe" || fail "Tovik.exe is not in $machine_dir"
  [ ! -e "$(unix_path "$user_dir")" ] || fail "a per-machine install wrote to $user_dir"
  wine reg query 'HKLM\Software\Tovik' >/dev/null 2>&1 || fail "the per-machine key paths are not in HKLM"
  expect_one_product 1.0.5 1
  msiexec /x "$msi" /qn ALLUSERS=1
  expect_nothing_left
}

echo "=== The English MSI"
check_package

echo "=== The Japanese MSI: its language, codepage and names"
msi='Z:'${work//\//\\}'\Tovik-ja.msi'
old_msi='Z:'${work//\//\\}'\Tovik-old-ja.msi'
product="Tovik マウスボタン入れ替え" flip="Tovik 切り替え" left="Tovik 左手用" right="Tovik 右手用"
menu="$(folder programs)\\Tovik マウスボタン入れ替え"
summary=$(msiinfo suminfo "$work/Tovik-ja.msi")  # read whole: an early reader would end msiinfo with SIGPIPE
grep -qx 'Template: Intel;1041' <<<"$summary" || fail "the Japanese MSI's language is not 1041"
codepage=$(msiinfo export "$work/Tovik-ja.msi" _ForceCodepage | tr -d '\0')
grep -q $'^932\t_ForceCodepage' <<<"$codepage" || fail "the Japanese MSI's codepage is not 932"
check_package

# One language at a time: the other language's MSI, of the same version, replaces the
# installed one (one product, one Add/Remove Programs entry, one Start menu folder of three
# shortcuts), and its removal leaves nothing of Tovik.
echo "=== The other language's MSI replaces the installed one"
en_msi='Z:'${work//\//\\}'\Tovik.msi' ja_msi='Z:'${work//\//\\}'\Tovik-ja.msi'
programs=$(folder programs)
expect_only() {  # product name, Start menu folder
  local products shortcuts
  products=$(probe products)
  echo "$products"
  [ "$(grep -c '^product ' <<<"$products")" -eq 1 ] || fail "not one installed product"
  [ "$(grep -c '^uninstall ' <<<"$products")" -eq 1 ] || fail "not one Add/Remove Programs entry"
  grep -q "^product {[0-9A-F-]*}|$1|1.0.5|" <<<"$products" || fail "the installed product is not $1 1.0.5"
  # Every shortcut in the Start menu, wherever it stands.
  shortcuts=$(find "$(unix_path "$programs")" -iname '*.lnk' -printf '%P\n' | LC_ALL=C sort)
  echo "$shortcuts"
  [ "$(grep -c . <<<"$shortcuts")" -eq 3 ] || fail "not three shortcuts in the Start menu"
  [ "$(grep -c "^$2/" <<<"$shortcuts")" -eq 3 ] || fail "the shortcuts are not all in $2"
}
for order in "en ja" "ja en"; do
  read -r first second <<<"$order"
  echo "== $first, then $second"
  first_msi=${first}_msi second_msi=${second}_msi
  msiexec /i "${!first_msi}" /qn
  msiexec /i "${!second_msi}" /qn
  if [ "$second" = ja ]; then expect_only "Tovik マウスボタン入れ替え" "Tovik マウスボタン入れ替え"
  else expect_only Tovik Tovik; fi
  expect_shortcut_commands_switch "$user_dir"
  msiexec /x "${!second_msi}" /qn
  expect_nothing_left
done
echo "All MSI checks passed."
