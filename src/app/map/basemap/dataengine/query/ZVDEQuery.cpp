#include "app/map/basemap/dataengine/query/ZVDEQuery.h"

#include <algorithm>
#include <typeinfo>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

using _tavmo_framework::CZVDEDataMap;
using _tavmo_framework::CZVDEQuery;

namespace {

constexpr const char* kMapEngineId = "tavmo_map_zvde_map_engine";
constexpr const char* kDomEngineId = "tavmo_map_zvde_dom_engine";
constexpr const char* kHemEngineId = "tavmo_map_zvde_hem_engine";
constexpr const char* kItsEngineId = "tavmo_map_zvde_its_engine";
constexpr const char* kBarEngineId = "tavmo_map_zvde_bar_engine";

// The smallest rectangle holding the four corners (y grows northward).
CVRect Bound(const tagQuadrangle& q) {
    const int xs[4] = {q.x0, q.x1, q.x2, q.x3};
    const int ys[4] = {q.y0, q.y1, q.y2, q.y3};
    return CVRect(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::min_element(ys, ys + 4));
}

bool UsableView(tagQuadrangle* corners) { return corners && !Bound(*corners).IsRectEmpty(); }

void StampQueryType(CVArray<_tavmo_framework::CZVDBID>& ids, int type) {
    for (int i = 0; i < ids.GetSize(); ++i) ids[i].m_nQueryType = type;
}

void EngineLog(const char* text) { CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "%s", text); }

}  // namespace

// ---------------------------------------------------------------- factories

VHRESULT IVMapDataengineFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(CZVDEQuery::kInterfaceId)) return V_E_NOTIMPL;
    return CZVDEQuery::QueryInstance(iid, out);
}

VHRESULT IVZVDEBaseFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (iid == CVString(kMapEngineId)) {
        CZVDEDataMap* engine = CZVDEDataMap::Create();
        if (!engine) return V_E_NOTIMPL;
        const VHRESULT st = engine->QueryInterface(iid, out);
        if (st != V_S_OK) {
            VDelete(engine);
            *out = nullptr;
        }
        return st;
    }
    // The traffic, satellite, heat-map and info-bar families answer for their own ids.
    if (iid == CVString(kItsEngineId)) return IVZVDEItsFactory::CreateInstance(iid, out);
    if (iid == CVString(kDomEngineId)) return IVZVDEDomFactory::CreateInstance(iid, out);
    if (iid == CVString(kHemEngineId)) return IVZVDEHemFactory::CreateInstance(iid, out);
    if (iid == CVString(kBarEngineId)) return IVZVDEBarFactory::CreateInstance(iid, out);
    return V_E_NOTIMPL;
}

namespace _tavmo_framework {

CZVDEQuery* CZVDEQuery::m_DataEngine = nullptr;
std::mutex CZVDEQuery::s_instanceLock;

CZVDEQuery* CZVDEQuery::GetInstance() {
    std::lock_guard<std::mutex> lock(s_instanceLock);
    if (!m_DataEngine) m_DataEngine = VNEW(CZVDEQuery);
    return m_DataEngine;
}

VHRESULT CZVDEQuery::QueryInstance(const CVString& iid, void** out) {
    // Under the instance lock: a last Release cannot end the instance
    // between finding it and taking the reference.
    std::lock_guard<std::mutex> lock(s_instanceLock);
    if (!m_DataEngine) m_DataEngine = VNEW(CZVDEQuery);
    if (!m_DataEngine) return V_E_NOTIMPL;
    const VHRESULT st = m_DataEngine->QueryInterface(iid, out);
    if (st != V_S_OK && m_DataEngine->m_nRef.load() == 0) {
        VDelete(m_DataEngine);
        m_DataEngine = nullptr;
        if (out) *out = nullptr;
    }
    return st;
}

CZVDEQuery::CZVDEQuery() = default;

CZVDEQuery::~CZVDEQuery() {
    CZVMDWriteGuard guard(m_engineLock);
    DataReleaseLocked();
}

VHRESULT CZVDEQuery::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVMapDataengineInterface*>(this);
    return V_S_OK;
}

