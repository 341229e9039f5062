#!/usr/bin/env bash
# aky_bench.sh [BUILD_DIR [OLD_BUILD_DIR]]: times aky from its start to the
# drawn list and out again (F10) on a ZIP archive of MEMBERS members
# (default 100,000) against `unzip -l` of the same archive, and, for
# reference, the PKZIP bridge's listing alone; End then Home on that list
# (the same run with End and Home before F10, less the run with F10 alone);
# and aky's peak memory (maximum resident set, the bridge not counted).
# With OLD_BUILD_DIR, that build's aky runs too, in the same rounds, so that
# old and new are compared on the same machine at the same moment. The
# difference of End then Home is a few milliseconds, below the noise of
# wall times on a shared machine: CALLGRIND=1 also counts aky's instructions
# with valgrind for both runs (the bridge not traced) and prints their
# difference.
#
# Every command runs in a pseudo-terminal made by script(1), sized 80x25,
# and is timed inside it by the shell, so all sides pay the same for the
# terminal. Warm cache; RUNS rounds (default 11) that alternate the
# commands; the medians of wall time and of processor time (user + system,
# children included: aky's counts the bridge it runs) and their ratios are
# printed.
#
# aky runs from a private copy beside links to the bridge and lvx, so that
# its settings file is the benchmark's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
old=${2:-}
runs=${RUNS:-11}
members=${MEMBERS:-100000}
out=${AKY_BENCH_DIR:-$root/bench/out/aky}
if [[ ! -x $build/bin/aky || ! -x $build/bin/archiver_bridge ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
for tool in script zip unzip python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

# install DIR BUILD: a private aky beside links to that build's bridge and lvx.
install() {
  local dir=$1 bin
  bin=$(cd "$2/bin" && pwd)
  mkdir -p "$dir"
  cp "$bin/aky" "$dir/aky"
  for name in PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE; do
    ln -sfn "$bin/archiver_bridge" "$dir/$name"
  done
  ln -sfn "$bin/lvx" "$dir/LVX.EXE"
  printf '\001C\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n' > "$dir/AKY.INI"
}
mkdir -p "$out"
install "$out/new" "$build"
[[ -n $old ]] && install "$out/old" "$old"

# Made by Python's zipfile: writing the members as files first for zip(1)
# takes minutes at this count. Names of several lengths, some in folders.
archive=$out/members_$members.zip
if [[ ! -f $archive ]]; then
  python3 - "$archive" "$members" <<'PY'
import sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
    for i in range(1, count + 1):
        folder = "" if i % 3 else "folder%d/" % (i % 50)
        name = folder + ("m%d.txt" % i if i % 2 else "member number %d.text" % i)
        z.writestr(zipfile.ZipInfo(name, (2026, 12, 14, 12, 0, 0)),
                   "member %d of the benchmark archive\n" % i)
PY
fi

times=$out/times.txt
: > "$times"
f10=$'\033[21~'
endHome=$'\033[F\033[H'
# timed LABEL KEYS COMMAND: one run in an 80x25 pseudo-terminal with KEYS
# waiting as its input; wall and processor time go to $times.
timed() {
  printf '%s' "$2" |
    timeout 120 script -qec "stty rows 25 cols 80; bash -c 'TIMEFORMAT=$1:%R:%U:%S; { time $3; } 2>>\"$times\"'" /dev/null > /dev/null
}
# Peak resident memory of aky alone, in kilobytes.
peak() {
  local file=$out/peak.txt
  printf '%s' "$f10" |
    timeout 120 script -qec "stty rows 25 cols 80; /usr/bin/time -f %M -o '$file' $1 '$archive'" /dev/null > /dev/null
  cat "$file"
}
cd "$out"
timed warm "$f10" "./new/aky '$archive'"
timed warm "$f10" "unzip -l '$archive' > /dev/null"
: > "$times"
for ((r = 0; r < runs; r++)); do
  timed aky "$f10" "./new/aky '$archive'"
  timed unzip "$f10" "unzip -l '$archive' > /dev/null"
  timed keys "$endHome$f10" "./new/aky '$archive'"
  timed bridge "$f10" "./new/PKZIP.EXE -vbn '$archive' > /dev/null"
  if [[ -n $old ]]; then
    timed old "$f10" "./old/aky '$archive'"
    timed oldkeys "$endHome$f10" "./old/aky '$archive'"
  fi
done

median() {  # median LABEL wall|cpu
  grep "^$1:" "$times" | awk -F: -v what="$2" '{ print what == "wall" ? $2 : $3 + $4 }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "$members-member ZIP, median of $runs runs (seconds):"
for what in wall cpu; do
  aky=$(median aky $what)
  unzip=$(median unzip $what)
  bridge=$(median bridge $what)
  keys=$(median keys $what)
  echo " $what time:"
  echo "  aky start, list drawn, F10: $aky"
  echo "  unzip -l:                   $unzip"
  echo "  PKZIP.EXE -vbn (bridge):    $bridge"
  awk -v a="$aky" -v u="$unzip" -v b="$bridge" -v k="$keys" 'BEGIN {
    printf "  aky / unzip -l = %.2f (target at most 1.00); bridge / unzip -l = %.2f\n", a / u, b / u
    printf "  End then Home: %.0f ms (target under 50)\n", (k - a) * 1000 }'
  if [[ -n $old ]]; then
    oldaky=$(median old $what)
    oldkeys=$(median oldkeys $what)
    awk -v a="$oldaky" -v u="$unzip" -v k="$oldkeys" 'BEGIN {
      printf "  old aky: %.3f, / unzip -l = %.2f; End then Home: %.0f ms\n", a, a / u, (k - a) * 1000 }'
  fi
done
# instructions AKY KEYS: instructions aky executes from its start to its end.
instructions() {
  local file=$out/callgrind.out
  printf '%s' "$2" |
    timeout 600 script -qec "stty rows 25 cols 80; valgrind --tool=callgrind --callgrind-out-file='$file' $1 '$archive'" /dev/null > /dev/null 2>&1
  awk '/^totals:/ { print $2 }' "$file"
}
if [[ ${CALLGRIND:-0} == 1 ]] && command -v valgrind >/dev/null; then
  for build in new ${old:+old}; do
    plain=$(instructions "./$build/aky" "$f10")
    moved=$(instructions "./$build/aky" "$endHome$f10")
    echo "$build aky, instructions: start to F10 $plain; with End then Home $moved (End then Home: $((moved - plain)))"
  done
fi
echo "peak memory of aky (maximum resident set): $(peak ./new/aky) kB"
[[ -n $old ]] && echo "peak memory of old aky: $(peak ./old/aky) kB"
exit 0
