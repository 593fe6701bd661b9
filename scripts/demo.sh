#!/usr/bin/env bash
# Installs dependencies, builds the engine and the demo (no sanitizers), runs the demo.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TOP/scripts/install-deps.sh"
mkdir -p "$TOP/demo-out"
if ! configure "$TOP/build-demo" "" -DVI_BUILD_TESTS=OFF -DVI_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O2 -g" \
  -DCMAKE_C_FLAGS="-O2 -g" 2>"$TOP/demo-out/configure.log"; then
  cat "$TOP/demo-out/configure.log" >&2
  exit 1
fi

# build TARGET...: builds quietly into demo-out/build.log (its tail on failure).
build() {
  echo "building $*"
  if ! cmake --build "$TOP/build-demo" -j"$JOBS" --target "$@" >"$TOP/demo-out/build.log" 2>&1; then
    tail -n 40 "$TOP/demo-out/build.log" >&2
    return 1
  fi
}
# run PROGRAM ARG...: runs an engine program with its informational log lines
# (and the blank lines some carry) left out; warnings and errors still show.
run() {
  "$@" 2> >(grep -v -E '^([VDI]/|[[:space:]]*$)' >&2)
}

build demo tiledump osmtiles
run "$TOP/build-demo/demo" "$@"

# A tile with every object kind: written by tilegen, encoded by protoc, read
# into an entity by the engine and printed as JSON.
echo
echo "== tile: a block unit with every object kind read into an entity"
mkdir -p "$TOP/demo-out"
unit="$TOP/demo-out/tile"
proto_dir="$TOP/src/app/map/protocol/proto"
python3 "$TOP/tools/tilegen/tilegen.py" --seed 11 --every-kind --objects 400 --indoor-floors 2 \
  --out "$unit" --protoc protoc --proto-dir "$proto_dir"
protoc -I "$proto_dir" --encode=pb.vevedu.vectordata.BlockUnitMessage vectordata.proto \
  < "$unit.txtpb" > "$unit.bin"
run "$TOP/build-demo/tiledump" "$unit.bin" > "$unit.json"
python3 - "$unit.bin" "$unit.json" <<'PY'
import collections, json, os, sys
entity = json.load(open(sys.argv[2]))
layers = entity.get("layers", [])
objs = [o for l in layers for s in l.get("sets", []) for o in s.get("objects", [])]
classes = collections.Counter(o.get("class") for o in objs)
print(f"{os.path.getsize(sys.argv[1])} bytes -> {len(layers)} layers, {len(objs)} objects, "
      f"{len(entity.get('indoor_buildings', []))} indoor building(s)")
print("  " + ", ".join(f"{n} {c}" for c, n in sorted(classes.items())))
print(f"wrote {os.path.relpath(sys.argv[2])}")
PY

# A real city: the OpenStreetMap extract of Monaco cut into block units of
# level groups 0-3, each unit read back through the engine's tile readers.
echo
echo "== Monaco: OpenStreetMap extract to block units, read back through the engine"
bash "$TOP/scripts/monaco-demo.sh" "$TOP/build-demo" "$TOP/demo-out"

# The map data engine end to end: a small tilegen area served by the local data
# service, fetched through the engine as the map controller makes it; then the
# Monaco tiles of the step above the same way.
echo
echo "== data engine: tile ids, layers, objects and merged road names of an area"
build datademo
rm -rf "$TOP/demo-out/data-area"
VI_SOURCE_DIR="$TOP" run "$TOP/build-demo/datademo" "$TOP/demo-out/data-area" >"$TOP/demo-out/data_area.json"
head -c 400 "$TOP/demo-out/data_area.json"; echo " ..."
echo "wrote demo-out/data_area.json"
if [ -f "$TOP/demo-out/monaco/manifest.json" ]; then
  VI_SOURCE_DIR="$TOP" run "$TOP/build-demo/datademo" --units "$TOP/demo-out/monaco" --level 16 \
    >"$TOP/demo-out/data_monaco.json"
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(len(d["tiles"]), "Monaco tiles,",
    sum(t["objects"] for t in d["tiles"]), "objects,", len(d["roads"]), "road names")' "$TOP/demo-out/data_monaco.json"
  echo "wrote demo-out/data_monaco.json"
