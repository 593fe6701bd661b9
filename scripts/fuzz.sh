#!/usr/bin/env bash
# Fuzzes the harnesses under fuzz/ with libFuzzer: builds them with clang
# (-fsanitize=fuzzer,address,undefined) in build-fuzz/, makes the seeds, then
# runs TARGET (a harness name, default every harness) for SECONDS each
# (default 60). FUZZ_JOBS harnesses run at once (default 1). New inputs gather
# in build-fuzz/corpus/<name>/; a finding is saved under
# build-fuzz/findings/<name>/ and makes the script fail: copy it to
# fuzz/regress/<name>/ once fixed.
set -euo pipefail
source "$(dirname "$0")/env.sh"
target=${1:-all}
seconds=${2:-60}
jobs=${FUZZ_JOBS:-1}

bash "$TOP/scripts/install-deps.sh"
cd "$TOP"
configure build-fuzz "address,undefined" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVI_FUZZ=ON -DVI_BUILD_TESTS=OFF -DVI_BUILD_BENCH=OFF
if [ "$target" = all ]; then
  cmake --build build-fuzz -j"$JOBS" --target fuzzers
  names=$(cd fuzz && ls *.cpp | sed 's/\.cpp$//')
else
  [ -f "fuzz/$target.cpp" ] || { echo "no harness fuzz/$target.cpp" >&2; exit 2; }
  cmake --build build-fuzz -j"$JOBS" --target "fuzz_$target"
  names=$target
fi
bash scripts/fuzz-seeds.sh build-fuzz/seeds

export ASAN_OPTIONS=detect_leaks=1:handle_segv=1:allow_user_segv_handler=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() { # run_one <name>: 0 when the run ends without a finding
  local n=$1
  mkdir -p "build-fuzz/corpus/$n" "build-fuzz/findings/$n"
  local dirs=("build-fuzz/corpus/$n")
  for d in "build-fuzz/seeds/$n" "fuzz/corpus/$n" "fuzz/regress/$n"; do
    [ -d "$d" ] && dirs+=("$d")
  done
  if "build-fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 \
      -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$n/" "${dirs[@]}" \
      >"build-fuzz/findings/$n.log" 2>&1; then
    echo "fuzz $n: no finding in ${seconds}s ($(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "build-fuzz/findings/$n.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $n: FINDING, see build-fuzz/findings/$n.log and build-fuzz/findings/$n/" >&2
    return 1
  fi
}

failed=0
running=0
for n in $names; do
  run_one "$n" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