int CZVDEQuery::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEQuery::Release() {
    int left = 0;
    {
        std::lock_guard<std::mutex> lock(s_instanceLock);
        left = m_nRef.fetch_sub(1) - 1;
        if (left != 0) return left;
        if (m_DataEngine == this) m_DataEngine = nullptr;
    }
    VDelete(this);
    return 0;
}

// ---------------------------------------------------------------- lifecycle

VHRESULT CZVDEQuery::OnCreate() {
    // A factory registered before this one (tests) stays.
    CVComServer::ComRegist(CVString(kBaseClassId), &IVZVDEBaseFactory::CreateInstance);
    struct Made {
        Slot slot;
        const char* iid;
    };
    const Made made[] = {{kSlotMap, kMapEngineId},
                         {kSlotDom, kDomEngineId},
                         {kSlotHem, kHemEngineId},
                         {kSlotIts, kItsEngineId},
                         {kSlotBar, kBarEngineId}};
    for (const Made& m : made) {
        void* out = nullptr;
        const VHRESULT st = CVComServer::ComCreateInstance(CVString(kBaseClassId), CVString(m.iid), &out);
        if (st == V_E_NOTIMPL && m.slot != kSlotMap) continue;  // family not built: the slot stays empty
        if (st != V_S_OK || !out) {
            OnDestory();
            return st != V_S_OK ? st : V_E_FAIL;
        }
        m_slots[m.slot] = static_cast<IVZVDBaseInterface*>(out);
    }
    return V_S_OK;
}

void CZVDEQuery::OnDestory() {
    // Our reference goes whatever count Release reports: the slot is cleared.
    auto drop = [this](Slot s) {
        if (m_slots[s]) m_slots[s]->Release();
        m_slots[s] = nullptr;
    };
    for (Slot s : {kSlotMap, kSlotOpt, kSlotIdr, kSlotDom, kSlotHem, kSlotMist, kSlotIts, kSlot4, kSlotBar}) drop(s);
    VDelete(m_pDataCfg);
    m_pDataCfg = nullptr;
    VDelete(m_pBuffer);
    m_pBuffer = nullptr;
    VDelete(m_pNavi);
    m_pNavi = nullptr;
    for (Slot s : {kSlot7, kSlot8, kSlot9}) drop(s);
}

void CZVDEQuery::DataRelease() {
    CZVMDWriteGuard guard(m_engineLock);
    DataReleaseLocked();
}

void CZVDEQuery::DataReleaseLocked() { OnDestory(); }

void CZVDEQuery::ReportInitFailure(int pos, CVBundle& record) {
    record.SetInt(CVString("pos"), pos);
    CMonitorVI* monitor = CMonitorVI::QueryInstance();
    if (!monitor) return;
    monitor->AddLog(2280, 1, V_GetTimeMilliSecsLL(), CVString("zvdequery_init"), &record);
    CMonitorVI::ReleaseInstance();
}

int CZVDEQuery::Init(CVString cfgRoot, CVString styleRes, CVString idrRes, CVString vmpRoot, CVString tmpRoot,
                     CVString tmpPast, const CVString& importRoot, const CVSize& viewSize, int screenType,
                     int mapTmpMax, int domTmpMax, int itsTmpMax, int ssgTmpMax) {
    const CVString paths[kPathCount] = {cfgRoot, styleRes, idrRes, vmpRoot, tmpRoot, tmpPast, importRoot};
    const int capacities[4] = {mapTmpMax, domTmpMax, itsTmpMax, ssgTmpMax};
    CVBundle failure;
    int failedAt = -1;
    int ok;
    {
        CZVMDWriteGuard guard(m_engineLock);
        ok = InitLocked(paths, viewSize, screenType, capacities, failure, failedAt);
    }
    // Reported after unlocking: an observer may query the engine.
    if (failedAt >= 0) ReportInitFailure(failedAt, failure);
    return ok;
}

