#!/usr/bin/env bash
# Runs every test of Heraldix: installs what is missing, builds, runs the unit
# and black-box tests, runs them again under AddressSanitizer and UBSan, runs
# each fuzzer for a bounded time, the browser tests against real Apache (in
# Chromium and in Firefox ESR) and, as root, the Debian package's test
# (installs, serves and purges it).
#
# Environment: FUZZ_SECONDS (per harness, default 60), SKIP_E2E=1, SKIP_FUZZ=1,
# SKIP_SANITIZE=1, SKIP_PACKAGE=1 to leave out a stage while working.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
fuzz_seconds=${FUZZ_SECONDS:-60}

stage() { printf '\n==== %s\n' "$*"; }

stage "Installing what is missing"
scripts/install-deps.sh build test serve browser

stage "Build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
(cd build && ctest -j2 --output-on-failure --timeout 300)

if [ -z "${SKIP_SANITIZE:-}" ]; then
  stage "Build and test with AddressSanitizer and UBSan"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHERALDIX_SANITIZE=ON >/dev/null
  cmake --build build-asan -j2
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest -j2 --output-on-failure --timeout 300)
fi

if [ -z "${SKIP_FUZZ:-}" ]; then
  stage "Fuzzing, ${fuzz_seconds}s per harness"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHERALDIX_FUZZ=ON -DHERALDIX_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j2
  scripts/run-fuzzers.sh build-fuzz "$fuzz_seconds"
fi

if [ -z "${SKIP_E2E:-}" ]; then
  stage "The talking page in headless Chromium and Firefox ESR behind Apache"
  tests/e2e/run.sh "$root/build"
fi

if [ -z "${SKIP_PACKAGE:-}" ]; then
  if [ "$(id -u)" = 0 ]; then
    stage "The Debian package: build, install, Apache with Basic and Kerberos, nginx, purge"
    tests/package/run.sh
  else
    stage "The Debian package's test needs root: left out"
  fi
fi

stage "All tests passed"
