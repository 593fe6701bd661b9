#!/usr/bin/env bash
# Converts data/osm/monaco.osm.pbf with osmtiles into OUT/monaco/, reads every
# unit back through tiledump (the engine's readers) and prints, per level
# group, the tiles and the roads, areas, buildings and named POIs they hold;
# writes the same as OUT/monaco.json, with the data's attribution.
#   monaco-demo.sh BUILD_DIR OUT_DIR
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
build=$1 out=$2
mkdir -p "$out"
start=$EPOCHREALTIME
"$build/osmtiles" "$TOP/data/osm/monaco.osm.pbf" "$out/monaco"
end=$EPOCHREALTIME
python3 - "$build/tiledump" "$out/monaco" "$out/monaco.json" "$start" "$end" <<'PY'
import json, os, subprocess, sys
tiledump, units, target = sys.argv[1:4]
seconds = float(sys.argv[5]) - float(sys.argv[4])
manifest = json.load(open(os.path.join(units, "manifest.json")))
levels = {0: "18-22", 1: "16-17", 2: "14-15", 3: "11-13"}
groups = {g: {"group": g, "levels": levels[g], "tiles": 0, "roads": 0, "areas": 0, "buildings": 0,
              "named_pois": 0} for g in levels}
kinds = {4: "roads", 7: "areas", 8: "buildings", 3: "named_pois"}
for key in sorted(manifest["units"]):
    entity = json.loads(subprocess.run([tiledump, os.path.join(units, key + ".pb")], check=True,
                                       capture_output=True, text=True).stdout)
    g = groups[int(key[1:3])]  # the key's level-group digits
    g["tiles"] += 1
    for layer in entity["layers"]:
        if layer["type"] in kinds:
            g[kinds[layer["type"]]] += sum(len(s["objects"]) for s in layer["sets"])
result = {"attribution": manifest["attribution"], "bbox": manifest["bbox"], "conversion_seconds": round(seconds, 2),
          "groups": [groups[g] for g in sorted(groups)]}
with open(target, "w") as f:
    json.dump(result, f, indent=2, ensure_ascii=False)
    f.write("\n")
print("group  levels  tiles   roads  areas  buildings  named POIs")
for g in result["groups"]:
    print(f"{g['group']:>5}  {g['levels']:>6}  {g['tiles']:>5}  {g['roads']:>6}  {g['areas']:>5}  "
          f"{g['buildings']:>9}  {g['named_pois']:>10}")
print(f"converted in {seconds:.2f} s; wrote {os.path.relpath(target)}")
print(manifest["attribution"])
PY
