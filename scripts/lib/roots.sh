# Debian roots of other releases, made with mmdebstrap from Debian's archive and kept in a
# cache outside the build tree ($TOVIK_ROOTS_CACHE, by default ~/.cache/tovik/roots), one
# per release and package list, so that a second run starts in seconds (a root unused for
# two weeks, as one whose list changed, is dropped). Commands run in a
# root by chroot, in a mount namespace of their own: /proc, /sys, /dev, /dev/pts, /dev/shm
# and the folders asked for are bound there, and go with the namespace however the
# command ends. Root only (mmdebstrap's root mode, chroot, mount).
#   source scripts/lib/roots.sh
#   root=$(make_root RELEASE [PACKAGE...])     made once per release and package list
#   root=$(make_root --architectures=amd64,arm64,armhf RELEASE [PACKAGE[:ARCH]...])
#       a root of several architectures (Debian's multiarch): a foreign package is named
#       with its architecture. Only the main archive and its updates are its sources: the
#       security archive has no arm64 or armhf files of Debian 11.
#   in_root ROOT [--scratch] [--bind FOLDER]... COMMAND...
#       runs COMMAND in the root, in the folder it is started in where the root has it (or
#       in /), each FOLDER bound at its own path; with --scratch, on a layer of its own over
#       the root that goes with the command, so the cached root stays as it was made.

roots_cache=${TOVIK_ROOTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tovik/roots}
# A root that no start has asked for in this many days is one whose package list is no
# longer used (a script's list changed since): the next make_root removes it.
roots_unused_days=${TOVIK_ROOTS_UNUSED_DAYS:-14}

# Removes the cached roots not asked for in roots_unused_days, each under its own lock, so
# that none goes while a script makes or uses it.
drop_unused_roots() {
  local made root
  for made in "$roots_cache"/*/.made; do
    [ -e "$made" ] || continue
    root=${made%/.made}
    # Asked for (.used) or made (.made, where it was never asked for again) recently.
    [ -z "$(find "$root/.made" "$root/.used" -maxdepth 0 -mtime -"$roots_unused_days" -print 2>/dev/null)" ] ||
      continue
    (
      flock -n 9 || exit 0
      rm -rf "$root" "$root.new"
      echo "dropped the unused root $root" >&2
    ) 9>"$root.lock"
    rm -f "$root.lock"
  done
}

make_root() {
  local architectures=""
  case $1 in --architectures=*) architectures=${1#*=}; shift ;; esac
  local release=$1
  shift
  local key
  key=$(printf '%s\n' lists "$release" "$@" ${architectures:+"$architectures"} | sha256sum | cut -c1-12)
  local root="$roots_cache/$release-$key"
  mkdir -p "$roots_cache"
  drop_unused_roots
  (
    # One maker at a time per root; the others wait, then find it made.
    flock 9
    if [ -e "$root/.made" ]; then
      touch "$root/.used"
      exit 0
    fi
    rm -rf "$root.new"
    local include=""
    [ $# -gt 0 ] && include="--include=$(IFS=,; echo "$*")"
    # The archive here is a frozen snapshot whose Release files have expired.
    # Its package lists are kept, for apt inside to install from.
    local sources=()
    if [ -n "$architectures" ]; then
      # Foreign packages' scripts are shell scripts; their programs are not run here.
      sources=(--architectures="$architectures" --skip=check/qemu "$release" "$root.new"
               "deb http://deb.debian.org/debian $release main")
      [ "$release" = sid ] || sources+=("deb http://deb.debian.org/debian $release-updates main")
    else
      sources=("$release" "$root.new")
    fi
    mmdebstrap --quiet --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' --skip=cleanup/apt/lists \
      ${include:+"$include"} "${sources[@]}" >&2 ||
      { rm -rf "$root.new"; echo "cannot make a $release root (mmdebstrap failed)" >&2; exit 1; }
    echo localhost >"$root.new/etc/hostname"  # mmdebstrap copies this machine's
    touch "$root.new/.made" "$root.new/.used"
    rm -rf "$root"
    mv "$root.new" "$root"
  ) 9>"$roots_cache/$release-$key.lock" || return 1
  echo "$root"
}

# The Debian 11 root that tovik's Linux release packages are built in (release-linux.sh),
# which the test command also makes ahead, while it builds.
release_root() {
  make_root bullseye g++ libxcb1-dev libxcb-xinput-dev libglib2.0-dev libdconf-dev libxml2-dev libxkbcommon-dev \
    nlohmann-json3-dev dpkg-dev
}

# The Debian 11 root that the arm64 and armhf packages are cross-compiled in: its cross
# compilers and the libraries tovik links, for both.
cross_root() {
  local foreign=() architecture package
  for architecture in arm64 armhf; do
    for package in libxcb1-dev libxcb-xinput-dev libglib2.0-dev libdconf-dev libxml2-dev libxkbcommon-dev; do
      foreign+=("$package:$architecture")
    done
  done
  make_root --architectures=amd64,arm64,armhf bullseye crossbuild-essential-arm64 crossbuild-essential-armhf \
    nlohmann-json3-dev dpkg-dev "${foreign[@]}"
}

in_root() {
  local root=$1 scratch=""
  shift
  local binds=()
  while :; do
    case "${1:-}" in
      --bind) binds+=("$2"); shift 2 ;;
      --scratch) scratch=1; shift ;;
      *) break ;;
    esac
  done
  (
    layer=""
    if [ -n "$scratch" ]; then
      layer=$(mktemp -d "${TMPDIR:-/tmp}/tovik-root-XXXXXX")
      trap 'rm -rf "$layer"' EXIT
    fi
    # A mount namespace and a PID namespace: the mounts, and every process the command
    # starts, end with it (--kill-child: also when this side is killed).
    unshare --mount --propagation private --pid --fork --kill-child bash -c '
      set -e
      root=$1 layer=$2 count=$3
      shift 3
      if [ -n "$layer" ]; then
        mkdir -p "$layer/upper" "$layer/work" "$layer/merged"
        mount -t overlay overlay -o "lowerdir=$root,upperdir=$layer/upper,workdir=$layer/work" "$layer/merged"
        root=$layer/merged
      fi
      mount -t proc proc "$root/proc"
      for folder in /sys /dev /dev/pts /dev/shm "${@:1:count}"; do
        mkdir -p "$root$folder"
        mount --bind "$folder" "$root$folder"
      done
      shift "$count"
      exec chroot "$root" bash -c "cd \"\$1\" 2>/dev/null || cd /; shift; exec \"\$@\"" - "$PWD" "$@"
    ' - "$root" "$layer" "${#binds[@]}" "${binds[@]}" "$@"
  )
}
