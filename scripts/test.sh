#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh test
cmake --preset host
cmake --build --preset host -j "$(nproc)"
ctest --preset host -j "$(nproc)"

echo "All tests passed in $((SECONDS - start)) s."
