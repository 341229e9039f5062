#!/usr/bin/env bash
# lvx_utf8_bench.sh [BUILD_DIR]: the viewer's search in the UTF-8 view
# against grep, on a warm cache, through the same 1 GiB of text as
# lvx_bench.sh (the file is shared when it is there already):
#   a non-ASCII text that is not in the file, UTF-8 view
#                                  vs  grep -c -i -F under LC_ALL=C.UTF-8
#   an ASCII text, UTF-8 view      vs  the same grep
#   the same ASCII text, code page 437 view
#                                  vs  grep -c -i -F under LC_ALL=C
#   the non-ASCII texts in the code page 437 view, as the viewer searched
#   them before it had a UTF-8 view
# Only the engine is timed (lvx_engine_bench --only find), in rounds that
# alternate with grep so that both see the same load; each ratio is given
# for wall time and for processor time (user + system), best of the rounds
# and their range. BUILD_DIR should be a Release build (default
# ../build-bench, built here when it has no lvx_engine_bench yet). Files go
# to bench/out (or $LVX_BENCH_DIR); LVX_BENCH_ROUNDS sets the rounds (5);
# LVX_UTF8_WORDS the non-ASCII texts (default "Größe журнал").
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
if [[ ! -x $build/bin/lvx_engine_bench ]]; then
  "$here/../scripts/setup.sh"
  "$here/../scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
engine=$(cd "$build/bin" && pwd)/lvx_engine_bench
rounds=${LVX_BENCH_ROUNDS:-5}
out=${LVX_BENCH_DIR:-$here/out}
read -r -a words <<< "${LVX_UTF8_WORDS:-Größe журнал}"
ascii="Quick Brown Cat"
mkdir -p "$out"

big=$out/text_1g.txt
gib=$((1024 * 1024 * 1024))
if [[ ! -f $big || $(stat -c %s "$big") -ne $gib ]]; then
  awk 'BEGIN { for (i = 1; ; i++) printf "%08d the quick brown fox jumps over the lazy dog %s\n", i, substr("abcdefghijklmnopqrstuvwxyz0123456789", 1, i % 37) }' |
    head -c "$gib" > "$big" || true  # awk ends by SIGPIPE
fi
cat "$big" > /dev/null  # warm the page cache

timed() {  # timed CMD...: "wall cpu" of one run, output thrown away
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" > /dev/null 2>&1; } 2>&1) || true
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<< "$t"
}
engine_find() {  # engine_find TEXT [--utf8]: "wall cpu" of a search that finds nothing
  local result
  result=$("$engine" "$big" --runs 1 --only find --find "$@")
  grep -q "^run 1 find .* not-found" <<< "$result" ||
    { echo "lvx_engine_bench found the text:" >&2; echo "$result" >&2; exit 1; }
  awk '$1 == "best" && $2 == "find" { printf "%.3f %.3f", $3, $5 }' <<< "$result"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s..%s", lo, hi }'; }

compare() {  # compare NAME LOCALE TEXT [--utf8]
  local name=$1 locale=$2 text=$3; shift 3
  local -a rw=() rc=()
  local round gw gc ew ec
  for ((round = 1; round <= rounds; round++)); do
    read -r gw gc <<< "$(LC_ALL=$locale timed grep -c -i -F "$text" "$big")"
    read -r ew ec <<< "$(engine_find "$text" "$@")"
    echo "  round $round: grep ($locale) $gw/$gc, search $ew/$ec  (wall/cpu s)"
    rw+=("$(ratio "$ew" "$gw")"); rc+=("$(ratio "$ec" "$gc")")
  done
  echo "$name: search / grep -c -i -F ($locale): wall ${rw[*]} (range $(range "${rw[@]}")), cpu range $(range "${rc[@]}")"
}

for word in "${words[@]}"; do
  compare "UTF-8 view, \"$word\"" C.UTF-8 "$word" --utf8
  # What the same bytes cost in the code page 437 view, for comparison.
  compare "Code page 437 view, \"$word\"" C.UTF-8 "$word"
done
compare "UTF-8 view, \"$ascii\"" C.UTF-8 "$ascii" --utf8
compare "Code page 437 view, \"$ascii\"" C "$ascii"
