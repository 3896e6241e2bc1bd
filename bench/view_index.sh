#!/usr/bin/env bash
# The start page's poll (the view that marks nothing, QUERY_STRING=mark=no)
# with the per-user view index, as ratios measured in one run:
#   - a caught-up user's poll on a 100k store against the same on a 1k store,
#     in processor time (user + system), after the user's first full look
#     (goal: at most 1.3x);
#   - the same when 10 events were added since that user's last view (the
#     events are added, and what came before acknowledged, unmeasured);
#   - bench_page_floor (take the lock, open the store, read the seen list,
#     walk back to the 101st heard message) on both stores, which shows what
#     reading a caught-up user's seen list alone costs on the bigger one;
#   - with BASELINE_BUILD_DIR, the same polls of a build without the index;
#   - the time the store's lock is held by one caught-up poll on the 100k
#     store (strace, stopping only at fcntl: from taking byte 0 of the lock
#     file to giving it back), median of 5 polls;
#   - one -addtext on the 100k store, which has a view index beside it,
#     against bench_add_floor (goal: at most 1.2x), and with
#     BASELINE_BUILD_DIR against the baseline's -addtext (wall time).
#
#   bench/view_index.sh BUILD_DIR [BASELINE_BUILD_DIR]
#
# BUILD_DIR needs heraldix, bench/bench_make_store and bench/bench_add_floor
# (-DHERALDIX_BENCH=ON); BASELINE_BUILD_DIR needs heraldix. BENCH_ROUNDS
# (default 4) sets how many times each group is measured in turn; figures
# are medians of all runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
base=${2:+$(cd "$2" && pwd)}
rounds=${BENCH_ROUNDS:-4}
user='CORP\demo'
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}

for tool in hyperfine jq strace python3; do command -v $tool >/dev/null || fail "$tool is missing"; done
for program in heraldix bench/bench_make_store bench/bench_add_floor bench/bench_page_floor; do
  [[ -x $build/$program ]] || fail "$program missing in $build"
done
[[ -z $base || -x $base/heraldix ]] || fail "heraldix missing in $base"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/times"

# make_store DIR COUNT: an installation whose store has COUNT messages, all
# heard by $user.
make_store() {
  mkdir -p "$1"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n' \
    "$1" >"$1.reg"
  # shellcheck disable=SC2016 # the $ references belong to the templates
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  # shellcheck disable=SC2016
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
  "$build/bench/bench_make_store" -seen "$user" "$1" "$2" || fail "could not build $1"
}

# views SIDE PROGRAM: measures both kinds of poll on both stores, appending
# to $work/times/SIDE_{caught,ten}_{1k,100k}.
views() {
  local side=$1 program=$2 size
  for size in 1k 100k; do
    python3 "$here/cpu_views.py" "$program" "$work/$side-$size.reg" "$user" caught-up 5 \
      "$work/times/${side}_caught_$size" || fail "$side caught-up poll failed"
    python3 "$here/cpu_views.py" "$program" "$work/$side-$size.reg" "$user" ten-new 3 \
      "$work/times/${side}_ten_$size" || fail "$side poll after 10 events failed"
  done
}

floors() {
  local size
  for size in 1k 100k; do
    python3 "$here/cpu_views.py" "$build/bench/bench_page_floor" - "$user" floor 5 \
      "$work/times/floor_$size" "$work/new-$size" || fail "the page floor failed"
  done
}

# column N of the median row of $work/times/NAME (1: processor, 2: wall)
median() {
  sort -g -k"$2" "$work/times/$1" | awk -v c="$2" '{ v[NR] = $c } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio_row() {
  awk -v fig="$1" -v m="$(median "$2" "$4")" -v f="$(median "$3" "$4")" -v goal="$5" 'BEGIN {
    r = m / f
    verdict = goal == "-" ? "info" : (r <= goal ? "met" : "MISSED")
    printf "%-56s %9.2f ms %9.2f ms %7.2fx  %s\n", fig, m * 1000, f * 1000, r, verdict }'
}

