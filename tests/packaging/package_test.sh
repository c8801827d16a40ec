#!/usr/bin/env bash
# The release packages, made and checked as users receive them.
#   package_test.sh BUILD_DIR WORK_DIR
# 1. The zip and the MSIs (English, Japanese) signed with a throwaway certificate: the signatures verify, the
#    MSI carries the signed Tovik.exe, and the password appears in no build output and no
#    file of the build tree.
# 2. Unsigned (last, so that the packages left in the packages folder are not the
#    throwaway-signed ones): the zip's entries, its Tovik.exe the built one, CRLF texts;
#    the MSI's summary, properties and the Tovik.exe inside it.
# 3. The .deb and the .rpm, tovik in them built in a Debian 11 root (scripts/release-linux.sh):
#    their fields, files and dependencies (none newer than Debian 11's), lintian and rpmlint,
#    apt can install the .deb and rpm the .rpm, and the tovik in each switches the pointer
#    map of a private Xvfb.
# 4. Each package built twice from the same tree and SOURCE_DATE_EPOCH is the same to the
#    byte.
set -euo pipefail
build=$(cd "$1" && pwd) work=$2
packages="$build/packages"
zip="$packages/Tovik-1.0.0.5-win32.zip" msi="$packages/Tovik-1.0.0.5.msi" msi_ja="$packages/Tovik-1.0.0.5-ja.msi"
deb="$packages/tovik_1.0.0.5_amd64.deb" rpm="$packages/tovik-1.0.0.5-1.x86_64.rpm"
buildinfo="$packages/tovik_1.0.0.5_amd64.buildinfo"
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
# The newest glibc symbol version in what is read (objdump -T, rpm --requires), and
# whether a version is no newer than Debian 11's glibc 2.31.
newest_glibc() { grep -o 'GLIBC_[0-9.]*' | sort -Vu | tail -n 1; }
at_most_2_31() { [ "$(printf '%s\n' "$1" GLIBC_2.31 | sort -V | tail -n 1)" = GLIBC_2.31 ]; }
export SOURCE_DATE_EPOCH=1700000000
# The Debian roots stay in the cache of whoever runs the tests, whatever HOME is below.
export TOVIK_ROOTS_CACHE=${TOVIK_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovik/roots}
# rpm keeps its database, and rpmlint its dictionary, in the home folder: give them one here.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME"

# Builds the zip and the MSI with the signing settings given in the environment, keeping
# the log, and unpacks both into $work/NAME/zip and $work/NAME/msi.
make_windows_packages() {
  cmake --build "$build" --target windows_msi >"$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "windows_msi"; }
  rm -rf "$work/$1" && mkdir -p "$work/$1/zip" "$work/$1/msi"
  (cd "$work/$1/zip" && unzip -q "$zip")
  msiextract -C "$work/$1/msi" "$msi" >/dev/null
  msiextract -C "$work/$1/msi-ja" "$msi_ja" >/dev/null
  cp "$msi" "$work/$1/Tovik.msi"
  cp "$msi_ja" "$work/$1/Tovik-ja.msi"
}
msi_exe() { find "$work/$1/${2:-msi}" -name Tovik.exe; }
verify() {  # what, file
  osslsigncode verify -CAfile "$work/cert.pem" -in "$2" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log"; fail "the signature of $1 does not verify"; }
  echo "$1: $(grep 'Signature verification' "$work/verify.log")"
}

echo "== Windows packages, signed with a throwaway certificate"
password="throwaway-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
export PASSWORD_FOR_OPENSSL="$password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=Tovik test signing" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:PASSWORD_FOR_OPENSSL
unset PASSWORD_FOR_OPENSSL
TOVIK_SIGN_PKCS12="$work/cert.p12" TOVIK_SIGN_PASSWORD="$password" make_windows_packages signed
verify "the zip's Tovik.exe" "$work/signed/zip/Tovik.exe"
verify "the MSI" "$work/signed/Tovik.msi"
verify "the Japanese MSI" "$work/signed/Tovik-ja.msi"
cmp "$(msi_exe signed)" "$work/signed/zip/Tovik.exe" || fail "the MSI does not carry the signed Tovik.exe"
cmp "$(msi_exe signed msi-ja)" "$work/signed/zip/Tovik.exe" || fail "the Japanese MSI does not carry the signed Tovik.exe"
ls -l "$work/signed/zip/Tovik.exe" "$work/signed/Tovik.msi"
[ "$(stat -c %s "$work/signed/zip/Tovik.exe")" -le 20480 ] || fail "signed Tovik.exe over 20 KiB"
printf '%s' "$password" > "$work/password"
TOVIK_SIGN_PKCS12="$work/cert.p12" TOVIK_SIGN_PASSWORD_FILE="$work/password" make_windows_packages signed-from-file
rm "$work/password"
verify "Tovik.exe, password from a file" "$work/signed-from-file/zip/Tovik.exe"
verify "the MSI, password from a file" "$work/signed-from-file/Tovik.msi"
# The signatures carry no time, so signing again with the same certificate changes nothing.
cmp "$work/signed/zip/Tovik.exe" "$work/signed-from-file/zip/Tovik.exe" || fail "two signed builds of Tovik.exe differ"
cmp "$work/signed/Tovik.msi" "$work/signed-from-file/Tovik.msi" || fail "two signed builds of the MSI differ"
cmp "$work/signed/Tovik-ja.msi" "$work/signed-from-file/Tovik-ja.msi" || fail "two signed builds of the Japanese MSI differ"
if grep -rqF "$password" "$build" "$work"; then
  fail "the password was written to: $(grep -rlF "$password" "$build" "$work")"
