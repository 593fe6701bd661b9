#include "app/map/basemap/vmap/compass/CompassLayer.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

VHRESULT IVCompassFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CCompassLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

const char* const kBackgroundIcon = "IconCompass_BackGround";
const char* const kNeedleIcon = "IconCompass";

tagCompassDrawParam NewRecord(const char* icon, int style, int background) {
    tagCompassDrawParam r;
    r.icon_name = CVString(icon);
    r.texture_key = r.icon_name;
    r.style_id = style;
    r.width = 28;
    r.height = 92;
    r.duration = 2000;
    r.alpha = 0.0f;
    r.is_background = background;
    return r;
}

bool NearZero(double v) { return v > -CCompassLayer::kAngleEpsilon && v < CCompassLayer::kAngleEpsilon; }

}  // namespace

// ---- data

CCompassData::~CCompassData() { Release(); }

void CCompassData::SetData(CVBundle& bundle, CMapStatus&) {
    const CVArray<CVBundle>* set = bundle.GetBundleArray(CVString("dataset"));
    if (!set) return;
    int entries = set->GetSize();
    if (entries > kMaxCompasses) {
        CVLog::Log(_tavmo_vi::kLogWarn, "compass: %d compasses handed over, %d kept", entries, kMaxCompasses);
        entries = kMaxCompasses;
    }
    CVArray<tagCompassDrawParam> records;
    const CVString kx("x"), ky("y"), kHide("hidetime");
    for (int i = 0; i < entries; ++i) {
        const CVBundle& e = (*set)[i];
        for (int background = 1; background >= 0; --background) {
            tagCompassDrawParam r = background ? NewRecord(kBackgroundIcon, kBackgroundStyle, 1)
                                               : NewRecord(kNeedleIcon, kNeedleStyle, 0);
            if (e.ContainsKey(kx)) r.x = e.GetInt(kx);
            if (e.ContainsKey(ky)) r.y = e.GetInt(ky);
            if (e.ContainsKey(kHide)) r.hidetime = e.GetInt(kHide);
            records.Add(r);
        }
    }
    IVStyleInterface* style = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    for (int i = 0; style && i < records.GetSize(); ++i) {
        tagCompassDrawParam& r = records[i];
        if (r.style_id == 0) continue;
        auto* icon = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(r.style_id));
        if (!icon || icon->strImage.IsEmpty()) continue;
        const CVString key = icon->GetKey(nullptr);
        ImageTextrueRes* res = m_pOwnerLayer->AddTextrueToGroup(key, icon, nullptr, static_cast<EMAPSCENE>(0));
        if (!res) continue;
        // The key is kept only with the reference the group gave for it.
        r.texture_key = key;
        r.width = static_cast<int>(res->width);
        r.height = static_cast<int>(res->height);
    }
    m_records.Swap(records);
}

void CCompassData::Release() {
    for (int i = 0; i < m_records.GetSize(); ++i) {
        const tagCompassDrawParam& r = m_records[i];
        // A record without a style texture keeps its icon name, which holds no reference.
        if (m_pOwnerLayer && !r.texture_key.IsEmpty() && r.texture_key != r.icon_name)
            m_pOwnerLayer->ReleaseTextrueFromGroup(r.texture_key);
    }
    m_records.RemoveAll();
}

// ---- layer

CCompassLayer::CCompassLayer() {
    for (CCompassData& d : m_data) d.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_updateType.store(0, std::memory_order_release);
    Show(1);
}

CCompassLayer::~CCompassLayer() { ClearLayer(); }

VHRESULT CCompassLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CCompassLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    if (callback) m_pfnCallback.store(callback, std::memory_order_release);
}

int CCompassLayer::Req(CMapStatus& status) {
    IsNeedLoad(status);
    if (GetNeedLoadState() == LOAD_NONE) return 0;
    VLayerDataCallback callback = m_pfnCallback.load(std::memory_order_acquire);
    if (!callback) return 0;
    // The callback is the host's: called before the lock is taken.
    CVBundle bundle;
    if (!callback(bundle, reinterpret_cast<unsigned long>(this), m_pCallbackContext)) return 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<CCompassData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!ready) return 0;
        m_dataControl.CancelSwap();
        ready->Release();
        ready->SetData(bundle, status);
    }
    m_dataControl.SwapBuffers();
    SetNeedLoadState(LOAD_NONE);
    return 1;
}

void CCompassLayer::ClearLayer() {
    CVMutexLock lock(m_dataControl.Mutex());
    for (CCompassData& d : m_data) d.Release();
}

bool CCompassLayer::IsRotated(const CMapStatus& status) {
    return !NearZero(static_cast<double>(status.rotation)) || !NearZero(static_cast<double>(status.overlooking));
}

void CCompassLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return;
    int wait = 0;
    if (!m_dataControl.GetShowData(status, wait)) return;
    // Under the lock: ClearLayer may empty the shown buffer from another thread.
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) return;
    CVArray<tagCompassDrawParam>& records = shown->GetData();
    for (int i = 0; i < records.GetSize(); ++i) {
        if (records[i].is_background == 1)
            DrawCompassBackGroundParam(records[i], status);
        else if (records[i].is_background == 0)
            DrawCompassParam(records[i], status);
    }
}

void CCompassLayer::DrawCompassParam(tagCompassDrawParam& record, CMapStatus& status) {
    DrawRecord(record, status, true);
}

