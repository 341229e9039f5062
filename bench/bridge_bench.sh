#!/usr/bin/env bash
# bridge_bench.sh [BIN_DIR]: the archiver bridge against the native tools.
#   - one member out of a 5,000-member ZIP: PKUNZIP.EXE against unzip
#   - one member deleted from it: PKZIP.EXE -d against zip -d
#   - listing 100,000 members: LHA.EXE against lhasa, ARJ.EXE against arj,
#     PAK.EXE against nomarch (ARC), with the peak memory of each
# Prints the median wall time of several runs and the ratio. The archives
# are made once under bench/out/bridge (stored members, written directly).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)  # absolute: the runs happen in $work
work=$root/bench/out/bridge
runs=${KV_BENCH_RUNS:-9}
mkdir -p "$work"
cd "$work"

# Median wall time in milliseconds of running "$@" $runs times; a setup
# command in $setup runs untimed before each run.
median_ms() {
  local times=() t0 t1
  for ((i = 0; i < runs; i++)); do
    if [[ -n "${setup:-}" ]]; then eval "$setup"; fi
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.2f", a[int((NR+1)/2)]/1000}'
}

# Peak resident memory in KiB of one run of "$@".
peak_kb() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
    return
  fi
  python3 - "$@" <<'EOF'
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
EOF
}

compare() {  # label, ours-ms, theirs-ms
  awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN {printf "%-34s bridge %8.2f ms  native %8.2f ms  ratio %.2f\n", l, a, b, (b > 0 ? a / b : 0)}'
}

if [[ ! -f zip5000.zip ]]; then
  rm -rf src && mkdir src
  python3 - <<'EOF'
for i in range(5000):
    with open('src/f%04d.txt' % i, 'w') as f:
        f.write(('member %d\n' % i) * 20)
EOF
  (cd src && zip -q ../zip5000.zip ./*.txt)
fi

if [[ ! -f many.lzh ]]; then
  python3 - <<'EOF'
import struct, zlib

def crc16(data):
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return c

n = 100000
data = b'x' * 40
c16 = crc16(data)
c32 = zlib.crc32(data)
dos = 0x5A216000

lzh = bytearray()
for i in range(n):
    name = b'F%06d.TXT' % i
    body = b'-lh0-' + struct.pack('<IIIBB', len(data), len(data), dos, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack('<H', c16)
    lzh += bytes([len(body), sum(body) & 0xFF]) + body + data
lzh += b'\0'
open('many.lzh', 'wb').write(lzh)

def arj_block(h):
    return b'\x60\xea' + struct.pack('<H', len(h)) + h + struct.pack('<I', zlib.crc32(h)) + b'\0\0'

main = bytes([30, 11, 1, 0, 0, 0, 2, 0]) + struct.pack('<IIIIHH', dos, dos, 0, 0, 0, 0) + b'\0\0' + b'many.arj\0\0'
arj = bytearray(arj_block(main))
for i in range(n):
    name = b'F%06d.TXT' % i
    h = bytes([30, 11, 1, 0, 0, 0, 0, 0]) + struct.pack('<IIIIHH', dos, len(data), len(data), c32, 0, 0o644) + b'\0\0' + name + b'\0\0'
    arj += arj_block(h) + data
arj += b'\x60\xea\0\0'
open('many.arj', 'wb').write(arj)

arc = bytearray()
for i in range(n):
    name = (b'F%06d.TXT' % i).ljust(13, b'\0')
    arc += b'\x1a\x02' + name + struct.pack('<IHHHI', len(data), 0x5A21, 0x6000, c16, len(data)) + data
arc += b'\x1a\0'
open('many.arc', 'wb').write(arc)
EOF
fi

echo "Bridge: $bin"
mkdir -p out
ours=$(median_ms "$bin/PKUNZIP.EXE" -o zip5000.zip out f2500.txt)
theirs=$(median_ms unzip -qo zip5000.zip f2500.txt -d out)
compare "extract 1 of 5,000 (ZIP)" "$ours" "$theirs"

setup='cp zip5000.zip del.zip'
ours=$(median_ms "$bin/PKZIP.EXE" -d del.zip f2500.txt)
theirs=$(median_ms zip -q -d del.zip f2500.txt)
unset setup
compare "delete 1 of 5,000 (ZIP)" "$ours" "$theirs"

for kind in "LHA.EXE l many.lzh|lhasa l many.lzh" \
  "ARJ.EXE l many.arj|arj l many.arj" \
  "PAK.EXE l many.arc|nomarch -l many.arc" \
  "PAK.EXE l many.arc|arc l many.arc"; do
  mine=${kind%%|*}
  native=${kind#*|}
  read -r -a mineArgs <<<"$mine"
  read -r -a nativeArgs <<<"$native"
  if ! command -v "${nativeArgs[0]}" >/dev/null; then
    echo "${nativeArgs[0]} not installed; skipped"
    continue
  fi
  ours=$(median_ms "$bin/${mineArgs[0]}" "${mineArgs[@]:1}")
  theirs=$(median_ms "${nativeArgs[@]}")
  compare "list 100,000 ($native)" "$ours" "$theirs"
  printf '%-34s bridge %8s KiB  native %8s KiB\n' "  peak memory" \
    "$(peak_kb "$bin/${mineArgs[0]}" "${mineArgs[@]:1}")" "$(peak_kb "${nativeArgs[@]}")"
done
