// The controller's layer list and draw list.
#include <set>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"

namespace {

const unsigned long kNoLayer = static_cast<unsigned long>(-1);

bool TagIs(const CVString& tag, const char* s) { return tag.Compare(CVString(s)) == 0; }

template <class... T>
bool TagIn(const CVString& tag, T... names) {
    return (TagIs(tag, names) || ...);
}

struct TagRow {
    const char* clsid;
    const char* iid;
    VComFactoryFn factory;  // null: registered at creation
};

TagRow ComponentForTag(const CVString& tag) {
    if (TagIn(tag, "android_sdk", "android_ground", "info_window", "geometry"))
        return {"tavmo_map_vsdklayer_0", "tavmo_map_vsdklayer_control", &IVSDKLayerFactory::CreateInstance};
    if (TagIs(tag, "tile"))
        return {"tavmo_map_vsdkheatmaplayer_0", "tavmo_map_vsdkheatmaplayer_control",
                &IVSDKHeatMapLayerFactory::CreateInstance};
    if (TagIs(tag, "sdktile"))
        return {"tavmo_map_vsdktilelayer_0", "tavmo_map_vsdktilelayer_control", &IVSDKTileLayerFactory::CreateInstance};
    if (TagIs(tag, "location"))
        return {"tavmo_map_vlocationlayer_0", "tavmo_map_vlocationlayer_control",
                &IVLocationLayerFactory::CreateInstance};
    if (TagIs(tag, "compass"))
        return {"tavmo_map_vcompasslayer_0", "tavmo_map_vcompasslayer_control", &IVCompassFactory::CreateInstance};
    if (TagIs(tag, "item")) return {"tavmo_map_vitemlayer_0", "tavmo_map_vitemlayer_control", &IVItemFactory::CreateInstance};
    if (TagIs(tag, "navinode"))
        return {"tavmo_map_vnavinodelayer_0", "tavmo_map_vnavinodelayer_control", &IVNaviNodeFactory::CreateInstance};
    if (TagIs(tag, "walkarroute"))
        return {"tavmo_map_walkarroutelayer_0", "tavmo_map_walkarroutelayer_control",
                &IVWalkArRouteFactory::CreateInstance};
    if (TagIs(tag, "walkarnode"))
        return {"tavmo_map_vwalkarnodelayer_0", "tavmo_map_vwalkarnodelayer_control",
                &IVWalkArNodeLayerFactory::CreateInstance};
    if (TagIs(tag, "walktrack"))
        return {"tavmo_map_walktracklayer_0", "tavmo_map_walktracklayer_control", &IVWalkTrackFactory::CreateInstance};
    if (TagIs(tag, "walkindoorroute"))
        return {"tavmo_map_walkindoorlayer_0", "tavmo_map_walkindoorlayer_control",
                &IVWalkIndoorLayerFactory::CreateInstance};
    if (TagIn(tag, "dynamicmap", "dynamiclimit"))
        return {"tavmo_map_vdynamicmaplayer_0", "tavmo_map_vdynamicmaplayer_control", nullptr};
    return {"tavmo_map_vextensionlayer_0", "tavmo_map_vextensionlayer_control", nullptr};
}

CBaseLayer* CreateLayer(const TagRow& row) {
    if (row.factory) CVComServer::ComRegist(CVString(row.clsid), row.factory);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(row.clsid), CVString(row.iid), &out) != V_S_OK) return nullptr;
    return static_cast<CBaseLayer*>(out);
}

}  // namespace

