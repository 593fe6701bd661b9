// The navigation car: position, animation, route projection, the car's
// screen rectangle, the host's car image and the object's life.
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNaviCarDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

float Distance(double dx, double dy) { return SpatialUtils::FastLength(dx, dy); }

}  // namespace

tagMapDisFontStyle CarSpeedFont(unsigned long colour) {
    tagMapDisFontStyle f;
    f.nKind = MAPDIS_FONT;
    f.nSize = 44;
    f.nStyle = 3;
    f.nHaloWidth = 3;
    f.clrText = f.clrHalo = colour;
    return f;
}

CNaviCarDrawObj::CNaviCarDrawObj()
    : m_carLogoStatusTick(V_GetTickCount()), m_speedFontRed(CarSpeedFont(0xff4138fdUL)),
      m_speedFontBlue(CarSpeedFont(0xfffc8438UL)) {}

CNaviCarDrawObj::~CNaviCarDrawObj() {
    // The owner's ClearLayer has given the style textures back already;
    // what is left goes back here while the owner still stands.
    ClearResCache();
}

void CNaviCarDrawObj::SetOwnerLayer(CBaseLayer* layer) {
    CBaseDrawObj::SetOwnerLayer(layer);
    m_texCache.setOwnerLayer(layer);
}

// ---- position and animation

void CNaviCarDrawObj::SetNaviCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) {
    m_carFree.store(bundle.GetBool(CVString("car_free")) ? 1 : 0, std::memory_order_release);
    const int t = type & 0x11;
    if (t != 0 && m_animationSwitch.load(std::memory_order_acquire) != 0) {
        double dx, dy, dz;
        {
            CVMutexLock l(m_animationMutex);
            dx = status.centerX - m_carStatus.centerX;
            dy = status.centerY - m_carStatus.centerY;
            dz = status.centerZ - m_carStatus.centerZ;
        }
        // Compared squared: the fast root overestimates by up to 0.2 %, which
        // made moves just under the limit jump.
        if (dx * dx + dy * dy + dz * dz <= static_cast<double>(kAnimateWithin) * kAnimateWithin) {
            AddAnimation(status, t, duration, bundle);
            return;
        }
    }
    StopAnimation();
    CVMutexLock l(m_animationMutex);
    m_carStatus = status;
}

void CNaviCarDrawObj::AddAnimation(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) {
    CBaseLayer* owner = OwnerLayer();
    if (type == 0 || !owner) return;
    IVMapbaseInterface* map = owner->GetMapControl();
    ZMAnimationDriver::Notice notice;
    auto* builder = VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, navi_engine_map::ANIMATION_SCENE_CAR);
    {
        CVMutexLock l(m_animationMutex);
        // The new animation starts where the car is drawn now.
        if (m_animationDriver.IsRunning()) m_animationDriver.Run(m_carStatus);
        if (builder) {
            builder->Init(m_carStatus, status, duration);
            builder->SetAnimationType(type);
            builder->SetTransPosBundle(bundle);
            m_animationDriver.Init(map);
            m_animationDriver.SetAnimationBuilder(builder);
            m_animationDriver.Start();
        }
        notice = m_animationDriver.TakeNotice();
    }
    ZMAnimationDriver::Deliver(map, notice);
}

void CNaviCarDrawObj::StopAnimation() {
    CVMutexLock l(m_animationMutex);
    if (m_animationDriver.IsRunning()) m_animationDriver.Stop();
    m_animationDriver.TakeNotice();
}

int CNaviCarDrawObj::AnimationRunning() {
    CVMutexLock l(m_animationMutex);
    return m_animationDriver.IsRunning();
}

CMapStatus CNaviCarDrawObj::CarStatus() {
    CVMutexLock l(m_animationMutex);
    return m_carStatus;
}

void CNaviCarDrawObj::RunCarAnimation(CMapStatus& status) {
    CBaseLayer* owner = OwnerLayer();
    IVMapbaseInterface* map = owner ? owner->GetMapControl() : nullptr;
    // Asked before the lock: the map's own animation holds the car still.
    const bool mapHolds = map && (map->GetAnimationType() & 0x100) && (map->GetAnimationType() & 0x10000000);
    const bool follow = status.naviStatus.words[3] == 0 && status.naviStatus.words[4] == 0 &&
                        !m_carFree.load(std::memory_order_acquire) && !mapHolds;
    ZMAnimationDriver::Notice notice;
    {
        CVMutexLock l(m_animationMutex);
        if (m_animationDriver.IsRunning()) m_animationDriver.Run(m_carStatus);
        notice = m_animationDriver.TakeNotice();
        m_carStatus.xOffset = status.xOffset;
        m_carStatus.yOffset = status.yOffset;
        m_carStatus.screenRect = status.screenRect;
        if (follow) {
            m_carStatus.centerX = status.centerX;
            m_carStatus.centerY = status.centerY;
            m_carStatus.centerZ = status.centerZ;
        }
    }
    ZMAnimationDriver::Deliver(map, notice);
}

