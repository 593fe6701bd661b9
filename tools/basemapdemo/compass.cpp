// The compass scene: the "compass" layer made by tag as a host makes it, its
// position handed over through the layer data callback, the view turned 30
// degrees so the compass shows: the background upright, the needle's red
// tip turned with the map's north.
#include "compass.h"

#include <cstdio>

#include "app/map/basemap/vmap/compass/CompassLayer.h"
#include "open_view.h"
#include "support/basemapframe/basemap_view.h"

namespace {

constexpr float kTurn = 30.0f;
constexpr int kMargin = 60;  // the compass centre's distance from the top and right edges, px
int g_compassX = 0, g_compassY = 0;

// The host's answer: one compass at the scene's point.
int CompassData(CVBundle& out, unsigned long, void*&) {
    CVBundle entry;
    entry.SetInt(CVString("x"), g_compassX);
    entry.SetInt(CVString("y"), g_compassY);
    CVArray<CVBundle> set;
    set.Add(entry);
    out.SetBundleArray(CVString("dataset"), set);
    return 1;
}

}  // namespace

int RunCompass(const std::string& units, const std::string& out, int width, int height) {
    double box[4];
    basemapframe::View view;
    if (!OpenDemoView(units, width, height, view, box)) return 1;
    host::fake::SetString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
    g_compassX = width - kMargin;
    g_compassY = kMargin;
    const unsigned long id =
        view.control->AddLayer(&CompassData, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("compass"));
    auto* compass = dynamic_cast<CCompassLayer*>(reinterpret_cast<CBaseLayer*>(id));
    if (!compass) {
        std::fprintf(stderr, "basemapdemo: the view made no compass layer\n");
        return 1;
    }
    view.Look((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, 17.0f);
    CMapStatus s = view.control->GetMapStatus(1);
    s.rotation = kTurn;
    view.control->SetMapStatus(s, 0, 0, 0);
    compass->Updata();
    const basemapframe::Settled settled = view.Settle();
    if (!settled.ok()) std::fprintf(stderr, "basemapdemo: %s: %s\n", out.c_str(), settled.error.c_str());
    int records = 0;
    compass->WithShownRecords([&](CVArray<tagCompassDrawParam>& r) { records = r.GetSize(); });
    host::Image image;
    if (!view.Read(image) || !host::WritePng(out, image)) {
        std::fprintf(stderr, "basemapdemo: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: level 17, turned %g degrees, %dx%d: a compass at (%d, %d), %d icons, %d frames drawn\n",
                out.c_str(), kTurn, width, height, g_compassX, g_compassY, records, settled.frames);
    view.Close();
    return records == 2 ? 0 : 1;
}
