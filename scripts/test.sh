#!/usr/bin/env bash
# Installs what is missing, builds everything (Tovik.exe cross-built, the tests natively)
# and runs every test, Tovik.exe under Wine included; then tovik's tests on tovik built
# with AddressSanitizer and UndefinedBehaviorSanitizer, and the unit tests so built; the
# fuzz targets, built so too, run beside all of these on the processor time they leave.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

# What the trees need is installed first; what only the tests need (Wine, the desktops,
# the packages' checkers) installs while they build, and the Debian 11 root that the
# release packages' test builds in is made (once; then it is cached) meanwhile too: on a new
# machine, most of the installing and the root's making happen behind the build.
bash scripts/install-deps.sh build
mkdir -p build
rm -f build/install-test.done
# It leaves build/install-test.done behind as it ends, for the packages' tests (below).
{ bash scripts/install-deps.sh test >build/install-test.log 2>&1 && status=0 || status=$?
  touch build/install-test.done; exit "$status"; } &
installer=$!
# shellcheck source=lib/roots.sh
. scripts/lib/roots.sh
release_root >/dev/null 2>build/release-root.log &
root_maker=$! fuzzers= packagers=
# However the script ends, both are waited for (the package test waits for the root
# itself), and the fuzz runs and the packages' tests started below are stopped.
stop_group() { [ -z "$1" ] || { kill -TERM -- -"$1" 2>/dev/null || kill -TERM "$1" 2>/dev/null; wait "$1" 2>/dev/null; }; }
trap 'stop_group "$fuzzers"; stop_group "$packagers"
  wait "$installer" 2>/dev/null || true
  wait "$root_maker" || { echo "making the Debian 11 root failed:"; cat build/release-root.log; } >&2' EXIT
cmake --preset host
cmake --preset sanitize
# The builds run at a lower priority (nice 10) than the installs beside them: dpkg works
# one package after another, and beside two compilers at the same priority it went a
# third slower (50 packages in 31 s against 22.5 s), while the tests wait for it; first,
# it takes the processor it needs and the compilers the rest. With nothing beside them
# (the packages already there) the builds go as fast as before.
nice -n 10 cmake --build --preset host -j "$(nproc)"
# The packages' tests (the release packages made, checked and made again, in the Debian
# 11 root among other places; Tovik.exe and its MSI under Wine) need the host tree and
# what the tests' installs bring, nothing more: they start as soon as both are there,
# beside the sanitizer tree's build and then tovik's tests. They compute for long and time
# nothing, so they run at a lower priority (nice 10), in a process group of their own
# (made as they start), stopped however the script ends.
{ until [ -e build/install-test.done ]; do sleep 1; done
  exec setsid -w nice -n 10 ctest --preset host -L packages -j "$(nproc)"; } >build/packages-tests.log 2>&1 &
packagers=$!
nice -n 10 cmake --build --preset sanitize -j "$(nproc)"
echo "Built in $((SECONDS - start)) s."

# The four fuzz runs wait on nothing and only compute: they start now, at the lowest
# priority there is (SCHED_IDLE), and take only the processor time that the rest leaves
# unused (the installs' downloads, the tests' waits on their daemons and deadlines), so
# that they never slow a timed case; once the tests are done they have both processors.
# They run in a process group of their own, stopped however the script ends.
setsid -w chrt --idle 0 ctest --preset sanitize -L fuzz -j 4 >build/fuzz.log 2>&1 &
fuzzers=$!
# Most tests wait on a daemon or a deadline rather than on the processors: three run at
# once per processor. The sanitizer tree's unit tests need nothing that the tests'
# installs bring: they run while those may still be going on.
jobs=$((3 * $(nproc)))
ctest --preset sanitize -L unit -j "$jobs"
wait "$installer" || { cat build/install-test.log; echo "installing what the tests need failed" >&2; exit 1; }
cat build/install-test.log

# The phases of tovik's tests run one after the other, so that one phase's busy start
# never starves the other's timed cases.
ctest --preset host -LE packages -j "$jobs"
echo "The host tree's tests done at $((SECONDS - start)) s."
# tovik's tests again, the same programs, on the sanitizer tree's tovik (what is under
# test is tovik, so only it is built a second time).
ctest --preset sanitized-tovik -j "$jobs"
echo "tovik's tests on the sanitized tovik done at $((SECONDS - start)) s; the packages' tests:"
wait "$packagers" || { packagers=; cat build/packages-tests.log; echo "a packages' test failed" >&2; exit 1; }
packagers=
cat build/packages-tests.log
echo "The packages' tests done at $((SECONDS - start)) s; the fuzz runs:"
wait "$fuzzers" || { fuzzers=; cat build/fuzz.log; echo "a fuzz run failed" >&2; exit 1; }
fuzzers=
cat build/fuzz.log

echo "libFuzzer, a million short texts and then texts past 32,767 units; then COSMIC's RON; then labwc's rc.xml:"
grep -h '^Done ' build/sanitize/tests/walk_fuzz_short/fuzz.log build/sanitize/tests/walk_fuzz_long/fuzz.log \
  build/sanitize/tests/ron_fuzz.log build/sanitize/tests/rc_xml_fuzz.log

echo "All tests passed in $((SECONDS - start)) s."
