// basemapdemo: base-map frames as a host makes them. Serves a unit directory
// with the local data service on loopback, opens a map view (the real
// controller, data engine, style with the democity pack and tile layer) on an
// offscreen GL surface, and writes one PNG per frame asked for:
//
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] FRAME...
//   FRAME: OUT.png:LEVEL[:TILT]   centred on the manifest's "bbox"
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --soak FRAMES VIEWS
//   the soak scene (soak.cpp)
//   --location X,Y,R before the frames: a my-location mark at map point
//   (X, Y), heading 45 degrees, accuracy R map units (location_scene.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --compass OUT.png
//   the compass scene (compass.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --overlays FILE FRAME...
//   the frames with the overlay items of FILE (overlays.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --items FILE FRAME...
//   the frames with the item scene of FILE (items.h) on an item layer
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --apptiles FRAME...
//   the frames with the app tile scene over the map (apptiles.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --satellite SAT FRAME...
//   the frames in satellite mode, tiles of the domgen scene SAT (satellite.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --heatmap HEAT FRAME...
//   the frames with the heat map of domgen.py heat HEAT (heatmap.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --dynamicmap FILE FRAME...
//   the frames with the dynamic-map marks of FILE (dynamicmap_scene.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --bars BARS OUT.png:LEVEL
//   the info-bar scene of BARS (bars.cpp): the focus bar's border
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --floor NAME FRAME...
//   the indoor scene: the first tile's building on floor NAME (floor.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --traffic TRA FRAME...
//   the frames with the traffic of osmtiles --traffic TRA (traffic_scene.cpp)
//
// Prints per frame: the tiles asked of the service, the frames drawn until
// the view settled, and the POIs and road names of the shown layout. Exit
// status: 0 on success, 1 when the view cannot be opened or a frame not
// written, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apptiles.h"
#include "bars.h"
#include "dynamicmap_scene.h"
#include "heatmap.h"
#include "satellite.h"
#include "compass.h"
#include "floor.h"
#include "items.h"
#include "location_scene.h"
#include "overlays.h"
#include "soak.h"
#include "traffic_scene.h"
#include "open_view.h"
#include "support/basemapframe/basemap_view.h"