fi

# The base map end to end: the map view made as a host makes it (controller,
# data engine, style pack "democity", tile layer) draws the synthetic city and
# Monaco from the local data service into PNGs.
echo
echo "== base map: frames of the synthetic city and of Monaco"
build basemapdemo
rm -rf "$TOP/demo-out/city-units"
python3 "$TOP/tools/tilegen/units.py" --scene "$TOP/tests/data/basemap/city_scene.json" \
  --out "$TOP/demo-out/city-units" >/dev/null
run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/city-units" "$TOP/demo-out/basemap_city.png:18.5:40" |
  sed "s|$TOP/||"
# Every overlay polyline variant, a dotted outline among them, over the synthetic city.
run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/city-units" --overlays \
  "$TOP/tools/basemapdemo/overlay_lines.json" "$TOP/demo-out/overlay_lines.png:18" | sed "s|$TOP/||"
# A dense tile (2,000 roads of 10 points in 15 classes, 500 areas of 20 points
# in 8 kinds), drawn whole by the same view.
rm -rf "$TOP/demo-out/dense-units"
python3 "$TOP/tools/tilegen/dense_scene.py" --out "$TOP/demo-out/dense_scene.json"
python3 "$TOP/tools/tilegen/units.py" --scene "$TOP/demo-out/dense_scene.json" --out "$TOP/demo-out/dense-units" \
  >/dev/null
run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/dense-units" --size 1024x1024 \
  "$TOP/demo-out/tile.png:18.5" | sed "s|$TOP/||"
