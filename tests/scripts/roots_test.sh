#!/usr/bin/env bash
# The roots cache drops a root that no start has asked for in two weeks (one whose package
# list is no longer used), and keeps one asked for or made since, and one being made.
#   roots_test.sh WORK_FOLDER
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
export TOVIK_ROOTS_CACHE=$work/roots
# shellcheck source=../../scripts/lib/roots.sh
. "$here/scripts/lib/roots.sh"

fail() { echo "FAILED: $*" >&2; exit 1; }
cached() {  # a made root, its .made and .used (if given) that many days old
  mkdir -p "$roots_cache/$1"
  touch -d "$2 days ago" "$roots_cache/$1/.made"
  [ -z "${3:-}" ] || touch -d "$3 days ago" "$roots_cache/$1/.used"
  touch "$roots_cache/$1.lock"
}
cached sid-old 40 20              # a list no script asks for any more
cached sid-never-used-again 30    # made long ago, never asked for since
cached trixie-in-use 40 1         # asked for yesterday
cached trixie-new 2               # made two days ago
drop_unused_roots 2>"$work/dropped"
for gone in sid-old sid-never-used-again; do
  [ ! -e "$roots_cache/$gone" ] || fail "$gone was kept"
  [ ! -e "$roots_cache/$gone.lock" ] || fail "$gone's lock was kept"
  grep -q "dropped the unused root $roots_cache/$gone\$" "$work/dropped" || fail "no line for $gone"
done
[ -d "$roots_cache/trixie-in-use" ] || fail "a root asked for yesterday was dropped"
[ -d "$roots_cache/trixie-new" ] || fail "a root made two days ago was dropped"

# One held by its maker (or a script using it) stays, whatever its age.
touch -d "40 days ago" "$roots_cache/trixie-in-use/.made" "$roots_cache/trixie-in-use/.used"
exec 9>"$roots_cache/trixie-in-use.lock"
flock 9
drop_unused_roots 2>/dev/null
exec 9>&-
[ -d "$roots_cache/trixie-in-use" ] || fail "a root under its lock was dropped"
rm -rf "$work"
echo "roots_test: passed"