int CZVDEQuery::InitLocked(const CVString* paths, const CVSize& viewSize, int screenType, const int* capacities,
                           CVBundle& record, int& failedAt) {
    EngineLog("CZVDEQuery::Init 0");
    const CVString& cfg = paths[kCfgRoot];
    const CVString& vmp = paths[kVmpRoot];
    const CVString& tmp = paths[kTmpRoot];
    const CVString& import = paths[kImportRoot];
    const CVString& idr = paths[kIdrRes];
    if (cfg.IsEmpty() || vmp.IsEmpty() || tmp.IsEmpty() || import.IsEmpty() || idr.IsEmpty() || viewSize.cx <= 0 ||
        viewSize.cy <= 0) {
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine",
                          "strCFGDataRoot = %s, strVMPDataRoot = %s, strTMPDataRoot = %s, strImportRoot = %s, "
                          "strIdrStyleResRoot = %s, szView.cx = %d, szView.cy = %d",
                          VUtf8(cfg).c_str(), VUtf8(vmp).c_str(), VUtf8(tmp).c_str(), VUtf8(import).c_str(),
                          VUtf8(idr).c_str(), viewSize.cx, viewSize.cy);
        record.SetString(CVString("strCFGDataRoot"), cfg);
        record.SetString(CVString("strVMPDataRoot"), vmp);
        record.SetString(CVString("strTMPDataRoot"), tmp);
        record.SetString(CVString("strImportRoot"), import);
        record.SetString(CVString("strIdrStyleResRoot"), idr);
        record.SetInt(CVString("szView_cx"), viewSize.cx);
        record.SetInt(CVString("szView_cy"), viewSize.cy);
        failedAt = 0;
        return 0;
    }
    if (paths[kStyleRes].IsEmpty()) {
        EngineLog("CZVDEQuery::Init 1");
        record.SetString(CVString("strSytleResRoot"), paths[kStyleRes]);
        failedAt = 1;
        return 0;
    }
    DataReleaseLocked();
    if (OnCreate() != V_S_OK) {
        EngineLog("CZVDEQuery::Init 2");
        failedAt = 2;
        return 0;
    }
    CZVDCPhone::SetScreenType(screenType);

    m_pBuffer = VNEW(CZVDBBuffer);
    if (!m_pBuffer || !m_pBuffer->Init(kSharedBufferBytes)) {
        DataReleaseLocked();
        return 0;
    }
    m_pDataCfg = VNEW(CZVDEDataCfg);
    if (!m_pDataCfg) {
        DataReleaseLocked();
        return 0;
    }
    CVString c = cfg, s = paths[kStyleRes], i = idr, v = vmp, t = tmp;
    if (!m_pDataCfg->Init(c, s, i, v, t)) {
        DataReleaseLocked();
        EngineLog("CZVDEQuery::Init 3");
        failedAt = 3;
        return 0;
    }

    for (int k = 0; k < kPathCount; ++k) m_paths[k] = paths[k];
    m_viewSize = viewSize;
    m_nScreenType = screenType;
    m_nMapTmpMax = capacities[0];
    m_nDomTmpMax = capacities[1];
    m_nItsTmpMax = capacities[2];
    m_nSsgTmpMax = capacities[3];

    if (CZVDEDataMap* map = MapEngine()) map->CheckMapMission(m_pDataCfg);
    CheckZVDEBase(ZVDE_QUERY_MAP);

    m_pNavi = VNEW(CZVDEDataNavi);
    if (!m_pNavi) {
        DataReleaseLocked();
        EngineLog("CZVDEQuery::Init 4");
        failedAt = 4;
        return 0;
    }
    if (!m_pNavi->Init(tmp, 1, 2, 2000, m_nMapTmpMax)) {
        DataReleaseLocked();
        EngineLog("CZVDEQuery::Init 5");
        failedAt = 5;
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- sub-engines

IVZVDBaseInterface* CZVDEQuery::GetZVDBase(int type) const {
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_INDOOR:
            return m_slots[kSlotMap];
        case ZVDE_QUERY_ITS:
            return m_slots[kSlotIts];
        case ZVDE_QUERY_DOM:
            return m_slots[kSlotDom];
        case ZVDE_QUERY_HEM:
            return m_slots[kSlotHem];
        case ZVDE_QUERY_MIST:
            return m_slots[kSlotMist];
        case ZVDE_QUERY_OPT:
            return m_slots[kSlotOpt];
        case ZVDE_QUERY_RESERVED4:
            return m_slots[kSlot4];
        case ZVDE_QUERY_BAR:
            return m_slots[kSlotBar];
        case ZVDE_QUERY_RESERVED7:
            return m_slots[kSlot7];
        case ZVDE_QUERY_RESERVED8:
            return m_slots[kSlot8];
        case ZVDE_QUERY_RESERVED9:
            return m_slots[kSlot9];
        default:
            return nullptr;
    }
}

