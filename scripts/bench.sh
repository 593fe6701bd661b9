#!/usr/bin/env bash
# Builds the benchmarks optimised (build-bench/: -O2, NDEBUG, no sanitizers),
# runs every bench_* program with repetitions and prints one table of
# medians: each BM_<Path>_Ours beside its BM_<Path>_Peer, with the ratio
# peer time / ours time (above 1 = ours is faster).
#
#   bash scripts/bench.sh            every program
#   bash scripts/bench.sh FILTER     programs whose name matches FILTER (a
#                                    regex, e.g. base_mem or 'protocol|mem')
# Environment: BENCH_REPS (default 5), BENCH_MIN_TIME (seconds per run,
# default 0.2), BENCH_FILTER (a --benchmark_filter regex inside the programs).
# The JSON of each program stays in build-bench/results/.
set -euo pipefail
source "$(dirname "$0")/env.sh"
filter=${1:-.}
reps=${BENCH_REPS:-5}
min_time=${BENCH_MIN_TIME:-0.2}
jobs=$(( JOBS < 4 ? JOBS : 4 ))

bash "$TOP/scripts/install-deps.sh"
cd "$TOP"

cmake -S "$TOP" -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DJAVA_HOME="$JAVA_HOME" -DVI_SANITIZE= -DVI_BUILD_TESTS=OFF -DVI_BUILD_BENCH=ON >/dev/null

programs=()
for src in bench/*.cpp; do
  name=bench_$(basename "$src" .cpp)
  if [[ $name =~ $filter ]]; then programs+=("$name"); fi
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "bench: no program matches '$filter'" >&2
  exit 2
fi
cmake --build build-bench -j"$jobs" --target "${programs[@]}" >&2

results=build-bench/results
mkdir -p "$results"
jsons=()
for p in "${programs[@]}"; do
  out=$results/$p.json
  echo "bench: running $p" >&2
  # (Debian's libbenchmark warns that it was built as DEBUG: that is the
  # harness library itself, not the code under measurement.)
  args=(--benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true
        --benchmark_min_time="$min_time" --benchmark_enable_random_interleaving=true --benchmark_out="$out" --benchmark_out_format=json)
  if [ -n "${BENCH_FILTER:-}" ]; then args+=(--benchmark_filter="$BENCH_FILTER"); fi
  "build-bench/$p" "${args[@]}" >/dev/null
  jsons+=("$out")
done

python3 "$TOP/scripts/bench_table.py" "${jsons[@]}"
