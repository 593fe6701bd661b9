// Placement of the MG overlay's items: labels try their directions at their
// anchors, POI items the positions of their text around the icon, against
// the collision control (and, for POI items, the label masker); lines only
// build their strip and GPU objects.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarmglayer/CarMGData.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VCMMap.h"

using namespace _tavmo_vi;

namespace _tavmo_framework {

namespace {

// Screen factors of the parts of an alignment code (y down).
float Fx(int align) {
    const int h = (align >> 2) & 3;
    return h == 1 ? 0.5f : (h == 3 ? -0.5f : 0.0f);
}
float Fy(int align) {
    const int v = align & 3;
    return v == 1 ? -0.5f : (v == 3 ? 0.5f : 0.0f);
}

constexpr int kDefaultTextAligns[] = {3, 4, 12, 1};

bool Ready(const CBaseLayer& layer) {
    std::shared_ptr<RenderEngine> engine = layer.GetRenderEngine();
    return engine && engine->m_camera && layer.GetStyle();
}

void EnterMasker(CLableMasker& masker, const CVRect& r) {
    masker.Emplace(CVString(), r, 400000, 1, nullptr, 4, 0xFFFFFFFFu);
}

int Trunc(float v) {
    if (!(v > -2147483648.0f)) return INT32_MIN;
    if (!(v < 2147483647.0f)) return INT32_MAX;
    return static_cast<int>(v);
}

CVRect Centred(float w, float h) { return CVRect(Trunc(-w / 2), Trunc(-h / 2), Trunc(w / 2), Trunc(h / 2)); }

void Offset(CVRect& r, float dx, float dy) { r.OffsetRect(Trunc(dx), Trunc(dy)); }

int RoundLevel(float level) { return static_cast<int>(std::lround(level)); }

}  // namespace

// ---- labels

bool CarMGData::MGLabelData::Trial(CMapStatus& status, const std::vector<_VPoint3>& points,
                                   const std::map<LabelDirection, int>& directions, bool displayCheck) {
    CollisionControl* collision = m_layer.GetCollisionControl();
    if (!collision || !m_label) return false;
    struct Candidate {
        int style;
        LabelDirection direction;
        _VPoint3 point;
    };
    std::vector<Candidate> candidates;
    std::vector<CVRect> rects;
    for (const _VPoint3& p : points) {
        m_label->SetShowPos(p);
        for (const auto& d : directions) {
            if (!m_label->SetLabelStyle(d.second, d.first)) continue;
            const CVRect r = m_label->GetContentRect(status);
            if (displayCheck && (!collision->AllInDisplayBound(r, status) || collision->IntersectingWithUIViews(r)))
                continue;
            candidates.push_back(Candidate{d.second, d.first, p});
            rects.push_back(r);
        }
    }
    if (candidates.empty()) return false;
    const VVector<int> order = collision->ArrangeCheckMaskOrder(status, rects.data(), static_cast<int>(rects.size()),
                                                                m_layer.GetRenderEngine());
    const int group = m_layer.GetCollisionOwner();
    for (int index : order) {
        if (index < 0 || index >= static_cast<int>(candidates.size())) continue;
        const Candidate& c = candidates[static_cast<size_t>(index)];
        const int id = collision->Mask(status, rects[static_cast<size_t>(index)], group, 1, 0);
        if (!id) continue;
        if (!m_label->SetLabelStyle(c.style, c.direction)) {
            // A reservation that is not used is given back at once.
            collision->Remove(id);
            continue;
        }
        m_label->SetShowPos(c.point);
        m_placed = c.point;
        m_placedDirection = c.direction;
        return true;
    }
    return false;
}

bool CarMGData::MGLabelData::Set(CMapStatus& status, CLableMasker&, const MGData* previous) {
    if (!Ready(m_layer) || !m_layer.GetCollisionControl() || !m_label) return false;
    if (const auto* prev = dynamic_cast<const MGLabelData*>(previous)) {
        auto it = m_directions.find(static_cast<LabelDirection>(prev->m_placedDirection));
        if (prev->m_placedDirection >= 0 && it != m_directions.end()) {
            std::map<LabelDirection, int> one{*it};
            if (Trial(status, {prev->m_placed}, one, true)) return true;
        }
    }
    return Trial(status, m_points, m_directions, true) || Trial(status, m_points, m_directions, false);
}

// ---- POI items

struct CarMGData::MGPoiData::Sizes {
    bool icon = false;  // an icon texture
    float w = 0, h = 0;  // icon image size
    bool text = false;  // a text texture
    float tw = 0, th = 0;
};

bool CarMGData::MGPoiData::Trial(CMapStatus& status, CLableMasker& masker, const _VPoint3& point,
                                 const std::vector<int>& aligns, bool displayCheck, const Sizes& sz) {
    std::shared_ptr<RenderEngine> engine = m_layer.GetRenderEngine();
    CollisionControl* collision = m_layer.GetCollisionControl();
    if (!engine || !engine->m_camera || !collision) return false;
    CoordinateTranslator translator(status, engine);
    _VPointF2 s{0, 0};
    if (!translator.WorldX100ToScreen(s, point) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
        std::fabs(s.x) > 1e8f || std::fabs(s.y) > 1e8f)
        return false;
    if (displayCheck && !collision->AllInDisplayBound(&s, 1, status)) return false;
    const float W = sz.icon ? sz.w * m_imageScale : 0.0f, H = sz.icon ? sz.h * m_imageScale : 0.0f;
    CVRect icon;
    if (sz.icon) {
        icon = Centred(W, H);
        Offset(icon, W * Fx(m_imageAlign), H * Fy(m_imageAlign));
    }
    struct Candidate {
        int align;
        CVRect rect;
    };
    std::vector<Candidate> candidates;
    if (sz.text) {
        if (!icon.IsRectNull()) {
            const std::vector<int> defaults(std::begin(kDefaultTextAligns), std::end(kDefaultTextAligns));
            for (int a : aligns.empty() ? defaults : aligns) {
                CVRect r = Centred(sz.tw, sz.th);
                const CVPoint c = icon.CenterPoint();
                r.OffsetRect(c.x, c.y);
                Offset(r, (W + sz.tw) * Fx(a), (H + sz.th) * Fy(a));
                candidates.push_back(Candidate{a, r});
            }
        } else {
            candidates.push_back(Candidate{0, Centred(sz.tw, sz.th)});
        }
    }
    const _VPoint si{Trunc(s.x), Trunc(s.y)};
    const float k = engine->m_camera->get2DScale(si, status.overlooking) * engine->m_camera->getDpiScale();
    auto toScreen = [&](const CVRect& r) {
        return CVRect(Trunc(s.x + r.left * k), Trunc(s.y + r.top * k), Trunc(s.x + r.right * k),
                      Trunc(s.y + r.bottom * k));
    };
    const CVRect iconScreen = icon.IsRectNull() ? CVRect() : toScreen(icon);
    const int group = m_layer.GetCollisionOwner();
    if (sz.icon && !icon.IsRectNull() && !collision->CheckMask(status, iconScreen, group, 0, 0)) return false;
    m_hitRects.clear();
    if (candidates.empty()) {
        collision->ForceMask(iconScreen, group, 0);
        EnterMasker(masker, iconScreen);
        m_hitRects.push_back(icon);
        m_placed = point;
        return true;
    }
    for (const Candidate& c : candidates) {
        const CVRect r = toScreen(c.rect);
        if (displayCheck && !collision->AllInDisplayBound(r, status)) continue;
        if (!collision->CheckMask(status, r, group, 0, 0)) continue;
        if (!iconScreen.IsRectNull()) {
            collision->ForceMask(iconScreen, group, 0);
            EnterMasker(masker, iconScreen);
        }
        collision->ForceMask(r, group, 0);
        EnterMasker(masker, r);
        m_placed = point;
        m_placedAlign = c.align;
        m_hitRects.push_back(icon);
        m_hitRects.push_back(c.rect);
        return true;
    }
    return false;
}

bool CarMGData::MGPoiData::Set(CMapStatus& status, CLableMasker& masker, const MGData* previous) {
    if (!Ready(m_layer) || !m_layer.GetCollisionControl()) return false;
    IVStyleInterface* style = m_layer.GetStyle();
    const CVString text = CVCMMap::Utf8ToUnicode(m_text.c_str(), static_cast<int>(m_text.size()));
    CVString textKey(std::to_string(m_font).c_str());
    textKey += CVString("_");
    textKey += text;
    auto* iconStyle = m_image > 0 ? static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(m_image)) : nullptr;
    auto* fontStyle =
        !m_text.empty() && m_font > 0 ? static_cast<tagMapDisFontStyle*>(style->GetFontDrawParam(m_font)) : nullptr;
    if (!iconStyle && !fontStyle) return false;
    const EMAPSCENE scene = m_layer.GetSceneMode();
    const CVString iconKey = iconStyle ? iconStyle->strImage : CVString();
    Sizes sz;
    if (iconStyle) {
        ImageTextrueRes* res = m_layer.AddTextrueToGroup(iconKey, iconStyle, nullptr, scene);
        if (!res) return false;
        sz.icon = true;
        sz.w = static_cast<float>(res->width);
        sz.h = static_cast<float>(res->height);
    }
    if (fontStyle) {
        ImageTextrueRes* res = m_layer.AddTextrueToGroup(textKey, fontStyle, &text, scene);
        if (!res) {
            if (iconStyle) m_layer.ReleaseTextrueFromGroup(iconKey);
            return false;
        }
        sz.text = true;
        sz.tw = static_cast<float>(res->width);
        sz.th = static_cast<float>(res->height);
    }
    bool placed = false;
    if (const auto* prev = dynamic_cast<const MGPoiData*>(previous)) {
        const std::vector<int>& own = m_textAligns;
        const bool known = !sz.icon || std::find(own.begin(), own.end(), prev->m_placedAlign) != own.end() ||
                           (own.empty() && std::find(std::begin(kDefaultTextAligns), std::end(kDefaultTextAligns),
                                                     prev->m_placedAlign) != std::end(kDefaultTextAligns));
        if (known) placed = Trial(status, masker, prev->m_placed, {prev->m_placedAlign}, true, sz);
    }
    for (size_t i = 0; !placed && i < m_points.size(); ++i)
        placed = Trial(status, masker, m_points[i], m_textAligns, true, sz) ||
                 Trial(status, masker, m_points[i], m_textAligns, false, sz);
    if (!placed) {
        if (iconStyle) m_layer.ReleaseTextrueFromGroup(iconKey);
        if (fontStyle) m_layer.ReleaseTextrueFromGroup(textKey);
        m_hitRects.clear();
        return false;
    }
    m_iconKey = iconKey;
    if (fontStyle) m_textKey = textKey;
    return true;
}

