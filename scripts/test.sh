#!/usr/bin/env bash
# Installs dependencies, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. --tsan: builds the threading suites with ThreadSanitizer
# (in build-tsan/) and runs them. --all: both. Exits non-zero on any failure.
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

run_asan() {
  phase asan-configure configure build "address,undefined"
  phase asan-build cmake --build build -j"$JOBS"
  phase asan-tests bash -c "cd build && ctest --output-on-failure -j$JOBS -L all"
}
run_tsan() {
  phase tsan-configure configure build-tsan "thread" -DVI_BUILD_BENCH=OFF
  phase tsan-build cmake --build build-tsan -j"$JOBS" --target tsan_tests
  phase tsan-tests bash -c "cd build-tsan && ctest --output-on-failure -j$JOBS -L tsan"
}

case "$mode" in
  asan) run_asan ;;
  --tsan) run_tsan ;;
  --all) run_asan; run_tsan ;;
  *) echo "usage: $0 [--tsan|--all]" >&2; exit 2 ;;
esac
