#!/usr/bin/env bash
# fuzz.sh [TARGET] [SECONDS]: builds the libFuzzer targets with clang
# (address and undefined-behaviour sanitizers) and runs TARGET, or every
# target, for SECONDS each (default 60) on one core. The archiver bridge's
# targets come from archivers/fuzz (built in build-fuzz), the console's key
# decoder and the finder's and viewer's scans from fuzz/ (built in
# build-fuzz/tools).
# fuzz.sh --ci: every target for 3 seconds, about a minute and a half in all
# with the build; fails on any finding.
# Corpora live in build-fuzz/corpus/TARGET, seeded from the sample archives,
# from fuzz/seeds/TARGET or archivers/fuzz/seeds/TARGET and from
# archivers/fuzz/regressions/TARGET or
# fuzz/regressions/TARGET (inputs of past findings, which every run replays
# first; a finding not yet fixed waits in fuzz/regressions/TARGET/open/ and
# is not replayed). Findings land in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-fuzz
fixtures=${KV_FIXTURE_DIR:-$root/tests/fixtures/archives}
bridge_targets=(lzh_header arj_header pak_header zip_archive distill listing
  rewrite inflate multi)
tool_targets=(key_decoder line_scan finder_search viewer_search)
targets=("${bridge_targets[@]}" "${tool_targets[@]}")

seconds=60
chosen=()
if [[ "${1:-}" == "--ci" ]]; then
  seconds=3
  shift
