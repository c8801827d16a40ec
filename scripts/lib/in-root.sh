#!/usr/bin/env bash
# Runs a command in a Debian root (see roots.sh), in the folder it is started in:
#   in-root.sh ROOT [--scratch] [--bind FOLDER]... COMMAND...
# As CMake's compiler and linker launcher it builds with the root's compiler and
# libraries. A compiler's dependency file (-MF FILE) then names the root's headers by
# their paths inside the root: they are rewritten to where they are on this machine, so
# that ninja finds them and rebuilds only when one of them changes.
set -euo pipefail
source "$(dirname "$0")/roots.sh"
in_root "$@"
root=$1
shift
kept=()
while [ "${1:-}" = --bind ] || [ "${1:-}" = --scratch ]; do
  if [ "$1" = --bind ]; then kept+=("$2"); shift 2; else shift; fi
done
depfile=""
while [ $# -gt 0 ]; do
  [ "$1" = -MF ] && depfile=${2:-}
  shift
done
if [ -n "$depfile" ] && [ -f "$depfile" ]; then
  # Every absolute path gets the root in front of it, then the bound folders lose it again.
  script="s# /# $root/#g"
  for folder in "${kept[@]}"; do script+="; s# $root$folder/# $folder/#g"; done
  sed -i "$script" "$depfile"
fi