void CNaviCarDrawObj::SetAnimationGlobalSwitch(int on) {
    m_animationSwitch.store(on, std::memory_order_release);
    m_drawFpsSwitch.store(on != 0 ? 1 : 0, std::memory_order_release);
}

void CNaviCarDrawObj::SetMinNaviDrawFPS(int fps) {
    CBaseLayer* owner = OwnerLayer();
    if (!owner || !m_drawFpsSwitch.load(std::memory_order_acquire)) return;
    if (CMapControlLink::Pin map = owner->PinMapControl()) map->SetNaviMinDrawFPS(fps);
}

// ---- route projection

std::pair<int, float> CNaviCarDrawObj::ProjectPosition(_VPointF3 point, const std::shared_ptr<RouteData>& route,
                                                       const VVector<int>& indices) {
    if (!route || indices.empty()) return {0, 0.0f};
    const RouteData& r = *route;
    const int n = static_cast<int>(std::min(r.shapes.size(), r.shapeIndices.size()));
    if (n == 0) return {0, 0.0f};
    const auto first = r.shapeIndices.begin(), end = first + n;
    const int last = n - 1;

    const int f = indices.front();
    auto lo = std::lower_bound(first, end, f);
    int s;
    if (lo == end) {
        s = last;
    } else if (*lo == f) {
        s = static_cast<int>(lo - first);
    } else if (lo != first) {
        s = static_cast<int>(std::lower_bound(first, end, *(lo - 1)) - first);
    } else {
        s = 0;
    }
    const int b = indices.back();
    auto hi = std::upper_bound(first, end, b);
    int e;
    if (hi == end) {
        if (lo == end) return {last, 0.0f};
        e = last;
    } else {
        e = static_cast<int>(std::upper_bound(hi, end, *hi) - first) - 1;
    }
    if (e < s) return {0, 0.0f};
    if (e == s) return {s, 0.0f};

    const double px = static_cast<double>(point.x) - r.origin.x, py = static_cast<double>(point.y) - r.origin.y;
    const double pz = static_cast<double>(point.z) - r.origin.z;
    const VVector<_VPointF3>& v = r.shapes;
    float best = Distance(px - v[s].x, py - v[s].y);
    int k = s;
    for (int j = s; j < e; ++j) {
        const _VPointF3& a = v[j];
        const _VPointF3& c = v[j + 1];
        float d;
        if (a.x == c.x && a.y == c.y && a.z == c.z) {
            d = Distance(px - a.x, py - a.y);
        } else {
            const double dx = static_cast<double>(c.x) - a.x, dy = static_cast<double>(c.y) - a.y,
                         dz = static_cast<double>(c.z) - a.z;
            const double u = ((pz - a.z) * dz + (py - a.y) * dy + (px - a.x) * dx) / (dx * dx + dy * dy + dz * dz);
            if (u >= 0.0 && u <= 1.0)
                d = Distance(px - (a.x + u * dx), py - (a.y + u * dy));
            else
                d = std::min(Distance(px - a.x, py - a.y), Distance(px - c.x, py - c.y));
        }
        if (d < best) {
            best = d;
            k = j + 1;
        }
    }
    if (k == s) return {s, 0.0f};
    const _VPointF3& a = v[k - 1];
    const _VPointF3& c = v[k];
    if (std::fabs(c.x - a.x) < 0.01f && std::fabs(c.y - a.y) < 0.01f && std::fabs(c.z - a.z) < 0.01f) return {k, 0.0f};
    const double dx = static_cast<double>(c.x) - a.x, dy = static_cast<double>(c.y) - a.y;
    const double q = ((py - a.y) * dy + (px - a.x) * dx) / (dy * dy + dx * dx);
    if (q <= 0.0) return {k - 1, 0.0f};
    if (q >= 1.0) return {k, 0.0f};
    return {k - 1, static_cast<float>(q)};
}

std::pair<int, float> CNaviCarDrawObj::ProjectCarPosition(const std::shared_ptr<RouteData>& route,
                                                          const VVector<int>& indices) {
    _VPointF3 car;
    {
        CVMutexLock l(m_animationMutex);
        car = _VPointF3{static_cast<float>(m_carStatus.centerX), static_cast<float>(m_carStatus.centerY),
                        static_cast<float>(m_carStatus.centerZ)};
    }
    return ProjectPosition(car, route, indices);
}

