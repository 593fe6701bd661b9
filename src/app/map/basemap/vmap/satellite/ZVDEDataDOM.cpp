#include "app/map/basemap/vmap/satellite/ZVDEDataDOM.h"

#include <algorithm>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CZVDEDataDOM;

VHRESULT IVZVDEDomFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(CZVDEDataDOM::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CZVDEDataDOM* engine = _tavmo_vi::VNew<CZVDEDataDOM>(1, __FILE__, __LINE__);
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    return engine->QueryInterface(iid, out);
}

namespace _tavmo_framework {

namespace {

constexpr int kMaxFallbacks = 20;

}  // namespace

// ---------------------------------------------------------------- dataset

int CZVDDDataset::Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir,
                       CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3) {
    if (p.IsEmpty() || q.IsEmpty() || dir.IsEmpty() || !cfg || !buffer || a < 0 || limit < 0) return 0;
    Release();
    m_cache.Init(limit);
    if (!m_tmp.Init(dir, oldDir, cfg, buffer, &m_cache, s1, s2, s3)) {
        Release();
        return 0;
    }
    return 1;
}

CZVDBEntiy* CZVDDDataset::Query(CZVDBID* id) {
    if (!id) return nullptr;
    if (CZVDBEntiy* hit = m_cache.Query(*id)) return hit;
    CZVDBEntiy* made = m_tmp.Query(id);
    if (!made) return nullptr;
    if (!m_cache.Push(*id, made)) {
        // Refused (limit 0 or no memory): not kept, so not handed out either.
        VDelete(made);
        return nullptr;
    }
    return made;
}

int CZVDDDataset::IsExisted(CZVDBID* id) {
    if (!id) return 0;
    return m_cache.IsExisted(id) ? 1 : m_tmp.IsExisted(id);
}

int CZVDDDataset::OnCommand(int action, void* in, void** out) {
    if (action >= 500 && action <= 502) return m_tmp.OnCommand(action, in, out);
    return 0;
}

void CZVDDDataset::Release() {
    m_tmp.Release();
    m_cache.Release();
}

// ---------------------------------------------------------------- engine

CZVDEDataDOM::CZVDEDataDOM() {
    m_lock.Create(nullptr);
    m_arrLastIDs.SetSize(0, 16);
}

CZVDEDataDOM::~CZVDEDataDOM() { DataRelease(); }

VHRESULT CZVDEDataDOM::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVZVDBaseInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CZVDEDataDOM::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEDataDOM::Release() {
    const int left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) VDelete(this);
    return left;
}

int CZVDEDataDOM::Init(const CVString& p, const CVString& q, const CVString& dir, const CVString& oldDir,
                       CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int a, int limit, int s1, int s2, int s3) {
    if (p.IsEmpty() || q.IsEmpty() || dir.IsEmpty() || !cfg || !buffer || a < 0 || limit < 0) return 0;
    DataRelease();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    if (!m_dataset.Init(p, q, dir, oldDir, cfg, buffer, a, limit, s1, s2, s3)) return 0;
    m_bInitOK = 1;
    return 1;
}

void CZVDEDataDOM::DataRelease() {
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_nLastLevel = 0;
    m_rcLastBound = CVRect();
    m_arrLastIDs.RemoveAll();
    {
        _tavmo_vi::CVMutexLock lock(m_lock);
        m_dataset.Release();
    }
    m_bInitOK = 0;
}

int CZVDEDataDOM::GetIDSet(unsigned short level, tagQuadrangle* quad, IDArray& out, int request, CVBundle*) {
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
            if (!CZVDDID_Query(level, &parts[i], listed, 0)) return 0;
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
    CVArray<ID*> missing;
    for (int i = out.GetSize() - 1; i >= 0; --i)
        if (!m_dataset.IsExisted(&out[i])) missing.Add(&out[i]);
    if (missing.GetSize() > 0) m_dataset.Request(missing.GetData(), missing.GetSize());
    return 1;
}

int CZVDEDataDOM::GetIDTab(unsigned short level, tagQuadrangle* quad, IDArray& tiles, IDArray& out, CVBundle*) {
    if (!quad || ZVDDViewBound(*quad).IsRectEmpty()) return 0;
    out.RemoveAll();
    out.SetSize(0, kMaxFallbacks);
    if (tiles.GetSize() == 0) return 1;
    ZVDDFallbackIds(level, tiles, kMaxFallbacks, &CZVDDID_Query,
                    [this](CZVDBID* id) { return m_dataset.IsExisted(id); }, out);
    return 1;
}

int CZVDEDataDOM::GetBacks(ID* ids, int count, CZVDBEntiySet*& out) {
    if (!ids || count <= 0) return 0;
    CZVDBEntiySet* set = VNew<CZVDBEntiySet>(1, __FILE__, __LINE__);
    if (!set) return 0;
    for (int i = 0; i < count; ++i) {
        set->SetLevel(static_cast<unsigned char>(ids[i].m_cViewLevel));
        set->MixBound(ids[i].m_rcBound);
        CZVDBEntiy* copy = nullptr;
        {
            _tavmo_vi::CVMutexLock lock(m_lock);
            CZVDBEntiy* entity = m_dataset.Query(&ids[i]);
            if (entity) {
                copy = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
                if (copy) *copy = *entity;
            }
        }
        if (copy && !set->Add(copy)) VDelete(copy);
    }
    if (set->GetData().GetSize() > 0) {
        out = set;
        return 1;
    }
    VDelete(set);
    return 0;
}

int CZVDEDataDOM::OnCommand(EZVDBAction action, void* in, void** out) {
    return m_dataset.OnCommand(static_cast<int>(action), in, out);
}

}  // namespace _tavmo_framework
