#include "app/map/basemap/drawobj/PoiMarkObj.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

EMAPSCENE SceneOf(CBaseLayer* layer) { return layer ? layer->GetSceneMode() : static_cast<EMAPSCENE>(0); }

// A nine-grid bound: a signed byte of the style.
int Bound(uint8_t v) { return static_cast<int>(static_cast<int8_t>(v)); }

// The indoor mark layer of the layer's map, or null.
IVBasemapPoiIndoorLayerInterface* FindIndoorLayer(CBaseLayer* layer) {
    IVMapbaseInterface* map = layer ? layer->GetMapControl() : nullptr;
    if (!map) return nullptr;
    static const CVString kTag("poiindoormarklayer");
    const unsigned long address = map->GetLayerIDByTag(kTag);
    if (address == static_cast<unsigned long>(-1) || address == 0) return nullptr;
    return dynamic_cast<IVBasemapPoiIndoorLayerInterface*>(reinterpret_cast<CBaseLayer*>(address));
}

}  // namespace

// ---- resource handlers ----

tagMapDisStyle* CPoiMarkObjResHandler::GetMapStyle(unsigned int styleId, unsigned int level, EMAPDISSTYLE kind,
                                                   CBaseLayer* layer) {
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    if (!style) return nullptr;
    return static_cast<tagMapDisStyle*>(style->GetResParam(styleId, level, kind, layer->GetSceneMode()));
}

ImageTextrueRes* CPoiMarkObjResHandler::AttachIconRes(CVString& key, tagMapDisStyle* style, CBaseLayer* layer) {
    if (!layer) return nullptr;
    return layer->AttachTextrueToGroup(key, style, nullptr, layer->GetSceneMode());
}

ImageTextrueRes* CPoiMarkObjResHandler::AttachTexRes(CVString& key, tagMapDisStyle* style, CVString* text,
                                                     CBaseLayer* layer, int alignment, int withTextPos) {
    if (!layer) return nullptr;
    if (withTextPos != 0) return layer->AttachTextrueToGroupWithTextPos(key, style, text, SceneOf(layer), alignment);
    return layer->AttachTextrueToGroup(key, style, text, SceneOf(layer));
}

tagMapDisStyle* CPoiMarkObjResHandlerExt::GetMapStyle(unsigned int styleId, unsigned int, EMAPDISSTYLE kind,
                                                      CBaseLayer* layer) {
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    if (!style) return nullptr;
    if (kind == MAPDIS_FONT) return static_cast<tagMapDisStyle*>(style->GetFontDrawParam(static_cast<int>(styleId)));
    if (kind == MAPDIS_ICON) return static_cast<tagMapDisStyle*>(style->GetPointDrawParam(static_cast<int>(styleId)));
    return nullptr;
}

ImageTextrueRes* CPoiMarkObjResHandlerExt::AttachIconRes(CVString& key, tagMapDisStyle* style, CBaseLayer* layer) {
    if (!layer) return nullptr;
    return layer->AttachTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(0));
}

tagMapDisStyle* CPoiMarkObjResHandlerUniver::GetMapStyle(unsigned int styleId, unsigned int, EMAPDISSTYLE kind,
                                                         CBaseLayer* layer) {
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    if (!style) return nullptr;
    if (kind == MAPDIS_FONT) {
        return static_cast<tagMapDisStyle*>(style->GetUniversalFontDrawParam(static_cast<int>(styleId)));
    }
    if (kind == MAPDIS_ICON) {
        return static_cast<tagMapDisStyle*>(style->GetUniversalPointDrawParam(static_cast<int>(styleId), 0));
    }
    return nullptr;
}

ImageTextrueRes* CPoiMarkObjResHandlerUniver::AttachIconRes(CVString& key, tagMapDisStyle* style,
                                                            CBaseLayer* layer) {
    if (!layer) return nullptr;
    return layer->AttachTextrueToGroup(key, style, nullptr, static_cast<EMAPSCENE>(kUniversalScene));
}

