// Road-name arcs: one name fitted glyph by glyph along the screen pieces of
// its stretch, carried over from the previous data set when the view allows,
// reserved in the collision control and the label masker.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::sArcMark;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;
namespace SpatialUtils = _tavmo_framework::SpatialUtils;
using Name = RouteNameCache::Name;

namespace route_name_arcs {

constexpr float kPi = 3.1415927f;
constexpr int kMaxGlyphs = 256;

inline float SegLength(const ScreenPolyline& p, int i) {
    return SpatialUtils::FastLength(static_cast<double>(p[i].x) - p[i - 1].x, static_cast<double>(p[i].y) - p[i - 1].y);
}

inline _VPointF2 PointAt(const ScreenPolyline& p, int i, float t) {
    return _VPointF2{p[i - 1].x * (1.0f - t) + p[i].x * t, p[i - 1].y * (1.0f - t) + p[i].y * t};
}

bool CloseOnScreen(const _VPointF2& a, const _VPointF2& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f;
}

// Truncated toward zero into the int range; NaN gives 0.
inline int PixelOf(float v) {
    if (v >= 2147483648.0f) return 2147483647;
    if (v >= -2147483648.0f) return static_cast<int>(v);
    return v < 0.0f ? -2147483647 - 1 : 0;
}

// Advances (i, t) by d along p; false when it runs past the last point.
bool Advance(const ScreenPolyline& p, int& i, float& t, float d) {
    const int n = static_cast<int>(p.size());
    if (i >= n) return false;
    const float L = SegLength(p, i);
    if (d <= (1.0f - t) * L) {
        t += d / L;
        return true;
    }
    float rest = d - (1.0f - t) * L;
    ++i;
    float l = 0.0f;  // each segment's length taken once
    while (i < n && rest > (l = SegLength(p, i))) {
        rest -= l;
        ++i;
    }
    if (i >= n) return false;
    t = l > 0.0f ? std::min(1.0f, rest / l) : 0.0f;
    return true;
}

// The square of half side h around p in whole pixels.
inline CVRect BoxAround(const _VPointF2& p, float h) {
    return CVRect(PixelOf(p.x - h), PixelOf(p.y - h), PixelOf(p.x + h), PixelOf(p.y + h));
}

// Where the blank beyond the end p of a name is tested (q: the glyph beside p).
inline _VPointF2 EndBlankCentre(const _VPointF2& p, const _VPointF2& q) {
    return _VPointF2{(3.0f * p.x - q.x) / 2.0f, (3.0f * p.y - q.y) / 2.0f};
}

// Whether r lies wholly within area.
inline bool Within(const CVRect& area, const CVRect& r) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

float CosDegrees(float a) { return static_cast<float>(std::cos(static_cast<double>(a) * kPi / 180.0)); }

}  // namespace route_name_arcs

using namespace route_name_arcs;

tagMapDisFontStyle* CRouteIconData::FontStyle(int styleId, float level) const {
    CRouteIconLayer* layer = Owner();
    IVStyleInterface* styles = layer ? layer->GetStyle() : nullptr;
    if (!styles) return nullptr;
    const double r = NaviFastMath::RoundHalfAway(level);
    const unsigned int l = std::isnan(r) || r < 0.0 ? 0u : static_cast<unsigned int>(std::min(r, 1000.0));
    auto* style = static_cast<tagMapDisStyle*>(
        styles->GetResParam(static_cast<unsigned int>(styleId), l, MAPDIS_FONT, layer->GetSceneMode()));
    return style && style->nKind == MAPDIS_FONT ? static_cast<tagMapDisFontStyle*>(style) : nullptr;
}

CVString CRouteIconData::RouteNameKey(const Name& name, const tagMapDisFontStyle& style) {
    CVString key;
    RouteNameKey(name, style, key);
    return key;
}