fi
if [[ $# -ge 1 ]]; then chosen=("$1"); fi
if [[ $# -ge 2 ]]; then seconds=$2; fi
if [[ ${#chosen[@]} -eq 0 ]]; then chosen=("${targets[@]}"); fi

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root/archivers/fuzz" -B "$build" -G Ninja \
    -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build" -j2 >/dev/null
if [[ ! -f "$build/tools/build.ninja" ]]; then
  cmake -S "$root/fuzz" -B "$build/tools" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
fi
cmake --build "$build/tools" -j2 >/dev/null

binary() {
  local t
  for t in "${tool_targets[@]}"; do
    if [[ $t == "$1" ]]; then
      echo "$build/tools/fuzz_$1"
      return
    fi
  done
  echo "$build/fuzz_$1"
}

# The packed stream of every distilled member of a PAK file, behind the
# three bytes of stated size the distill target reads first.
distilled_seeds() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
pos, n = 0, 0
while pos + 2 <= len(data) and data[pos] == 0x1A and data[pos + 1] != 0:
    method = data[pos + 1]
    head = 27 if method == 1 else 29
    if pos + head > len(data):
        break
    packed = struct.unpack_from('<I', data, pos + 15)[0]
    size = packed if method == 1 else struct.unpack_from('<I', data, pos + 25)[0]
    if method == 11:
        body = data[pos + head:pos + head + packed]
        with open('%s/seed-%d' % (sys.argv[2], n), 'wb') as f:
            f.write(struct.pack('<I', size)[:3] + body)
        n += 1
    pos += head + packed
PY
}

# Raw Deflate streams from zlib (variant byte 0) and the packed stream of
# every Deflate64 member of a ZIP (variant byte 1), for the inflate target.
deflate_seeds() {
  python3 - "$1" "$2" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
n = 0
pos = data.find(b'PK\x03\x04')
while pos >= 0 and pos + 30 <= len(data):
    method, = struct.unpack_from('<H', data, pos + 8)
    packed, = struct.unpack_from('<I', data, pos + 18)
    at = pos + 30 + sum(struct.unpack_from('<HH', data, pos + 26))
    if method == 9:
        open('%s/seed64-%d' % (sys.argv[2], n), 'wb').write(b'\x01' + data[at:at + packed])
        n += 1
    pos = data.find(b'PK\x03\x04', at)
text = b''.join(b'line %d of the sample\n' % (i * 7919 % 1000) for i in range(3000))
for level in range(10):
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
        c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
        body = c.compress(text[:level * 5000 + 100]) + c.flush()
        open('%s/seed-%d-%d' % (sys.argv[2], level, strategy), 'wb').write(b'\x00' + body)
PY
}

seed() {
  local target=$1 dir=$build/corpus/$1
  mkdir -p "$dir"
  if [[ -d "$root/archivers/fuzz/regressions/$target" ]]; then
    cp -n "$root/archivers/fuzz/regressions/$target"/* "$dir"/ 2>/dev/null || true
  fi
  local from
  for from in "$root/fuzz/seeds/$target" "$root/archivers/fuzz/seeds/$target" \
    "$root/fuzz/regressions/$target"; do
    if [[ -d "$from" ]]; then
      find "$from" -maxdepth 1 -type f -exec cp -n {} "$dir"/ \;
    fi
  done
  if [[ ! -d "$fixtures" ]]; then
    echo "fuzz.sh: the sample archives are missing: $fixtures" >&2
    exit 1
  fi
  case $target in
    lzh_header) cp -n "$fixtures"/lzh_* "$dir"/ ;;
    arj_header) cp -n "$fixtures"/arj_* "$dir"/ ;;
    pak_header) cp -n "$fixtures"/pak_*.pak "$fixtures"/arc_* "$dir"/ ;;
    zip_archive) cp -n "$fixtures"/zip_* "$dir"/ ;;
    distill) for f in "$fixtures"/pak_*.pak; do distilled_seeds "$f" "$dir"; done ;;
    inflate) deflate_seeds "$fixtures/zip_cc_lorem-ipsum-deflate64.zip" "$dir" ;;
    listing)
      local i=0 f kind
      for f in "$fixtures"/*; do
        case $(basename "$f") in
          zip_*) kind='\x00' ;; lzh_*) kind='\x01' ;; arj_*) kind='\x02' ;;
          pak_*.pak | arc_*) kind='\x03' ;; *) continue ;;
        esac
        { printf "$kind"; cat "$f"; } >"$dir/seed-$((i++))"
      done
      ;;
    multi)
      # Small archives of each format LIBARC.EXE reads, written by bsdtar,
      # behind an operation byte (even: extract, odd: delete).
      local src=$build/multi-src i=0 spec
      mkdir -p "$src/d"
      printf 'first\n' >"$src/a.txt"
      printf 'second line\n' >"$src/d/b.txt"
      for spec in "ustar:" "pax:-z" "gnutar:-J" "pax:--zstd" "newc:" "odc:" \
        "7zip:" "xar:" "iso9660:" "ar:"; do
        local f=${spec%%:*} z=${spec#*:} names="a.txt d"
        if [[ $f == ar ]]; then names=a.txt; fi
        if [[ $f == ar ]]; then f=argnu; fi
        # shellcheck disable=SC2086
        (cd "$src" && bsdtar --format "$f" $z -cf "$src/s.bin" $names) 2>/dev/null ||
          continue
        { printf '\x00'; cat "$src/s.bin"; } >"$dir/seed-$((i++))"
        { printf '\x01'; cat "$src/s.bin"; } >"$dir/seed-$((i++))"
      done
      # RAR, which bsdtar does not write: our generated samples.
      for f in "$root"/tests/fixtures/rar/*.rar; do
        { printf '\x00'; cat "$f"; } >"$dir/seed-$((i++))"
      done
      ;;
    rewrite)
      # The format, then the operation: delete, update adding a file, and
      # update replacing a member by its stored name.
      local i=0 f kind op
      for f in "$fixtures"/*; do
        case $(basename "$f") in
          zip_*) kind='\x00' ;; lzh_*) kind='\x01' ;; arj_*) kind='\x02' ;;
          pak_*.pak | arc_*) kind='\x03' ;; *) continue ;;
        esac
        for op in '\x00' '\x05' '\x07'; do
          { printf "$kind$op"; cat "$f"; } >"$dir/seed-$((i++))"
        done
      done
      ;;
  esac
}

# Seconds an input may take: the rewrite target runs the archivers, each
# stopped after 3 s at most, up to three times for one input.
time_limit() {
  if [[ $1 == rewrite ]]; then echo 30; else echo 10; fi
}

# Flags of one target. libarchive's readers reserve what a damaged header
# asks for (gigabytes) before they find the data missing, touching little of
# it; for the multi target only what is really used counts (the RSS limit),
# and inputs stay at 64 KiB, enough for every format's headers.
extra_flags() {
  if [[ $1 == multi ]]; then echo "-malloc_limit_mb=16384 -max_len=65536"; fi
}

mkdir -p "$build/findings"
status=0
for target in "${chosen[@]}"; do
  seed "$target"
  echo "== $target: $seconds s"
  if ! (cd "$build/findings" &&
    "$(binary "$target")" -max_total_time="$seconds" -timeout="$(time_limit "$target")" \
      -rss_limit_mb=2048 $(extra_flags "$target") -print_final_stats=1 \
      "$build/corpus/$target" \
      2>"$build/$target.log"); then
    echo "finding in $target; see $build/$target.log and $build/findings"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^#[0-9]+ *DONE" "$build/$target.log" | tail -2 || true
done
exit $status