void CVMapControl::RenumberCollisionOwners() {
    if (!m_pCollisionControl) return;
    std::set<CBaseLayer*> seen;
    int owner = 0;
    int firstChanged = 0;
    for (POSITION p = m_drawList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_drawList.GetNext(p).layer;
        if (!layer || !seen.insert(layer).second) continue;
        ++owner;
        if (layer->GetCollisionOwner() == owner && layer->GetCollisionControl() == m_pCollisionControl) continue;
        if (!firstChanged) firstChanged = owner;
        layer->SetCollisionControl(m_pCollisionControl, owner);
    }
    // Fewer layers: the masks of the ids no longer given out go too.
    if (!firstChanged && owner < m_nCollisionOwners) firstChanged = owner + 1;
    m_nCollisionOwners = owner;
    if (firstChanged) m_pCollisionControl->RequestRelease(firstChanged);
}

DrawElement CVMapControl::MakeEntry(CBaseLayer* layer, int type) {
    DrawElement e;
    e.draw = &CBaseLayer::Draw;
    e.layer = layer;
    e.type = type;
    return e;
}

POSITION CVMapControl::DrawNodeAt(int pos) {
    if (pos < 0 || pos >= m_drawList.GetCount()) return nullptr;
    return m_drawList.FindIndex(pos);
}

void CVMapControl::PrepareLayer(CBaseLayer* layer, const CVString& tag, VLayerDataCallback cb,
                                EEXTENSIONUPDATATYPE type, unsigned int interval, bool sceneAndEngine) {
    layer->SetTag(tag);
    layer->AttachSytleMan(m_pStyle);
    layer->SetDataCallBackFunc(cb);
    layer->SetDataUpdataType(type, interval);
    layer->SetMapControl(this);
    if (sceneAndEngine) {
        layer->SetSceneMode(static_cast<EMAPSCENE>(GetMapSence()));
        layer->SetDataEngine(m_idataengine);
    }
}

void CVMapControl::RegisterMask(CBaseLayer* layer) {
    if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pBasePoi)) {
        PoiMarkExtElement e;
        e.calculateMask = &CBaseLayer::CaluateMask;
        e.submitMask = &CBaseLayer::SubmitMask;
        e.layer = layer;
        poi->AddPoiMarkExtLayer(e);
    }
}

void CVMapControl::PlaceDrawEntries(CBaseLayer* layer, const CVString& tag, bool navigation) {
    auto after = [this](int pos, DrawElement e) {
        if (POSITION p = DrawNodeAt(pos)) {
            m_drawList.InsertAfter(p, e);
            return true;
        }
        return false;
    };
    auto before = [this](int pos, DrawElement e) {
        if (POSITION p = DrawNodeAt(pos)) {
            m_drawList.InsertBefore(p, e);
            return true;
        }
        return false;
    };
    auto atEnd = [this](DrawElement e) { m_drawList.AddTail(e); };

    if (navigation) {
        if (TagIn(tag, "itsroute", "naviroute")) {
            if (after(GetDrawPosByTag(CVString("traffic")), MakeEntry(layer, 1))) ++m_nInsertAfterTraffic;
            atEnd(MakeEntry(layer, 2));
        } else {
            atEnd(MakeEntry(layer, 0));
        }
        return;
    }
    if (TagIn(tag, "itsroute", "poison", "heatmap")) {
        if (after(GetDrawPosByTag(CVString("traffic")), MakeEntry(layer, 1))) ++m_nInsertAfterTraffic;
        atEnd(MakeEntry(layer, 2));
    } else if (TagIs(tag, "walknaviroute")) {
        if (after(GetDrawPosByTag(CVString("traffic")), MakeEntry(layer, 0)))
            ++m_nInsertAfterTraffic;
        else
            atEnd(MakeEntry(layer, 0));
    } else if (TagIn(tag, "walktrack", "walktracknode")) {
        if (!before(GetDrawPosByTag(CVString("location")), MakeEntry(layer, 0))) atEnd(MakeEntry(layer, 0));
    } else if (TagIs(tag, "streetroute")) {
        // Without an entry behind traffic the layer is listed but not drawn.
        if (m_nInsertAfterTraffic >= 0) {
            DrawElement e = MakeEntry(layer, 0);
            m_drawList.AddHead(e);
        }
    } else if (TagIs(tag, "dynamicmap")) {
        if (!after(GetDrawPosByTag(CVString("dynamicmap")), MakeEntry(layer, 1)))
            after(GetDrawPosByTag(CVString("traffic")), MakeEntry(layer, 1));
        POSITION target = nullptr;
        for (POSITION p = m_drawList.GetHeadPosition(); p && !target;) {
            POSITION cur = p;
            DrawElement& e = m_drawList.GetNext(p);
            if (e.type == 2 && e.layer && TagIs(e.layer->GetTag(), "itsroute")) target = cur;
        }
        DrawElement e = MakeEntry(layer, 2);
        if (target)
            m_drawList.InsertBefore(target, e);
        else
            atEnd(e);
    } else if (TagIs(tag, "dynamiclimit")) {
        // Without a valid reference the layer is listed but not drawn.
        int pos = GetDrawPosByTag(CVString("carnaviroute"));
        if (pos == -1) pos = GetDrawPosByTag(CVString("dynamicmap"));
        before(pos, MakeEntry(layer, 1));
    } else if (TagIs(tag, "sdktile")) {
        POSITION target = nullptr;
        for (POSITION p = m_drawList.GetHeadPosition(); p && !target;) {
            POSITION cur = p;
            DrawElement& e = m_drawList.GetNext(p);
            if (e.layer && TagIs(e.layer->GetTag(), "basemap")) target = cur;
        }
        DrawElement e = MakeEntry(layer, 0);
        if (target)
            m_drawList.InsertAfter(target, e);
        else
            atEnd(e);
    } else {
        atEnd(MakeEntry(layer, 0));
    }
}

