#!/usr/bin/env bash
# The release packages, made and checked as users receive them.
#   package_test.sh BUILD_DIR WORK_DIR
# 1. The zip signed with a throwaway certificate: the signature verifies, and its password
#    appears in no build output and no file of the build tree.
# 2. The Windows zip, unsigned: its entries, its Tovik.exe the built one, CRLF texts. It
#    comes second so that the zip left in the packages folder is not the throwaway-signed one.
# 3. The Debian package: computed dependencies, its files, apt can install it, and the
#    tovik in it switches the pointer map of a private Xvfb.
set -euo pipefail
build=$(cd "$1" && pwd) work=$2
packages="$build/packages"
zip="$packages/Tovik-1.0.0.5-win32.zip"
rm -rf "$work"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Builds the zip with the signing settings given in the environment, keeping the log.
make_zip() {
  cmake --build "$build" --target windows_zip >"$work/$1.log" 2>&1 || { cat "$work/$1.log"; fail "windows_zip"; }
  rm -rf "$work/$1" && mkdir "$work/$1" && (cd "$work/$1" && unzip -q "$zip")
}

echo "== Windows zip, signed with a throwaway certificate"
password="throwaway-$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
export PASSWORD_FOR_OPENSSL="$password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=Tovik test signing" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/cert.p12" \
  -passout env:PASSWORD_FOR_OPENSSL
unset PASSWORD_FOR_OPENSSL
TOVIK_SIGN_PKCS12="$work/cert.p12" TOVIK_SIGN_PASSWORD="$password" make_zip signed
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed/Tovik.exe" >"$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "the signature does not verify"; }
grep 'Signature verification' "$work/verify.log"
ls -l "$work/signed/Tovik.exe"
[ "$(stat -c %s "$work/signed/Tovik.exe")" -le 20480 ] || fail "signed Tovik.exe over 20 KiB"
printf '%s' "$password" > "$work/password"
TOVIK_SIGN_PKCS12="$work/cert.p12" TOVIK_SIGN_PASSWORD_FILE="$work/password" make_zip signed-from-file
rm "$work/password"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed-from-file/Tovik.exe" >/dev/null 2>&1 ||
  fail "signing with the password from a file"
if grep -rqF "$password" "$build" "$work"; then
  fail "the password was written to: $(grep -rlF "$password" "$build" "$work" | head -3)"
fi
echo "The password appears in no build log and no file of the build tree."

echo "== Windows zip, unsigned"
(unset TOVIK_SIGN_PKCS12 TOVIK_SIGN_PASSWORD TOVIK_SIGN_PASSWORD_FILE; make_zip unsigned)
[ "$(grep -c 'is not signed' "$work/unsigned.log")" -eq 1 ] || fail "the unsigned build must say so once"
entries=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
[ "$entries" = "LICENSE.txt README.txt Tovik.exe " ] || fail "zip entries: $entries"
cmp "$work/unsigned/Tovik.exe" "$build/windows/Tovik.exe" || fail "the zip's Tovik.exe is not the built one"
for text in README.txt LICENSE.txt; do
  lines=$(wc -l < "$work/unsigned/$text")
  crlf=$(grep -c $'\r$' "$work/unsigned/$text" || true)
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] || fail "$text: $crlf of $lines lines end in CRLF"
done
grep -q '^## Switches' "$work/unsigned/README.txt" || fail "README.txt lacks the switches"
grep -q '^## Behind a hotkey (Windows)' "$work/unsigned/README.txt" || fail "README.txt lacks the hotkey recipe"
! grep -q 'On Linux' "$work/unsigned/README.txt" || fail "README.txt holds the Linux part"
ls -l "$zip"

echo "== Debian package"
rm -f "$packages"/tovik_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$packages"/tovik_*_amd64.deb)
ls -l "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
[ "$(dpkg-deb -f "$deb" Version)" = 1.0.0.5 ] || fail "version"
dpkg-deb -f "$deb" Depends | grep -q '^libc6 (>= ' || fail "dependencies not computed"
files=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ {print $6}' | sort | tr '\n' ' ')
[ "$files" = "./usr/bin/tovik ./usr/share/doc/tovik/copyright ./usr/share/man/man1/tovik.1.gz " ] ||
  fail "package files: $files"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt cannot install it"; }
grep -q '^Inst tovik ' "$work/apt.log" || grep -q 'tovik is already the newest' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install tovik"; }
dpkg-deb -x "$deb" "$work/root"
exec {display_fd}<> <(:)  # a pipe for Xvfb to write the number of its display to
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
read -r -u "$display_fd" number
map() { DISPLAY=":$number" xmodmap -pp | awk '$1 ~ /^[0-9]+$/ {printf "%s ", $2}'; }
before=$(map)
env -u XDG_CURRENT_DESKTOP DISPLAY=":$number" "$work/root/usr/bin/tovik" /L
after=$(map)
echo "pointer map before: $before"
echo "pointer map after:  $after"
[ "${before%% *}" = 1 ] && [ "${after%% *}" = 3 ] || fail "the packaged tovik did not swap the buttons"
