#!/bin/bash
# Runs the unit tests of the browser code (node's test runner, small fakes),
# then the browser tests against the program in BUILD_DIR: real Apache, and
# the same tests in each browser engine: headless Chromium (playwright-core)
# and headless Firefox ESR (puppeteer-core over WebDriver BiDi), each with a
# real voice (speech-dispatcher, espeak-ng, played into a PulseAudio null
# sink). Installs what they need when it is missing (Debian packages as root;
# the node packages from npm). Screenshots of the start page land in
# tests/e2e/artifacts/; each engine's wall time is printed at the end.
#
#   tests/e2e/run.sh BUILD_DIR
#   HERALDIX_BROWSERS=firefox tests/e2e/run.sh BUILD_DIR   (one engine only)
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tests/e2e/run.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

"$here/../../scripts/install-deps.sh" serve browser

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
mkdir -p artifacts
TZ=UTC node --test ../web/*.test.mjs

# Each engine runs to its end, also when the other failed.
times=()
failed=()
for engine in ${HERALDIX_BROWSERS:-chromium firefox}; do
  printf '\n==== Browser tests in %s\n' "$engine"
  started=$(date +%s)
  HERALDIX_BROWSER="$engine" HERALDIX_BUILD_DIR="$build" node --test \
    page.test.js resilience.test.js incident.test.js site.test.js voice.test.js critical.test.js \
    language.test.js demo.test.js \
    || failed+=("$engine")
  times+=("$engine: $(( $(date +%s) - started )) s")
done
printf '\n==== Browser test wall time per engine: %s\n' "$(IFS=,; echo "${times[*]}" | sed 's/,/, /g')"
if [ ${#failed[@]} -gt 0 ]; then
  echo "Browser tests failed in: ${failed[*]}" >&2
  exit 1
fi