CZVDEDataMap* CZVDEQuery::MapEngine() const {
    IVZVDBaseInterface* map = m_slots[kSlotMap];
    // The class is final: of it exactly, or not at all.
    return map != nullptr && typeid(*map) == typeid(CZVDEDataMap) ? static_cast<CZVDEDataMap*>(map) : nullptr;
}

int CZVDEQuery::CheckZVDEBase(int type) {
    if (type == ZVDE_QUERY_DOM_MAP) return CheckZVDEBase(ZVDE_QUERY_MAP) & CheckZVDEBase(ZVDE_QUERY_DOM);
    IVZVDBaseInterface* engine = GetZVDBase(type);
    if (!engine) return 0;
    if (engine->IsInitOK()) return 1;
    CVMutexLock lock(engine->m_initLock);
    if (engine->IsInitOK()) return 1;
    engine->SetLowMemoryMode(m_nLowMemoryMode.load());
    return InitZVDEBase(type);
}

bool CZVDEQuery::SubEngineParams(int type, int p[5]) const {
    const int w = (m_viewSize.cx >> 8) * 2 + 4;
    const int h = (m_viewSize.cy >> 8) * 2 + 4;
    const int m = std::max(w, h);
    const bool low = m_nLowMemoryMode.load() != 0;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_INDOOR:
            p[0] = m * m, p[1] = low ? (w * h) >> 1 : w * h, p[2] = 10, p[3] = 2000, p[4] = m_nMapTmpMax;
            return true;
        case ZVDE_QUERY_ITS:
            p[0] = 0, p[1] = 40, p[2] = 2, p[3] = 2000, p[4] = m_nItsTmpMax;
            return true;
        case ZVDE_QUERY_DOM:
        case ZVDE_QUERY_HEM:
        case ZVDE_QUERY_MIST:
            p[0] = 0, p[1] = 1, p[2] = 2, p[3] = 2000, p[4] = m_nDomTmpMax;
            return true;
        case ZVDE_QUERY_OPT:
        case ZVDE_QUERY_RESERVED4:
        case ZVDE_QUERY_RESERVED8:
        case ZVDE_QUERY_RESERVED9:
            p[0] = m * m, p[1] = low ? (w * h) >> 1 : w * h, p[2] = 2, p[3] = 2000, p[4] = m_nMapTmpMax;
            return true;
        case ZVDE_QUERY_BAR:
        case ZVDE_QUERY_RESERVED7:
            p[0] = m * m, p[1] = w * h, p[2] = 2, p[3] = 2000, p[4] = m_nMapTmpMax;
            return true;
        default:
            return false;
    }
}

