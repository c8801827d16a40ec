# Sourced by the scripts that run Wine: a private prefix in the build tree, no display,
# none of Wine's first-start dialogs, and no winemenubuilder, which would copy the
# prefix's Start menu into the user's own desktop menus.
# shellcheck shell=bash
tovik_wine_env() {
  export WINEPREFIX="$1"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export WINEDEBUG="${WINEDEBUG:--all}"
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/.update-timestamp" ]; then  # written once wineboot has set it up
    echo "Creating the Wine prefix $WINEPREFIX (once)..."
    wineboot -i >/dev/null 2>&1
  fi
}