if [ -f "$TOP/demo-out/monaco/manifest.json" ]; then
  rm -f "$TOP/demo-out/monaco/service.log"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" "$TOP/demo-out/monaco_15.png:15" \
    "$TOP/demo-out/monaco_17.png:17" "$TOP/demo-out/monaco_18.png:18:40" | sed "s|$TOP/||"
  # The my-location layer: a mark at the view's centre, heading 45, accuracy 80 map units.
  here=$(python3 -c 'import json, sys; b = json.load(open(sys.argv[1]))["bbox"]
print("%d,%d,80" % ((b[0] + b[2]) // 2, (b[1] + b[3]) // 2))' "$TOP/demo-out/monaco/manifest.json")
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --location "$here" \
    "$TOP/demo-out/location_monaco.png:17" | sed "s|$TOP/||"
  # Overlay items as a host adds them: a marker, a pop-up, a ground image and a text.
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --overlays "$TOP/tools/basemapdemo/overlays.json" \
    "$TOP/demo-out/overlay_points.png:17" | sed "s|$TOP/||"
  # Overlay shapes: a dashed line along a Monaco street, a circle with a hole, an arc, a polygon.
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --overlays \
    "$TOP/tools/basemapdemo/overlay_shapes.json" "$TOP/demo-out/overlay_monaco.png:17" | sed "s|$TOP/||"
  # Item bundles at 17: three masking pins (the middle one hidden by the first) and a GIF.
  python3 "$TOP/tools/basemapdemo/items_scene.py" "$TOP/demo-out/items"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --items "$TOP/demo-out/items/items_monaco.txt" \
    "$TOP/demo-out/items_monaco.png:17" | sed "s|$TOP/||"
  # App tiles over Monaco: parity tiles of the application and a heat map.
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --apptiles "$TOP/demo-out/apptile_monaco.png:16" |
    sed "s|$TOP/||"
  # Satellite images under Monaco's roads: domgen's synthetic tiles over the extract's box.
  rm -rf "$TOP/demo-out/monaco_sat"
  python3 "$TOP/tools/dataservice/domgen.py" scene --dir "$TOP/demo-out/monaco_sat" --level 17 --rect "$(python3 -c \
    'import json, sys; b = json.load(open(sys.argv[1]))["bbox"]
print("%d,%d,%d,%d" % (b[0] - 3000, b[1] + 3000, b[2] + 3000, b[3] - 3000))' "$TOP/demo-out/monaco/manifest.json")"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --satellite "$TOP/demo-out/monaco_sat" \
    "$TOP/demo-out/monaco_satellite.png:17" | sed "s|$TOP/||"
  # The info bar: Monaco's ten largest named buildings (osmtiles --bars) as bar records
  # (bars_scene.py, bargen.py) the data service answers beside the units; the view's
  # info-bar layer takes the one under the centre as its focus and draws its red border.
  run "$TOP/build-demo/osmtiles" --bars "$TOP/demo-out/monaco_bars.json" "$TOP/data/osm/monaco.osm.pbf"
  rm -rf "$TOP/demo-out/monaco_bars"
  python3 "$TOP/tools/basemapdemo/bars_scene.py" "$TOP/demo-out/monaco_bars.json" "$TOP/demo-out/monaco_bars"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --bars "$TOP/demo-out/monaco_bars" \
    "$TOP/demo-out/monaco_bar.png:17" | sed "s|$TOP/||"
  # Traffic: osmtiles' seeded states (seed 7) of Monaco's class 1-5 roads, one record a traffic
  # tile, served beside the units; the view switches traffic on as a host does.
  rm -rf "$TOP/demo-out/monaco_traffic"
  run "$TOP/build-demo/osmtiles" --traffic "$TOP/demo-out/monaco_traffic" --seed 7 "$TOP/data/osm/monaco.osm.pbf"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --traffic "$TOP/demo-out/monaco_traffic" \
    "$TOP/demo-out/monaco_traffic.png:16" | sed "s|$TOP/||"
  # A heat map over Monaco: domgen's synthetic heat tiles (type 2, level 15) served beside the units;
  # the view shows the heat map as a host does.
  rm -rf "$TOP/demo-out/monaco_heat"
  python3 "$TOP/tools/dataservice/domgen.py" heat --dir "$TOP/demo-out/monaco_heat" --level 15 --rect "$(python3 -c \
    'import json, sys; b = json.load(open(sys.argv[1]))["bbox"]
print("%d,%d,%d,%d" % (b[0] - 3000, b[1] + 3000, b[2] + 3000, b[3] - 3000))' "$TOP/demo-out/monaco/manifest.json")"
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --heatmap "$TOP/demo-out/monaco_heat" \
    "$TOP/demo-out/monaco_heatmap.png:15" | sed "s|$TOP/||"
  # The dynamic map over Monaco at 16: a host's four marks and four collect marks drawn as one cluster
  # (tools/basemapdemo/dynamicmap_monaco.json, by offsets from the centre) through a "dynamicmap"
  # layer's data callback, which also hands on a service reply with the collect styles and an area.
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" \
    --dynamicmap "$TOP/tools/basemapdemo/dynamicmap_monaco.json" "$TOP/demo-out/dynamicmap_monaco.png:16" |
    sed "s|$TOP/||"
  # Each Monaco frame carries the data's attribution (a PNG text chunk).
  python3 - "$TOP/demo-out/monaco/manifest.json" "$TOP"/demo-out/monaco_1[578].png \
    "$TOP/demo-out/location_monaco.png" "$TOP/demo-out/overlay_points.png" "$TOP/demo-out/overlay_monaco.png" \
    "$TOP/demo-out/items_monaco.png" "$TOP/demo-out/apptile_monaco.png" "$TOP/demo-out/monaco_satellite.png" \
    "$TOP/demo-out/monaco_bar.png" "$TOP/demo-out/monaco_traffic.png" "$TOP/demo-out/monaco_heatmap.png" <<'PY'
import json, struct, sys, zlib
attribution = json.load(open(sys.argv[1]))["attribution"]
for path in sys.argv[2:]:
    data = open(path, "rb").read()
    body = b"Copyright\0" + attribution.encode("latin-1", "replace")
    chunk = struct.pack(">I", len(body)) + b"tEXt" + body + struct.pack(">I", zlib.crc32(b"tEXt" + body) & 0xFFFFFFFF)
    at = 8 + 4 + 4 + 13 + 4  # after the header chunk
    open(path, "wb").write(data[:at] + chunk + data[at:])
print(attribution)
PY
fi

# A walk across Monaco: tools/walkgraph exports the walkable ways of the
# extract and one local planning service (signing key walk_key) serves the
# walks below. The route planner finds both places through the service's
# /places and plans online: its search component sends the signed request,
# the service checks the signature (its log, walk_service.log).
echo
echo "== walk: Stade Louis II to Parking du Casino, planned online by the local service"
build walkgraph walkroute
run "$TOP/build-demo/walkgraph" "$TOP/data/osm/monaco.osm.pbf" "$TOP/demo-out/walk_graph.json"
walk_key=walk-demo-key
python3 "$TOP/tools/walkservice/walkservice.py" --graph "$TOP/demo-out/walk_graph.json" --sign-key "$walk_key" \
  --protoc protoc >"$TOP/demo-out/walk_service.port" 2>"$TOP/demo-out/walk_service.log" &
walk_service_pid=$!
trap 'kill "$walk_service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$TOP/demo-out/walk_service.port" ] && break; sleep 0.1; done
walk_service="http://127.0.0.1:$(head -n 1 "$TOP/demo-out/walk_service.port")"
# The bare plan file of the same walk, for the trace steps below.
python3 "$TOP/tools/walkservice/walkservice.py" --graph "$TOP/demo-out/walk_graph.json" \
  --route "Stade Louis II" "Parking du Casino" --out "$TOP/demo-out/walk_plan.bin" --protoc protoc
attribution=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1])).get("attribution", ""))' \
  "$TOP/demo-out/walk_graph.json")