ImageTextrueRes* CPoiMarkObjResHandlerUniver::AttachTexRes(CVString& key, tagMapDisStyle* style, CVString* text,
                                                           CBaseLayer* layer, int, int) {
    if (!layer) return nullptr;
    return layer->AttachTextrueToGroup(key, style, text, static_cast<EMAPSCENE>(kUniversalScene));
}

// ---- the batch ----

namespace {

thread_local CPoiMarkBatch* t_openBatch = nullptr;

}  // namespace

CPoiMarkBatch::Scope::Scope(CPoiMarkBatch& batch, CBaseLayer* layer, bool gather)
    : m_batch(&batch), m_outer(t_openBatch) {
    if (m_outer) m_outer->Flush();  // what the outer scope queued lies beneath
    batch.Open(layer, gather);
    t_openBatch = &batch;
}

CPoiMarkBatch::Scope::~Scope() {
    m_batch->Flush();
    m_batch->Close();
    t_openBatch = m_outer;
}

CPoiMarkBatch* CPoiMarkBatch::Current(const CBaseLayer* layer) {
    CPoiMarkBatch* batch = t_openBatch;
    return batch && layer && batch->m_layer == layer ? batch : nullptr;
}

bool CPoiMarkBatch::Open(CBaseLayer* layer, bool gather) {
    Close();
    if (!layer) return false;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = layer->GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return false;
    if (gather && m_queue.engine() != engine) {
        m_queue.reset();
        m_queue.init(engine, kBatches, kQuadsPerBatch);  // another engine: its own states
    }
    m_camera = engine->m_camera.get();
    m_engine = std::move(engine);
    m_renderer = std::move(renderer);
    m_layer = layer;
    m_gather = gather;
    return true;
}

IVBasemapPoiIndoorLayerInterface* CPoiMarkBatch::IndoorLayer() {
    if (!m_indoorAsked && m_layer) {
        m_indoor = FindIndoorLayer(m_layer);
        m_indoorAsked = true;
    }
    return m_indoor;
}

void CPoiMarkBatch::Close() {
    m_indoor = nullptr;
    m_indoorAsked = false;
    m_layer = nullptr;
    m_camera = nullptr;
    m_renderer.reset();
    m_engine.reset();
}

void CPoiMarkBatch::Flush() {
    if (m_layer && m_gather) m_queue.issuesCommand(true);
}

// ---- the mark ----

CPoiMarkObj::CPoiMarkObj(CPoiMarkObjResHandler* handler) : resHandler(handler) {}

CPoiMarkObj::~CPoiMarkObj() { Release(); }