unsigned long CVMapControl::AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned int interval,
                                     CVString tag) {
    CBaseLayer* layer = CreateLayer(ComponentForTag(tag));
    if (!layer) return 0;
    PrepareLayer(layer, tag, cb, type, interval, true);
    if (TagIs(tag, "dynamicmap")) {
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->AddExtLayer(layer);
    }
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        m_layerList.AddTail(layer);
        AttachRenderEngine(layer);
        PlaceDrawEntries(layer, tag, false);
        // The mist map stands right in front of the location layer.
        const int loc = GetDrawPosByTag(CVString("location"));
        const int mist = GetDrawPosByTag(CVString("mistmap"));
        if (DrawNodeAt(loc) && DrawNodeAt(mist)) {
            POSITION mp = DrawNodeAt(mist);
            DrawElement e = m_drawList.GetAt(mp);
            m_drawList.RemoveAt(mp);
            if (POSITION lp = DrawNodeAt(GetDrawPosByTag(CVString("location")))) m_drawList.InsertBefore(lp, e);
        }
        RenumberCollisionOwners();
    }
    if (TagIn(tag, "dynamicmap", "dynamiclimit", "itsroute")) RegisterMask(layer);
    return reinterpret_cast<unsigned long>(layer);
}

unsigned long CVMapControl::AddNavigationLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                               unsigned int interval, CVString tag) {
    CBaseLayer* layer = CreateLayer({"tavmo_map_vnavigationlayer_0", "tavmo_map_vnavigationlayer_control",
                                     &IVNavigationFactory::CreateInstance});
    if (!layer) return 0;
    PrepareLayer(layer, tag, cb, type, interval, false);
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    m_layerList.AddTail(layer);
    AttachRenderEngine(layer);
    PlaceDrawEntries(layer, tag, true);
    RenumberCollisionOwners();
    return reinterpret_cast<unsigned long>(layer);
}

