#!/usr/bin/env bash
# Makes the release packages into build/host/packages:
#   Tovik-<version>.msi           Windows Installer package: Tovik.exe and Start-menu shortcuts
#   Tovik-<version>-ja.msi        the same in Japanese
#   Tovik-<version>-win32.zip     Tovik.exe, README.txt, README.ja.txt, LICENSE.txt
# and for each Linux architecture ARCH (RPMARCH) of amd64 (x86_64), arm64 (aarch64) and
# armhf (armv7hl):
#   tovik_<version>_ARCH.deb      tovik, its man pages, catalogues, changelog and copyright
#   tovik-<version>-1.RPMARCH.rpm tovik, its man pages, catalogues, the licence
#   tovik_<version>_ARCH.buildinfo  the Debian 11 root tovik was built in, package by package
# Tovik.exe and the MSIs are signed when TOVIK_SIGN_PKCS12 and TOVIK_SIGN_PASSWORD (or
# TOVIK_SIGN_PASSWORD_FILE) are set; see scripts/sign.sh. Times in the packages are
# SOURCE_DATE_EPOCH, by default the time of the last commit, so that the same commit
# gives the same packages.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
cmake --preset host >/dev/null
cmake --build --preset host --target windows_msi -j "$(nproc)" | grep -E 'signed|Windows package'
# tovik compiled in a Debian 11 root, so that one .deb and one .rpm per architecture serve
# every release still in use (see scripts/release-linux.sh).
bash scripts/release-linux.sh . build/release-linux build/host/packages
ls -l build/host/packages
