#!/usr/bin/env bash
# Critical expressions in an incident, each figure a ratio to a baseline
# measured in the same run:
#   1. the mark=no view of a user with 100 unheard 2 KiB messages, for each
#      expression of a table of costly ones and the README's examples, against
#      the same view without the setting (goal: at most 3x);
#   2. an add started while such views run back to back, with the costliest
#      expression, against an add alone (goal: at most 1 s more);
#   3. on a store of 100,000 messages a user has not heard: the view with and
#      without the setting (wall time, peak memory, and how long it holds the
#      store's lock, traced with strace), and an add during such views against
#      an add alone: what the view's lock costs the console.
#
#   bench/critical.sh BUILD_DIR
#
# BUILD_DIR needs heraldix and bench/bench_make_store (bench/run.sh builds
# both; or cmake -DHERALDIX_BENCH=ON). BENCH_RUNS (default 20) sets the runs
# of each figure; figures are medians, with the slowest add beside them.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
runs=${BENCH_RUNS:-20}
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}

for tool in hyperfine jq strace bc; do command -v $tool >/dev/null || fail "$tool is missing"; done
[[ -x /usr/bin/time ]] || fail "/usr/bin/time is missing (apt-get install time)"
program=$build/heraldix
[[ -x $program && -x $build/bench/bench_make_store ]] || fail "heraldix or bench_make_store missing in $build"

work=$(mktemp -d)
loop=
trap '[[ -n $loop ]] && kill "$loop" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/times"
source "$(dirname "${BASH_SOURCE[0]}")/sample.sh"

