#!/usr/bin/env bash
# The events endpoint, each figure a ratio to a baseline measured in the same
# run: one `heraldix -addtext` on a fresh installation.
#   1. a request with one plain event ({"text": ...});
#   2. the largest request (just under 1 MiB: 5000 Alertmanager alerts with
#      their delivery keys), on a fresh installation; its peak memory;
#   3. the same request again (a retry: every alert passed over).
#
#   bench/events.sh BUILD_DIR
#
# BENCH_RUNS (default 10) sets the runs of each figure; figures are medians.
set -euo pipefail

build=$(cd "${1:?build folder}" && pwd)
runs=${BENCH_RUNS:-10}
program=$build/heraldix
[[ -x $program ]] || { echo "bench: no heraldix in $build" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "bench: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
token=bench-token

# fresh: a new installation in $work/inst with the events token.
fresh() {
  rm -rf "$work/inst"
  mkdir "$work/inst"
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varnholt\\Heraldix]\n"rootdir"="%s"\n"url"=""\n"browserwait1"=dword:0000001e\n"browserwait2"=dword:0000003c\n"eventtoken"="%s"\n' \
    "$work/inst" "$token" >"$work/inst/heraldix.reg"
}

# post FILE: one request to the endpoint with FILE as its body; fails unless 200.
post() {
  HERALDIX_REGISTRY=$work/inst/heraldix.reg REQUEST_METHOD=POST PATH_INFO=/events \
    CONTENT_TYPE=application/json CONTENT_LENGTH=$(stat -c %s "$1") \
    HTTP_AUTHORIZATION="Bearer $token" "$program" <"$1" >"$work/answer"
  grep -q '^Status: 200' "$work/answer" || { cat "$work/answer" >&2; exit 1; }
}

# seconds COMMAND...: the wall time of one run.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

add() { HERALDIX_REGISTRY=$work/inst/heraldix.reg "$program" -addtext "Disk full on db01"; }

echo '{"text": "Disk full on db01"}' >"$work/plain.json"
python3 - "$work/big.json" <<'PY'
import json, sys
alerts = [{"status": "firing", "labels": {"alertname": "HighLatency%d" % i, "instance": "api-%d" % i},
           "annotations": {"summary": "p99 above 2 s"}, "startsAt": "2026-12-17T10:00:00Z",
           "fingerprint": "%016x" % i} for i in range(5000)]
body = json.dumps({"version": "4", "groupKey": "{}:{}", "status": "firing", "alerts": alerts})
assert len(body) <= 1024 * 1024, len(body)
open(sys.argv[1], "w").write(body)
PY

baseline=$(for _ in $(seq "$runs"); do fresh; seconds add; done | median)
plain=$(for _ in $(seq "$runs"); do fresh; seconds post "$work/plain.json"; done | median)
big=$(for _ in $(seq "$runs"); do fresh; seconds post "$work/big.json"; done | median)
retry=$(for _ in $(seq "$runs"); do seconds post "$work/big.json"; done | median)
fresh
memory=$(HERALDIX_REGISTRY=$work/inst/heraldix.reg REQUEST_METHOD=POST PATH_INFO=/events \
  CONTENT_TYPE=application/json CONTENT_LENGTH=$(stat -c %s "$work/big.json") \
  HTTP_AUTHORIZATION="Bearer $token" /usr/bin/time -f %M "$program" <"$work/big.json" 2>&1 >/dev/null | tail -1)

ratio() { echo "scale=2; $1 / $2" | bc; }
printf 'baseline: one -addtext                         %8.4f s\n' "$baseline"
printf '1. one plain event through the endpoint        %8.2fx the baseline\n' "$(ratio "$plain" "$baseline")"
printf '2. 5000 alerts in one 1 MiB request            %8.2fx the baseline (%.3f x per alert), peak %s KiB\n' \
  "$(ratio "$big" "$baseline")" "$(echo "scale=4; $big / $baseline / 5000" | bc)" "$memory"
printf '3. the same request retried (all passed over)  %8.2fx the baseline\n' "$(ratio "$retry" "$baseline")"
