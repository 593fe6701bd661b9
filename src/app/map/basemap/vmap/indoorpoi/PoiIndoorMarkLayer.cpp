#include "app/map/basemap/vmap/indoorpoi/PoiIndoorMarkLayer.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/layer/TextureDataLoader.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

const CVString& IndoorTag() {
    static const CVString tag("indoorlayer");
    return tag;
}

tagMapDisStyle* StyleOf(IVStyleInterface* styles, unsigned id, unsigned level, EMAPDISSTYLE kind) {
    return styles ? static_cast<tagMapDisStyle*>(
                        styles->GetResParam(id, level, kind, static_cast<EMAPSCENE>(CPoiIndoorMarkLayer::kScene)))
                  : nullptr;
}

bool TextureReady(const ImageTextrueRes* r) { return r && r->texture && r->texture->isTextureValid(); }

// One billboard quad of w x h texels whose top left corner is (x0, y1) (y up).
void DrawQuad(_tavmo_vi::vi_map::CTextureRenderer& renderer, const ImageTextrueRes& r, float x0, float y1, float w,
              float h, const float* mvp) {
    if (r.textureWidth == 0 || r.textureHeight == 0) return;
    const float u = static_cast<float>(r.width) / static_cast<float>(r.textureWidth);
    const float v = static_cast<float>(r.height) / static_cast<float>(r.textureHeight);
    const _VPointF3 corners[4] = {{x0, y1, 0.0f}, {x0 + w, y1, 0.0f}, {x0 + w, y1 - h, 0.0f}, {x0, y1 - h, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, 0.0f}, {u, 0.0f}, {u, v}, {0.0f, v}};
    renderer.Draw(r.texture, corners, uv, 4, mvp);
}

}  // namespace

CPoiIndoorMarkLayer::CPoiIndoorMarkLayer() {
    for (CPOIIndoorData& d : m_data) d.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_sceneMode = static_cast<EMAPSCENE>(kScene);
    m_pTextureLoader = _tavmo_vi::VNew<CTextureDataLoader>(1, __FILE__, __LINE__);
    if (m_pTextureLoader) m_pTextureLoader->SetSceneMode(static_cast<EMAPSCENE>(kScene));
    Show(1);
}

CPoiIndoorMarkLayer::~CPoiIndoorMarkLayer() {
    for (CPOIIndoorData& d : m_data) d.Release();
    FreeScaleRecords(nullptr);
}

VHRESULT CPoiIndoorMarkLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVBasemapPoiIndoorLayerInterface*>(this);
    return V_S_OK;
}

_tavmo_vi::RenderCamera* CPoiIndoorMarkLayer::Camera() const {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    return engine ? engine->m_camera.get() : nullptr;
}

IVBasemapIndoorLayerInterface* CPoiIndoorMarkLayer::IndoorLayer(IVMapbaseInterface* map) const {
    if (!map) return nullptr;
    const unsigned long id = map->GetLayerIDByTag(IndoorTag());
    if (id == 0 || id == static_cast<unsigned long>(-1)) return nullptr;
    return dynamic_cast<IVBasemapIndoorLayerInterface*>(reinterpret_cast<CBaseLayer*>(id));
}

CVString CPoiIndoorMarkLayer::FocusBid() {
    CMapControlLink::Pin pin = PinMapControl();
    IVBasemapIndoorLayerInterface* indoor = IndoorLayer(pin.get());
    return indoor ? indoor->GetFocusIndoorBid() : CVString();
}

