#include "app/map/basemap/vmap/vcarextensionlayer/CruiseLayer.h"

#include "app/map/basemap/vmap/vcarextensionlayer/CruiseCarDrawObj.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {
// The text of a style-442 point: kind 4, size 40, halo 2, grey.
tagMapDisFontStyle CruiseTextFont() {
    tagMapDisFontStyle f;
    f.nKind = MAPDIS_FONT;
    f.nSize = 40;
    f.nHaloWidth = 2;
    f.clrText = 0xFF4C4C4Cu;
    f.clrHalo = 0xFF4C4C4Cu;
    f.clrBackground = 0;
    return f;
}
}  // namespace

VHRESULT CCruiseLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    if (m_cruiseCar) m_cruiseCar->SetOwnerLayer(this);
    return V_S_OK;
}

void CCruiseLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!IsShown()) {
        ReleaseImageRes();
        if (!IsShown()) return;
    }
    int pending = 0;
    auto* shown = static_cast<CCarExtensionData*>(m_dataControl.GetShowData(status, pending));
    if (!shown || static_cast<int>(type) != 0) return;
    CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
    bool car = false;
    for (int i = 0; i < elements.GetSize() && !car; ++i) car = elements[i].m_attr.m_nType == 6007;
    if (!car) return;
    BeginFrame(status, shown);
    for (int i = 0; i < elements.GetSize(); ++i) {
        CGeoElement3D& e = elements[i];
        if (e.m_geoPt3D.GetType() != 1 || e.m_attr.m_nType != 6006) continue;
        m_drawIndex = i;
        DrawPointGeoElement(e, status, 0);
    }
    m_drawIndex = -1;
    PublishFrame();
    if (m_cruiseCar) m_cruiseCar->Draw(shown, status);
}

void CCruiseLayer::DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, int focus) {
    if (!GetRenderEngine() || !GetTextureRenderer()) return;
    const Attribute& a = element.m_attr;
    if (focus == 0) {
        const CGeoElement3D f = FocusElement();
        if (f.m_geoPt3D.GetType() == 1 && f.m_attr.m_nIn == a.m_nIn) return;
    }
    const CVString& key = focus == 1 ? element.m_strFocusIconKey : element.m_strNormalIconKey;
    const int styleId = focus == 1 ? a.m_nFocusStyle : a.m_nNormalStyle;
    const bool turn = a.m_nType == 8 && a.m_nDirection >= 0 && a.m_nDirection <= 360;
    const float degrees = turn ? 360.0f - static_cast<float>(a.m_nDirection) + status.rotation : 0.0f;
    ForEachShownPoint(element, status, [&](const _VPoint3& pt) {
        ImageTextrueRes* res = IconTexture(key, styleId);
        if (!res) return;
        const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
        DrawBillboard(status, pt.x, pt.y, res, w, h, -w / 2.0f, -h / 2.0f, turn, degrees);
        SetIconOffset(0);
        if (a.m_nNormalStyle != 442 || a.m_strText.IsEmpty()) return;
        ImageTextrueRes* text = GetImageFromGroup(a.m_strText);
        if (text && !text->texture) {
            tagMapDisFontStyle font = CruiseTextFont();
            text = AttachTextrueToGroup(a.m_strText, &font, &a.m_strText, static_cast<EMAPSCENE>(0));
        }
        if (!text || !text->texture) return;
        const float tw = static_cast<float>(text->width), th = static_cast<float>(text->height);
        DrawBillboard(status, pt.x, pt.y, text, tw, th, -tw / 2.0f, -th / 2.0f - 3.0f, turn, degrees);
    });
}

}  // namespace _tavmo_framework
