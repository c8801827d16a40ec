#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then the unit tests and the fuzz
# targets built with AddressSanitizer and UndefinedBehaviorSanitizer, and tovik's tests on
# tovik built so.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

# What the trees need is installed first; what only the tests need (Wine, the desktops,
# the packages' checkers) installs while they build, and the Debian 11 root that the
# release packages' test builds in is made (once; then it is cached) meanwhile too: on a new
# machine, most of the installing and the root's making happen behind the build.
bash scripts/install-deps.sh build
mkdir -p build
bash scripts/install-deps.sh test >build/install-test.log 2>&1 &
installer=$!
# shellcheck source=lib/roots.sh
. scripts/lib/roots.sh
release_root >/dev/null 2>build/release-root.log &
root_maker=$!
# However the script ends, both are waited for (the package test waits for the root itself).
trap 'wait "$installer" 2>/dev/null || true; wait "$root_maker" || { echo "making the Debian 11 root failed:"; cat build/release-root.log; } >&2' EXIT
cmake --preset host
cmake --preset sanitize
cmake --build --preset host -j "$(nproc)"
cmake --build --preset sanitize -j "$(nproc)"
echo "Built in $((SECONDS - start)) s."
wait "$installer" || { cat build/install-test.log; echo "installing what the tests need failed" >&2; exit 1; }
cat build/install-test.log

# Most tests wait on a daemon or a deadline rather than on the processors: three run at
# once per processor. The two phases run one after the other, so that the sanitizer
# phase's CPU-bound fuzzers never starve the first phase's timed cases.
jobs=$((3 * $(nproc)))
ctest --preset host -j "$jobs"
echo "The host tree's tests done at $((SECONDS - start)) s."
# tovik's tests again, the same programs, on the sanitizer tree's tovik (what is under
# test is tovik, so only it is built a second time); then the sanitizer tree's unit tests
# and fuzz targets, the four fuzz runs at once. One after the other, as the two phases
# above: CPU-bound fuzzers beside them starved the timed cases (a deadline of 5 seconds
# measured at 8.7, a daemon slower than 10 seconds to end).
ctest --preset sanitized-tovik -j "$jobs"
ctest --preset sanitize -j 4

echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON; then labwc's rc.xml:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log build/sanitize/tests/rc_xml_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
