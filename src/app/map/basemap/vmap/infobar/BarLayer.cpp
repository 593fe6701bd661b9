// The info-bar layer: requests, focus choice, host queries, filter, pool and
// drawing.
#include "app/map/basemap/vmap/infobar/BarLayer.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <memory>
#include <string>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/drawobj/BorderDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

struct SpinHold {
    explicit SpinHold(CVSpinLock& l) : lock(l) { lock.Lock(); }
    ~SpinHold() { lock.Unlock(); }
    CVSpinLock& lock;
};

tagQuadrangle QuadOf(const CMapStatus& s) {
    const CVPoint* g = s.geoBound;
    return tagQuadrangle{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
}

bool SameId(const CZVDBID& a, const CZVDBID& b) { return a == b; }

bool Functor_CompareByPriority(const CZVDBBarPoiInfo* a, const CZVDBBarPoiInfo* b) {
    return a->m_nPriority > b->m_nPriority;
}

}  // namespace

// ---- holder and buffer ----

CBarDrawObjMan::~CBarDrawObjMan() {
    for (int i = 0; i < m_arrObjs.GetSize(); ++i) VDelete(m_arrObjs[i]);
    m_arrObjs.RemoveAll();
}

void CBarDrawObjMan::Drop(CBarDrawObjMan* man) {
    if (man && man->m_nRef.fetch_sub(1, std::memory_order_acq_rel) == 1) VDelete(man);
}

void CBarDrawObjMan::Draw(CMapStatus& status) {
    for (int i = 0; i < m_arrObjs.GetSize(); ++i)
        if (m_arrObjs[i]) m_arrObjs[i]->Draw(status, static_cast<DRAW_TYPE>(0));
}

void CBarLayerData::Release() {
    for (int i = 0; i < m_arrEntities.GetSize(); ++i) VDelete(m_arrEntities[i]);
    m_arrEntities.RemoveAll();
    m_arrIds.RemoveAll();
    CBarDrawObjMan* holder = m_pHolder;
    m_pHolder = nullptr;
    CBarDrawObjMan::Drop(holder);
}

void CBarLayerData::SetData(CBarLayer* layer, CMapStatus& status, CZVDBBarPoiInfo* record) {
    if (!layer || !record || record->m_nFocusFlag == 0) return;
    const int level = CBarLayer::RoundLevel(status.level);
    CVString key;
    key.Format("bar_%d_", level);
    key += record->m_strUid;
    CBarDrawObjMan* holder = layer->GetFromPool(key);
    if (!holder) {
        holder = VNEW(CBarDrawObjMan);
        if (!holder) return;
        holder->m_strKey = key;
        holder->m_strUid = record->m_strUid;
        const unsigned style = static_cast<unsigned>(record->m_nFocusFlag);
        for (int s = 0; s < record->m_arrSurfaces.GetSize(); ++s) {
            CZVDBBarSurface& surface = record->m_arrSurfaces[s];
            if (surface.GetSize() < 3) continue;
            CVArray<_VDPoint> points;
            for (int i = 0; i < surface.GetSize(); ++i) points.Add(surface[i]);
            std::shared_ptr<CZVDBGeoBLocalRegino2D> region(new CZVDBGeoBLocalRegino2D());
            if (!region->ReadPoints(points)) continue;
            CZVDBGeoLayer geo;
            geo.m_nType = 7;
            if (!geo.Attach(static_cast<EZVDBGeoObjType>(7), style, region)) continue;
            CBorderDrawObj* border = VNEW(CBorderDrawObj);
            if (!border) break;
            border->Init(surface[0], layer, 18, 0.0f);
            border->m_bDepthTest = 1;
            border->m_bSplit = 0;  // outlines are whole, not cut at tile edges
            border->m_strPtKey = key + "_pt";
            border->m_strTxKey = key + "_tx";
            border->Calculate(&geo, static_cast<unsigned>(level), static_cast<EMAPSTYLEMODE>(0), layer->GetSceneMode());
            // An outline built but given no draw key: the style has no surface record.
            const bool unstyled = border->m_pVertexData && !border->m_pVertexData->m_vecKeys.empty() &&
                                  border->m_arrDrawKeys.GetSize() == 0;
            if (unstyled && layer->FirstLackingStyle(style))
                CVLog::LogTag(kLogWarn, "BarLayer", "border style %u has no surface record at level %d: not drawn",
                              style, level);
            if (holder->m_arrObjs.Add(border) < 0) {
                VDelete(border);
                break;
            }
        }
        layer->AddToPool(holder);
    }
    holder->Hold();
    CBarDrawObjMan* old = m_pHolder;
    m_pHolder = holder;
    CBarDrawObjMan::Drop(old);
}