void CPoiMarkObj::Release() {
    if (m_pLayer) {
        if (!textKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(textKey);
        if (!iconKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(iconKey);
    }
    textKey.Empty();
    iconKey.Empty();
    textRes = nullptr;
    iconRes = nullptr;
    iconStyle = nullptr;
    m_kept = KeptEntries();
    if (resHandler) {
        VDelete(resHandler);
        resHandler = nullptr;
    }
}

inline bool CPoiMarkObj::BeginDrawInline(DrawRefs& refs) {
    CPoiMarkBatch* batch = t_openBatch;
    if (batch && m_pLayer && batch->m_layer == m_pLayer) {
        // The scope holds the layer's engine and renderer.
        m_batch = batch->m_gather ? batch : nullptr;
        m_camera = batch->m_camera;
        m_renderer = batch->m_renderer.get();
        return true;
    }
    m_batch = nullptr;
    m_camera = nullptr;
    m_renderer = nullptr;
    if (!m_pLayer) return false;
    refs.engine = m_pLayer->GetRenderEngine();
    refs.renderer = m_pLayer->GetTextureRenderer();
    if (!refs.engine || !refs.engine->m_camera || !refs.renderer) return false;
    m_camera = refs.engine->m_camera.get();
    m_renderer = refs.renderer.get();
    return true;
}

bool CPoiMarkObj::BeginDraw(DrawRefs& refs) { return BeginDrawInline(refs); }

ImageTextrueRes* CPoiMarkObj::Lookup(const CVString& key) const {
    return key.IsEmpty() || !m_pLayer ? nullptr : m_pLayer->GetImageFromGroup(key);
}

namespace {

// The keys' hash: a multiply-add chain over each key's length and its units
// four at a time (the last word zero-padded). The multiplier is odd, so a
// change of one word always changes the hash.
constexpr uint64_t kFold = 0x9E3779B97F4A7C15ull;

inline uint64_t FoldKey(uint64_t h, const CVString& key) {
    const int n = key.GetLength();
    h = h * kFold + static_cast<uint64_t>(n);
    if (n == 0) return h;
    const unsigned short* units = key.GetCStr();
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        h = h * kFold + word;
    }
    uint64_t word = 0;
    switch (n - i) {
        case 3:
            word |= static_cast<uint64_t>(units[i + 2]) << 32;
            [[fallthrough]];
        case 2:
            word |= static_cast<uint64_t>(units[i + 1]) << 16;
            [[fallthrough]];
        case 1:
            return h * kFold + (word | units[i]);
        default:
            return h;
    }
}

inline uint64_t KeysHash(const CVString& image, const CVString& icon, const CVString& text) {
    return FoldKey(FoldKey(FoldKey(0x243F6A8885A308D3ull, image), icon), text);
}

}  // namespace

inline void CPoiMarkObj::FindEntries(ImageTextrueRes*& image, ImageTextrueRes*& icon, ImageTextrueRes*& text) {
    // The epoch is read before any look-up: a loss after it moves it on.
    const unsigned int epoch = m_pLayer->ImageGroupEpoch();
    const uint64_t keys = KeysHash(imageKey, iconKey, textKey);
    KeptEntries& k = m_kept;
    if (k.layer != m_pLayer || k.epoch != epoch || k.keys != keys) k = KeptEntries{m_pLayer, epoch, keys};
    if (!k.text && !textKey.IsEmpty()) k.text = m_pLayer->GetImageFromGroup(textKey);
    text = k.text;
    if (!k.image && !imageKey.IsEmpty()) k.image = m_pLayer->GetImageFromGroup(imageKey);
    image = k.image;
    if (!image && !k.icon && !iconKey.IsEmpty()) k.icon = m_pLayer->GetImageFromGroup(iconKey);
    icon = image ? nullptr : k.icon;
}

void CPoiMarkObj::AdjustPOICenter(CVPoint& offset, _EIconAlignType align, ImageTextrueRes* icon, float scale) {
    const int a = static_cast<int>(align);
    if (!icon || a < 1 || a > 7 || a == 3) return;
    const int hx = static_cast<int>(static_cast<float>(icon->width >> 1) * scale);
    const int hy = static_cast<int>(static_cast<float>(icon->height >> 1) * scale);
    switch (a) {
        case 1: offset.y -= hy; break;
        case 2: offset.y += hy; break;
        case 4: offset.x += hx; offset.y += hy; break;
        case 5: offset.x += hx; offset.y -= hy; break;
        case 6: offset.x -= hx; offset.y -= hy; break;
        case 7: offset.x -= hx; offset.y += hy; break;
        default: break;
    }
}

bool CPoiMarkObj::ApplyMove(double& px, double& py, uint32_t startTick, int mode, int targetX, int targetY) const {
    if (mode != 1 && mode != 2) return false;
    const double t = static_cast<double>(static_cast<uint32_t>(V_GetTickCount() - startTick)) / kMoveMs;
    if (!(t > 0.0 && t < 1.0)) return false;
    if (IVMapbaseInterface* map = m_pLayer ? m_pLayer->GetMapControl() : nullptr) map->Update(39, 102, 0);
    const double tx = targetX, ty = targetY;
    if (mode == 1) {
        px = px + (tx - px) * t;
        py = py + (ty - py) * t;
    } else {
        px = tx + (px - tx) * t;
        py = ty + (py - ty) * t;
    }
    return true;
}

inline bool CPoiMarkObj::BillboardInline(const CMapStatus& status, double px, double py, float h,
                                         _EIconAlignType align, ImageTextrueRes* icon, float scale,
                                         float* out) const {
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!camera) return false;
    camera->getBillBoardMatrix(out, static_cast<float>(px - status.centerX), static_cast<float>(py - status.centerY),
                               h);
    const int a = static_cast<int>(align);
    if (!icon || a < 1 || a > 7 || a == 3) return true;  // centred
    const float b = camera->getProjectionScale();
    CVPoint offset(0, 0);
    AdjustPOICenter(offset, align, icon, b * scale);
    out[12] += static_cast<float>(offset.x) * b;
    out[13] += static_cast<float>(offset.y) * b;
    return true;
}