// kind 0: InsertLayerAt, 1: InsertNavigationLayerAt, 2: InsertWalkNaviLayerAt.
unsigned long CVMapControl::InsertAt(int kind, int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                     unsigned int interval, CVString tag) {
    TagRow row{"tavmo_map_vextensionlayer_0", "tavmo_map_vextensionlayer_control", nullptr};
    if (kind == 0 && TagIs(tag, "walktrack"))
        row = {"tavmo_map_walktracklayer_0", "tavmo_map_walktracklayer_control", &IVWalkTrackFactory::CreateInstance};
    if (kind == 1)
        row = {"tavmo_map_vnavigationlayer_0", "tavmo_map_vnavigationlayer_control",
               &IVNavigationFactory::CreateInstance};
    if (kind == 2)
        row = {"tavmo_map_vwalknavilayer_0", "tavmo_map_vwalknavilayer_control",
               &IVWalkNaviLayerFactory::CreateInstance};
    if (kind == 1) CVComServer::ComRegist(CVString(row.clsid), row.factory);
    if (pos < 0) {
        if (kind != 2) return 0;
        pos = 0x7FFFFFFF;
    }
    CBaseLayer* layer = CreateLayer(row);
    if (!layer) return 0;
    PrepareLayer(layer, tag, cb, type, interval, false);
    if (kind == 1) RegisterMask(layer);
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    // The slot is written under the layer lock, as the run loop's removal does.
    if (kind == 2) m_pWalkNavi = layer;
    if (kind != 2) AttachRenderEngine(layer);
    if (pos < m_layerList.GetCount() && m_layerList.FindIndex(pos)) {
        m_layerList.InsertBefore(m_layerList.FindIndex(pos), layer);
        if (POSITION dp = DrawNodeAt(pos)) {
            DrawElement e = MakeEntry(layer, 0);
            m_drawList.InsertBefore(dp, e);
        }
    } else {
        m_layerList.AddTail(layer);
        DrawElement e = MakeEntry(layer, 0);
        m_drawList.AddTail(e);
    }
    RenumberCollisionOwners();
    if (kind == 2) AttachRenderEngine(layer);
    return reinterpret_cast<unsigned long>(layer);
}

unsigned long CVMapControl::InsertLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                          unsigned int interval, CVString tag) {
    return InsertAt(0, pos, cb, type, interval, tag);
}

unsigned long CVMapControl::InsertNavigationLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                                    unsigned int interval, CVString tag) {
    return InsertAt(1, pos, cb, type, interval, tag);
}

unsigned long CVMapControl::InsertWalkNaviLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                                  unsigned int interval, CVString tag) {
    return InsertAt(2, pos, cb, type, interval, tag);
}

int CVMapControl::AddLayerReq(void* p, CVString const& tag, int before) {
    if (!p) return 0;
    CBaseLayer* layer = static_cast<CBaseLayer*>(p);
    layer->SetDataEngine(m_idataengine);
    const int paused = m_bPaused.exchange(1);
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        AttachRenderEngine(layer);
        const int pos = tag.IsEmpty() ? -1 : GetLayerPosByTag(tag);
        POSITION at = (pos >= 0 && pos < m_layerList.GetCount()) ? m_layerList.FindIndex(pos) : nullptr;
        if (!at)
            m_layerList.AddTail(layer);
        else if (before)
            m_layerList.InsertBefore(at, layer);
        else
            m_layerList.InsertAfter(at, layer);
    }
    SetPaused(paused);
    const CVString own = layer->GetTag();
    if (TagIs(own, "carnaviroute") && !m_pCarNaviRoute) m_pCarNaviRoute = layer;
    if (TagIn(own, "routeicon", "carmg", "routesurrounding")) RegisterMask(layer);
    return 1;
}

int CVMapControl::AddLayerDraw(void* p, int drawType, CVString const& tag, int before) {
    if (!p) return 0;
    CBaseLayer* layer = static_cast<CBaseLayer*>(p);
    layer->SetRenderEngine(m_renderEngine);
    const int paused = m_bPaused.exchange(1);
    {
        // The reference is looked up under the locks, so that it cannot go
        // away between the look-up and the insertion.
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        POSITION at = tag.IsEmpty() ? nullptr : DrawNodeAt(GetDrawPosByTag(tag));
        AttachRenderEngine(layer);
        DrawElement e = MakeEntry(layer, drawType);
        if (!at)
            m_drawList.AddTail(e);
        else if (before)
            m_drawList.InsertBefore(at, e);
        else
            m_drawList.InsertAfter(at, e);
        RenumberCollisionOwners();
    }
    SetPaused(paused);
    return 1;
}