// ---- life ----

CBarLayer::CBarLayer() {
    m_focusLock.Create("bar_focus", 1);
    m_poolLock.Create("bar_pool", 1);
    m_filterLock.Create("bar_filter");
    m_bShow.store(1);
    m_strTag = CVString(kTag);
    for (CBarLayerData& d : m_data) d.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
}

CBarLayer::~CBarLayer() {
    for (CBarLayerData& d : m_data) d.Release();
    std::vector<CBarDrawObjMan*> pool;
    {
        CVMutexLock lock(m_poolLock);
        pool.swap(m_pool);
    }
    for (CBarDrawObjMan* m : pool) CBarDrawObjMan::Drop(m);
    if (m_pFocus) m_pFocus->Release();
    m_pFocus = nullptr;
}

VHRESULT CBarLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVBarLayerInterface*>(this);
    return V_S_OK;
}

void CBarLayer::ApplyClear() {
    if (!m_clearPending.exchange(0, std::memory_order_acq_rel)) return;
    m_dataControl.CancelSwap();
    for (EDATACONTROLTYPE t : {DATA_READY, DATA_BUILDING})
        if (auto* d = static_cast<CBarLayerData*>(m_dataControl.GetBufferData(t))) d->Release();
}

void CBarLayer::ClearLayer() {
    // The run loop releases the ready and building buffers at its next
    // request; the shown one stays with the GL thread, holder included.
    m_clearPending.store(1, std::memory_order_release);
    std::vector<CBarDrawObjMan*> pool;
    {
        CVMutexLock lock(m_poolLock);
        pool.swap(m_pool);
    }
    for (CBarDrawObjMan* m : pool) CBarDrawObjMan::Drop(m);
}

// ---- requests ----

int CBarLayer::IsNeedLoad(CMapStatus& status) {
    const CMapStatus before = m_keptStatus;
    const int code = CBaseLayer::IsNeedLoad(status);
    if (code != 0) return code;
    const bool moved = std::fabs(static_cast<float>(status.centerX) - static_cast<float>(before.centerX)) > 0.000001f ||
                       std::fabs(static_cast<float>(status.centerY) - static_cast<float>(before.centerY)) > 0.000001f;
    const bool zoomed = std::fabs(status.level - before.level) >= 0.5f;
    if (moved || zoomed) {
        m_keptStatus = status;
        return LOAD_CHANGED;
    }
    return 0;
}

int CBarLayer::Req(CMapStatus& status) {
    if (!Engine() || !IsShown()) return 0;
    ApplyClear();
    const int code = IsNeedLoad(status);
    bool dropped = RoundLevel(status.level) <= 10;
    if (!dropped) {
        CMapControlLink::Pin pin = m_mapControl.Get();
        if (pin && (pin->GetMapTheme() == 2 || pin->IsNaviMode())) dropped = true;
    }
    // The load state goes back to 0; the controller's update type (change
    // and rest) stays, or the layer would never load again.
    if (dropped) {
        SetNeedLoadState(0);
        UpdateBar(status, nullptr);
        return 0;
    }
    if (code == LOAD_UPDATE || code == LOAD_RESTED) {
        SetNeedLoadState(0);
        LoadMapData(status, 1);
        m_dataControl.SwapBuffers();
        return 1;
    }
    if (code == LOAD_CHANGED) {
        SetNeedLoadState(0);
        CZVDBBarPoiInfo* focus = nullptr;
        {
            CVMutexLock lock(m_focusLock);
            if (m_pFocus) focus = m_pFocus->AddRef();
        }
        const int keep = !focus || HitTest(status, focus);
        if (focus) focus->Release();
        if (keep) return 1;
        UpdateBar(status, nullptr);
        if (auto* building = static_cast<CBarLayerData*>(m_dataControl.GetBufferData(DATA_BUILDING))) {
            building->Release();
            building->SetData(this, status, nullptr);
        }
        m_dataControl.SwapBuffers();
        return 1;
    }
    return 0;
}

