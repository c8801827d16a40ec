#!/usr/bin/env bash
# Signs FILE (Tovik.exe or the MSI) in place with Authenticode when a certificate is
# configured:
#   TOVIK_SIGN_PKCS12         the PKCS#12 file holding the certificate and its key
#   TOVIK_SIGN_PASSWORD       its password, or
#   TOVIK_SIGN_PASSWORD_FILE  a file holding the password
# Without TOVIK_SIGN_PKCS12 it leaves FILE unsigned and says so. The password reaches
# osslsigncode through a pipe (-readpass /dev/fd/N): never on a command line that other
# users can read, in a file of the build tree, or in the output.
set -euo pipefail
file=$1
name=$(basename "$file")

if [ -z "${TOVIK_SIGN_PKCS12:-}" ]; then
  echo "$name is not signed: no certificate set (TOVIK_SIGN_PKCS12)."
  exit 0
fi
if [ -n "${TOVIK_SIGN_PASSWORD_FILE:-}" ]; then
  exec {password}<"$TOVIK_SIGN_PASSWORD_FILE"
elif [ -n "${TOVIK_SIGN_PASSWORD+set}" ]; then
  exec {password}< <(printf '%s' "$TOVIK_SIGN_PASSWORD")  # printf is a builtin: no new process
else
  echo "TOVIK_SIGN_PKCS12 is set, but neither TOVIK_SIGN_PASSWORD nor TOVIK_SIGN_PASSWORD_FILE" >&2
  exit 1
fi

# The signing time is SOURCE_DATE_EPOCH when it is set, so that signing the same file
# with the same certificate gives the same bytes.
signing_time=()
[ -n "${SOURCE_DATE_EPOCH:-}" ] && signing_time=(-time "$SOURCE_DATE_EPOCH")
signed="$file.signed"
rm -f "$signed"
osslsigncode sign -pkcs12 "$TOVIK_SIGN_PKCS12" -readpass "/dev/fd/$password" \
  -h sha256 -n Tovik "${signing_time[@]}" -in "$file" -out "$signed" >/dev/null
exec {password}<&-
mv "$signed" "$file"
echo "$name is signed with the certificate in $TOVIK_SIGN_PKCS12."