bool CRouteIconData::RouteNameKey(const Name& name, const tagMapDisFontStyle& style, CVString& key) {
    // "%d_%d_" of the name, then the style's key of the text (its fields as
    // tagMapDisFontStyle::GetKey formats them, and the text), written digit
    // by digit into one buffer: every pass builds the key of every name.
    const long long fields[] = {name.routeIndex,
                                name.startIndex,
                                static_cast<unsigned int>(style.nKind),
                                static_cast<unsigned int>(style.clrText),
                                static_cast<unsigned int>(style.clrHalo),
                                static_cast<unsigned int>(style.clrBackground),
                                static_cast<int>(style.nSize),
                                static_cast<int>(style.nWeight),
                                static_cast<int>(style.nHaloWidth)};
    char head[sizeof fields / sizeof fields[0] * 21];
    char* end = head;
    for (const long long& v : fields) {
        if (&v != fields) *end++ = '_';
        end = std::to_chars(end, head + sizeof head, v).ptr;
    }
    const int n = static_cast<int>(end - head), length = name.text.GetLength();
    unsigned short* out = key.GetBufferSetLength(n + length);
    if (!out) {
        key = CVString();
        return false;
    }
    std::copy(head, end, out);  // digits, '-' and '_': the same code units
    std::copy_n(name.text.GetCStr(), length, out + n);
    return true;
}

int CRouteIconData::GlyphsToWorld(CoordinateTranslator& translator, const ScreenPolyline& screen, _VPointF3 origin,
                                  std::vector<_VPointF3>& world) {
    world.assign(screen.size(), _VPointF3{0.0f, 0.0f, 0.0f});
    return translator.ScreenToWorld(world.data(), screen.data(), static_cast<int>(screen.size()), origin);
}

float CRouteIconData::GlyphHalf(const CoordinateTranslator& translator, const CMapStatus& status, float size,
                                const _VPointF2& p) {
    const std::shared_ptr<_tavmo_vi::RenderCamera>& camera = translator.Camera();
    if (!camera) return 0.0f;
    const float scale = _tavmo_vi::RenderCamera::isFlatAngle(status.overlooking)
                            ? 1.0f
                            : camera->get2DScale(_VPoint{PixelOf(p.x), PixelOf(p.y)}, status.overlooking);
    const float h = size * 0.5f * camera->getDpiScale() * scale;
    return h > 0.000001f && std::isfinite(h) ? h : 0.0f;
}

float CRouteIconData::GlyphBox(const CoordinateTranslator& translator, const CMapStatus& status, float size,
                               const _VPointF2& p, CVRect& rect) {
    const float h = GlyphHalf(translator, status, size, p);
    if (h > 0.0f) rect = BoxAround(p, h);
    return h;
}

int CRouteIconData::GlyphFree(CMapStatus& status, const CVRect& rect, int emphasized,
                              const std::shared_ptr<_tavmo_vi::RenderEngine>& engine) {
    CRouteIconLayer* layer = Owner();
    CollisionControl* cc = layer ? layer->GetCollisionControl() : nullptr;
    if (!cc) return 0;
    if (!Within(labelArea, rect)) return 0;
    if (!cc->CheckMask(status, rect, layer->GetCollisionOwner(), 0, 0)) return 0;
    if (!emphasized && cc->IntersectingWithSingleRoute(status, rect, engine, emphasizedRouteIndex)) return 0;
    return 1;
}

int CRouteIconData::CheckEndBlankMask(CMapStatus& status, const _VPointF2& p, const _VPointF2& q, float size) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine) return 0;
    std::optional<CoordinateTranslator> own;
    CoordinateTranslator& translator = Translator(status, engine, own);
    return EndBlankFree(status, translator, p, q, size);
}

