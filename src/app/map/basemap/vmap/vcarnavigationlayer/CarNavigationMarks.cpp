// The small marks around the car: the ambulance gliding along the current
// route, the forecast car standing in for the car, the precision halo under
// it, and a text overlay nothing calls.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

using NaviFastMath::ToInt32;

// Reads v of key as int32 (0 when it does not convert).
int IntOf(const CVBundle& b, const char* key) {
    int v = 0;
    return ToInt32(b.GetDouble(CVString(key)), v) ? v : 0;
}

double Scale(float level) { return std::pow(2.0, 18.0 - level); }

}  // namespace

int CZCarNavigationLayer::ParseAmbulanceData(CMapStatus&, CVBundle& reply) {
    AmbulanceState next;
    const CVBundle* a = reply.GetBundle(CVString("ambulance"));
    if (a) {
        const double ms = a->GetDouble(CVString("ms"));
        const long long time = (ms >= -9.2e18 && ms <= 9.2e18) ? static_cast<long long>(ms) : 0;
        if (time != 0) {
            next.style = IntOf(*a, "style");
            next.time = time;
            next.position[0] = static_cast<float>(IntOf(*a, "x") / 100.0);
            next.position[1] = static_cast<float>(IntOf(*a, "y") / 100.0);
            next.position[2] = static_cast<float>(IntOf(*a, "z") / 100.0);
            next.startIndex = IntOf(*a, "s");
            next.endIndex = IntOf(*a, "e");
            const double speed = a->GetDouble(CVString("speed"));
            next.speed = std::isfinite(speed) ? speed : 0.0;
        }
    }
    CVMutexLock lock(m_ambulanceMutex);
    m_ambulance = next;
    return a ? 1 : 0;
}

int CZCarNavigationLayer::ProjectAmbulancePoint(std::shared_ptr<RouteData> route) {
    CVMutexLock lock(m_ambulanceMutex);
    AmbulanceState& a = m_ambulance;
    if (!route || route->shapes.empty() || !m_car || a.time <= 0 || a.startIndex < 0 || a.endIndex < 0 ||
        a.startIndex > a.endIndex)
        return 0;
    const RouteData& r = *route;
    const int n = static_cast<int>(std::min(r.shapes.size(), r.distances.size()));
    if (n == 0) return 0;
    const VVector<int> window{a.startIndex, a.endIndex};
    std::pair<int, float> at =
        m_car->ProjectPosition(_VPointF3{a.position[0], a.position[1], a.position[2]}, route, window);
    int k = at.first;
    float t = at.second;
    if (k < 0) k = 0, t = 0.0f;
    if (k >= n - 1) k = n - 1, t = 0.0f;
    const size_t i = static_cast<size_t>(k);
    a.distance = k == n - 1 ? r.distances[i] : r.distances[i] + t * (r.distances[i + 1] - r.distances[i]);
    return 1;
}

int CZCarNavigationLayer::ParseRCFCarData(CMapStatus&, CVBundle& reply) {
    const CVBundle* f = reply.GetBundle(CVString("fore_car"));
    m_forecastX.store(f ? IntOf(*f, "x") : 0, std::memory_order_relaxed);
    m_forecastY.store(f ? IntOf(*f, "y") : 0, std::memory_order_relaxed);
    m_forecastZ.store(f ? IntOf(*f, "z") : 0, std::memory_order_relaxed);
    float dir = f ? f->GetFloat(CVString("dir")) : 0.0f;
    if (!std::isfinite(dir)) dir = 0.0f;
    m_forecastDirection.store(dir, std::memory_order_relaxed);
    m_forecastCarValid.store(f ? 1 : 0, std::memory_order_release);
    return f ? 1 : 0;
}

CZCarNavigationLayer::AmbulanceState CZCarNavigationLayer::Ambulance() {
    CVMutexLock lock(m_ambulanceMutex);
    return m_ambulance;
}

std::shared_ptr<RouteData> CZCarNavigationLayer::CurrentCachedRoute() {
    const int current = CurrentRouteIndex();
    CVMutexLock cache(m_cacheMutex);
    if (m_routesCache.empty() || current < 0) return nullptr;
    const RouteList& list = m_routesCache.rbegin()->second;
    return current < static_cast<int>(list.size()) ? list[static_cast<size_t>(current)] : nullptr;
}

