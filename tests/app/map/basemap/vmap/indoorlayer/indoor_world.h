// The indoor layer's world for its suites: a data engine serving indoor
// tiles built here (buildings with floors B1, F1, F2, F3, border, upper and
// exterior outlines, floor surfaces and rooms) and remembering floors
// (commands 645 and 642), a controller recording limits and modes, a style
// answering every id, a counting render engine and a bus recorder for
// message 50. The layer runs its requests on the test's thread. Also
// used by bench/indoor_req.cpp.
//
// Threads: the engine, the controller and the bus recorder lock; the rest
// is the test thread's.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../../../../../../bench/support/counting_render.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace indoorworld {

using namespace _tavmo_framework;
using Ring = std::vector<std::pair<float, float>>;

inline std::string Str(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

inline Ring Square(float x0, float y0, float x1, float y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

inline CZVDBIndoorBound Bound(const Ring& ring) {
    CZVDBIndoorBound b;
    for (const auto& p : ring) {
        _VPointF2 xy{p.first, p.second};
        b.m_arrPoints.Add(xy);
    }
    return b;
}

// A closed region as the tile reader leaves it (ring closed by point 0).
template <class R>
std::shared_ptr<R> Region(const Ring& xy, uint8_t mark = 0) {
    auto r = std::make_shared<R>();
    const size_t n = xy.size() + 1;
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (n + 1));
    r->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    r->m_nLengthF = bytes;
    r->m_nCount = static_cast<uint16_t>(n);
    for (size_t i = 0; i < n; ++i) r->m_pDataF[i] = _VPointF3{xy[i % xy.size()].first, xy[i % xy.size()].second, 0.0f};
    r->m_cAttr = mark;
    return r;
}

// Surface and 3D styles for every id.
class AnyStyle : public IVStyleInterface {
public:
    AnyStyle() {
        surface.nKind = MAPDIS_SURFACE;
        surface.nValue2 = 0xFF0000FFu;
        surface.nValue3 = 0xFFFF0000u;
        surface.nValue4 = 2;
        room.nKind = MAPDIS_SURFACE3D;
    }
    void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (kind == MAPDIS_SURFACE) return &surface;
        if (kind == MAPDIS_SURFACE3D) return &room;
        return nullptr;
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    tagMapDisSurfaceStyle surface;
    tagMapDisSurface3DStyle room;
};

// One building: its description and the tiles it has, by floor.
struct BuildingSpec {
    std::string id = "B-1";
    std::vector<std::string> floors = {"B1", "F1", "F2", "F3"};
    std::vector<int> numbers = {-1, 0, 1, 2};
    std::string defaultFloor = "F1";
    Ring border = Square(-100, -100, 100, 100);  // map units
    Ring upper = Square(-60, -60, 60, 60);       // map units
    Ring exterior = Square(100, 100, 900, 900);  // tile units
};

inline CZVDBIndoorBuilding* MakeBuilding(const BuildingSpec& s) {
    auto* b = VNew<CZVDBIndoorBuilding>(1, __FILE__, __LINE__);
    CZVDBIndoorDes& d = b->m_des;
    d.m_strBuildingId = CVString(s.id.c_str());
    d.m_strDefaultFloor = CVString(s.defaultFloor.c_str());
    for (size_t i = 0; i < s.floors.size(); ++i) {
        CVString name(s.floors[i].c_str());
        d.m_arrFloorNames.Add(name);
        d.m_arrFloorNumbers.Add(s.numbers[i]);
    }
    if (!s.border.empty()) {
        CZVDBIndoorBound bound = Bound(s.border);
        d.m_arrOutlines.Add(bound);
    }
    if (!s.upper.empty()) {
        CZVDBIndoorBound bound = Bound(s.upper);
        d.m_arrExtOutlines.Add(bound);
    }
    if (!s.exterior.empty()) {
        CZVDBIndoorBound bound = Bound(s.exterior);
        d.m_arrLocalExtOutlines.Add(bound);
    }
    d.m_nExteriorStyle = 5;
    d.m_nExteriorStyle2 = 7;
    d.m_nBorderStyle = 6;
    return b;
}

// The id of the indoor tile of block (one map key per block) for building bid on floor.
inline CZVDBID TileId(int block, const std::string& bid, const std::string& floor, int level = 19) {
    CZVDBID id;
    id.m_nIdKind = CGridIndoorLayer::kQueryType;
    id.m_cIdClass = 4;
    id.m_cLevelGroup = 3;
    id.m_cDataLevel = 18;
    id.m_cReqLevel = static_cast<int8_t>(level);
    id.m_nBlock1 = block;
    id.m_rcBound = CVRect(block * 1024, 1024, block * 1024 + 1024, 0);
    id.m_strBuildingID = CVString(bid.c_str());
    id.m_strFloor = CVString(floor.c_str());
    return id;
}

// Layers of a tile.
struct TileSpec {
    bool surfaces = true;
    bool rooms = true;
    uint8_t outlineMark = 0;  // the surface region's mark
    unsigned surfaceOrder = 500;
    unsigned roomOrder = 600;
};

inline CZVDBEntiy* MakeEntity(const CZVDBID& id, CZVDBIndoorBuilding* building, const TileSpec& t = TileSpec()) {
    auto* e = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    e->SetID(id);
    if (t.surfaces) {
        auto* g = VNEW(CZVDBGeoLayer);
        g->m_nType = 7;
        g->m_nDrawOrder = t.surfaceOrder;
        g->Add(ZVDB_OBJ_REGION, 90, Region<CZVDBGeoBRegion2D>(Square(200, 200, 600, 600), t.outlineMark));
        e->Add(g);
    }
    if (t.rooms) {
        auto* g = VNEW(CZVDBGeoLayer);
        g->m_nType = 8;
        g->m_nDrawOrder = t.roomOrder;
        g->Add(ZVDB_OBJ_REGION3D, 40, Region<CZVDBGeoBRegion3D>(Square(250, 250, 400, 400)));
        e->Add(g);
    }
    if (building) e->SetIndoorBuilding(building);
    return e;
}

// The data engine: the view's ids, the tiles by map key (GetBacks of one
// id answers every tile of its map key, as the map sub-engine does), the
// floors remembered per building.
class IndoorEngine : public IVMapDataengineInterface {
public:
    ~IndoorEngine() {
        Clear();
        VDelete(result);
    }
    void Clear() {
        std::lock_guard<std::mutex> g(lock);
        for (auto& kv : tiles)
            for (CZVDBEntiy* e : kv.second) VDelete(e);
        tiles.clear();
        view.clear();
    }
    // Adds a tile (owned) and its id to the view.
    void Add(CZVDBEntiy* e, bool inView = true) {
        std::lock_guard<std::mutex> g(lock);
        CVString key;
        e->GetID().GetMapCID(key);
        tiles[Str(key)].push_back(e);
        if (inView) view.push_back(e->GetID());
    }
    int GetIDSet(EZVDEQueryType type, unsigned short, tagQuadrangle*, CVArray<CZVDBID>& ids, int, CVBundle*,
                 unsigned int, CVRect*) override {
        std::lock_guard<std::mutex> g(lock);
        ++idSets;
        lastQuery = type;
        if (!idSetResult) return 0;
        for (CZVDBID& id : view) ids.Add(id);
        return 1;
    }
    CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID* ids, int n, CVBundle*) override {
        std::lock_guard<std::mutex> g(lock);
        ++backs;
        if (!ids || n < 1) return nullptr;
        lastBacksType = ids[0].m_nQueryType;
        CVString key;
        ids[0].GetMapCID(key);
        // The engine's own result set, replaced at the next call (as the map
        // sub-engine's indoor results are).
        VDelete(result);
        auto* set = result = VNEW(CZVDBEntiySet);
        set->SetLevel(19);
        auto it = tiles.find(Str(key));
        if (it == tiles.end()) return set;
        for (CZVDBEntiy* proto : it->second) {
            if (shareEntities) {
                set->MixBound(proto->GetID().m_rcBound);
                set->Attach(proto);
                continue;
            }
            auto* copy = VNew<CZVDBEntiy>(1, __FILE__, __LINE__, *proto);
            set->MixBound(copy->GetID().m_rcBound);
            set->Add(copy);
        }
        return set;
    }
    int OnCommand(EZVDBAction action, void* arg, void**) override {
        std::lock_guard<std::mutex> g(lock);
        commands.push_back(static_cast<int>(action));
        if (action == CGridIndoorLayer::kCmdGetFloor) {
            if (floorAnswer == -1) return -1;
            auto* s = static_cast<CVString*>(arg);
            auto it = floors.find(Str(*s));
            *s = it == floors.end() ? CVString() : CVString(it->second.c_str());
            return 0;
        }
        if (action == CGridIndoorLayer::kCmdSetFloor) {
            if (floorAnswer == -1) return -1;
            auto* d = static_cast<CZVDBIndoorDes*>(arg);
            floors[Str(d->m_strBuildingId)] = Str(d->m_strFloor);
            switched.emplace_back(Str(d->m_strBuildingId), Str(d->m_strFloor));
            return 0;
        }
        if (action == CGridIndoorLayer::kCmdIndoorGuide) guides.push_back(Str(static_cast<CZVDBIndoorDes*>(arg)->m_strBuildingId));
        return 0;
    }
    int Count(int action) {
        std::lock_guard<std::mutex> g(lock);
        return static_cast<int>(std::count(commands.begin(), commands.end(), action));
    }

    std::mutex lock;
    CZVDBEntiySet* result = nullptr;  // the last GetBacks answer
    std::map<std::string, std::vector<CZVDBEntiy*>> tiles;
    std::vector<CZVDBID> view;
    int idSetResult = 1;
    bool shareEntities = false;  // GetBacks lists the tiles themselves, as a cache does
    int floorAnswer = 0;
    int idSets = 0, backs = 0;
    int lastQuery = 0, lastBacksType = 0;
    std::vector<int> commands;
    std::map<std::string, std::string> floors;
    std::vector<std::pair<std::string, std::string>> switched;
    std::vector<std::string> guides;
};