run "$TOP/build-demo/walkroute" --service "$walk_service" --from "Stade Louis II" --to "Parking du Casino" \
  --sign-key "$walk_key" "$TOP/demo-out/walk_route.txt" "$attribution"
head -n 3 "$TOP/demo-out/walk_route.txt"
echo "  ..."
tail -n 2 "$TOP/demo-out/walk_route.txt"
echo "wrote demo-out/walk_route.txt"

# The same walk as a phone would report it: one noisy fix a second (8 m of
# noise), matched to the route by the engine's map matching.
echo
echo "== walk: a noisy trace along the route, matched fix by fix"
build replay_trace
run "$TOP/build-demo/replay_trace" "$TOP/demo-out/walk_plan.bin" --shape >"$TOP/demo-out/walk_shape.csv"
python3 "$TOP/tools/walktrace/make_trace.py" "$TOP/demo-out/walk_shape.csv" "$TOP/demo-out/walk_trace.csv" \
  --sigma 8 --seed 7
run "$TOP/build-demo/replay_trace" "$TOP/demo-out/walk_plan.bin" "$TOP/demo-out/walk_trace.csv" \
  >"$TOP/demo-out/walk_replay.csv"
python3 "$TOP/tools/walktrace/match_summary.py" "$TOP/demo-out/walk_trace.csv" "$TOP/demo-out/walk_replay.csv" \
  "$TOP/demo-out/walk_match.txt"
echo "wrote demo-out/walk_match.txt"

# The same walk through the whole walking engine on a simulated clock, one
# fix a second, the engine planning online on the service: the guide
# states, the prompts and the panels, each with the distance along the
# route it came at.
echo
echo "== walk: the engine plans online and guides the walk"
build walkengine
python3 "$TOP/tools/walktrace/make_trace.py" "$TOP/demo-out/walk_shape.csv" "$TOP/demo-out/walk_engine_trace.csv" \
  --sigma 3 --seed 7
run "$TOP/build-demo/walkengine" --service "$walk_service" --from "Stade Louis II" --to "Parking du Casino" \
  --sign-key "$walk_key" "$TOP/demo-out/walk_engine_trace.csv" >"$TOP/demo-out/walk_engine.txt" 2>/dev/null
head -n 6 "$TOP/demo-out/walk_engine.txt"
echo "wrote demo-out/walk_engine.txt"