float CZCarNavigationLayer::AmbulanceHeading(float dx, float dy) {
    constexpr double kPi = 3.1415926536;
    double a;
    if (dx == 0.0f) {
        a = dy > 0.0f ? 90.0 : (dy < 0.0f ? -90.0 : 0.0);
        return static_cast<float>(a);
    }
    const double z = static_cast<double>(dy) / dx;
    if (std::fabs(z) < 1.0) {
        a = z / (1.0 + 0.28 * z * z);
        if (dx < 0.0f) a = dy < 0.0f ? a - kPi : a + kPi;
    } else {
        a = 1.5707963268 - z / (z * z + 0.28);
        if (dy < 0.0f) a -= kPi;
    }
    return static_cast<float>(a * 180.0 / 3.1415927410125732);
}

void CZCarNavigationLayer::MarkModel(const CMapStatus& status, double x, double y, double z, float turn) {
    const double s = Scale(status.level);
    m_markModel.loadIdentity();
    m_markModel.setTranslatef(static_cast<float>((x - status.centerX) / s), static_cast<float>((y - status.centerY) / s),
                              static_cast<float>(z / s));
    CarRotate(m_markModel, -status.rotation, 0.0f, 0.0f, 1.0f);
    CarRotate(m_markModel, -status.overlooking, 1.0f, 0.0f, 0.0f);
    CarRotate(m_markModel, status.rotation, 0.0f, 0.0f, 1.0f);
    CarRotate(m_markModel, turn, 0.0f, 0.0f, 1.0f);
}

void CZCarNavigationLayer::DrawMarkQuad(const ImageTextrueRes& res, float hw, float hh, bool wholeTexture) {
    std::shared_ptr<vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!renderer || !engine || !engine->m_camera) return;
    float mvp[16];
    engine->m_camera->getMVPMatrix(m_markModel, mvp);
    const float u = wholeTexture || res.textureWidth == 0 ? 1.0f : static_cast<float>(res.width) / res.textureWidth;
    const float v = wholeTexture || res.textureHeight == 0 ? 1.0f : static_cast<float>(res.height) / res.textureHeight;
    const _VPointF3 vertices[4] = {{-hw, -hh, 0.0f}, {-hw, hh, 0.0f}, {hw, hh, 0.0f}, {hw, -hh, 0.0f}};
    const _VPointF2 coords[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
    renderer->Draw(res.texture, vertices, coords, 4, mvp);
}

int CZCarNavigationLayer::DrawAmbulance(CMapStatus& status) {
    if (!GetTextureRenderer()) return 0;
    const std::shared_ptr<RouteData> route = CurrentCachedRoute();
    if (!route) return 0;
    const AmbulanceState a = Ambulance();
    if (a.distance < 0.0) return 0;
    const double d = a.distance + a.speed * 0.001 * static_cast<double>(V_GetTimeMilliSecsLL() - a.time);
    const RouteData& r = *route;
    const size_t n = std::min(r.shapes.size(), r.distances.size());
    const auto first = r.distances.begin();
    const size_t i = static_cast<size_t>(std::upper_bound(first, first + static_cast<long>(n), d) - first);
    if (i == 0 || i >= n) return 0;
    const _VPointF3& p0 = r.shapes[i - 1];
    const _VPointF3& p1 = r.shapes[i];
    const float heading = AmbulanceHeading(p1.x - p0.x, p1.y - p0.y);
    ImageTextrueRes* res = m_texCache.get(a.style);
    if (!TextureReady(res)) return 0;
    const double span = static_cast<double>(r.distances[i]) - r.distances[i - 1];
    const double t = span > 0.0 ? (d - r.distances[i - 1]) / span : 0.0;
    MarkModel(status, p0.x + t * (p1.x - p0.x) + r.origin.x, p0.y + t * (p1.y - p0.y) + r.origin.y,
              p0.z + t * (p1.z - p0.z) + r.origin.z, heading - 90.0f);
    DrawMarkQuad(*res, res->width / 2.0f, res->height / 2.0f, false);
    return 1;
}

