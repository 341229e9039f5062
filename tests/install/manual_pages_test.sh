#!/usr/bin/env bash
# manual_pages_test.sh PAGE.1.gz...: each page renders through man without a
# single groff warning, names itself for whatis and apropos, has the sections
# every page here must have, and holds no unreplaced placeholder.
set -euo pipefail
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
for page in "$@"; do
  name=$(basename "$page" .1.gz)
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
    fail "$name: man failed"
  [[ -z $warnings ]] || fail "$name: man warns: $warnings"
  text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -E UTF-8 -l "$page" 2>/dev/null | sed 's/.\x08//g')
  for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$name: no $section section"
  done
  whatis=$(lexgrog "$page" 2>&1) || fail "$name: lexgrog cannot read its NAME: $whatis"
  [[ $whatis == *"\"$name - "* ]] || fail "$name: whatis entry is '$whatis'"
  ! grep -q '@[A-Z_]*@' <<<"$text" || fail "$name: unreplaced placeholder"
done
if ((failures)); then exit 1; fi
echo "$# manual pages checked"
