#include "app/map/basemap/vmap/vcarextensionlayer/CarNaviNodeLayer.h"

#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CruiseCarDrawObj.h"
#include "vi/com/image/vimage.h"

using namespace _tavmo_vi;

VHRESULT IVCarNaviNodeFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CCarNaviNodeLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

bool IsPointElement(const CGeoElement3D& e) { return e.m_geoPt3D.GetType() == 1; }
bool IsWayPoint(const Attribute& a) { return a.m_nType == 1240 || a.m_nType == 1241; }

// A quad centred on every point of the element.
template <class DrawOne>
void ForEachPoint(CGeoElement3D& element, DrawOne draw) {
    for (int p = 0; p < element.m_geoPt3D.GetPartSize(); ++p) {
        const CVArray<_VPoint3>* part = element.m_geoPt3D.GetPart(p);
        if (!part) continue;
        for (int k = 0; k < part->GetSize(); ++k) draw((*part)[k]);
    }
}

}  // namespace

CCarNaviNodeLayer::~CCarNaviNodeLayer() { m_userImages.reset(); }

VHRESULT CCarNaviNodeLayer::QueryInterface(const CVString& iid, void** out) {
    const bool mini = iid == kMiniInterfaceId;
    if (!out || !(mini || iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    if (m_cruiseCar) m_cruiseCar->SetOwnerLayer(this);
    // The small map's layer: the data registers the "minimap_" icons.
    if (mini) SetMinimap(1);
    return V_S_OK;
}

int CCarNaviNodeLayer::IsFullDrawInScreenRect(CMapStatus&) { return m_drawn.load(std::memory_order_acquire) ? 1 : 0; }

CVString CCarNaviNodeLayer::NodeKey(const Attribute& a) {
    CVString key;
    if (a.m_nNormalStyle == 266 || a.m_nNormalStyle == 375)
        key = NaviDIYImageManager::STARTPOINTKEY;
    else if (a.m_nNormalStyle == 267 || a.m_nNormalStyle == 370)
        key = NaviDIYImageManager::DESTPOINTKEY;
    if (a.m_nType == 1240)
        key = NaviDIYImageManager::WAYPOINTKEY;
    else if (a.m_nType == 1241)
        key = NaviDIYImageManager::WAYPOINTPASSEDKEY;
    return key;
}

void CCarNaviNodeLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) {
        ReleaseImageRes();
        if (!IsShown()) return;
    }
    int pending = 0;
    auto* shown = static_cast<CCarExtensionData*>(m_dataControl.GetShowData(status, pending));
    if (!shown) return;
    BeginFrame(status, shown);
    int drawn = 0;
    const CNaviStatus& n = status.naviStatus;
    const int mode = n.naviState();
    CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        if (!IsPointElement(e)) continue;
        if (!(n.fullView() || e.m_attr.m_nNormalStyle != 375 || mode == 2 || mode == 5 || n.words[11])) continue;
        DrawPointGeoElement(e, status, 0);
        if (mode == 1 && e.m_attr.m_nType == 1240) DrawPointDeletePic(e, status);
        drawn = 1;
    }
    m_drawn.store(drawn, std::memory_order_release);
    CGeoElement3D focus = FocusElement();
    if (focus.m_attr.m_nIn >= 0 && IsPointElement(focus)) DrawPointGeoElement(focus, status, 1);
    PublishFrame();
}

void CCarNaviNodeLayer::DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, int focus) {
    if (focus == 0) {
        const CGeoElement3D f = FocusElement();
        if (IsPointElement(f) && f.m_attr.m_nIn == element.m_attr.m_nIn) return;
    }
    ForEachPoint(element, [&](const _VPoint3& pt) {
        ImageTextrueRes* res = nullptr;
        if (!GetNodeTextrueRes(element, status, res, focus) || !res) return;
        const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
        DrawBillboard(status, pt.x, pt.y, res, w, h, -w / 2.0f, -h / 2.0f);
    });
}

int CCarNaviNodeLayer::GetNodeTextrueRes(CGeoElement3D& element, CMapStatus& status, ImageTextrueRes*& res,
                                         int focus) {
    res = nullptr;
    const Attribute& a = element.m_attr;
    NaviDIYImageManager* manager = NaviDIYImageManager::getInstance();
    if (manager && !manager->GetImageFlag(NodeKey(a))) return 0;
    if (GetNodeDIYTextrueRes(element, status, res, focus)) return 1;
    res = nullptr;
    const bool mini = status.naviStatus.smallMap() != 0;
    CVString name;
    int styleId = 0;
    if (focus == 1) {
        name = element.m_strFocusIconKey;
        styleId = a.m_nFocusStyle;
    } else {
        if (mini) name = CVString("minimap_");
        name += element.m_strNormalIconKey;
        styleId = a.m_nNormalStyle;
        if (mini && a.m_nNormalStyle == 375) styleId = 658;
        if (mini && a.m_nNormalStyle == 370) styleId = 609;
    }
    if (name.IsEmpty()) return 0;
    ImageTextrueRes* found = GetImageFromGroup(name);
    if (!found) return 0;
    if (!found->texture) {
        IVStyleInterface* style = GetStyle();
        auto* s = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(styleId)) : nullptr;
        if (!s) return 0;
        found = AttachTextrueToGroup(name, s, nullptr, static_cast<EMAPSCENE>(0));
    }
    if (!found || !found->texture) return 0;
    res = found;
    return 1;
}

