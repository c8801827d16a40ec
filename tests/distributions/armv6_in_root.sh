#!/usr/bin/env bash
# Run inside a Debian root of several architectures by scripts/test-distributions.sh, on a
# scratch layer: the armhf .deb as dpkg installs it on machines whose kernel names their
# processor so (`uname -m`, which a stand-in first on PATH answers here: no Debian userland
# runs on an ARMv6 processor, even under qemu). On armv6l it refuses in one line and
# nothing is installed; on armv7l and aarch64 it installs.
#   armv6_in_root.sh RELEASE DEB
set -euo pipefail
release=$1 deb=$2
fail() { echo "FAIL ($release): $*" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
apt() { apt-get -q -o Acquire::Check-Valid-Until=false -o APT::Sandbox::User=root "$@"; }

machine() {  # the processor the stand-in names
  cat >/usr/local/bin/uname <<STAND_IN
#!/bin/sh
# A stand-in for uname that names the processor $1.
[ "\$1" = -m ] && { echo $1; exit 0; }
exec /bin/uname "\$@"
STAND_IN
  chmod +x /usr/local/bin/uname
}

# Its dependencies first, so that only the package's own script can stop it.
apt install -y --no-install-recommends $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/,/ /g' |
  xargs -n 1 | sed 's/$/:armhf/') >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "installing the dependencies"; }

machine armv6l
if dpkg -i "$deb" >/tmp/dpkg.log 2>&1; then cat /tmp/dpkg.log; fail "the armhf package installed on armv6l"; fi
line=$(grep '^tovik: ' /tmp/dpkg.log || true)
[ "$(grep -c '^tovik: ' /tmp/dpkg.log)" = 1 ] || { cat /tmp/dpkg.log; fail "no one line of tovik's on armv6l"; }
grep -q 'ARMv7' <<<"$line" && grep -q 'Raspberry Pi 1, Zero, Zero W' <<<"$line" && grep -q '64-bit Raspberry Pi OS' <<<"$line" ||
  fail "the line does not name the Pis: $line"
status=$(dpkg-query -W -f '${db:Status-Status}' tovik 2>/dev/null || echo not-installed)
[ "$status" = not-installed ] || [ "$status" = config-files ] || fail "tovik is $status after the refusal"
dpkg --purge tovik >/dev/null 2>&1 || true
echo "$release: the armhf package on armv6l: $line"

for processor in armv7l aarch64; do
  machine "$processor"
  dpkg -i "$deb" >/tmp/dpkg.log 2>&1 || { cat /tmp/dpkg.log; fail "the armhf package did not install on $processor"; }
  [ "$(dpkg-query -W -f '${db:Status-Status}' tovik)" = installed ] || fail "tovik is not installed on $processor"
  dpkg --purge tovik >/dev/null
done
echo "$release: the armhf package installs on armv7l and aarch64"