bool CPoiMarkObj::Billboard(const CMapStatus& status, double px, double py, float h, _EIconAlignType align,
                            ImageTextrueRes* icon, float scale, float* out) const {
    return BillboardInline(status, px, py, h, align, icon, scale, out);
}

void CPoiMarkObj::Mvp(const float* billboard, float degrees, float s, float* out) {
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!camera) return;
    if (m_batch && degrees == 0.0f && s == 1.0f) {
        std::memcpy(out, billboard, 16 * sizeof(float));
        return;
    }
    m_model.loadMatrixf(billboard);
    if (degrees != 0.0f) m_model.setRotatef(degrees, 0.0f, 0.0f, 1.0f);
    if (s != 1.0f) m_model.setScalef(s, s, 1.0f);
    if (m_batch) {
        std::memcpy(out, m_model.getMatrix(), 16 * sizeof(float));
    } else {
        camera->getBillBoardMVPMatrix(m_model, out);
    }
}

void CPoiMarkObj::DrawQuadUV(ImageTextrueRes* res, float x0, float y0, float w, float h, float u0, float v0, float u1,
                             float v1, float a, unsigned int tint, const float* mvp) {
    if (!res || !res->texture || !m_renderer) return;
    // A non-finite term makes the sum non-finite.
    if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(x0 + y0 + w + h)) return;
    const _VPointF3 corners[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
    const _VPointF2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
    if (!m_batch) {
        m_renderer->Draw(res->texture, corners, uv, 4, a, tint, mvp);
        return;
    }
    if (tint == 0) {
        m_batch->Add(res->texture, corners, uv, a, mvp);
        return;
    }
    // A tinted quad is drawn at once, over what is queued so far.
    m_batch->Flush();
    m_model.loadMatrixf(mvp);
    float full[16];
    m_camera->getBillBoardMVPMatrix(m_model, full);
    m_renderer->Draw(res->texture, corners, uv, 4, a, tint, full);
}

namespace {

// The common quad of a batch (untinted, rows as they are), queued as it
// stands: (x0, y0) with finite w x h showing the texture's visible extent of
// res, whose texture is there. With ready the texture is known to be valid.
inline void QueueKnown(CPoiMarkBatch& batch, const ImageTextrueRes& res, float x0, float y0, float w, float h,
                       float a, const float* mvp, bool ready) {
    if (res.textureWidth == 0 || res.textureHeight == 0 || !(w > 0.0f) || !(h > 0.0f)) return;
    const float u = static_cast<float>(res.width) / static_cast<float>(res.textureWidth);
    const float v = static_cast<float>(res.height) / static_cast<float>(res.textureHeight);
    if (ready) {
        batch.AddValidRect(res.texture, u, v, x0, y0, x0 + w, y0 + h, a, mvp);
    } else {
        batch.AddRect(res.texture, u, v, x0, y0, x0 + w, y0 + h, a, mvp);
    }
}

// QueueKnown of any texture and sizes.
inline void QueueRect(CPoiMarkBatch& batch, const ImageTextrueRes& res, float x0, float y0, float w, float h,
                      float a, const float* mvp) {
    // A non-finite term makes the sum non-finite.
    if (!res.texture || !std::isfinite(x0 + y0 + w + h)) return;
    QueueKnown(batch, res, x0, y0, w, h, a, mvp, false);
}

// An icon side of side texels at scale, in whole texels (0 for a product no
// int holds).
inline int ScaledSide(unsigned int side, float scale) {
    const float s = static_cast<float>(side) * scale;
    return std::fabs(s) < 1e9f ? static_cast<int>(s) : 0;
}

}  // namespace

