// One frame of the four late label types: a destination from a second layer
// in navigation mode 5 beside a guide, a route description and a
// no-condition callout in mode 1, each type's probe colour inside its own
// rectangle, no two rectangles overlapping.
#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"
#include "late_styles.h"

namespace carlabeltest {
namespace {

class LateFrame : public LateCallouts {};

TEST_F(LateFrame, EachTypesColourLiesInItsRectangle) {
    // The second layer stays in the view for the run, hidden between uses
    // (the view leaves its draw list only on its run loop).
    static CarLabelLayer* dest = nullptr;
    if (!dest) {
        dest = MakeLayer<CarLabelLayer>(CarLabelLayer::kClassId, CarLabelLayer::kInterfaceId);
        ASSERT_NE(nullptr, dest);
        Attach(dest);
    }
    dest->SetMapControl(C());
    dest->Show(1);
    CMapStatus s5 = At(16.0f, 5);
    ASSERT_TRUE(Host().SetJson(Reply("{\"type\":9,\"priority\":1,\"n\":\"Port\",\"e\":\"5 min\"," +
                                     Point(16.0f, 120, 120) + "}")));
    ASSERT_EQ(1, Request(dest, s5));
    int wait = 0;
    auto* destData = static_cast<CarLabelData*>(dest->DataControl().GetShowData(s5, wait));
    ASSERT_NE(nullptr, destData);
    ASSERT_EQ(1u, destData->Labels().size());
    const double unit = std::pow(2.0, 18.0 - 16.0);
    const std::string shapePoint = std::to_string(static_cast<long long>((kCx - 120 * unit) * 100.0)) + "," +
                                   std::to_string(static_cast<long long>((kCy - 120 * unit) * 100.0)) + ",0";
    CMapStatus s = At(16.0f, 1);
    ASSERT_EQ(1, Load(Reply("{\"type\":7,\"priority\":1,\"turndir\":901,\"content\":\"Left\"," +
                            Point(16.0f, -120, -120) + "},{\"type\":8,\"priority\":2,\"color\":1,\"text\":\"Toll\"," +
                            Point(16.0f, 120, -120) +
                            "},{\"type\":10,\"priority\":3,\"version\":1,\"key\":\"K\",\"offset\":0,\"index\":-1,"
                            "\"text\":\"No data\",\"shape\":[" +
                            shapePoint + "]}"),
                      s));
    const std::vector<CarLabel*> shown = Shown(s);
    ASSERT_EQ(3u, shown.size());
    struct Probe {
        const char* what;
        uint32_t colour;
        CVRect rect;
        int inside = 0, outside = 0;
    };
    std::vector<Probe> probes = {
        {"guide", kTurnBlue, static_cast<GuideLabel*>(shown[0])->label->GetRect(s)},
        {"route description", kDescGreen, static_cast<RouteDescLabel*>(shown[1])->label->GetRect(s)},
        {"no-condition", kNoCondYellow, static_cast<NoConditionLabel*>(shown[2])->label->GetRect(s)},
        {"destination", kChipPurple, static_cast<DestNodeLabel*>(destData->Labels()[0])->label->GetRect(s5)},
    };
    auto engine = C()->GetRenderEngine();
    engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
    dest->Draw(s5, static_cast<DRAW_TYPE>(1));
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    host::Image frame;
    ASSERT_TRUE(W().surface.ReadFrame(frame));
    engine->getRender()->endFrame();
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (Probe& p : probes)
                if (NearColour(frame.At(x, y), p.colour)) ++(Upright(p.rect).PtInRect(x, y) ? p.inside : p.outside);
    for (const Probe& p : probes) {
        EXPECT_GT(p.inside, 20) << p.what;
        EXPECT_EQ(0, p.outside) << p.what;
    }
    for (size_t i = 0; i < probes.size(); ++i)
        for (size_t j = i + 1; j < probes.size(); ++j)
            EXPECT_FALSE(Overlap(probes[i].rect, probes[j].rect)) << probes[i].what << " / " << probes[j].what;
    dest->ClearLayer();
    dest->Show(0);
}

}  // namespace
}  // namespace carlabeltest