int CPoiIndoorMarkLayer::CaluateMask(CMapStatus& status, CLableMasker* masker, int force) {
    const int L = CPOIIndoorData::RoundLevel(status.level);
    if (L <= 16) {
        SetNeedLoadState(LOAD_NONE);
        return 0;
    }
    auto* engine = static_cast<IVMapDataengineInterface*>(GetDataEngine());
    if (!engine) return 0;
    const int r = IsNeedLoad(status);
    const bool pending = r == LOAD_SWAP_PENDING;
    if (pending && !force) return 0;
    {
        CMapControlLink::Pin pin = PinMapControl();
        bool focused;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            focused = !m_focusBid.IsEmpty();
        }
        if (pin && pin->IsRunning() && focused) return 1;
    }
    if (!pending && r != LOAD_RESTED && r != LOAD_UPDATE && !force) return 0;
    SetNeedLoadState(LOAD_NONE);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_keptLevel = status.level;
        m_keptX = status.centerX;
        m_keptY = status.centerY;
        m_keptOverlook = status.overlooking;
    }
    auto* building = static_cast<CPOIIndoorData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    CPOIIndoorData* previous;
    {
        // The GL thread switches the shown buffer under this lock; it only reads the generation after.
        CVMutexLock lock(m_dataControl.Mutex());
        previous = static_cast<CPOIIndoorData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    }
    int result = 0;
    if (building) {
        const CVPoint* g = status.geoBound;
        tagQuadrangle quad{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
        CZVDBEntiySet* set = engine->GetLable(static_cast<EZVDEQueryType>(kLabelQuery),
                                              static_cast<unsigned short>(L), &quad, ZVDE_LABEL_ALL, nullptr);
        building->Release();
        if (set && set->IsValid()) {
            m_dataControl.CancelSwap();
            if (pending) previous = static_cast<CPOIIndoorData*>(m_dataControl.GetBufferData(DATA_READY));
            const float before = previous ? previous->m_fLevel : 0.0f;
            const bool changed = std::fabs(static_cast<double>(status.level) - static_cast<double>(before)) >= 0.05 ||
                                 CPOIIndoorData::RoundLevel(status.level) != CPOIIndoorData::RoundLevel(before);
            building->m_fRotation = status.rotation;
            building->m_fOverlooking = status.overlooking;
            building->m_bLevelChanged = changed ? 1 : 0;
            building->m_fLevel = changed ? status.level : before;
            const CVString bid = FocusBid();
            building->SetData(previous, set, status, m_mapStyle, ZVDE_LABEL_ALL, masker, bid);
            result = 1;
        }
    }
    m_maskPending = result;
    m_created.store(5, std::memory_order_release);
    return result;
}

void CPoiIndoorMarkLayer::SubmitMask() {
    if (!m_maskPending) return;
    m_dataControl.SwapBuffers();
    m_maskPending = 0;
}

void CPoiIndoorMarkLayer::ClearLayer() {
    for (CPOIIndoorData& d : m_data) d.Release();
    Updata();
    CMapControlLink::Pin pin = PinMapControl();
    if (pin) pin->Update(65289, 11, 0);
}

void CPoiIndoorMarkLayer::FreeScaleRecords(CPOIIndoorData* keep) {
    CVArray<CVString> gone;
    POSITION pos = m_scaleRecords.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        const CVString& key = m_scaleRecords.GetNextAssoc(pos, value);
        void* mark = nullptr;
        if (keep && keep->Marks().Lookup(key, mark) && mark) continue;
        _tavmo_vi::VDelete(static_cast<ScaleRecord*>(value));
        gone.Add(key);
    }
    for (int i = 0; i < gone.GetSize(); ++i) m_scaleRecords.RemoveKey(gone[i]);
}

int CPoiIndoorMarkLayer::DrawLabels(CMapStatus& status, DRAW_TYPE type) {
    if (!GetRenderEngine() || !IsShown()) return 0;
    int pending = 0;
    auto* shown = static_cast<CPOIIndoorData*>(m_dataControl.GetShowData(status, pending));
    if (!shown) return pending;
    if (status.level < 17.0f) {
        SetNeedLoadState(LOAD_NONE);
        return 0;
    }
    if (shown->m_fLevel - status.level >= 0.5f) return pending;
    m_created.store(0, std::memory_order_release);
    const int drawType = static_cast<int>(type);
    if (drawType != 0 && drawType != 1) return pending;
    FreeScaleRecords(shown);
    const int n = shown->Count();
    const int step = std::max(1, n / 4);
    const CVString bid = FocusBid();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_focusBid = bid;
    }
    bool running = false;
    int i = 0;
    POSITION pos = shown->Marks().GetStartPosition();
    while (pos) {
        void* value = nullptr;
        const CVString& key = shown->Marks().GetNextAssoc(pos, value);
        auto* mark = static_cast<sIndoorPoiMark*>(value);
        float scale = 0.0f;
        void* rec = nullptr;
        if (m_scaleRecords.Lookup(key, rec) && rec) scale = static_cast<ScaleRecord*>(rec)->value;
        if (RunScaleAnimation(key, scale, 1, static_cast<long long>(i / step) * kWaveMs)) running = true;
        if (mark) DrawPOI(mark, status, scale, bid);
        ++i;
    }
    if (running && drawType == 1) {
        if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
    }
    return pending;
}

