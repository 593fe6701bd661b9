// basemapdemo: base-map frames as a host makes them. Serves a unit directory
// with the local data service on loopback, opens a map view (the real
// controller, data engine, style with the democity pack and tile layer) on an
// offscreen GL surface, and writes one PNG per frame asked for:
//
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] FRAME...
//   FRAME: OUT.png:LEVEL[:TILT]   centred on the manifest's "bbox"
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --soak FRAMES VIEWS
//   the soak scene (soak.cpp)
//   basemapdemo --units DIR [--size WIDTHxHEIGHT] --apptiles FRAME...
//   the frames with the app tile scene over the map (apptiles.cpp)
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
#include "soak.h"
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
                 "usage: basemapdemo --units DIR [--size WIDTHxHEIGHT] OUT.png:LEVEL[:TILT]...\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --soak FRAMES VIEWS\n"
                 "       basemapdemo --units DIR [--size WIDTHxHEIGHT] --apptiles OUT.png:LEVEL[:TILT]...\n");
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
    if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
    if (std::string(argv[first]) == "--soak") {
        int frames = 0, views = 0;
        if (argc != first + 3 || std::sscanf(argv[first + 1], "%d", &frames) != 1 ||
            std::sscanf(argv[first + 2], "%d", &views) != 1 || frames < 1 || frames > 10000000 || views < 1 ||
            views > 100000)
            return Usage();
        return RunSoak(units, frames, views, width, height);
    }
    const bool apptiles = std::string(argv[first]) == "--apptiles";
    if (apptiles) ++first;
    std::vector<FrameSpec> frames;
    for (int i = first; i < argc; ++i) {
        FrameSpec f;
        if (!ParseFrame(argv[i], f)) return Usage();
        frames.push_back(f);
    }
    if (frames.empty()) return Usage();
    double box[4];
    if (!basemapframe::ReadManifestBox(units, box)) {
        std::fprintf(stderr, "basemapdemo: %s has no manifest with a bbox\n", units.c_str());
        return 1;
    }
    basemapframe::View view;
    basemapframe::Options o;
    o.units = units;
    o.width = width;
    o.height = height;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "basemapdemo: the view does not open: %s\n", error.c_str());
        return 1;
    }
    if (apptiles && !AddAppTileScene(view.control)) {
        std::fprintf(stderr, "basemapdemo: the app tile layers cannot be added\n");
        return 1;
    }
    // Real letters for a person to read (tests keep the font-free boxes).
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    size_t asked = 0;
    for (const FrameSpec& f : frames) {
        view.Look((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, f.level, -f.tilt);
        const basemapframe::Settled settled = view.Settle();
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
    return 0;
}
