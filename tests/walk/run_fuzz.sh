#!/usr/bin/env bash
# Runs walk_fuzzer from its seeds, its output kept in WORK_DIR/fuzz.log.
#   run_fuzz.sh FUZZER SEEDS_TXT WORK_DIR short   a million inputs of up to 126 units
#   run_fuzz.sh FUZZER SEEDS_TXT WORK_DIR long    200 inputs from texts past 32,767 units
# The literal reading it compares against is quadratic, so long texts get few runs; a
# count of them rather than a time gives every run the same work, however loaded the
# machine. With TOVIK_FUZZ_SECONDS set (scripts/soak.sh), the long phase runs that long.
set -euo pipefail
fuzzer=$1 seeds_txt=$2 work=$3 phase=$4
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work/seeds" "$work/corpus"
case "$phase" in
  short)
    python3 "$here/make_fuzz_seeds.py" "$seeds_txt" "$work/seeds"
    options=(-runs=1000000 -max_len=256) ;;
  long)
    python3 "$here/make_fuzz_seeds.py" "$seeds_txt" "$work/seeds" --long
    if [ -n "${TOVIK_FUZZ_SECONDS:-}" ]; then budget=(-max_total_time="$TOVIK_FUZZ_SECONDS")
    else budget=(-runs=200); fi
    options=("${budget[@]}" -max_len=200000 -len_control=0) ;;
  *) echo "usage: $0 FUZZER SEEDS_TXT WORK_DIR short|long" >&2; exit 2 ;;
esac
# A crash leaves its input in the work directory, to rerun with: FUZZER <that file>.
"$fuzzer" "${options[@]}" -seed=1 -artifact_prefix="$work/" "$work/corpus" "$work/seeds" \
  >"$work/fuzz.log" 2>&1 || { tail -n 30 "$work/fuzz.log"; exit 1; }
grep '^Done ' "$work/fuzz.log"
runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/fuzz.log")
case "$phase" in
  short) [ "$runs" -ge 1000000 ] ;;
  long) [ -n "${TOVIK_FUZZ_SECONDS:-}" ] || [ "$runs" -ge 200 ] ;;
esac