int CRouteIconData::EndBlankFree(CMapStatus& status, const CoordinateTranslator& translator, const _VPointF2& p,
                                 const _VPointF2& q, float size) {
    CRouteIconLayer* layer = Owner();
    CollisionControl* cc = layer ? layer->GetCollisionControl() : nullptr;
    if (!cc) return 0;
    CVRect rect;
    if (GlyphBox(translator, status, size, EndBlankCentre(p, q), rect) <= 0.0f) return 0;
    return cc->CheckMask(status, rect, layer->GetCollisionOwner(), 0, 0) ? 1 : 0;
}

float CRouteIconData::CharAngle(int i, float t, float h, const ScreenPolyline& p) {
    const int n = static_cast<int>(p.size());
    if (i >= n || i < 1) return 0.0f;
    auto fraction = [&](int s, float v) { return _VPointF2(PointAt(p, s, std::max(0.0f, std::min(1.0f, v)))); };
    const float L = SegLength(p, i);
    _VPointF2 back, front;
    if (i == 1 || h <= t * L) {
        back = fraction(i, L > 0.0f ? t - h / L : 0.0f);
    } else {
        float rest = h - t * L;
        int j = i - 1;
        float l = SegLength(p, j);  // each segment's length taken once
        while (j > 1 && rest > l) {
            rest -= l;
            l = SegLength(p, --j);
        }
        back = fraction(j, l > 0.0f ? 1.0f - rest / l : 0.0f);
    }
    if (i == n - 1 || h <= (1.0f - t) * L) {
        front = fraction(i, L > 0.0f ? t + h / L : 1.0f);
    } else {
        float rest = h - (1.0f - t) * L;
        int j = i + 1;
        float l = SegLength(p, j);
        while (j < n - 1 && rest > l) {
            rest -= l;
            l = SegLength(p, ++j);
        }
        front = fraction(j, l > 0.0f ? rest / l : 1.0f);
    }
    const float E = front.x - back.x, F = back.y - front.y;
    if (E == 0.0f) return F > 0.0f ? 90.0f : (F < 0.0f ? -90.0f : 0.0f);
    const float z = F / E;
    float g;
    if (std::fabs(z) < 1.0f) {
        g = z / (1.0f + 0.28f * z * z);
        if (E < 0.0f) g += F >= 0.0f ? kPi : -kPi;
    } else {
        g = kPi / 2.0f - z / (z * z + 0.28f);
        if (F < 0.0f) g -= kPi;
    }
    return g / kPi * 180.0f;
}

std::pair<_VPointF2, _VPointF2> CRouteIconData::ClipLine(_VPointF2 a, _VPointF2 b, const CVRect& r) {
    const bool aLeft = a.x <= b.x;
    _VPointF2 lo = aLeft ? a : b, hi = aLeft ? b : a;
    const float left = static_cast<float>(r.left), right = static_cast<float>(r.right);
    const float top = static_cast<float>(r.top), bottom = static_cast<float>(r.bottom);
    if (lo.x >= right || left >= hi.x) return {a, b};
    const _VPointF2 l0 = lo, h0 = hi;
    auto atX = [&](float x) {
        const float f = (x - l0.x) / (h0.x - l0.x);
        return _VPointF2{x, l0.y + (h0.y - l0.y) * f};
    };
    if (lo.x < left) lo = atX(left);
    if (hi.x > right) hi = atX(right);
    // By y: the same segment, now [lo, hi].
    const bool loLow = lo.y <= hi.y;
    _VPointF2 yl = loLow ? lo : hi, yh = loLow ? hi : lo;
    if (!(yl.y >= bottom || top >= yh.y)) {
        const _VPointF2 y0 = yl, y1 = yh;
        auto atY = [&](float y) {
            const float f = (y - y0.y) / (y1.y - y0.y);
            return _VPointF2{y0.x + (y1.x - y0.x) * f, y};
        };
        if (yl.y < top) yl = atY(top);
        if (yh.y > bottom) yh = atY(bottom);
    }
    lo = loLow ? yl : yh;
    hi = loLow ? yh : yl;
    return aLeft ? std::make_pair(lo, hi) : std::make_pair(hi, lo);
}

