#include "app/map/basemap/vmap/hotmap/ZVDEDataHEM.h"

#include <algorithm>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

VHRESULT IVZVDEHemFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(CZVDEDataHEM::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CZVDEDataHEM* engine = _tavmo_vi::VNew<CZVDEDataHEM>(1, __FILE__, __LINE__);
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    return engine->QueryInterface(iid, out);
}

// No mist-map component is built.
VHRESULT IVMistmapFactory::CreateInstance(const CVString&, void**) { return _tavmo_vi::V_E_NOTIMPL; }

namespace _tavmo_framework {

// ---------------------------------------------------------------- dataset

int CZVDHDataset::Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir,
                       CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3) {
    if (p.IsEmpty() || q.IsEmpty() || dir.IsEmpty() || !cfg || !buffer || a < 0 || limit < 0) return 0;
    Release();
    m_cache.Init(limit);
    if (!m_tmp.Init(dir, oldDir, cfg, buffer, s1, s2, s3)) {
        Release();
        return 0;
    }
    return 1;
}

CZVDBEntiy* CZVDHDataset::Query(CZVDBID* id, int& found, int& expired, int build) {
    if (!id) return nullptr;
    if (CZVDBEntiy* hit = m_cache.Query(*id)) {
        found = 1;
        // The asked id's expiry, not the cached entry's.
        if (id->m_nSpare < _tavmo_vi::V_GetTimeSecs()) expired = 1;
        return hit;
    }
    CZVDBEntiy* made = m_tmp.Query(id, found, expired, build);
    if (!made) return nullptr;
    if (!m_cache.Push(*id, made)) {
        // Refused (limit 0 or no memory): not kept, so not handed out either.
        _tavmo_vi::VDelete(made);
        return nullptr;
    }
    return made;
}

int CZVDHDataset::IsExisted(CZVDBID* id) {
    if (!id) return 0;
    return m_cache.Query(*id) ? 1 : m_tmp.IsExisted(id);
}

int CZVDHDataset::OnCommand(int action, void* in, void** out) {
    if (action < 800 || action > 803) return 0;
    if (action == 803 && in && *static_cast<const int*>(in) != m_tmp.HeatType()) m_cache.Release();
    return m_tmp.OnCommand(action, in, out);
}

void CZVDHDataset::Release() {
    m_tmp.Release();
    m_cache.Release();
}

// ---------------------------------------------------------------- engine

CZVDEDataHEM::CZVDEDataHEM() { m_arrLastIDs.SetSize(0, 16); }

CZVDEDataHEM::~CZVDEDataHEM() { DataRelease(); }

VHRESULT CZVDEDataHEM::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVZVDBaseInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CZVDEDataHEM::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEDataHEM::Release() {
    const int left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) _tavmo_vi::VDelete(this);
    return left;
}

int CZVDEDataHEM::Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir,
                       CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3) {
    if (p.IsEmpty() || q.IsEmpty() || dir.IsEmpty() || !cfg || !buffer || a < 0 || limit < 0) return 0;
    DataRelease();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    if (!m_dataset.Init(p, q, dir, oldDir, cfg, buffer, a, limit, s1, s2, s3)) return 0;
    m_bInitOK = 1;
    return 1;
}

void CZVDEDataHEM::DataRelease() {
    m_entitySet.Release();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLastLevel = 0;
    m_rcLastBound = CVRect();
    m_arrLastIDs.RemoveAll();
    m_dataset.Release();
    m_bInitOK = 0;
}

int CZVDEDataHEM::GetIDSet(unsigned short level, tagQuadrangle* quad, IDArray& out, int request, CVBundle*) {
    if (!quad) return 0;
    const CVRect bound = ZVDDViewBound(*quad);
    if (bound.IsRectEmpty() || out.GetSize() != 0) return 0;
    if (level == m_nLastLevel && bound == m_rcLastBound) {
        if (m_arrLastIDs.GetSize() == 0) return 0;
        out.Copy(m_arrLastIDs);
    } else {
        m_nLastLevel = level;
        m_rcLastBound = bound;
        m_arrLastIDs.RemoveAll();
        CVArray<CVRect> parts;
        CZVBTSpliteBound(bound, parts);
        for (int i = 0; i < parts.GetSize(); ++i) {
            IDArray listed;
            if (!CZVDHID_Query(level, &parts[i], listed, 0)) return 0;
            out.Append(listed);
        }
        if (out.GetSize() == 0) return 0;
        const int cx = bound.left + ((bound.right - bound.left) >> 1);
        const int cy = bound.bottom + ((bound.top - bound.bottom) >> 1);
        ZVDDSortNearest(out, cx, cy);
        if (out.GetSize() > kZVDDMaxIds) out.SetSize(kZVDDMaxIds);
        m_arrLastIDs.Copy(out);
    }
    if (!request) return 1;
    // Each id takes its stored version, expiry and kind word; the missing
    // and expired ones are fetched (the store walks the list from its end).
    CVArray<ID*> missing;
    for (int i = out.GetSize() - 1; i >= 0; --i) {
        int found = 0, expired = 0;
        m_dataset.Query(&out[i], found, expired, 0);
        if (!found || expired) missing.Add(&out[i]);
    }
    if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize());
    m_arrLastIDs.Copy(out);
    return 1;
}

int CZVDEDataHEM::GetIDTab(unsigned short level, tagQuadrangle* quad, IDArray& tiles, IDArray& out, CVBundle*) {
    m_entitySet.Release();
    if (!quad || ZVDDViewBound(*quad).IsRectEmpty()) return 0;
    out.RemoveAll();
    out.SetSize(0, kMaxFallbacks);
    if (tiles.GetSize() == 0) return 1;
    ZVDDFallbackIds(level, tiles, kMaxFallbacks, &CZVDHID_Query,
                    [this](CZVDBID* id) { return m_dataset.IsExisted(id); }, out);
    return 1;
}

int CZVDEDataHEM::GetBacks(ID* ids, int count, CZVDBEntiySet*& out) {
    if (!ids || count <= 0) return 0;
    m_entitySet.Release();
    for (int i = 0; i < count; ++i) {
        m_entitySet.SetLevel(static_cast<unsigned short>(ids[i].m_cReqLevel));
        m_entitySet.MixBound(ids[i].m_rcBound);
        int found = 0, expired = 0;
        CZVDBEntiy* entity = m_dataset.Query(&ids[i], found, expired, 1);
        if (!entity) continue;
        // A copy: with a cache of one entry the next query frees this one.
        CZVDBEntiy* copy = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        if (!copy) continue;
        *copy = *entity;
        if (!m_entitySet.Add(copy)) _tavmo_vi::VDelete(copy);
    }
    if (m_entitySet.GetData().GetSize() == 0) return 0;
    out = &m_entitySet;
    return 1;
}

int CZVDEDataHEM::OnCommand(EZVDBAction action, void* in, void** out) {
    return m_dataset.OnCommand(static_cast<int>(action), in, out);
}

}  // namespace _tavmo_framework
