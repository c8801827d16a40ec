#!/usr/bin/env bash
# Builds Tovik.exe and runs it once under Wine with the switches given here, e.g.
#   scripts/run-tovik.sh /L
# Tovik.exe prints nothing; this script prints the swap state before and after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh run
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null

bin="$root/build/windows"
# shellcheck source=wine-env.sh
. scripts/wine-env.sh
tovik_wine_env "$bin/wineprefix"

exe="Z:${bin//\//\\}\\Tovik.exe"
command_line="\"$exe\""
[ $# -gt 0 ] && command_line+=" $*"
printf '%s' "$command_line" | iconv -f UTF-8 -t UTF-16LE > "$bin/run-tovik.cmdline"

describe() {
  case "$1" in
    0) echo "normal (left button primary)" ;;
    1) echo "swapped (right button primary)" ;;
    *) echo "unknown ($1)" ;;
  esac
}
report=$(wine "$bin/launch.exe" keep "$exe" "Z:${bin//\//\\}\\run-tovik.cmdline" | tr -d '\r')
before=$(sed -n 's/^before //p' <<<"$report")
after=$(sed -n 's/^after //p' <<<"$report")
if [ -z "$after" ]; then
  echo "Tovik.exe did not run: $report" >&2
  exit 1
fi
echo "Command line: $command_line"
echo "Before: $(describe "$before")"
echo "After:  $(describe "$after")"
