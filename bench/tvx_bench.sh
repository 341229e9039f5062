#!/usr/bin/env bash
# tvx_bench.sh [BUILD_DIR [CORPUS_DIR]]: times `tvx DIR TEXT /S` with its
# output in a pipe against `grep -r -i -n -F` and ripgrep on two threads
# (`rg -j2`, when installed) on the same tree and texts, then `tvx FILE TEXT`
# against the same on one large file, checks that all of them count the same
# hit lines, and prints the time ratios. grep runs in a UTF-8 locale for
# UTF-8 texts. Warm cache: every command runs once unmeasured, then the best
# of RUNS runs counts.
#
# The corpus (built once, ~550 MB) is four copies of /usr/include plus the
# plain-text files of /usr/share/doc, with links removed (the tools differ in
# whether they follow links to files), compressed files left out and the
# few files dropped on which the tools' line rules differ. The large file
# (built once, 1 GiB, beside the corpus) is the corpus's C headers one after
# another, as often as it takes. TEXTS and ONE_TEXTS choose the texts for
# the tree and for the file; ONE_TEXTS="" leaves the file out.
# Before the tree's table: its floor (tree_read_floor), the least time any
# search of it can take here, every file opened, read and closed on every
# core with nothing searched; the table's floor/rg column is the ratio to
# ripgrep that no tool could go below.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
corpus=${2:-${TMPDIR:-/tmp}/tvx_bench_corpus}
runs=${RUNS:-3}
tvx=$build/bin/tvx
floor=$build/bin/tree_read_floor
if [[ ! -x $tvx || ! -x $floor ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi

if [[ ! -f $corpus/.complete ]]; then
  echo "building corpus in $corpus ..."
  rm -rf "$corpus"
  mkdir -p "$corpus/doc"
  for i in 1 2 3 4; do cp -r /usr/include "$corpus/include$i"; done
  (cd /usr/share/doc && find . -type f ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' \
     ! -name '*.png' ! -name '*.jpg' ! -name '*.gif' ! -name '*.pdf' -size -4M -print0 |
     tar --null -T - -cf -) | tar -xf - -C "$corpus/doc"
  find "$corpus" -type l -delete
  # Files that grep takes for binary (NUL bytes), where it sees fewer lines
  # (lone carriage returns) or searches past tvx's 1024-character line cap
  # would be counted differently.
  { LC_ALL=C grep -rlZ -P '\x00|\r|^.{1025}' "$corpus" || true; } | xargs -0r rm -f
  touch "$corpus/.complete"
fi
size=$(du -sm "$corpus" | cut -f1)
files=$(find "$corpus" -type f | wc -l)
lines=$(find "$corpus" -type f -print0 | xargs -0 cat | wc -l)
echo "corpus: $corpus, ${size} MB, $files files, $lines lines"

have_rg=0
command -v rg >/dev/null && have_rg=1

one_file=$corpus.one.txt
if [[ -n ${ONE_TEXTS-x} && ! -f $one_file.complete ]]; then
  echo "building $one_file ..."
  rm -f "$one_file"
  while (($(stat -c %s "$one_file" 2>/dev/null || echo 0) < 1 << 30)); do
    find "$corpus" -type f -name '*.h' -print0 | xargs -0 cat >>"$one_file"
  done
  # A line cut in two at the end is the same last line for every tool.
  truncate -s $((1 << 30)) "$one_file"
  touch "$one_file.complete"
fi

result=$(mktemp)
trap 'rm -f "$result"' EXIT
# Prints the best time in ms of RUNS runs; the command's output goes to
# $result.
best() {
  local t start best=999999
  "$@" >/dev/null  # warms the cache
  for ((r = 0; r < runs; r++)); do
    start=$(date +%s%N)
    "$@" >"$result"
    t=$((($(date +%s%N) - start) / 1000000))
    ((t < best)) && best=$t
  done
  echo "$best"
}
# target is the tree or the one file.
tvx_count() {
  if [[ $target == "$corpus" ]]; then
    "$tvx" "$target" "$1" /S | tail -n 1
  else
    "$tvx" "$target" "$1" | tail -n 1
  fi
}
# A text with bytes past ASCII is UTF-8, and grep folds its case only in a
# UTF-8 locale; ASCII texts keep the C locale.
grep_locale() { if LC_ALL=C grep -q '[^ -~]' <<<"$1"; then echo C.UTF-8; else echo C; fi; }
grep_count() { LC_ALL=$(grep_locale "$1") grep -r -i -n -F -- "$1" "$target" | wc -l; }
rg_count() { rg -uu -j2 -i -n -F --no-heading -- "$1" "$target" | wc -l; }

status=0
# Times every text on target and prints a line for each.
compare() {
  local text tms tout thits gms ghits rms rhits ratio_g ratio_r
  printf '%-22s %8s %10s %10s %10s %9s %9s %9s\n' text hits tvx_ms grep_ms rg_ms tvx/grep tvx/rg floor/rg
  for text in "$@"; do
    tms=$(best tvx_count "$text"); tout=$(<"$result")
    thits=$(sed -n 's/^Found ".*" \([0-9]*\) times\{0,1\} in .*/\1/p' <<<"$tout")
    gms=$(best grep_count "$text"); ghits=$(<"$result")
    rms=-; rhits=$thits
    if ((have_rg)); then rms=$(best rg_count "$text"); rhits=$(<"$result"); fi
    if [[ $thits != "$ghits" || $thits != "$rhits" ]]; then
      echo "hit counts differ for $text: tvx $thits, grep $ghits, rg $rhits" >&2
      status=1
    fi
    ratio_g=$(awk -v a="$tms" -v b="$gms" 'BEGIN{printf "%.2f", a / (b ? b : 1)}')
    ratio_r=- ratio_f=-
    ((have_rg)) && ratio_r=$(awk -v a="$tms" -v b="$rms" 'BEGIN{printf "%.2f", a / (b ? b : 1)}')
    ((have_rg)) && [[ -n ${floor_ms:-} ]] && ratio_f=$(awk -v a="$floor_ms" -v b="$rms" 'BEGIN{printf "%.2f", a / (b ? b : 1)}')
    printf '%-22s %8s %10s %10s %10s %9s %9s %9s\n' "$text" "$thits" "$tms" "$gms" "$rms" "$ratio_g" "$ratio_r" "$ratio_f"
  done
}

read -r floor_ms floor_files floor_bytes < <("$floor" "$corpus" "$((runs + 2))")
echo "tree: floor ${floor_ms} ms ($floor_files files, $floor_bytes bytes opened, read and closed on every core, nothing searched)"
target=$corpus
# UTF-8 texts: absent Cyrillic and German words, and present ones in
# another case than in the files (the corpus's documentation holds both).
# shellcheck disable=SC2086
compare ${TEXTS:-zebrafish pthread_mutex_lock include struct Привет übermäßig никита michaël}
if [[ -n ${ONE_TEXTS-x} ]]; then
  echo "one file: $one_file"
  target=$one_file
  floor_ms=
  # shellcheck disable=SC2086
  compare ${ONE_TEXTS:-zebrafish struct}
fi
exit $status
