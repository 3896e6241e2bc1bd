#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a bounded time.
# Usage: scripts/run-fuzzers.sh BUILD_DIR [SECONDS_PER_HARNESS]
# Seeds come from <folder>/fuzz_corpus/<harness name without _fuzzer>/ where
# present; new inputs go to a scratch corpus, so the repo stays unchanged.
# Any crash, leak or sanitizer report fails the run (its input is kept in
# BUILD_DIR/fuzz-artifacts/).
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$build/fuzz-artifacts"

mapfile -t harnesses < <(find "$build" -type f -name '*_fuzzer' -perm -u+x | sort)
[ ${#harnesses[@]} -gt 0 ] || { echo "no fuzz harnesses in $build" >&2; exit 1; }

# One harness; its libFuzzer output goes to its own log.
fuzz_one() {
  local harness=$1 name stem scratch seed
  name=$(basename "$harness")
  stem=${name%_fuzzer}
  scratch="$build/fuzz-corpus/$stem"
  mkdir -p "$scratch"
  local seeds=()
  for seed in "$root"/*/fuzz_corpus/"$stem"; do
    [ -d "$seed" ] && seeds+=("$seed")
  done
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$scratch" "${seeds[@]}" \
    >"$build/fuzz-artifacts/$name.log" 2>&1
}

# As many harnesses at a time as there are processors: each still gets its
# full time.
jobs=$(nproc)
declare -A pids
for harness in "${harnesses[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "---- $(basename "$harness"): ${seconds}s"
  fuzz_one "$harness" &
  pids[$harness]=$!
done

failed=0
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness")
  log="$build/fuzz-artifacts/$name.log"
  status=0
  wait "${pids[$harness]}" || status=$?
  echo "---- $name"
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==|SUMMARY)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "FAILED: $name (exit $status)" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzzing: ${#harnesses[@]} harnesses, no crash"
