// End to end on Monaco's streets: the planning service's walk from Place
// d'Armes to the Musée Océanographique, built into a route and walked metre
// by metre with the sign writer beside the speak writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_speak_action_writer.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "sign_support.h"
#include "support/walkguide/plan_route.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using signtest::Guided;
using signtest::SignWalk;

namespace {

// The first distance a sign shows, in metres ("80米", "1.2公里"); -1 without.
int ShownMetres(const std::string& text) {
    size_t at = text.find_first_of("0123456789");
    if (at == std::string::npos) return -1;
    size_t end = text.find_first_not_of("0123456789.", at);
    double value = std::atof(text.substr(at, end - at).c_str());
    return text.compare(end, std::string("公里").size(), "公里") == 0 ? static_cast<int>(value * 1000)
                                                                      : static_cast<int>(value);
}

}  // namespace

TEST(SignMonaco, SignsCountDownPicturesHugTheCrossingsParagraphsAddUp) {
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    {
        CRoute* route = walkguide::RouteFromPlanFile(MONACO_PLAN);
        ASSERT_NE(nullptr, route) << MONACO_PLAN;
        Guided g(route);
        ASSERT_GT(g.route->GetLength(), 500.0);
        SignWalk w(g, NE_NaviType_Walk, walkguide::JourneyOptions(), NNew<CRGSpeakActionWriter>(1, __FILE__, __LINE__));
        ASSERT_EQ(1, w.started);

        int crossings = 0;
        std::map<const CRGSignAction*, int> checked;
        const int end = w.walk.RouteLength();
        for (int d = 0; d <= end; ++d) {
            w.walk.PassAt(d);
            const CRGActionQueue& q = *w.writer->GetQueue();
            for (int i = 0; i < q.GetCount(); ++i) {
                const CRGSignAction* a = static_cast<const CRGSignAction*>(q[i]);
                if (a->GetSignKind() != RG_SignKind_SimpleMap || a->IsInsertDirectFlag() || checked.count(a)) continue;
                checked[a] = 1;
                const _NE_CrossShape_t shape = a->GetCrossShape();
                if (shape.scale != 0.0) continue;  // a one-point picture
                ++crossings;
                SCOPED_TRACE(a->GetGPAddDist());
                EXPECT_GE(shape.pointCount, 2u);
                EXPECT_LE(shape.pointCount, 100u);
                EXPECT_LE(CGeoMath::Geo_EarthDistance(shape.points[0], a->GetGpPos()), 40.5);
            }
        }
        EXPECT_GE(crossings, 3);

        // Each sign's distance only shrinks while it shows.
        std::map<std::string, int> shown;
        for (const walkguide::WalkRow& row : w.walk.Rows()) {
            if (row.kind != RG_Action_Sign || signtest::JsonField(row.text, "sign") != "1") continue;
            if (row.state != RG_ActionState_Due && row.state != RG_ActionState_Updated) continue;
            const int metres = ShownMetres(signtest::JsonField(row.text, "text"));
            if (metres < 0) continue;
            const std::string key = std::to_string(row.addDist) + "/" + std::to_string(row.gpAddDist) + "/" +
                                    signtest::JsonField(row.text, "goAlong");
            auto it = shown.find(key);
            if (it != shown.end()) {
                EXPECT_LE(metres, it->second) << row.dist << " " << row.text;
            }
            shown[key] = metres;
        }
        EXPECT_GT(shown.size(), 3u);

        // Beside the speak writer: both speak, and in each pass the speak
        // actions come first.
        int speak = 0, last = -1, lastKind = 0;
        for (const walkguide::WalkRow& row : w.walk.Rows()) {
            speak += row.kind == RG_Action_Speak;
            if (row.dist == last) {
                EXPECT_FALSE(lastKind == RG_Action_Sign && row.kind == RG_Action_Speak) << row.dist;
            }
            last = row.dist;
            lastKind = row.kind;
        }
        EXPECT_GT(speak, 3);

        // The paragraphs' lengths add up to where the last one starts.
        CRGActionQueue paragraphs;
        w.writer->BuildParagraphActionQueue(&paragraphs);
        ASSERT_GT(paragraphs.GetCount(), 3);
        int sum = 0;
        for (int i = 0; i < paragraphs.GetCount(); ++i)
            sum += static_cast<CRGSignAction*>(paragraphs[i])->GetActionLength();
        EXPECT_EQ(paragraphs[paragraphs.GetCount() - 1]->GetAddDist(), sum);
        EXPECT_EQ(0, static_cast<CRGSignAction*>(paragraphs[paragraphs.GetCount() - 1])->GetActionLength());
        for (int i = 0; i < paragraphs.GetCount(); ++i) NDelete(paragraphs[i]);
    }
    EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
}
