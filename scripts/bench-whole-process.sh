#!/usr/bin/env bash
# Whole-process timings, measured side by side with hyperfine and printed as ratios.
#   scripts/bench-whole-process.sh [RUNS] [WINE_RUNS]
# Runs on a private Xvfb and a private Wine prefix; nothing of the user's desktop is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
runs=${1:-1000}
wine_runs=${2:-60}

bash scripts/install-deps.sh bench
cmake --preset host >/dev/null
cmake --build --preset host --target tovik -j "$(nproc)" >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target Tovik -j "$(nproc)" >/dev/null

work="$root/build/bench"
mkdir -p "$work"
# A pipe for Xvfb to write the number of the display it found free.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -noreset -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
read -r -u "$display_fd" number
xvfb_display=":$number"
unset XDG_CURRENT_DESKTOP

# Prints "<label>: <ratio of the medians> (goal <= <goal>)" for two commands. hyperfine
# runs them in rounds, the order swapped each round, so that drift in the machine (Wine's
# background processes, above all) falls on both alike; the medians pool all rounds.
compare() {
  local label=$1 goal=$2 ours=$3 theirs=$4 name=$5 count=${6:-$runs} rounds=6 round
  for round in $(seq $rounds); do
    if [ $((round % 2)) -eq 1 ]; then set -- "$ours" "$theirs"; else set -- "$theirs" "$ours"; fi
    hyperfine -N --style none --warmup 3 --runs $((count / rounds)) \
      --export-json "$work/$name.$round.json" "$1" "$2" >/dev/null 2>"$work/$name.log" || {
      cat "$work/$name.log" >&2; return 1; }
  done
  python3 - "$label" "$goal" "$ours" "$work/$name".*.json <<'PY'
import json, statistics, sys
label, goal, ours = sys.argv[1:4]
times = {}
for path in sys.argv[4:]:
    for result in json.load(open(path))["results"]:
        times.setdefault(result["command"] == ours, []).extend(result["times"])
mine, theirs = (statistics.median(times[side]) for side in (True, False))
print(f"{label}: {mine * 1e3:.2f} ms / {theirs * 1e3:.2f} ms = {mine / theirs:.2f} "
      f"(goal <= {goal}; medians of {len(times[True])} runs each)")
PY
}

# Wine: one private prefix, its wineserver kept running so that no run pays for its start.
# shellcheck source=wine-env.sh
. scripts/wine-env.sh
tovik_wine_env "$work/wineprefix"
wineserver -p || [ $? -eq 2 ]  # 2: it is running already
trap 'kill $xvfb 2>/dev/null; wineserver -k 2>/dev/null' EXIT
tovik_exe="$root/build/windows/Tovik.exe"

# The least C program that makes Tovik.exe /L's calls, built the usual way (C runtime).
cat > "$work/least.c" <<'C'
#include <windows.h>
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR arguments, int show) {
  SwapMouseButton(GetSystemMetrics(SM_SWAPBUTTON) ? FALSE : -1);
  GetCommandLineW();
  SwapMouseButton(-1);
  return 0;
}
C
i686-w64-mingw32-gcc -O2 -s -mwindows -o "$work/least.exe" "$work/least.c"
long_argument="/L$(printf 'x%.0s' $(seq 31998))"  # 32,000 characters
wine "$tovik_exe" /L  # the first start in a prefix pays for setting it up

echo "Whole-process ratios, $(date -u +%Y-%m-%d); Wine $(wine --version), $wine_runs runs each; Xvfb, $runs runs each:"
compare "Tovik.exe /L against the least C program making the same calls, under Wine" 1.05 \
  "wine $tovik_exe /L" "wine $work/least.exe" tovik-least "$wine_runs"
compare "Tovik.exe /L against rundll32.exe user32.dll,SwapMouseButton, under Wine" 0.50 \
  "wine $tovik_exe /L" "wine rundll32.exe user32.dll,SwapMouseButton" tovik-rundll32 "$wine_runs"
compare "Tovik.exe with a 32,000-character argument against none, under Wine" 1.10 \
  "wine $tovik_exe $long_argument" "wine $tovik_exe" tovik-long-argument "$wine_runs"
# The control: what the same argument costs the least C program, i.e. Wine itself.
compare "  control: the least C program with that argument against none" "-" \
  "wine $work/least.exe $long_argument" "wine $work/least.exe" least-long-argument "$wine_runs"
export DISPLAY=$xvfb_display
compare "tovik against xmodmap -e \"pointer = 3 2 1\" on Xvfb" 0.80 \
  "$root/build/host/tovik" 'xmodmap -e "pointer = 3 2 1"' tovik-xmodmap
