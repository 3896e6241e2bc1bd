#!/usr/bin/env bash
# Measures heraldix against floor programs of our own, all in one run on
# stores built here, and prints each figure as a ratio against its floor.
#
#   bench/run.sh [BUILD_DIR]        (default: the build folder beside bench/)
#
# BENCH_ROUNDS (default 6) sets how many times each group of commands is
# measured in turn, BENCH_STORM_ROUNDS (default 3) the same for the storms;
# the figures are medians over all rounds, so a change in the machine's load
# during the run hits both sides of a ratio alike.
# BENCH_INSTRUCTIONS=1 adds a second table: the instructions that one run of
# each single-process figure executes (valgrind), which the machine's load
# does not change.
# Exits 1 when a check fails (a run that fails, a wrong count, a wrong page),
# 0 otherwise, whether the goals are met or not.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${BENCH_ROUNDS:-6}
storm_rounds=${BENCH_STORM_ROUNDS:-3}
user='CORP\demo'
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}

# Installs a Debian package when its command is missing.
need() {
  command -v "$1" >/dev/null && return
  echo "bench: installing $2" >&2
  apt-get install -y -qq "$2" >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq "$2" >/dev/null; } ||
    fail "could not install $2"
}

build_programs() {
  [[ -f $build/CMakeCache.txt ]] || fail "$build is not a configured build folder"
  # The bench programs are left out of a plain build.
  cmake -S "$here/.." -B "$build" -DHERALDIX_BENCH=ON >/dev/null || fail "configure failed"
  cmake --build "$build" -j2 --target heraldix bench_add_floor bench_count_store \
    bench_list_floor bench_make_store bench_page_floor bench_seen_writeback bench_storm >/dev/null ||
    fail "build failed"
  heraldix=$build/heraldix
  [[ -x $heraldix ]] || heraldix=$build/app/heraldix
  [[ -x $heraldix ]] || fail "no heraldix in $build"
  bin=$build/bench
}

# Writes an installation in directory $1: registry file $1.reg and templates.
# The silent page's body begins with "nospeak", the speaking one's with "speak".
# shellcheck disable=SC2016 # the $ references belong to the templates
install_root() {
  mkdir -p "$1"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n' \
    "$1" >"$1.reg"
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
}

# Builds store directory $1 with $2 messages, all seen by $user.
make_store() {
  install_root "$1"
  "$bin/bench_make_store" -seen "$user" "$1" "$2" || fail "could not build $1"
}

# Replaces directory $2 by a copy of $1 and writes the copy to disk, so that
# no writeback of the copy lands in a measurement.
copy_store() {
  rm -rf "$2"
  cp -r "$1" "$2"
  sed "s|\"rootdir\"=\"$1\"|\"rootdir\"=\"$2\"|" "$1.reg" >"$2.reg"
  sync
}

messages_in() {
  local counts
  counts=$("$bin/bench_count_store" "$1") || fail "could not count $1"
  echo "${counts%% *}"
}

# sample NAME RUNS [VAR=VALUE...] -- COMMAND, from sample.sh beside this script.
source "$(dirname "${BASH_SOURCE[0]}")/sample.sh"

# sample_restored NAME RUNS -- COMMAND: like sample, but every run (the warm-up
# included) starts from the pristine copy of the write-back store.
sample_restored() {
  local name=$1 runs=$2
  shift 3
  local command
  printf -v command '%q ' "$@"
  hyperfine -N --style none --warmup 1 --runs "$runs" --prepare "$work/restore" \
    --export-json "$work/last.json" "$command" >/dev/null 2>"$work/last.err" ||
    { cat "$work/last.err" >&2; fail "$name: a run failed"; }
  jq -r '.results[0].times[]' "$work/last.json" >>"$work/times/$name"
}

# Appends one storm's seconds to $work/times/NAME after checking that all
# $count runs exited with 0 and exactly $count messages were added to $dir.
storm() {
  local name=$1 dir=$2 count=$3
  shift 3
  local before result
  before=$(messages_in "$dir")
  result=$("$bin/bench_storm" "$count" "$@") || fail "$name: ${result#* } runs failed"
  (($(messages_in "$dir") == before + count)) || fail "$name: not exactly $count messages added"
  echo "${result% *}" >>"$work/times/$name"
}

