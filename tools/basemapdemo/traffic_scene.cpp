#include "traffic_scene.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/map/basemap/vmap/traffic/TrafficLayer.h"
#include "open_view.h"

namespace {

constexpr int kRounds = 60;
constexpr int kWaitMs = 200;
constexpr int kMargin = 100000;  // map units around the box the city record covers

CTrafficLayer* Layer(basemapframe::View& view) {
    return dynamic_cast<CTrafficLayer*>(
        reinterpret_cast<CBaseLayer*>(view.control->GetLayerIDByTag(CVString("traffic"))));
}

int ShownLines(CTrafficLayer* layer) {
    if (!layer) return 0;
    int lines = 0;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = layer->Buffer(DATA_SHOWN).m_arrTiles;
    for (int i = 0; i < tiles.GetSize(); ++i) lines += tiles[i]->m_arrDrawObjs.GetSize();
    return lines;
}

}  // namespace

bool OpenTrafficView(const std::string& units, const std::string& dir, int width, int height,
                     basemapframe::View& view, double box[4]) {
    if (!basemapframe::ReadManifestBox(units, box)) {
        std::fprintf(stderr, "basemapdemo: %s has no manifest with a bbox\n", units.c_str());
        return false;
    }
    const double b[4] = {box[0], box[1], box[2], box[3]};
    basemapframe::Options o;
    o.units = units;
    o.width = width;
    o.height = height;
    o.serviceOptions = {"--traffic", dir};
    // City 131 (the records' city) over the box, with real-time traffic.
    o.prepare = [b](const std::string& root) -> std::string {
        char record[512];
        std::snprintf(record, sizeof record,
                      "{\"fver\":4000,\"dver\":17,\"records\":[{\"i\":131,\"n\":\"traffic city\",\"p\":\"trafficcity\","
                      "\"h\":\"t\",\"l\":11,\"x\":%d,\"y\":%d,\"v\":3,\"s\":1000,\"bl\":%d,\"bt\":%d,\"br\":%d,"
                      "\"bb\":%d,\"its\":3,\"dom\":0,\"cl\":2}]}",
                      int((b[0] + b[2]) / 2), int((b[1] + b[3]) / 2), int(b[0]) - kMargin, int(b[1]) + kMargin,
                      int(b[2]) + kMargin, int(b[3]) - kMargin);
        const std::string file = root + "/traffic_city.json";
        std::ofstream(file) << record;
        const std::string cmd = "python3 '" + basemapframe::View::SourceDir() +
                                "/tools/citygen/citygen.py' cfg DVDirectory --json \"$(cat '" + file + "')\" --out '" +
                                root + "/cfg/'";
        return std::system(cmd.c_str()) == 0 ? "" : "citygen cannot write the city directory";
    };
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "basemapdemo: the view does not open: %s\n", error.c_str());
        return false;
    }
    _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kTrafficServiceHost,
                                             CVString(view.Service()->Host().c_str()));
    return true;
}

bool SettleTraffic(basemapframe::View& view) {
    view.control->ShowTrafficMap(1);
    for (int round = 0; round < kRounds; ++round) {
        if (!view.Settle().ok()) return false;
        if (ShownLines(Layer(view)) > 0) return view.Settle().ok();
        view.bus.WaitForNews(kWaitMs);
    }
    return false;
}

void CloseTrafficScene() {
    _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kTrafficServiceHost, CVString());
}
