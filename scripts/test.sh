#!/usr/bin/env bash
# Installs dependencies, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. --tsan: builds the threading suites with ThreadSanitizer
# (in build-tsan/) and runs them. --all: both. Exits non-zero on any failure.
set -euo pipefail
source "$(dirname "$0")/env.sh"
mode=${1:-asan}

bash "$TOP/scripts/install-deps.sh"
cd "$TOP"
# Includes follow the module table before anything is built.
python3 "$TOP/scripts/check-deps.py" --graph

run_asan() {
  configure build "address,undefined"
  cmake --build build -j"$JOBS"
  (cd build && ctest --output-on-failure -j"$JOBS" -L all)
}
run_tsan() {
  configure build-tsan "thread" -DVI_BUILD_BENCH=OFF
  cmake --build build-tsan -j"$JOBS" --target tsan_tests
  (cd build-tsan && ctest --output-on-failure -j"$JOBS" -L tsan)
}

case "$mode" in
  asan) run_asan ;;
  --tsan) run_tsan ;;
  --all) run_asan; run_tsan ;;
  *) echo "usage: $0 [--tsan|--all]" >&2; exit 2 ;;
esac
