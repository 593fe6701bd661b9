// The car extension layer's frame: point icons and texts as screen-facing
// quads, the fast-arrival icon, the arc callouts and the focused element.
#include <cmath>
#include <cstdint>

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLayer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {

// Icons of type 4 with style 25 that show no text.
bool IsCategoryIcon(const CVString& key) {
    static const char* const kNames[] = {
        "Icon_Parking.png",     "navi_parking_focus.png",     "Icon_GasStation.png", "navi_gasstation_focus.png",
        "Icon_Toilet.png",      "navi_toilet_focus.png",      "Icon_servers.png",    "navi-servers_focus.png",
        "Icon_ScenerySpot.png", "navi_ScenerySpot_focus.png", "Icon_Hotel.png",      "navi_Hotel_focus.png",
        "Icon_Catering.png",    "navi_Catering_focus.png",    "Icon_Bank.png",       "navi_Bank_focus.png"};
    for (const char* n : kNames)
        if (key == CVString(n)) return true;
    return false;
}

bool IsPoint(const CGeoElement3D& e) { return e.m_geoPt3D.GetType() == 1; }

// Elements of these types are neither drawn nor hit.
bool IsHiddenType(int ty) { return ty == 1 || ty == 2; }

int ClampToInt(long long v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int>(v);
}

}  // namespace

bool CCarExtensionLayer::ProjectOnScreen(CMapStatus& status, double x, double y) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return false;
    float sx = 0.0f, sy = 0.0f;
    if (!engine->m_camera->world2Screen(static_cast<float>(x - status.centerX), static_cast<float>(y - status.centerY),
                                        0.0f, sx, sy))
        return false;
    if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e9f || std::fabs(sy) > 1e9f) return false;
    return status.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy)) != 0;
}

ImageTextrueRes* CCarExtensionLayer::IconTexture(const CVString& key, int styleId) {
    ImageTextrueRes* res = GetImageFromGroup(key);
    if (!res) return nullptr;
    if (!res->texture) {
        IVStyleInterface* style = GetStyle();
        auto* s = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(styleId)) : nullptr;
        if (!s) return nullptr;
        res = AttachTextrueToGroup(key, s, nullptr, static_cast<EMAPSCENE>(0));
    }
    return res && res->texture && res->texture->isTextureValid() ? res : nullptr;
}

void CCarExtensionLayer::DrawBillboard(CMapStatus& status, double x, double y, ImageTextrueRes* res, float w, float h,
                                       float x0, float y0, bool turn, float turnDegrees, float shiftX, float shiftY) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer || !res || !res->texture) return;
    if (res->textureWidth == 0 || res->textureHeight == 0) return;
    const float u = static_cast<float>(res->width) / static_cast<float>(res->textureWidth);
    const float v = static_cast<float>(res->height) / static_cast<float>(res->textureHeight);
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    RenderMatrix model;
    model.setTranslatef(static_cast<float>((x - status.centerX) / s), static_cast<float>((y - status.centerY) / s),
                        0.0f);
    model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    if (turn) model.setRotatef(turnDegrees, 0.0f, 0.0f, 1.0f);
    if (shiftX != 0.0f || shiftY != 0.0f) model.setTranslatef(shiftX, shiftY, 0.0f);
    const _VPointF3 corners[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    renderer->Draw(res->texture, corners, uv, 4, mvp);
}

void CCarExtensionLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!IsShown()) {
        ReleaseImageRes();
        if (!IsShown()) {
            bool focused = false;
            {
                CVMutexLock focus(m_focusLock);
                focused = m_focusElement.m_attr.m_nIn != -1;
            }
            if (focused) ClearFocus();
            return;
        }
    }
    int pending = 0;
    auto* shown = static_cast<CCarExtensionData*>(m_dataControl.GetShowData(status, pending));
    if (!shown) return;
    BeginFrame(status, shown);
    CGeoElement3D focus;
    {
        CVMutexLock l(m_focusLock);
        focus = m_focusElement;
    }
    const int t = static_cast<int>(type);
    if (t != 0 && t != 2) {
        PublishFrame();
        return;
    }
    const int mode = m_tagMode.load(std::memory_order_acquire);
    const PKGArcFastArrivalDraw& record = shown->FastArrival();
    const bool fastMarked = mode == kTagParking && record.elementIndex >= 0;
    CVArray<CGeoElement3D>& elements = shown->GetData()->m_elements;
    auto drawPass = [&](bool fastOnly) {
        for (int i = elements.GetSize() - 1; i >= 0; --i) {
            CGeoElement3D& e = elements[i];
            if (!IsPoint(e) || IsHiddenType(e.m_attr.m_nType)) continue;
            const bool isFast = fastMarked && e.m_attr.m_nIn == record.elementIndex;
            if (isFast != fastOnly) continue;
            const int highlight =
                focus.m_attr.m_nIn == -1 && mode == kTagParking && i == shown->DefaultFocusIndex() ? 1 : 0;
            m_drawIndex = i;
            DrawPointGeoElement(e, status, focus, highlight);
            if (mode == kTagParking || mode == kTagTrack) DrawPointGeoText(e, status);
        }
        m_drawIndex = -1;
    };
    drawPass(false);
    if (mode == kTagParking) {
        DrawFastArrivalLabel(status, record);
        if (fastMarked) drawPass(true);
        DrawPKGArc(status, shown->ArcLabels());
    }
    if (focus.m_attr.m_nIn >= 0 && IsPoint(focus)) {
        DrawPointGeoElement(focus, status, focus, 1);
        if (focus.m_attr.m_nFocusStyle == 265) DrawPointGeoText(focus, status);
    }
    PublishFrame();
}

