#!/usr/bin/env bash
# Whole-process timings, measured side by side with hyperfine and printed as ratios.
#   scripts/bench-whole-process.sh [RUNS]
# Runs on a private Xvfb; nothing of the user's desktop is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-1000}

bash scripts/install-deps.sh bench
cmake --preset host >/dev/null
cmake --build --preset host --target tovik -j "$(nproc)" >/dev/null

work="$root/build/bench"
mkdir -p "$work"
# A pipe for Xvfb to write the number of the display it found free.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
read -r -u "$display_fd" number
export DISPLAY=":$number"
unset XDG_CURRENT_DESKTOP

# Prints "<label>: <ratio of the means> (goal <= <goal>)" for two commands.
compare() {
  local label=$1 goal=$2 ours=$3 theirs=$4 json="$work/$5.json"
  hyperfine -N --style basic --warmup 50 --runs "$runs" --export-json "$json" "$ours" "$theirs" >&2
  python3 - "$json" "$label" "$goal" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
ours, theirs = (r["mean"] for r in results)
print(f"{sys.argv[2]}: {ours * 1e3:.2f} ms / {theirs * 1e3:.2f} ms = {ours / theirs:.2f} (goal <= {sys.argv[3]})")
PY
}

echo "Whole-process ratios, $(date -u +%Y-%m-%d), $runs runs each, display $DISPLAY:"
compare "tovik against xmodmap -e \"pointer = 3 2 1\" on Xvfb" 0.80 \
  "$root/build/host/tovik" 'xmodmap -e "pointer = 3 2 1"' tovik-xmodmap