int CZCarNavigationLayer::DrawRCFCar(CMapStatus& status) {
    if (!ForecastCarValid() || !GetTextureRenderer()) return 0;
    ImageTextrueRes* res = m_texCache.get(401);
    if (!TextureReady(res)) return 0;
    MarkModel(status, m_forecastX.load(std::memory_order_relaxed) / 100, m_forecastY.load(std::memory_order_relaxed) / 100,
              m_forecastZ.load(std::memory_order_relaxed) / 100, -m_forecastDirection.load(std::memory_order_relaxed));
    DrawMarkQuad(*res, res->width / 2.0f, res->height / 2.0f, false);
    return 1;
}

int CZCarNavigationLayer::DrawPrecisionHalo(CMapStatus& status) {
    const float precision = m_carPrecision.load(std::memory_order_acquire);
    if (!GetTextureRenderer() || !m_car || !(precision > 0.0f)) return 0;
    ImageTextrueRes* res = m_texCache.get(1036);
    if (!TextureReady(res)) return 0;
    const CMapStatus car = m_car->CarStatus();
    MarkModel(status, car.centerX, car.centerY, car.centerZ, 0.0f);
    const double s = Scale(status.level);
    const double shortSide = std::min(status.screenRect.Width(), status.screenRect.Height());
    const double r = std::max(static_cast<double>(m_carPrecisionLevel.load(std::memory_order_acquire)),
                              std::min(precision / s, 0.3 * shortSide));
    m_lastHaloRadius = static_cast<float>(r);
    DrawMarkQuad(*res, m_lastHaloRadius, m_lastHaloRadius, true);
    return 1;
}

CVString CZCarNavigationLayer::GetTimeString() {
    const long long ms = V_GetTimeMilliSecsLL();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
    return CVString(text);
}

int CZCarNavigationLayer::DrawTime(CMapStatus& status) {
    std::shared_ptr<vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    const long long now = V_GetTimeMilliSecsLL();
    ++m_timeFrames;
    if (now - m_timeRateAt > 999) {
        if (m_timeRateAt != 0) m_timeRate = m_timeFrames * 1000.0 / static_cast<double>(now - m_timeRateAt);
        m_timeRateAt = now;
        m_timeFrames = 0;
    }
    if (!renderer || !engine || !engine->m_camera) return 0;
    char rate[32];
    std::snprintf(rate, sizeof(rate), "%.2f", m_timeRate);
    const CVString lines[3] = {CVString("REQ: "), CVString("DRAW: ") + GetTimeString(), CVString("FPS: ") + CVString(rate)};
    static tagMapDisFontStyle font = [] {
        tagMapDisFontStyle f;
        f.nKind = MAPDIS_FONT;
        f.nSize = 16;
        f.clrText = 0xff0000ffu;
        f.clrHalo = 0xff0000ffu;
        f.clrBackground = 0x8000ff00u;
        return f;
    }();
    float mvp[16];
    RenderMatrix identity;
    identity.loadIdentity();
    engine->m_camera->get2DMVPMatrix(identity, mvp);
    float y = 0.0f;
    int drawn = 0;
    for (const CVString& text : lines) {
        ImageTextrueRes* res = AddTextrueToGroup(text, &font, &text, static_cast<EMAPSCENE>(0));
        if (TextureReady(res)) {
            const float x = status.screenRect.Width() / 2.0f, w = static_cast<float>(res->width), h = static_cast<float>(res->height);
            const _VPointF3 v[4] = {{x, y + h, 0.0f}, {x, y, 0.0f}, {x + w, y, 0.0f}, {x + w, y + h, 0.0f}};
            const float u1 = res->textureWidth ? w / res->textureWidth : 1.0f, v1 = res->textureHeight ? h / res->textureHeight : 1.0f;
            const _VPointF2 c[4] = {{0.0f, v1}, {0.0f, 0.0f}, {u1, 0.0f}, {u1, v1}};
            renderer->Draw(res->texture, v, c, 4, mvp);
            y += h;
            ++drawn;
        }
        if (res) ReleaseTextrueFromGroup(text);
    }
    return drawn ? 1 : 0;
}
