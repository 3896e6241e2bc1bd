#!/usr/bin/env bash
# Installs the Debian packages Heraldix needs to build and test, when missing.
# Usage: scripts/install-deps.sh [build|test|serve|browser|package]...   (default: build)
#   build    compile heraldix (its CMake project also wants GoogleTest) and
#            inspect stores with the db5.3 tools
#   test     the sanitizer and fuzzer builds, and ccache, which keeps compiled
#            files for the next run of scripts/test.sh
#   serve    Apache for the page
#   browser  headless Chromium, Firefox ESR and Node.js for the browser test, and a real voice
#            (speech-dispatcher with espeak-ng, played into a PulseAudio null sink)
#            for it; python3 holds a byte of the store's lock in one of its tests;
#            Alertmanager delivers alerts to the events endpoint in another
#   package  build and check the Debian package, and its test: a Kerberos
#            realm, mod_auth_gssapi, nginx with fcgiwrap
set -euo pipefail

declare -A groups=(
  [build]="cmake g++ make libdb5.3++-dev zlib1g-dev libre2-dev nlohmann-json3-dev db5.3-util
          libgtest-dev googletest"
  [test]="clang libclang-rt-dev ccache"
  [serve]="apache2 apache2-utils"
  [browser]="chromium firefox-esr speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
             pulseaudio pulseaudio-utils python3 prometheus-alertmanager"
  [package]="build-essential debhelper fakeroot lintian git curl socat man-db krb5-kdc
             krb5-admin-server krb5-user libapache2-mod-auth-gssapi nginx fcgiwrap"
)
# Node.js may come from elsewhere than Debian (with npm inside): look for the
# commands, and install Debian's packages only when they are missing.
declare -A commands=([nodejs]=node [npm]=npm)

wanted=()
for group in "${@:-build}"; do
  if [ "$group" = browser ]; then
    for package in "${!commands[@]}"; do
      command -v "${commands[$package]}" >/dev/null || wanted+=("$package")
    done
  fi
  for package in ${groups[$group]}; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" \
      || wanted+=("$package")
  done
done
[ ${#wanted[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Missing packages (run as root): ${wanted[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${wanted[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}"