int CRouteIconData::FitGlyphs(CMapStatus& status, CoordinateTranslator& translator, const sArcMark& arc,
                              const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, const ScreenPolyline& p, int i,
                              float t, int emphasized, float minCosine, bool restarts, ScreenPolyline& screen,
                              std::vector<float>& angles) {
    const int n = arc.text.GetLength();
    screen.clear();
    angles.clear();
    if (n <= 0 || n > kMaxGlyphs || p.size() < 2) return 0;
    const float size = static_cast<float>(arc.fontSize);
    for (;;) {
        const _VPointF2 c = PointAt(p, i, t);
        CVRect rect;
        const float h = GlyphBox(translator, status, size, c, rect);
        if (h <= 0.0f) return 0;
        const float a = CharAngle(i, t, h, p);
        const bool reject =
            (!screen.empty() && CloseOnScreen(c, screen.back())) || !GlyphFree(status, rect, emphasized, engine);
        const bool bend = !angles.empty() && CosDegrees(angles.back() - a) < minCosine;
        if (!restarts && (reject || bend)) return 0;
        if (reject) {
            screen.clear();
            angles.clear();
        } else {
            const int placed = static_cast<int>(screen.size());
            bool restart = bend;
            if (restarts && !restart && placed == 1) restart = !EndBlankFree(status, translator, screen[0], c, size);
            if (restarts && !restart && placed >= 1 && placed == n - 1)
                restart = !EndBlankFree(status, translator, c, screen.back(), size);
            if (restart) {
                screen.clear();
                angles.clear();
            }
            screen.push_back(c);
            angles.push_back(a);
            if (!restart && static_cast<int>(screen.size()) == n) return 1;
        }
        if (!Advance(p, i, t, 2.0f * h)) return 0;
    }
}

int CRouteIconData::CommitArc(CMapStatus& status, CoordinateTranslator& translator, sArcMark& arc,
                              const ScreenPolyline& screen, const std::vector<float>& angles) {
    CRouteIconLayer* layer = Owner();
    CollisionControl* cc = layer ? layer->GetCollisionControl() : nullptr;
    if (!cc || screen.empty() || screen.size() != angles.size()) return 0;
    // World points first: a failed conversion reserves nothing.
    const _VPointF3 centre{static_cast<float>(status.centerX), static_cast<float>(status.centerY), 0.0f};
    std::vector<_VPointF3> world;
    if (!GlyphsToWorld(translator, screen, centre, world) || world.size() != screen.size()) return 0;
    for (const _VPointF3& w : world)
        if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) return 0;
    const float size = static_cast<float>(arc.fontSize);
    std::vector<CVRect>& rects = m_glyphRects;
    rects.clear();
    for (const _VPointF2& c : screen) {
        CVRect rect;
        if (GlyphBox(translator, status, size, c, rect) > 0.0f) rects.push_back(rect);
    }
    ReserveGlyphs(*cc, rects, arc.textKey, static_cast<unsigned int>(arc.rank));
    arc.anchorX = centre.x + world[0].x;
    arc.anchorY = centre.y + world[0].y;
    arc.anchorZ = world[0].z;
    arc.glyphPos.RemoveAll();
    arc.glyphAngle.RemoveAll();
    for (size_t k = 0; k < world.size(); ++k) {
        arc.glyphPos.Add(_VPointF3{world[k].x - world[0].x, world[k].y - world[0].y, world[k].z - world[0].z});
        arc.glyphAngle.Add(angles[k] - status.rotation);
    }
    return 1;
}