void CPoiMarkObj::DrawQuad(ImageTextrueRes* res, float x0, float y0, float w, float h, float a, unsigned int tint,
                           const float* mvp, bool flip) {
    if (!res) return;
    if (m_batch && tint == 0 && !flip) {
        QueueRect(*m_batch, *res, x0, y0, w, h, a, mvp);
        return;
    }
    if (res->textureWidth == 0 || res->textureHeight == 0) return;
    const float u = static_cast<float>(res->width) / static_cast<float>(res->textureWidth);
    const float v = static_cast<float>(res->height) / static_cast<float>(res->textureHeight);
    if (flip) {
        DrawQuadUV(res, x0, y0, w, h, 0.0f, v, u, 0.0f, a, tint, mvp);
    } else {
        DrawQuadUV(res, x0, y0, w, h, 0.0f, 0.0f, u, v, a, tint, mvp);
    }
}

void CPoiMarkObj::Draw(CMapStatus& status, DRAW_TYPE) {
    // Nothing of an earlier frame is used.
    iconRes = nullptr;
    textRes = nullptr;
    iconStyle = nullptr;
    DrawRefs refs;
    if (!BeginDrawInline(refs)) return;
    const int L = resHandler ? RoundLevel(status.level) : 0;
    if (resHandler) {
        iconStyle = static_cast<tagMapDisIconStyle*>(
            resHandler->GetMapStyle(static_cast<unsigned>(styleId), static_cast<unsigned>(L), MAPDIS_ICON, m_pLayer));
    }
    ImageTextrueRes* image = nullptr;
    ImageTextrueRes* icon = nullptr;
    FindEntries(image, icon, textRes);
    CVString* attachKey = nullptr;
    if (image) {
        iconRes = image;
        attachKey = &imageKey;
    } else if (!iconKey.IsEmpty()) {
        iconRes = icon;
        attachKey = &iconKey;
    }
    bool iconReady = false;
    if (iconRes) {
        iconReady = IsReady(iconRes);
        if (!iconReady) {
            if (!resHandler) return;
            if (iconStyle) {
                iconRes = resHandler->AttachIconRes(*attachKey, iconStyle, m_pLayer);
                if (!IsReady(iconRes)) return;
                iconReady = true;
            }
        }
    }
    bool textReady = false;
    if (!textHidden && textRes) {
        textReady = IsReady(textRes);
        if (!textReady) {
            if (!resHandler) return;
            tagMapDisStyle* font = resHandler->GetMapStyle(static_cast<unsigned>(styleId), static_cast<unsigned>(L),
                                                           MAPDIS_FONT, m_pLayer);
            if (font) {
                textRes = resHandler->AttachTexRes(textKey, font, &text, m_pLayer, TextAlignment(textPos), 1);
                if (!IsReady(textRes)) return;
                textReady = true;
            }
        }
    }
    double px = x, py = y;
    if (markType == 13) ApplyMove(px, py, moveStartTick, moveMode, moveTargetX, moveTargetY);
    float h = static_cast<float>(z);
    if (!buildingId.IsEmpty()) {
        _VDPoint at{px, py};
        h = GetPoiHeight(status, buildingId, at);
    }
    float billboard[16];
    if (!BillboardInline(status, px, py, h, iconAlign, iconRes, iconScale, billboard)) return;
    if (iconStyle && iconStyle->bNinePatch) {
        DrawPOIAdapt(status, alpha, billboard);
    } else {
        m_iconReady = iconReady;
        m_textReady = textReady;
        RealDraw(status, billboard);
        m_iconReady = m_textReady = false;
    }
}