int CZVDEQuery::InitZVDEBase(int type) {
    IVZVDBaseInterface* engine = GetZVDBase(type);
    int p[5];
    if (!engine || !SubEngineParams(type, p)) return 0;
    return engine->Init(m_paths[kCfgRoot], m_paths[kVmpRoot], m_paths[kTmpRoot], m_paths[kTmpPast], m_pDataCfg,
                        m_pBuffer, p[0], p[1], p[2], p[3], p[4]) != 0
               ? 1
               : 0;
}

// ---------------------------------------------------------------- queries

int CZVDEQuery::GetIDSet(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& ids,
                         int request, CVBundle* params, unsigned int expand, CVRect*) {
    if (type == ZVDE_QUERY_INVALID || !UsableView(corners)) return 0;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type)) return 0;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_INDOOR: {
            IVZVDBaseInterface* map = m_slots[kSlotMap];
            if (!map) return 0;
            const int margins = static_cast<int>(std::min(expand, 255u));
            int r;
            if (CZVDEDataMap* dataMap = MapEngine()) {
                // The parameters as values: no bundle made and read.
                r = dataMap->GetIDSetOf(level, corners, ids, request, margins, type);
            } else {
                CVBundle bundle;
                bundle.SetInt(CVString(CZVDEDataMap::kParamExpand), margins);
                bundle.SetInt(CVString(CZVDEDataMap::kParamQueryType), type);
                r = map->GetIDSet(level, corners, ids, request, &bundle);
            }
            StampQueryType(ids, type);
            return r;
        }
        case ZVDE_QUERY_ITS:
        case ZVDE_QUERY_RESERVED9:
            return GetZVDBase(type)->GetIDSet(level, corners, ids, request, params);
        case ZVDE_QUERY_DOM:
        case ZVDE_QUERY_HEM:
        case ZVDE_QUERY_MIST:
        case ZVDE_QUERY_OPT:
        case ZVDE_QUERY_RESERVED4:
        case ZVDE_QUERY_BAR:
        case ZVDE_QUERY_RESERVED7:
        case ZVDE_QUERY_RESERVED8:
            return GetZVDBase(type)->GetIDSet(level, corners, ids, request, nullptr);
        case ZVDE_QUERY_DOM_MAP: {
            IVZVDBaseInterface* dom = m_slots[kSlotDom];
            IVZVDBaseInterface* map = m_slots[kSlotMap];
            if (!dom || !map) return 0;
            const int r1 = dom->GetIDSet(level, corners, ids, request, nullptr);
            CVArray<CZVDBID> mapIds;
            const int r2 = map->GetIDSet(level, corners, mapIds, request, nullptr);
            for (int i = 0; i < mapIds.GetSize(); ++i) ids.Add(mapIds[i]);
            StampQueryType(ids, type);
            return r1 || r2 ? 1 : 0;
        }
        default:
            return 0;
    }
}

int CZVDEQuery::IsExisted(EZVDEQueryType type, CVArray<CZVDBID>& ids) {
    if (type == ZVDE_QUERY_INVALID) return 0;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type)) return 0;
    IVZVDBaseInterface* engine = nullptr;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_OPT:
        case ZVDE_QUERY_RESERVED4:
        case ZVDE_QUERY_BAR:
        case ZVDE_QUERY_RESERVED7:
        case ZVDE_QUERY_RESERVED8:
        case ZVDE_QUERY_RESERVED9:
            engine = GetZVDBase(type);
            break;
        case ZVDE_QUERY_INDOOR:
            engine = m_slots[kSlotIdr];  // never filled
            break;
        default:
            return 0;
    }
    return engine ? engine->IsExisted(ids) : 0;
}

int CZVDEQuery::GetIDThumb(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& ids,
                           int n) {
    if (type == ZVDE_QUERY_INVALID || !UsableView(corners)) return 0;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type) || type != ZVDE_QUERY_MAP) return 0;
    return m_slots[kSlotMap]->GetIDThumb(level, corners, ids, n);
}