int CPoiIndoorMarkLayer::RunScaleAnimation(const CVString& key, float& value, int enable, long long delay) {
    if (key.IsEmpty() || !enable) return 0;
    const long long now = V_GetTickCountLL();
    void* found = nullptr;
    if (!m_scaleRecords.Lookup(key, found) || !found) {
        auto* rec = _tavmo_vi::VNew<ScaleRecord>(1, __FILE__, __LINE__);
        // Without a record the label shows at full size.
        if (!rec) {
            value = 1.0f;
            return 0;
        }
        rec->value = value;
        rec->start = now + delay;
        if (!m_scaleRecords.SetAt(key, rec)) {
            _tavmo_vi::VDelete(rec);
            value = 1.0f;
            return 0;
        }
        return 1;
    }
    auto* rec = static_cast<ScaleRecord*>(found);
    const long long elapsed = now - rec->start;
    if (elapsed <= 0) {
        value = 0.0f;
        return 1;
    }
    if (elapsed <= kScaleMs && rec->value < 2.5f) {
        m_scaleCurve.Init(0.0, 1.0, static_cast<double>(kScaleMs));
        rec->value = value = static_cast<float>(m_scaleCurve.GetValue(static_cast<double>(elapsed)));
        return 1;
    }
    rec->value = value = 1.0f;
    return 0;
}

int CPoiIndoorMarkLayer::BeyondMaxCreationPerFrame() {
    if (m_created.load(std::memory_order_acquire) <= m_createLimit) return 0;
    if (IVMapbaseInterface* map = GetMapControl()) map->Update(39, 102, 0);
    return 1;
}

float CPoiIndoorMarkLayer::GetPoiHeight(int floor, const _VDPoint& point, int focusKnown, int inFocus) {
    if (!focusKnown) {
        CMapControlLink::Pin pin = PinMapControl();
        if (IVBasemapIndoorLayerInterface* indoor = IndoorLayer(pin.get())) {
            _VDPoint p = point;
            if (indoor->IsPointInFocusIDRUpOutlines(p)) inFocus = 1;
        }
    }
    float lvl;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        lvl = m_keptLevel;
    }
    if ((lvl == 18.0f || (inFocus && lvl > 18.0f)) && floor > 1)
        return static_cast<float>(floor - 1) * CPOIIndoorData::kFloorHeight;
    return 0.0f;
}

void CPoiIndoorMarkLayer::DrawPOI(sIndoorPoiMark* mark, const CMapStatus& status, float scale,
                                  const CVString& focusBid) {
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!mark || !camera) return;
    auto* iconStyle = static_cast<tagMapDisIconStyle*>(StyleOf(m_pStyle, mark->styleId, mark->level, MAPDIS_ICON));
    if (iconStyle && iconStyle->bNinePatch) return;
    ImageTextrueRes* text = mark->textKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->textKey);
    ImageTextrueRes* icon = mark->iconKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->iconKey);
    auto rebuild = [&](ImageTextrueRes*& res, const CVString& key, EMAPDISSTYLE kind, const CVString* words) {
        if (!res || TextureReady(res)) return true;
        if (BeyondMaxCreationPerFrame()) return false;
        tagMapDisStyle* style = StyleOf(m_pStyle, mark->styleId, mark->level, kind);
        if (!style) return true;
        res = AttachTextrueToGroup(key, style, words, static_cast<EMAPSCENE>(0));
        if (!res) return false;
        m_created.fetch_add(1, std::memory_order_acq_rel);
        return true;
    };
    if (!rebuild(icon, mark->iconKey, MAPDIS_ICON, nullptr)) return;
    if (!rebuild(text, mark->textKey, MAPDIS_FONT, &mark->text)) return;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!renderer) return;
    const _VDPoint at{static_cast<double>(mark->x), static_cast<double>(mark->y)};
    const float z = GetPoiHeight(mark->floor, at, 1, !mark->buildingId.IsEmpty() && mark->buildingId == focusBid);
    float M[16];
    camera->getBillBoardMatrix(M, static_cast<float>(static_cast<double>(mark->x) - status.centerX),
                               static_cast<float>(static_cast<double>(mark->y) - status.centerY), z);
    _tavmo_vi::RenderMatrix model;
    model.loadMatrixf(M);
    float mvp[16];
    camera->getBillBoardMVPMatrix(model, mvp);
    if (icon && TextureReady(icon)) {
        const float w = static_cast<float>(icon->width) * scale, h = static_cast<float>(icon->height) * scale;
        DrawQuad(*renderer, *icon, -w / 2.0f, h / 2.0f, w, h, mvp);
    }
    if (!text || !TextureReady(text)) return;
    const float tw = static_cast<float>(text->width), th = static_cast<float>(text->height);
    if (!icon) {
        DrawQuad(*renderer, *text, -tw / 2.0f, th / 2.0f, tw, th, mvp);
        return;
    }
    const float iw = static_cast<float>(icon->width), ih = static_cast<float>(icon->height);
    switch (mark->textPos) {
        case INDOOR_POS_BELOW: DrawQuad(*renderer, *text, -tw / 2.0f, -ih / 2.0f, tw, th, mvp); break;
        case INDOOR_POS_RIGHT: DrawQuad(*renderer, *text, iw / 2.0f, th / 2.0f, tw, th, mvp); break;
        case INDOOR_POS_ABOVE: DrawQuad(*renderer, *text, -tw / 2.0f, ih / 2.0f + th, tw, th, mvp); break;
        case INDOOR_POS_LEFT: DrawQuad(*renderer, *text, -iw / 2.0f - tw, th / 2.0f, tw, th, mvp); break;
        default: break;
    }
}

