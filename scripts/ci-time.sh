#!/usr/bin/env bash
# Times .ci/run the way a new machine runs it: a fresh clone of REF (default
# HEAD) in a temporary folder, an empty compiler cache, JOBS=2 pinned to the
# CPUs CI_CPUS (default 6,7) with taskset (CI_CPUS=any: no pinning, JOBS as
# given, for a shared machine; then read the CPU column, not the wall).
# Prints the wall and CPU (user+sys) time of each phase, each tree's compile
# and link CPU time, the slowest 20 compile and link steps by CPU time, the
# slowest 10 CTest entries, the number of CTest entries and of GoogleTest
# cases run. The run's
# output, the CTest lists and the sorted names of the GoogleTest cases run
# stay in the folder printed at the end (KEEP=1 also keeps the clone and its
# build trees).
#   bash scripts/ci-time.sh [REF]
set -euo pipefail
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ref=${1:-HEAD}
cpus=${CI_CPUS:-6,7}
if [ "$cpus" = any ]; then
  jobs=${JOBS:-2}
  pin=()
else
  jobs=$(awk -F, '{ print NF }' <<<"$cpus")
  pin=(taskset -c "$cpus")
fi
commit=$(git -C "$TOP" rev-parse --verify "$ref^{commit}")
if [ "$ref" = HEAD ] && [ -n "$(git -C "$TOP" status --porcelain --untracked-files=no)" ]; then
  echo "ci-time: uncommitted changes are not in the clone" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
src=$work/src
git clone -q --no-checkout "$TOP" "$src"
git -C "$src" -c advice.detachedHead=false checkout -q "$commit"
mkdir "$work/ccache"

phases=$work/phases
: >"$phases"
echo "ci-time: $(git -C "$src" log -1 --format='%h %s') on CPUs $cpus (JOBS=$jobs), log in $work/ci.log"
t0=$(date +%s.%N)
status=0
(cd "$src" && CCACHE_DIR=$work/ccache JOBS=$jobs VI_PHASE_LOG=$phases VI_STEP_CPU_LOG=$work/steps \
  /usr/bin/time -f '%e %U %S' -o "$work/total" "${pin[@]}" bash .ci/run) >"$work/ci.log" 2>&1 || status=$?

printf '\n%-16s %9s %9s\n' phase "wall" "cpu"
awk '{ printf "%-16s %8.1fm %8.1fm\n", $1, $2 / 60, $3 / 60 }' "$phases"
# (a failed run puts a line of its own first)
read -r wall user sys < <(tail -1 "$work/total") || true
awk -v w="$wall" -v u="$user" -v s="$sys" 'BEGIN { printf "%-16s %8.1fm %8.1fm\n", "total", w / 60, (u + s) / 60 }'
echo ".ci/run exit status: $status"

# The steps' CPU times (scripts/step-cpu.sh).
if [ -f "$work/steps" ]; then
  echo
  awk -F'\t' '{ kind = ($2 ~ /\.(o|pch|gch)$/) ? "compile" : "link"; tree = ($2 ~ /^build-tsan\//) ? "tsan" : "asan"
    n[tree " " kind]++; t[tree " " kind] += $1 }
    END { for (k in t) printf "%-14s %5d steps %8.1f CPU-minutes\n", k, n[k], t[k] / 60 }' "$work/steps" | sort
  echo
  echo "slowest compile and link steps (CPU):"
  sort -rn "$work/steps" | awk -F'\t' 'NR <= 20 { printf "%8.1fs  %s\n", $1, $2 }'
fi

echo
echo "slowest CTest entries (wall):"
grep -h 'Test *#[0-9]*:.*sec$' "$work/ci.log" | awk '{ printf "%8.1fs  %s\n", $(NF - 1), $4 }' | sort -rn | awk 'NR <= 10'

echo
for d in build:all build-tsan:tsan; do
  label=${d#*:}
  d=${d%:*}
  [ -d "$src/$d" ] || continue
  (cd "$src/$d" && ctest -N -L "$label") >"$work/ctest-N-$d.txt"
  entries=$(awk '/^Total Tests:/ { print $3 }' "$work/ctest-N-$d.txt")
  # The GoogleTest reports of the run (scripts/test.sh has them written).
  cases=$(grep -o "^$d: [0-9]* GoogleTest cases run" "$work/ci.log" | awk '{ print $2 }' || true)
  cat "$src/$d"/gtest-results/*.xml 2>/dev/null |
    sed -n 's/.*<testcase name="\([^"]*\)".*status="run".*classname="\([^"]*\)".*/\2.\1/p' |
    sort >"$work/gtest-cases-$d.txt"
  echo "$d: $entries CTest entries (label $label), ${cases:-?} GoogleTest cases run"
done

if [ "${KEEP:-0}" != 1 ]; then
  rm -rf "$src" "$work/ccache"
fi
echo "ci-time: results in $work"
exit "$status"