# The walk a host drives: walkreplay plans online between two named places
# of Monaco on the local service, makes the walking logic on a map view and walks
# the route at 1.4 m/s, one fix a second on a simulated clock. Prints the
# signs (picture, text) and the prompts with the metres walked; espeak-ng
# (voice "cmn") speaks the prompts into demo-out/walk/prompts.wav. The view
# draws on an offscreen GL surface with the Monaco units served by the local
# data service: the walking layers show the route, the line back to it from a
# fix 60 m off, the walk's nodes with their guide line at level 19 (nodes.png)
# and nothing once the route is removed (demo-out/walk/*.png).
echo
echo "== walk: Place d'Armes to the Oceanographic Museum, replayed through the walking logic"
build walkreplay walkgraph osmtiles
rm -rf "$TOP/demo-out/walk"
map_units=()
[ -f "$TOP/demo-out/monaco/manifest.json" ] && map_units=(--units "$TOP/demo-out/monaco")
VI_SOURCE_DIR="$TOP" run "$TOP/build-demo/walkreplay" --from "Place d'Armes" --to "Musée Océanographique" \
  --service "$walk_service" --sign-key "$walk_key" --out "$TOP/demo-out/walk" --map "${map_units[@]}" \
  >"$TOP/demo-out/walk_replay.txt" 2> >(grep -v 'no track key set' >&2)
echo "Map data: $attribution" >>"$TOP/demo-out/walk_replay.txt"
cp "$TOP/demo-out/walk_replay.txt" "$TOP/demo-out/walk/replay.txt"
# A sign's countdown (the same picture again) is left out here; walk_replay.txt has every line.
awk -F '\t' '$2 == "sign" && $3 != last { printf "%5d m  sign    %-26s %s\n", $1, $3, $4; last = $3 }
  $2 == "prompt" { printf "%5d m  prompt  %s\n", $1, $3 }
  $2 == "arrived" { printf "%5d m  arrived\n", $1 }
  /^Map data:/ { print }' "$TOP/demo-out/walk_replay.txt"
python3 - "$TOP/demo-out/walk" <<'PY'
import os, subprocess, sys, tempfile, wave
out = sys.argv[1]
prompts = [l.strip() for l in open(os.path.join(out, "prompts.txt"), encoding="utf-8") if l.strip()]
frames, params = [], None
with tempfile.TemporaryDirectory() as tmp:
    for i, text in enumerate(prompts):
        path = os.path.join(tmp, "%d.wav" % i)
        subprocess.run(["espeak-ng", "-v", "cmn", "-w", path, text], check=True)
        with wave.open(path) as w:
            params = params or w.getparams()
            frames.append(w.readframes(w.getnframes()))
            frames.append(b"\0" * (w.getsampwidth() * w.getframerate() // 2))  # half a second between
with wave.open(os.path.join(out, "prompts.wav"), "wb") as w:
    w.setparams(params)
    for f in frames:
        w.writeframes(f)
with wave.open(os.path.join(out, "prompts.wav")) as w:
    seconds = w.getnframes() / w.getframerate()
    assert w.getnchannels() == 1, "prompts.wav is not mono"
    assert seconds > len(prompts), "prompts.wav is shorter than a second a prompt"
print("wrote demo-out/walk/ (walk.jsonl, prompts.txt, prompts.wav: %d prompts, %.1f s, mono, %d Hz)"
      % (len(prompts), seconds, w.getframerate()))
PY
python3 - "$TOP/demo-out/walk" <<'PY'
import json, os, struct, sys
out = sys.argv[1]
frames = {f["name"]: f for f in json.load(open(os.path.join(out, "map.json")))["frames"]}
for name in ("route.png", "offroute.png", "nodes.png", "turn.png", "arrival.png", "erased.png"):
    path = os.path.join(out, name)
    if not os.path.exists(path):
        continue
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", name + " is no PNG"
    width, height = struct.unpack(">II", head[16:24])
    f = frames.get(name, {})
    print("wrote demo-out/walk/%s (%dx%d, level %g, %d points projected)"
          % (name, width, height, f.get("level", 0), len(f.get("probes", []))))
PY
kill "$walk_service_pid" 2>/dev/null || true
wait "$walk_service_pid" 2>/dev/null || true
trap - EXIT
# Every walk above was planned online, each request signed as the service checks.
python3 - "$TOP/demo-out/walk_service.log" <<'PY'
import json, sys
plans = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if '"walkplan"' in l]
assert len(plans) == 3, "%d online plans, 3 walks" % len(plans)
assert all(p.get("sign") == "ok" for p in plans), [p.get("sign") for p in plans]
print("walk service log: %d online plans (/phpui2/ qt=walkplan), every signature ok" % len(plans))
PY

# A run recorded in running mode: 3 km at 5 min/km on a simulated clock, one
# fix every 4 s; the prompts the runner hears, with the figures of their fix.
echo
echo "== run: 3 km at 5 min/km through the running-mode engine"
build runreplay
run "$TOP/build-demo/runreplay" 3 5 >"$TOP/demo-out/run_prompts.txt"
tail -n 2 "$TOP/demo-out/run_prompts.txt"
echo "wrote demo-out/run_prompts.txt"

# An offline city taken on as the host would: the local data service answers
# its version query and serves its package (a citygen city); the engine
# downloads it and takes it into use. Prints the city's "ld" path (2 to 4).
echo
echo "== offline city: taken on, downloaded and taken into use through the local data service"
build offlinecity
city_dir="$TOP/demo-out/offline_city"
rm -rf "$city_dir"
mkdir -p "$city_dir/service" "$city_dir/root/cfg"
python3 "$TOP/tools/citygen/citygen.py" cfg DVDirectory --out "$city_dir/root/cfg" --json \
  '{"dver":1,"records":[{"i":5,"n":"Demo city","p":"democity","h":"d","l":11,"x":5,"y":6,"v":1,"s":1000,
    "bl":12900000,"bt":4865536,"br":12965536,"bb":4800000,"its":1,"dom":0,"cl":2}]}'