// ---- lines

tagMapDisStyle* CarMGData::MGLineData::TextureStyle(CMapStatus& status) const {
    IVStyleInterface* style = m_layer.GetStyle();
    if (!style) return nullptr;
    if (m_line > 0) {
        const auto* line = static_cast<const tagLineStyle*>(style->GetLineDrawParam(m_line));
        if (!line || line->nDashStyle <= 0) return nullptr;
        return static_cast<tagMapDisStyle*>(style->GetPointDrawParam(line->nDashStyle));
    }
    if (m_styline > 0) {
        auto* res = static_cast<tagMapDisLineStyle*>(
            style->GetResParam(static_cast<unsigned>(m_styline), static_cast<unsigned>(std::max(0, RoundLevel(status.level))),
                               MAPDIS_LINE, m_layer.GetSceneMode()));
        if (!res || !(res->nFlagsA & 0x04) || res->strImage.IsEmpty()) return nullptr;
        m_resTexture = tagMapDisIconStyle();
        m_resTexture.nKind = MAPDIS_ICON;
        m_resTexture.strImage = res->strImage;
        m_resTexture.nOne = 1;
        return &m_resTexture;
    }
    return nullptr;
}

bool CarMGData::MGLineData::ApplyStyle(CMapStatus& status) {
    IVStyleInterface* style = m_layer.GetStyle();
    const EMAPSCENE scene = m_layer.GetSceneMode();
    auto addTexture = [&](tagMapDisStyle* t) {
        auto* icon = static_cast<tagMapDisIconStyle*>(t);
        if (!icon || icon->strImage.IsEmpty()) return false;
        if (!m_layer.AddTextrueToGroup(icon->strImage, icon, nullptr, scene)) return false;
        m_textureKey = icon->strImage;
        return true;
    };
    if (m_line > 0) {
        const auto* line = static_cast<const tagLineStyle*>(style->GetLineDrawParam(m_line));
        if (!line) return false;
        m_colour = line->clrLine;
        m_width = line->nWeight;
        if (m_width <= 0) return false;
        if (line->nDashStyle > 0 && !addTexture(TextureStyle(status))) return false;
        return true;
    }
    if (m_styline > 0) {
        const auto* res = static_cast<const tagMapDisLineStyle*>(
            style->GetResParam(static_cast<unsigned>(m_styline), static_cast<unsigned>(std::max(0, RoundLevel(status.level))),
                               MAPDIS_LINE, scene));
        if (!res) return false;
        m_width = res->nWidth;
        if (m_width <= 0) return false;
        if (res->nFlagsA & 0x10) {
            m_colour = res->clrLine;
            return true;
        }
        if (res->nFlagsA & 0x04) {
            if (!addTexture(TextureStyle(status))) return false;
            m_colour = 0xFFFFFFFFu;
            return true;
        }
        return false;
    }
    return true;
}

