#!/usr/bin/env bash
# lvx_bench.sh [BUILD_DIR]: drives the real lvx through tmux on large files
# and compares it, on a warm cache, with the tools of the field:
#   End with its exact line count on 1 GiB of text   vs  wc -l
#   a search that runs through the same 1 GiB        vs  grep -c -i -F
#   the first screen of a 4 GiB (sparse) file        vs  that of a 1 MiB file
#   peak memory after End on 1 GiB                   vs  on the 1 MiB file
# Files go to bench/out (or $LVX_BENCH_DIR). Prints one line per comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-lvx-app}
lvx=$(cd "$build/bin" && pwd)/lvx
out=${LVX_BENCH_DIR:-$here/out}
mkdir -p "$out"
command -v tmux >/dev/null || { echo "tmux is needed" >&2; exit 1; }
[[ -x $lvx ]] || { echo "no lvx at $lvx" >&2; exit 1; }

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
cat "$big" "$small" > /dev/null  # warm the page cache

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

session=lvxbench$$
start_lvx() {  # start_lvx FILE
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 80 -y 25 "exec '$lvx' '$1'"
}
stop_lvx() { tmux kill-session -t "$session" 2>/dev/null || true; }
trap stop_lvx EXIT
screen_has() { tmux capture-pane -t "$session" -p 2>/dev/null | grep -qF -- "$1"; }
wait_for() {  # wait_for TEXT: polls the screen until TEXT shows (60 s at most)
  local deadline=$(($(date +%s) + 60))
  until screen_has "$1"; do
    (($(date +%s) < deadline)) || { echo "timed out waiting for: $1" >&2; tmux capture-pane -t "$session" -p >&2; exit 1; }
    sleep 0.002
  done
}
wait_for_row() {  # wait_for_row N: the status line shows Row:N exactly
  local deadline=$(($(date +%s) + 60))
  until tmux capture-pane -t "$session" -p 2>/dev/null | grep -qE "Row:$1( |\$)"; do
    (($(date +%s) < deadline)) || { echo "timed out waiting for Row:$1" >&2; tmux capture-pane -t "$session" -p >&2; exit 1; }
    sleep 0.002
  done
}
lvx_pid() { tmux list-panes -t "$session" -F '#{pane_pid}'; }
peak_kib() { awk '/VmHWM/ { print $2 }' "/proc/$(lvx_pid)/status"; }

# --- End with the exact line count ---
lines=$(wc -l < "$big")
wc_time=$(best_of 3 wc -l "$big")
# The viewer numbers one more row than the file has line starts before its
# last byte (empty below the last line); End puts that row at the bottom of
# the 23-row window.
if [[ $(tail -c 1 "$big" | od -An -tx1) == *0a* ]]; then total=$((lines + 1)); else total=$((lines + 2)); fi
end_time=""
for run in 1 2 3; do
  start_lvx "$big"; wait_for "F10Quit"
  t0=$(now); tmux send-keys -t "$session" End; wait_for_row $((total - 22)); t1=$(now)
  t=$(elapsed "$t0" "$t1")
  if [[ -z $end_time ]] || awk -v a="$t" -v b="$end_time" 'BEGIN { exit !(a < b) }'; then end_time=$t; fi
  big_peak=$(peak_kib)
  stop_lvx
done
echo "End on 1 GiB ($lines lines): lvx ${end_time}s, wc -l ${wc_time}s, ratio $(ratio "$end_time" "$wc_time")"

# --- search through the whole file (the text is not in it) ---
needle="Quick Brown Cat"
grep_time=$(best_of 3 grep -c -i -F "$needle" "$big" || true)
grep_c_time=$(LC_ALL=C best_of 3 grep -c -i -F "$needle" "$big" || true)
find_time=""
for run in 1 2 3; do
  start_lvx "$big"; wait_for "F10Quit"
  tmux send-keys -t "$session" F4; wait_for " Find text "
  tmux send-keys -t "$session" -l "$needle"; wait_for "$needle"
  t0=$(now); tmux send-keys -t "$session" Enter; wait_for "Search string not found"; t1=$(now)
  t=$(elapsed "$t0" "$t1")
  if [[ -z $find_time ]] || awk -v a="$t" -v b="$find_time" 'BEGIN { exit !(a < b) }'; then find_time=$t; fi
  stop_lvx
done
echo "Search through 1 GiB: lvx ${find_time}s, grep -c -i -F ${grep_time}s, ratio $(ratio "$find_time" "$grep_time") (grep in the C locale ${grep_c_time}s, ratio $(ratio "$find_time" "$grep_c_time"))"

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

echo "Peak memory: after End on 1 GiB ${big_peak} KiB, 1 MiB file ${small_peak} KiB, ratio $(ratio "$big_peak" "$small_peak")"
