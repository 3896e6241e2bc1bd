#!/usr/bin/env bash
# Looking back and marking all read, on stores of 100,000 messages, as ratios
# against the caught-up poll (the view that marks nothing, QUERY_STRING=mark=no,
# of a user who heard everything, after their first look built the view
# index) measured in the same run:
#   (a) older notifications from the newest with a search that matches
#       nothing (mark=no&older=99999999999999999999&find=...): the most a
#       request reads, 20,000 messages;
#   (b) marking all read (POST mark=no&ackupto=99999999999999999999) of
#       100,000 unheard messages, and of 300 unheard ones newer than 100,000
#       heard; every run starts from the same copy of its store; beside them
#       an acknowledgement of 5 of the 300 (ack=), which writes the same
#       seen list of 100,000 keys once, as marking all read does;
# each in processor time (user + system) and in the time the store's lock
# is held (strace, stopping only at fcntl: from taking byte 0 of the lock
# file to giving it back; marking all read takes it twice, both summed and
# the longer one shown). The site's `critical` expression is set on every
# store, so marking all read reads and matches every text.
#
#   bench/history.sh BUILD_DIR
#
# BUILD_DIR needs heraldix and bench/bench_make_store (-DHERALDIX_BENCH=ON).
# BENCH_ROUNDS (default 3) sets how many times each group is measured in
# turn; figures are medians of all runs.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build folder}" && pwd)
rounds=${BENCH_ROUNDS:-3}
user='CORP\demo'
newest=99999999999999999999
export TZ=UTC

fail() {
  echo "bench: $*" >&2
  exit 1
}

for tool in strace python3; do command -v $tool >/dev/null || fail "$tool is missing"; done
for program in heraldix bench/bench_make_store; do
  [[ -x $build/$program ]] || fail "$program missing in $build"
done
heraldix=$build/heraldix

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/times"

# registry DIR: the settings of an installation in DIR, a critical expression included.
registry() {
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"="x"\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000000a\n"critical"="on server srv[0-9]+ volume Q:"\n' \
    "$1" >"$1.reg"
}

# make_store DIR COUNT [-seen USER]: an installation whose store has COUNT messages.
make_store() {
  mkdir -p "$1"
  registry "$1"
  # shellcheck disable=SC2016 # the $ references belong to the templates
  printf 'Content-Type: text/html\n\nspeak\n$HDX::table\n$HDX::message\n' >"$1/Speak.templ"
  # shellcheck disable=SC2016
  printf 'Content-Type: text/html\n\nnospeak\n$HDX::table\n$HDX::message\n' >"$1/NoSpeak.templ"
  "$build/bench/bench_make_store" "${@:3}" "$1" "$2" >/dev/null || fail "could not build $1"
}

# request NAME DIR RUNS METHOD QUERY BODY EXPECT [PRISTINE]
request() {
  python3 "$here/history_requests.py" "$heraldix" "$2.reg" "$user" "$3" "$work/times/$1" \
    "$4" "$5" "$6" "$7" ${8:+"$8" "$2"} || fail "$1 failed"
}

# column N of the median row of $work/times/NAME (1: processor, 2: wall)
median() {
  sort -g -k"$2" "$work/times/$1" | awk -v c="$2" '{ v[NR] = $c } END {
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio_row() {
  awk -v fig="$1" -v m="$(median "$2" "$4")" -v f="$(median "$3" "$4")" 'BEGIN {
    printf "%-58s %9.2f ms %9.2f ms %8.2fx\n", fig, m * 1000, f * 1000, m / f }'
}

