# Sourced by the benchmark scripts; they define fail() and $work.

# sample NAME RUNS [VAR=VALUE...] -- COMMAND: measures COMMAND RUNS times with
# hyperfine (no shell between; one warm-up run first unless RUNS is 1) and
# appends the wall times in seconds to $work/times/NAME.
sample() {
  local name=$1 runs=$2
  shift 2
  local vars=()
  while [[ $1 != -- ]]; do
    vars+=("$1")
    shift
  done
  shift
  local command
  printf -v command '%q ' "$@"
  env "${vars[@]}" hyperfine -N --style none --warmup $((runs > 1)) --runs "$runs" \
    --export-json "$work/last.json" "$command" >/dev/null 2>"$work/last.err" ||
    { cat "$work/last.err" >&2; fail "$name: a run failed"; }
  jq -r '.results[0].times[]' "$work/last.json" >>"$work/times/$name"
}