int CBarLayer::LoadMapData(CMapStatus& status, int requestFlag) {
    auto* building = static_cast<CBarLayerData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!building) return 0;
    building->Release();
    tagQuadrangle quad = QuadOf(status);
    if (!Engine()->GetIDSet(static_cast<EZVDEQueryType>(kQueryType), static_cast<unsigned short>(RoundLevel(status.level)),
                            &quad, building->m_arrIds, requestFlag, nullptr, 0, nullptr))
        return 0;
    // Entities the shown buffer holds; read while the GL thread cannot switch it.
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CBarLayerData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        for (int i = 0; shown && i < building->m_arrIds.GetSize();) {
            CZVDBBarBlockEntity* found = nullptr;
            for (int e = 0; e < shown->m_arrEntities.GetSize() && !found; ++e)
                if (shown->m_arrEntities[e] && SameId(shown->m_arrEntities[e]->m_id, building->m_arrIds[i]))
                    found = shown->m_arrEntities[e];
            CZVDBBarBlockEntity* copy = found ? VNew<CZVDBBarBlockEntity>(1, __FILE__, __LINE__, *found) : nullptr;
            if (copy && building->m_arrEntities.Add(copy) >= 0) {
                building->m_arrIds.RemoveAt(i);
                continue;
            }
            if (copy) VDelete(copy);
            ++i;
        }
    }
    int appended = 0;
    if (building->m_arrIds.GetSize() > 0) {
        const int first = building->m_arrEntities.GetSize();
        void* entities = &building->m_arrEntities;
        Engine()->OnCommand(static_cast<EZVDBAction>(kCmdBlocks), &building->m_arrIds, &entities);
        appended = std::max(0, building->m_arrEntities.GetSize() - first);
        for (int e = building->m_arrEntities.GetSize() - 1; e >= first; --e) {
            CZVDBBarBlockEntity* got = building->m_arrEntities[e];
            for (int i = building->m_arrIds.GetSize() - 1; got && i >= 0; --i)
                if (SameId(building->m_arrIds[i], got->m_id)) building->m_arrIds.RemoveAt(i);
        }
    }
    void* entities = &building->m_arrEntities;
    Engine()->OnCommand(static_cast<EZVDBAction>(kCmdIndoor), nullptr, &entities);
    UpdateBar(status, building);
    CZVDBBarPoiInfo* focus = nullptr;
    {
        CVMutexLock lock(m_focusLock);
        if (m_pFocus) focus = m_pFocus->AddRef();
    }
    building->SetData(this, status, focus);
    if (focus) focus->Release();
    return appended;
}

// ---- focus ----

void CBarLayer::PostFocus(unsigned arg) {
    CMapControlLink::Pin pin = m_mapControl.Get();
    _tavmo_vi::vi_map::CVMsg::PostMessage(kFocusMessage, arg, 0, pin.get());
}

void CBarLayer::DropFocus() {
    CZVDBBarPoiInfo* old = nullptr;
    {
        CVMutexLock lock(m_focusLock);
        old = m_pFocus;
        m_pFocus = nullptr;
    }
    if (!old) return;
    old->Release();
    PostFocus(0);
}

int CBarLayer::HitTest(const CMapStatus& status, const CZVDBBarPoiInfo* record) {
    if (!record) return 0;
    if (status.level > static_cast<float>(record->m_nMaxLevel) || status.level < static_cast<float>(record->m_nMinLevel))
        return 0;
    CVRect rect(static_cast<int>(status.centerX - kHitHalfSide), static_cast<int>(status.centerY + kHitHalfSide),
                static_cast<int>(status.centerX + kHitHalfSide), static_cast<int>(status.centerY - kHitHalfSide));
    for (int s = 0; s < record->m_arrSurfaces.GetSize(); ++s) {
        const CZVDBBarSurface& surface = record->m_arrSurfaces[s];
        if (surface.GetSize() < 1) continue;
        if (CZVMTClipper::IsBoundIntersectD(&rect, const_cast<_VDPoint*>(surface.GetData()), surface.GetSize()))
            return 1;
    }
    return 0;
}

int CBarLayer::IsEligible(const CMapStatus& status, const CZVDBBarPoiInfo* record, const CVString& filterUid) const {
    if (record->m_nFocusFlag != 0 && !filterUid.IsEmpty() && !(record->m_strUid == filterUid)) return 0;
    return HitTest(status, record);
}

