#include "app/map/basemap/vmap/traffic/ZVDEDataITS.h"

#include <algorithm>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/traffic/ZVITMonitor.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using _tavmo_framework::CZVDEDataITS;

VHRESULT IVZVDEItsFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(CZVDEDataITS::kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CZVDEDataITS* engine = CZVDEDataITS::Create();
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    return engine->QueryInterface(iid, out);
}

namespace _tavmo_framework {

namespace {

// The smallest rectangle holding the four corners (y grows northward).
CVRect ViewBound(tagQuadrangle const& q) {
    int const xs[4] = {q.x0, q.x1, q.x2, q.x3};
    int const ys[4] = {q.y0, q.y1, q.y2, q.y3};
    return CVRect(*std::min_element(xs, xs + 4), *std::max_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                  *std::min_element(ys, ys + 4));
}

}  // namespace

uint32_t UnPackZVIDSide(uint32_t packed, uint32_t& left, uint32_t& top, uint32_t& right, uint32_t& bottom) {
    left = packed >> 24;
    top = (packed >> 16) & 0xFF;
    right = (packed >> 8) & 0xFF;
    bottom = packed & 0xFF;
    return bottom;
}

CZVDEDataITS* CZVDEDataITS::Create() { return VNEW(CZVDEDataITS); }

CZVDEDataITS::CZVDEDataITS() {
    m_lock.Create(nullptr);
    m_ids.SetSize(0, kGrowth);
}

CZVDEDataITS::~CZVDEDataITS() { ClearSet(); }

VHRESULT CZVDEDataITS::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVZVDBaseInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CZVDEDataITS::AddRef() { return m_nRef.fetch_add(1) + 1; }

int CZVDEDataITS::Release() {
    int const left = m_nRef.fetch_sub(1) - 1;
    if (left == 0) VDelete(this);
    return left;
}

int CZVDEDataITS::Init(const CVString& root, const CVString& vmpDir, const CVString& tmpDir, const CVString& name,
                       CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int labelCache, int tileCache, int memSlots,
                       int fileEntries, int fileBytes) {
    if (root.IsEmpty() || vmpDir.IsEmpty() || tmpDir.IsEmpty() || !cfg || !buffer || labelCache < 0 ||
        tileCache < 0)
        return 0;
    DataRelease();
    m_pCfg = cfg;
    m_pBuffer = buffer;
    if (!m_dataset.Init(root, vmpDir, tmpDir, name, cfg, buffer, labelCache, tileCache, memSlots, fileEntries,
                        fileBytes))
        return 0;
    m_bInitOK.store(1);
    return 1;
}

void CZVDEDataITS::ClearSet() {
    m_set.Release();
    m_dataset.FreeLabels();
}

void CZVDEDataITS::DataRelease() {
    m_pCfg = nullptr;
    m_nLevel = 0;
    m_rcView = CVRect();
    m_ids.RemoveAll();
    m_ids.SetSize(0, kGrowth);
    ClearSet();
    m_pBuffer = nullptr;
    m_dataset.Release();
    m_bInitOK.store(0);
}

int CZVDEDataITS::IsHaveBlockExpired() {
    uint32_t const now = V_GetTimeSecs();
    for (int i = 0; i < m_ids.GetSize(); ++i) {
        if (now - static_cast<uint32_t>(m_ids[i].m_nITPeriod) >= static_cast<uint32_t>(m_ids[i].m_nVersion))
            return 1;
    }
    return 0;
}

int CZVDEDataITS::GetIDSet(unsigned short level, tagQuadrangle* q, IDArray& ids, int request, CVBundle*) {
    if (!q || !m_pCfg) return 0;
    CVRect rect = ViewBound(*q);
    if (rect.IsRectEmpty() || ids.GetSize() > 0) return 0;
    if (level == m_nLevel && rect == m_rcView && !m_dataset.IsDataChanged() && !IsHaveBlockExpired() &&
        m_ids.GetSize() > 0) {
        for (int i = 0; i < m_ids.GetSize(); ++i) ids.Add(m_ids[i]);
        return 1;
    }
    m_dataset.ClearDataChanged();
    m_nLevel = level;
    m_rcView = rect;
    m_ids.RemoveAll();
    if (!m_pCfg->m_directory.IsHasITS(level, &rect)) return 0;
    if (!CZVIDID_Query(level, &rect, ids, 0) || ids.GetSize() == 0) return 0;
    CVPoint corners[4] = {CVPoint(q->x0, q->y0), CVPoint(q->x1, q->y1), CVPoint(q->x2, q->y2),
                          CVPoint(q->x3, q->y3)};
    IDArray kept;
    for (int i = 0; i < ids.GetSize(); ++i) {
        if (CZVMTClipper::IsBoundIntersect(&ids[i].m_rcBound, corners, 4)) kept.Add(ids[i]);
    }
    ids.RemoveAll();
    if (kept.GetSize() == 0) return 0;
    CVPoint centre(rect.left + ((rect.right - rect.left) >> 1), rect.bottom + ((rect.top - rect.bottom) >> 1));
    CZVMTQSorter().QSort(kept.GetData(), static_cast<unsigned>(kept.GetSize()), sizeof(CZVDBID), &centre,
                         &CZVITCallBack_Compare_ID);
    int const n = std::min<int>(kMaxIds, kept.GetSize());
    for (int i = 0; i < n; ++i) ids.Add(kept[i]);
    if (!request) return 1;
    // Every tile of the view stays held for GetBacks.
    m_dataset.FitView(ids.GetSize());
    uint32_t const now = V_GetTimeSecs();
    std::vector<CZVDBID*> wanted;
    for (int i = ids.GetSize() - 1; i >= 0; --i) {
        CZVDBEntiy* held = m_dataset.IsExisted(&ids[i]);
        if (!held) {
            wanted.push_back(&ids[i]);
            continue;
        }
        uint32_t const age = now - static_cast<uint32_t>(ids[i].m_nVersion);
        if (age >= static_cast<uint32_t>(ids[i].m_nITPeriod) || (age != 0 && held->m_nOnlineMark))
            wanted.push_back(&ids[i]);
    }
    if (!wanted.empty()) {
        m_dataset.Request(CZVDBReqContext::GetCurrentContext(), wanted.data(), static_cast<int>(wanted.size()));
    }
    for (int i = 0; i < ids.GetSize(); ++i) m_ids.Add(ids[i]);
    return 1;
}

int CZVDEDataITS::GetIDTab(unsigned short, tagQuadrangle* q, IDArray& in, IDArray& out, CVBundle*) {
    if (!q || in.GetSize() > 0) return 0;
    CVRect rect = ViewBound(*q);
    if (rect.IsRectEmpty()) return 0;
    ClearSet();
    out.RemoveAll();
    out.SetSize(0, kGrowth);
    return 1;
}

int CZVDEDataITS::GetBacks(ID* ids, int count, CZVDBEntiySet*& out) {
    if (!ids || count <= 0) return 0;
    ClearSet();
    for (int i = 0; i < count; ++i) {
        m_set.SetLevel(static_cast<unsigned short>(ids[i].m_cReqLevel));
        m_set.MixBound(ids[i].m_rcBound);
        CZVDBEntiy* tile = m_dataset.QueryBacks(&ids[i]);
        if (!tile || tile->GetData().GetSize() < 1) continue;
        tile->SetID(ids[i]);
        // Held tiles are merged traffic lines (type 31), which thinning
        // keeps whole: thinning them would change nothing.
        m_set.Attach(tile);
    }
    if (m_set.GetData().GetSize() == 0) return 0;
    out = &m_set;
    return 1;
}

int CZVDEDataITS::GetLBEvt(ID* ids, int count, CZVDBEntiySet*& out) {
    if (!ids || count <= 0) return 0;
    ClearSet();
    for (int i = 0; i < count; ++i) {
        m_set.SetLevel(static_cast<unsigned short>(ids[i].m_cReqLevel));
        m_set.MixBound(ids[i].m_rcBound);
        if (CZVDBEntiy* labels = m_dataset.QueryLable(&ids[i])) m_set.Attach(labels);
    }
    if (m_set.GetData().GetSize() == 0) return 0;
    out = &m_set;
    return 1;
}

int CZVDEDataITS::OnCommand(EZVDBAction action, void* in, void** out) {
    return m_dataset.OnCommand(static_cast<int>(action), in, out);
}

void CZVDEDataITS::SetTime(int week, int hour, int minute) {
    m_dataset.SetTime(week, hour, minute);
    m_ids.RemoveAll();
}

}  // namespace _tavmo_framework