int CVMapControl::RemoveLayer(unsigned long id) {
    {
        CVMutexLock l(m_layerLock);
        CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
        if (m_layerList.Find(layer)) layer->Show(0);
    }
    Invoke([this, id] { RemoveLayerInternal(id); }, "removelayer");
    return -1;
}

void CVMapControl::RemoveFromDrawList(CBaseLayer* layer) {
    for (POSITION p = m_drawList.GetHeadPosition(); p;) {
        POSITION cur = p;
        if (m_drawList.GetNext(p).layer != layer) continue;
        m_drawList.RemoveAt(cur);
        if (auto* poi = dynamic_cast<IVBasemappoilayerInterface*>(m_pBasePoi)) poi->RemovePoiMarkExtLayer(layer);
        if (auto* grid = dynamic_cast<IVBasemaplayerInterface*>(m_pBaseMap)) grid->RemoveExtLayer(layer);
    }
}

int CVMapControl::RemoveLayerInternal(unsigned long id) {
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    int index = -1;
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        int i = 0;
        POSITION found = nullptr;
        for (POSITION p = m_layerList.GetHeadPosition(); p; ++i) {
            POSITION cur = p;
            if (m_layerList.GetNext(p) == layer) {
                found = cur;
                break;
            }
        }
        if (!found) return -1;
        RemoveFromDrawList(layer);
        layer->SetCollisionControl(nullptr, 0);
        RenumberCollisionOwners();
        index = i;
        m_layerList.RemoveAt(found);
        for (CBaseLayer** slot : {&m_pBaseMap, &m_pBasePoi, &m_pTraffic, &m_pWalkNavi, &m_pHeatmap, &m_pBaseIndoor,
                                  &m_pIndoorPoi, &m_pInfoBar, &m_pCarNaviRoute})
            if (*slot == layer) *slot = nullptr;
        layer->Show(0);
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
    return index;
}

void CVMapControl::ClearLayer(unsigned long id) {
    Invoke([this, id] { ClearLayerInternal(id); }, "clearlayer");
}

void CVMapControl::ClearLayerInternal(unsigned long id) {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    if (id == kNoLayer) {
        for (CBaseLayer* layer : {m_pBaseMap, m_pBasePoi, m_pTraffic, m_pHeatmap, m_pBaseIndoor, m_pIndoorPoi})
            if (layer) layer->ClearLayer();
        return;
    }
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    if (m_layerList.Find(layer)) layer->ClearLayer();
}

void CVMapControl::ClearSDKLayer(unsigned long id) {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    if (m_layerList.Find(layer)) layer->ClearLayer();
}

int CVMapControl::RemoveAllLayer() {
    // The layers are released as at destruction, so that none is lost.
    const int paused = m_bPaused.exchange(1);
    {
        CVMutexLock d(m_drawLock);
        CVMutexLock l(m_layerLock);
        ReleaseAllLayers();
    }
    SetPaused(paused);
    return -1;
}

void CVMapControl::ReleaseAllLayers() {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    std::set<CBaseLayer*> layers;
    for (POSITION p = m_layerList.GetHeadPosition(); p;) layers.insert(m_layerList.GetNext(p));
    for (POSITION p = m_drawList.GetHeadPosition(); p;) layers.insert(m_drawList.GetNext(p).layer);
    for (CBaseLayer** slot : {&m_pBaseMap, &m_pBasePoi, &m_pTraffic, &m_pWalkNavi, &m_pHeatmap, &m_pBaseIndoor,
                              &m_pIndoorPoi, &m_pInfoBar, &m_pCarNaviRoute}) {
        if (*slot) layers.insert(*slot);
        *slot = nullptr;
    }
    layers.erase(nullptr);
    m_layerList.RemoveAll();
    m_drawList.RemoveAll();
    // A layer may outlive this controller (a worker's task holds it): it is
    // cut from the controller first.
    m_nCollisionOwners = 0;
    for (CBaseLayer* layer : layers) {
        layer->SetMapControl(nullptr);
        layer->SetCollisionControl(nullptr, 0);
        layer->ResetImageRes();
        layer->Release();
    }
}

