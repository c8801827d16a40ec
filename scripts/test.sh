#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then the unit tests, tovik's tests
# and the fuzz targets again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh test
cmake --preset host
cmake --preset sanitize
cmake --build --preset host -j "$(nproc)"
cmake --build --preset sanitize -j "$(nproc)"
echo "Built in $((SECONDS - start)) s."

# Most tests wait on a daemon or a deadline rather than on the processors: three run at
# once per processor. The two phases run one after the other, so that the sanitizer
# phase's CPU-bound fuzzers never starve the first phase's timed cases.
jobs=$((3 * $(nproc)))
ctest --preset host -j "$jobs"
ctest --preset sanitize -j "$jobs"

echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
