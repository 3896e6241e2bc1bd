#!/bin/bash
# Runs the unit tests of the browser code (node's test runner, small fakes),
# then the browser tests against the program in BUILD_DIR: real Apache, in
# headless Chromium (playwright-core) and headless Firefox ESR (puppeteer-core
# over WebDriver BiDi), each with a real voice (speech-dispatcher, espeak-ng,
# played into a PulseAudio null sink). Installs what they need when it is
# missing (Debian packages as root; the node packages from npm). Screenshots
# of the start page land in tests/e2e/artifacts/; each engine's wall time is
# printed at the end.
#
# Every file runs in Chromium. Firefox runs all but the files whose tests do
# not depend on the engine (chromium_only): the site's HTTP answers and
# layout, and the demo script (no browser at all); so Firefox runs the tests
# of speech and voices, of the fanfare's and alarm's audio, of the beacon of
# a closing tab and of key presses. Each file has an installation, an Apache
# and a browser of its own, so files run side by side, HERALDIX_E2E_JOBS
# (default 4) at a time per engine, and the two engines run side by side
# too: the tests mostly wait for the page's real intervals.
#
#   tests/e2e/run.sh BUILD_DIR
#   HERALDIX_BROWSERS=firefox tests/e2e/run.sh BUILD_DIR   (one engine only)
#   tests/e2e/run.sh BUILD_DIR page.test.js ...            (these files only)
#   SKIP_WEB_UNIT=1 ...     leaves out the unit tests (scripts/test.sh ran them)
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tests/e2e/run.sh BUILD_DIR [FILE.test.js...]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
shift
chosen=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
jobs=${HERALDIX_E2E_JOBS:-4}

chromium_only=(site.test.js demo.test.js)

"$here/../../scripts/install-deps.sh" serve browser

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
mkdir -p artifacts
if [ -z "${SKIP_WEB_UNIT:-}" ]; then
  TZ=UTC node --test ../web/*.test.mjs
fi

# The engine's files (node's runner starts them in the order of their
# names), or those of them named on the command line.
files_of() {
  local file
  for file in *.test.js; do
    if [ "$1" = firefox ] && [[ " ${chromium_only[*]} " == *" $file "* ]]; then continue; fi
    if [ ${#chosen[@]} -eq 0 ] || [[ " ${chosen[*]} " == *" $file "* ]]; then echo "$file"; fi
  done
}

# One engine's files; each output line starts with the engine's name, its
# wall time goes to LOGS/ENGINE.time.
run_engine() {
  local engine=$1 started status=0
  local -a mine
  mapfile -t mine < <(files_of "$engine")
  [ ${#mine[@]} -gt 0 ] || return 0
  started=$(date +%s)
  HERALDIX_BROWSER="$engine" HERALDIX_BUILD_DIR="$build" \
    node --test --test-concurrency="$jobs" "${mine[@]}" 2>&1 | sed -u "s/^/$engine | /" |
    tee "$logs/$engine.log" || status=$?
  echo "$engine: $(( $(date +%s) - started )) s" >"$logs/$engine.time"
  return "$status"
}

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
declare -A pids
for engine in ${HERALDIX_BROWSERS:-chromium firefox}; do
  [[ "$engine" =~ ^(chromium|firefox)$ ]] || { echo "no browser engine $engine" >&2; exit 2; }
  printf '\n==== Browser tests in %s: %s\n' "$engine" "$(files_of "$engine" | tr '\n' ' ')"
  run_engine "$engine" &
  pids[$engine]=$!
done
# Each engine runs to its end, also when the other failed.
failed=()
for engine in "${!pids[@]}"; do
  wait "${pids[$engine]}" || failed+=("$engine")
done
# Each failure again at the end, where a log's tail shows it: its name and
# its report up to the stack (what was expected, what came, the page's trace).
for engine in "${failed[@]}"; do
  echo "==== What failed in $engine:"
  awk -v tag="^$engine \\| +" '
    $0 ~ tag "not ok" { shown = 0; inside = 1 }
    inside && ($0 ~ tag "stack:" || $0 ~ tag "\\.\\.\\.$" || shown >= 40) { inside = 0 }
    inside { print; shown++ }' "$logs/$engine.log" | head -200 || true
done
printf '\n==== Browser test wall time per engine: %s\n' "$(cat "$logs"/*.time 2>/dev/null | paste -sd, - | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Browser tests failed in: ${failed[*]}" >&2
  exit 1
fi