ImageTextrueRes* CCarNaviNodeLayer::UserImageTexture(const CVString& key, const std::shared_ptr<VImage>& image) {
    auto held = m_userKeys.find(key);
    if (held != m_userKeys.end() && held->second != image) {
        // Another image under the key: its entry goes and is made again.
        ReleaseTextrueFromGroup(key);
        ReleaseImageRes();
        m_userKeys.erase(held);
        held = m_userKeys.end();
    }
    if (held == m_userKeys.end()) {
        if (!AddImageToGroup(key, image)) return nullptr;
        m_userKeys[key] = image;
    }
    ImageTextrueRes* res = GetImageFromGroup(key);
    if (!res) return nullptr;
    if (res->texture) return res;
    return AttachImageToGroup(key, image, false);
}

int CCarNaviNodeLayer::GetNodeDIYTextrueRes(CGeoElement3D& element, CMapStatus&, ImageTextrueRes*& res, int) {
    res = nullptr;
    const Attribute& a = element.m_attr;
    CVString key = NodeKey(a);
    NaviDIYImageManager* manager = NaviDIYImageManager::getInstance();
    if (!manager || !manager->GetImageFlag(key)) return 0;
    m_userImages.reset();
    m_userImages = manager->GetImageSource(key);
    if (!m_userImages || m_userImages->empty()) return 0;
    std::shared_ptr<VImage> image = m_userImages->front();
    if (IsWayPoint(a)) {
        const std::vector<int> indices = manager->GetWayPointIndices();
        const int n = a.m_nIn;
        if (n >= 1 && static_cast<size_t>(n) <= indices.size()) {
            int u = indices[static_cast<size_t>(n) - 1];
            if (u < 0 || static_cast<size_t>(u) >= m_userImages->size()) u = 0;
            image = (*m_userImages)[static_cast<size_t>(u)];
            CVString number;
            number.Format("_%d", u);
            key += number;
        }
    }
    if (!image || !image->GetPixels() || image->GetWidth() == 0 || image->GetHeight() == 0) return 0;
    ImageTextrueRes* found = UserImageTexture(key, image);
    if (!found || !found->texture) return 0;
    res = found;
    return 1;
}

ImageTextrueRes* CCarNaviNodeLayer::DeleteMarkerTexture() {
    IVStyleInterface* style = GetStyle();
    auto* s = style ? static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kDeleteMarkerStyle)) : nullptr;
    if (!s || s->strImage.IsEmpty()) return nullptr;
    const CVString& name = s->strImage;
    ImageTextrueRes* res = GetImageFromGroup(name);
    if (!res) {
        // Taken once for the layer's life; the group goes with the layer.
        AddTextrueToGroup(name, s, nullptr, static_cast<EMAPSCENE>(0));
        res = GetImageFromGroup(name);
        if (!res) return nullptr;
    }
    if (!res->texture) res = AttachTextrueToGroup(name, s, nullptr, static_cast<EMAPSCENE>(0));
    return res && res->texture ? res : nullptr;
}

void CCarNaviNodeLayer::DrawPointDeletePic(CGeoElement3D& element, CMapStatus& status) {
    IVStyleInterface* style = GetStyle();
    if (!style || !IsPointElement(element)) return;
    NaviDIYImageManager* manager = NaviDIYImageManager::getInstance();
    if (manager) {
        auto images = manager->GetImageSource(NaviDIYImageManager::WAYPOINTKEY);
        if (images && !images->empty()) return;
    }
    ImageTextrueRes* res = DeleteMarkerTexture();
    if (!res) return;
    const float shiftX = element.m_attr.m_nNormalStyle == 762 ? 30.0f : 25.0f;
    const float shiftY = element.m_attr.m_nNormalStyle == 762 ? 60.0f : 50.0f;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    ForEachPoint(element, [&](const _VPoint3& pt) {
        DrawBillboard(status, pt.x, pt.y, res, w, h, -w / 2.0f, -h / 2.0f, false, 0.0f, shiftX, shiftY);
    });
}

}  // namespace _tavmo_framework
