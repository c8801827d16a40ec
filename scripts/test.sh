#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then the unit tests and the
# differential fuzz target again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh test
cmake --preset host
cmake --build --preset host -j "$(nproc)"
ctest --preset host -j "$(nproc)"

cmake --preset sanitize
cmake --build --preset sanitize -j "$(nproc)"
ctest --preset sanitize -j "$(nproc)"
echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