fi
echo "The password appears in no build log and no file of the build tree."

echo "== Windows packages, unsigned"
unset TOVIK_SIGN_PKCS12 TOVIK_SIGN_PASSWORD TOVIK_SIGN_PASSWORD_FILE
make_windows_packages unsigned
for name in Tovik.exe Tovik-1.0.0.5.msi Tovik-1.0.0.5-ja.msi; do
  [ "$(grep -c "^$name is not signed" "$work/unsigned.log")" -eq 1 ] || fail "the unsigned build must say once that $name is not signed"
done
entries=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$entries" = "LICENSE.txt README.ja.txt README.txt Tovik.exe " ] || fail "zip entries: $entries"
cmp "$work/unsigned/zip/Tovik.exe" "$build/windows/Tovik.exe" || fail "the zip's Tovik.exe is not the built one"
for text in README.txt README.ja.txt LICENSE.txt; do
  lines=$(wc -l < "$work/unsigned/zip/$text")
  crlf=$(grep -c $'\r$' "$work/unsigned/zip/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of $lines lines end in CRLF"
done
grep -q '^## Switches' "$work/unsigned/zip/README.txt" || fail "README.txt lacks the switches"
grep -q '^## スイッチ' "$work/unsigned/zip/README.ja.txt" || fail "README.ja.txt lacks the switches"
grep -q '^## Behind a hotkey (Windows)' "$work/unsigned/zip/README.txt" || fail "README.txt lacks the hotkey recipe"
! grep -q 'On Linux' "$work/unsigned/zip/README.txt" || fail "README.txt holds the Linux part"

cmp "$(msi_exe unsigned)" "$build/windows/Tovik.exe" || fail "the MSI's Tovik.exe is not the built one"
cmp "$(msi_exe unsigned msi-ja)" "$build/windows/Tovik.exe" || fail "the Japanese MSI's Tovik.exe is not the built one"
msiinfo suminfo "$msi" >"$work/suminfo.txt"
cat "$work/suminfo.txt"
# msiinfo calls the word count "Source"; 8 there: no elevation needed.
word_count=$(sed -n 's/^Source: \([0-9]*\) .*/\1/p' "$work/suminfo.txt")
[ $((word_count & 8)) -eq 8 ] || fail "the MSI asks for elevation (word count $word_count)"
grep -qx 'Created: Tue Nov 14 22:13:20 2023' "$work/suminfo.txt" || fail "the MSI's time is not SOURCE_DATE_EPOCH"
msiinfo export "$msi" Property | tr -d '\r' >"$work/properties.txt"
for property in $'ProductName\tTovik' $'ProductVersion\t1.0.5' $'Manufacturer\tTovik contributors' \
                $'UpgradeCode\t{1D287506-5FDE-40A0-98A2-4ACEFF9B362D}' $'ARPPRODUCTICON\tTovik.exe'; do
  grep -qxF "$property" "$work/properties.txt" || fail "the MSI lacks the property ${property/$'\t'/=}"
done
ls -l "$zip" "$msi"

echo "== Linux packages, tovik built in a Debian 11 root"
rm -f "$deb" "$rpm" "$buildinfo"
# The release tree stays between runs, as the build trees do; the reproducibility check
# builds one from nothing.
make_linux_packages() {
  # amd64's: the arm64 and armhf packages are built and run by scripts/test-distributions.sh.
  TOVIK_ARCHITECTURES=amd64 bash "$source_dir/scripts/release-linux.sh" "$source_dir" "$build/release-linux" "$packages" \
    >"$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "release-linux.sh"; }
}
make_linux_packages release-linux
ls -l "$deb" "$rpm" "$buildinfo"

dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.5 ] || fail "deb version"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q '^libc6 (>= .*libxcb1' <<<"$depends" || fail "deb dependencies not computed, or libxcb1 missing"
# As computed in Debian 11: nothing newer than its glibc 2.31 and libxcb 1.14.
libc=$(sed -n 's/^libc6 (>= \([^)]*\)).*/\1/p' <<<"$depends")
dpkg --compare-versions "$libc" le 2.31 || fail "the deb needs libc6 $libc, newer than Debian 11's"
grep -q 'libxml2 (>= 2\.[0-9.]*)' <<<"$depends" || fail "the deb does not depend on libxml2, which reads labwc's rc.xml"
xcb=$(grep -o 'libxcb-xinput0[^,]*' <<<"$depends")
[ "$xcb" = "libxcb-xinput0" ] || [ "$xcb" = "libxcb-xinput0 (>= 1.14)" ] || fail "the deb needs $xcb"
# The record of what it was built from names the packages as they are.
grep -qx 'Build-Distribution: bullseye' "$buildinfo" || fail "the buildinfo names no Debian 11 root"
grep -qx ' g++-10 (= 10.2.1-6),\?' "$buildinfo" || fail "the buildinfo does not list Debian 11's g++-10"
for package in "$deb" "$rpm"; do
  grep -qx " $(sha256sum "$package" | cut -d' ' -f1) $(stat -c %s "$package") $(basename "$package")" "$buildinfo" ||
    fail "the buildinfo's checksum of $(basename "$package") is not the package's"