// A controller that records the limits and control modes it is given.
class Control : public BareMapbase {
public:
    void SetMapStatusLimits(MapStatusLimits& l) override {
        std::lock_guard<std::mutex> g(lock);
        limits.push_back(l);
    }
    void SetPreSatelliteMode(EMAPCONTROLMODE m) override {
        std::lock_guard<std::mutex> g(lock);
        modes.push_back(static_cast<int>(m));
    }
    CMapStatus GetMapStatus(int) override {
        std::lock_guard<std::mutex> g(lock);
        return status;
    }
    int Update(unsigned int message, unsigned int arg, int) override {
        std::lock_guard<std::mutex> g(lock);
        if (message == 39 && arg == 1000) ++handOvers;
        return 0;
    }
    std::mutex lock;
    int handOvers = 0;  // frames asked for new layer data
    std::vector<MapStatusLimits> limits;
    std::vector<int> modes;
    CMapStatus status;
};

// Message 50 as the bus delivers it; Barrier waits for what was posted before.
class FocusBus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    static constexpr unsigned kBarrier = 61043;
    struct Message {
        unsigned arg1;
        int arg2;
        void* data;
    };
    FocusBus() {
        for (unsigned id : {CGridIndoorLayer::kFocusMessage, kBarrier})
            _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(id, this);
    }
    ~FocusBus() override {
        for (unsigned id : {CGridIndoorLayer::kFocusMessage, kBarrier})
            _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(id, this);
    }
    int Update(void* data, unsigned id, unsigned arg1, int arg2) override {
        {
            std::lock_guard<std::mutex> g(lock);
            if (id == kBarrier) seen = std::max(seen, static_cast<long>(arg1));
            else messages.push_back(Message{arg1, arg2, data});
        }
        cv.notify_all();
        return 0;
    }
    // The messages delivered so far, after every one posted before the call.
    std::vector<Message> Take() {
        long token;
        {
            std::lock_guard<std::mutex> g(lock);
            token = ++next;
        }
        _tavmo_vi::vi_map::CVMsg::PostMessage(kBarrier, static_cast<unsigned>(token), 0, nullptr);
        std::unique_lock<std::mutex> l(lock);
        cv.wait_for(l, std::chrono::seconds(30), [&] { return seen >= token; });
        std::vector<Message> out;
        out.swap(messages);
        return out;
    }
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Message> messages;
    long seen = 0, next = 0;
};