void CPoiMarkObj::RealDraw(CMapStatus&, float* billboard) {
    float full[16];
    // Gathered into a batch, the quads take the billboard as it is.
    const float* mvp = billboard;
    if (!m_batch) {
        Mvp(billboard, 0.0f, 1.0f, full);
        mvp = full;
    }
    const bool hasText = textRes && textRes->texture;
    const float tw = hasText ? static_cast<float>(textRes->width) : 0.0f;
    const float th = hasText ? static_cast<float>(textRes->height) : 0.0f;
    if (!iconRes || !iconRes->texture) {
        if (!hasText) return;
        if (m_batch) {
            QueueKnown(*m_batch, *textRes, -tw / 2.0f, -th / 2.0f, tw, th, alpha, mvp, m_textReady);
        } else {
            DrawQuad(textRes, -tw / 2.0f, -th / 2.0f, tw, th, alpha, 0, mvp);
        }
        return;
    }
    const int w = ScaledSide(iconRes->width, iconScale);
    const int h = ScaledSide(iconRes->height, iconScale);
    const float iw = static_cast<float>(w), ih = static_cast<float>(h);
    if (m_batch && rotation == 0.0f && !flipVertical) {
        QueueKnown(*m_batch, *iconRes, -iw / 2.0f, -ih / 2.0f, iw, ih, alpha, mvp, m_iconReady);
    } else {
        float turned[16];
        if (rotation != 0.0f) Mvp(billboard, rotation, 1.0f, turned);
        DrawQuad(iconRes, -iw / 2.0f, -ih / 2.0f, iw, ih, alpha, 0, rotation != 0.0f ? turned : mvp, flipVertical);
    }
    if (textHidden || !hasText || textPos < 0 || textPos > 4) return;
    const float hw = static_cast<float>(w >> 1), hh = static_cast<float>(h >> 1);
    float x0 = -tw / 2.0f, y0 = -th / 2.0f;
    switch (textPos) {
        case POIPOS_BELOW: y0 = -th - hh; break;
        case POIPOS_RIGHT: x0 = hw; break;
        case POIPOS_ABOVE: y0 = hh; break;
        case POIPOS_LEFT: x0 = -tw - hw; break;
        default: break;
    }
    if (m_batch) {
        QueueKnown(*m_batch, *textRes, x0, y0, tw, th, alpha, mvp, m_textReady);
    } else {
        DrawQuad(textRes, x0, y0, tw, th, alpha, 0, mvp);
    }
}

bool CPoiMarkObj::GetPOIScreenRect(CVRect& iconRect, CVRect& textRect) {
    return m_pLayer && GetPOIScreenRectAt(m_pLayer->GetKeptStatus(), iconRect, textRect);
}