done
files=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print $6}' | sort | tr '\n' ' ')
launcher="example.tovik.Tovik"
icons="/usr/share/icons/hicolor/128x128/apps/$launcher.png /usr/share/icons/hicolor/256x256/apps/$launcher.png \
/usr/share/icons/hicolor/48x48/apps/$launcher.png /usr/share/icons/hicolor/64x64/apps/$launcher.png \
/usr/share/icons/hicolor/scalable/apps/$launcher.svg"
[ "$files" = "./usr/bin/tovik ./usr/share/applications/$launcher.desktop ./usr/share/doc/tovik/changelog.gz \
./usr/share/doc/tovik/copyright $(sed 's|/usr|./usr|g' <<<"$icons") ./usr/share/kglobalaccel/$launcher.desktop \
./usr/share/locale/ja/LC_MESSAGES/tovik.mo ./usr/share/man/ja/man1/tovik.1.gz ./usr/share/man/man1/tovik.1.gz ./usr/share/metainfo/$launcher.metainfo.xml " ] ||
  fail "deb files: $files"
listing=$(dpkg-deb -c "$deb")  # read whole: a reader that stops early would kill dpkg-deb with SIGPIPE
grep -qF "./usr/share/kglobalaccel/$launcher.desktop -> ../applications/$launcher.desktop" <<<"$listing" ||
  fail "the deb's kglobalaccel launcher is not a link to the desktop file"
[ "$(dpkg-deb -f "$deb" Recommends)" = libglib2.0-0 ] || fail "deb does not recommend GIO's library"
# Every tag lintian knows, down to the informational and pedantic ones (hardening among them).
lintian -EviIL +pedantic "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
! grep -qE '^[EWIPX]: ' "$work/lintian.log" || fail "lintian has something to say"
echo "lintian -EviIL +pedantic: nothing to say"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }
grep -q '^Inst tovik ' "$work/apt.log" || grep -q 'tovik is already the newest' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install tovik"; }

rpm -qip "$rpm" | tee "$work/rpm-info.txt"
for field in 'Name        : tovik' 'Version     : 1.0.0.5' 'License     : MIT' 'Build Host  : reproducible' \
             'Packager    : Tovik contributors <' 'Build Date  : Tue Nov 14 22:13:20 2023'; do
  grep -qF "$field" "$work/rpm-info.txt" || fail "rpm lacks '$field'"
done
files=$(rpm -qlp "$rpm" | tr '\n' ' ')
[ "$files" = "/usr/bin/tovik /usr/share/applications/$launcher.desktop $icons /usr/share/kglobalaccel \
/usr/share/kglobalaccel/$launcher.desktop /usr/share/licenses/tovik /usr/share/licenses/tovik/LICENSE \
/usr/share/locale/ja/LC_MESSAGES/tovik.mo /usr/share/man/ja/man1/tovik.1.gz /usr/share/man/man1/tovik.1.gz /usr/share/metainfo/$launcher.metainfo.xml " ] ||
  fail "rpm files: $files"
