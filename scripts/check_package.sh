#!/usr/bin/env bash
# check_package.sh [PACKAGE.deb]: installs the Debian package with dpkg -i,
# runs the installed programs, removes it with dpkg -r and checks that
# nothing is left behind. Without an argument it builds the package first
# (scripts/package.sh). Changes the system: run it by hand, as root, on a
# machine that has arj, arc and unar and none of the programs installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $(id -u) == 0 ]] || { echo "check_package.sh: run as root" >&2; exit 1; }
deb=${1:-}
[[ -n $deb ]] || deb=$("$root/scripts/package.sh" | tail -n 1)
name=$(dpkg-deb -f "$deb" Package)

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}

if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q " installed"; then
  echo "$name is installed already; remove it first" >&2
  exit 1
fi
for path in /usr/bin/lvx /usr/bin/tvx /usr/bin/aky /usr/libexec/korvane; do
  if [[ -e $path || -L $path ]]; then
    echo "$path exists already; this check would not be fair" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
snapshot() {
  find /usr /etc /opt -xdev -printf '%y %p\n' 2>/dev/null | LC_ALL=C sort
}

echo "== $deb"
dpkg-deb -f "$deb" Package Version Architecture Depends
snapshot >"$work/before.txt"

echo "== dpkg -i"
dpkg -i "$deb"
dpkg -L "$name" >"$work/files.txt"
check "dpkg lists the package as installed" \
  sh -c "dpkg-query -W -f='\${Status}' '$name' | grep -q ' installed'"

echo "== the installed programs"
# Only the system's own directories, so that nothing of a build is found.
saved_path=$PATH
export PATH=/usr/bin:/bin
tvx --version
lvx --version
/usr/libexec/korvane/LVX.EXE --version
check "tvx is /usr/bin/tvx" test "$(command -v tvx)" = /usr/bin/tvx
check "no archiver on the PATH" sh -c '! command -v PKZIP.EXE'
mkdir "$work/data"
printf 'a line with hello in it\r\n' >"$work/data/one.txt"
printf 'nothing here\r\n' >"$work/data/two.txt"
(cd "$work/data" && zip -q sample.zip one.txt two.txt)
tvx "$work/data/*.txt" hello | tee "$work/tvx.txt"
check "tvx finds one line in one file" grep -qF 'Found "HELLO" 1 time in 1 file' "$work/tvx.txt"
/usr/libexec/korvane/PKZIP.EXE -vbn "$work/data/sample.zip" | tee "$work/list.txt"
check "the bridge lists both members" \
  sh -c "grep -q one.txt '$work/list.txt' && grep -q two.txt '$work/list.txt'"
if [[ -e /usr/bin/aky ]]; then
  code=0
  aky </dev/null >"$work/aky.txt" 2>&1 || code=$?
  cat "$work/aky.txt"
  check "aky shows its usage and exits 255" \
    sh -c "[ $code = 255 ] && grep -q 'Arkly' '$work/aky.txt'"
  check "aky resolves into the program folder" \
    test "$(readlink -f /usr/bin/aky)" = /usr/libexec/korvane/aky
fi
for page in lvx tvx aky; do
  [[ $page == aky && ! -e /usr/bin/aky ]] && continue
  check "man finds $page(1)" test "$(man -w "$page")" = "/usr/share/man/man1/$page.1.gz"
done

export PATH=$saved_path

echo "== dpkg -r"
dpkg -r "$name"
check "dpkg no longer lists the package" \
  sh -c "! dpkg-query -W -f='\${Status}' '$name' 2>/dev/null | grep -q ' installed'"
left=0
while IFS= read -r path; do
  [[ -d $path && ! -L $path ]] && continue
  if [[ -e $path || -L $path ]]; then echo "left behind: $path"; left=1; fi
done <"$work/files.txt"
check "no file of the package is left" test $left = 0
snapshot >"$work/after.txt"
check "/usr, /etc and /opt are as before" diff "$work/before.txt" "$work/after.txt"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
