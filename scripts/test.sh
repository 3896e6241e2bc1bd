#!/usr/bin/env bash
# Runs every test of Heraldix: installs what is missing, builds, runs the unit
# and black-box tests, runs them again under AddressSanitizer and UBSan, runs
# each fuzzer for a bounded time, the browser tests against real Apache (in
# Chromium and in Firefox ESR) and, as root, the Debian package's test
# (installs, serves and purges it). Each stage ends with a line that says how
# long it took.
#
# The one-at-a-time tests (ctest label `serial`: lock waits, kills mid-write,
# storms) run in the normal build only, the program as it ships: they judge
# how long runs wait for each other and what a kill between two of its writes
# leaves, and those moments are the optimised build's. The sanitizer build
# runs every other test, which reach the same code. The serial tests mostly
# wait, so they run beside the sanitizer build and the fuzzers, and are done
# before the browser tests, which time the page's intervals.
#
# Compilers run through ccache when it is there (scripts/install-deps.sh
# installs it), so a run after another one recompiles only what changed, also
# in a fresh clone elsewhere.
#
# Environment: FUZZ_SECONDS (per harness, default 60), SKIP_E2E=1, SKIP_FUZZ=1,
# SKIP_SANITIZE=1, SKIP_PACKAGE=1 to leave out a stage while working.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
fuzz_seconds=${FUZZ_SECONDS:-60}
started=$(date +%s)

current="" current_started=0
# Ends the current stage with its wall time, then begins the next one (if named).
stage() {
  [ -z "$current" ] || printf -- '---- %s: %d s\n' "$current" $(( $(date +%s) - current_started ))
  current=$*
  current_started=$(date +%s)
  [ -z "$current" ] || printf '\n==== %s\n' "$current"
}
serial_pid="" serial_log=""
# On a failure: the failing stage's time, and the one-at-a-time tests, should
# they still run, stopped with what they said so far.
finish() {
  local status=$?
  if [ -n "$serial_pid" ]; then
    kill -TERM -- "-$serial_pid" 2>/dev/null || true
    wait "$serial_pid" 2>/dev/null || true
    echo "---- The one-at-a-time tests, stopped when another stage failed:"
    cat "$serial_log"
  fi
  [ -z "$serial_log" ] || rm -f "$serial_log"
  [ "$status" = 0 ] || { stage; echo "FAILED after $(( $(date +%s) - started )) s" >&2; }
}
trap finish EXIT

stage "Installing what is missing"
scripts/install-deps.sh build test serve browser

if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # Paths below the checkout are hashed relative to it, whichever folder it is
  # in (debug information then names the folder of the run that compiled it).
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
fi

stage "Build and test"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2
serial_log=$(mktemp)
# A process group of their own, to be stopped whole should the run fail.
setsid bash -c 'cd build && exec ctest -L serial --output-on-failure --timeout 1200' \
  >"$serial_log" 2>&1 &
serial_pid=$!
(cd build && ctest -j2 -LE serial --output-on-failure --timeout 300)

if [ -z "${SKIP_SANITIZE:-}" ]; then
  stage "Build and test with AddressSanitizer and UBSan"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DHERALDIX_SANITIZE=ON >/dev/null
  cmake --build build-asan -j2
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
     UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest -j2 -LE serial --output-on-failure --timeout 300)
fi

if [ -z "${SKIP_FUZZ:-}" ]; then
  stage "Fuzzing, ${fuzz_seconds}s per harness"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHERALDIX_FUZZ=ON -DHERALDIX_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j2
  scripts/run-fuzzers.sh build-fuzz "$fuzz_seconds"
fi

stage "The one-at-a-time tests (lock waits, kills, storms) of the normal build"
serial_status=0
wait "$serial_pid" || serial_status=$?
serial_pid=""
cat "$serial_log"
[ "$serial_status" = 0 ]

if [ -z "${SKIP_E2E:-}" ]; then
  stage "The talking page in headless Chromium and Firefox ESR behind Apache"
  # ctest ran the browser code's unit tests already.
  SKIP_WEB_UNIT=1 tests/e2e/run.sh "$root/build"
fi

if [ -z "${SKIP_PACKAGE:-}" ]; then
  if [ "$(id -u)" = 0 ]; then
    stage "The Debian package: build, install, Apache with Basic and Kerberos, nginx, purge"
    # The package builds as Debian builds it, in a folder of its own: no ccache.
    env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER tests/package/run.sh
  else
    stage "The Debian package's test needs root: left out"
  fi
fi

stage
printf '\n==== All tests passed in %d s\n' $(( $(date +%s) - started ))
