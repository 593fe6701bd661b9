#!/usr/bin/env bash
# Installs dependencies, builds everything with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. --tsan: builds the engine
# and the threading suites with gcc and ThreadSanitizer (in build-tsan/) and
# runs them. --all: both. Exits non-zero on any failure.
# VI_PHASE_LOG=<file>: each phase appends "<name> <wall s> <cpu s>" to it
# (scripts/ci-time.sh reads it).
set -euo pipefail
source "$(dirname "$0")/env.sh"
mode=${1:-asan}

# phase <name> <command...>: runs the command, timing it when VI_PHASE_LOG is set.
phase() {
  local name=$1
  shift
  if [ -z "${VI_PHASE_LOG:-}" ]; then
    "$@"
    return
  fi
  local t0 c0
  t0=$(date +%s.%N)
  _cpu_seconds
  c0=$cpu_seconds
  "$@"
  _cpu_seconds
  awk -v n="$name" -v t0="$t0" -v t1="$(date +%s.%N)" -v c0="$c0" -v c1="$cpu_seconds" \
    'BEGIN { printf "%s %.1f %.1f\n", n, t1 - t0, c1 - c0 }' >>"$VI_PHASE_LOG"
}
# Sets cpu_seconds to the user plus system time of this shell's finished
# children. Not to be called in $(...): a subshell has children of its own.
_cpu_seconds() {
  local f
  f=$(mktemp)
  times >"$f"
  cpu_seconds=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] }
    printf "%.2f", s }' "$f")
  rm -f "$f"
}

phase install bash "$TOP/scripts/install-deps.sh"
cd "$TOP"
# Includes follow the module table before anything is built.
phase module-check python3 "$TOP/scripts/check-deps.py" --graph

# run_tests <build dir> <label>: runs the tests of the label, then prints how
# many GoogleTest cases ran (each program writes an XML report into
# <build dir>/gtest-results/).
run_tests() {
  local dir=$1 label=$2
  rm -rf "$dir/gtest-results"
  (cd "$dir" && GTEST_OUTPUT="xml:$TOP/$dir/gtest-results/" ctest --output-on-failure -j"$JOBS" -L "$label")
  echo "$dir: $(cat "$dir"/gtest-results/*.xml 2>/dev/null | grep -c '<testcase .*status="run"') GoogleTest cases run"
}
# Both builds treat warnings as errors. The ASan build is clang's (the NDK's
# compiler, and twice as fast as gcc on test code) and holds everything; the
# TSan build is gcc's and holds the engine and the threading suites, so that
# engine code only one of the two compilers accepts fails here.
# fresh_if_other <build dir> <c++ compiler>: a tree configured with another
# compiler starts over.
fresh_if_other() {
  local dir=$1 cxx=$2 have
  [ -f "$dir/CMakeCache.txt" ] || return 0
  have=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
  if [ "$(basename "$have")" != "$cxx" ]; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
}
# CI leaves the benchmarks out of the sanitizer tree (a tenth of its build;
# scripts/bench.sh builds and runs them optimised); a local run builds them.
if [ "${CI:-}" = true ]; then bench=OFF; else bench=ON; fi
run_asan() {
  fresh_if_other build clang++
  phase asan-configure configure build "address,undefined" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVI_WERROR=ON -DVI_BUILD_BENCH=${VI_TEST_BENCH:-$bench}
  phase asan-build cmake --build build -j"$JOBS"
  phase asan-tests run_tests build all
}
run_tsan() {
  fresh_if_other build-tsan g++
  phase tsan-configure configure build-tsan "thread" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DVI_BUILD_BENCH=OFF -DVI_WERROR=ON
  phase tsan-build cmake --build build-tsan -j"$JOBS" --target tsan_tests
  phase tsan-tests run_tests build-tsan tsan
}

case "$mode" in
  asan) run_asan ;;
  --tsan) run_tsan ;;
  --all) run_asan; run_tsan ;;
  *) echo "usage: $0 [--tsan|--all]" >&2; exit 2 ;;
esac