void CCompassLayer::DrawCompassBackGroundParam(tagCompassDrawParam& record, CMapStatus& status) {
    DrawRecord(record, status, false);
}

void CCompassLayer::DrawRecord(tagCompassDrawParam& record, CMapStatus& status, bool needle) {
    const bool rotated = IsRotated(status);
    if (rotated)
        record.alpha = 1.0f;
    else if (NearZero(record.alpha))
        return;
    if (record.texture_key.IsEmpty()) return;
    ImageTextrueRes* res = GetImageFromGroup(record.texture_key);
    if (!res) return;
    if (!res->texture) {
        IVStyleInterface* style = GetStyle();
        auto* icon = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(record.style_id)) : nullptr;
        if (!icon) return;
        res = AttachTextrueToGroup(record.texture_key, icon, nullptr, static_cast<EMAPSCENE>(0));
    }
    if (!res || !res->texture || !res->texture->isTextureValid()) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;

    const float w = static_cast<float>(res->width), h = static_cast<float>(res->height);
    const float tw = static_cast<float>(res->textureWidth), th = static_cast<float>(res->textureHeight);
    if (!(tw > 0.0f) || !(th > 0.0f)) return;
    const _VPointF3 corners[4] = {{-w / 2, -h / 2, 0.0f}, {-w / 2, h / 2, 0.0f}, {w / 2, h / 2, 0.0f}, {w / 2, -h / 2, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, h / th}, {0.0f, 0.0f}, {w / tw, 0.0f}, {w / tw, h / th}};

    const int halfW = status.screenRect.Width() / 2, halfH = status.screenRect.Height() / 2;
    float s = camera.getDpiScale();
    if (!(s > 0.0f)) s = 1.0f;
    _tavmo_vi::RenderMatrix model;
    model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    model.setTranslatef((static_cast<float>(record.x - halfW) - status.xOffset) / s,
                        (static_cast<float>(halfH - record.y) - status.yOffset) / s, 0.0f);
    if (needle) model.setRotatef(status.rotation, 0.0f, 0.0f, 1.0f);

    if (rotated) {
        record.fading = 0;
        record.alpha = 1.0f;
    } else {
        const unsigned int now = V_GetTickCount();
        if (!record.fading) {
            record.fading = 1;
            record.hidetime = static_cast<int>(now - kFadeLead);
        }
        if (!NearZero(record.alpha)) {
            const unsigned int elapsed = now - static_cast<unsigned int>(record.hidetime);
            record.alpha = elapsed > kFadeMs
                               ? 0.0f
                               : std::max(0.0f, 1.0f - static_cast<float>(elapsed) / static_cast<float>(kFadeMs));
        }
    }
    float mvp[16];
    camera.getMVPMatrix(model, mvp);
    renderer->Draw(res->texture, corners, uv, 4, record.alpha, 0u, mvp);
}

// ---- hit tests

int CCompassLayer::HitScreen(CVBundle& result, const CVPoint& screen, const CMapStatus& kept) {
    if (!kept.screenRect.PtInRect(screen)) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    float s = engine->m_camera->getDpiScale();
    if (!(s > 0.0f)) s = 1.0f;
    bool hit = false;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown) return 0;
        hit = HitsEntry(shown->GetData(), screen, s);
    }
    if (!hit) return 0;
    FillHitResult(result);
    return 1;
}

bool CCompassLayer::HitsEntry(const CVArray<tagCompassDrawParam>& entries, const CVPoint& screen, float dpiScale) {
    for (int i = 0; i < entries.GetSize(); ++i) {
        const tagCompassDrawParam& r = entries[i];
        const int half = static_cast<int>(static_cast<float>(std::max(r.width, r.height) / 2) * dpiScale);
        const CVRect square(r.x - half, r.y - half, r.x + half, r.y + half);
        if (square.PtInRect(screen)) return true;
    }
    return false;
}

void CCompassLayer::FillHitResult(CVBundle& result) {
    CVBundle entry;
    entry.SetInt(CVString("dis"), 0);
    entry.SetInt(CVString("ty"), 19);
    entry.SetString(CVString("tx"), CVString("Compass"));
    CVArray<CVBundle> set;
    set.Add(entry);
    result.SetBundleArray(CVString("dataset"), set);
}

int CCompassLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int, CVPoint& screen) {
    if (!IsClickable() || !IsShown()) return 0;
    CMapStatus kept;
    {
        CMapControlLink::Pin map = PinMapControl();
        if (!map) return 0;
        kept = map->GetMapStatus(0);
    }
    (void)point;
    return HitScreen(result, screen, kept);
}

int CCompassLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return 0;
    CMapStatus kept;
    {
        CMapControlLink::Pin map = PinMapControl();
        if (!map) return 0;
        kept = map->GetMapStatus(0);
    }
    float sx = 0.0f, sy = 0.0f;
    if (!engine->m_camera->world2Screen(static_cast<float>(point.x - kept.centerX),
                                        static_cast<float>(point.y - kept.centerY), 0.0f, sx, sy) ||
        !std::isfinite(sx) || !std::isfinite(sy))
        return 0;
    const CVPoint screen(static_cast<int>(sx), static_cast<int>(sy));
    return HitScreen(result, screen, kept);
}

}  // namespace _tavmo_framework
