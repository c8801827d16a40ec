#!/usr/bin/env bash
# Writes the template of tovik's catalogue, every text a person reads, to OUT: the
# program's messages (marked _() and N_(), and the formats of Say, Fail and FailWithStatus),
# the launcher's names, the AppStream data's texts, and the Windows installer's names
# (C_(CONTEXT, TEXT) in make_msi.py).
#   make-pot.sh SOURCE_DIR OUT BUGS_ADDRESS
set -euo pipefail
source=$1 out=$2 bugs=$3
cd "$source"
files=$(find switcher/linux -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext --package-name=tovik --msgid-bugs-address="$bugs" --from-code=UTF-8 --no-location --sort-output -o "$out" \
  --keyword=_ --keyword=N_ --keyword=Say --keyword=Fail --keyword=FailWithStatus:2 --flag=Say:1:c-format --flag=Fail:1:c-format --flag=FailWithStatus:2:c-format \
  --flag=_:1:pass-c-format --keyword=C_:1c,2 \
  $files packaging/tovik.desktop.in packaging/tovik.metainfo.xml.in packaging/make_msi.py
