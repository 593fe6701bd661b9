#!/usr/bin/env bash
# Time share of POIMask's own geometry inside a real POI layout, by sampling:
# runs BM_PoiLayout_Ours of the optimised poi_layout benchmark under
# `perf record -e cpu-clock` (no hardware counters needed) and counts
#   geometry  samples whose innermost frame is the mask's own code
#             (POIMask, MaskKept, MaskGeneral, RemakeOffsets, OffsetsOf)
#   masker    samples under CLableMasker::Emplace called from that code
# and prints geometry / masker: the part of a mask the geometry adds on top
# of the masker reserving the same rectangles.
#
#   scripts/poi-mask-share.sh [bench_poi_layout] [runs]
# CORE (default 7) pins the runs; SECONDS_PER_RUN (default 3) sets their length.
set -euo pipefail
bin="${1:-build-bench/bench_poi_layout}"
runs="${2:-3}"
core="${CORE:-7}"
secs="${SECONDS_PER_RUN:-3}"
[ -x "$bin" ] || { echo "no benchmark at $bin (build it with scripts/bench.sh)" >&2; exit 2; }
command -v perf >/dev/null || { echo "perf is not installed" >&2; exit 2; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

share() {
    python3 -c '
import sys
GEOM = ("CPOIData8MaskKept", "CPOIData11MaskGeneral", "CPOIData13RemakeOffsets",
        "CPOIData9OffsetsOf", "CPOIData7POIMask")
geom = masker = other = 0
def take(stack):
    global geom, masker, other
    if not stack or not any("BM_PoiLayout_Ours" in f for f in stack):
        return
    if any(g in stack[0] for g in GEOM):
        geom += 1
    elif any(g in f for f in stack for g in GEOM):
        if any("CLableMasker7Emplace" in f for f in stack):
            masker += 1
        else:
            other += 1
stack = []
for line in sys.stdin:
    if not line.strip():
        take(stack); stack = []
    elif line[0] in " \t":
        parts = line.split()
        if len(parts) >= 2:
            stack.append(parts[1])
    else:
        stack = []
take(stack)
if masker == 0:
    sys.exit("no samples under the masker: is the benchmark an optimised build with symbols?")
print("geometry %d + %d, masker %d samples: share %.3f" % (geom, other, masker, (geom + other) / masker))
'
}

for ((i = 1; i <= runs; ++i)); do
    printf 'run %d (load %s): ' "$i" "$(cut -d' ' -f1 /proc/loadavg)"
    taskset -c "$core" perf record -q -e cpu-clock -F 20000 --call-graph dwarf,16384 -o "$tmp/perf.data" \
        "$bin" --benchmark_filter='BM_PoiLayout_Ours$' --benchmark_min_time="$secs" >/dev/null 2>&1
    perf script -i "$tmp/perf.data" -F comm,ip,sym --no-demangle 2>/dev/null | share
    rm -f "$tmp/perf.data"
done
