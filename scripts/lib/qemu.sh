# Programs of arm64 and armhf run on this amd64 machine under qemu's user-mode emulation,
# registered with the kernel's binfmt_misc for as long as a script needs it, and left as
# they were found: binfmt_misc mounted only where it was not, and only its own entries
# (tovik-aarch64, tovik-arm) registered and removed again. qemu-user-static is not
# installed: its package is downloaded from Debian's archive and unpacked into the roots'
# cache. Its F flag has the kernel open the emulator once, at registration, so that it runs
# inside the roots too. Root only.
#   source scripts/lib/qemu.sh   (after scripts/lib/roots.sh)
#   start_qemu                   registers; stop_qemu undoes it (start_qemu sets a trap)
qemu_binfmt=/proc/sys/fs/binfmt_misc
qemu_mounted=""
qemu_registered=()

stop_qemu() {
  local name
  for name in "${qemu_registered[@]}"; do
    [ -e "$qemu_binfmt/$name" ] && echo -1 >"$qemu_binfmt/$name"
  done
  qemu_registered=()
  if [ -n "$qemu_mounted" ]; then
    umount "$qemu_binfmt"
    qemu_mounted=""
  fi
}

start_qemu() {
  local cache="$roots_cache/qemu-user-static" deb
  if [ ! -e "$cache/.made" ]; then
    rm -rf "$cache"
    mkdir -p "$cache/download"
    (cd "$cache/download" && apt-get download -q qemu-user-static) >&2 2>/dev/null ||
      (cd "$cache/download" && apt-get download -q -o APT::Sandbox::User=root qemu-user-static) >&2
    deb=$(ls "$cache"/download/qemu-user-static_*.deb)
    dpkg-deb -x "$deb" "$cache/root"
    rm -rf "$cache/download"
    touch "$cache/.made"
  fi
  touch "$cache/.used"  # the roots' cache keeps what is used
  trap stop_qemu EXIT
  trap 'stop_qemu; exit 130' INT
  trap 'stop_qemu; exit 143' TERM
  if ! mountpoint -q "$qemu_binfmt"; then
    mount -t binfmt_misc binfmt_misc "$qemu_binfmt"
    qemu_mounted=yes
  fi
  local emulator line
  for emulator in aarch64 arm; do
    [ -e "$qemu_binfmt/tovik-$emulator" ] && echo -1 >"$qemu_binfmt/tovik-$emulator"  # a killed run's
    # The package's line: its name, magic and mask, with this emulator and only the F flag.
    line=$(cut -d: -f1-6 "$cache/root/usr/lib/binfmt.d/qemu-$emulator.conf")
    line="${line/:qemu-$emulator:/:tovik-$emulator:}:$cache/root/usr/bin/qemu-$emulator-static:F"
    echo "$line" >"$qemu_binfmt/register"
    qemu_registered+=("tovik-$emulator")
  done
}