void CCarExtensionLayer::DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, CGeoElement3D& focus,
                                             int highlight) {
    if (!GetRenderEngine() || !GetTextureRenderer()) return;
    const Attribute& a = element.m_attr;
    if (!highlight && IsPoint(focus) && focus.m_attr.m_nIn == a.m_nIn) return;
    if (a.m_nType >= 6008 && a.m_nType <= 6011 && m_typeSwitches[a.m_nType - 6008] == 0) return;
    const CVString& key = highlight ? element.m_strFocusIconKey : element.m_strNormalIconKey;
    const int styleId = highlight ? a.m_nFocusStyle : a.m_nNormalStyle;
    ForEachShownPoint(element, status, [&](const _VPoint3& pt) {
        ImageTextrueRes* res = IconTexture(key, styleId);
        if (!res) return;
        float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
        m_iconTextFlag =
            a.m_nNormalStyle != 25 ? 1 : (a.m_nType == 4 && IsCategoryIcon(element.m_strNormalIconKey) ? 1 : 0);
        if (highlight && status.naviStatus.naviState() == 1) {
            w *= 1.2f;
            h *= 1.2f;
        }
        float y0 = -h / 2.0f;
        long long offset = 0;
        switch (a.m_nAlign) {
            case 0:
                break;
            case 1:
                y0 = -h;
                offset = static_cast<long long>(h / 2.0f);
                break;
            case 2:
                y0 = 0.0f;
                offset = static_cast<long long>(-h / 2.0f);
                break;
            default:
                // The icon's centre stands y0 + h/2 above the point.
                y0 = -static_cast<float>(a.m_nOf / 2);
                offset = static_cast<long long>(a.m_nOf / 2) - static_cast<long long>(h / 2.0f);
                break;
        }
        SetIconOffset(ClampToInt(offset));
        DrawBillboard(status, pt.x, pt.y, res, w, h, -w / 2.0f, y0);
    });
}

void CCarExtensionLayer::DrawPointGeoText(CGeoElement3D& element, CMapStatus& status) {
    if (!GetRenderEngine() || !GetTextureRenderer()) return;
    const Attribute& a = element.m_attr;
    const int ty = a.m_nType;
    if (!(ty == 4 || ty == 5 || (ty == 3 && a.m_nFocusStyle == 265) || ty == 6008 || ty == 6012)) return;
    if (m_iconTextFlag != 0 || ty == 6008) return;
    ImageTextrueRes* res = GetImageFromGroup(element.m_strTextKey);
    if (!res) return;
    if (!res->texture) {
        res = AttachTextrueToGroup(element.m_strTextKey, &element.m_textStyle, &element.m_strText,
                                   static_cast<EMAPSCENE>(0));
        if (!res) return;
    }
    if (!res->texture || !res->texture->isTextureValid()) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float lift = ty == 6012 ? 25.0f : 23.0f;
    ForEachShownPoint(element, status,
                      [&](const _VPoint3& pt) { DrawBillboard(status, pt.x, pt.y, res, w, h, -w / 2.0f, lift); });
}

void CCarExtensionLayer::DrawPKGArc(CMapStatus& status, const PKGLabelList& labels) {
    {
        // While an element is focused the callouts are hidden (their buffer frees them).
        CVMutexLock focus(m_focusLock);
        if (m_focusElement.m_attr.m_nIn != -1) return;
    }
    if (status.naviStatus.naviState() != 1) return;
    for (const auto& l : labels) {
        if (!l.second) continue;
        l.second->Draw(status);
        m_frame.arcRects.emplace_back(l.first, l.second->GetRect(status));
    }
}

void CCarExtensionLayer::DrawFastArrivalLabel(CMapStatus& status, const PKGArcFastArrivalDraw& record) {
    if (!GetRenderEngine() || !GetTextureRenderer()) return;
    const int mode = status.naviStatus.naviState();
    if (!(mode == 0 || mode == 2 || mode == 5) || record.styleId == -1 || record.x == 0 || !GetStyle()) return;
    // The data holds the icon's reference; a frame takes none of its own.
    ImageTextrueRes* res = IconTexture(record.textureKey, record.styleId);
    if (!res) return;
    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    DrawBillboard(status, record.x, record.y, res, w, h, -w / 2.0f, -h / 2.0f, false, 0.0f,
                  record.side == 1 ? -39.0f : 39.0f, 45.0f);
}

}  // namespace _tavmo_framework