namespace {

struct FrameSpec {
    std::string out;
    float level = 17.0f, tilt = 0.0f;
};

bool ParseFrame(const std::string& text, FrameSpec& f) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    f.out = text.substr(0, colon);
    float level = 0, tilt = 0;
    const int n = std::sscanf(text.c_str() + colon + 1, "%f:%f", &level, &tilt);
    if (n < 1 || level < 3 || level > 22 || tilt < 0 || tilt > 60) return false;
    f.level = level;
    f.tilt = n >= 2 ? tilt : 0.0f;
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: basemapdemo --units DIR [--size WIDTHxHEIGHT] [--location X,Y,R] [--overlays FILE]\n"
                 "                   [--items FILE] [--dynamicmap FILE] [--satellite SAT] [--heatmap HEAT] [--traffic TRA] [--apptiles] OUT.png:LEVEL[:TILT]...\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --soak FRAMES VIEWS\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --compass OUT.png\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --bars BARS OUT.png:LEVEL\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --floor NAME OUT.png:LEVEL[:TILT]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::string(argv[1]) != "--units") return Usage();
    const std::string units = argv[2];
    int first = 3, width = 1024, height = 768;
    if (std::string(argv[3]) == "--size") {
        if (argc < 6 || std::sscanf(argv[4], "%dx%d", &width, &height) != 2 || width < 64 || height < 64 ||
            width > 4096 || height > 4096)
            return Usage();
        first = 5;
    }
    int locX = 0, locY = 0, locR = -1;
    if (first + 1 < argc && std::string(argv[first]) == "--location") {
        if (!ParseLocation(argv[first + 1], locX, locY, locR)) return Usage();
        first += 2;
    }
    std::string overlays;
    if (argc > first + 1 && std::string(argv[first]) == "--overlays") {
        overlays = argv[first + 1];
        first += 2;
    }
    std::string items;
    if (argc > first + 2 && std::string(argv[first]) == "--items") {
        items = argv[first + 1];
        first += 2;
    }
    std::string dynamicmap;
    if (argc > first + 2 && std::string(argv[first]) == "--dynamicmap") {
        dynamicmap = argv[first + 1];
        first += 2;
    }
    std::vector<std::string> serviceOptions;
    if (argc > first + 2 && std::string(argv[first]) == "--satellite") {
        serviceOptions = {"--dom", argv[first + 1]};
        first += 2;
    }
    bool heatmap = false;
    if (argc > first + 2 && std::string(argv[first]) == "--heatmap") {
        serviceOptions = {"--dom", argv[first + 1]};
        heatmap = true;
        first += 2;
    }
    std::string traffic;
    if (argc > first + 2 && std::string(argv[first]) == "--traffic") {
        traffic = argv[first + 1];
        first += 2;
    }
    if (first >= argc) return Usage();
    if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
    if (std::string(argv[first]) == "--soak") {
        int frames = 0, views = 0;
        if (argc != first + 3 || std::sscanf(argv[first + 1], "%d", &frames) != 1 ||
            std::sscanf(argv[first + 2], "%d", &views) != 1 || frames < 1 || frames > 10000000 || views < 1 ||
            views > 100000)
            return Usage();
        return RunSoak(units, frames, views, width, height);
    }
    if (std::string(argv[first]) == "--bars") {
        if (argc != first + 3) return Usage();
        return RunBars(units, argv[first + 1], argv[first + 2], width, height);
    }
    if (std::string(argv[first]) == "--compass") {
        if (argc != first + 2) return Usage();
        return RunCompass(units, argv[first + 1], width, height);
    }
    const bool floor = argc > first + 2 && std::string(argv[first]) == "--floor";
    if (floor) first += 2;
    const bool apptiles = std::string(argv[first]) == "--apptiles";
    if (apptiles) ++first;
    std::vector<FrameSpec> frames;
    for (int i = first; i < argc; ++i) {
        FrameSpec f;
        if (!ParseFrame(argv[i], f)) return Usage();
        frames.push_back(f);
    }
    if (frames.empty()) return Usage();
    if (floor) {
        std::vector<FloorFrame> at;
        for (const FrameSpec& f : frames) at.push_back({f.out, f.level, f.tilt});
        return RunFloor(units, argv[first - 1], at, width, height);
    }
    double box[4];
    basemapframe::View view;
    if (traffic.empty() ? !OpenDemoView(units, width, height, view, box, serviceOptions)
                        : !OpenTrafficView(units, traffic, width, height, view, box))
        return 1;
    if (heatmap)
        ShowHeatMapScene(view);
    else if (!serviceOptions.empty())
        ShowSatelliteScene(view.control);
    if (!overlays.empty()) {
        const std::string why = AddOverlays(view.control, overlays, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
        if (!why.empty()) {
            std::fprintf(stderr, "basemapdemo: %s\n", why.c_str());
            return 1;
        }
    }
    if (apptiles && !AddAppTileScene(view.control)) {
        std::fprintf(stderr, "basemapdemo: the app tile layers cannot be added\n");
        return 1;
    }
    // Real letters for a person to read (tests keep the font-free boxes).
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    if (locR >= 0 && !AddLocationScene(view, locX, locY, locR)) {
        std::fprintf(stderr, "basemapdemo: the view takes no location layer\n");
        return 1;
    }
    size_t asked = 0;
    for (const FrameSpec& f : frames) {
        view.Look((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, f.level, -f.tilt);
        // The location mark's pulse asks frames for 3 s of the view's clock.
        basemapframe::Settled settled = view.Settle(locR >= 0 ? 400 : 60);
        if (!dynamicmap.empty()) {
            // Added once the map is drawn, as a host adds its marks.
            const std::string why =
                AddDynamicMapScene(view.control, dynamicmap, (box[0] + box[2]) / 2, (box[1] + box[3]) / 2);
            if (!why.empty()) {
                std::fprintf(stderr, "basemapdemo: %s\n", why.c_str());
                return 1;
            }
            dynamicmap.clear();
            settled = view.Settle();
            int clusters = 0;
            const int shown = ShownDynamicMarks(view.control, &clusters), wanted = SceneDynamicMarks();
            std::printf("%s: %d of %d dynamic-map marks shown (%d clusters)\n", f.out.c_str(), shown, wanted,
                        clusters);
            if (shown < wanted) return 1;
        }
        if (!items.empty()) {
            if (basemapdemo::AddItemScene(view.control, items, width, height) < 0) return 1;
            items.clear();
            settled = view.Settle();
        }
        if (!traffic.empty() && !SettleTraffic(view))
            std::fprintf(stderr, "basemapdemo: %s: no traffic shown\n", f.out.c_str());
        if (!settled.ok()) std::fprintf(stderr, "basemapdemo: %s: %s\n", f.out.c_str(), settled.error.c_str());
        host::Image image;
        if (!view.Read(image) || !host::WritePng(f.out, image)) {
            std::fprintf(stderr, "basemapdemo: cannot write %s\n", f.out.c_str());
            return 1;
        }
        const size_t now = view.ServedIds().size();
        const basemapframe::ShownLayout shown = view.Shown();
        std::printf("%s: level %g, tilt %g, %dx%d: %zu new tiles asked, %d frames drawn, %d POIs and %d road names drawn\n",
                    f.out.c_str(), f.level, f.tilt, width, height, now - asked, settled.frames, shown.pois,
                    shown.roadNames);
        asked = now;
    }
    view.Close();
    if (!traffic.empty()) CloseTrafficScene();
    if (heatmap) CloseHeatMapScene();
    return 0;
}
