#!/usr/bin/env bash
# lvx_hit_bench.sh [BUILD_DIR] [OLD_BUILD_DIR]: the viewer at the terminal
# against its engine and the tools of the field, on a warm cache, over a
# large file of English-like text whose last line alone holds the texts
# searched for:
#   End with its exact line count                    vs  wc -l
#   Find, hit on the last line, code page 437 view   vs  grep -c -i -F (C.UTF-8)
#   Find in the UTF-8 view: an ASCII text, one holding k and s, and two
#   non-ASCII texts ("Größe", "журнал")              vs  the same grep
# lvx runs in tmux and is timed from the key to the status line showing the
# new row, by lvx_screen_wait.py, which sleeps until the pane writes so that
# it takes no processor time from lvx while lvx works; lvx_engine_bench
# times the same steps without a terminal, and Down on the first screen
# shows what the terminal and that wait take by themselves ("key to
# screen"). Each
# round runs every step once for each build (alternating with the old build
# when one is given) and once for the peer, so that all see the same load;
# the ratios are given per round with their range.
# BUILD_DIR (default ../build-bench) and OLD_BUILD_DIR hold bin/lvx and
# bin/lvx_engine_bench. The text (LVX_HIT_MIB MiB, default 1024) goes to
# $LVX_BENCH_DIR (default /tmp/lvx_hit_bench) and is made once; rounds:
# LVX_BENCH_ROUNDS (3).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
new=${1:-$here/../build-bench}
old=${2:-}
rounds=${LVX_BENCH_ROUNDS:-3}
mib=${LVX_HIT_MIB:-1024}
out=${LVX_BENCH_DIR:-/tmp/lvx_hit_bench}
for tool in tmux python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
for b in "$new" ${old:+"$old"}; do
  [[ -x $b/bin/lvx && -x $b/bin/lvx_engine_bench ]] || { echo "no lvx or lvx_engine_bench in $b/bin" >&2; exit 1; }
