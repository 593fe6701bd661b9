#include "app/map/basemap/vmap/heatmap/SDKHeatMapLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

VHRESULT IVSDKHeatMapLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CSDKHeatMapLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

constexpr int kGridMin = -(1 << 25);
constexpr int kGridMax = 1 << 25;

std::string KeyText(int x, int y, int zoom) {
    char text[48];
    std::snprintf(text, sizeof text, "%d_%d_%d", x, y, zoom);
    return text;
}

}  // namespace

// --- Layer data --------------------------------------------------------------

void CSDKHeatMapLayerData::SetLayer(CSDKHeatMapLayer* layer) {
    m_layer = layer;
    m_pOwnerLayer = layer;
}

void CSDKHeatMapLayerData::SetData(CSDKHeatMapLayerDataModel** models, int count, CMapStatus&) {
    Release();
    if (!models || count <= 0) return;
    m_tiles.SetSize(0, count);
    for (int i = 0; i < count; ++i) {
        if (!models[i]) continue;
        auto* copy = _tavmo_vi::VNew<CSDKHeatMapLayerDataModel>(1, __FILE__, __LINE__);
        if (!copy) continue;
        copy->Copy(*models[i]);
        m_tiles.Add(copy);
    }
}

void CSDKHeatMapLayerData::Release() {
    for (int i = 0; i < m_tiles.GetSize(); ++i) _tavmo_vi::VDelete(m_tiles[i]);
    m_tiles.RemoveAll();
}

// --- Layer -------------------------------------------------------------------

CSDKHeatMapLayer::CSDKHeatMapLayer() {
    for (CSDKHeatMapLayerData& d : m_data) d.SetLayer(this);
    m_tileLock.Create("data_model_array_lock", 1);
    m_keptLock.Create("heatmap_texture_lock", 1);
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], nullptr);
    m_tiles.SetSize(0, 256);
    Show(0);
}

CSDKHeatMapLayer::~CSDKHeatMapLayer() {
    ClearLayer();
    for (CSDKHeatMapLayerData& d : m_data) d.Release();
    ClearCache();
}

VHRESULT CSDKHeatMapLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

int CSDKHeatMapLayer::TileSide(int level) { return level >= 3 && level <= 22 ? 1 << (26 - level) : 0; }

void CSDKHeatMapLayer::DeleteTiles() {
    for (int i = 0; i < m_tiles.GetSize(); ++i) _tavmo_vi::VDelete(m_tiles[i]);
    m_tiles.RemoveAll();
}

int CSDKHeatMapLayer::TileCount() {
    CVMutexLock lock(m_tileLock);
    return m_tiles.GetSize();
}

int CSDKHeatMapLayer::KeptTextures() {
    CVMutexLock lock(m_keptLock);
    return static_cast<int>(m_kept.size());
}

void CSDKHeatMapLayer::ClearLayer() {
    {
        CVMutexLock lock(m_tileLock);
        DeleteTiles();
    }
    SetNeedLoadState(LOAD_UPDATE);
}

void CSDKHeatMapLayer::ClearCache() {
    std::vector<std::string> keys;
    {
        CVMutexLock lock(m_keptLock);
        for (const auto& k : m_kept) keys.push_back(k.first);
        m_kept.clear();
    }
    for (const std::string& k : keys) ReleaseTextrueFromGroup(CVString(k.c_str()));
}

