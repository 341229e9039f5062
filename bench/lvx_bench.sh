#!/usr/bin/env bash
# lvx_bench.sh [BUILD_DIR]: compares the file viewer, on a warm cache, with
# the tools of the field:
#   End with its exact line count on 1 GiB of text   vs  wc -l
#   a search that runs through the same 1 GiB        vs  grep -c -i -F
#                                                       (C locale and the default one)
#   the first screen of a 4 GiB (sparse) file        vs  that of a 1 MiB file
#   peak memory after End on 1 GiB                   vs  on the 1 MiB file
#   End and the first screen again in the UTF-8 text view (KV_CHARSET=utf8)
# First the engine alone: lvx_engine_bench opens the file as lvx does and
# times End and the search inside the process, in rounds that alternate
# with wc and grep so that all of them see the same load; each ratio is
# given for wall time and for processor time (user + system), with the
# range over the rounds. Then the real lvx driven through tmux, where the
# times include the terminal; the timed waits go through
# lvx_screen_wait.py, which sleeps until the pane writes instead of
# polling the screen with processes that would take the cores from lvx.
# BUILD_DIR should be a Release build (default ../build-bench, built here
# when it has no lvx yet). Files go
# to bench/out (or $LVX_BENCH_DIR). LVX_BENCH_ROUNDS sets the rounds (5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-bench}
if [[ ! -x $build/bin/lvx || ! -x $build/bin/lvx_engine_bench ]]; then
  "$here/../scripts/setup.sh"
  "$here/../scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
fi
lvx=$(cd "$build/bin" && pwd)/lvx
engine=$(cd "$build/bin" && pwd)/lvx_engine_bench
rounds=${LVX_BENCH_ROUNDS:-5}
out=${LVX_BENCH_DIR:-$here/out}
mkdir -p "$out"
for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[[ -x $lvx ]] || { echo "no lvx at $lvx" >&2; exit 1; }
[[ -x $engine ]] || { echo "no lvx_engine_bench at $engine" >&2; exit 1; }

big=$out/text_1g.txt
small=$out/text_1m.txt
sparse=$out/sparse_4g.bin
gib=$((1024 * 1024 * 1024))