void CRouteIconData::ReserveGlyphs(CollisionControl& cc, const std::vector<CVRect>& rects, const CVString& key,
                                   unsigned int priority) {
    CRouteIconLayer* layer = Owner();
    if (!layer || rects.empty()) return;
    cc.ForceMasks(rects.data(), static_cast<int>(rects.size()), layer->GetCollisionOwner(), 0);
    if (masker)
        for (const CVRect& rect : rects)
            masker->Emplace(key, rect, priority, 1, nullptr, CLableMasker::MASK_FORCE, 0xFFFFFFFFu);
}

int CRouteIconData::CalculateArc(CMapStatus& status, sArcMark& arc, const ScreenPolyline& polyline, int emphasized,
                                 float minCosine) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine || polyline.size() < 2) return 0;
    std::optional<CoordinateTranslator> own;
    CoordinateTranslator& translator = Translator(status, engine, own);
    ScreenPolyline screen;
    std::vector<float> angles;
    if (!FitGlyphs(status, translator, arc, engine, polyline, 1, 0.0f, emphasized, minCosine, true, screen, angles))
        return 0;
    return CommitArc(status, translator, arc, screen, angles);
}

int CRouteIconData::InheritArc(CMapStatus& status, sArcMark& arc, const sArcMark& previous, const ScreenPolyline& p,
                               int emphasized) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine || p.size() < 2) return 0;
    const float d = status.level - previous.level;
    if (!(d <= 1.5f && d >= -1.0f)) return 0;
    std::optional<CoordinateTranslator> own;
    CoordinateTranslator& translator = Translator(status, engine, own);
    _VPointF2 o{0.0f, 0.0f};
    if (!translator.WorldToScreen(o, _VPointF3{previous.anchorX, previous.anchorY, previous.anchorZ}) ||
        !std::isfinite(o.x) || !std::isfinite(o.y))
        return 0;
    auto dist = [](const _VPointF2& a, const _VPointF2& b) {
        return SpatialUtils::FastLength(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
    };
    float best = dist(o, p[0]);
    int seg = 0;
    float frac = 0.0f;
    for (int j = 1; j < static_cast<int>(p.size()); ++j) {
        const _VPointF2& a = p[j - 1];
        const _VPointF2& b = p[j];
        float dd, u = 0.0f;
        if (CloseOnScreen(a, b)) {
            dd = dist(o, a);
        } else {
            const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
            const double uu =
                ((static_cast<double>(o.x) - a.x) * dx + (static_cast<double>(o.y) - a.y) * dy) / (dx * dx + dy * dy);
            u = static_cast<float>(std::max(0.0, std::min(1.0, uu)));
            dd = uu >= 0.0 && uu <= 1.0 ? dist(o, PointAt(p, j, u)) : std::min(dist(o, a), dist(o, b));
        }
        if (dd < best) {
            best = dd;
            seg = j;
            frac = u;
        }
    }
    if (best > 10.0f) return 0;
    const int i = seg == 0 ? 1 : seg;
    const float t = seg == 0 ? 0.0f : frac;
    ScreenPolyline screen;
    std::vector<float> angles;
    if (!FitGlyphs(status, translator, arc, engine, p, i, t, emphasized, 0.9f, false, screen, angles)) return 0;
    const size_t n = screen.size();
    const float size = static_cast<float>(arc.fontSize);
    if (n >= 2 && (!EndBlankFree(status, translator, screen[0], screen[1], size) ||
                   !EndBlankFree(status, translator, screen[n - 1], screen[n - 2], size)))
        return 0;
    return CommitArc(status, translator, arc, screen, angles);
}

void CRouteIconData::EnterArc(const CVString& key, const sArcMark& arc) {
    // One search: the entry at or after key.
    auto old = routeNameArcs.lower_bound(key);
    if (old == routeNameArcs.end() || routeNameArcs.key_comp()(key, old->first)) {
        routeNameArcs.emplace_hint(old, key, arc);
        return;
    }
    // The entry holds one reference to the key already.
    if (CRouteIconLayer* layer = Owner()) layer->ReleaseTextrueFromGroup(key);
    old->second = arc;
}

