#!/usr/bin/env bash
# An incident: events and page views arrive together. Measures, in one run,
# 300 adds alone and 300 adds racing 50 page views of users who have never
# looked (each finds all 5,000 stored messages new, so each view holds the
# lock for a while and rewrites a seen list of 5,000 keys), and prints the
# slowest add of each as a ratio: page views must not make an add wait.
#
#   bench/incident.sh [BUILD_DIR]     (default: the build folder beside bench/)
#
# BENCH_INCIDENT_ROUNDS (default 3) sets the rounds; figures are medians.
# BENCH_BASELINE=/path/to/heraldix adds the same storm with another build of
# the program, for a before/after figure. Exits 1 when a run fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
rounds=${BENCH_INCIDENT_ROUNDS:-3}
export TZ=UTC

cmake --build "$build" -j2 --target heraldix bench_make_store bench_incident_storm >/dev/null
heraldix=$build/heraldix
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Installation directory $1 with its registry file $1.reg and both templates.
# shellcheck disable=SC2016 # the $ references belong to the templates
install_root() {
  mkdir -p "$1"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n' \
    "$1" >"$1.reg"
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
}

# storm NAME PROGRAM ADDS VIEWS: one storm on a fresh copy of the store;
# appends "slowest_add slowest_view" to $work/NAME.
storm() {
  rm -rf "$work/s"
  install_root "$work/s"
  cp "$work/base/Heraldix.db" "$work/s/"
  sync
  local result
  result=$(HERALDIX_REGISTRY=$work/s.reg "$build/bench/bench_incident_storm" "$3" "$4" "$2") ||
    { echo "incident: $1: runs failed: $result" >&2; exit 1; }
  read -r _ _ slowest_add slowest_view failures <<<"$result"
  ((failures == 0)) || { echo "incident: $1: $failures runs failed" >&2; exit 1; }
  echo "$slowest_add $slowest_view" >>"$work/$1"
}

median() {
  cut -d' ' -f"$2" "$work/$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

install_root "$work/base"
"$build/bench/bench_make_store" "$work/base" 5000
echo "incident: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start, $rounds rounds"
for ((r = 0; r < rounds; r++)); do
  storm adds "$heraldix" 300 0
  storm incident "$heraldix" 300 50
  if [[ -n ${BENCH_BASELINE:-} ]]; then storm baseline "$BENCH_BASELINE" 300 50; fi
done
printf '%-52s %10s %10s\n' figure seconds ratio
adds=$(median adds 1)
show() { awk -v f="$1" -v m="$2" -v b="$adds" 'BEGIN { printf "%-52s %10.2f %9.2fx\n", f, m, m / b }'; }
show "slowest of 300 adds alone" "$adds"
show "slowest of 300 adds racing 50 views" "$(median incident 1)"
show "slowest of the 50 views" "$(median incident 2)"
if [[ -n ${BENCH_BASELINE:-} ]]; then
  show "baseline: slowest of 300 adds racing 50 views" "$(median baseline 1)"
  show "baseline: slowest of the 50 views" "$(median baseline 2)"
fi
echo "incident: load $(cut -d' ' -f1-3 /proc/loadavg) at end; ratios against the adds alone"