make_text() {  # make_text FILE BYTES: numbered lines of varied length
  local file=$1 bytes=$2
  [[ -f $file && $(stat -c %s "$file") -eq $bytes ]] && return
  awk 'BEGIN { for (i = 1; ; i++) printf "%08d the quick brown fox jumps over the lazy dog %s\n", i, substr("abcdefghijklmnopqrstuvwxyz0123456789", 1, i % 37) }' |
    head -c "$bytes" > "$file" || true  # awk ends by SIGPIPE
}
make_text "$big" "$gib"
make_text "$small" $((1024 * 1024))
[[ -f $sparse ]] || truncate -s $((4 * gib)) "$sparse"
# Warm the page cache the way any file read from disk is held: the files
# are dropped from it and read back (a file just written may be held page
# by page instead, which the system keeps until it drops the file; lvx
# then reads where it would map).
python3 -c 'import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)' "$big" "$small"
cat "$big" "$small" > /dev/null

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
best_of() {  # best_of N CMD...: the fastest wall time of N runs
  local n=$1 best="" t0 t1 t; shift
  for ((i = 0; i < n; i++)); do
    t0=$(now); "$@" > /dev/null; t1=$(now)
    t=$(elapsed "$t0" "$t1")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

# --- the engine alone, in rounds alternating with wc and grep ---
needle="Quick Brown Cat"
# The viewer numbers one more row than the file has line starts before its
# last byte (empty below the last line).
rows_of() {
  local n; n=$(wc -l < "$1")
  if [[ $(tail -c 1 "$1" | od -An -tx1) == *0a* ]]; then echo $((n + 1)); else echo $((n + 2)); fi
}
lines=$(wc -l < "$big")
total=$(rows_of "$big")
timed() {  # timed CMD...: "wall cpu" of one run, output thrown away
  local TIMEFORMAT='%R %U %S' t
  t=$({ time "$@" > /dev/null 2>&1; } 2>&1) || true
  awk '{ printf "%.3f %.3f", $1, $2 + $3 }' <<< "$t"
}
engine_step() {  # engine_step end|find: "wall cpu" of the step inside the driver
  local result
  result=$("$engine" "$big" --runs 1 --only "$1" --find "$needle")
  case $1 in
    end) grep -q "^best end .* lines $total\$" <<< "$result" ||
           { echo "lvx_engine_bench counted other lines than $total:" >&2; echo "$result" >&2; exit 1; } ;;
    find) grep -q "^run 1 find .* not-found" <<< "$result" ||
           { echo "lvx_engine_bench found the text:" >&2; echo "$result" >&2; exit 1; } ;;
  esac
  awk -v s="$1" '$1 == "best" && $2 == s { printf "%.3f %.3f", $3, $5 }' <<< "$result"
}
declare -a r_end_w r_end_c r_find_w r_find_c r_findl_w r_findl_c
for ((round = 1; round <= rounds; round++)); do
  read -r wc_w wc_c <<< "$(timed wc -l "$big")"
  read -r end_w end_c <<< "$(engine_step end)"
  read -r gc_w gc_c <<< "$(LC_ALL=C timed grep -c -i -F "$needle" "$big")"
  read -r find_w find_c <<< "$(engine_step find)"
  read -r gl_w gl_c <<< "$(timed grep -c -i -F "$needle" "$big")"
  echo "round $round: wc -l $wc_w/$wc_c, End $end_w/$end_c, grep (C) $gc_w/$gc_c, grep (${LC_ALL:-${LANG:-default}}) $gl_w/$gl_c, search $find_w/$find_c  (wall/cpu s)"
  r_end_w+=("$(ratio "$end_w" "$wc_w")"); r_end_c+=("$(ratio "$end_c" "$wc_c")")
  r_find_w+=("$(ratio "$find_w" "$gc_w")"); r_find_c+=("$(ratio "$find_c" "$gc_c")")
  r_findl_w+=("$(ratio "$find_w" "$gl_w")"); r_findl_c+=("$(ratio "$find_c" "$gl_c")")
done
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s..%s", lo, hi }'; }
echo "Engine End on 1 GiB ($total lines) / wc -l: wall ${r_end_w[*]} (range $(range "${r_end_w[@]}")), cpu range $(range "${r_end_c[@]}")"
echo "Engine search / grep -c -i -F, C locale: wall ${r_find_w[*]} (range $(range "${r_find_w[@]}")), cpu range $(range "${r_find_c[@]}")"
echo "Engine search / grep -c -i -F, default locale: wall range $(range "${r_findl_w[@]}"), cpu range $(range "${r_findl_c[@]}")"
first_engine() {  # first_engine FILE: best wall time of opening and drawing, 5 runs
  "$engine" "$1" --runs 5 --only first | awk '$1 == "best" { print $3 }'
}
read -r ef_big <<< "$(first_engine "$sparse")"
read -r ef_small <<< "$(first_engine "$small")"
echo "Engine first screen: 4 GiB ${ef_big}s, 1 MiB ${ef_small}s, ratio $(ratio "$ef_big" "$ef_small")"

session=lvxbench$$
# How often the screen is read back. Each look starts two processes, which
# on a machine with few cores take time from lvx itself: a look every 20 ms
# disturbs it less and costs at most that much in precision.
poll=${LVX_BENCH_POLL:-0.02}
start_lvx() {  # start_lvx FILE
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 80 -y 25 "exec env KV_CHARSET=${charset:-auto} '$lvx' '$1'"
}
stop_lvx() { tmux kill-session -t "$session" 2>/dev/null || true; }
trap stop_lvx EXIT
screen_has() { tmux capture-pane -t "$session" -p 2>/dev/null | grep -qF -- "$1"; }
wait_for() {  # wait_for TEXT: polls the screen until TEXT shows (60 s at most)
  local deadline=$(($(date +%s) + 60))
  until screen_has "$1"; do
    (($(date +%s) < deadline)) || { echo "timed out waiting for: $1" >&2; tmux capture-pane -t "$session" -p >&2; exit 1; }
    sleep "$poll"
  done
}
wait_for_row() {  # wait_for_row N: the status line shows Row:N exactly
  local deadline=$(($(date +%s) + 60))
  until tmux capture-pane -t "$session" -p 2>/dev/null | grep -qE "Row:$1( |\$)"; do
    (($(date +%s) < deadline)) || { echo "timed out waiting for Row:$1" >&2; tmux capture-pane -t "$session" -p >&2; exit 1; }
    sleep "$poll"
  done
}
lvx_pid() { tmux list-panes -t "$session" -F '#{pane_pid}'; }
peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$(lvx_pid)/status"; }

