#include "app/map/basemap/vmap/vcarcompasslayer/CarCompassLayer.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/VDeviceAPINavi.h"

using namespace _tavmo_vi;

VHRESULT IVCarCompassFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CCarCompassLayer>(iid, out);
}

namespace {

tagCompassDrawParam CarCompassEntry(const CVBundle& e, const char* name, int style, int kind) {
    tagCompassDrawParam r;
    const CVString kx("x"), ky("y"), kHide("hidetime");
    if (e.ContainsKey(kx)) r.x = e.GetInt(kx);
    if (e.ContainsKey(ky)) r.y = e.GetInt(ky);
    r.icon_name = CVString(name);
    r.texture_key = r.icon_name;
    r.style_id = style;
    r.width = 28;
    r.height = 92;
    // No "hidetime": 0 (the layer never fades the needle).
    if (e.ContainsKey(kHide)) r.hidetime = e.GetInt(kHide);
    r.duration = 2000;
    r.alpha = 0.0f;
    r.is_background = kind;
    return r;
}

int CarCompassTruncate(double v) {
    int out = 0;
    return _tavmo_framework::NaviFastMath::ToInt32(v, out) ? out : 0;
}

}  // namespace

// ---- data

CCarCompassData::~CCarCompassData() { Release(); }

void CCarCompassData::SetData(CVBundle& bundle, CMapStatus& status, int minimap) {
    const CVArray<CVBundle>* set = bundle.GetBundleArray(CVString("dataset"));
    if (!set) return;
    int entries = set->GetSize();
    if (entries > kMaxCompasses) {
        CVLog::Log(kLogWarn, "car compass: %d compasses handed over, %d kept", entries, kMaxCompasses);
        entries = kMaxCompasses;
    }
    CVArray<tagCompassDrawParam> compasses;
    CVArray<tagScaleDrawParam> scales;
    const CVString scaleText = CVCMMap::Utf8ToUnicode("0\xE7\xB1\xB3");
    for (int i = 0; i < entries; ++i) {
        const CVBundle& e = (*set)[i];
        compasses.Add(CarCompassEntry(e, "IconCompass_BackGround", kDialStyle, 1));
        compasses.Add(CarCompassEntry(e, "IconCompass", kNeedleStyle, 0));
        tagScaleDrawParam s;
        s.x = compasses[compasses.GetSize() - 1].x;
        s.y = compasses[compasses.GetSize() - 1].y;
        s.text = scaleText;
        s.level = CarCompassTruncate(status.level);
        scales.Add(s);
    }
    m_compasses.Swap(compasses);
    IVStyleInterface* style = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    for (int i = 0; style && i < m_compasses.GetSize(); ++i) {
        tagCompassDrawParam& r = m_compasses[i];
        if (r.style_id == 0) continue;
        auto* icon = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(r.style_id));
        if (!icon || icon->strImage.IsEmpty()) continue;
        r.texture_key = icon->strImage;
        const CVString key = minimap ? CVString(CCarCompassLayer::kMinimapPrefix) + icon->strImage : icon->strImage;
        ImageTextrueRes* res = m_pOwnerLayer->AddTextrueToGroup(key, icon, nullptr, static_cast<EMAPSCENE>(0));
        if (!res) continue;
        m_taken.push_back(key);
        r.width = static_cast<int>(res->width);
        r.height = static_cast<int>(res->height);
    }
    m_scales.Swap(scales);
}

void CCarCompassData::Release() {
    if (m_pOwnerLayer)
        for (const CVString& key : m_taken) m_pOwnerLayer->ReleaseTextrueFromGroup(key);
    m_taken.clear();
    m_compasses.RemoveAll();
}

// ---- layer

CCarCompassLayer::CCarCompassLayer() {
    for (CCarCompassData& d : m_data) d.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    Show(1);
    vi_navi::CVUtilsScreen::GetScreenDensityDpi(m_dpi);
}

CCarCompassLayer::~CCarCompassLayer() { ClearLayer(); }

VHRESULT CCarCompassLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void CCarCompassLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    if (callback) m_callback.store(callback, std::memory_order_release);
}