void CSDKHeatMapLayer::QueryData(unsigned short level, CVRect* rect) {
    if (!rect || rect->right <= rect->left || rect->top <= rect->bottom) return;
    if (rect->right < kGridMin || rect->left > kGridMax || rect->top < kGridMin || rect->bottom > kGridMax) return;
    const int t = TileSide(level);
    DeleteTiles();
    if (t == 0) return;
    const long long left = std::max(rect->left, kGridMin), right = std::min(rect->right, kGridMax);
    const long long bottom = std::max(rect->bottom, kGridMin), top = std::min(rect->top, kGridMax);
    const long long x0 = left - (left - kGridMin) % t, y0 = bottom - (bottom - kGridMin) % t;
    long long dropped = 0;
    for (long long y = y0; y < top; y += t) {
        for (long long x = x0; x < right; x += t) {
            if (m_tiles.GetSize() >= kMaxTiles) {
                ++dropped;
                continue;
            }
            auto* m = _tavmo_vi::VNew<CSDKHeatMapLayerDataModel>(1, __FILE__, __LINE__);
            if (!m) return;
            m->zoom = level;
            m->tile_width = m->tile_height = t;
            m->left = static_cast<int>(x);
            m->bottom = static_cast<int>(y);
            m->right = static_cast<int>(x + t);
            m->top = static_cast<int>(y + t);
            m->tile_x = m->left / t;
            m->tile_y = m->bottom / t;
            m->key = CVString(KeyText(m->tile_x, m->tile_y, m->zoom).c_str());
            m_tiles.Add(m);
        }
    }
    if (dropped > 0)
        CVLog::Log(_tavmo_vi::kLogWarn, "heat map: %lld tiles of the view left out (at most %d)", dropped, kMaxTiles);
}

int CSDKHeatMapLayer::Req(CMapStatus& status) {
    const int need = IsNeedLoad(status);
    if (need == LOAD_SWAP_PENDING) {
        Continue(16);
        return 1;
    }
    if (need == LOAD_NONE) return 0;
    SetNeedLoadState(LOAD_NONE);
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<CSDKHeatMapLayerData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!ready) return 0;
        m_dataControl.CancelSwap();
        CVMutexLock tiles(m_tileLock);
        const CVPoint* g = status.geoBound;
        CVRect view;
        view.left = std::min({g[0].x, g[1].x, g[2].x, g[3].x});
        view.right = std::max({g[0].x, g[1].x, g[2].x, g[3].x});
        view.bottom = std::min({g[0].y, g[1].y, g[2].y, g[3].y});
        view.top = std::max({g[0].y, g[1].y, g[2].y, g[3].y});
        const float l = status.level;
        const int level = static_cast<int>(l < 0.0f ? l - 0.5f : l + 0.5f);
        QueryData(static_cast<unsigned short>(level), &view);
        ready->SetData(m_tiles.GetData(), m_tiles.GetSize(), status);
    }
    // Asks the controller for a frame: outside the layer's locks.
    m_dataControl.SwapBuffers();
    return 1;
}

void CSDKHeatMapLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) return;
    int wait = 0;
    auto* data = static_cast<CSDKHeatMapLayerData*>(m_dataControl.GetShowData(status, wait));
    if (!data) return;
    ++m_frame;
    for (int i = 0; i < data->GetCount(); ++i) DrawOneItem(data->GetData()[i], status);
    if (TrimTextures(status)) {
        CMapControlLink::Pin map = PinMapControl();
        _tavmo_vi::vi_map::CVMsg::PostMessage(kTextureMessage, 0, 0, map.get());
    }
}