# --- the real lvx through tmux: End with the exact line count ---
# End puts the last row at the bottom of the 23-row window. The same keys on
# the 1 MiB file show what the terminal round trip costs by itself.
wc_time=$(best_of 3 wc -l "$big")
tmux_end() {  # tmux_end FILE TOTAL: best of 5 End times
  local best="" t0 t1 t
  for run in 1 2 3 4 5; do
    start_lvx "$1"; wait_for "F10Quit"
    t=$(python3 "$here/lvx_screen_wait.py" "$session" End $(($2 - 22))) || exit 1
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    stop_lvx
  done
  echo "$best"
}
small_end=$(tmux_end "$small" "$(rows_of "$small")")
end_time=$(tmux_end "$big" "$total")
start_lvx "$big"; wait_for "F10Quit"
tmux send-keys -t "$session" End; wait_for_row $((total - 22))
big_peak=$(peak_kib)
stop_lvx
echo "lvx End on 1 GiB ($lines lines): lvx ${end_time}s, wc -l ${wc_time}s, ratio $(ratio "$end_time" "$wc_time") (End on 1 MiB through tmux ${small_end}s)"

# --- search through the whole file (the text is not in it) ---
grep_time=$(best_of 3 grep -c -i -F "$needle" "$big" || true)
grep_c_time=$(LC_ALL=C best_of 3 grep -c -i -F "$needle" "$big" || true)
tmux_find() {  # tmux_find FILE: best of 5 search times
  local best="" t0 t1 t
  for run in 1 2 3 4 5; do
    start_lvx "$1"; wait_for "F10Quit"
    tmux send-keys -t "$session" F4; wait_for " Find text "
    tmux send-keys -t "$session" -l "$needle"; wait_for "$needle"
    t=$(python3 "$here/lvx_screen_wait.py" "$session" Enter --text "Search string not found") || exit 1
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    stop_lvx
  done
  echo "$best"
}
small_find=$(tmux_find "$small")
find_time=$(tmux_find "$big")
echo "lvx search through 1 GiB: lvx ${find_time}s, grep -c -i -F ${grep_time}s, ratio $(ratio "$find_time" "$grep_time") (grep in the C locale ${grep_c_time}s, ratio $(ratio "$find_time" "$grep_c_time")) (search of 1 MiB through tmux ${small_find}s)"

# --- first screen: 4 GiB against 1 MiB ---
first_screen() {  # best of 5 starts until the key bar shows
  local best="" t0 t1 t
  for run in 1 2 3 4 5; do
    t0=$(now); start_lvx "$1"; wait_for "F10Quit"; t1=$(now)
    t=$(elapsed "$t0" "$t1")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    stop_lvx
  done
  echo "$best"
}
start_lvx "$small"; wait_for "F10Quit"; small_peak=$(peak_kib); stop_lvx
small_first=$(first_screen "$small")
sparse_first=$(first_screen "$sparse")
echo "First screen: 4 GiB ${sparse_first}s, 1 MiB ${small_first}s, ratio $(ratio "$sparse_first" "$small_first")"

# --- the same in the UTF-8 text view (the files are ASCII) ---
charset=utf8
utf8_end=$(tmux_end "$big" "$total")
utf8_first=$(first_screen "$small")
charset=auto
echo "UTF-8 view: End on 1 GiB ${utf8_end}s, ratio to wc -l $(ratio "$utf8_end" "$wc_time"); first screen of 1 MiB ${utf8_first}s"

echo "Peak memory: after End on 1 GiB ${big_peak} KiB, 1 MiB file ${small_peak} KiB, ratio $(ratio "$big_peak" "$small_peak")"