python3 "$TOP/tools/citygen/citygen.py" dat --out "$city_dir/service/5.dat" --json \
  '{"city":5,"version":1,"index_bound":[12900000,4800000,12965536,4865536],"min_level":11,"max_level":17,
    "layers":[{"data_level":15,"span":7,"dims":[1,1,1,1,2,2,2,2]}],"units":{"seeds":3,"objects":6}}'
python3 "$TOP/tools/dataservice/dataservice.py" --packages "$city_dir/service/" --log "$city_dir/service.log" \
  >"$city_dir/port" &
service_pid=$!
for _ in $(seq 100); do [ -s "$city_dir/port" ] && break; sleep 0.1; done
city_status=0
run "$TOP/build-demo/offlinecity" "$city_dir/root" "http://127.0.0.1:$(head -n 1 "$city_dir/port")" 5 || city_status=$?
kill "$service_pid" 2>/dev/null || true
wait "$service_pid" 2>/dev/null || true
[ "$city_status" -eq 0 ] || { echo "offline city demo failed ($city_status)" >&2; exit 1; }
echo "service log: $(grep -c vVer "$city_dir/service.log") version query, $(grep -c vCity "$city_dir/service.log") package request"

# The compass a host shows: the "compass" layer made by tag over Monaco, the
# view turned 30 degrees; the background stays upright, the needle's red tip
# turns with the map's north (demo-out/compass_monaco.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ]; then
  echo
  echo "== compass: Monaco turned 30 degrees with the host's compass"
  build basemapdemo
  run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/monaco" --compass "$TOP/demo-out/compass_monaco.png" |
    sed "s|$TOP/||"
fi

# The car navigation layer made by its class id over Monaco, in navigation
# mode 1: the walk's shape above as the selected route 0 and a copy shifted
# north-west as route 1, with route 0's node mark at its end
# (demo-out/carnavi/route.png, level 17, the data's attribution as its text);
# then the car at the route's start, heading along it, over the limit: the
# red speed logo and the compass dial around it (demo-out/carnavi/car.png).
# Before the car, the route icon layer over the routes: a camera with its
# limit "60", an incident, a traffic light, an entrance and an exit on route
# 0 (demo-out/carnavi/icons.png); then the destination name at route 0's end
# and a jam band over a stretch of it (demo-out/carnavi/dest.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ]; then
  echo
  echo "== car navigation: two routes over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/route.png" --car "$TOP/demo-out/carnavi/car.png" \
    --icons "$TOP/demo-out/carnavi/icons.png" --dest "$TOP/demo-out/carnavi/dest.png" | sed "s|$TOP/||"
