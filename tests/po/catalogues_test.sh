#!/usr/bin/env bash
# The catalogues are whole: po/tovik.pot is what xgettext makes of the sources today (a
# text added or changed in the program, the launcher or the AppStream data shows here),
# and each po/LANGUAGE.po translates every one of its texts, none fuzzy, none left over,
# with formats that match (msgfmt --check). The same for the manual page's catalogues in
# po/man, which po4a brings up to date with the English page in a scratch copy: a changed
# paragraph comes back fuzzy or untranslated there.
#   catalogues_test.sh SOURCE_DIR SCRATCH_DIR BUGS_ADDRESS
set -euo pipefail
source=$1 scratch=$2 bugs=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$scratch"
mkdir -p "$scratch"
bash "$source/po/make-pot.sh" "$source" "$scratch/tovik.pot" "$bugs"
without_date() { grep -v '^"POT-Creation-Date: ' "$1"; }
diff <(without_date "$source/po/tovik.pot") <(without_date "$scratch/tovik.pot") ||
  fail "po/tovik.pot is not what the sources give: bash po/make-pot.sh . po/tovik.pot $bugs, then msgmerge each catalogue"
count=$(grep -c '^msgid ' "$scratch/tovik.pot")
languages=0
for catalogue in "$source"/po/*.po; do
  languages=$((languages + 1))
  name=$(basename "$catalogue")
  msgcmp "$catalogue" "$scratch/tovik.pot" || fail "$name lacks a text, or leaves one untranslated or fuzzy"
  statistics=$(msgfmt --check --statistics -o /dev/null "$catalogue" 2>&1) || fail "$name: $statistics"
  # The header is an entry too.
  [ "$statistics" = "$((count - 1)) translated messages." ] || fail "$name: $statistics, of $((count - 1))"
  ! grep -q '^#~' "$catalogue" || fail "$name keeps texts the sources no longer have"
  echo "$name: $statistics"
done
[ "$languages" -gt 0 ] || fail "no catalogue in po/"

# The manual page: po4a updates a copy of po/man against today's page.
mkdir -p "$scratch/man/po/man" "$scratch/man/switcher/linux"
cp "$source"/po/man/* "$scratch/man/po/man/"
cp "$source/switcher/linux/tovik.1" "$scratch/man/switcher/linux/"
(cd "$scratch/man" && po4a --no-translations po/man/po4a.cfg >"$scratch/po4a.log" 2>&1) ||
  { cat "$scratch/po4a.log"; fail "po4a"; }
diff <(without_date "$source/po/man/tovik.1.pot") <(without_date "$scratch/man/po/man/tovik.1.pot") ||
  fail "po/man/tovik.1.pot is not what the manual page gives: po4a --no-translations po/man/po4a.cfg"
count=$(grep -c '^msgid ' "$scratch/man/po/man/tovik.1.pot")
pages=0
for catalogue in "$scratch"/man/po/man/*.po; do
  pages=$((pages + 1))
  name=man/$(basename "$catalogue")
  statistics=$(msgfmt --check --statistics -o /dev/null "$catalogue" 2>&1) || fail "$name: $statistics"
  [ "$statistics" = "$((count - 1)) translated messages." ] ||
    fail "$name: $statistics, of $((count - 1)): the manual page changed; translate what po4a left"
  ! grep -q '^#~' "$catalogue" || fail "$name keeps paragraphs the page no longer has"
  cmp -s <(without_date "$catalogue") <(without_date "$source/po/man/$(basename "$catalogue")") ||
    fail "$name is not as po4a keeps it: po4a --no-translations po/man/po4a.cfg"
  echo "$name: $statistics"
done
[ "$pages" -gt 0 ] || fail "no catalogue in po/man/"
