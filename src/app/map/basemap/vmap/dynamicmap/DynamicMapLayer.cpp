#include "app/map/basemap/vmap/dynamicmap/DynamicMapLayer.h"

#include <cmath>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

// The layer of the controller with the tag; null when there is none.
template <class T>
T* LayerByTag(IVMapbaseInterface* map, const char* tag) {
    if (!map) return nullptr;
    const unsigned long id = map->GetLayerIDByTag(CVString(tag));
    if (id == 0 || id == static_cast<unsigned long>(-1)) return nullptr;
    return dynamic_cast<T*>(reinterpret_cast<CBaseLayer*>(id));
}

}  // namespace

CDynamicMapLayer::CDynamicMapLayer() {
    m_focusMutex.Create(nullptr);
    for (CDynamicMapData& d : m_arrMapData) d.Init(this, &m_dataManager);
    m_dataControl.InitDataControl(&m_arrMapData[0], &m_arrMapData[1], &m_arrMapData[2]);
    m_sceneMode = static_cast<EMAPSCENE>(1);
    m_pTextureLoader = _tavmo_vi::VNew<CTextureDataLoader>(1, __FILE__, __LINE__);
    Show(1);
}

CDynamicMapLayer::~CDynamicMapLayer() {
    m_dataManager.Release();
    ClearLayer();
}

VHRESULT CDynamicMapLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVDynamicMapLayerInterface*>(this);
    return V_S_OK;
}

void CDynamicMapLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    const int m = static_cast<int>(mode);
    m_sceneMode = static_cast<EMAPSCENE>(m == 8 || m == 7 ? 0 : m == 10 ? 3 : 1);
}

CVString CDynamicMapLayer::FocusUid() {
    CVMutexLock lock(m_focusMutex);
    return m_strFocusUid;
}

int CDynamicMapLayer::IsNeedLoadPrejudge(CMapStatus& status) {
    if (m_bNeedRefresh.load()) return 1;
    return CBaseLayer::IsNeedLoadPrejudge(status);
}

void CDynamicMapLayer::ClearModelFocus() {
    CModelDrawObj::SetSearchFocusUid(CVString());
    CModelDrawObj::SetFocusUid(CVString());
}

void CDynamicMapLayer::Show(int show) {
    CBaseLayer::Show(show);
    if (show) return;
    const CVString ud = m_dataManager.m_strFocusUid;
    if (!ud.IsEmpty()) {
        CMapControlLink::Pin pin = PinMapControl();
        if (auto* bar = LayerByTag<IVBarLayerInterface>(pin.get(), "barlayer")) bar->SetAOIBorderFilter(ud, 1);
    }
    ClearModelFocus();
}

void CDynamicMapLayer::SetFocus(unsigned int, int, CVBundle& bundle) {
    const CVString* s = bundle.GetString(CVString("uid"));
    const CVString uid = s ? *s : CVString();
    {
        CVMutexLock lock(m_focusMutex);
        if (uid.Compare(m_strFocusUid) == 0) return;
        m_strFocusUid = uid;
        m_bFocusScaleAnimating.store(true);
        m_bNeedRefresh.store(1);
    }
    CModelDrawObj::SetFocusUid(uid);
    Updata();
}

void CDynamicMapLayer::ClearLayer() {
    for (CDynamicMapData& d : m_arrMapData) d.Release();
    Updata();
    {
        CMapControlLink::Pin pin = PinMapControl();
        if (pin) pin->Update(65289, 11, 0);
    }
    {
        CVMutexLock lock(m_focusMutex);
        m_strFocusUid.Empty();
    }
    ClearModelFocus();
}