median() {
  sort -g "$work/times/$1" | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

minimum() {
  sort -g "$work/times/$1" | head -1
}

# row FIGURE NAME FLOOR GOAL: one line of the table. The verdict compares
# the ratio of the medians with GOAL, the highest ratio allowed, or "-" for a
# figure that is only shown; the ratio of the fastest runs is shown beside it.
row() {
  awk -v fig="$1" -v m="$(median "$2")" -v f="$(median "$3")" -v mm="$(minimum "$2")" \
    -v fm="$(minimum "$3")" -v goal="$4" 'BEGIN {
    r = m / f
    verdict = goal == "-" ? "info" : (r <= goal ? "met" : "MISSED")
    printf "%-46s %10.2f ms %10.2f ms %7.2fx %9.2fx  %-7s %s\n", fig, m * 1000, f * 1000, r,
      mm / fm, goal == "-" ? "-" : "<=" goal "x", verdict
  }'
}

# count NAME [VAR=VALUE...] -- COMMAND: writes the user-space instructions of
# one run of COMMAND to $work/instructions/NAME.
count() {
  local name=$1
  shift
  local vars=()
  while [[ $1 != -- ]]; do
    vars+=("$1")
    shift
  done
  shift
  env "${vars[@]}" valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" >/dev/null \
    2>"$work/last.err" || { cat "$work/last.err" >&2; fail "$name: the run failed"; }
  grep -o 'Collected : [0-9]*' "$work/last.err" | awk '{ print $3 }' >"$work/instructions/$name"
}

count_row() {
  awk -v fig="$1" -v m="$(cat "$work/instructions/$2")" -v f="$(cat "$work/instructions/$3")" \
    'BEGIN { printf "%-46s %13.1fM %12.1fM %7.2fx\n", fig, m / 1e6, f / 1e6, m / f }'
}

print_instructions() {
  local page=(QUERY_STRING=x "AUTH_USER=$user")
  mkdir -p "$work/instructions"
  count add HERALDIX_REGISTRY="$work/add.reg" -- "$heraldix" -addtext "bench add"
  count add_floor -- "$bin/bench_add_floor" "$work/add" "bench add"
  count list HERALDIX_REGISTRY="$work/s100k.reg" -- "$heraldix" -list
  count list_floor -- "$bin/bench_list_floor" "$work/s100k"
  count page_100k HERALDIX_REGISTRY="$work/s100k.reg" "${page[@]}" -- "$heraldix"
  count page_1k HERALDIX_REGISTRY="$work/s1k.reg" "${page[@]}" -- "$heraldix"
  count page_floor_100k -- "$bin/bench_page_floor" "$work/s100k" "$user"
  count page_floor_1k -- "$bin/bench_page_floor" "$work/s1k" "$user"
  printf '\n%-46s %14s %13s %8s\n' "instructions of one run" measured floor ratio
  count_row "(a) one -addtext, 100k store, vs add floor" add add_floor
  count_row "(b) -list of 100k vs minimal cursor walk" list list_floor
  count_row "(c) page view all seen, 100k vs 1k store" page_100k page_1k
  count_row "(c) page view all seen, 100k vs add floor" page_100k add_floor
  count_row "(c) page floor, 100k vs 1k store" page_floor_100k page_floor_1k
  count_row "(c) page view vs page floor, 100k store" page_100k page_floor_100k
}

check_list_lines() {
  HERALDIX_REGISTRY=$1.reg "$heraldix" -list >"$work/list.heraldix" || fail "-list failed"
  "$bin/bench_list_floor" "$1" >"$work/list.floor" || fail "list floor failed"
  cmp -s "$work/list.heraldix" "$work/list.floor" || fail "the list floor prints other lines"
}

# The page of a user who has seen everything: silent, 101 grey rows.
check_page() {
  HERALDIX_REGISTRY=$1.reg QUERY_STRING=x AUTH_USER=$user "$heraldix" >"$work/page" ||
    fail "page view failed"
  [[ $(sed -n 3p "$work/page") == nospeak ]] || fail "the page of $1 is not the silent one"
  (($(grep -c '<td width="23%" bgcolor' "$work/page") == 101)) || fail "not 101 grey rows"
  (($("$bin/bench_page_floor" "$1" "$user" | grep -c bgcolor) == 101)) ||
    fail "the page floor of $1 does not stop after 101 grey rows"
}

measure_add() {
  local base
  base=$(messages_in "$work/add")
  for ((r = 0; r < rounds; r++)); do
    sample add 8 HERALDIX_REGISTRY="$work/add.reg" -- "$heraldix" -addtext "bench add"
    sample add_floor 8 -- "$bin/bench_add_floor" "$work/add" "bench add"
    sample add_floor_plain 8 -- "$bin/bench_add_floor" -plain "$work/add" "bench add"
  done
  (($(messages_in "$work/add") == base + rounds * 3 * 9)) || fail "adds were lost"
}

