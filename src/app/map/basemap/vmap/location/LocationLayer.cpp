#include "app/map/basemap/vmap/location/LocationLayer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

VHRESULT IVLocationLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CLocationLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

CVString Key(const char* s) { return CVString(s); }

CVString StringOr(const CVBundle& b, const char* key, const char* fallback) {
    const CVString* s = b.GetString(Key(key));
    return s ? *s : CVString(fallback);
}

int IntOr(const CVBundle& b, const char* key, int fallback) {
    const CVString k = Key(key);
    return b.ContainsKey(k) ? b.GetInt(k) : fallback;
}

// Truncation toward zero into the int range.
long long Trunc(double v) {
    if (!(v == v)) return 0;
    return static_cast<long long>(std::max(-2.0e9, std::min(2.0e9, std::trunc(v))));
}

}  // namespace

CLocationLayer::CLocationLayer() {
    for (CLocationData& d : m_locationData) d.SetOwner(this);
    m_updateType.store(0, std::memory_order_release);
    Show(1);
    m_dataControl.InitDataControl(&m_locationData[0], &m_locationData[1], nullptr);
}

CLocationLayer::~CLocationLayer() {
    ClearLayer();
    m_areaMvpUniforms.reset();
    m_areaColorUniforms.reset();
    m_areaRenderStates = _tavmo_vi::RenderStates();
    m_lastLocation.RemoveAll();
}

VHRESULT CLocationLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CLocationLayer::SetDataCallBackFunc(VLayerDataCallback callback) {
    if (callback) m_dataCallback.store(callback, std::memory_order_release);
}

int CLocationLayer::BeginLocationAnimation() {
    m_animationArmed.store(1, std::memory_order_release);
    return 1;
}

void CLocationLayer::ReadMarks(const CVBundle& bundle, LocationEntries& out) {
    const CVArray<CVBundle>* marks = bundle.GetBundleArray(Key("data"));
    if (!marks) return;
    for (int i = 0; i < marks->GetSize(); ++i) {
        const CVBundle& m = (*marks)[i];
        tagLocationDrawParam e;
        e.x = m.GetInt(Key("ptx"));
        e.y = m.GetInt(Key("pty"));
        e.radius = static_cast<float>(m.GetInt(Key("radius")));
        e.direction = static_cast<float>(m.GetInt(Key("direction")));
        e.name = StringOr(m, "name", LocationDefaults::kName);
        e.locNormalKey = StringOr(m, "iconlocnor", LocationDefaults::kLocNormalKey);
        e.locFocusKey = StringOr(m, "iconlocfoc", LocationDefaults::kLocFocusKey);
        e.arrowNormalKey = StringOr(m, "iconarrownor", LocationDefaults::kArrowNormalKey);
        e.arrowFocusKey = StringOr(m, "iconarrowfoc", LocationDefaults::kArrowFocusKey);
        e.fanKey = StringOr(m, "iconfankey", LocationDefaults::kFanKey);
        e.locNormalStyleId = IntOr(m, "iconlocnorid", LocationDefaults::kLocNormalStyleId);
        e.locFocusStyleId = IntOr(m, "iconlocfocid", LocationDefaults::kLocFocusStyleId);
        e.arrowNormalStyleId = IntOr(m, "iconarrownorid", LocationDefaults::kArrowNormalStyleId);
        e.arrowFocusStyleId = IntOr(m, "iconarrowfocid", LocationDefaults::kArrowFocusStyleId);
        e.fanStyleId = IntOr(m, "iconfanid", LocationDefaults::kFanStyleId);
        e.areaColor = static_cast<unsigned int>(IntOr(m, "areaid", static_cast<int>(LocationDefaults::kAreaStyleId)));
        e.lineColor = static_cast<unsigned int>(IntOr(m, "lineid", static_cast<int>(LocationDefaults::kLineStyleId)));
        if (out.Add(e) < 0) return;
    }
}

