// The map engine's statics and the scene table as a fresh process finds them,
// before anything of the engine has run: one row per static, with its owner.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/animation/ZMAnimationFactory.h"
#include "app/map/basemap/vectordata/ZVDBReqContext.h"
#include "app/map/basemap/vmap/item/ItemUIDataControl.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/style/StyleSence.h"
#include "exit_support.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {
extern CVMapStringToPtr g_map_requestjoblevel;  // file-local to the request jobs' source
}
}  // namespace _tavmo_vi

namespace exittest {
namespace {

using _tavmo_vi::CVString;

// "" when text equals want, else what differs.
std::string Same(const CVString& text, const char* want) {
    return text == CVString(want) ? "" : std::string("not \"") + want + "\"";
}

struct StaticRow {
    const char* owner;
    const char* name;
    // "" when the static holds its load value; null: listed only (why beside it).
    std::function<std::string()> check;
};

TEST(LoadStateTest, StaticsHoldTheirLoadValues) {
    EXIT_CHILD_ONLY();
    using namespace _tavmo_framework;
    const StaticRow rows[] = {
        {"component registry", "CVComServer::m_mutex",
         // Constructed only: nothing is registered before InitComServer.
         [] {
             return CVComServer::ComRegist(CVString("exit.probe"), nullptr) == _tavmo_vi::V_E_FAIL ? ""
                                                                                                   : "a table at load";
         }},
        // Host bridge: "mRouteBundle", then the gesture points g_dwon, g_up,
        // g_move, g_flingfrom and g_bdown, one row each, when they land.
        {"map control", "CVMapControl list and lock", nullptr},       // made on first use; its suites pin it
        {"model draw object", "CModelDrawObj focus uids", nullptr},   // private; read only by the model draw
        // Both locks are taken without the complaint a lock never created gets.
        {"POI data", "CPOIData::m_LoaderMask's two locks",
         [] {
             _tavmo_vi::CVLogCapture::Clear();
             CLableMasker& masker = CPOIData::m_LoaderMask;
             _tavmo_vi::CVArray<unsigned int> hidden, exclusive;
             hidden.Add(77u);
             masker.SetSceneStylelistImpl(hidden, exclusive);
             const CVRect rect(0, 0, 10, 10);
             const bool refused = masker.Admits(rect, 1, 0, nullptr, 0, 77) == 0;
             masker.RouteGrid().IsOverlappedRoute(1, &rect, 1);
             masker.SetSceneStylelistImpl(exclusive, exclusive);
             if (!refused) return "a hidden style admitted";
             return _tavmo_vi::CVLogCapture::Contains("never created") ? "a lock not created at load" : "";
         }},
        {"route marks", "CRouteMarkData source sets", nullptr},       // private; refilled by SetData
        {"item layer", "CItemUIDataControl::m_strPressedFLSName",
         [] {
             CItemUIDataControl control(nullptr, nullptr);
             return control.GetPressedFLSPopupName().IsEmpty() ? "" : "not empty";
         }},
        // The three location ticks have no global: they are members of each
        // location layer (two views disturbed each other's animations).
        {"location layer", "fanAnimaBeginTime, animationBeginTime, drawAreaBeginTime", nullptr},
        // "CDynamicDataManager::m_RankDataMap" (empty) when the dynamic map's rank data lands.
        {"map animation", "LEVEL", [] { return Same(LEVEL, "level"); }},
        {"map animation", "OFFSET", [] { return Same(OFFSET, "offset"); }},
        {"map animation", "ROTATE", [] { return Same(ROTATE, "rotate"); }},
        {"map animation", "CENTER", [] { return Same(CENTER, "center"); }},
        {"map animation", "OVERLOOKING", [] { return Same(OVERLOOKING, "overlooking"); }},
        {"map animation", "SCREEN_OFFSET", [] { return Same(SCREEN_OFFSET, "screenoffset"); }},
        {"car images", "CARIMAGEKEY", [] { return Same(NaviDIYImageManager::CARIMAGEKEY, "diy_icon_carlogo"); }},
        {"car images", "STARTPOINTKEY", [] { return Same(NaviDIYImageManager::STARTPOINTKEY, "diy_icon_start"); }},
        {"car images", "DESTPOINTKEY", [] { return Same(NaviDIYImageManager::DESTPOINTKEY, "diy_icon_dest"); }},
        {"car images", "WAYPOINTKEY", [] { return Same(NaviDIYImageManager::WAYPOINTKEY, "diy_icon_way"); }},
        {"car images", "CAR3DIMAGEKEY", [] { return Same(NaviDIYImageManager::CAR3DIMAGEKEY, "diy_icon_3dcar"); }},
        {"car images", "WAYPOINTPASSEDKEY",
         [] { return Same(NaviDIYImageManager::WAYPOINTPASSEDKEY, "diy_icon_way_passed"); }},
        {"car images", "CAR3DMODELKEY", [] { return Same(NaviDIYImageManager::CAR3DMODELKEY, "diy_model_3dcar"); }},
        // The image store's lock is a member of the one instance, made (and
        // created) by getInstance.
        {"car images", "NaviDIYImageManager::m_mutex", nullptr},
        {"data model", "g_currentReqContextKey",
         [] { return CZVDBReqContext::GetCurrentContext() ? "a context at load" : ""; }},
        {"request jobs", "g_map_requestjoblevel",
         [] { return _tavmo_vi::vi_map::g_map_requestjoblevel.GetCount() == 0 ? "" : "not empty"; }},
        // The id source's lock is created at load: the first id is handed out.
        {"HTTP engine", "CHttpEngine::m_IDManageFactory",
         [] {
             int first = 0, second = 0;
             const bool taken = CHttpEngine::ProduceID(first) == 1 && CHttpEngine::ProduceID(second) == 1;
             return taken && first == 1 && second == 2 ? "" : "ids not 1 then 2";
         }},
        // Walk-record texts and the walk controls' locks: file-local, behind
        // KeptTexts and function-local statics; the walk suites pin them.
        {"walk logic", "g_strWalkRecordKeyContent, g_strWalkRecordRpTime", nullptr},
    };
    for (const StaticRow& row : rows) {
        if (!row.check) continue;
        EXPECT_EQ(row.check(), "") << row.owner << ": " << row.name;
    }
}

TEST(LoadStateTest, SceneTableAnswersOnlyItsTypes) {
    EXIT_CHILD_ONLY();
    using namespace _tavmo_framework;
    for (int t = 0; t < MapStyleSence::Count; ++t) {
        const MapStyleSenceOption* option = GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(t));
        ASSERT_NE(option, nullptr) << t;
        EXPECT_FALSE(option->strStyleName.IsEmpty()) << t;
        EXPECT_EQ(option->bOptional, 1) << t;
    }
    // The chains end as the table gives them.
    struct Chain {
        int start;
        std::vector<int> types;
    };
    const Chain chains[] = {{20, {20, 2, 1, 0}}, {23, {23, 6, 1, 0}}, {9, {9, 8}}};
    for (const Chain& c : chains) {
        std::vector<int> walked;
        for (int t = c.start; t != MapStyleSence::Count && walked.size() <= MapStyleSence::Count;) {
            walked.push_back(t);
            t = GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(t))->nBasicSence;
        }
        EXPECT_EQ(walked, c.types) << c.start;
    }
    for (int outside : {25, 31}) {
        _tavmo_vi::CVLogCapture::Clear();
        EXPECT_EQ(GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(outside)), nullptr) << outside;
        int lines = 0;
        for (const auto& r : _tavmo_vi::CVLogCapture::Records())
            if (r.text.find("outside the scene table") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1) << outside;
    }
}

TEST(LoadStateTest, FreshProcessesFindTheLoadState) {
    if (InChild()) GTEST_SKIP() << "the parent of the fresh processes";
    for (const char* test : {"LoadStateTest.StaticsHoldTheirLoadValues", "LoadStateTest.SceneTableAnswersOnlyItsTypes"})
        ExpectPassesInChild(test);
}

}  // namespace
}  // namespace exittest