void CNaviCarDrawObj::InterpolateCarHeight(const std::shared_ptr<RouteData>& route, const VVector<int>& indices) {
    if (!route || route->shapes.empty() || indices.empty()) return;
    std::pair<int, float> at = ProjectCarPosition(route, indices);
    if (at.first < 0) at = {0, 0.0f};
    const VVector<_VPointF3>& v = route->shapes;
    const int n = static_cast<int>(v.size());
    const int seg = std::min(at.first, n - 1);
    const float z = seg < n - 1 ? at.second * v[seg + 1].z + (1.0f - at.second) * v[seg].z : v[n - 1].z;
    CVMutexLock l(m_animationMutex);
    m_carStatus.centerZ = static_cast<double>(z) + route->origin.z;
}

CVRect CNaviCarDrawObj::GetCarRect() {
    CVRect out;
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return out;
    CMapControlLink::Pin map = owner->PinMapControl();
    if (!map) return out;
    CVPoint world;
    {
        CVMutexLock l(m_animationMutex);
        world.x = static_cast<int>(m_carStatus.centerX);
        world.y = static_cast<int>(m_carStatus.centerY);
    }
    CVPoint screen;
    if (!map->GeoPointToScrpt(world, screen)) return out;
    const _VSize size = CarSize();
    const int half = std::max(size.width, size.height) / 2;
    return CVRect(screen.x - half, screen.y + half, screen.x + half, screen.y - half);
}

// ---- the host's car image

int CNaviCarDrawObj::SetCarImageToMap(unsigned int width, unsigned int height, unsigned char* data,
                                      unsigned int length, unsigned int format) {
    if (width == 0 || height == 0 || !data || format == 0) {
        if (HostImage()) ClearCarImage();
        return 0;
    }
    std::shared_ptr<VImage> image;
    if (!NaviDIYImageManager::DecodeHostImage(data, length, "car image", image)) return 0;
    // The GL thread attaches it under kUserImageKey at its next frame.
    std::atomic_store(&m_hostImage, image);
    m_noUserImage.store(0, std::memory_order_release);
    return 1;
}

int CNaviCarDrawObj::ClearCarImage() {
    std::atomic_store(&m_hostImage, std::shared_ptr<VImage>());
    ReleaseHeld(CVString(kUserImageKey));
    m_noUserImage.store(1, std::memory_order_release);
    return 1;
}

// ---- textures held in the owner's group

std::vector<CVString> CNaviCarDrawObj::HeldKeys() {
    std::lock_guard<std::mutex> l(m_heldMutex);
    std::vector<CVString> out;
    for (const Held& h : m_held) out.push_back(h.key);
    return out;
}

void CNaviCarDrawObj::ReleaseHeld(const CVString& key) {
    bool held = false;
    {
        std::lock_guard<std::mutex> l(m_heldMutex);
        auto it = std::find_if(m_held.begin(), m_held.end(), [&](const Held& h) { return h.key == key; });
        if (it != m_held.end()) {
            m_held.erase(it);
            held = true;
        }
    }
    CBaseLayer* owner = OwnerLayer();
    if (held && owner) owner->ReleaseTextrueFromGroup(key);
}

ImageTextrueRes* CNaviCarDrawObj::HeldImageTexture(CBaseLayer* owner, const CVString& key,
                                                   const std::shared_ptr<VImage>& image) {
    bool held = false, changed = false;
    {
        std::lock_guard<std::mutex> l(m_heldMutex);
        for (const Held& h : m_held)
            if (h.key == key) {
                held = true;
                changed = h.image != image;
            }
    }
    if (held && changed) {
        // A new image under the key: the old entry goes (its sizes are the
        // old image's) and the key is taken again.
        ReleaseHeld(key);
        owner->ReleaseImageRes();
        held = false;
    }
    if (!held) {
        if (!owner->AddImageToGroup(key, image)) return nullptr;
        std::lock_guard<std::mutex> l(m_heldMutex);
        m_held.push_back(Held{key, image, kHeldImage});
    }
    ImageTextrueRes* res = owner->GetImageFromGroup(key);
    if (!res) return nullptr;
    if (res->texture) return res;
    return owner->AttachImageToGroup(key, image, false);
}