int CLocationLayer::Req(CMapStatus& status) {
    const VLayerDataCallback callback = m_dataCallback.load(std::memory_order_acquire);
    // A buffer still waiting to be shown (16) asks for no load of its own.
    const int need = IsNeedLoad(status);
    if (need == LOAD_NONE || need == LOAD_SWAP_PENDING || !callback) return 0;
    SetNeedLoadState(LOAD_NONE);
    // The host may call back into the map: no lock of the layer is held.
    LocationEntries entries;
    {
        CVBundle bundle;
        if (callback(bundle, reinterpret_cast<unsigned long>(this), m_callbackContext) != 0)
            ReadMarks(bundle, entries);
    }
    int missingArea = -1;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* ready = static_cast<CLocationData*>(m_dataControl.GetBufferData(DATA_READY));
        if (!ready) return 0;
        ready->Release();
        m_dataControl.CancelSwap();
        ready->SetData(entries, status);
        const LocationEntries& made = *ready->GetData();
        for (int i = 0; i < made.GetSize() && missingArea < 0; ++i)
            if (made[i].circleBuffer && !made[i].areaResolved) missingArea = static_cast<int>(made[i].areaColor);
    }
    // Marks the switch as pending and asks for a frame: outside the lock.
    m_dataControl.SwapBuffers();
    if (missingArea >= 0 && !m_missingAreaLogged) {
        m_missingAreaLogged = true;
        CVLog::Log(kLogWarn, "location: area style %d has no line style; the accuracy circle is not drawn",
                   missingArea);
    }
    if (!HasLocationChanged(entries)) return 0;
    return IsValidLocationInfo(entries, status) != 0 ? 1 : 0;
}

int CLocationLayer::HasLocationChanged(LocationEntries& entries) {
    if (m_lastLocation.GetSize() > 0 && m_lastLocation.GetSize() == entries.GetSize()) {
        const tagLocationDrawParam& a = m_lastLocation[0];
        const tagLocationDrawParam& b = entries[0];
        const long long radius = Trunc(static_cast<double>(a.radius) - b.radius);
        const long long heading = Trunc(static_cast<double>(a.direction) - b.direction);
        if (a.x == b.x && a.y == b.y && radius == 0 && heading >= -5 && heading <= 5) return 0;
    }
    if (m_lastLocation.SetSize(entries.GetSize()))
        for (int i = 0; i < entries.GetSize(); ++i) m_lastLocation[i] = entries[i];
    return 1;
}

int CLocationLayer::IsValidLocationInfo(LocationEntries& entries, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    return engine ? CountVisible(entries, status, *engine) : 0;
}

int CLocationLayer::CountVisible(LocationEntries& entries, const CMapStatus& status,
                                 _tavmo_vi::RenderEngine& engine) {
    if (!engine.m_camera) return 0;
    const _tavmo_vi::RenderCamera& camera = *engine.m_camera;
    const long long cx = Trunc(status.centerX), cy = Trunc(status.centerY);
    IVStyleInterface* style = GetStyle();
    int count = 0;
    for (int i = 0; i < entries.GetSize(); ++i) {
        tagLocationDrawParam& e = entries[i];
        float sx = 0, sy = 0, ex = 0, ey = 0;
        if (!camera.world2Screen(static_cast<float>(e.x - cx), static_cast<float>(e.y - cy), 0.0f, sx, sy)) continue;
        if (!camera.world2Screen(static_cast<float>(e.x + Trunc(e.radius) - cx), static_cast<float>(e.y - cy), 0.0f,
                                 ex, ey))
            continue;
        long long r = Trunc(std::fabs(static_cast<double>(sx) - ex));
        if (r <= 15 && e.locNormalStyleId != 0) {
            auto* icon = style ? static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(e.locNormalStyleId))
                               : nullptr;
            if (!icon) continue;
            if (!e.locIconImage) {
                std::shared_ptr<_tavmo_vi::VImage> image;
                if (!style->LoadImage(icon->strImage, image, static_cast<EMAPSCENE>(25)) || !image) continue;
                e.locIconImage = image;
            }
            r = std::max<long long>({static_cast<long long>(e.locIconImage->GetWidth()),
                                     static_cast<long long>(e.locIconImage->GetHeight()), 15});
        }
        CVRect box(static_cast<int>(Trunc(sx - r)), static_cast<int>(Trunc(sy - r)), static_cast<int>(Trunc(sx + r)),
                   static_cast<int>(Trunc(sy + r)));
        box.NormalizeRect();
        if (box.IsIntersect(status.screenRect)) ++count;
    }
    return count;
}