done
mkdir -p "$out"
text=$out/english_${mib}m.txt
last_line="Last of all, a zephyr of jackdaws: Größe, журнал."
if [[ ! -f $text ]]; then
  # Sentences of common words, chosen with a skew like that of English;
  # 64 MiB of them repeated up to the size, then the one line searched for.
  awk -v target=$((64 * 1024 * 1024)) 'BEGIN {
    srand(27)
    n = split("the of and to a in that is was he for it with as his on be at by I had not are but from or have an they which one you were her all she there would their we him been has when who will more no if out so said what up its about into than them can only other new some could time these two may then do first any my now such like our over man me even most made after also did many before must through back years where much your way well down should because each just those people mr how too little state good very make world still own see men work long get here between both life being under never day same another know while last might us great old year off come since against go came right used take three place himself around again few house every public american however home whole during without part found always away something fact though water less once school point thing course give hand end until order became half family among enough ever general far line full city group began country form whether perhaps white room already problem quite second number question large night turn almost often best", w, " ")
    size = 0
    while (size < target) {
      k = 6 + int(rand() * 22); s = ""
      for (j = 0; j < k; j++) {
        r = rand(); x = w[1 + int(n * r * r * r)]
        if (j == 0) x = toupper(substr(x, 1, 1)) substr(x, 2)
        s = s (j ? " " : "") x
        if (rand() < 0.06) s = s ","
      }
      print s "."; size += length(s) + 2
    }
  }' > "$out/piece.txt"
  piece=$(stat -c %s "$out/piece.txt")
  bytes=$((mib * 1024 * 1024 - ${#last_line} - 16))
  for ((i = 0; i * piece < bytes; i++)); do cat "$out/piece.txt"; done |
    head -c "$bytes" > "$text.part"
  printf '\n%s\n' "$last_line" >> "$text.part"
  mv "$text.part" "$text"
  rm -f "$out/piece.txt"
fi
# Warm the page cache the way any file read from disk is held: the files
# are dropped from it and read back (a file just written may be held page
# by page instead, which the system keeps until it drops the file; lvx
# then reads where it would map).
python3 -c 'import os, sys
for name in sys.argv[1:]:
    fd = os.open(name, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)' "$text"
cat "$text" > /dev/null
lines=$(wc -l < "$text")  # the last line, holding the hits, ends the file
rows=$((lines + 1))       # the viewer's empty row after the last line

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
range() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s..%s", lo, hi }'; }
# Every timed program runs in a session of its own, as lvx does under tmux:
# with the scheduler's autogroups each session gets its own share of the
# processors, and a program sharing this script's session would be slowed
# by whatever else runs there.
timed() {  # timed CMD...: wall seconds of one run, output thrown away
  local TIMEFORMAT='%R' t
  t=$({ time setsid -w "$@" > /dev/null 2>&1; } 2>&1) || true
  echo "$t"
}

session=lvxhit$$
poll=${LVX_BENCH_POLL:-0.02}
stop_lvx() { tmux kill-session -t "$session" 2>/dev/null || true; }
trap stop_lvx EXIT
start_lvx() {  # start_lvx LVX CHARSET
  stop_lvx
  tmux new-session -d -s "$session" -x 80 -y 25 "exec env KV_CHARSET=$2 '$1' '$text'"
  wait_for "F10Quit"
}
# The waits that are not timed poll the screen; the timed ones go through
# lvx_screen_wait.py.
wait_for() {  # wait_for TEXT
  local deadline=$(($(date +%s) + 120))
  until tmux capture-pane -t "$session" -p 2>/dev/null | grep -qF -- "$1"; do
    (($(date +%s) < deadline)) || { echo "timed out waiting for: $1" >&2; tmux capture-pane -t "$session" -p >&2; exit 1; }
    sleep "$poll"
  done
}
key_to_row() {  # key_to_row KEY N: seconds from KEY to the status line showing Row:N
  python3 "$here/lvx_screen_wait.py" "$session" "$1" "$2"
}
terminal_end() {  # terminal_end LVX: seconds from End to the last screen
  local t
  start_lvx "$1" cp437
  t=$(key_to_row End $((rows - 22))) || exit 1
  stop_lvx
  echo "$t"
}
terminal_floor() {  # terminal_floor LVX: seconds from Down to row 2, no work
  local t
  start_lvx "$1" cp437
  t=$(key_to_row Down 2) || exit 1
  stop_lvx
  echo "$t"
}
terminal_find() {  # terminal_find LVX CHARSET TEXT: seconds from Enter to the hit row
  local t
  start_lvx "$1" "$2"
  tmux send-keys -t "$session" F4; wait_for " Find text "
  tmux send-keys -t "$session" -l "$3"; wait_for "$3"
  t=$(key_to_row Enter "$lines") || exit 1
  stop_lvx
  echo "$t"
}
engine() {  # engine BENCH end|find [TEXT] [--utf8]: wall seconds inside the driver
  local bench=$1 step=$2; shift 2
  local args=(--runs 1 --only "$step")
  [[ $step == find ]] && args+=(--find "$1") && shift
  setsid -w "$bench" "$text" "${args[@]}" "$@" | awk -v s="$step" '$1 == "best" && $2 == s { print $3 }'
}

# Steps: name, view, text.
steps=("find437|cp437|zephyr" "find8|utf8|zephyr" "find8ks|utf8|jackdaws"
       "find8de|utf8|Größe" "find8ru|utf8|журнал")
builds=(new ${old:+old})
declare -A ratios
add() { ratios[$1]="${ratios[$1]:-} $2"; }
for ((round = 1; round <= rounds; round++)); do
  line="round $round:"
  wc_t=$(timed wc -l "$text")
  for b in "${builds[@]}"; do
    dir=$new; [[ $b == old ]] && dir=$old
    te=$(terminal_end "$dir/bin/lvx"); ee=$(engine "$dir/bin/lvx_engine_bench" end)
    add "$b end/wc" "$(ratio "$te" "$wc_t")"; add "$b end engine/wc" "$(ratio "$ee" "$wc_t")"
    add "$b end terminal/engine" "$(ratio "$te" "$ee")"
    line+=" [$b End $te s, engine $ee s, key to screen $(terminal_floor "$dir/bin/lvx") s]"
  done
  line+=" wc -l $wc_t s;"
  for step in "${steps[@]}"; do
    IFS='|' read -r name view needle <<< "$step"
    g=$(LC_ALL=C.UTF-8 timed grep -c -i -F "$needle" "$text")
    for b in "${builds[@]}"; do
      dir=$new; [[ $b == old ]] && dir=$old
      tf=$(terminal_find "$dir/bin/lvx" "$view" "$needle")
      flags=(); [[ $view == utf8 ]] && flags=(--utf8)
      ef=$(engine "$dir/bin/lvx_engine_bench" find "$needle" "${flags[@]}")
      add "$b $name/grep" "$(ratio "$tf" "$g")"; add "$b $name engine/grep" "$(ratio "$ef" "$g")"
      add "$b $name terminal/engine" "$(ratio "$tf" "$ef")"
      line+=" [$b $name $tf s, engine $ef s]"
    done
    line+=" grep $g s;"
  done
  echo "$line"
done
echo "File: $text, $(stat -c %s "$text") bytes, $lines lines; ratios per round (range):"
if ((${#ratios[@]} > 0)); then
  printf '%s\n' "${!ratios[@]}" | sort | while read -r key; do
    read -r -a values <<< "${ratios[$key]}"
    echo "  $key: ${values[*]} ($(range "${values[@]}"))"
  done
fi
