#!/usr/bin/env bash
# Makes both release packages into build/host/packages:
#   Tovik-<version>-win32.zip   Tovik.exe, README.txt, LICENSE.txt
#   tovik_<version>_amd64.deb   tovik, its man page, the licence
# Tovik.exe is signed when TOVIK_SIGN_PKCS12 and TOVIK_SIGN_PASSWORD (or
# TOVIK_SIGN_PASSWORD_FILE) are set; see scripts/sign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
cmake --preset host >/dev/null
cmake --build --preset host --target windows_zip -j "$(nproc)" | grep -E 'signed|Windows package'
(cd build/host && cpack -G DEB | grep 'package:')
ls -l build/host/packages