int CPoiIndoorMarkLayer::GetPOIScreenRect(const sIndoorPoiMark* mark, CVRect& iconRect, CVRect& textRect,
                                          int& hasIcon, int& hasText) {
    hasIcon = hasText = 0;
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!mark || !camera) return 0;
    unsigned sizes[4] = {0, 0, 0, 0};
    ImageTextrueRes* text = mark->textKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->textKey);
    ImageTextrueRes* icon = mark->iconKey.IsEmpty() ? nullptr : GetImageFromGroup(mark->iconKey);
    if (text) sizes[0] = text->width, sizes[1] = text->height;
    if (icon) sizes[2] = icon->width, sizes[3] = icon->height;
    if (!text && !icon) return 0;
    double cx, cy;
    float overlook;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        cx = m_keptX;
        cy = m_keptY;
        overlook = m_keptOverlook;
    }
    const _VDPoint at{static_cast<double>(mark->x), static_cast<double>(mark->y)};
    const float z = GetPoiHeight(mark->floor, at, 0, 0);
    float sx = 0.0f, sy = 0.0f;
    if (!camera->world2Screen(static_cast<float>(mark->x - cx), static_cast<float>(mark->y - cy), z, sx, sy)) return 0;
    const float k =
        camera->get2DScale(_VPoint{static_cast<int>(sx), static_cast<int>(sy)}, overlook) * camera->getDpiScale();
    if (icon) {
        const int hw = static_cast<int>(static_cast<float>(sizes[2]) * k) >> 1;
        const int hh = static_cast<int>(static_cast<float>(sizes[3]) * k) >> 1;
        iconRect = CVRect(static_cast<int>(sx - hw), static_cast<int>(sy - hh), static_cast<int>(sx + hw),
                          static_cast<int>(sy + hh));
        hasIcon = 1;
    }
    if (!text) return 1;
    const int tw = static_cast<int>(static_cast<float>(sizes[0]) * k);
    const int th = static_cast<int>(static_cast<float>(sizes[1]) * k);
    if (!icon) {
        textRect = CVRect(static_cast<int>(sx - (tw >> 1)), static_cast<int>(sy - (th >> 1)),
                          static_cast<int>(sx + (tw >> 1)), static_cast<int>(sy + (th >> 1)));
        hasText = 1;
        return 1;
    }
    const int g = static_cast<int>(static_cast<float>(std::max(sizes[2], sizes[3]) / 2u) * k);
    const int hcl = static_cast<int>(sx - (tw >> 1)), hcr = hcl + tw;
    const int vct = static_cast<int>(sy - (th >> 1)), vcb = vct + th;
    switch (mark->textPos) {
        case INDOOR_POS_BELOW: {
            const int top = static_cast<int>(sy + g);
            textRect = CVRect(hcl, top, hcr, top + th);
            break;
        }
        case INDOOR_POS_RIGHT: {
            const int left = static_cast<int>(sx + g);
            textRect = CVRect(left, vct, left + tw, vcb);
            break;
        }
        case INDOOR_POS_ABOVE: {
            const int bottom = static_cast<int>(sy - g);
            textRect = CVRect(hcl, bottom - th, hcr, bottom);
            break;
        }
        case INDOOR_POS_LEFT: {
            const int right = static_cast<int>(sx - g);
            textRect = CVRect(right - tw, vct, right, vcb);
            break;
        }
        case INDOOR_POS_NONE: textRect = CVRect(hcl, vct, hcr, vcb); break;
        default: return 0;
    }
    hasText = 1;
    return 1;
}