void CVMapControl::ShowLayers(unsigned long id, int show) {
    CBaseLayer* target = nullptr;
    {
        CVMutexLock l(m_layerLock);
        if (m_layerList.IsEmpty()) return;
        if (id == 4)
            target = m_pBasePoi;
        else if (id == 5)
            target = m_pBaseMap;
        else if (m_layerList.Find(reinterpret_cast<CBaseLayer*>(id)))
            target = reinterpret_cast<CBaseLayer*>(id);
        if (!target || target->IsShown() == show) return;
        target->Show(show);
        if (show) {
            if (TagIn(target->GetTag(), "tile", "sdktile")) Update(39, 1, 0);
            target->Updata();
        }
    }
    if (Update(39, 1, 0)) m_bRedrawRequested.store(1);
    SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
}

int CVMapControl::LayersIsShow(unsigned long id) {
    CVMutexLock l(m_layerLock);
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    return m_layerList.Find(layer) ? layer->IsShown() : 0;
}

void CVMapControl::SetLayersClickable(unsigned long id, int clickable) {
    CVMutexLock l(m_layerLock);
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    if (m_layerList.Find(layer)) layer->SetClickable(clickable);
}

void CVMapControl::SetDataUpdataType(unsigned long id, EEXTENSIONUPDATATYPE type, unsigned int interval) {
    CVMutexLock l(m_layerLock);
    CBaseLayer* layer = reinterpret_cast<CBaseLayer*>(id);
    if (m_layerList.Find(layer)) layer->SetDataUpdataType(type, interval);
}

int CVMapControl::SwitchLayer(unsigned long a, unsigned long b) {
    CVMutexLock d(m_drawLock);
    CVMutexLock l(m_layerLock);
    POSITION pa = nullptr, pb = nullptr;
    for (POSITION p = m_drawList.GetHeadPosition(); p;) {
        POSITION cur = p;
        CBaseLayer* layer = m_drawList.GetNext(p).layer;
        if (layer == reinterpret_cast<CBaseLayer*>(a))
            pa = cur;
        else if (layer == reinterpret_cast<CBaseLayer*>(b))
            pb = cur;
        if (pa && pb) {
            DrawElement t = m_drawList.GetAt(pa);
            m_drawList.SetAt(pa, m_drawList.GetAt(pb));
            m_drawList.SetAt(pb, t);
            RenumberCollisionOwners();
            return 1;
        }
    }
    return 0;
}

unsigned long CVMapControl::GetLayerIDByTag(CVString const& tag) {
    CVMutexLock l(m_layerLock);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_layerList.GetNext(p);
        const CVString t = layer->GetTag();
        if (!t.IsEmpty() && t.Compare(tag) == 0) return reinterpret_cast<unsigned long>(layer);
    }
    return kNoLayer;
}

int CVMapControl::GetLayerPos(unsigned long id) {
    CVMutexLock l(m_layerLock);
    int i = 0;
    for (POSITION p = m_layerList.GetHeadPosition(); p; ++i)
        if (m_layerList.GetNext(p) == reinterpret_cast<CBaseLayer*>(id)) return i;
    return -1;
}

int CVMapControl::GetLayerPosByTag(CVString const& tag) {
    const unsigned long id = GetLayerIDByTag(tag);
    return id == kNoLayer ? -1 : GetLayerPos(id);
}