bool CPoiMarkObj::GetPOIScreenRectAt(const CMapStatus& kept, CVRect& iconRect, CVRect& textRect) {
    DrawRefs refs;
    if (!m_pLayer) return false;
    refs.engine = m_pLayer->GetRenderEngine();
    if (!refs.engine || !refs.engine->m_camera) return false;
    _tavmo_vi::RenderCamera* camera = refs.engine->m_camera.get();
    ImageTextrueRes* text = nullptr;
    ImageTextrueRes* icon = nullptr;
    if (textHidden || textKey.IsEmpty()) {
        icon = Lookup(iconKey);
        if (!icon) return false;
    } else {
        text = Lookup(textKey);
        icon = Lookup(iconKey);
        if (!text && !icon) return false;
    }
    float fx = 0.0f, fy = 0.0f;
    if (!camera->world2Screen(static_cast<float>(x - kept.centerX), static_cast<float>(y - kept.centerY), 0.0f, fx,
                              fy)) {
        return false;
    }
    const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
    const float s = camera->get2DScale(_VPoint{sx, sy}, kept.overlooking) * camera->getDpiScale();
    const int tw = text ? static_cast<int>(static_cast<float>(text->width) * s) : 0;
    const int th = text ? static_cast<int>(static_cast<float>(text->height) * s) : 0;
    if (!icon) {
        textRect = CVRect(sx - (tw >> 1), sy - (th >> 1), sx + (tw >> 1), sy + (th >> 1));
        return true;
    }
    CVPoint offset(0, 0);
    AdjustPOICenter(offset, iconAlign, icon, s);
    const float cx = static_cast<float>(sx + offset.x), cy = static_cast<float>(sy - offset.y);
    const int hw = static_cast<int>(static_cast<float>(icon->width) * s) >> 1;
    const int hh = static_cast<int>(static_cast<float>(icon->height) * s) >> 1;
    iconRect = CVRect(static_cast<int>(cx - hw), static_cast<int>(cy - hh), static_cast<int>(cx + hw),
                      static_cast<int>(cy + hh));
    if (!text) return true;
    const int gap = static_cast<int>(static_cast<float>(std::max(icon->width, icon->height) >> 1) * s);
    CVRect r(static_cast<int>(cx) - (tw >> 1), static_cast<int>(cy) - (th >> 1), static_cast<int>(cx) + (tw >> 1),
             static_cast<int>(cy) + (th >> 1));
    switch (textPos) {
        case POIPOS_BELOW: r.top = static_cast<int>(cy + gap); r.bottom = r.top + th; break;
        case POIPOS_RIGHT: r.left = static_cast<int>(cx + gap); r.right = r.left + tw; break;
        case POIPOS_ABOVE: r.bottom = static_cast<int>(cy - gap); r.top = r.bottom - th; break;
        case POIPOS_LEFT: r.right = static_cast<int>(cx - gap); r.left = r.right - tw; break;
        case POIPOS_CENTRE: break;
        default: return false;
    }
    textRect = r;
    return true;
}

float CPoiMarkObj::GetPoiHeight(const CMapStatus& status, CVString& id, _VDPoint& point) {
    // In a scope the map is asked once for all marks.
    CPoiMarkBatch* batch = CPoiMarkBatch::Current(m_pLayer);
    IVBasemapPoiIndoorLayerInterface* indoor = batch ? batch->IndoorLayer() : FindIndoorLayer(m_pLayer);
    return indoor ? indoor->GetPOIHeight(status.level, id, point) : 0.0f;
}

