#!/usr/bin/env bash
# The soak run, by hand (not part of CI): an hour of map use compressed into
# MINUTES / 60 of the issue's figures (default 10): the map run, the view
# cycles and the data-service faults of `basemapdemo --soak` over Monaco, then
# the walk replay (tools/walkreplay) run after run. Prints per phase the
# frames or runs, RSS, the engine's live blocks, descriptors, threads and the
# CPU per frame or run (p50, p99). Exit 1 when a figure grows without
# levelling off, or a run's output (the frame at Monaco's centre, a walk's
# prompts and arrival) differs from a fresh process's.
#
#   bash scripts/soak.sh [MINUTES]     60: 20,000 frames, 150 views, 200 walks
set -euo pipefail
source "$(dirname "$0")/env.sh"
MINUTES=${1:-10}
if ! [[ "$MINUTES" =~ ^[0-9]+$ ]] || [ "$MINUTES" -lt 1 ] || [ "$MINUTES" -gt 600 ]; then
  echo "usage: bash scripts/soak.sh [MINUTES]   (1 to 600)" >&2
  exit 2
fi
FRAMES=$((MINUTES * 20000 / 60)); [ "$FRAMES" -ge 300 ] || FRAMES=300
VIEWS=$((MINUTES * 150 / 60)); [ "$VIEWS" -ge 10 ] || VIEWS=10
WALKS=$((MINUTES * 200 / 60)); [ "$WALKS" -ge 3 ] || WALKS=3
OUT="$TOP/soak-out"
mkdir -p "$OUT"

bash "$TOP/scripts/install-deps.sh"
if ! configure "$TOP/build-soak" "" -DVI_BUILD_TESTS=OFF -DVI_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O2 -g" \
  -DCMAKE_C_FLAGS="-O2 -g" 2>"$OUT/configure.log"; then
  cat "$OUT/configure.log" >&2
  exit 1
fi
echo "building basemapdemo osmtiles walkreplay walkgraph (build log: soak-out/build.log)"
if ! cmake --build "$TOP/build-soak" -j"${SOAK_JOBS:-3}" --target basemapdemo osmtiles walkreplay walkgraph \
  >"$OUT/build.log" 2>&1; then
  tail -n 40 "$OUT/build.log" >&2
  exit 1
fi
rm -rf "$OUT/monaco"
"$TOP/build-soak/osmtiles" "$TOP/data/osm/monaco.osm.pbf" "$OUT/monaco" >/dev/null

status=0
echo "== map, views and faults: $FRAMES frames, $VIEWS views"
VI_SOURCE_DIR="$TOP" "$TOP/build-soak/basemapdemo" --units "$OUT/monaco" --soak "$FRAMES" "$VIEWS" \
  2> >(grep -v -E '^([VDI]/|[[:space:]]*$)' >"$OUT/soak.err") || status=1

echo "== walks: $WALKS replays of Place d'Armes to the Oceanographic Museum's square"
python3 - "$TOP" "$OUT" "$WALKS" <<'PY' || status=1
import os, subprocess, sys
top, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
cmd = [os.path.join(top, "build-soak", "walkreplay"), "--from", "Place d'Armes",
       "--to", "Boutique musée océanographie", "--out", os.path.join(out, "walk")]
env = dict(os.environ, VI_SOURCE_DIR=top)
# What a run's listener hears: the prompts in order and the arrival (the
# metres a prompt is printed at still vary with the replay's flush timing).
def heard(out):
    lines = [l.split("\t") for l in out.decode("utf-8", "replace").splitlines()]
    return [l[2] for l in lines if len(l) > 2 and l[1] == "prompt"] + [l[1] for l in lines if l[1:2] == ["arrived"]]
first, rss, cpu, bad = None, [], [], 0
for i in range(runs):
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    text = heard(p.stdout.read())
    _, code, use = os.wait4(p.pid, 0)
    rss.append(use.ru_maxrss / 1024.0)
    cpu.append((use.ru_utime + use.ru_stime) * 1000.0)
    if os.waitstatus_to_exitcode(code) != 0:
        print("walks   run %d failed with status %d" % (i + 1, os.waitstatus_to_exitcode(code)))
        bad += 1
    elif first is None:
        first = text
    elif text != first:
        at = next((k for k in range(min(len(text), len(first))) if text[k] != first[k]), min(len(text), len(first)))
        print("walks   run %d heard other prompts than the first (fresh) run: %d and %d lines, from line %d: %s / %s" %
              (i + 1, len(text), len(first), at + 1, (text[at:at + 1] or ["-"])[0], (first[at:at + 1] or ["-"])[0]))
        bad += 1
def pct(v, p):
    v = sorted(v)
    return v[int(p * (len(v) - 1))] if v else 0
print("walks   %6d runs   RSS %7.1f MB max per run  CPU per run p50 %.0f ms p99 %.0f ms" %
      (runs, max(rss), pct(cpu, 0.5), pct(cpu, 0.99)))
n = len(rss)
if n >= 6 and min(rss[2 * n // 3:]) > max(rss[n // 3:2 * n // 3]) + max(16.0, 0.05 * max(rss)) and rss[-1] > rss[2 * n // 3]:
    print("walks   RSS per run grows without levelling off: " + " ".join("%.0f" % r for r in rss))
    bad += 1
sys.exit(1 if bad else 0)
PY
[ "$status" -eq 0 ] && echo "soak: every figure levelled off" || echo "soak: FAILED (engine messages: soak-out/soak.err)"
exit "$status"