int CZVDEQuery::GetIDTab(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners, CVArray<CZVDBID>& in,
                         CVArray<CZVDBID>& out, CVBundle*) {
    if (type == ZVDE_QUERY_INVALID || !UsableView(corners)) return 0;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type)) return 0;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_ITS:
        case ZVDE_QUERY_DOM:
        case ZVDE_QUERY_HEM:
        case ZVDE_QUERY_MIST:
        case ZVDE_QUERY_OPT:
        case ZVDE_QUERY_RESERVED4:
        case ZVDE_QUERY_RESERVED8:
        case ZVDE_QUERY_RESERVED9:
            return GetZVDBase(type)->GetIDTab(level, corners, in, out, nullptr);
        case ZVDE_QUERY_DOM_MAP: {
            IVZVDBaseInterface* dom = m_slots[kSlotDom];
            if (!dom || !m_slots[kSlotMap]) return 0;
            out.SetSize(0, 500);
            if (in.GetSize() == 0) return 1;
            CVArray<CZVDBID> satellite, found;
            for (int i = 0; i < in.GetSize(); ++i) {
                if (in[i].m_nIdKind == ZVDE_QUERY_DOM) satellite.Add(in[i]);
            }
            const int r = dom->GetIDTab(level, corners, satellite, found, nullptr);
            for (int i = 0; i < found.GetSize(); ++i) out.Add(found[i]);
            return r ? 1 : 0;
        }
        default:
            return 0;
    }
}

CZVDBEntiySet* CZVDEQuery::GetBacks(EZVDEQueryType type, CZVDBID* ids, int count, CVBundle*) {
    if (!ids || count <= 0 || type == ZVDE_QUERY_INVALID) return nullptr;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type)) return nullptr;
    CZVDBEntiySet* set = nullptr;
    int r = 0;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_INDOOR:
            for (int i = 0; i < count; ++i) ids[i].m_nQueryType = type;
            r = m_slots[kSlotMap]->GetBacks(ids, count, set);
            break;
        case ZVDE_QUERY_ITS:
        case ZVDE_QUERY_DOM:
        case ZVDE_QUERY_HEM:
        case ZVDE_QUERY_MIST:
        case ZVDE_QUERY_OPT:
        case ZVDE_QUERY_RESERVED4:
        case ZVDE_QUERY_RESERVED8:
        case ZVDE_QUERY_RESERVED9:
            r = GetZVDBase(type)->GetBacks(ids, count, set);
            break;
        case ZVDE_QUERY_DOM_MAP: {
            for (int i = 0; i < count; ++i) ids[i].m_nQueryType = type;
            if (ids[0].m_nIdKind == ZVDE_QUERY_MAP) {
                CZVDEDataMap* map = MapEngine();
                r = map ? map->GetRoads(ids, count, set) : 0;
            } else if (ids[0].m_nIdKind == ZVDE_QUERY_DOM) {
                r = m_slots[kSlotDom]->GetBacks(ids, count, set);
            }
            break;
        }
        default:
            break;
    }
    if (r) return set;
    VDelete(set);
    return nullptr;
}