int CPoiIndoorMarkLayer::GetNearlyObjIDPrecisely(CVBundle& out, _VDPoint& point, unsigned int distance) {
    if (!IsClickable() || !IsShown() || !GetRenderEngine()) return 0;
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!camera) return 0;
    {
        CMapControlLink::Pin pin = PinMapControl();
        if (!pin || CPOIIndoorData::RoundLevel(pin->GetMapStatus(1).level) <= 16) return 0;
    }
    auto* shown = static_cast<CPOIIndoorData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) return 0;
    double cx, cy;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        cx = m_keptX;
        cy = m_keptY;
    }
    float fx = 0.0f, fy = 0.0f;
    if (!camera->world2Screen(static_cast<float>(point.x - cx), static_cast<float>(point.y - cy), 0.0f, fx, fy))
        return 0;
    const int px = static_cast<int>(fx), py = static_cast<int>(fy);
    const sIndoorPoiMark* hit = nullptr;
    POSITION pos = shown->Marks().GetStartPosition();
    while (pos && !hit) {
        void* value = nullptr;
        shown->Marks().GetNextAssoc(pos, value);
        const auto* mark = static_cast<const sIndoorPoiMark*>(value);
        CVRect icon, text;
        int hasIcon = 0, hasText = 0;
        if (!GetPOIScreenRect(mark, icon, text, hasIcon, hasText)) continue;
        if ((hasText && text.PtInRect(px, py)) || (hasIcon && icon.PtInRect(px, py))) hit = mark;
    }
    if (!hit || hit->text.IsEmpty()) return 0;
    CVString ud;
    if (hit->uid0 != 0 || hit->uid1 != 0) {
        char buffer[32] = {0};
        if (_tavmo_vi::FcryptUidCodec_encode(buffer, 31, hit->uid0, hit->uid1) < 0) return 0;
        ud = CVString(buffer);
    }
    out.Clear();
    CVBundle item;
    item.SetInt(CVString("ty"), 17);
    item.SetInt(CVString("dis"), static_cast<int>(distance));
    item.SetString(CVString("ud"), ud);
    item.SetString(CVString("tx"), hit->text);
    item.SetString(CVString("bid"), hit->buildingId);
    item.SetInt(CVString("onlineType"), hit->onlineType);
    CVString geo;
    CComplexPt where(hit->x, hit->y);
    if (CComplexPt::ComplexPtToJson(where, geo) && !geo.IsEmpty()) {
        const float z = hit->floor > 1 ? static_cast<float>(hit->floor - 1) * CPOIIndoorData::kFloorHeight : 0.0f;
        item.SetString(CVString("geo"), geo);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_lastHitId = ud;
            m_lastHitHeight = z;
        }
        item.SetFloat(CVString("geoz"), z);
        item.SetBool(CVString("indoorpoi"), true);
    }
    CVArray<CVBundle> dataset;
    dataset.Add(item);
    out.SetBundleArray(CVString("dataset"), dataset);
    return 1;
}

float CPoiIndoorMarkLayer::GetPOIHeight(float level, CVString& id, _VDPoint& point) {
    const int L = CPOIIndoorData::RoundLevel(level);
    if (L <= 17) return 0.0f;
    float height;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (id != m_lastHitId) return 0.0f;
        height = m_lastHitHeight;
    }
    CMapControlLink::Pin pin = PinMapControl();
    IVBasemapIndoorLayerInterface* indoor = IndoorLayer(pin.get());
    if (!indoor) return 0.0f;
    if (L == 18) return height;
    return indoor->IsPointInFocusIDRUpOutlines(point) ? height : 0.0f;
}

}  // namespace _tavmo_framework

VHRESULT IVBasemappoiIndoorFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CPoiIndoorMarkLayer>(iid, out);
}
