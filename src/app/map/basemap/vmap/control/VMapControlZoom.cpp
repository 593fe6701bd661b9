// Zoom to bound: the level at which a map rectangle fits a view, from the
// current status, the control mode and a copy of the limits.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace {

// Halvings of extent (integer shifts) until it is no longer above fit.
int Halvings(int extent, int fit) {
    int n = 0;
    while (extent > fit && extent > 0) {
        extent >>= 1;
        ++n;
    }
    return n;
}

float Clamp(float level, const MapStatusLimits& limits) {
    if (level < static_cast<float>(limits.minLevel)) return static_cast<float>(limits.minLevel);
    if (level > static_cast<float>(limits.maxLevel)) return static_cast<float>(limits.maxLevel);
    return level;
}

// The status's dpi scale, or 1 when it is not above 0.
float DpiOf(const CMapStatus& s) { return s.dpiScale > 0.0f ? s.dpiScale : 1.0f; }

}  // namespace

float CVMapControl::GetZoomToBound(CVRect bound, int width, int height) {
    const CMapStatus s = GetMapStatus(0);
    if (width <= 0 || height <= 0 || (bound.left == bound.right && bound.top == bound.bottom)) return s.level;
    const MapStatusLimits limits = GetMapStatusLimits();
    const int mode = GetMapControlMode();
    if (mode == 2) return static_cast<float>(limits.minLevel);
    if (mode != 1 && mode != 7) return 20.0f;
    const float dpi = DpiOf(s);
    const int dx = std::abs(bound.right - bound.left), dy = std::abs(bound.bottom - bound.top);
    const int pw = static_cast<int>(static_cast<float>(width >> 2) / dpi);
    const int ph = static_cast<int>(static_cast<float>(height >> 2) / dpi);
    const int halvings = std::max(Halvings(dx, pw), Halvings(dy, ph));
    return Clamp(static_cast<float>(20 - halvings), limits);
}

float CVMapControl::GetZoomToBound(CVRect bound, CVRect view) {
    const CMapStatus s = GetMapStatus(0);
    if (bound.left == bound.right || bound.top == bound.bottom) return s.level;
    const MapStatusLimits limits = GetMapStatusLimits();
    if (view.Width() == 0 || view.Height() == 0) view = s.screenRect;
    const int mode = GetMapControlMode();
    if (mode == 2) return static_cast<float>(limits.minLevel);
    if (mode != 1) return 20.0f;
    float density = 1.0f;
    _tavmo_vi::vi_map::CVUtilsScreen::GetScreenDensity(density);
    const int qw = (view.Width() - static_cast<int>(20.0f * density)) / 4;
    const int qh = (view.Height() - static_cast<int>(100.0f * density)) / 4;
    if (qw <= 0 && qh <= 0) return s.level;
    const float dpi = DpiOf(s);
    const int pw = static_cast<int>(static_cast<float>(qw) / dpi);
    const int ph = static_cast<int>(static_cast<float>(qh) / dpi);
    const int dx = std::abs(bound.right - bound.left), dy = std::abs(bound.bottom - bound.top);
    const int hx = pw > 0 ? Halvings(dx, pw) : 0;
    const int hy = ph > 0 ? Halvings(dy, ph) : 0;
    return Clamp(static_cast<float>(20 - std::max(hx, hy)), limits);
}

float CVMapControl::GetZoomToBoundF(CVRect bound, CVRect view) {
    const CMapStatus s = GetMapStatus(0);
    if (bound.left == bound.right || bound.top == bound.bottom) return s.level;
    const MapStatusLimits limits = GetMapStatusLimits();
    if (view.Width() == 0 || view.Height() == 0) view = s.screenRect;
    const int mode = GetMapControlMode();
    if (mode == 2) return static_cast<float>(limits.minLevel);
    if (mode != 1 && mode != 7) return 20.0f;
    const double dpi = DpiOf(s);
    const double dx = std::fabs(static_cast<double>(bound.right) - bound.left);
    const double dy = std::fabs(static_cast<double>(bound.bottom) - bound.top);
    const double w = view.Width() / dpi, h = view.Height() / dpi;
    if (w <= 0.0 || h <= 0.0) return s.level;
    const double level = 18.0 - std::max(std::log(dx / w) / std::log(2.0), std::log(dy / h) / std::log(2.0));
    return Clamp(static_cast<float>(level), limits);
}