bool CarMGData::MGLineData::Set(CMapStatus& status, CLableMasker&, const MGData*) {
    if (!Ready(m_layer) || m_points.empty()) return false;
    // View and item rectangles in 64 bits: hundredths of world units pass the int range.
    long long vl = INT64_MAX, vt = INT64_MAX, vr = INT64_MIN, vb = INT64_MIN;
    for (const CVPoint& p : status.geoBound) {
        vl = std::min<long long>(vl, p.x * 100LL);
        vr = std::max<long long>(vr, p.x * 100LL);
        vt = std::min<long long>(vt, p.y * 100LL);
        vb = std::max<long long>(vb, p.y * 100LL);
    }
    long long il = INT64_MAX, it = INT64_MAX, ir = INT64_MIN, ib = INT64_MIN;
    for (const _VPoint3& p : m_points) {
        il = std::min<long long>(il, p.x);
        ir = std::max<long long>(ir, p.x);
        it = std::min<long long>(it, p.y);
        ib = std::max<long long>(ib, p.y);
    }
    // Edges count: a straight line (an item rectangle of no height) crossing the view is kept.
    if (il > vr || ir < vl || it > vb || ib < vt) return false;
    if (!ApplyStyle(status)) return false;
    m_origin = m_points.front();
    std::vector<_VPointF3> points;
    points.reserve(m_points.size());
    for (const _VPoint3& p : m_points)
        points.push_back(_VPointF3{static_cast<float>((static_cast<double>(p.x) - m_origin.x) / 100.0),
                                   static_cast<float>((static_cast<double>(p.y) - m_origin.y) / 100.0),
                                   static_cast<float>((static_cast<double>(p.z) - m_origin.z) / 100.0)});
    std::vector<_VPointF4> strip;
    std::vector<_VPointF3> normals;
    CShapeAlgorithm::TrangleLine(points.data(), static_cast<unsigned>(points.size()), strip, normals, 0, 0);
    if (strip.empty() || normals.empty()) return false;
    std::shared_ptr<RenderEngine> engine = m_layer.GetRenderEngine();
    m_strip = engine->createBufferWithBytes(strip.data(), static_cast<unsigned>(strip.size() * sizeof(_VPointF4)),
                                            eStorageModeGPU);
    m_normals = engine->createBufferWithBytes(normals.data(), static_cast<unsigned>(normals.size() * sizeof(_VPointF3)),
                                              eStorageModeGPU);
    const eKShaderType shader = m_textureKey.IsEmpty() ? eKShaderVectorLine : eKShaderVectorLineTexture;
    RenderPiplineDescriptor d;
    d.shaderType = shader;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = eBlendOne;
    d.colorAttachment.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    d.colorAttachment.rgbBlendOperation = eBlendOpAdd;
    d.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    d.colorAttachment.alphaBlendOperation = eBlendOpAdd;
    d.colorAttachment.writeMask = eColorWriteAll;
    m_states.pipeline = engine->createRenderPipelineWithDescriptor(d);
    engine->createUniformBufferWithType(shader, m_vertUniforms, m_fragUniforms);
    return m_strip && m_normals && m_states.pipeline && m_vertUniforms && m_fragUniforms;
}

}  // namespace _tavmo_framework
