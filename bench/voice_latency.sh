#!/usr/bin/env bash
# From an add to the start page's voice, in Chromium and in Firefox ESR (see
# bench/voice_latency.mjs): waiting for news against looking at intervals.
#   bench/voice_latency.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
"$here/../scripts/install-deps.sh" serve browser
(cd "$here/../tests/e2e" && npm ci --no-audit --no-fund --loglevel=error)
for engine in chromium firefox; do
  HERALDIX_BROWSER=$engine node "$here/voice_latency.mjs" "$build"
done
