#!/usr/bin/env bash
# The -list figure on its own: CPU time (user + system) and peak memory of
# heraldix -list of 100,000 messages against the minimal cursor walk
# (bench_list_floor) and, when given, another build of heraldix, all measured
# in turn in the same run.
#
#   bench/list.sh BUILD_DIR [BASELINE_HERALDIX]
#
# BENCH_ROUNDS (default 10) rounds, each running every program once; the
# output of each goes to a file in the work folder. Prints the median CPU
# seconds, the ratios and the peak resident memory. Exits 1 when a program
# fails or heraldix's lines differ from the floor's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
baseline=${2:-}
rounds=${BENCH_ROUNDS:-10}
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}
cmake -S "$here/.." -B "$build" -DHERALDIX_BENCH=ON >/dev/null || fail "configure failed"
cmake --build "$build" -j2 --target heraldix bench_list_floor bench_make_store >/dev/null ||
  fail "build failed"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store=$work/s100k
mkdir -p "$store"
printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n' \
  "$store" >"$store.reg"
"$build/bench/bench_make_store" -seen 'CORP\demo' "$store" 100000 || fail "could not build the store"

declare -A command
command[list]="env HERALDIX_REGISTRY=$store.reg $build/heraldix -list"
command[walk]="$build/bench/bench_list_floor $store"
names=(list walk)
if [[ -n $baseline ]]; then
  command[baseline]="env HERALDIX_REGISTRY=$store.reg $baseline -list"
  names+=(baseline)
fi

${command[list]} >"$work/list.out" || fail "-list failed"
${command[walk]} >"$work/walk.out" || fail "the walk failed"
cmp -s "$work/list.out" "$work/walk.out" || fail "-list prints other lines than the walk"

# One run of $1: appends "cpu_seconds max_rss_kib" to $work/$1.
measure() {
  /usr/bin/time -o "$work/time" -f '%U %S %M' ${command[$1]} >"$work/$1.out" || fail "$1 failed"
  awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time" >>"$work/$1"
}
for ((r = 0; r < rounds; r++)); do
  for name in "${names[@]}"; do measure "$name"; done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cpu() { cut -d' ' -f1 "$work/$1" | median; }
rss() { cut -d' ' -f2 "$work/$1" | sort -n | tail -n 1; }

printf '%-10s %12s %14s\n' program "cpu s (med)" "peak RSS KiB"
for name in "${names[@]}"; do printf '%-10s %12s %14s\n' "$name" "$(cpu "$name")" "$(rss "$name")"; done
ratio() { awk -v a="$(cpu "$1")" -v b="$(cpu "$2")" 'BEGIN { printf "%.2fx", (b > 0 ? a / b : 0) }'; }
echo "-list vs walk: $(ratio list walk) (goal <= 1.2x)"
[[ -n $baseline ]] && echo "-list vs baseline: $(ratio list baseline); baseline vs walk: $(ratio baseline walk)"
exit 0