measure_list() {
  for ((r = 0; r < rounds; r++)); do
    sample list 3 HERALDIX_REGISTRY="$work/s100k.reg" -- "$heraldix" -list
    sample list_floor 3 -- "$bin/bench_list_floor" "$work/s100k"
    sample dump 1 -- db5.3_dump -p "$work/s100k/Heraldix.db"
  done
}

measure_page() {
  local page=(QUERY_STRING=x "AUTH_USER=$user")
  for ((r = 0; r < rounds; r++)); do
    sample page_100k 5 HERALDIX_REGISTRY="$work/s100k.reg" "${page[@]}" -- "$heraldix"
    sample poll_100k 5 HERALDIX_REGISTRY="$work/s100k.reg" QUERY_STRING=mark=no "AUTH_USER=$user" \
      -- "$heraldix"
    sample page_1k 5 HERALDIX_REGISTRY="$work/s1k.reg" "${page[@]}" -- "$heraldix"
    sample page_floor_100k 5 -- "$bin/bench_page_floor" "$work/s100k" "$user"
    sample page_floor_1k 5 -- "$bin/bench_page_floor" "$work/s1k" "$user"
  done
}

# The store of (e): 100,000 messages, all heard by $user, of which -delbefore
# took the oldest 90,000 (their keys are still in the list), and one message
# the user has not heard, so that every view writes the list back.
make_writeback_store() {
  install_root "$work/wb"
  "$bin/bench_make_store" -seen "$user" -drop 90000 "$work/wb" 100000 || fail "could not build wb"
  HERALDIX_REGISTRY="$work/wb.reg" "$heraldix" -addtext "news" || fail "could not add to wb"
  rm -rf "$work/wb.pristine"
  cp -r "$work/wb" "$work/wb.pristine"
  printf '#!/bin/sh\nrm -rf "%s" && cp -r "%s" "%s" && sync\n' "$work/wb" "$work/wb.pristine" \
    "$work/wb" >"$work/restore"
  chmod +x "$work/restore"
}

# Keys in $user's list after one view of the variant given in "$@".
keys_after_view() {
  "$work/restore"
  "$bin/bench_seen_writeback" "$@" "$work/wb" "$user" >/dev/null || fail "write-back view failed"
  HERALDIX_REGISTRY="$work/wb.reg" "$heraldix" -list | grep -F "$user : " | wc -w
}

check_writeback() {
  local pruned unpruned
  pruned=$(keys_after_view)
  unpruned=$(keys_after_view -unpruned)
  # The list line is "DOMAIN\user : keys...": two words before the keys.
  ((pruned - 2 == 10001)) || fail "a pruned write-back kept $((pruned - 2)) keys, not 10001"
  ((unpruned - 2 == 100001)) || fail "an unpruned write-back kept $((unpruned - 2)) keys"
}

measure_writeback() {
  for ((r = 0; r < rounds; r++)); do
    sample_restored writeback_pruned 5 -- "$bin/bench_seen_writeback" "$work/wb" "$user"
    sample_restored writeback_unpruned 5 -- "$bin/bench_seen_writeback" -unpruned "$work/wb" \
      "$user"
  done
}

# The store of (f): 100,000 messages heard by $user and 5 newer ones not
# heard; $ack_keys are their keys, as the browser acknowledges them.
make_ack_store() {
  make_store "$work/ack" 100000
  local i
  for ((i = 0; i < 5; i++)); do
    HERALDIX_REGISTRY="$work/ack.reg" "$heraldix" -addtext "news $i" || fail "could not add to ack"
  done
  ack_keys=$(db5.3_dump -p "$work/ack/Heraldix.db" | sed -n '/HEADER=END/,/DATA=END/p' |
    sed '1d;$d' | awk 'NR % 2 == 1' | sed 's/^ //; s/\\00$//' | grep -E '^[0-9]+$' | tail -5 |
    paste -sd+)
  rm -rf "$work/ack.pristine"
  cp -r "$work/ack" "$work/ack.pristine"
  printf '#!/bin/sh\nrm -rf "%s" && cp -r "%s" "%s" && sync\n' "$work/ack" "$work/ack.pristine" \
    "$work/ack" >"$work/restore"
}

# One acknowledgement of the 5 keys answers the silent view and leaves all
# 100,005 keys in the list.
check_ack() {
  "$work/restore"
  HERALDIX_REGISTRY="$work/ack.reg" REQUEST_METHOD=POST QUERY_STRING="mark=no&ack=$ack_keys" \
    AUTH_USER=$user "$heraldix" >"$work/page" || fail "the acknowledgement failed"
  [[ $(sed -n 3p "$work/page") == nospeak ]] || fail "the acknowledgement left news: $ack_keys"
  (($(HERALDIX_REGISTRY="$work/ack.reg" "$heraldix" -list | grep -F "$user : " | wc -w) ==
    100005 + 2)) || fail "the acknowledgement did not add exactly 5 keys"
}