median() {
  sort -g "$work/times/$1" | awk '{ v[NR] = $1 } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
slowest() { sort -g "$work/times/$1" | tail -1; }

# lock_hold NAME REGISTRY: how long one view holds the store's byte (from the
# fcntl that takes byte 0 to the one that gives it back), traced by strace on
# fcntl alone; appended in seconds to $work/times/NAME.
lock_hold() {
  HERALDIX_REGISTRY=$2 AUTH_USER='CORP\fresh' REQUEST_METHOD=GET QUERY_STRING=mark=no \
    strace -f --seccomp-bpf -ttt -e trace=fcntl -o "$work/trace" "$program" >/dev/null
  awk '/F_SETLKW?, \{l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0,/ && / = 0$/ { t = $2 }
       /F_SETLK, \{l_type=F_UNLCK, l_whence=SEEK_SET, l_start=0,/ && t { print $2 - t; exit }' \
    "$work/trace" >>"$work/times/$1"
}

# registry DIR [EXPRESSION]: the settings file of installation DIR; the
# expression as the registry editor writes it (backslash and quote escaped).
registry() {
  local critical=""
  if [[ $# -gt 1 ]]; then
    local escaped=${2//\\/\\\\}
    critical="\"critical\"=\"${escaped//\"/\\\"}\""
  fi
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000003c\n%s\n' \
    "$1" "$critical" >"$1.reg"
}

# shellcheck disable=SC2016 # the $ references belong to the templates
templates() {
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
}

view() { # view REGISTRY
  HERALDIX_REGISTRY=$1 AUTH_USER='CORP\fresh' REQUEST_METHOD=GET QUERY_STRING=mark=no "$program"
}

nested=$(printf '(%.0s' {1..20})a$(printf ')*%.0s' {1..20})b
expressions=(
  '^critical:'
  'link down|csw-0[0-9]'
  '.*(down|unreachable).*'
  '(\w+\s?)+unreachable'
  '((\w+)\s*)*:'
  '(a+)+b'
  "$nested"
)

# 1. 100 unheard messages of 2 KiB.
small=$work/small
mkdir -p "$small"
templates "$small"
registry "$small"
words='link flap on core switch CSW-01 port Gi1/0/24 peer 10.20.30.40 seen by the poller again '
text=$(printf "%s" "$(for _ in $(seq 30); do printf '%s' "$words"; done)" | head -c 2040)
for i in $(seq 100); do
  HERALDIX_REGISTRY=$small.reg "$program" -addtext "$text $i" || fail "add $i failed"
done
[[ $(view "$small.reg" | grep -c 'C.Key') == 100 ]] || fail "the small store's view does not show 100 rows"

sample none "$runs" HERALDIX_REGISTRY="$small.reg" AUTH_USER='CORP\fresh' REQUEST_METHOD=GET \
  QUERY_STRING=mark=no -- "$program"
base=$(median none)
printf '1. mark=no view, 100 unheard 2 KiB messages (median of %d; without the setting %.1f ms)\n' \
  "$runs" "$(echo "$base * 1000" | bc -l)"
printf '   %-45s %10s %8s\n' expression ms ratio
for i in "${!expressions[@]}"; do
  expression=${expressions[$i]}
  registry "$small" "$expression"
  view "$small.reg" >/dev/null 2>"$work/err"
  [[ -s $work/err ]] && fail "the expression $expression was refused: $(cat "$work/err")"
  sample "e$i" "$runs" HERALDIX_REGISTRY="$small.reg" AUTH_USER='CORP\fresh' REQUEST_METHOD=GET \
    QUERY_STRING=mark=no -- "$program"
  t=$(median "e$i")
  printf '   %-45s %10.1f %8.2f\n' "${expression:0:45}" "$(echo "$t * 1000" | bc -l)" \
    "$(echo "$t / $base" | bc -l)"
done

# add_during NAME REGISTRY: adds while views of REGISTRY run back to back.
add_during() {
  (while :; do view "$2" >/dev/null; done) &
  loop=$!
  sleep 0.5
  sample "$1" "$runs" HERALDIX_REGISTRY="$2" -- "$program" -addtext "added during views"
  kill "$loop"
  wait "$loop" 2>/dev/null || true
  loop=
}

report_adds() { # report_adds ALONE DURING
  printf '   add alone: median %.1f ms, slowest %.1f ms; during views: median %.1f ms, slowest %.1f ms; slowest difference %.3f s\n' \
    "$(echo "$(median "$1") * 1000" | bc -l)" "$(echo "$(slowest "$1") * 1000" | bc -l)" \
    "$(echo "$(median "$2") * 1000" | bc -l)" "$(echo "$(slowest "$2") * 1000" | bc -l)" \
    "$(echo "$(slowest "$2") - $(median "$1")" | bc -l)"
}

# 2. Adds while the costliest views run.
registry "$small" "$nested"
sample add_alone "$runs" HERALDIX_REGISTRY="$small.reg" -- "$program" -addtext "added alone"
add_during add_during "$small.reg"
echo "2. adds while mark=no views with the 20-group expression run back to back (small store)"
report_adds add_alone add_during

# 3. A user who has heard none of 100,000 messages.
big=$work/big
mkdir -p "$big"
"$build/bench/bench_make_store" "$big" 100000 >/dev/null || fail "could not build the 100k store"
templates "$big"
echo "3. mark=no view of a user who heard none of 100,000 messages (median of $runs)"
for setting in none '.*(down|unreachable).*'; do
  if [[ $setting == none ]]; then registry "$big"; else registry "$big" "$setting"; fi
  name=big_${setting//[^a-z]/}
  sample "$name" "$runs" HERALDIX_REGISTRY="$big.reg" AUTH_USER='CORP\fresh' REQUEST_METHOD=GET \
    QUERY_STRING=mark=no -- "$program"
  /usr/bin/time -f %M -o "$work/rss" env HERALDIX_REGISTRY="$big.reg" AUTH_USER='CORP\fresh' \
    REQUEST_METHOD=GET QUERY_STRING=mark=no "$program" >/dev/null
  for _ in $(seq "$runs"); do lock_hold "${name}_lock" "$big.reg"; done
  printf '   %-28s %8.1f ms  peak memory %6.1f MB  lock held %6.1f ms\n' "$setting" \
    "$(echo "$(median "$name") * 1000" | bc -l)" "$(echo "$(cat "$work/rss") / 1024" | bc -l)" \
    "$(echo "$(median "${name}_lock") * 1000" | bc -l)"
done
printf '   ratio with the setting / without: %.2f\n' \
  "$(echo "$(median big_downunreachable) / $(median big_none)" | bc -l)"
sample big_add_alone "$runs" HERALDIX_REGISTRY="$big.reg" -- "$program" -addtext "added alone"
add_during big_add_during "$big.reg"
echo "   adds while those views (with the setting) run back to back:"
report_adds big_add_alone big_add_during
