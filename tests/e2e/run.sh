#!/bin/bash
# Runs the browser tests against the program in BUILD_DIR: real Apache, real
# headless Chromium. Installs what they need when it is missing (Debian
# packages as root; playwright-core from npm). A screenshot of the start page
# lands in tests/e2e/artifacts/.
#
#   tests/e2e/run.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: tests/e2e/run.sh BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

missing=()
command -v apache2 >/dev/null || [ -x /usr/sbin/apache2 ] || missing+=(apache2)
command -v htpasswd >/dev/null || missing+=(apache2-utils)
[ -x /usr/bin/chromium ] || missing+=(chromium)
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "run.sh: missing packages: ${missing[*]} (apt-get install them as root)" >&2
    exit 1
  fi
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

cd "$here"
npm ci --no-audit --no-fund --loglevel=error
mkdir -p artifacts
HERALDIX_BUILD_DIR="$build" node --test speech_lines.test.js page.test.js demo.test.js
