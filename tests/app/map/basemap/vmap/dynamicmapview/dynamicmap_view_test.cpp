// The dynamic map in a map view made as a host makes it: the synthetic city
// served by the local data service, the real controller, POI layer and
// democity style; a host adds a "dynamicmap" layer whose data callback
// answers its marks, and the marks' icons appear where the marks are, laid
// out in the POI layer's label pass.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

namespace {

struct HostMark {
    int dx, dy, style;
    const char* name;
};
// Offsets (map units) from the view's centre; styles are democity POI kinds.
const HostMark kHostMarks[] = {{-300, 200, 1, "North"}, {250, -150, 2, "East"}, {-100, -320, 3, "South"}};
double g_markCx = 0, g_markCy = 0;
std::atomic<int> g_asked{0};

int HostMarks(CVBundle& bundle, unsigned long, void*&) {
    g_asked.fetch_add(1);
    CVArray<CVBundle> data;
    int n = 0;
    for (const HostMark& m : kHostMarks) {
        CVBundle b;
        b.SetInt("usermap_type", 28);
        b.SetInt("x", static_cast<int>(g_markCx) + m.dx);
        b.SetInt("y", static_cast<int>(g_markCy) + m.dy);
        b.SetString("uid", CVString(("hm" + std::to_string(n++)).c_str()));
        b.SetString("name", CVString(m.name));
        b.SetInt("usermap_styleid", m.style);
        b.SetInt("usermap_rank", 20);
        b.SetInt("usermap_forceShowIcon", 1);
        b.SetInt("usermap_fromto", (3 << 16) | 22);
        data.Add(b);
    }
    bundle.SetBundleArray("usermap_data", data);
    return 1;
}

class DynamicMapView : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = basemapframe::View::SourceDir();
        m_units = m_dir / "units";
        vitest::CommandOutput("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                              "/tests/data/basemap/city_scene.json' --out '" + m_units + "' >/dev/null");
        double box[4];
        ASSERT_TRUE(basemapframe::ReadManifestBox(m_units, box));
        g_markCx = (box[0] + box[2]) / 2;
        g_markCy = (box[1] + box[3]) / 2;
        m_pack = basemapframe::Pack::Read(src + "/tools/stylegen/packs/democity.json");
        basemapframe::Options o;
        o.units = m_units;
        o.width = 512;
        o.height = 512;
        ASSERT_EQ("", m_view.Open(o));
    }
    void TearDown() override { m_view.Close(); }
    // Pixels of the mark's POI colour within 14 px of its screen point.
    int IconPixels(const host::Image& image, const HostMark& m) {
        float sx = 0, sy = 0;
        if (!m_view.Project(g_markCx + m.dx, g_markCy + m.dy, 0, sx, sy)) return -1;
        int n = 0;
        for (int y = static_cast<int>(sy) - 14; y <= static_cast<int>(sy) + 14; ++y)
            for (int x = static_cast<int>(sx) - 14; x <= static_cast<int>(sx) + 14; ++x)
                if (x >= 0 && y >= 0 && x < image.width && y < image.height &&
                    basemapframe::Near(image.At(x, y), m_pack.pois[m.style], 24))
                    ++n;
        return n;
    }

    ::TempDir m_dir;
    std::string m_units;
    basemapframe::Pack m_pack;
    basemapframe::View m_view;
};

}  // namespace

TEST_F(DynamicMapView, AHostsMarksShowTheirIconsWhereTheyAre) {
    m_view.Look(g_markCx, g_markCy, 17.0f);
    ASSERT_TRUE(m_view.Settle().ok());
    host::Image before;
    ASSERT_TRUE(m_view.Read(before));
    for (const HostMark& m : kHostMarks) EXPECT_LT(IconPixels(before, m), 6) << m.name << " before the layer";

    const unsigned long id =
        m_view.control->AddLayer(&HostMarks, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("dynamicmap"));
    ASSERT_NE(id, 0ul);
    m_view.control->UpdataLayers(id);
    ASSERT_TRUE(m_view.Settle().ok());
    EXPECT_GE(g_asked.load(), 1);
    host::Image after;
    ASSERT_TRUE(m_view.Read(after));
    for (const HostMark& m : kHostMarks) EXPECT_GE(IconPixels(after, m), 40) << m.name;

    // Removed, the marks go with the next frames.
    m_view.control->RemoveLayer(id);
    ASSERT_TRUE(m_view.Settle().ok());
    host::Image gone;
    ASSERT_TRUE(m_view.Read(gone));
    for (const HostMark& m : kHostMarks) EXPECT_LT(IconPixels(gone, m), 6) << m.name << " after removal";
}