# lock_hold NAME DIR METHOD QUERY BODY [PRISTINE]: appends "<summed> <longest>"
# seconds the store's lock was held by one traced request to $work/times/NAME.
lock_hold() {
  if [[ -n ${6:-} ]]; then
    rm -rf "$2"
    cp -a "$6" "$2"
  fi
  printf '%s' "$5" | HERALDIX_REGISTRY=$2.reg AUTH_USER=$user REQUEST_METHOD=$3 QUERY_STRING=$4 \
    CONTENT_LENGTH=${#5} strace -f --seccomp-bpf -ttt -e trace=fcntl -o "$work/strace" \
    "$heraldix" >/dev/null || fail "traced $1 failed"
  awk '/l_start=0, l_len=1/ && /F_WRLCK/ && / = 0$/ && !taken { taken = $2 }
       /l_start=0, l_len=1/ && /F_UNLCK/ && taken { d = $2 - taken; sum += d; if (d > most) most = d; taken = 0 }
       END { if (!sum) exit 1; printf "%.6f %.6f\n", sum, most }' \
    "$work/strace" >>"$work/times/$1" || fail "no lock hold found in the trace of $1"
}

echo "bench: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg) at start, $rounds rounds"
make_store "$work/heard" 100000 -seen "$user"
make_store "$work/unheard" 100000
make_store "$work/u300" 100000 -seen "$user"
for ((i = 0; i < 300; i++)); do
  HERALDIX_REGISTRY=$work/u300.reg "$heraldix" -addtext "incident event $i" || fail "an add failed"
done
# Each user's first look builds their view index, as on a site in use.
for store in heard unheard u300; do
  request first "$work/$store" 1 GET mark=no "" "C.Limits"
done
ackfive=ack=$(HERALDIX_REGISTRY=$work/u300.reg AUTH_USER=$user REQUEST_METHOD=GET QUERY_STRING=mark=no \
  "$heraldix" | sed -n 's/^\tC\.Key "\([0-9]*\)"$/\1/p' | head -5 | paste -sd+)
[[ $ackfive == ack=*+*+*+*+* ]] || fail "no 5 unheard keys to acknowledge"
mv "$work/unheard" "$work/unheard.pristine"
mv "$work/u300" "$work/u300.pristine"

search="mark=no&older=$newest&find=matches+nothing"
markall="mark=no&claimer=benchbrowser&ackupto=$newest"
for ((r = 0; r < rounds; r++)); do
  request poll "$work/heard" 5 GET mark=no "" "C.Limits"
  request search "$work/heard" 5 GET "$search" "" "C.Older"
  request mark100k "$work/unheard" 2 POST "" "$markall" 'C.Marked "100000"' "$work/unheard.pristine"
  request mark300 "$work/u300" 3 POST "" "$markall" 'C.Marked "300"' "$work/u300.pristine"
  request ack5 "$work/u300" 3 POST "" "mark=no&$ackfive" 'C.Unheard "295"' "$work/u300.pristine"
  for ((i = 0; i < 3; i++)); do
    lock_hold poll_hold "$work/heard" GET mark=no ""
    lock_hold search_hold "$work/heard" GET "$search" ""
    lock_hold mark100k_hold "$work/unheard" POST "" "$markall" "$work/unheard.pristine"
    lock_hold mark300_hold "$work/u300" POST "" "$markall" "$work/u300.pristine"
    lock_hold ack5_hold "$work/u300" POST "" "mark=no&$ackfive" "$work/u300.pristine"
  done
done

printf '\n%-58s %12s %12s %9s\n' figure measured "against" ratio
ratio_row "(a) older/find from the newest, 20,000 read: processor" search poll 1
ratio_row "(b) ackupto marking 100,000 unheard: processor" mark100k poll 1
ratio_row "(b) ackupto marking 300 unheard: processor" mark300 poll 1
ratio_row "(b) ackupto marking 300 vs an ack= of 5: processor" mark300 ack5 1
ratio_row "(a) older/find from the newest: lock held" search_hold poll_hold 1
ratio_row "(b) ackupto 100,000: lock held, both holds summed" mark100k_hold poll_hold 1
ratio_row "(b) ackupto 100,000: lock held, the longer hold" mark100k_hold poll_hold 2
ratio_row "(b) ackupto 300: lock held, both holds summed" mark300_hold poll_hold 1
ratio_row "(b) ackupto 300: lock held, the longer hold" mark300_hold poll_hold 2
ratio_row "(b) ackupto 300 vs an ack= of 5: lock held, summed" mark300_hold ack5_hold 1
echo "bench: load $(cut -d' ' -f1-3 /proc/loadavg) at end; times are medians of all runs"