int CDynamicMapLayer::CaluateMask(CMapStatus& status, CLableMasker* masker, int force) {
    if (!IsShown()) return 0;
    const int need = IsNeedLoad(status);
    const bool wanted = need == LOAD_UPDATE || need == LOAD_RESTED;
    if (!wanted && !force && !m_bNeedRefresh.load()) return 0;
    VLayerDataCallback cb = m_pfnDataCallBack.load();
    if (!cb) return 0;
    CDynamicMapData* building = Buffer(DATA_BUILDING);
    CDynamicMapData* shown;
    {
        // The GL thread switches the shown buffer under this lock.
        CVMutexLock lock(m_dataControl.Mutex());
        shown = Buffer(DATA_SHOWN);
    }
    const int updateType = GetNeedLoadState();
    SetNeedLoadState(LOAD_NONE);
    m_bNeedRefresh.store(0);
    if (!building) return 0;
    building->Release();
    m_dataControl.CancelSwap();
    CVString focus = FocusUid();
    bool delivered = false;
    if (wanted) {
        CVBundle bundle;
        void* user = m_pCallBackUserData;
        if (cb(bundle, reinterpret_cast<unsigned long>(this), user) != 0) {
            delivered = true;
            building->m_fDataLevel = status.level;
            building->m_fRotation = status.rotation;
            building->m_fOverlooking = status.overlooking;
            building->m_bRebuilt = 1;
            building->SetData(bundle);
        }
    }
    if (!delivered) {
        const bool rebuilt = !shown || std::fabs(status.level - shown->m_fDataLevel) >= 0.05f;
        building->m_bRebuilt = rebuilt ? 1 : 0;
        building->m_fDataLevel = rebuilt || !shown ? status.level : shown->m_fDataLevel;
        building->m_fRotation = status.rotation;
        building->m_fOverlooking = status.overlooking;
    }
    building->m_fLevel = status.level;
    building->CaluateMask(shown, status, masker, focus, updateType);
    {
        CVMutexLock lock(m_focusMutex);
        m_hitStatus = status;
        m_nHitScene = m_dataManager.m_nScene;
        m_strHitUd = m_dataManager.m_strFocusUid;
        m_strHitQid = m_dataManager.m_strQid;
    }
    m_bMaskPending = 1;
    return 1;
}

void CDynamicMapLayer::SubmitMask() {
    if (!m_bMaskPending) return;
    m_dataControl.SwapBuffers();
    m_bMaskPending = 0;
}

int CDynamicMapLayer::DrawMarks(CMapStatus& status, DRAW_TYPE) {
    if (!GetRenderEngine() || !IsShown()) return 0;
    int pending = 0;
    m_dataControl.GetShowData(status, pending);
    return pending;
}

float CDynamicMapLayer::GetPoiHeight(CMapStatus& status, CVString& uid, _VDPoint& pt) {
    return CDynamicMapData::PoiHeight(this, status, uid, pt);
}

void CDynamicMapLayer::GetCurrentFocusFloor(CVString& bid, CVString& floor) {
    CMapControlLink::Pin pin = PinMapControl();
    if (auto* indoor = LayerByTag<IVBasemapIndoorLayerInterface>(pin.get(), "indoorlayer"))
        indoor->GetCurrentBidAndFloor(bid, floor);
}

int CDynamicMapLayer::GetPOIScreenRect(CPoiMarkObj* mark, CVRect& r1, CVRect& r2) {
    if (!mark) return 0;
    CMapStatus view;
    {
        CVMutexLock lock(m_focusMutex);
        view = m_hitStatus;
    }
    return mark->GetPOIScreenRectAt(view, r1, r2) ? 1 : 0;
}