fi

# The indoor scene (Monaco has no indoor data): tests/data/basemap/indoor_scene.json,
# a building of floors B1, F1, F2 and F3 among a few streets; the indoor layer
# focuses it, the floor is picked as a host picks it. F1 at 19.5 tilted 40
# degrees (demo-out/indoor_f1.png), B1 at 19 with the rest of the map dimmed
# (demo-out/indoor_b1.png).
echo
echo "== indoor: a building on floor F1 tilted, and on B1 with the map around it dimmed"
build basemapdemo
rm -rf "$TOP/demo-out/indoor-units"
python3 "$TOP/tools/tilegen/units.py" --scene "$TOP/tests/data/basemap/indoor_scene.json" \
  --out "$TOP/demo-out/indoor-units" >/dev/null
run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/indoor-units" --floor F1 "$TOP/demo-out/indoor_f1.png:19.5:40" |
  sed "s|$TOP/||"
run "$TOP/build-demo/basemapdemo" --units "$TOP/demo-out/indoor-units" --floor B1 "$TOP/demo-out/indoor_b1.png:19" |
  sed "s|$TOP/||"

# The car label layer made by its class id over Monaco's middle at 17.5 in
# navigation mode 1: an enter-road label beside a road, a traffic-sign label,
# a jam callout on a jam ahead, a speed camera above the road, a route callout on each of two
# routes, a traffic light counting down, a construction callout on the
# recommended route, a guide callout at a turn and, from a second layer in
# mode 5, the destination callout at route 0's end (demo-out/carnavi/labels.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ]; then
  echo
  echo "== car labels: enter-road, traffic-sign, jam, speed-camera, two route, traffic-light, construction, guide and destination labels over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --labels --units "$TOP/demo-out/monaco" "$TOP/demo-out/carnavi/labels.png" |
    sed "s|$TOP/||"
fi

# The car extension layer made by its class id in "carpkg" mode at the walk's
# end over Monaco at 17.5 in navigation mode 1: three parking places with
# their arc callouts (demo-out/carnavi/parking.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ]; then
  echo
  echo "== parking: three parking arcs at the walk's end over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --parking --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/parking.png" | sed "s|$TOP/||"
fi

# The route node layer made by its class id over the walk's shape in
# navigation mode 1: the start and way-point icons of the style, the delete
# marker beside the way point, and the destination drawn with the host's own
# image from the DIY image store (demo-out/carnavi/nodes.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ]; then
  echo
  echo "== route nodes: start, way point and destination icons on the walk over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --nodes --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/nodes.png" | sed "s|$TOP/||"
fi

# The route icon layer's road names over the car routes at 17: route 0 gets
# the named steps of walk_route.txt nearest the middle of each of its thirds,
# written glyph by glyph along it where the view shows them
# (demo-out/carnavi/names.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ] &&
  [ -f "$TOP/demo-out/walk_route.txt" ]; then
  echo
  echo "== road names along the car route over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/route.png" --names "$TOP/demo-out/carnavi/names.png" "$TOP/demo-out/walk_route.txt" |
    sed "s|$TOP/||"
fi

# The car navigation layer's marks around the car over Monaco at level 17:
# the car 200 m along route 0 with its precision halo (120 units, style
# 1036) and an ambulance reported 200 m behind it on the route (style 1052),
# both probed for their democity colours (demo-out/carnavi/halo.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ]; then
  echo
  echo "== car navigation: the car's halo and an ambulance behind it"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/halo_routes.png" --halo "$TOP/demo-out/carnavi/halo.png" | sed "s|$TOP/||"
fi

