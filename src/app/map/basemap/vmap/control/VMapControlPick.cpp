// Picking: which object lies under a screen point, asked of one layer or of
// every layer with competing hits ranked; pointer events and focus for the
// layers; pop-up hits. Host threads.
#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/FamilyRef.h"
#include "app/map/basemap/vmap/control/LayerRef.h"

namespace {

constexpr unsigned int kPickLockWaitMs = 1000;
constexpr unsigned int kNoDistance = 0xFFFFFFFFu;
constexpr unsigned int kRouteFocusDistance = 20;
constexpr int kRankedType = 6002;

// The tags and keys a pick reads, made once: it asks them of every layer.
struct PickNames {
    // Layers that test in screen pixels; every other layer gets the world point.
    const CVString screen[5] = {"streetlayer", "android_sdk", "info_window", "android_ground", "geometry"};
    // Layers whose navigation hits keep the car route from taking the pick.
    const CVString routeMarks[4] = {"carpkg", "carnavinode", "routeicon", "carmg"};
    const CVString compass{"compass"}, indoorPoi{"poiindoormarklayer"}, route{"carnaviroute"}, basePoi{"basepoi"};
    const CVString dis{"dis"}, ty{"ty"}, mcar{"mcar"}, navi{"navi"}, dataset{"dataset"};
};

const PickNames& Names() {
    static const PickNames names;
    return names;
}

bool TagIs(const CVString& tag, const CVString& name) { return tag.Compare(name) == 0; }

bool TagIn(const CVString& tag, const CVString* names, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (TagIs(tag, names[i])) return true;
    return false;
}

bool TakesScreenPoint(const CVString& tag) { return TagIn(tag, Names().screen, 5); }

bool IsRouteMarkTag(const CVString& tag) { return TagIn(tag, Names().routeMarks, 4); }

unsigned int Dis(const CVBundle& b) { return static_cast<unsigned int>(b.GetInt(Names().dis)); }

// The state of one multi-layer pick.
struct Ranking {
    unsigned int best = kNoDistance;
    int answer = 0;
    bool type6002 = false;
    bool routeLayer = false;
    bool routeFocus = false;

    // Ranks the hit b of the layer tagged tag; copies b to result when it
    // wins. True when the hit asks for the navigation limit level 0.
    bool Take(const CVString& tag, const CVBundle& b, CVBundle& result) {
        const PickNames& n = Names();
        const CVBundle* mcar = b.GetBundle(n.mcar);
        if (mcar && !type6002) {
            if (Dis(*mcar) <= best) {
                result = b;
                answer = 1;
            }
            return false;
        }
        if (b.GetBool(n.navi)) {
            const bool route = TagIs(tag, n.route);
            const unsigned int d = Dis(b);
            if (!route && d <= best) {
                result = b;
                best = d;
                answer = 1;
            } else if (route && !routeLayer) {
                result = b;
                best = kRouteFocusDistance;
                answer = 1;
            }
            if (IsRouteMarkTag(tag)) routeLayer = true;
            if (route) routeFocus = true;
            return route;
        }
        const CVArray<CVBundle>* set = b.GetBundleArray(n.dataset);
        if (!set || set->GetSize() == 0) return false;
        bool lastTaken = false;
        const bool basePoi = TagIs(tag, n.basePoi);
        for (int i = 0; i < set->GetSize(); ++i) {
            const CVBundle& c = (*set)[i];
            const unsigned int d = Dis(c);
            if (d > best) continue;
            best = d;
            lastTaken = !(basePoi && routeFocus);
            if (c.GetInt(n.ty) == kRankedType) type6002 = true;
        }
        if (lastTaken) result = b;
        return false;
    }

    int Answer() const { return best != kNoDistance ? 1 : answer; }
};

CVPoint Truncated(const _VDPoint& w) { return CVPoint(static_cast<int>(w.x), static_cast<int>(w.y)); }

}  // namespace

int CVMapControl::IsOtherViewRunning() {
    CVMutexLock l(m_mapListMutex);
    if (!m_pMapList) return 0;
    for (POSITION p = m_pMapList->GetHeadPosition(); p;) {
        CVMapControl* c = m_pMapList->GetNext(p);
        if (c && c != this && c->IsAnimationRunning()) return 1;
    }
    return 0;
}

