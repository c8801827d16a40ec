#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then the unit tests, tovik's tests
# and the fuzz targets again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Both builds come first; then both sets of tests run side by side, as most of them wait
# on a daemon or a deadline rather than on the processors. The sanitizer phase's report
# follows the first one's.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh test
cmake --preset host
cmake --preset sanitize
cmake --build --preset host -j "$(nproc)"
cmake --build --preset sanitize -j "$(nproc)"
echo "Built in $((SECONDS - start)) s."

jobs=$((4 * $(nproc)))
sanitize_log=build/sanitize/ctest.log
ctest --preset sanitize -j "$jobs" >"$sanitize_log" 2>&1 &
sanitize=$!
host_status=0
ctest --preset host -j "$jobs" || host_status=$?
sanitize_status=0
wait "$sanitize" || sanitize_status=$?
echo "Under AddressSanitizer and UndefinedBehaviorSanitizer:"
cat "$sanitize_log"
[ "$host_status" -eq 0 ] && [ "$sanitize_status" -eq 0 ] || exit 1

echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