# The MG overlay made by its class id, tagged "carmg" and placed in the view's
# label pass over Monaco at 17: a POI (a red pin named "Casino") and a blue
# line, both from JSON templates of the scene's style (demo-out/carnavi/mg.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ]; then
  echo
  echo "== MG overlay: a POI and a line from templates over Monaco"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --mg --units "$TOP/demo-out/monaco" "$TOP/demo-out/carnavi/mg.png" |
    sed "s|$TOP/||"
fi

# The guide arrow at route 0's first turn over Monaco at level 18 (top 456,
# walls 455, shadow 454), the car in free mode 120 units beside the route
# with the car-to-start band (style 603) to the route's start and the
# start-to-end band along its guidance line (line style 219); the arrow's
# axis and the band probed for their democity colours (demo-out/carnavi/arrow.png).
if [ -f "$TOP/demo-out/monaco/manifest.json" ] && [ -f "$TOP/demo-out/walk_shape.csv" ]; then
  echo
  echo "== car navigation: the guide arrow at the first turn and the guidance bands"
  build carnavidemo
  mkdir -p "$TOP/demo-out/carnavi"
  run "$TOP/build-demo/carnavidemo" --units "$TOP/demo-out/monaco" --shape "$TOP/demo-out/walk_shape.csv" \
    "$TOP/demo-out/carnavi/arrow_routes.png" --arrow "$TOP/demo-out/carnavi/arrow.png" | sed "s|$TOP/||"
fi

# A plain Java host (javac and java of OpenJDK 17, no Android) loads
# libtavmomap.so, draws Monaco at 17 on its own GL thread on the view's
# redraw requests (demo-out/monaco_java.png, beside basemapdemo's frame of
# the same status), the my-location mark at the walk's start as a red host
# image on a layer added by tag (demo-out/monaco_java_location.png), and
# walks Place d'Armes to the Oceanographic Museum,
# planned online through the bridge and fed walkreplay's fixes one per test
# clock second; the prompts it heard through the speech entry go to
# demo-out/walk_java.txt.
echo
echo "== plain Java host: MonacoHost draws Monaco and walks through the bridge"
build monacohost_classes osmtiles walkgraph walkreplay basemapdemo
VI_SOURCE_DIR="$TOP" python3 "$TOP/tests/sdkengine/plainjava/monaco_host.py" --build "$TOP/build-demo" \
  --source "$TOP" --classes "$TOP/build-demo/plainjava" --work "$TOP/demo-out/plainjava" \
  --tools "$TOP/build-demo/osmtiles,$TOP/build-demo/walkgraph,$TOP/build-demo/walkreplay,$TOP/build-demo/basemapdemo" |
  grep -E '^(FAIL|ok (the|an arrival|heard|System|a layer))' || true
for png in monaco_java monaco_java_location; do
  cp "$TOP/demo-out/plainjava/out/$png.png" "$TOP/demo-out/$png.png"
done
python3 - "$TOP/demo-out/plainjava/units/manifest.json" "$TOP/demo-out/plainjava/out/walk_java.txt" \
  "$TOP/demo-out/walk_java.txt" "$TOP/demo-out/monaco_java.png" "$TOP/demo-out/monaco_java_location.png" <<'PY'
import json, struct, sys, zlib
attribution = json.load(open(sys.argv[1]))["attribution"]
body = b"Copyright\0" + attribution.encode("latin-1", "replace")
chunk = struct.pack(">I", len(body)) + b"tEXt" + body + struct.pack(">I", zlib.crc32(b"tEXt" + body) & 0xFFFFFFFF)
for png in sys.argv[4:]:
    data = open(png, "rb").read()
    open(png, "wb").write(data[:33] + chunk + data[33:])
prompts = [l.rstrip("\n") for l in open(sys.argv[2], encoding="utf-8") if l.strip()]
with open(sys.argv[3], "w", encoding="utf-8") as out:
    out.write("\n".join(prompts) + "\nMap data: " + attribution + "\n")
print("heard through the bridge (%d prompts):" % len(prompts))
for p in prompts:
    print("  " + p)
print("wrote demo-out/monaco_java.png, monaco_java_location.png and walk_java.txt (Map data: %s)" % attribution)
PY
