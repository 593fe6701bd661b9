// Tile-layer suites: tile ids and entities built in process, a forwarding
// data engine that counts GetBacks per tile, records RecycleMemory and can
// hold GetBacks on a latch, a map controller that records the tile-arrived
// refresh, and a grid layer with its protected state opened.
//
// Threads: the engine and the controller record from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VMem.h"

namespace gridharness {

using _tavmo_framework::CZVDBEntiy;
using _tavmo_framework::CZVDBEntiySet;
using _tavmo_framework::CZVDBGeoLayer;
using _tavmo_framework::CZVDBID;

// Tile n of a row of 256-unit tiles at level 18 (kind 1, band level 16).
inline CZVDBID TileId(int n, int dataLevel = 18) {
    CZVDBID id;
    id.m_nIdKind = 1;
    id.m_cGroupFirstLevel = 16;
    id.m_cDataLevel = static_cast<int8_t>(dataLevel);
    id.m_cReqLevel = 18;
    id.m_cViewLevel = 18;
    id.m_cDrawLevel = 18;
    id.m_rcBound = CVRect(n * 256, 512, n * 256 + 256, 256);
    return id;
}

struct LayerSpec {
    int type;
    unsigned int order = 10;
    int border = 0;
    int drawFlag = 0;
};

// A geo layer (VNew) without objects.
inline CZVDBGeoLayer* MakeLayer(const LayerSpec& s) {
    CZVDBGeoLayer* layer = VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    layer->m_nType = s.type;
    layer->m_nDrawOrder = s.order;
    layer->m_nBorder = s.border;
    layer->m_nDrawFlag = s.drawFlag;
    return layer;
}

// Fills entity with id and the layers of specs.
inline void FillEntity(CZVDBEntiy& entity, const CZVDBID& id, const std::vector<LayerSpec>& specs) {
    entity.SetID(id);
    for (const LayerSpec& s : specs) entity.Add(MakeLayer(s));
}

// The tiles the in-process engine serves: one line layer each.
class LocalEngine : public IVMapDataengineInterface {
public:
    CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID* ids, int count, CVBundle*) override {
        if (!ids || count <= 0) return nullptr;
        CZVDBEntiySet* set = VNew<CZVDBEntiySet>(1, __FILE__, __LINE__);
        if (!set || emptySets) return set;
        for (int i = 0; i < count; ++i) {
            CZVDBEntiy* entity = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
            FillEntity(*entity, ids[i], layers);
            if (!set->Add(entity)) VDelete(entity);
        }
        return set;
    }
    std::vector<LayerSpec> layers{{4, 10}};
    // Answer sets without entities.
    bool emptySets = false;
};

// Forwards to target; counts GetBacks per tile (bound corner and data
// level), records RecycleMemory, and with Hold() keeps GetBacks callers
// waiting until Open().
class CountingEngine : public IVMapDataengineInterface {
public:
    explicit CountingEngine(IVMapDataengineInterface* target) : m_target(target) {}

    CZVDBEntiySet* GetBacks(EZVDEQueryType type, CZVDBID* ids, int count, CVBundle* bundle) override {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (ids && count > 0) ++m_backs[Key(ids[0])];
            ++m_entered;
            m_cond.notify_all();
            m_cond.wait(lock, [this] { return !m_held; });
        }
        return m_target ? m_target->GetBacks(type, ids, count, bundle) : nullptr;
    }
    void RecycleMemory(EZVDEQueryType type, int keep) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        recycles.emplace_back(static_cast<int>(type), keep);
        if (m_target) m_target->RecycleMemory(type, keep);
    }

    void Hold() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = true;
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
        m_cond.notify_all();
    }
    // Waits until n GetBacks calls have come in (held or not); false after ms.
    bool WaitEntered(int n, int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_entered >= n; });
    }
    int Backs(const CZVDBID& id) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_backs.find(Key(id));
        return it == m_backs.end() ? 0 : it->second;
    }
    int Entered() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entered;
    }

    std::vector<std::pair<int, int>> recycles;

private:
    IVMapDataengineInterface* m_target;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_held = false;
    int m_entered = 0;
    static std::tuple<int, int, int> Key(const CZVDBID& id) {
        return std::make_tuple(id.m_rcBound.left, id.m_rcBound.bottom, static_cast<int>(id.m_cDataLevel));
    }
    std::map<std::tuple<int, int, int>, int> m_backs;
};

// A map controller that records the tile-arrived refresh (65289, 11, 0):
// how many, and how many came while its layer was loading synchronously.
class RecordingControl : public CVMapControl {
public:
    int Update(unsigned int msgId, unsigned int arg1, int arg2) override {
        if (msgId == 65289 && arg1 == 11 && arg2 == 0) {
            tileArrived.fetch_add(1);
            if (std::this_thread::get_id() != loader && layer && layer->IsSyncLoading()) duringSync.fetch_add(1);
        }
        return 0;
    }
    using CVMapControl::Update;

    std::atomic<int> tileArrived{0};
    std::atomic<int> duringSync{0};
    std::thread::id loader = std::this_thread::get_id();
    _tavmo_framework::CGridLayer* layer = nullptr;
};

// The grid layer with its protected state open to the tests.
class TestGridLayer : public _tavmo_framework::CGridLayer {
public:
    using CGridLayer::m_arrOldPool;
    using CGridLayer::m_keptStatus;
    using CGridLayer::m_vertexGroup;
    using CGridLayer::m_pTaskGroup;
};

}  // namespace gridharness
