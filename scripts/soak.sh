#!/usr/bin/env bash
# A longer soak of the fuzz targets than the tests give them, under AddressSanitizer and
# UndefinedBehaviorSanitizer: the walk against its word-for-word reading on texts past
# 32,767 units for SECONDS (600 by default), then COSMIC's RON reader and writer for as
# long. A difference or a crash leaves its input in build/sanitize/tests/.
#   scripts/soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bash scripts/install-deps.sh test
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize --target walk_fuzzer ron_fuzzer -j "$(nproc)" >/dev/null
tests=build/sanitize/tests
TOVIK_FUZZ_SECONDS=$seconds bash tests/walk/run_fuzz.sh "$tests/walk_fuzzer" tests/walk/fuzz_seeds.txt \
  "$tests/walk_soak" long
mkdir -p "$tests/ron_soak_corpus"
"$tests/ron_fuzzer" -max_total_time="$seconds" -max_len=512 -artifact_prefix="$tests/ron_soak_" \
  "$tests/ron_soak_corpus" tests/linux/peers/ron_seeds >"$tests/ron_soak.log" 2>&1 ||
  { tail -n 30 "$tests/ron_soak.log"; exit 1; }
grep '^Done ' "$tests/ron_soak.log"
