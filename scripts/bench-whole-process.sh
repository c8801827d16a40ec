#!/usr/bin/env bash
# Whole-process timings, measured side by side with hyperfine and printed as ratios.
#   scripts/bench-whole-process.sh [RUNS] [WINE_RUNS]
# Runs on a private Xvfb, a private Wine prefix, a private D-Bus session with its own
# settings store, and stand-ins for sway, KWin and Hyprland that speak their interfaces
# (headless sway and KWin have no input devices here, Hyprland is not packaged), and
# private copies of COSMIC's and Wayfire's files; nothing of the user's desktop is touched.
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
# Everything started here is stopped and reaped on every way out; one already gone is no
# failure (under `set -e` a failed kill would end the trap, and the script, with status 1).
started=("$xvfb")
stop_started() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  if command -v wineserver >/dev/null; then wineserver -k 2>/dev/null || true; fi
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_started EXIT
read -r -u "$display_fd" number
xvfb_display=":$number"
unset XDG_CURRENT_DESKTOP

# Prints "<label>: <ratio of the medians> (goal <= <goal>)" for two commands. hyperfine
# runs them in rounds, the order swapped each round, so that drift in the machine (Wine's
# background processes, above all) falls on both alike; the medians pool all rounds.
# `prepare`, when set, runs before every timed run of either command.
prepare=()
compare() {
  local label=$1 goal=$2 ours=$3 theirs=$4 name=$5 count=${6:-$runs} rounds=6 round
  for round in $(seq $rounds); do
    if [ $((round % 2)) -eq 1 ]; then set -- "$ours" "$theirs"; else set -- "$theirs" "$ours"; fi
    hyperfine -N --style none --warmup 3 --runs $((count / rounds)) "${prepare[@]}" \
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
tovik="$root/build/host/tovik"
export DISPLAY=$xvfb_display
compare "tovik against xmodmap -e \"pointer = 3 2 1\" on Xvfb" 0.85 \
  "$tovik" 'xmodmap -e "pointer = 3 2 1"' tovik-xmodmap
chain=$(printf '/R/L%.0s' $(seq 10000))  # 20,000 switches
compare "tovik with 20,000 switches against none, on Xvfb" 1.50 \
  "$tovik $chain" "$tovik" tovik-chain
unset DISPLAY

# GNOME: a session bus of its own, which starts dconf, and homes in the bench folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" XDG_CURRENT_DESKTOP=GNOME
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
exec {bus_fd}<> <(:)
dbus-daemon --session --nofork --nopidfile --print-address="$bus_fd" >/dev/null 2>&1 &
bus=$!
started+=("$bus")
read -r -u "$bus_fd" DBUS_SESSION_BUS_ADDRESS
export DBUS_SESSION_BUS_ADDRESS
# Each run starts right-handed, so that both commands make a real change every time.
gsettings="gsettings set org.gnome.desktop.peripherals.mouse left-handed"
prepare=(--prepare "$gsettings false")
compare "tovik (a flip) against $gsettings true, from right-handed" 1.00 \
  "$tovik" "$gsettings true" tovik-gnome-flip
compare "tovik /L against $gsettings true, from right-handed" 1.00 \
  "$tovik /L" "$gsettings true" tovik-gnome-left
# MATE and Cinnamon: their own keys, the same way.
for desktop in MATE:org.mate.peripherals-mouse X-Cinnamon:org.cinnamon.desktop.peripherals.mouse; do
  export XDG_CURRENT_DESKTOP=${desktop%%:*}
  key="gsettings set ${desktop#*:} left-handed"
  prepare=(--prepare "$key false")
  compare "tovik (a flip) on $XDG_CURRENT_DESKTOP against $key true, from right-handed" 1.00 \
    "$tovik" "$key true" "tovik-$XDG_CURRENT_DESKTOP"
done
# Xfce: xfconf's pointer setting of the X server's one mouse, through the xfconfd that the
# bus starts.
export XDG_CURRENT_DESKTOP=XFCE DISPLAY=$xvfb_display
xfconf="xfconf-query -c pointers -p /Xvfb_mouse/RightHanded -n -t bool -s"
prepare=(--prepare "$xfconf true")
compare "tovik (a flip) on Xfce against $xfconf false, from right-handed" 1.00 \
  "$tovik" "$xfconf false" tovik-xfce
unset DISPLAY
prepare=()

# sway: its IPC, served by the suite's stand-in with one mouse.
unset XDG_CURRENT_DESKTOP
export XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-1 SWAYSOCK="$work/sway.sock"
mouse='[{"identifier": "1:2:Mouse", "name": "Mouse", "type": "pointer", "libinput": {"left_handed": "disabled"}}]'
/usr/bin/python3 tests/fixtures/sway_stand_in.py "$SWAYSOCK" "$mouse" '[{"success": true}]' >/dev/null &
started+=($!)
while [ ! -S "$SWAYSOCK" ]; do sleep 0.1; done
swaymsg="swaymsg input type:pointer left_handed enabled"
compare "tovik (a flip) against $swaymsg, both with a stand-in for sway" 1.00 "$tovik" "$swaymsg" tovik-sway
unset SWAYSOCK

# KDE Plasma: KWin's D-Bus interface, served by the suite's stand-in with one mouse.
export XDG_CURRENT_DESKTOP=KDE
/usr/bin/python3 tests/fixtures/kwin_stand_in.py event3:1:1:0 >"$work/kwin.out" &
started+=($!)
until grep -q ready "$work/kwin.out"; do sleep 0.1; done
gdbus="gdbus call --session --dest org.kde.KWin --object-path /org/kde/KWin/InputDevice/event3"
gdbus+=" --method org.freedesktop.DBus.Properties.Set org.kde.KWin.InputDevice leftHanded <true>"
compare "tovik (a flip) against one property write by gdbus call, both with a stand-in for KWin" 1.00 \
  "$tovik" "$gdbus" tovik-kwin

# Hyprland: its request socket, served by the suite's stand-in with two mice. hyprctl is
# not packaged for Debian 12; socat, a C program like it, makes hyprctl's two requests
# (j/getoption, then keyword) from the same shell script each time, one process each.
unset XDG_CURRENT_DESKTOP
export HYPRLAND_INSTANCE_SIGNATURE=bench
hypr="$XDG_RUNTIME_DIR/hypr/bench"
mkdir -p "$hypr"
echo '{"left_handed": 0, "mice": ["a-mouse", "b-mouse"], "devices": {}}' >"$work/hyprland-right.json"
cp "$work/hyprland-right.json" "$work/hyprland.json"
/usr/bin/python3 tests/fixtures/hyprland_stand_in.py "$hypr/.socket.sock" "$work/hyprland.json" hyprlang >/dev/null &
started+=($!)
while [ ! -S "$hypr/.socket.sock" ]; do sleep 0.1; done
cat >"$work/hyprctl-like.sh" <<SH
printf 'j/getoption input:left_handed' | socat - "UNIX-CONNECT:$hypr/.socket.sock" >/dev/null
printf 'keyword input:left_handed 1' | socat - "UNIX-CONNECT:$hypr/.socket.sock" >/dev/null
SH
prepare=(--prepare "cp $work/hyprland-right.json $work/hyprland.json")
compare "tovik (a flip, two mice) against hyprctl's two requests by socat, both with a stand-in for Hyprland" 1.00 \
  "$tovik" "sh $work/hyprctl-like.sh" tovik-hyprland
unset HYPRLAND_INSTANCE_SIGNATURE

# COSMIC and Wayfire's file: each run starts from right-handed files; the other side reads
# and rewrites the same files atomically in a shell script (sed, then mv).
mkdir -p "$work/empty"
export XDG_CURRENT_DESKTOP=COSMIC XDG_DATA_DIRS="$work/empty"
cosmic="$XDG_CONFIG_HOME/cosmic/com.system76.CosmicComp/v1"
mkdir -p "$cosmic" "$work/cosmic-right"
for file in input_default input_touchpad; do
  printf '(\n    state: Enabled,\n    acceleration: None,\n    left_handed: None,\n    tap_config: None,\n)\n' \
    >"$work/cosmic-right/$file"
done
cat >"$work/cosmic-like.sh" <<SH
for file in input_default input_touchpad; do
  sed 's/left_handed: None/left_handed: Some(true)/' "$cosmic/\$file" >"$cosmic/\$file.new" && mv "$cosmic/\$file.new" "$cosmic/\$file"
done
SH
prepare=(--prepare "cp $work/cosmic-right/input_default $work/cosmic-right/input_touchpad $cosmic/")
compare "tovik (a flip) on COSMIC against sed and mv on its two files" 1.00 \
  "$tovik" "sh $work/cosmic-like.sh" tovik-cosmic
unset XDG_CURRENT_DESKTOP XDG_DATA_DIRS
export WAYFIRE_CONFIG_FILE="$work/wayfire.ini"
printf '[core]\nplugins = animate\n\n[input]\nxkb_layout = us\nleft_handed_mode = false\n' >"$work/wayfire-right.ini"
cat >"$work/wayfire-like.sh" <<SH
sed 's/^left_handed_mode = false/left_handed_mode = true/' "$WAYFIRE_CONFIG_FILE" >"$WAYFIRE_CONFIG_FILE.new" &&
  mv "$WAYFIRE_CONFIG_FILE.new" "$WAYFIRE_CONFIG_FILE"
SH
prepare=(--prepare "cp $work/wayfire-right.ini $WAYFIRE_CONFIG_FILE")
compare "tovik (a flip) on Wayfire's file against sed and mv on it" 1.00 \
  "$tovik" "sh $work/wayfire-like.sh" tovik-wayfire-file