int CSDKHeatMapLayer::FetchImage(CSDKHeatMapLayerDataModel* m) {
    VLayerDataCallback fn = m_callback.load();
    if (!fn) return 0;
    CVBundle request;
    request.SetInt(CVString("x"), m->tile_x);
    request.SetInt(CVString("y"), m->tile_y);
    request.SetInt(CVString("zoom"), m->zoom);
    request.SetInt(CVString("layer_type"), kRequestType);
    int type = kRequestType;
    void* typeRef = &type;
    const int answered = fn(request, reinterpret_cast<unsigned long>(this), typeRef);
    void* block = request.GetHandle(CVString("image_data"));
    if (!answered || !block) {
        _tavmo_vi::CVMem::Deallocate(block);
        return 0;
    }
    const int w = request.GetInt(CVString("image_width")), h = request.GetInt(CVString("image_height"));
    const CVString lengthKey("image_data_len");
    // The bridge's length may come as a long or an int.
    const long long length =
        request.ContainsKey(lengthKey) ? std::max(request.GetLong(lengthKey), static_cast<long long>(request.GetInt(lengthKey))) : -1;
    const bool sized = w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide;
    const long long bytes = sized ? static_cast<long long>(w) * h * 4 : 0;
    if (!sized || length < bytes) {
        CVLog::Log(_tavmo_vi::kLogWarn, "heat map: tile %d_%d_%d answer of %d x %d with %lld bytes skipped",
                   m->tile_x, m->tile_y, m->zoom, w, h, length);
        _tavmo_vi::CVMem::Deallocate(block);
        return 0;
    }
    m->image_data = block;
    m->image_width = w;
    m->image_height = h;
    void* copy = _tavmo_vi::CVMem::Allocate(static_cast<size_t>(bytes), __FILE__, __LINE__);
    if (copy) std::memcpy(copy, block, static_cast<size_t>(bytes));
    _tavmo_vi::CVMem::Deallocate(block);
    m->image_data = nullptr;
    if (!copy) return 0;
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, static_cast<unsigned>(w), static_cast<unsigned>(h), copy,
                        &_tavmo_vi::CVMem::Deallocate, nullptr);
    image->SetPremultipliedAlpha(true);
    ImageTextrueRes* entry = GetImageFromGroup(m->key);
    if (entry && entry->texture) return 1;
    if (!entry && !AddImageToGroup(m->key, image)) return 0;
    entry = AttachImageToGroup(m->key, image, false);
    return entry && entry->texture ? 1 : 0;
}

void CSDKHeatMapLayer::DrawOneItem(CSDKHeatMapLayerDataModel* m, CMapStatus& status) {
    if (!m) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    ImageTextrueRes* entry = GetImageFromGroup(m->key);
    if (!entry || !entry->texture) {
        if (!FetchImage(m)) return;
        entry = GetImageFromGroup(m->key);
        if (!entry || !entry->texture) return;
    }
    {
        CVMutexLock lock(m_keptLock);
        m_kept[KeyText(m->tile_x, m->tile_y, m->zoom)] = m_frame;
    }
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!renderer || !engine->m_camera || entry->textureWidth == 0 || entry->textureHeight == 0) return;
    const double s = std::pow(2.0, 18.0 - static_cast<double>(status.level));
    const float w = static_cast<float>(m->tile_width / s), h = static_cast<float>(m->tile_height / s);
    const float u = static_cast<float>(entry->width) / static_cast<float>(entry->textureWidth);
    const float v = static_cast<float>(entry->height) / static_cast<float>(entry->textureHeight);
    const _VPointF3 quad[4] = {{0.0f, 0.0f, 0.0f}, {0.0f, h, 0.0f}, {w, h, 0.0f}, {w, 0.0f, 0.0f}};
    const _VPointF2 uv[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    _tavmo_vi::RenderMatrix model;
    model.setTranslatef(static_cast<float>((m->left - status.centerX) / s),
                        static_cast<float>((m->bottom - status.centerY) / s), 0.0f);
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    renderer->Draw(entry->texture, quad, uv, 4, 1.0f, 0, mvp);
}

int CSDKHeatMapLayer::TrimTextures(const CMapStatus& status) {
    const int limit = TextureLimit(status.screenRect.right - status.screenRect.left,
                                   std::abs(status.screenRect.bottom - status.screenRect.top));
    std::vector<std::string> dropped;
    {
        CVMutexLock lock(m_keptLock);
        if (static_cast<int>(m_kept.size()) <= limit) return 0;
        std::vector<std::pair<unsigned long long, std::string>> byAge;
        byAge.reserve(m_kept.size());
        for (const auto& k : m_kept) byAge.emplace_back(k.second, k.first);
        const size_t excess = m_kept.size() - static_cast<size_t>(limit);
        std::partial_sort(byAge.begin(), byAge.begin() + static_cast<long>(excess), byAge.end());
        for (size_t i = 0; i < excess; ++i) {
            m_kept.erase(byAge[i].second);
            dropped.push_back(byAge[i].second);
        }
    }
    for (const std::string& k : dropped) ReleaseTextrueFromGroup(CVString(k.c_str()));
    ReleaseImageRes();
    return 1;
}

}  // namespace _tavmo_framework
