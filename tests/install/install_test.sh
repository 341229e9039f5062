#!/usr/bin/env bash
# install_test.sh BUILD_DIR BINDIR PROGRAM_DIR MANDIR|none
# Installs the build tree into a scratch DESTDIR under a prefix unlike the
# configured one, runs the installed programs from there with a PATH that
# holds nothing of the build, and checks that every file landed inside the
# prefix, that the manifest lists exactly what was installed, and that
# removing what it lists leaves no file behind.
set -euo pipefail
build=$(cd "$1" && pwd)
bindir=$2 progdir=$3 mandir=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-install-test.XXXXXX")
manifest=$build/install_manifest.txt
saved=
if [[ -e $manifest ]]; then
  saved=$work/user-manifest.txt
  cp -p "$manifest" "$saved"
fi
cleanup() {
  if [[ -n $saved ]]; then cp -p "$saved" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

prefix=/opt/kv-install-test
dest=$work/dest
root=$dest$prefix
under_root() { [[ $1 = /* ]] && echo "$dest$1" || echo "$root/$1"; }
bin=$(under_root "$bindir")
private=$(under_root "$progdir")
man1=
[[ $mandir == none ]] || man1=$(under_root "$mandir")/man1

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }
# The manifest names the files as they will be used, without DESTDIR.
sed "s|^|$dest|" "$manifest" >"$work/manifest.txt"

# Nothing outside the prefix: every entry is the prefix, an ancestor of it or
# inside it.
while IFS= read -r path; do
  case $path in
    "$root" | "$root"/*) ;;
    *) [[ $root == "$path"/* ]] || fail "installed outside the prefix: $path" ;;
  esac
done < <(find "$dest" -mindepth 1)

# The manifest lists exactly the files and links that were installed.
find "$dest" -mindepth 1 ! -type d | sort >"$work/found.txt"
sort "$work/manifest.txt" >"$work/listed.txt"
diff -u "$work/listed.txt" "$work/found.txt" >&2 ||
  fail "install_manifest.txt differs from the installed files"

has_aky=0
[[ -e $private/aky ]] && has_aky=1

# The PATH gets the three commands and nothing else; the archivers and the
# viewer link stay in the private folder.
expected_bin="lvx tvx"
expected_private="ARJ.EXE LHA.EXE LIBARC.EXE LVX.EXE PAK.EXE PKUNZIP.EXE PKZIP.EXE archiver_bridge"
expected_man="lvx.1.gz tvx.1.gz"
if ((has_aky)); then
  expected_bin="aky lvx tvx"
  expected_private="ARJ.EXE LHA.EXE LIBARC.EXE LVX.EXE PAK.EXE PKUNZIP.EXE PKZIP.EXE aky archiver_bridge"
  expected_man="aky.1.gz lvx.1.gz tvx.1.gz"
fi
listing() { (cd "$1" 2>/dev/null && LC_ALL=C ls -A | tr '\n' ' ' | sed 's/ $//'); }
[[ $(listing "$bin") == "$expected_bin" ]] ||
  fail "$bin holds '$(listing "$bin")', expected '$expected_bin'"
[[ $(listing "$private") == "$expected_private" ]] ||
  fail "$private holds '$(listing "$private")', expected '$expected_private'"
if [[ -n $man1 ]]; then
  [[ $(listing "$man1") == "$expected_man" ]] ||
    fail "$man1 holds '$(listing "$man1")', expected '$expected_man'"
fi

# The links resolve inside the installed tree, to the real programs.
[[ $(readlink -f "$private/LVX.EXE") == "$bin/lvx" ]] ||
  fail "LVX.EXE resolves to $(readlink -f "$private/LVX.EXE"), not $bin/lvx"
for name in PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE LIBARC.EXE; do
  [[ $(readlink -f "$private/$name") == "$private/archiver_bridge" ]] ||
    fail "$name does not resolve to the installed bridge"
done
if ((has_aky)); then
  [[ -L $bin/aky && $(readlink -f "$bin/aky") == "$private/aky" ]] ||
    fail "aky on the PATH does not resolve to $private/aky"
fi

# A clean environment: only the installed bin and the system's directories.
mkdir -p "$work/home"
clean=(env -i "PATH=$bin:/usr/bin:/bin" "HOME=$work/home" "TMPDIR=$work" LC_ALL=C.UTF-8)

# run NAME EXPECTED_CODE EXPECTED_TEXT COMMAND...: the command's exit code
# and a text its output must contain.
run() {
  local name=$1 code=$2 text=$3 got=0
  shift 3
  "${clean[@]}" "$@" </dev/null >"$work/out.txt" 2>&1 || got=$?
  if [[ $got != "$code" ]]; then
    fail "$name: exit code $got, expected $code"
    cat "$work/out.txt" >&2
  elif ! grep -qF -- "$text" "$work/out.txt"; then
    fail "$name: output lacks '$text'"
    cat "$work/out.txt" >&2
  fi
}

run "tvx --version" 0 "Trovex 1.0" tvx --version
run "lvx --version" 0 "Lumvex 1.5" lvx --version
run "LVX.EXE --version" 0 "Lumvex 1.5" "$private/LVX.EXE" --version
[[ $("${clean[@]}" sh -c 'command -v tvx') == "$bin/tvx" ]] ||
  fail "tvx is not found on the PATH as $bin/tvx"
"${clean[@]}" sh -c 'command -v PKZIP.EXE || command -v LVX.EXE' >/dev/null &&
  fail "an archiver or LVX.EXE is on the PATH"

if ((has_aky)); then
  # The usage screen; under a pseudo-terminal of 80 x 25 when the program
  # insists on a terminal even for that.
  got=0
  "${clean[@]}" aky </dev/null >"$work/out.txt" 2>&1 || got=$?
  if [[ $got != 255 ]] || ! grep -qF "Arkly 2.2" "$work/out.txt"; then
    got=0
    "${clean[@]}" TERM=xterm script -qec 'stty cols 80 rows 25; exec aky' \
      /dev/null </dev/null >"$work/out.txt" 2>&1 || got=$?
  fi
  [[ $got == 255 ]] || fail "aky without arguments: exit code $got, expected 255"
  grep -qF "Arkly 2.2" "$work/out.txt" && grep -qF "AKY /S" "$work/out.txt" ||
    { fail "aky without arguments: no usage screen"; cat "$work/out.txt" >&2; }
fi

# One listing through the installed bridge, of a ZIP made here.
mkdir "$work/data"
printf 'first line\r\nsecond line\r\n' >"$work/data/readme.txt"
seq 1 2000 >"$work/data/numbers.txt"
(cd "$work/data" && zip -q sample.zip readme.txt numbers.txt)
run "PKZIP.EXE -vbn" 0 " ------" "$private/PKZIP.EXE" -vbn "$work/data/sample.zip"
# Each member with its size (25 and 8893 bytes), and the total line.
for line in '^ +25 .*readme\.txt' '^ +8893 .*numbers\.txt' '^ +8918 .* 2 files$'; do
  grep -qE "$line" "$work/out.txt" || fail "the listing has no line matching '$line'"
done

# Uninstall: removing what the manifest lists leaves no file or link.
xargs -d '\n' rm -f <"$work/manifest.txt"
left=$(find "$dest" ! -type d)
[[ -z $left ]] || fail "left after removing the manifest's files: $left"

if ((failures)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree under $prefix checked (aky installed: $has_aky)"