int CCarCompassLayer::Req(CMapStatus& status) {
    IsNeedLoad(status);
    const VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    if (GetNeedLoadState() == LOAD_NONE || !callback) return 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* ready = static_cast<CCarCompassData*>(m_dataControl.GetBufferData(DATA_READY))) ready->Release();
        m_dataControl.CancelSwap();
    }
    // The host's callback, with no lock held.
    CVBundle bundle;
    const int answered = callback(bundle, reinterpret_cast<unsigned long>(this), m_dataHandle);
    if (answered) {
        bool filled = false;
        {
            CVMutexLock lock(m_dataControl.Mutex());
            if (auto* ready = static_cast<CCarCompassData*>(m_dataControl.GetBufferData(DATA_READY))) {
                ready->Release();
                ready->SetData(bundle, status, IsMinimap());
                filled = true;
            }
        }
        if (filled) m_dataControl.SwapBuffers();
    }
    SetNeedLoadState(LOAD_NONE);
    return 1;
}

void CCarCompassLayer::ClearLayer() {
    CVMutexLock lock(m_dataControl.Mutex());
    for (CCarCompassData& d : m_data) d.Release();
}

void CCarCompassLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return;
    int wait = 0;
    if (!m_dataControl.GetShowData(status, wait)) return;
    // Under the lock: ClearLayer may empty the shown set from another thread.
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CCarCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) return;
    CVArray<tagCompassDrawParam>& entries = shown->GetData();
    for (int i = 0; i < entries.GetSize(); ++i)
        if (entries[i].is_background == 0) DrawCompassParam(entries[i], status);
}

void CCarCompassLayer::DrawCompassParam(tagCompassDrawParam& entry, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    const float s = m_dpi > 180 ? 1.0f : 0.5f;
    entry.alpha = 1.0f;
    if (entry.texture_key.IsEmpty()) return;
    const CVString key = IsMinimap() ? CVString(kMinimapPrefix) + entry.texture_key : entry.texture_key;
    ImageTextrueRes* res = GetImageFromGroup(key);
    if (!res) return;
    if (!res->texture) {
        IVStyleInterface* style = GetStyle();
        auto* icon = style ? static_cast<tagMapDisStyle*>(style->GetPointDrawParam(entry.style_id)) : nullptr;
        if (!icon) return;
        res = AttachTextrueToGroup(key, icon, nullptr, static_cast<EMAPSCENE>(0));
    }
    if (!res || !res->texture || !res->texture->isTextureValid()) return;
    const float tw = static_cast<float>(res->width), th = static_cast<float>(res->height);
    const float TW = static_cast<float>(res->textureWidth), TH = static_cast<float>(res->textureHeight);
    if (!(TW > 0.0f) || !(TH > 0.0f)) return;
    const float w = tw * s, h = th * s;
    const _VPointF3 corners[4] = {{-w / 2, -h / 2, 0.0f}, {-w / 2, h / 2, 0.0f}, {w / 2, h / 2, 0.0f}, {w / 2, -h / 2, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, th / TH}, {0.0f, 0.0f}, {tw / TW, 0.0f}, {tw / TW, th / TH}};
    if (!status.screenRect.PtInRect(CVPoint(entry.x, entry.y))) return;
    std::shared_ptr<vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!renderer) return;
    const RenderCamera& camera = *engine->m_camera;
    float dpi = camera.getDpiScale();
    if (!(dpi > 0.0f)) dpi = 1.0f;
    const int halfW = CarCompassTruncate(status.screenRect.Width() * 0.5);
    const int halfH = CarCompassTruncate(status.screenRect.Height() * 0.5);
    RenderMatrix model;
    model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
    model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
    // Screen y grows downward, the model's upward.
    model.setTranslatef((static_cast<float>(entry.x - halfW) - status.xOffset) / dpi,
                        (static_cast<float>(halfH - entry.y) - status.yOffset) / dpi, 0.0f);
    model.setRotatef(status.overlooking, 1.0f, 0.0f, 0.0f);
    model.setRotatef(status.rotation, 0.0f, 0.0f, 1.0f);
    float mvp[16];
    camera.getMVPMatrix(model, mvp);
    renderer->Draw(res->texture, corners, uv, 4, entry.alpha, 0u, mvp);
}

int CCarCompassLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    if (!IsClickable() || !IsShown()) return 0;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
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
    const CVPoint screen(CarCompassTruncate(sx), CarCompassTruncate(sy));
    if (!kept.screenRect.PtInRect(screen)) return 0;
    float dpi = engine->m_camera->getDpiScale();
    if (!(dpi > 0.0f)) dpi = 1.0f;
    bool hit = false;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CCarCompassData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown) return 0;
        hit = CCompassLayer::HitsEntry(shown->GetData(), screen, dpi);
    }
    if (!hit) return 0;
    CCompassLayer::FillHitResult(result);
    return 1;
}