void CPoiMarkObj::DrawNineGrid(ImageTextrueRes* frame, tagMapDisIconStyle* style, float x0, float y0, float w,
                               float h, float a, unsigned int tint, const float* mvp) {
    if (!frame || frame->textureWidth == 0 || frame->textureHeight == 0) return;
    const int iw = static_cast<int>(frame->width), ih = static_cast<int>(frame->height);
    // Bounds kept inside the image and in order, so no cell is negative.
    int x1 = style ? Bound(style->nNine1) : 0, x2 = style ? Bound(style->nNine2) : 0;
    int y1 = style ? Bound(style->nNine3) : 0, y2 = style ? Bound(style->nNine4) : 0;
    x1 = std::clamp(x1, 0, iw);
    x2 = std::clamp(x2, x1, iw);
    y1 = std::clamp(y1, 0, ih);
    y2 = std::clamp(y2, y1, ih);
    w = std::max(w, 0.0f);
    h = std::max(h, 0.0f);
    const float TW = static_cast<float>(frame->textureWidth), TH = static_cast<float>(frame->textureHeight);
    const float cx[3] = {x0 - static_cast<float>(x1), x0, x0 + w};
    const float cw[3] = {static_cast<float>(x1), w, static_cast<float>(iw - x2)};
    const float cu[4] = {0.0f, x1 / TW, x2 / TW, iw / TW};
    // Rows from the top: top, middle, bottom (the bottom row ih - y2 texels high).
    const float ry[3] = {y0 + h, y0, y0 - static_cast<float>(ih - y2)};
    const float rh[3] = {static_cast<float>(y1), h, static_cast<float>(ih - y2)};
    const float rv[4] = {0.0f, y1 / TH, y2 / TH, ih / TH};
    // Centre, top-left, top, top-right, left, right, bottom-left, bottom, bottom-right.
    static const int kOrder[9][2] = {{1, 1}, {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    for (const auto& cell : kOrder) {
        const int r = cell[0], c = cell[1];
        DrawQuadUV(frame, cx[c], ry[r], cw[c], rh[r], cu[c], rv[r], cu[c + 1], rv[r + 1], a, tint, mvp);
    }
}

void CPoiMarkObj::DrawPOIAdapt(CMapStatus&, float a, float* billboard) {
    float mvp[16];
    Mvp(billboard, 0.0f, 1.0f, mvp);
    const bool hasText = textRes && textRes->texture;
    const float tw = hasText ? static_cast<float>(textRes->width) : 0.0f;
    const float th = hasText ? static_cast<float>(textRes->height) : 0.0f;
    if (!iconRes) {
        if (hasText) DrawQuad(textRes, -tw / 2.0f, -th / 2.0f, tw, th, a, 0, mvp);
        return;
    }
    const float W = tw;
    const float H = hasText ? std::max(static_cast<float>(iconRes->height), th) : 0.0f;
    const float x1 = iconStyle ? static_cast<float>(Bound(iconStyle->nNine1)) : 0.0f;
    DrawNineGrid(iconRes, iconStyle, x1 / 2.0f, -H / 2.0f, W, H, a, 0, mvp);
    if (hasText) DrawQuad(textRes, x1 / 2.0f, -th / 2.0f, tw, th, a, 0, mvp);
}

void CPoiMarkObj::Draw9ggIcon(ImageTextrueRes* frame, ImageTextrueRes* sizeSource, tagMapDisIconStyle* style,
                              unsigned int tint, int originX, int originY, int useTint, float* billboard) {
    if (!frame) return;
    float mvp[16];
    Mvp(billboard, 0.0f, 1.0f, mvp);
    const float W = sizeSource ? static_cast<float>(sizeSource->width) : 0.0f;
    const float H = sizeSource ? static_cast<float>(std::max(frame->height, sizeSource->height)) : 0.0f;
    DrawNineGrid(frame, style, static_cast<float>(originX), static_cast<float>(originY), W, H, 1.0f,
                 useTint ? tint : 0u, mvp);
}

bool CPoiMarkObj::AttachText(ImageTextrueRes*& res, CVString& key, int id, int lvl, CVString* words, int alignment,
                             int withTextPos) {
    if (!res || IsReady(res) || !resHandler) return true;
    tagMapDisStyle* font =
        resHandler->GetMapStyle(static_cast<unsigned>(id), static_cast<unsigned>(lvl), MAPDIS_FONT, m_pLayer);
    if (!font) return true;
    res = resHandler->AttachTexRes(key, font, words, m_pLayer, alignment, withTextPos);
    return res != nullptr;
}

void CPoiMarkObj::DrawCountText(ImageTextrueRes* res, const CVString& count, float a, const float* mvp) {
    if (!res || !res->texture) return;
    const int n = count.GetLength();
    const float k = n > 2 ? 2.0f / static_cast<float>(n) : 1.0f;
    const float w = static_cast<float>(static_cast<int>(static_cast<float>(res->width) * k));
    const float h = static_cast<float>(static_cast<int>(static_cast<float>(res->height) * k));
    DrawQuad(res, -w / 2.0f, -h / 2.0f, w, h, a, 0, mvp);
}

}  // namespace _tavmo_framework
