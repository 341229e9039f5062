#!/usr/bin/env bash
# libarc_bench.sh [BUILD_DIR]: the bridge's LIBARC.EXE and aky on large
# .tar.gz archives against bsdtar and gzip, in one run so that the ratios
# share the machine's state:
#   listing a 100,000-member .tar.gz: LIBARC.EXE l   vs  bsdtar -tvf
#   aky started on it until the list is drawn, then F10   vs  bsdtar -tvf
#   extracting its last member from a 100 MB .tar.gz:
#                                   LIBARC.EXE e     vs  bsdtar -xf A MEMBER
#   deleting one member of it:      LIBARC.EXE d     vs  gzip -dc A | gzip -c > B
# and the peak memory (maximum resident set) of listing and deleting at
# 10,000 and 100,000 members, to show it does not grow with the count.
# Warm cache; RUNS rounds (default 5) that alternate the commands; medians
# of wall time and their ratios. aky runs in an 80x25 pseudo-terminal made
# by script(1), as in aky_bench.sh, and bsdtar's listing is timed the same
# way for that ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
runs=${RUNS:-5}
out=${LIBARC_BENCH_DIR:-$root/bench/out/libarc}
if [[ ! -x $build/bin/aky || ! -x $build/bin/archiver_bridge ]]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
bin=$(cd "$build/bin" && pwd)
for tool in bsdtar gzip script python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

mkdir -p "$out"
cp "$bin/aky" "$out/aky"
for name in PKZIP.EXE PKUNZIP.EXE LHA.EXE ARJ.EXE PAK.EXE LIBARC.EXE; do
  ln -sfn "$bin/archiver_bridge" "$out/$name"
done
ln -sfn "$bin/lvx" "$out/LVX.EXE"
printf '\001C\r\n&\r\n&\r\n&\r\n&\r\n&LVX.EXE\r\n' > "$out/AKY.INI"

# many_N.tar.gz: N small members in folders of 1,000; big.tar.gz: 40 members
# of random text (base64, so gzip has work to do), about 100 MB packed.
make_archives() {
  python3 - "$out" <<'PY'
import base64, io, os, sys, tarfile
out = sys.argv[1]
for n in (10000, 100000):
    path = '%s/many_%d.tar.gz' % (out, n)
    if os.path.exists(path):
        continue
    with tarfile.open(path + '.part', 'w:gz', compresslevel=6) as t:
        for i in range(n):
            data = b'member %d of the benchmark archive\n' % i
            info = tarfile.TarInfo('d%03d/m%06d.txt' % (i // 1000, i))
            info.size, info.mtime = len(data), 1700000000
            t.addfile(info, io.BytesIO(data))
    os.rename(path + '.part', path)
path = out + '/big.tar.gz'
if not os.path.exists(path):
    with tarfile.open(path + '.part', 'w:gz', compresslevel=6) as t:
        for i in range(40):
            data = base64.encodebytes(os.urandom(2_500_000))
            info = tarfile.TarInfo('part%02d.txt' % i)
            info.size, info.mtime = len(data), 1700000000
            t.addfile(info, io.BytesIO(data))
    os.rename(path + '.part', path)
PY
}
make_archives
many=$out/many_100000.tar.gz
big=$out/big.tar.gz
last=part39.txt
echo "big.tar.gz: $(stat -c %s "$big") bytes; $many: $(stat -c %s "$many") bytes"

times=$out/times.txt
# plain LABEL COMMAND: wall time of one run, in the output folder.
plain() {
  local start end
  start=$(date +%s.%N)
  bash -c "$2" > /dev/null
  end=$(date +%s.%N)
  echo "$1:$(echo "$end - $start" | bc)" >> "$times"
}
# term LABEL COMMAND: the same in an 80x25 pseudo-terminal, F10 waiting as
# its input (aky ends on it once the list is drawn).
term() {
  printf '\033[21~' |
    timeout 120 script -qec "stty rows 25 cols 80; bash -c 'TIMEFORMAT=$1:%R; { time $2; } 2>>\"$times\"'" /dev/null > /dev/null
}
cd "$out"
rm -rf x bsd && mkdir -p x bsd
# Warm the cache.
cat "$many" "$big" > /dev/null
: > "$times"
for ((r = 0; r < runs; r++)); do
  plain list_libarc "./LIBARC.EXE l '$many'"
  plain list_bsdtar "bsdtar -tvf '$many'"
  term aky "./aky '$many'"
  term term_bsdtar "bsdtar -tvf '$many' > /dev/null"
  plain extract_libarc "./LIBARC.EXE e '$big' x/ $last"
  plain extract_bsdtar "cd bsd && bsdtar -xf '$big' $last"
  cp "$big" copy.tar.gz
  plain delete_libarc "./LIBARC.EXE d copy.tar.gz part20.txt"
  plain delete_gzip "gzip -dc '$big' | gzip -c > copy2.tar.gz"
  rm -f copy.tar.gz copy2.tar.gz
done

median() {
  grep "^$1:" "$times" | cut -d: -f2 | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() {  # ratio NAME A B TARGET
  local a b
  a=$(median "$2")
  b=$(median "$3")
  awk -v n="$1" -v a="$a" -v b="$b" -v t="$4" 'BEGIN {
    printf "%-44s %7.3f s vs %7.3f s = %.2fx (target at most %s)\n", n, a, b, a / b, t }'
}
echo "Medians of $runs alternating rounds, wall time:"
ratio "list 100,000 members / bsdtar -tvf" list_libarc list_bsdtar 1.0
ratio "aky to drawn list, F10 / bsdtar -tvf (pty)" aky term_bsdtar 1.5
ratio "extract last member of 100 MB / bsdtar -xf" extract_libarc extract_bsdtar 1.2
ratio "delete one member of 100 MB / gzip -dc|gzip" delete_libarc delete_gzip 1.3

echo "Peak memory (maximum resident set, KiB):"
for n in 10000 100000; do
  a=$out/many_$n.tar.gz
  cp "$a" copy.tar.gz
  l=$(/usr/bin/time -f %M ./LIBARC.EXE l "$a" 2>&1 >/dev/null | tail -1)
  d=$(/usr/bin/time -f %M ./LIBARC.EXE d copy.tar.gz d005/m005000.txt 2>&1 >/dev/null | tail -1)
  b=$(/usr/bin/time -f %M bsdtar -tvf "$a" 2>&1 >/dev/null | tail -1)
  printf '  %6d members: list %6s, delete %6s (bsdtar -tvf %s)\n' "$n" "$l" "$d" "$b"
  rm -f copy.tar.gz
done