int CLocationLayer::SetLocationData(CVBundle& bundle) {
    ClearLocationData();
    const CVArray<CVBundle>* list = bundle.GetBundleArray(Key("imagedata"));
    for (int i = 0; list && i < list->GetSize(); ++i) {
        const CVBundle& b = (*list)[i];
        auto* pixels = static_cast<unsigned char*>(b.GetHandle(Key("imgbin")));
        const char* why = nullptr;
        const long long w = b.GetLong(Key("w")), h = b.GetLong(Key("h"));
        if (!b.ContainsKey(Key("w")) || !b.ContainsKey(Key("h")) || !b.GetString(Key("name")))
            why = "a key is missing";
        else if (!pixels)
            why = "no pixel block";
        else if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
            why = "its size is out of range";
        else if (b.GetLong(Key("imgbin_len")) < w * h * 4)
            why = "its pixel block is shorter than its size";
        if (why) {
            CVLog::Log(kLogWarn, "location: image %d skipped: %s", i, why);
        } else {
            LocationImage image;
            image.name = *b.GetString(Key("name"));
            image.rotation = b.ContainsKey(Key("rotation")) ? b.GetInt(Key("rotation")) : 0;
            image.image = std::make_shared<_tavmo_vi::VImage>();
            image.image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h));
            CreateLocationImageTexture(image, pixels);
            if (image.image && image.image->GetPixels() && m_locationImages.Add(image) < 0)
                ReleaseTextrueFromGroup(image.name);
        }
        // The layer owns every block it is handed.
        CVMem::Deallocate(pixels);
    }
    return 1;
}

void CLocationLayer::CreateLocationImageTexture(LocationImage& image, const unsigned char* pixels) {
    if (!image.image || !pixels) return;
    const unsigned w = image.image->GetWidth(), h = image.image->GetHeight();
    auto made = std::make_shared<_tavmo_vi::VImage>();
    made->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    made->SetPremultipliedAlpha(true);
    made->AllocPixels();
    if (!made->GetPixels()) {
        image.image.reset();
        return;
    }
    std::memcpy(made->GetPixels(), pixels, static_cast<size_t>(w) * h * made->GetBytesPerPixel());
    image.image = made;
    AddImageToGroup(image.name, made);
}

int CLocationLayer::ClearLocationData() {
    for (int i = 0; i < m_locationImages.GetSize(); ++i) {
        ReleaseTextrueFromGroup(m_locationImages[i].name);
        m_locationImages[i].image.reset();
    }
    m_locationImages.RemoveAll();
    return 1;
}

void CLocationLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CLocationData& d : m_locationData) d.Release();
    }
    ClearLocationData();
}

int CLocationLayer::GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned int tolerance) {
    if (!IsClickable() || !IsShown()) return 0;
    auto* shown = static_cast<CLocationData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (!shown) return 0;
    const LocationEntries& marks = *shown->GetData();
    for (int i = 0; i < marks.GetSize(); ++i) {
        const tagLocationDrawParam& e = marks[i];
        const double dx = static_cast<double>(e.x) - point.x, dy = static_cast<double>(e.y) - point.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d > static_cast<double>(UINT_MAX) || static_cast<unsigned int>(d) > tolerance) continue;
        CVBundle hit;
        hit.SetInt(Key("ty"), kHitType);
        hit.SetString(Key("tx"), e.name);
        CVString geo;
        if (_tavmo_vi::CComplexPt::ComplexPtToJson(_tavmo_vi::CComplexPt(e.x, e.y), geo) && !geo.IsEmpty())
            hit.SetString(Key("geo"), geo);
        CVArray<CVBundle> set;
        set.Add(hit);
        out.SetBundleArray(Key("dataset"), set);
        return 1;
    }
    return 0;
}

}  // namespace _tavmo_framework