# lock_hold PROGRAM REGISTRY: milliseconds from taking byte 0 of the lock
# file to giving it back, in one caught-up poll.
lock_hold() {
  HERALDIX_REGISTRY=$2 AUTH_USER=$user REQUEST_METHOD=GET QUERY_STRING=mark=no \
    strace -f --seccomp-bpf -ttt -e trace=fcntl -o "$work/strace" "$1" >/dev/null ||
    fail "traced poll failed"
  awk '/l_start=0, l_len=1/ && /F_WRLCK/ && / = 0$/ && !taken { taken = $2 }
       /l_start=0, l_len=1/ && /F_UNLCK/ && taken && !given { given = $2 }
       END { if (!taken || !given) exit 1; printf "%.6f\n", given - taken }' \
    "$work/strace" || fail "no lock hold found in the trace"
}

# lock_holds NAME PROGRAM REGISTRY: five polls' lock holds into $work/times/NAME.
lock_holds() {
  local i
  for ((i = 0; i < 5; i++)); do echo "$(lock_hold "$2" "$3") 0" >>"$work/times/$1"; done
}

# adds NAME COMMAND: eight timed runs of COMMAND, which adds to the add store.
adds() {
  env HERALDIX_REGISTRY="$work/add.reg" hyperfine -N --style none --warmup 1 --runs 8 \
    --export-json "$work/last.json" "$2" >/dev/null || fail "an add failed"
  jq -r '.results[0].times[]' "$work/last.json" | sed 's/$/ 0/' >>"$work/times/$1"
}

echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start, $rounds rounds"
sides=(new)
[[ -n $base ]] && sides+=(base)
for side in "${sides[@]}"; do
  make_store "$work/$side-1k" 1000
  make_store "$work/$side-100k" 100000
done
make_store "$work/add" 100000
# The first full look of each store builds its index (the baseline's too: it just walks).
for side in "${sides[@]}"; do
  program=$build/heraldix
  [[ $side == base ]] && program=$base/heraldix
  for size in 1k 100k; do
    python3 "$here/cpu_views.py" "$program" "$work/$side-$size.reg" "$user" caught-up 1 "$work/first"
  done
done
python3 "$here/cpu_views.py" "$build/heraldix" "$work/add.reg" "$user" caught-up 1 "$work/first"
[[ -f $work/new-100k/Heraldix.views.db ]] || fail "the first look wrote no view index"

for ((r = 0; r < rounds; r++)); do
  views new "$build/heraldix"
  floors
  [[ -n $base ]] && views base "$base/heraldix"
  adds add "$build/heraldix -addtext bench_add"
  [[ -n $base ]] && adds base_add "$base/heraldix -addtext bench_add"
  adds add_floor "$build/bench/bench_add_floor $work/add bench_add"
  lock_holds hold "$build/heraldix" "$work/new-100k.reg"
  [[ -n $base ]] && lock_holds base_hold "$base/heraldix" "$work/base-100k.reg"
done

printf '\n%-56s %12s %12s %8s\n' figure measured against ratio
ratio_row "caught-up poll, 100k vs 1k store, processor time" new_caught_100k new_caught_1k 1 1.3
ratio_row "poll after 10 new events, 100k vs 1k, processor time" new_ten_100k new_ten_1k 1 1.3
ratio_row "caught-up poll, 100k vs 1k store, wall time" new_caught_100k new_caught_1k 2 -
ratio_row "page floor (reads the seen list), 100k vs 1k, processor" floor_100k floor_1k 1 -
ratio_row "caught-up poll vs page floor, 100k, processor" new_caught_100k floor_100k 1 -
if [[ -n $base ]]; then
  ratio_row "baseline: caught-up poll, 100k vs 1k, processor" base_caught_100k base_caught_1k 1 -
  ratio_row "baseline: after 10 new events, 100k vs 1k, processor" base_ten_100k base_ten_1k 1 -
  ratio_row "caught-up poll on 100k, this build vs baseline" new_caught_100k base_caught_100k 1 -
fi
ratio_row "one -addtext on 100k (view index beside it) vs floor" add add_floor 1 1.2
[[ -n $base ]] && ratio_row "one -addtext on 100k, this build vs baseline" add base_add 1 -
if [[ -n $base ]]; then
  ratio_row "lock held by a caught-up poll on 100k, vs baseline" hold base_hold 1 -
else
  printf '%-56s %9.2f ms\n' "lock held by a caught-up poll on 100k" "$(median hold 1)e3"
fi
echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at end; times are medians of all runs"