int CVMapControl::GetDrawListPos(unsigned long id) {
    // Walked under the draw lock: every change of the list holds it.
    CVMutexLock d(m_drawLock);
    int i = 0;
    for (POSITION p = m_drawList.GetHeadPosition(); p; ++i)
        if (m_drawList.GetNext(p).layer == reinterpret_cast<CBaseLayer*>(id)) return i;
    return -1;
}

int CVMapControl::GetDrawPosByTag(CVString const& tag) {
    const unsigned long id = GetLayerIDByTag(tag);
    return id == kNoLayer ? -1 : GetDrawListPos(id);
}

void CVMapControl::UpdataLayers(unsigned long id) {
    CVMutexLock l(m_layerLock);
    for (POSITION p = m_layerList.GetHeadPosition(); p;) {
        CBaseLayer* layer = m_layerList.GetNext(p);
        if (id == kNoLayer) {
            if (layer->IsShown()) layer->Updata();
            continue;
        }
        if (layer != reinterpret_cast<CBaseLayer*>(id)) continue;
        if (!layer->IsShown()) return;
        float level = 0.0f;
        {
            CVMutexLock s(m_statusLock);
            level = m_status.level;
        }
        if (level <= 1e-6f && level >= -1e-6f)
            layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(1), layer->GetUpdateInterval());
        else
            layer->Updata();
        return;
    }
}

void CVMapControl::UpdataBaseLayers() {
    CVMutexLock l(m_layerLock);
    for (CBaseLayer* layer : {m_pBaseMap, m_pBasePoi, m_pTraffic, m_pHeatmap})
        if (layer && layer->IsShown()) layer->Updata();
}

void CVMapControl::RegistCarNaviLayer() {
    const struct {
        const char* clsid;
        VComFactoryFn fn;
    } rows[] = {
        {"tavmo_map_vcarnavigationlayer_0", &IVCarNavigationFactory::CreateInstance},
        {"tavmo_map_vcruiselayer_0", &IVCruiseFactory::CreateInstance},
        {"tavmo_map_vcarnavinodelayer_0", &IVCarNaviNodeFactory::CreateInstance},
        {"tavmo_map_vcarextensionlayer_0", &IVCarExtensionFactory::CreateInstance},
        {"tavmo_map_vrouteicon_0", &IVRouteIconLayerFactory::CreateInstance},
        {"tavmo_map_vcarlabellayer_0", &IVCarLabelLayerFactory::CreateInstance},
        {"tavmo_map_vcarmglayer_0", &IVCarMGLayerFactory::CreateInstance},
        {"tavmo_map_mocklayer_0", &IVMockLayerFactory::CreateInstance},
        {"tavmo_minimap_vcarnavinodelayer_0", &IVCarNaviNodeFactory::CreateInstance},
        {"tavmo_minimap_vcarnavigationlayer_0", &IVCarNavigationFactory::CreateInstance},
        {"tavmo_map_vcarcompasslayer_0", &IVCarCompassFactory::CreateInstance},
        {"tavmo_map_vcarminimapmasklayer_0", &IVCarMinimapMaskLayerFactory::CreateInstance},
    };
    for (const auto& r : rows) CVComServer::ComRegist(CVString(r.clsid), r.fn);
}

CVArray<CBaseLayer*, CBaseLayer*> CVMapControl::LayerListSnapshot() {
    CVMutexLock l(m_layerLock);
    CVArray<CBaseLayer*, CBaseLayer*> out;
    for (POSITION p = m_layerList.GetHeadPosition(); p;) out.Add(m_layerList.GetNext(p));
    return out;
}

CVArray<DrawElement, DrawElement&> CVMapControl::DrawListSnapshot() {
    CVMutexLock d(m_drawLock);
    CVArray<DrawElement, DrawElement&> out;
    for (POSITION p = m_drawList.GetHeadPosition(); p;) out.Add(m_drawList.GetNext(p));
    return out;
}
