// The indoor scene: the view looks at the middle of the scene's first tile,
// where its building stands, waits for the indoor layer to focus it, picks
// the floor through the controller as a host does and writes each frame once
// the floor's tile is shown and its switch has ended. An underground floor
// above level 18.5 shows the rest of the map dimmed.
#include "floor.h"

#include <cmath>
#include <cstdio>

#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "open_view.h"
#include "support/basemapframe/basemap_view.h"

namespace {

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

CGridIndoorLayer* IndoorLayer(basemapframe::View& view) {
    auto layers = view.control->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i)
        if (auto* l = dynamic_cast<CGridIndoorLayer*>(layers[i])) return l;
    return nullptr;
}

// Whether the shown indoor tiles hold floor of the focused building.
bool ShowsFloor(CGridIndoorLayer& layer, const std::string& floor) {
    auto* shown = static_cast<CGridIndoorData*>(layer.DataControl().GetBufferData(DATA_SHOWN));
    const std::string bid = Text(layer.GetFocusIndoorBid());
    for (int i = 0; shown && i < shown->tiles.GetSize(); ++i)
        if (Text(shown->tiles[i]->m_id.m_strBuildingID) == bid && Text(shown->tiles[i]->m_id.m_strFloor) == floor)
            return true;
    return false;
}

}  // namespace

int RunFloor(const std::string& units, const std::string& floor, const std::vector<FloorFrame>& frames, int width,
             int height) {
    double box[4];
    basemapframe::View view;
    if (!OpenDemoView(units, width, height, view, box)) return 1;
    CGridIndoorLayer* layer = IndoorLayer(view);
    if (!layer) {
        std::fprintf(stderr, "basemapdemo: the view has no indoor layer\n");
        return 1;
    }
    // The first tile's middle (the scene's tiles stand side by side).
    const double x = box[0] + std::fabs(box[1] - box[3]) / 2;
    const double y = (box[1] + box[3]) / 2;
    int status = 0;
    for (const FloorFrame& f : frames) {
        view.Look(x, y, f.level, -f.tilt);
        // The layer asks its tiles once the view rested; the floor is picked
        // once it focused the building.
        bool shown = false;
        for (int round = 0; round < 10 && !shown; ++round) {
            const basemapframe::Settled settled = view.Settle();
            if (!settled.ok()) std::fprintf(stderr, "basemapdemo: %s: %s\n", f.out.c_str(), settled.error.c_str());
            CVString name(floor.c_str()), current, bid;
            layer->GetCurrentBidAndFloor(bid, current);
            if (!bid.IsEmpty() && Text(current) != floor) view.control->SwitchBaseIndoorMapFloor(name, CVString());
            shown = !bid.IsEmpty() && Text(current) == floor && ShowsFloor(*layer, floor) &&
                    !layer->SwitchAnimation()->IsRunning();
            if (!shown) _tavmo_vi::CVTestClock::Advance(200);
        }
        host::Image image;
        if (!view.Read(image) || !host::WritePng(f.out, image)) {
            std::fprintf(stderr, "basemapdemo: cannot write %s\n", f.out.c_str());
            return 1;
        }
        CVBundle info;
        view.control->GetFocusedBaseIndoorMapInfo(info);
        const CVString* id = info.GetString(CVString("focusindoorid"));
        std::printf("%s: level %g, tilt %g, %dx%d: building %s on floor %s%s\n", f.out.c_str(), f.level, f.tilt, width,
                    height, id ? Text(*id).c_str() : "(none)", floor.c_str(),
                    shown ? "" : " (not shown: the building was not focused)");
        if (!shown) status = 1;
    }
    view.Close();
    return status;
}