int CDynamicMapLayer::GetNearlyObjID(CVBundle& out, CVPoint& pt, unsigned int) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    CDynamicMapData* shown = Buffer(DATA_SHOWN);
    if (!shown) return 0;
    CMapStatus kept;
    {
        CVMutexLock lock(m_focusMutex);
        kept = m_hitStatus;
    }
    float fx = 0, fy = 0;
    if (!engine->m_camera->world2Screen(static_cast<float>(static_cast<int>(pt.x - kept.centerX)),
                                        static_cast<float>(static_cast<int>(pt.y - kept.centerY)), 0.0f, fx, fy))
        return 0;
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e8f || std::fabs(fy) > 1e8f) return 0;
    const int px = static_cast<int>(fx), py = static_cast<int>(fy);
    CVArray<CPoiMarkObj*> candidates;
    for (int i = 0; i < shown->m_arrCollectObj.GetSize(); ++i) candidates.Add(shown->m_arrCollectObj[i]);
    for (auto& e : shown->m_mapMarkObj)
        if (e.second) candidates.Add(e.second);
    CPoiMarkObj* hit = nullptr;
    for (int i = candidates.GetSize() - 1; i >= 0 && !hit; --i) {
        CVRect r1, r2;
        if (!candidates[i]->GetPOIScreenRectAt(kept, r1, r2)) continue;
        CVRect u;
        u.UnionRect(r2, r1);
        if (u.PtInRect(px, py)) hit = candidates[i];
    }
    if (!hit) return 0;
    sDMapPoiMarkData rec;
    CDynamicMapData::ObjToRecord(*hit, rec);
    const CVString& uid = rec.m_strUid;
    int scene;
    CVString ud, qid;
    {
        CVMutexLock lock(m_focusMutex);
        scene = m_nHitScene;
        ud = m_strHitUd;
        qid = m_strHitQid;
    }
    out.Clear();
    if (scene == DMAP_SCENE_NAVI) {
        out.SetInt(CVString("ty"), 6017);
        out.SetInt(CVString("dis"), 0);
        out.SetString(CVString("ud"), uid);
        out.SetString(CVString("tx"), rec.m_strName);
        out.SetInt(CVString("style_id"), hit->styleId);
        CVString geo;
        if (CComplexPt::ComplexPtToJson(CComplexPt(static_cast<int>(rec.m_dX * 100), static_cast<int>(rec.m_dY * 100)),
                                        geo))
            out.SetString(CVString("geo"), geo);
        out.SetBool(CVString("navi"), true);
        return 1;
    }
    if (uid.IsEmpty() && !rec.m_bStyled) return 0;
    CModelDrawObj::SetFocusUid(uid);
    CVBundle item;
    item.SetInt(CVString("ty"), rec.m_nExtValue);
    item.SetInt(CVString("dis"), 0);
    item.SetString(CVString("ud"), uid);
    item.SetString(CVString("tx"), rec.m_strName);
    item.SetInt(CVString("src"), rec.m_nType);
    item.SetInt(CVString("level"), rec.m_nSplitLevel);
    item.SetInt(CVString("x"), static_cast<int>(rec.m_dX));
    item.SetInt(CVString("y"), static_cast<int>(rec.m_dY));
    item.SetInt(CVString("style_id"), hit->styleId);
    CVString geo;
    if (CComplexPt::ComplexPtToJson(CComplexPt(static_cast<int>(rec.m_dX), static_cast<int>(rec.m_dY)), geo))
        item.SetString(CVString("geo"), geo);
    bool hasImage = false;
    if (!rec.m_strImageUrl.IsEmpty()) {
        ImageTextrueRes* res = AddTextrueToGroup(rec.m_strImageUrl, nullptr, nullptr, GetSceneMode());
        if (res) {
            hasImage = true;
            ReleaseTextrueFromGroup(rec.m_strImageUrl);
        }
    }
    item.SetBool(CVString("poi_hide_red_dot"), hasImage && rec.m_bFlag20Low);
    if (scene == DMAP_SCENE_SEARCH && !ud.IsEmpty()) item.SetString(CVString("puid"), ud);
    item.SetString(CVString("qid"), qid);
    item.SetHandle(CVString("layerid"), this);
    if (!rec.m_strCode.IsEmpty()) item.SetString(CVString("ad_log"), rec.m_strCode);
    if (rec.m_nStat1 != 0xffff) item.SetInt(CVString("dy_src"), rec.m_nStat1);
    if (rec.m_nStat2 != 0xffff) item.SetInt(CVString("dy_stge"), rec.m_nStat2);
    CVArray<CVBundle> items;
    items.Add(item);
    out.SetBundleArray(CVString("dataset"), items);
    return 1;
}

}  // namespace _tavmo_framework

using _tavmo_framework::CDynamicMapLayer;

VHRESULT IVDynamicMapLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CDynamicMapLayer>(iid, out);
}