int CVMapControl::GetNearlyObjID(unsigned long id, CVPoint& point, CVBundle& result, int arg) {
    if (IsOtherViewRunning()) return 0;
    _VDPoint world{0, 0};
    const bool converted = ScrPtToGeoPoint(point, world) != 0;
    const unsigned int parg = static_cast<unsigned int>(arg);

    CVMutexLock draw(m_drawLock, kPickLockWaitMs);
    if (!draw.IsLocked()) return 0;
    _tavmo_framework::CModelDrawObj::SetFocusUid(CVString());
    // The layers are asked after the layer lock is given back: the draw lock
    // keeps the frame out, the references keep them alive.
    std::vector<LayerRef> layers;
    int single = -1;
    {
        CVMutexLock list(m_layerLock, kPickLockWaitMs);
        if (!list.IsLocked()) return 0;
        layers.reserve(static_cast<size_t>(m_layerList.GetCount()));
        for (POSITION p = m_layerList.GetHeadPosition(); p;) {
            CBaseLayer* layer = m_layerList.GetNext(p);
            if (!layer) continue;
            if (layer == reinterpret_cast<CBaseLayer*>(id)) single = static_cast<int>(layers.size());
            layers.push_back(Hold(layer));
        }
    }
    auto indoorPoi = [this]() {
        auto poi = AsFamily<IVBasemapPoiIndoorLayerInterface>(RetainSlot(m_pIndoorPoi));
        return poi && poi->IsShown() ? poi : nullptr;
    };

    if (single >= 0) {
        const LayerRef& layer = layers[static_cast<size_t>(single)];
        const CVString tag = layer->GetTag();
        if (TagIs(tag, Names().indoorPoi)) {
            auto poi = indoorPoi();
            return poi && converted ? poi->GetNearlyObjIDPrecisely(result, world, parg) : 0;
        }
        if (TakesScreenPoint(tag)) return layer->GetNearlyObjID(result, point, parg);
        if (!converted) return 0;
        CVPoint at = Truncated(world);
        return layer->GetNearlyObjID(result, at, parg);
    }

    Ranking rank;
    CVBundle hit;
    for (const LayerRef& layer : layers) {
        hit.Clear();
        const CVString tag = layer->GetTag();
        const bool screen = TakesScreenPoint(tag);
        if (!screen && !converted) continue;
        CVPoint at = screen ? point : Truncated(world);
        int answered = 0;
        if (TagIs(tag, Names().compass)) answered = layer->GetNearlyObjID(hit, at, parg, point);
        if (!answered && TagIs(tag, Names().indoorPoi)) {
            if (auto poi = indoorPoi()) answered = poi->GetNearlyObjIDPrecisely(hit, world, parg);
        }
        if (!answered) answered = layer->GetNearlyObjID(hit, at, parg);
        if (!answered) continue;
        if (rank.Take(tag, hit, result)) SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
    }
    return rank.Answer();
}

void CVMapControl::MouseEvent(int a, int b, int c) {
    if (IsOtherViewRunning()) return;
    std::vector<LayerRef> shown;
    {
        CVMutexLock l(m_layerLock);
        for (POSITION p = m_layerList.GetHeadPosition(); p;) {
            CBaseLayer* layer = m_layerList.GetNext(p);
            if (layer && layer->IsShown()) shown.push_back(Hold(layer));
        }
    }
    for (const LayerRef& layer : shown) layer->MouseEvent(a, b, c);
}

void CVMapControl::SetFocus(unsigned long id, unsigned int a, int b, CVBundle& bundle) {
    if (CBaseLayer* layer = RetainListedLayer(reinterpret_cast<const void*>(id))) {
        layer->SetFocus(a, b, bundle);
        layer->Release();
    }
}

int CVMapControl::IsPressedOnPopup(CMapStatus& status, CVPoint& point, unsigned long id) {
    if (!id) return 0;
    CBaseLayer* layer = RetainListedLayer(reinterpret_cast<const void*>(id));
    if (!layer) return 0;
    const int r = layer->IsPressedOnPopup(status, point);
    layer->Release();
    return r;
}