int CRouteIconData::CalculateRouteNameArc(CMapStatus& status, const Name& name, int styleId, unsigned int priority,
                                          const RouteNameArcs& previousArcs, int emphasized) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine || name.path.size() < 2 || name.text.IsEmpty()) return 0;
    tagMapDisFontStyle* style = FontStyle(styleId, status.level);
    if (!style) return 0;
    const CVString key = RouteNameKey(name, *style);
    ImageTextrueRes* res = layer->AddTextrueToGroup(key, style, &name.text, layer->GetSceneMode());
    if (!res) return 0;
    sArcMark arc;
    arc.textKey = key;
    arc.text = name.text;
    arc.styleId = static_cast<unsigned int>(styleId);
    arc.fontSize = style->nSize;
    arc.rank = static_cast<int>(priority);
    arc.level = status.level;
    arc.auxA = status.overlooking;
    arc.auxB = status.rotation;
    arc.centreX = static_cast<float>(status.centerX);
    arc.centreY = static_cast<float>(status.centerY);
    arc.alpha = 1.0f;
    // A text the host could not measure cannot be fitted.
    const float W = static_cast<float>(res->width);
    const auto previous = previousArcs.find(key);
    bool placed = false;
    const std::vector<ScreenPolyline> pieces = ClipRouteNameShapeSegs(ProjectRouteNameShape(status, name.path));
    for (const ScreenPolyline& piece : pieces) {
        if (placed || !(W > 0.0f)) break;
        std::vector<float> cum(piece.size(), 0.0f);
        for (size_t j = 1; j < piece.size(); ++j) cum[j] = cum[j - 1] + SegLength(piece, static_cast<int>(j));
        const float T = cum.back();
        if (T < W) continue;
        if (previous != previousArcs.end() && InheritArc(status, arc, previous->second, piece, emphasized)) {
            placed = true;
            break;
        }
        const double r = std::min(5.0, static_cast<double>(T) * 0.8 / W);
        // The centred window of length w of the piece.
        auto window = [&](double w) {
            const float a = static_cast<float>((T - w) * 0.5), b = T - a;
            const int count = static_cast<int>(piece.size());
            auto first = [&](float v) {
                return static_cast<int>(std::upper_bound(cum.begin(), cum.end(), v) - cum.begin());
            };
            auto point = [&](int k, float v) {
                const float l = cum[static_cast<size_t>(k)] - cum[static_cast<size_t>(k - 1)];
                return PointAt(piece, k, l > 0.0f ? (v - cum[static_cast<size_t>(k - 1)]) / l : 0.0f);
            };
            const int i0 = first(a), i1 = first(b);
            ScreenPolyline out;
            if (i0 > 0 && i0 < count) out.push_back(point(i0, a));
            for (int k = i0; k < i1 && k < count; ++k) out.push_back(piece[static_cast<size_t>(k)]);
            if (i1 > 0 && i1 < count) out.push_back(point(i1, b));
            return out;
        };
        for (float c : {0.9f, 0.7f}) {
            for (double k = 1.1; r > k && !placed; k *= 2.0)
                placed = CalculateArc(status, arc, window(k * W), emphasized, c);
            if (!placed) placed = CalculateArc(status, arc, piece, emphasized, c);
            if (placed) break;
        }
    }
    if (!placed) {
        layer->ReleaseTextrueFromGroup(key);
        return 0;
    }
    EnterArc(key, arc);
    return 1;
}

int CRouteIconData::InheritRouteNameArc(CMapStatus& status, const Name& name, int styleId, unsigned int priority,
                                        const RouteNameArcs& previousArcs, int emphasized) {
    tagMapDisFontStyle* style = FontStyle(styleId, status.level);
    return style ? InheritNameArc(status, name, *style, priority, previousArcs, emphasized) : 0;
}

