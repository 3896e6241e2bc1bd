#!/bin/bash
# Runs the unit tests of the browser code (node's test runner, small fakes),
# then the browser tests against the program in BUILD_DIR: real Apache, real
# headless Chromium, and a real voice (speech-dispatcher, espeak-ng, played
# into a PulseAudio null sink).
# Installs what they need when it is missing (Debian packages as root;
# playwright-core from npm). A screenshot of the start page lands in
# tests/e2e/artifacts/.
#
#   tests/e2e/run.sh BUILD_DIR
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
HERALDIX_BUILD_DIR="$build" node --test page.test.js resilience.test.js incident.test.js site.test.js voice.test.js \
  critical.test.js language.test.js demo.test.js
