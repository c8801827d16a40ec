#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what lands there: the program,
# which runs, and a man page that groff reads without a warning.
#   install_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$1 scratch=$2
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/usr" >/dev/null

test -x "$scratch/usr/bin/tovik"
warnings=$(zcat "$scratch/usr/share/man/man1/tovik.1.gz" | groff -man -ww -z 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about tovik.1: $warnings" >&2
  exit 1
fi
# Without a display it must fail in one line naming the cause.
set +e
message=$(env -u DISPLAY -u XDG_CURRENT_DESKTOP "$scratch/usr/bin/tovik" 2>&1)
status=$?
set -e
[ "$status" -eq 1 ] && [ "$message" = "tovik: no display: DISPLAY is not set, and this is no GNOME session" ]
find "$scratch" -type f | sed "s|^$scratch||" | sort
