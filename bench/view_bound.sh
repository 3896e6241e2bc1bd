#!/usr/bin/env bash
# The page's view in an incident, against a baseline build measured in the
# same run:
#   - a caught-up user's view (QUERY_STRING=x) on a 100k store against the
#     same view on a 1k store, for both builds (goal: at most 1.3x);
#   - the mark=no poll of a user who has heard nothing on the 100k store:
#     wall time of the run (the lock is held for nearly all of it), bytes of
#     the answer and peak memory (maximum resident set), for both builds.
#
#   bench/view_bound.sh BUILD_DIR BASELINE_BUILD_DIR
#
# BUILD_DIR needs heraldix and bench/bench_make_store; BASELINE_BUILD_DIR
# needs heraldix. BENCH_ROUNDS (default 4) sets how many times each group is
# measured in turn; figures are medians of all runs. BENCH_INSTRUCTIONS=1
# adds the instructions of one run of each (valgrind), which the machine's
# load does not change.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
base=$(cd "${2:?baseline build folder}" && pwd)
rounds=${BENCH_ROUNDS:-4}
user='CORP\demo'
fresh='CORP\fresh'
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}

for tool in hyperfine jq; do command -v $tool >/dev/null || fail "$tool is missing"; done
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is missing (apt-get install time)"
new_program=$build/heraldix
base_program=$base/heraldix
[[ -x $new_program && -x $base_program ]] || fail "heraldix missing in $build or $base"
[[ -x $build/bench/bench_make_store ]] || fail "bench_make_store missing in $build/bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/times"

# shellcheck disable=SC2016 # the $ references belong to the templates
make_store() {
  mkdir -p "$1"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n' \
    "$1" >"$1.reg"
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
  "$build/bench/bench_make_store" -seen "$user" "$1" "$2" || fail "could not build $1"
}

# sample NAME RUNS [VAR=VALUE...] -- COMMAND, from sample.sh beside this script.
source "$(dirname "${BASH_SOURCE[0]}")/sample.sh"

median() {
  sort -g "$work/times/$1" | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio_row() {
  awk -v fig="$1" -v m="$(median "$2")" -v f="$(median "$3")" -v goal="$4" 'BEGIN {
    r = m / f
    verdict = goal == "-" ? "info" : (r <= goal ? "met" : "MISSED")
    printf "%-52s %9.2f ms %9.2f ms %7.2fx  %s\n", fig, m * 1000, f * 1000, r, verdict }'
}

# Bytes and peak memory (KiB) of one poll of $fresh by program $1.
fresh_poll_facts() {
  HERALDIX_REGISTRY=$work/s100k.reg AUTH_USER=$fresh REQUEST_METHOD=GET QUERY_STRING=mark=no \
    /usr/bin/time -f %M -o "$work/rss" "$1" >"$work/answer" || fail "poll by $1 failed"
  echo "$(wc -c <"$work/answer") $(cat "$work/rss")"
}

echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start, $rounds rounds"
make_store "$work/s1k" 1000
make_store "$work/s100k" 100000
pristine=$(md5sum <"$work/s100k/Heraldix.db")
for ((r = 0; r < rounds; r++)); do
  for side in new base; do
    program=$new_program
    [[ $side == base ]] && program=$base_program
    sample "${side}_1k" 5 HERALDIX_REGISTRY="$work/s1k.reg" QUERY_STRING=x "AUTH_USER=$user" \
      -- "$program"
    sample "${side}_100k" 5 HERALDIX_REGISTRY="$work/s100k.reg" QUERY_STRING=x "AUTH_USER=$user" \
      -- "$program"
    sample "${side}_fresh" 2 HERALDIX_REGISTRY="$work/s100k.reg" REQUEST_METHOD=GET \
      QUERY_STRING=mark=no "AUTH_USER=$fresh" -- "$program"
  done
done
[[ $(md5sum <"$work/s100k/Heraldix.db") == "$pristine" ]] || fail "a view wrote the store"

read -r new_bytes new_rss < <(fresh_poll_facts "$new_program")
read -r base_bytes base_rss < <(fresh_poll_facts "$base_program")

printf '\n%-52s %12s %12s %8s\n' figure measured against ratio
ratio_row "caught-up view, 100k vs 1k store (this build)" new_100k new_1k 1.3
ratio_row "caught-up view, 100k vs 1k store (baseline)" base_100k base_1k -
ratio_row "caught-up view on 100k, this build vs baseline" new_100k base_100k -
ratio_row "poll of a user who heard nothing, 100k, vs baseline" new_fresh base_fresh -
printf '%-52s %12s %12s\n' "  its answer, bytes (this build, baseline)" "$new_bytes" "$base_bytes"
printf '%-52s %9s KiB %9s KiB\n' "  its peak memory (this build, baseline)" "$new_rss" "$base_rss"
if [[ ${BENCH_INSTRUCTIONS:-0} == 1 ]]; then
  command -v valgrind >/dev/null || fail "valgrind is missing"
  # instructions PROGRAM REGISTRY USER QUERY
  # A view that could not open the store still answers (503) and exits 0:
  # the answer is checked, so that its instructions are never reported.
  instructions() {
    HERALDIX_REGISTRY=$2 AUTH_USER=$3 REQUEST_METHOD=GET QUERY_STRING=$4 \
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" >"$work/counted" 2>"$work/valgrind.err"
    if grep -q '^Status: 5' "$work/counted"; then
      grep -v '^==' "$work/valgrind.err" >&2
      fail "under valgrind the view failed (a valgrind without openat2 cannot open the store)"
    fi
    grep -o 'Collected : [0-9]*' "$work/valgrind.err" | awk '{ print $3 }'
  }
  printf '\n%-52s %14s %14s %8s\n' "instructions of one run" "100k" "1k" ratio
  for side in new base; do
    program=$new_program
    [[ $side == base ]] && program=$base_program
    big=$(instructions "$program" "$work/s100k.reg" "$user" x)
    small=$(instructions "$program" "$work/s1k.reg" "$user" x)
    awk -v fig="caught-up view ($side)" -v m="$big" -v f="$small" 'BEGIN {
      printf "%-52s %13.1fM %13.1fM %7.2fx\n", fig, m / 1e6, f / 1e6, m / f }'
    fresh_count=$(instructions "$program" "$work/s100k.reg" "$fresh" mark=no)
    awk -v fig="poll of a user who heard nothing, 100k ($side)" -v m="$fresh_count" 'BEGIN {
      printf "%-52s %13.1fM\n", fig, m / 1e6 }'
  done
fi
echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at end; times are medians of all runs"