CZVDBEntiySet* CZVDEQuery::GetLable(EZVDEQueryType type, unsigned short level, tagQuadrangle* corners,
                                    EZVDELabelType labelType, CVBundle*) {
    if (type == ZVDE_QUERY_INVALID || !UsableView(corners) || labelType == ZVDE_LABEL_INVALID) return nullptr;
    CZVMDReadGuard guard(m_engineLock);
    if (!CheckZVDEBase(type)) return nullptr;
    CZVDBEntiySet* set = nullptr;
    int r = 0;
    switch (type) {
        case ZVDE_QUERY_MAP:
        case ZVDE_QUERY_INDOOR:
        case ZVDE_QUERY_DOM_MAP: {
            CZVDEDataMap* map = MapEngine();
            if (!map) return nullptr;
            // The satellite view's ids keep their own query type.
            const int stamp = type != ZVDE_QUERY_DOM_MAP ? static_cast<int>(type) : -1;
            if (labelType == ZVDE_LABEL_POI) {
                r = map->GetViewLabels(level, corners, stamp, CZVDEDataMap::LabelKind::kPoints, set);
            } else if (labelType == ZVDE_LABEL_ARC) {
                r = map->GetViewLabels(level, corners, stamp, CZVDEDataMap::LabelKind::kRoads, set);
            } else if (labelType == ZVDE_LABEL_ALL && type != ZVDE_QUERY_DOM_MAP) {
                r = map->GetViewLabels(level, corners, stamp, CZVDEDataMap::LabelKind::kAll, set);
            } else {
                // No labels, but the view still becomes the engine's last one.
                CZVDEDataMap::SharedIDs ids;
                map->GetSharedIDSet(level, corners, ids, 0, nullptr);
            }
            break;
        }
        case ZVDE_QUERY_ITS: {
            // Event labels only, for one id covering the view.
            if (labelType != ZVDE_LABEL_EVENT) return nullptr;
            IVZVDBaseInterface* its = m_slots[kSlotIts];
            if (!its) return nullptr;
            CZVDBID id;
            id.m_cReqLevel = static_cast<int8_t>(level);
            id.m_cViewLevel = static_cast<int8_t>(level);
            id.m_rcBound = Bound(*corners);
            r = its->GetLable(&id, 1, set);
            break;
        }
        default:
            return nullptr;
    }
    return r ? set : nullptr;
}

// ---------------------------------------------------------------- commands

int CZVDEQuery::RouteCommand(int type, EZVDBAction action, void* param, void** out) {
    if (!CheckZVDEBase(type)) return -1;
    IVZVDBaseInterface* engine = GetZVDBase(type);
    return engine ? engine->OnCommand(action, param, out) : -1;
}

int CZVDEQuery::OnCommand(EZVDBAction action, void* param, void** out) {
    const int a = static_cast<int>(action);
    auto in = [a](int lo, int hi) { return a >= lo && a <= hi; };
    if (a == -1) return -1;
    CZVMDReadGuard guard(m_engineLock);
    if (in(100, 102) || a == 108 || a == 120 || in(200, 217) || in(300, 303) || a == 642 || a == 645 || a == 647 ||
        a == 1000 || a == 1506) {
        if (!CheckZVDEBase(ZVDE_QUERY_MAP)) return -1;
        if ((a == 102 || a == 213 || a == 214) && CheckZVDEBase(ZVDE_QUERY_ITS)) {
            m_slots[kSlotIts]->OnCommand(action, param, out);
        }
        return m_slots[kSlotMap]->OnCommand(action, param, out);
    }
    if (in(103, 107) || in(109, 111) || in(115, 119)) return m_pDataCfg ? m_pDataCfg->OnCommand(action, param, out) : -1;
    if (in(400, 402) || in(404, 406)) return RouteCommand(ZVDE_QUERY_ITS, action, param, out);
    if (in(500, 502)) return RouteCommand(ZVDE_QUERY_DOM, action, param, out);
    if (in(800, 803)) return RouteCommand(ZVDE_QUERY_HEM, action, param, out);
    if (in(900, 903)) {
        // Only whether the slot is filled: an address is no log content.
        CVLog::Log(4, "==CZVDEQuery OnCommand  m_pMistEngine=%d", m_slots[kSlotMist] ? 1 : 0);
        if (!CheckZVDEBase(ZVDE_QUERY_MIST)) return -1;
        CVLog::Log(4, "==CZVDEQuery OnCommand  action=%d", a);
        return m_slots[kSlotMist]->OnCommand(action, param, out);
    }
    if (in(1100, 1102)) return RouteCommand(ZVDE_QUERY_OPT, action, param, out);
    if (in(1200, 1202)) return RouteCommand(ZVDE_QUERY_RESERVED4, action, param, out);
    if (in(1300, 1305)) return RouteCommand(ZVDE_QUERY_BAR, action, param, out);
    if (in(1400, 1402)) return m_pNavi ? m_pNavi->OnCommand(action, param, out) : -1;
    if (in(1500, 1505)) return m_slots[kSlot7] ? m_slots[kSlot7]->OnCommand(action, param, out) : -1;
    if (in(1600, 1602)) return RouteCommand(ZVDE_QUERY_RESERVED8, action, param, out);
    if (in(1603, 1606)) return RouteCommand(ZVDE_QUERY_RESERVED9, action, param, out);
    return -1;
}