void CBarLayer::UpdateBar(CMapStatus& status, CBarLayerData* data) {
    CZVDBBarPoiInfo* focus = nullptr;
    {
        CVMutexLock lock(m_focusLock);
        if (m_pFocus) focus = m_pFocus->AddRef();
    }
    struct Ref {
        CZVDBBarPoiInfo* p;
        ~Ref() {
            if (p) p->Release();
        }
    } keep{focus};
    if (!data && !focus) return;
    CVString filterUid;
    long long token = 0;
    {
        SpinHold hold(m_filterLock);
        if (!m_filter.empty()) filterUid = m_filter.back();
        token = m_llFilterToken;
    }
    if (token != 0) return;
    if (!data) {
        DropFocus();
        return;
    }
    std::vector<CZVDBBarPoiInfo*> candidates;
    for (int e = 0; e < data->m_arrEntities.GetSize(); ++e) {
        CZVDBBarBlockEntity* entity = data->m_arrEntities[e];
        for (int i = 0; entity && i < entity->m_arrPois.GetSize(); ++i) {
            CZVDBBarPoiInfo* r = entity->m_arrPois[i];
            if (r && std::find(candidates.begin(), candidates.end(), r) == candidates.end()) candidates.push_back(r);
        }
    }
    std::sort(candidates.begin(), candidates.end(), Functor_CompareByPriority);
    for (CZVDBBarPoiInfo* c : candidates) {
        if (!IsEligible(status, c, filterUid)) continue;
        if (focus && focus->m_strUid == c->m_strUid && focus->m_nBarInfoSize == c->m_nBarInfoSize) return;
        if (focus) DropFocus();
        m_nBarLevel.store(RoundLevel(status.level), std::memory_order_release);
        CZVDBBarPoiInfo* old = nullptr;
        {
            CVMutexLock lock(m_focusLock);
            old = m_pFocus;
            m_pFocus = c->AddRef();
        }
        if (old) old->Release();  // a host-side change meanwhile
        PostFocus(1);
        return;
    }
    if (focus && !IsEligible(status, focus, filterUid)) DropFocus();
}

// ---- host queries ----

int CBarLayer::GetMapBarData(CVBundle& bundle) {
    CZVDBBarPoiInfo* focus = nullptr;
    {
        CVMutexLock lock(m_focusLock);
        if (m_pFocus) focus = m_pFocus->AddRef();
    }
    if (!focus) return 0;
    const int size = std::max(0, focus->m_nBarInfoSize);
    void* copy = CVMem::Allocate(static_cast<size_t>(size > 0 ? size : 1), __FILE__, __LINE__);
    if (!copy) {
        focus->Release();
        return 0;
    }
    if (size > 0 && focus->m_pBarInfo) std::memcpy(copy, focus->m_pBarInfo, static_cast<size_t>(size));
    bundle.SetString(CVString("uid"), focus->m_strUid);
    bundle.SetInt(CVString("barinfo_size"), focus->m_nBarInfoSize);
    bundle.SetHandle(CVString("barinfo"), copy);
    bundle.SetInt(CVString("level"), m_nBarLevel.load(std::memory_order_acquire));
    if (!focus->m_strSearchBound.IsEmpty()) bundle.SetString(CVString("searchbound"), focus->m_strSearchBound);
    focus->Release();
    return 1;
}

double CBarLayer::_distance(const _VDPoint& a, const _VDPoint& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

int CBarLayer::_PtNearByPolygon(const _VDPoint& p, const _VDPoint* v, int n, double distance) {
    for (int i = 0; v && i < n; ++i)
        if (_distance(p, v[i]) < distance) return 1;
    return 0;
}

int CBarLayer::_PtInPolygon(const _VDPoint& p, const _VDPoint* v, int n) {
    if (!v || n < 3) return 0;
    int inside = 0;
    // Edge (v[j], v[i]) counts when p.y lies in [lower y, upper y).
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const _VDPoint& a = v[j];
        const _VDPoint& b = v[i];
        if ((a.y <= p.y) == (b.y <= p.y)) continue;
        const double dy = b.y - a.y;
        if (dy < 0.0000001 && dy > -0.0000001) continue;
        if (a.x + (p.y - a.y) * (b.x - a.x) / dy > p.x) inside ^= 1;
    }
    return inside;
}

int CBarLayer::IsPointInFocusBarBorder(_VDPoint& point, double distance) {
    CVMutexLock lock(m_focusLock);
    if (!m_pFocus) return 0;
    for (int s = 0; s < m_pFocus->m_arrSurfaces.GetSize(); ++s) {
        const CZVDBBarSurface& surface = m_pFocus->m_arrSurfaces[s];
        if (distance > 0 && _PtNearByPolygon(point, surface.GetData(), surface.GetSize(), distance)) return 1;
        if (_PtInPolygon(point, surface.GetData(), surface.GetSize())) return 1;
    }
    return 0;
}

// ---- filter ----