ImageTextrueRes* CNaviCarDrawObj::HeldTextTexture(CBaseLayer* owner, const CVString& key, tagMapDisStyle* style,
                                                  const CVString& text, HeldKind kind) {
    bool held = false;
    std::vector<CVString> replaced;
    {
        std::lock_guard<std::mutex> l(m_heldMutex);
        for (const Held& h : m_held)
            if (h.key == key) held = true;
    }
    if (!held) {
        if (!owner->AddTextrueToGroup(key, style, &text, static_cast<EMAPSCENE>(0))) return nullptr;
        std::lock_guard<std::mutex> l(m_heldMutex);
        // One speed number at a time: the one it replaces goes back.
        if (kind == kHeldSpeed) {
            for (auto it = m_held.begin(); it != m_held.end();) {
                if (it->kind == kHeldSpeed) {
                    replaced.push_back(it->key);
                    it = m_held.erase(it);
                } else {
                    ++it;
                }
            }
        }
        m_held.push_back(Held{key, nullptr, kind});
    }
    for (const CVString& k : replaced) owner->ReleaseTextrueFromGroup(k);
    ImageTextrueRes* res = owner->GetImageFromGroup(key);
    if (res && res->texture) return res;
    res = owner->AttachTextrueToGroup(key, style, &text, static_cast<EMAPSCENE>(0));
    if (res && res->texture) return res;
    ReleaseHeld(key);
    return nullptr;
}

ImageTextrueRes* CNaviCarDrawObj::SlotTexture(CBaseLayer* owner, const TextSlot& slot) {
    if (!slot.res || slot.generation != m_heldGeneration.load(std::memory_order_acquire) ||
        slot.groupEpoch != owner->ImageGroupEpoch() || !slot.res->texture)
        return nullptr;
    return slot.res;
}

void CNaviCarDrawObj::FillSlot(CBaseLayer* owner, TextSlot& slot, ImageTextrueRes* res) {
    slot.res = res;
    slot.groupEpoch = owner->ImageGroupEpoch();
    slot.generation = m_heldGeneration.load(std::memory_order_acquire);
}

ImageTextrueRes* CNaviCarDrawObj::StyleTexture(CBaseLayer* owner, StyleSlotUse use, int styleId) {
    StyleSlot& s = m_styleSlots[use];
    if (s.styleId == styleId)
        if (ImageTextrueRes* res = SlotTexture(owner, s.slot)) return res;
    ImageTextrueRes* res = m_texCache.get(styleId);
    s.styleId = styleId;
    FillSlot(owner, s.slot, res);
    return res;
}

const CNaviCarDrawObj::StoreView& CNaviCarDrawObj::Store() {
    NaviDIYImageManager* store = NaviDIYImageManager::getInstance();
    const unsigned int version = store->Version();
    if (m_store.read && m_store.version == version) return m_store;
    m_store.read = true;
    m_store.version = version;
    m_store.carImageFlag = store->GetImageFlag(NaviDIYImageManager::CARIMAGEKEY);
    m_store.car3DFlag = store->GetImageFlag(NaviDIYImageManager::CAR3DIMAGEKEY);
    m_store.carImages = store->GetImageSource(NaviDIYImageManager::CARIMAGEKEY);
    m_store.car3DImages = store->GetImageSource(NaviDIYImageManager::CAR3DIMAGEKEY);
    m_store.model = store->GetModelData(NaviDIYImageManager::CAR3DMODELKEY);
    return m_store;
}

void CNaviCarDrawObj::ClearResCache() {
    m_heldGeneration.fetch_add(1, std::memory_order_acq_rel);
    m_texCache.clear();
    std::vector<Held> taken;
    {
        std::lock_guard<std::mutex> l(m_heldMutex);
        taken.swap(m_held);
    }
    CBaseLayer* owner = OwnerLayer();
    if (!owner) return;
    for (const Held& h : taken) owner->ReleaseTextrueFromGroup(h.key);
}

void CNaviCarDrawObj::Release() {
    m_ownerLayer.store(nullptr, std::memory_order_release);
    CVMutexLock l(m_animationMutex);
    m_carStatus = CMapStatus();
}

void CNaviCarDrawObj::SetCarSize(int w, int h) {
    m_carWidth.store(w, std::memory_order_release);
    m_carHeight.store(h, std::memory_order_release);
}

void CNaviCarDrawObj::PublishCar(const CMapStatus& car) {
    CBaseLayer* owner = OwnerLayer();
    CollisionControl* control = owner ? owner->GetCollisionControl() : nullptr;
    if (!control) return;
    control->SetCar(_VPoint{static_cast<int>(car.centerX), static_cast<int>(car.centerY)}, CarSize());
}
