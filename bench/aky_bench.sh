#!/usr/bin/env bash
# aky_bench.sh [BUILD_DIR]: times aky from its start to the drawn list and
# out again (F10) on a ZIP archive of 5,000 members (800 of them shown)
# against `unzip -l` of the same archive, and, for reference, the PKZIP
# bridge's listing alone. Every command runs in a pseudo-terminal made by
# script(1), sized 80x25, and is timed inside it by the shell, so both sides
# pay the same for the terminal. Warm cache; RUNS rounds (default 21) that
# alternate the commands; the medians of wall time and of processor time
# (user + system, children included: aky's counts the bridge it runs) and
# their ratios are printed.
#
# aky runs from a private copy beside links to the bridge and lvx, so that
# its settings file is the benchmark's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${RUNS:-21}
out=${AKY_BENCH_DIR:-$root/bench/out/aky}
if [[ ! -x $build/bin/aky || ! -x $build/bin/archiver_bridge ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
bin=$(cd "$build/bin" && pwd)
for tool in script zip unzip; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

mkdir -p "$out"
cp "$bin/aky" "$out/aky"
for name in PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE; do
  ln -sfn "$bin/archiver_bridge" "$out/$name"
done
ln -sfn "$bin/lvx" "$out/LVX.EXE"
printf '\001C\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n' > "$out/AKY.INI"

archive=$out/members_5000.zip
if [[ ! -f $archive ]]; then
  members=$out/members
  rm -rf "$members"
  mkdir -p "$members"
  for ((i = 1; i <= 5000; i++)); do
    printf 'member %d of the benchmark archive\n' "$i" > "$members/m$i.txt"
  done
  (cd "$members" && zip -q -X "$archive" ./*.txt)
  rm -rf "$members"
fi

times=$out/times.txt
: > "$times"
# timed LABEL COMMAND: one run in an 80x25 pseudo-terminal with F10 waiting
# as its input; the wall time goes to $times.
timed() {
  printf '\033[21~' |
    timeout 30 script -qec "stty rows 25 cols 80; bash -c 'TIMEFORMAT=$1:%R:%U:%S; { time $2; } 2>>\"$times\"'" /dev/null > /dev/null
}
cd "$out"
timed warm "./aky '$archive'"
timed warm "unzip -l '$archive' > /dev/null"
: > "$times"
for ((r = 0; r < runs; r++)); do
  timed aky "./aky '$archive'"
  timed unzip "unzip -l '$archive' > /dev/null"
  timed bridge "./PKZIP.EXE -vbn '$archive' > /dev/null"
done

median() {  # median LABEL wall|cpu
  grep "^$1:" "$times" | awk -F: -v what="$2" '{ print what == "wall" ? $2 : $3 + $4 }' | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "5,000-member ZIP, median of $runs runs (seconds):"
for what in wall cpu; do
  aky=$(median aky $what)
  unzip=$(median unzip $what)
  bridge=$(median bridge $what)
  echo " $what time:"
  echo "  aky start, list drawn, F10: $aky"
  echo "  unzip -l:                   $unzip"
  echo "  PKZIP.EXE -vbn (bridge):    $bridge"
  awk -v a="$aky" -v u="$unzip" -v b="$bridge" 'BEGIN {
    printf "  aky / unzip -l = %.2f (target at most 1.50); bridge / unzip -l = %.2f\n", a / u, b / u }'
done