void CBarLayer::SetAOIBorderFilter(CVString const& uid, int remove) {
    if (uid.IsEmpty()) return;
    const int bytes = CVCMMap::UnicodeToUtf8(uid, nullptr, 0);
    if (bytes <= 0) return;
    std::string text(static_cast<size_t>(bytes) + 1, '\0');
    CVCMMap::UnicodeToUtf8(uid, &text[0], bytes + 1);
    unsigned int high = 0, low = 0;
    if (_tavmo_vi::FcryptUidCodec_decode(text.c_str(), high, low) < 0) return;
    const unsigned long long value = (static_cast<unsigned long long>(high) << 32) | low;
    CVString entry;
    entry.Format("%llu", value);
    long long token = 0;
    {
        SpinHold hold(m_filterLock);
        token = static_cast<long long>(V_GetTickCount());
        if (token == 0) token = 1;  // 0 means nothing waits
        m_llFilterToken = token;
        if (remove)
            m_filter.erase(std::remove(m_filter.begin(), m_filter.end(), entry), m_filter.end());
        else
            m_filter.push_back(entry);
    }
    // Posted after the lock: the run loop is a call out of the layer.
    AddRef();
    std::shared_ptr<CBarLayer> self(this, [](CBarLayer* l) { l->Release(); });
    const int posted = Invoke(kFilterDelayMs, [self, token] {
        if (self->ClearFilterToken(token)) self->Updata();
    }, std::string());
    // Without a run loop no task would clear the token, and the focus would
    // never change again.
    if (!posted) ClearFilterToken(token);
}

int CBarLayer::ClearFilterToken(long long token) {
    SpinHold hold(m_filterLock);
    if (token == 0 || m_llFilterToken != token) return 0;
    m_llFilterToken = 0;
    return 1;
}

bool CBarLayer::InFilter(const CVString& uid) {
    SpinHold hold(m_filterLock);
    return std::find(m_filter.begin(), m_filter.end(), uid) != m_filter.end();
}

// ---- pool ----

CBarDrawObjMan* CBarLayer::GetFromPool(const CVString& key) {
    CVMutexLock lock(m_poolLock);
    for (size_t i = 0; i < m_pool.size(); ++i) {
        if (!(m_pool[i]->m_strKey == key)) continue;
        CBarDrawObjMan* hit = m_pool[i];
        m_pool.erase(m_pool.begin() + static_cast<long>(i));
        m_pool.insert(m_pool.begin(), hit);
        return hit;
    }
    return nullptr;
}

void CBarLayer::AddToPool(CBarDrawObjMan* holder) {
    if (!holder) return;
    holder->Hold();
    std::vector<CBarDrawObjMan*> evicted;
    {
        CVMutexLock lock(m_poolLock);
        m_pool.insert(m_pool.begin(), holder);
        while (m_pool.size() > static_cast<size_t>(kPoolCapacity)) {
            evicted.push_back(m_pool.back());
            m_pool.pop_back();
        }
    }
    for (CBarDrawObjMan* m : evicted) CBarDrawObjMan::Drop(m);
}

bool CBarLayer::FirstLackingStyle(unsigned style) {
    CVMutexLock lock(m_poolLock);
    if (std::find(m_lackingStyles.begin(), m_lackingStyles.end(), style) != m_lackingStyles.end()) return false;
    m_lackingStyles.push_back(style);
    return true;
}

int CBarLayer::PoolSize() {
    CVMutexLock lock(m_poolLock);
    return static_cast<int>(m_pool.size());
}

CVString CBarLayer::FocusUid() {
    CVMutexLock lock(m_focusLock);
    return m_pFocus ? m_pFocus->m_strUid : CVString();
}

int CBarLayer::FilterSize() {
    SpinHold hold(m_filterLock);
    return static_cast<int>(m_filter.size());
}

long long CBarLayer::PendingFilterToken() {
    SpinHold hold(m_filterLock);
    return m_llFilterToken;
}

// ---- drawing ----

void CBarLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!GetRenderEngine() || !IsShown()) return;
    int wait = 0;
    auto* shown = static_cast<CBarLayerData*>(m_dataControl.GetShowData(status, wait));
    if (!shown) return;
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        if (pin && pin->IsNaviMode()) return;
    }
    if (static_cast<int>(type) != 1 || !shown->m_pHolder) return;
    {
        CVMutexLock lock(m_focusLock);
        if (!m_pFocus) return;
    }
    const int scene = static_cast<int>(GetSceneMode());
    if (scene != 0 && scene != 5) return;
    if (!InFilter(shown->m_pHolder->m_strUid)) shown->m_pHolder->Draw(status);
}

}  // namespace _tavmo_framework

VHRESULT IVBarLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CBarLayer>(iid, out);
}