// ---------------------------------------------------------------- cache and modes

void CZVDEQuery::ReleaseCacheData() {
    CZVMDReadGuard guard(m_engineLock);
    if (m_pBuffer) m_pBuffer->Release();
    if (m_slots[kSlotMap]) m_slots[kSlotMap]->ReleaseCacheData();
}

IVZVDBaseInterface* CZVDEQuery::SlotRead(int s) const {
    CZVMDReadGuard guard(m_engineLock);
    return m_slots[s];
}

IVZVDBaseInterface* CZVDEQuery::GetIts() { return SlotRead(kSlotIts); }
IVZVDBaseInterface* CZVDEQuery::GetDom() { return SlotRead(kSlotDom); }
IVZVDBaseInterface* CZVDEQuery::GetMap() { return SlotRead(kSlotMap); }
IVZVDBaseInterface* CZVDEQuery::GetOpt() { return SlotRead(kSlotOpt); }
IVZVDBaseInterface* CZVDEQuery::GetIdr() { return SlotRead(kSlotIdr); }
IVZVDBaseInterface* CZVDEQuery::GetHem() { return SlotRead(kSlotHem); }
IVZVDBaseInterface* CZVDEQuery::GetMist() { return SlotRead(kSlotMist); }

CZVDEDataNavi* CZVDEQuery::GetNavi() {
    CZVMDReadGuard guard(m_engineLock);
    return m_pNavi;
}

int CZVDEQuery::CloseCache() {
    CZVMDReadGuard guard(m_engineLock);
    int r = 0;
    for (Slot s : {kSlotIts, kSlotMap, kSlotDom, kSlotOpt, kSlot4, kSlotBar, kSlot8, kSlot9}) {
        if (m_slots[s] && m_slots[s]->IsInitOK()) r |= m_slots[s]->CloseCache();
    }
    return r;
}

int CZVDEQuery::ResumeCache() {
    CZVMDReadGuard guard(m_engineLock);
    int r = 0;
    for (Slot s : {kSlotIts, kSlotDom, kSlotMap, kSlotOpt, kSlot4, kSlotBar, kSlot8, kSlot9}) {
        if (m_slots[s]) r |= m_slots[s]->OpenCache();
    }
    return r;
}

void CZVDEQuery::SetNaviReq(int v) {
    CZVMDReadGuard guard(m_engineLock);
    m_nNaviReq.store(v);
    if (m_slots[kSlotMap]) m_slots[kSlotMap]->SetNaviReq(v);
}

void CZVDEQuery::SetSceneType(int v) {
    CZVMDReadGuard guard(m_engineLock);
    if (m_slots[kSlotMap]) m_slots[kSlotMap]->SetSceneType(v);
    if (m_slots[kSlotOpt]) m_slots[kSlotOpt]->SetSceneType(v);
}

void CZVDEQuery::RecycleMemory(EZVDEQueryType type, int n) {
    CZVMDReadGuard guard(m_engineLock);
    if (IVZVDBaseInterface* engine = GetZVDBase(type)) engine->RecycleMemory(n);
}

void CZVDEQuery::SetLowMemoryMode(int v) { m_nLowMemoryMode.store(v); }

}  // namespace _tavmo_framework