measure_ack() {
  for ((r = 0; r < rounds; r++)); do
    sample_restored view_marks_5 5 -- env HERALDIX_REGISTRY="$work/ack.reg" QUERY_STRING=x \
      "AUTH_USER=$user" "$heraldix"
    sample_restored ack_5 5 -- env HERALDIX_REGISTRY="$work/ack.reg" REQUEST_METHOD=POST \
      "QUERY_STRING=mark=no&ack=$ack_keys" "AUTH_USER=$user" "$heraldix"
  done
}

measure_storms() {
  local n
  for ((r = 0; r < storm_rounds; r++)); do
    for n in 20 100 300; do
      copy_store "$work/s100k" "$work/storm"
      HERALDIX_REGISTRY="$work/storm.reg" storm "storm_$n" "$work/storm" "$n" \
        "$heraldix" -addtext "storm add"
      copy_store "$work/s100k" "$work/storm"
      storm "storm_floor_$n" "$work/storm" "$n" "$bin/bench_add_floor" -wait "$work/storm" \
        "storm add"
    done
    copy_store "$work/s100k" "$work/storm"
    storm storm_floor_plain_100 "$work/storm" 100 "$bin/bench_add_floor" -wait -plain \
      "$work/storm" "storm add"
  done
}

print_table() {
  printf '\n%-46s %13s %13s %8s %10s  %-7s %s\n' figure "measured" "floor" ratio "fastest" \
    goal result
  row "(a) one -addtext, 100k store, vs add floor" add add_floor 1.2
  row "(a) add floor, logged vs plain store" add_floor add_floor_plain -
  row "(b) -list of 100k vs minimal cursor walk" list list_floor 1.2
  row "(b) minimal cursor walk vs db5.3_dump -p" list_floor dump -
  row "(c) page view all seen, 100k vs 1k store" page_100k page_1k 1.3
  row "(c) page view all seen, 100k vs add floor" page_100k add_floor 3
  row "(c) page floor, 100k vs 1k store" page_floor_100k page_floor_1k -
  row "(c) page view vs page floor, 100k store" page_100k page_floor_100k -
  row "(d) storm of 20 -addtext vs floor -wait" storm_20 storm_floor_20 1.2
  row "(d) storm of 100 -addtext vs floor -wait" storm_100 storm_floor_100 1.2
  row "(d) storm of 300 -addtext vs floor -wait" storm_300 storm_floor_300 1.2
  row "(d) storm of 100 floors, logged vs plain store" storm_floor_100 storm_floor_plain_100 -
  row "(e) list write-back after -delbefore, pruned" writeback_pruned writeback_unpruned -
  row "(f) ack of 5 keys vs view marking the same 5" ack_5 view_marks_5 1.2
  row "(f) mark=no poll, nothing new, vs plain view" poll_100k page_100k 1.0
  local n
  for n in 20 100 300; do
    echo "$(median "storm_$n") $(median "storm_floor_$n") $n"
  done | awk '
    { if ($1 * 100 / $3 > worst) worst = $1 * 100 / $3
      if ($2 * 100 / $3 > floor) floor = $2 * 100 / $3 }
    END { printf "%-46s %11.2f s %11.2f s   per 100 adds, slowest  <1 s    %s\n",
      "(d) storms, seconds per 100 adds", worst, floor, worst < 1 ? "met" : "MISSED" }'
}

main() {
  need hyperfine hyperfine
  need jq jq
  need db5.3_dump db5.3-util
  build_programs
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/times"
  echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start," \
    "$rounds rounds, $storm_rounds of storms"
  make_store "$work/s1k" 1000
  make_store "$work/s100k" 100000
  copy_store "$work/s100k" "$work/add"
  check_list_lines "$work/s1k"
  check_list_lines "$work/s100k"
  check_page "$work/s1k"
  check_page "$work/s100k"
  local pristine
  pristine=$(md5sum <"$work/s100k/Heraldix.db")
  measure_add
  measure_list
  measure_page
  [[ $(md5sum <"$work/s100k/Heraldix.db") == "$pristine" ]] || fail "a page view wrote the store"
  make_writeback_store
  check_writeback
  measure_writeback
  make_ack_store
  check_ack
  measure_ack
  measure_storms
  print_table
  if [[ ${BENCH_INSTRUCTIONS:-0} == 1 ]]; then
    need valgrind valgrind
    print_instructions
  fi
  echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at end; times are medians of all runs"
}

main
