# Debian roots of other releases, made with mmdebstrap from Debian's archive and kept in a
# cache outside the build tree ($TOVIK_ROOTS_CACHE, by default ~/.cache/tovik/roots), one
# per release and package list, so that a second run starts in seconds. Commands run in a
# root by chroot, in a mount namespace of their own: /proc, /sys, /dev, /dev/pts, /dev/shm
# and the folders asked for are bound there, and go with the namespace however the
# command ends. Root only (mmdebstrap's root mode, chroot, mount).
#   source scripts/lib/roots.sh
#   root=$(make_root RELEASE [PACKAGE...])     made once per release and package list
#   in_root ROOT [--bind FOLDER]... COMMAND... the command runs in FOLDER's namesake inside
#                                                (or /), each FOLDER at its own path

roots_cache=${TOVIK_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovik/roots}
roots_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/roots.sh

make_root() {
  local release=$1
  shift
  local key
  key=$(printf '%s\n' "$release" "$@" | sha256sum | cut -c1-12)
  local root="$roots_cache/$release-$key"
  mkdir -p "$roots_cache"
  (
    # One maker at a time per root; the others wait, then find it made.
    flock 9
    [ -e "$root/.made" ] && exit 0
    rm -rf "$root.new"
    local include=""
    [ $# -gt 0 ] && include="--include=$(IFS=,; echo "$*")"
    # The archive here is a frozen snapshot whose Release files have expired.
    mmdebstrap --quiet --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' \
      ${include:+"$include"} "$release" "$root.new" >&2 ||
      { rm -rf "$root.new"; echo "cannot make a $release root (mmdebstrap failed)" >&2; exit 1; }
    echo localhost >"$root.new/etc/hostname"  # mmdebstrap copies this machine's
    touch "$root.new/.made"
    rm -rf "$root"
    mv "$root.new" "$root"
  ) 9>"$roots_cache/$release-$key.lock" || return 1
  echo "$root"
}

in_root() {
  local root=$1
  shift
  local binds=()
  while [ "${1:-}" = --bind ]; do
    binds+=("$2")
    shift 2
  done
  unshare --mount --propagation private bash -c '
    set -e
    root=$1 count=$2
    shift 2
    for folder in /proc /sys /dev /dev/pts /dev/shm "${@:1:count}"; do
      mkdir -p "$root$folder"
      mount --bind "$folder" "$root$folder"
    done
    shift "$count"
    exec chroot "$root" bash -c "cd \"\$1\" 2>/dev/null || cd /; shift; exec \"\$@\"" - "$PWD" "$@"
  ' - "$root" "${#binds[@]}" "${binds[@]}" "$@"
}
