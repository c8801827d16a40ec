# Sourced by the scripts that run Wine: a private prefix in the build tree, no display,
# and none of Wine's first-start dialogs.
# shellcheck shell=bash
tovik_wine_env() {
  export WINEPREFIX="$1"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEDEBUG="${WINEDEBUG:--all}"
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then  # written once wineboot has set it up
    echo "Creating the Wine prefix $WINEPREFIX (once)..."
    wineboot -i >/dev/null 2>&1
  fi
}
