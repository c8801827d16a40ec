#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then the unit tests, tovik's tests
# and the fuzz targets again under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/install-deps.sh test
# The Debian 11 root that the release packages' test builds in is made (once; then it is
# cached) while the trees build, rather than on that test's way; the test waits for it.
# shellcheck source=lib/roots.sh
. scripts/lib/roots.sh
mkdir -p build
release_root >/dev/null 2>build/release-root.log &
root_maker=$!
trap 'wait "$root_maker" || { echo "making the Debian 11 root failed:"; cat build/release-root.log; } >&2' EXIT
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
echo "The host tree's tests done at $((SECONDS - start)) s."
ctest --preset sanitize -j "$jobs"

echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