int CRouteIconData::InheritNameArc(CMapStatus& status, const Name& name, tagMapDisFontStyle& fontStyle,
                                   unsigned int priority, const RouteNameArcs& previousArcs, int emphasized) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    CollisionControl* cc = layer ? layer->GetCollisionControl() : nullptr;
    if (!engine || !cc) return 0;
    tagMapDisFontStyle* style = &fontStyle;
    // Into the buffer of the pass's earlier names: an inherited pass
    // allocates only its arc copies.
    CVString& key = m_inheritKey;
    if (!RouteNameKey(name, *style, key)) return 0;
    const auto found = previousArcs.find(key);
    if (found == previousArcs.end()) return 0;
    const sArcMark& prev = found->second;
    if (!(std::fabs(status.level - prev.level) <= 0.01f) || !(std::fabs(status.overlooking - prev.auxA) <= 5.0f) ||
        !(std::fabs(status.rotation - prev.auxB) <= 5.0f))
        return 0;
    if (std::fabs(status.overlooking) > 5.0f) {
        const double dx = status.centerX - prev.centreX, dy = status.centerY - prev.centreY;
        if (!(std::sqrt(dx * dx + dy * dy) <= std::pow(2.0, 18.0 - status.level) * 100.0)) return 0;
    }
    const int n = prev.glyphPos.GetSize();
    if (n <= 0 || n > kMaxGlyphs || prev.glyphAngle.GetSize() != n) return 0;
    if (!layer->AddTextrueToGroup(key, style, &name.text, layer->GetSceneMode())) return 0;
    auto fail = [&] {
        layer->ReleaseTextrueFromGroup(key);
        return 0;
    };
    std::optional<CoordinateTranslator> own;
    CoordinateTranslator& translator = Translator(status, engine, own);
    ScreenPolyline& screen = m_inheritScreen;
    screen.assign(static_cast<size_t>(n), _VPointF2{0.0f, 0.0f});
    if (!translator.WorldToScreen(screen.data(), prev.glyphPos.GetData(), n,
                                  _VPointF3{prev.anchorX, prev.anchorY, prev.anchorZ}))
        return fail();
    // The tests of FitGlyphs and EndBlankFree, each glyph's and both ends'
    // boxes asked of the collision control in one call a kind.
    // A flat view gives every box one size.
    const float size = static_cast<float>(prev.fontSize);
    const bool flat = _tavmo_vi::RenderCamera::isFlatAngle(status.overlooking);
    const float flatHalf = flat ? GlyphHalf(translator, status, size, screen[0]) : 0.0f;
    auto half = [&](const _VPointF2& p) { return flat ? flatHalf : GlyphHalf(translator, status, size, p); };
    std::vector<CVRect>& rects = m_glyphRects;
    rects.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        if (!std::isfinite(screen[k].x) || !std::isfinite(screen[k].y)) return fail();
        const float h = half(screen[k]);
        if (h <= 0.0f) return fail();
        rects[k] = BoxAround(screen[k], h);
        if (!Within(labelArea, rects[k])) return fail();
    }
    CVRect ends[2];
    const int endCount = n >= 2 ? 2 : 0;
    for (int e = 0; e < endCount; ++e) {
        const _VPointF2 c = e ? EndBlankCentre(screen[n - 1], screen[n - 2]) : EndBlankCentre(screen[0], screen[1]);
        const float h = half(c);
        if (h <= 0.0f) return fail();
        ends[e] = BoxAround(c, h);
    }
    const int owner = layer->GetCollisionOwner();
    if (!cc->CheckMasks(status, rects.data(), n, owner, 0, 0) || !cc->CheckMasks(status, ends, endCount, owner, 0, 0))
        return fail();
    if (!emphasized && cc->AnyIntersectingWithSingleRoute(status, rects.data(), n, engine, emphasizedRouteIndex))
        return fail();
    ReserveGlyphs(*cc, rects, key, priority);
    EnterArc(key, prev);
    return 1;
}
