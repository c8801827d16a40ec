#!/usr/bin/env bash
# Runs msi_texts.exe under Wine, in a prefix of its own, on PACKAGE: sets its codepage to
# CODEPAGE and its texts to those of TEXTS (msi_texts.cpp says how). Wine's server for the
# prefix is stopped on every way out.
#   msi_texts.sh PREFIX MSI_TEXTS_EXE PACKAGE CODEPAGE TEXTS
set -euo pipefail
prefix=$1 tool=$2 package=$3 codepage=$4 texts=$5
# shellcheck source=../scripts/wine-env.sh
. "$(dirname "$0")/../scripts/wine-env.sh"
folder=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$folder"' EXIT
printf '\r\n\r\n%s\t_ForceCodepage\r\n' "$codepage" >"$folder/_ForceCodepage.idt"
tovik_wine_env "$prefix"
windows() { local path; path=$(realpath "$1"); echo "Z:${path//\//\\}"; }
wine "$tool" "$(windows "$package")" "$(windows "$folder")" "$(windows "$texts")"
