#!/usr/bin/env bash
# tovik's end-to-end tests on the desktops of other Debian releases: the test programs, built
# here on Debian 12, run in a root of each release (scripts/lib/roots.sh) that holds that
# release's own daemons and compositors — GNOME's shell and media keys, Cinnamon, MATE's and
# Xfce's settings daemons, KDE's kglobalaccel, weston, sway, and where the release has them
# Wayfire and labwc — each started by the tests as on Debian 12.
#   scripts/test-desktops.sh [RELEASE...]     bookworm, trixie, sid; trixie and sid by default
# TOVIK_DESKTOP_TESTS="PROGRAM..." runs only those of the test programs.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
bash scripts/install-deps.sh test
source scripts/lib/roots.sh
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(trixie sid)
for release in "${releases[@]}"; do
  case $release in
    bookworm | trixie | sid) ;;
    *) echo "usage: $0 [bookworm|trixie|sid]..." >&2; exit 2 ;;
  esac
done

# The programs whose cases start a desktop's own daemon or compositor.
programs=(layout_gsettings_test layout_xfconf_test layout_x11_test layout_wayfire_test layout_sway_test layout_labwc_test
          keys_gsettings_test keys_kglobalaccel_test keys_xfconf_test keys_labwc_test tovik_cli_test)
[ -z "${TOVIK_DESKTOP_TESTS:-}" ] || read -ra programs <<<"$TOVIK_DESKTOP_TESTS"
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target tovik "${programs[@]}"
echo "Built in $((SECONDS - start)) s."

# Each root: an X server and a session bus with dconf, the tools the tests read the stores
# with, Python for the stand-ins, and the desktops.
packages=(xvfb xdotool x11-xserver-utils dbus-daemon dbus-bin libglib2.0-bin dconf-gsettings-backend dconf-service
          dconf-cli gsettings-desktop-schemas python3 python3-gi strace e2fsprogs procps weston xwayland sway
          gnome-shell gnome-settings-daemon cinnamon cinnamon-desktop-data mate-settings-daemon
          mate-control-center-common xfconf xfce4-settings libxml2)
release_packages() {
  case $1 in
    bookworm) echo "${packages[@]}" libkf5globalaccel-bin ;;
    trixie | sid) echo "${packages[@]}" kglobalacceld wayfire labwc ;;
  esac
}
work=$PWD/build/desktops
mkdir -p "$work"

# The roots are made side by side (downloads and unpacking); the tests then run one release
# at a time.
made=$SECONDS
pids=()
for release in "${releases[@]}"; do
  list=$(release_packages "$release")
  # shellcheck disable=SC2086  # a list of package names
  make_root "$release" $list >"$work/$release.root" 2>"$work/$release.root.log" &
  pids+=($!)
done
for i in "${!releases[@]}"; do
  wait "${pids[$i]}" || { cat "$work/${releases[$i]}.root.log"; echo "FAIL: no ${releases[$i]} root" >&2; exit 1; }
done
echo "Roots ready in $((SECONDS - made)) s (cached in $roots_cache)."

failed=()
for release in "${releases[@]}"; do
  root=$(cat "$work/$release.root")
  echo "== Debian $release"
  # The programs are copied into a folder of this release, so that their work folders
  # (beside them) are not those of the test command's runs.
  rm -rf "${work:?}/$release"
  mkdir -p "$work/$release"
  for program in "${programs[@]}"; do cp "build/host/tests/$program" "$work/$release/"; done
  ran=$SECONDS
  # All at once, as ctest runs them: each has its own X server and bus.
  in_root "$root" --scratch --bind "$PWD" bash -c '
    cd "$1"
    shift
    pids=()
    for program in "$@"; do
      # As ctest does, a program gets 300 seconds at most.
      timeout --kill-after=10 300 "./$program" --gtest_color=no >"$program.log" 2>&1 &
      pids+=($!)
    done
    status=0
    for i in "${!pids[@]}"; do
      if wait "${pids[$i]}"; then result=passed; else result=FAILED; status=1; fi
      skipped=$(grep -c "^\[  SKIPPED \] .* ms)\$" "${@:i+1:1}.log" || true)
      echo "${@:i+1:1}: $result$([ "$skipped" = 0 ] || echo ", $skipped skipped")"
    done
    exit $status
  ' - "$work/$release" "${programs[@]}" || failed+=("$release")
  for program in "${programs[@]}"; do
    log="$work/$release/$program.log"
    # Every skip says why; a failure, or a program that never finished, shows its log.
    grep -h -B1 '^\[  SKIPPED \] .* ms)$' "$log" | grep -v '^--$' || true
    if grep -q '^\[  FAILED  \]' "$log" || ! grep -q '^\[  PASSED  \]' "$log"; then
      echo "--- $log"
      cat "$log"
    fi
  done
  echo "Debian $release: ran in $((SECONDS - ran)) s."
done
[ ${#failed[@]} -eq 0 ] || { echo "FAIL in: ${failed[*]}" >&2; exit 1; }
echo "The desktops' tests passed in Debian ${releases[*]} ($((SECONDS - start)) s)."
