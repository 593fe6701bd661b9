// The indoor POI layer's world for its suites: a 1024 x 768 camera looking
// straight down (one map unit a pixel), a style of 40 x 40 icons "icon_<id>"
// and fonts, a fake indoor layer focusing "B-1" with upper outlines over
// -100 < x < 100, a controller answering its tag and recording frames asked,
// and a data engine serving one label set built here.
//
// Threads: the controller's and the indoor layer's answers lock; the rest is
// the test thread's.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../vpoimarklayer/poi_test_kit.h"
#include "../indoorlayer/indoor_world.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/indoorpoi/PoiIndoorMarkLayer.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/text.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_engine.h"

namespace indoorpoiworld {

using namespace _tavmo_framework;
using poitest::Solid;
using vitest::Narrow;

constexpr unsigned kAdaptiveStyle = 99;  // its icon style has the adaptive flag
constexpr unsigned kNoIconStyle = 98;    // no icon style
constexpr unsigned kNoFontStyle = 97;    // no font style
constexpr unsigned kBareStyle = 96;      // neither icon nor font style

// Icon "icon_<id>" for each id, a font for each id but kNoFontStyle.
class LabelStyle : public indoorworld::AnyStyle {
public:
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        std::lock_guard<std::mutex> g(lock);
        if (kind == MAPDIS_ICON) {
            if (id == kNoIconStyle || id == kBareStyle) return nullptr;
            // Made once: the records stay as they are while callers read them.
            auto made = icons.emplace(id, tagMapDisIconStyle());
            tagMapDisIconStyle& s = made.first->second;
            if (made.second) {
                s.nKind = MAPDIS_ICON;
                s.strImage = CVString(("icon_" + std::to_string(id)).c_str());
                s.bNinePatch = id == kAdaptiveStyle ? 1 : 0;
            }
            return &s;
        }
        if (kind == MAPDIS_FONT && id != kNoFontStyle && id != kBareStyle) return &font;
        return nullptr;
    }

    std::mutex lock;
    std::map<unsigned, tagMapDisIconStyle> icons;
    tagMapDisFontStyle font = [] {
        tagMapDisFontStyle f;
        f.nKind = MAPDIS_FONT;
        f.nSize = 12;
        return f;
    }();
};

class FakeIndoor : public IVBasemapIndoorLayerInterface {
public:
    CVString GetFocusIndoorBid() override {
        std::lock_guard<std::mutex> g(lock);
        return bid;
    }
    int IsPointInFocusIDRUpOutlines(_VDPoint& p) override { return p.x > -100 && p.x < 100 ? 1 : 0; }
    void GetCurrentBidAndFloor(CVString&, CVString&) override {}
    std::mutex lock;
    CVString bid;
};

class Controller : public BareMapbase {
public:
    unsigned long GetLayerIDByTag(CVString const& tag) override {
        return indoor && tag == CVString("indoorlayer") ? reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(indoor))
                                                        : static_cast<unsigned long>(-1);
    }
    int IsRunning() override { return running.load(); }
    CMapStatus GetMapStatus(int) override {
        std::lock_guard<std::mutex> g(lock);
        return status;
    }
    int Update(unsigned int message, unsigned int arg, int) override {
        if (message == 39 && arg == 102) ++frames;
        return 0;
    }
    FakeIndoor* indoor = nullptr;
    std::atomic<int> running{0};
    std::atomic<int> frames{0};
    std::mutex lock;
    CMapStatus status;
};

struct LabelSpec {
    int x, y;
    unsigned first, second;
    unsigned rank;
    std::string text;
    unsigned style = 1;
    int textPos = 0;
};

class LabelEngine : public IVMapDataengineInterface {
public:
    ~LabelEngine() { Drop(); }
    void Drop() {
        if (set) VDelete(set);
        set = nullptr;
    }
    // One entity of building bid on floor with the labels.
    void Entity(const std::string& bid, const std::string& floor, const std::vector<LabelSpec>& labels) {
        if (!set) set = VNEW(CZVDBEntiySet);
        auto* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        CZVDBID id;
        id.m_nIdKind = 4112;
        id.m_rcBound = CVRect(-2048, 2048, 2048, -2048);
        id.m_strBuildingID = CVString(bid.c_str());
        id.m_strFloor = CVString(floor.c_str());
        e->SetID(id);
        auto* g = VNEW(CZVDBGeoLayer);
        g->m_nType = ZVDB_LAYER_POINT_LABEL;
        for (const LabelSpec& s : labels) {
            auto l = std::make_shared<CZVDBGeoMPointLable>();
            l->m_nX = s.x;
            l->m_nY = s.y;
            l->m_nUidHigh = s.first;
            l->m_nUidLow = s.second;
            l->m_nRank = static_cast<uint16_t>(s.rank);
            l->m_strName = CVString(s.text.c_str());
            l->m_nStyle = s.style;
            l->m_cTextPos = static_cast<uint8_t>(s.textPos);
            g->Add(ZVDB_OBJ_POINT_LABEL, s.style, l);
        }
        e->Add(g);
        set->MixBound(id.m_rcBound);
        set->Add(e);
    }
    CZVDBEntiySet* GetLable(EZVDEQueryType type, unsigned short, tagQuadrangle*, EZVDELabelType, CVBundle*) override {
        lastType = type;
        return set;
    }
    CZVDBEntiySet* set = nullptr;
    int lastType = 0;
};

// A layer made by its factory over the world's parts, clickable, its
// controller's indoor layer focusing "B-1"; null when the factory refused.
inline CPoiIndoorMarkLayer* MakeLayer(std::shared_ptr<_tavmo_vi::RenderEngine> engine, LabelStyle& style,
                                      LabelEngine& data, Controller& ctl, FakeIndoor& indoor) {
    void* out = nullptr;
    if (IVBasemappoiIndoorFactory::CreateInstance(CVString(CPoiIndoorMarkLayer::kInterfaceId), &out) != 0) return nullptr;
    auto* layer = dynamic_cast<CPoiIndoorMarkLayer*>(static_cast<IVBasemapPoiIndoorLayerInterface*>(out));
    if (!layer) return nullptr;
    layer->SetRenderEngine(std::move(engine));
    layer->AttachSytleMan(&style);
    layer->SetDataEngine(&data);
    ctl.indoor = &indoor;
    layer->SetMapControl(&ctl);
    layer->SetClickable(1);
    std::lock_guard<std::mutex> g(indoor.lock);
    indoor.bid = CVString("B-1");
    return layer;
}

// The image entries the labels of style id use: icon 40 x 40, texts 60 x 20.
inline void AddImages(CPoiIndoorMarkLayer& layer, LabelStyle& style, unsigned id, const std::vector<std::string>& texts) {
    layer.AddImageToGroup(CVString(("icon_" + std::to_string(id)).c_str()), Solid(40, 40));
    auto* font = static_cast<tagMapDisFontStyle*>(style.GetResParam(id, 18, MAPDIS_FONT, EMAPSCENE(7)));
    for (const std::string& t : texts)
        if (font) layer.AddImageToGroup(font->GetKey(CVString(t.c_str()), 0), Solid(60, 20));
}

// A view at level 18 over the map origin.
inline CMapStatus View() {
    CMapStatus status;
    status.level = 18.0f;
    status.centerX = status.centerY = 0.0;
    status.screenRect = CVRect(0, 0, 1024, 768);
    return status;
}

}  // namespace indoorpoiworld