requires=$(rpm -qp --requires "$rpm")
grep -qx 'libxcb.so.1()(64bit)' <<<"$requires" || fail "the rpm does not require libxcb"
grep -qx 'libxml2.so.2()(64bit)' <<<"$requires" || fail "the rpm does not require libxml2"
newest=$(newest_glibc <<<"$requires")
at_most_2_31 "$newest" || fail "the rpm requires $newest, newer than glibc 2.31"
echo "The rpm requires glibc up to $newest."
rpmlint -c "$(dirname "$0")/../../packaging/rpmlint.toml" "$rpm" >"$work/rpmlint.log" 2>&1 || true
cat "$work/rpmlint.log"
# Left as they are: no signature (a distribution signs with its own key), no URL (Tovik
# has no home page), and no-manual-page-for-binary, which rpmlint 2.4 says of every
# binary (it records the man section where it means the page's name).
unexpected=$(grep -E ': [EW]: ' "$work/rpmlint.log" | grep -vE ': (E: no-signature|W: no-url-tag|W: no-manual-page-for-binary tovik)$' || true)
[ -z "$unexpected" ] || fail "rpmlint: $unexpected"
grep -q '1 packages and 0 specfiles checked' "$work/rpmlint.log" || fail "rpmlint did not check the rpm"

exec {display_fd}<> <(:)  # a pipe for Xvfb to write the number of its display to
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
read -r -u "$display_fd" number
map() { DISPLAY=":$number" xmodmap -pp | awk '$1 ~ /^[0-9]+$/ {print $2}' | paste -sd ' '; }
mkdir "$work/deb-root" "$work/rpm-root"
dpkg-deb -x "$deb" "$work/deb-root"
# The Japanese catalogue, and the launcher's and the AppStream data's Japanese.
msgunfmt "$work/deb-root/usr/share/locale/ja/LC_MESSAGES/tovik.mo" >"$work/ja.po" || fail "the deb's catalogue"
grep -qF '"使い方: tovik [/L | /R]...\n"' "$work/ja.po" || fail "the deb's catalogue lacks the usage"
for key in 'Name[ja]=Tovik' 'Comment[ja]=マウスの主ボタンと副ボタンを入れ替えます' 'Name[ja]=左手用' 'Name[ja]=右手用'; do
  grep -qxF "$key" "$work/deb-root/usr/share/applications/$launcher.desktop" || fail "the deb's desktop file lacks $key"
done
grep -qF '<summary xml:lang="ja">マウスの主ボタンと副ボタンを入れ替えます</summary>' \
  "$work/deb-root/usr/share/metainfo/$launcher.metainfo.xml" || fail "the deb's metainfo has no Japanese summary"
newest=$(objdump -T "$work/deb-root/usr/bin/tovik" | newest_glibc)
at_most_2_31 "$newest" || fail "the packaged tovik uses $newest, newer than glibc 2.31"
echo "The packaged tovik uses glibc symbols up to $newest."
# rpm itself installs the .rpm into a scratch root (this system's libraries stand in for
# the dependencies) and verifies what it wrote.
rpm_in_root=(rpm --root "$work/rpm-root" --dbpath /var/lib/rpm)
"${rpm_in_root[@]}" --initdb
"${rpm_in_root[@]}" -i --nodeps --noscripts "$rpm" 2>"$work/rpm-install.log" ||
  { cat "$work/rpm-install.log"; fail "rpm cannot install the .rpm"; }
"${rpm_in_root[@]}" -V --nodeps tovik || fail "the files rpm installed do not verify"
for kind in deb rpm; do
  before=$(map)
  env -u XDG_CURRENT_DESKTOP DISPLAY=":$number" "$work/$kind-root/usr/bin/tovik"
  after=$(map)
  echo "$kind's tovik: pointer map $before -> $after"
  # The flip exchanges the entries of buttons 1 and 3 and leaves the rest.
  [ "$after" = "$(awk '{t = $1; $1 = $3; $3 = t; print}' <<<"$before")" ] ||
    fail "the $kind's tovik did not flip the buttons"
done

echo "== The same packages again, from the same tree and time"
for package in "$zip" "$msi" "$msi_ja" "$deb" "$rpm" "$buildinfo"; do mv "$package" "$work/first-$(basename "$package")"; done
cmake --build "$build" --target windows_msi >"$work/again.log" 2>&1 || { cat "$work/again.log"; fail "windows_msi"; }
make_linux_packages again-linux
for package in "$zip" "$msi" "$msi_ja" "$deb" "$rpm" "$buildinfo"; do
  cmp "$work/first-$(basename "$package")" "$package" || fail "$(basename "$package") differs between two builds"
  echo "$(basename "$package"): the same, $(stat -c %s "$package") bytes, sha256 $(sha256sum "$package" | cut -c1-16)…"
done