// The layer with a scripted load code.
class ScriptedIndoorLayer : public CGridIndoorLayer {
public:
    int IsNeedLoad(CMapStatus& status) override {
        CGridIndoorLayer::IsNeedLoad(status);
        return code.load();
    }
    std::atomic<int> code{LOAD_UPDATE};
};

inline CMapStatus Status(double x, double y, float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = x;
    s.centerY = y;
    s.overlooking = 0.0f;
    s.rotation = 0.0f;
    const int r = 2000;
    s.geoBound[0] = CVPoint{static_cast<int>(x) - r, static_cast<int>(y) + r};
    s.geoBound[1] = CVPoint{static_cast<int>(x) + r, static_cast<int>(y) + r};
    s.geoBound[2] = CVPoint{static_cast<int>(x) + r, static_cast<int>(y) - r};
    s.geoBound[3] = CVPoint{static_cast<int>(x) - r, static_cast<int>(y) - r};
    return s;
}

// One layer over the world, released at the end.
class World {
public:
    World() {
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        layer = VNew<ScriptedIndoorLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
        layer->AttachSytleMan(&style);
        layer->SetRenderEngine(std::make_shared<benchsupport::CountingEngine>());
        layer->SetMapControl(&control);
    }
    ~World() {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    CGridIndoorData* Ready() { return static_cast<CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_READY)); }
    int Req(double x, double y, float level) {
        CMapStatus s = Status(x, y, level);
        {
            std::lock_guard<std::mutex> g(control.lock);
            control.status = s;
        }
        return layer->Req(s);
    }

    IndoorEngine engine;
    Control control;
    AnyStyle style;
    ScriptedIndoorLayer* layer = nullptr;
};

}  // namespace indoorworld
