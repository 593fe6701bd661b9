#include "app/map/basemap/vmap/vcarlabellayer/ConstructionLabel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelText.h"
#include "app/map/basemap/vmap/vcarlabellayer/LabelObjectId.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// A float truncated toward zero into the int range.
int TruncToIntRange(float v) {
    if (v >= 2147483648.0f) return INT_MAX;
    if (v < -2147483648.0f) return INT_MIN;
    return static_cast<int>(v);
}

// The point p·t + q·(1 - t), each product and the sum in float.
int LerpCoord(int q, int p, float t) {
    const float a = static_cast<float>(p) * t;
    const float b = static_cast<float>(q) * (1.0f - t);
    const float v = a + b;
    return TruncToIntRange(v);
}

// Whether the segment qp (x100 units) touches the world view.
bool SegmentTouchesView(const CVRect& view, const _VPoint3& q, const _VPoint3& p) {
    const _VPoint a{q.x / 100, q.y / 100}, b{p.x / 100, p.y / 100};
    return view.PtInRect(a) || view.PtInRect(b) || view.LineInRect(a, b);
}

// The part [t0, t1] of the segment q + t(p - q), t in [0, 1], inside the
// rectangle [xl, xr] x [yl, yr]; false when none is.
bool ClipSegment(const _VPoint3& q, const _VPoint3& p, double xl, double xr, double yl, double yr, double& t0,
                 double& t1) {
    t0 = 0.0;
    t1 = 1.0;
    const double dx = static_cast<double>(p.x) - q.x, dy = static_cast<double>(p.y) - q.y;
    const double edges[4][2] = {{-dx, q.x - xl}, {dx, xr - q.x}, {-dy, q.y - yl}, {dy, yr - q.y}};
    for (const auto& e : edges) {
        if (e[0] == 0.0) {
            if (e[1] < 0.0) return false;
            continue;
        }
        const double r = e[1] / e[0];
        if (e[0] < 0.0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1) return false;
    }
    return true;
}

// Bounds a shape value to the int range; false for a value beyond it.
bool ShapeCoord(double v, int& out) { return NaviFastMath::ToInt32(v, out); }

}  // namespace

// ---- context ----

int ConstructionLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetInt(CVString("version"), Version());
    return 1;
}

void ConstructionLabelContext::Reset() {
    SetVersion(0);
    m_offset = 0;
    m_shape.clear();
}

int ConstructionLabelContext::Update(CVBundle& entry) {
    const int version = carlabel::ReadInt(entry, "version");
    if (version == Version()) return 1;
    const CVArray<double>* values = entry.GetDoubleArray(CVString("shape"));
    if (!values || values->GetSize() % 3 != 0 || values->GetSize() / 3 > kMaxShapePoints) {
        CVLog::Log(kLogWarn, "carlabel: construction version %d refused (\"shape\" absent, not x, y, z triples or "
                             "over %d points)\n",
                   version, kMaxShapePoints);
        return 0;
    }
    std::vector<_VPoint3> shape(static_cast<size_t>(values->GetSize() / 3));
    for (size_t i = 0; i < shape.size(); ++i) {
        const int at = static_cast<int>(3 * i);
        if (!ShapeCoord((*values)[at], shape[i].x) || !ShapeCoord((*values)[at + 1], shape[i].y) ||
            !ShapeCoord((*values)[at + 2], shape[i].z)) {
            CVLog::Log(kLogWarn, "carlabel: construction version %d refused (\"shape\" point %d not finite ints)\n",
                       version, static_cast<int>(i));
            return 0;
        }
    }
    SetVersion(version);
    m_shape.swap(shape);
    m_offset = carlabel::ReadInt(entry, "offset");
    return 1;
}

std::vector<_VPoint3> ConstructionLabelContext::Anchors(CMapStatus& status, int routeIndex) const {
    if (m_shape.size() <= 1) return m_shape;
    const float spacing = static_cast<float>(std::pow(2.0, static_cast<double>(18.0f - status.level))) * 5000.0f;
    const CVRect view = carlabel::ViewBound(status);
    // The view grown by one spacing, x100 units.
    const double gl = view.left * 100.0 - spacing, gr = view.right * 100.0 + spacing;
    const double gb = view.bottom * 100.0 - spacing, gt = view.top * 100.0 + spacing;
    const long long first = std::max(0LL, static_cast<long long>(routeIndex) + 1 - m_offset);
    std::vector<_VPoint3> out;
    out.reserve(m_shape.size());
    long long collected = 0;
    for (size_t i = static_cast<size_t>(std::min<long long>(first, static_cast<long long>(m_shape.size())));
         i < m_shape.size(); ++i) {
        const _VPoint3& p = m_shape[i];
        if (collected > 0) {
            const _VPoint3 q = out.back();
            const float dx = static_cast<float>(static_cast<long long>(p.x) - q.x);
            const float dy = static_cast<float>(static_cast<long long>(p.y) - q.y);
            const float xx = dx * dx;
            const float yy = dy * dy;
            const float d = 1.0f / carlabel::FastInvSqrt(xx + yy);
            if (static_cast<double>(d) > 1.5 * static_cast<double>(spacing) && SegmentTouchesView(view, q, p)) {
                const float steps = std::round(d / spacing);
                if (steps > 1.0f && steps < 4.0e18f) {
                    const long long k = static_cast<long long>(steps);
                    double t0 = 0.0, t1 = 0.0;
                    if (ClipSegment(q, p, gl, gr, gb, gt, t0, t1)) {
                        const long long lo = std::max(1LL, static_cast<long long>(std::floor(t0 * k)) - 1);
                        const long long hi = std::min({k - 1, static_cast<long long>(std::ceil(t1 * k)) + 1,
                                                       lo + kMaxSegmentPoints - 1});
                        for (long long j = lo; j <= hi; ++j) {
                            const float t = static_cast<float>(j) / static_cast<float>(k);
                            out.push_back(_VPoint3{LerpCoord(q.x, p.x, t), LerpCoord(q.y, p.y, t),
                                                   LerpCoord(q.z, p.z, t)});
                        }
                    }
                    collected = std::min(collected + (k - 1), 3LL);
                }
            }
        }
        out.push_back(p);
        // Only "more than two" matters: the count stops at 3.
        collected = std::min(collected + 1, 3LL);
    }
    if (collected > 2 && out.size() >= 2) {
        out.pop_back();
        out.erase(out.begin());
    }
    return out;
}

// ---- label ----

ConstructionLabel::~ConstructionLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CVString ConstructionLabel::FormatDistance(int metres) { return carlabel::FormatDistance(metres); }

CLabel* ConstructionLabel::CreateLabel(const CVString& t) const {
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    auto add = [l](int font, const CVString& s) { return l->AddTextContent(font, s, 1) || l->AddTextContent(5, s, 1); };
    if (!add(68, t) || !l->AddColumnSpacing(kSpacing, 1, 0) || !add(67, CVString("|")) ||
        !l->AddColumnSpacing(kSpacing, 1, 0) || !add(68, FormatDistance(distance))) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

int ConstructionLabel::Relocate(CLabel* callout, int variant, int dir, _VPoint3 at) const {
    const int style = Context().LabelStyle(variant);
    if (!callout || style == 0 || dir < 0 || dir > 3) return 0;
    const auto d = static_cast<LabelDirection>(dir);
    if (!callout->SetLabelStyle(style, d) && !callout->SetLabelStyle(19, d)) return 0;
    callout->SetShowPos(at);
    return 1;
}

int ConstructionLabel::Candidate(CMapStatus& status, CLabel* callout, int dir, _VPoint3 at, CVRect& rect) const {
    CollisionControl* cc = Collision();
    if (!cc || !Relocate(callout, status.naviStatus.styleIndex(), dir, at)) return 0;
    rect = AdjustBound(dir, RectOf(*callout, status));
    if (!cc->AllInDisplayBound(rect, status)) return 0;
    if (cc->IntersectingWithUIViews(rect)) return -1;
    const std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (cc->IntersectingWithCar(status, rect, engine) || cc->IntersectingWithGuideArrow(status, rect, engine)) return 0;
    return 1;
}

int ConstructionLabel::Put(CMapStatus& status) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    const std::vector<_VPoint3> anchors = Context().Anchors(status, routeIndex);
    if (anchors.empty()) return 0;
    const CVRect view = carlabel::ViewBound(status);
    CVRect show = cc->GetShowRect();
    if (show.IsRectEmpty()) show = status.screenRect;
    const int variant = status.naviStatus.styleIndex();
    CLabel* callout = CreateLabel(text);
    if (!callout) return 0;
    const std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    CoordinateTranslator translator(status, engine);
    std::vector<carlabel::Candidate> cands;
    for (const _VPoint3& a : anchors) {
        if (!view.PtInRect(a.x / 100, a.y / 100)) continue;
        _VPointF2 screen{0.0f, 0.0f};
        if (!translator.WorldX100ToScreen(screen, a) || !(std::fabs(screen.x) < 1e9f && std::fabs(screen.y) < 1e9f) ||
            !show.PtInRect(static_cast<int>(screen.x), static_cast<int>(screen.y)))
            continue;
        for (int d : {1, 0, 2, 3}) {
            CVRect rect;
            const int r = Candidate(status, callout, d, a, rect);
            if (r < 0) break;
            if (r > 0) cands.push_back(carlabel::Candidate{rect, a, d});
        }
    }
    std::vector<CVRect> rects;
    rects.reserve(cands.size());
    for (const carlabel::Candidate& c : cands) rects.push_back(c.rect);
    const VVector<int> order = cands.empty() ? VVector<int>()
                                             : cc->ArrangeCheckMaskOrder(status, rects.data(),
                                                                         static_cast<int>(rects.size()), engine);
    for (int sameOnly : {0, 1}) {
        for (int i : order) {
            if (i < 0 || static_cast<size_t>(i) >= cands.size()) continue;
            const carlabel::Candidate& c = cands[static_cast<size_t>(i)];
            const int id = cc->Mask(status, c.rect, Group(), 1, sameOnly);
            if (!id) continue;
            if (!Relocate(callout, variant, c.direction, c.anchor)) {
                cc->Remove(id);
                continue;
            }
            maskId = id;
            anchor = c.anchor;
            direction = c.direction;
            label = callout;
            return 1;
        }
    }
    VDelete(callout);
    return 0;
}

int ConstructionLabel::Inherit(CMapStatus& status, const ConstructionLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    CLabel* callout = CreateLabel(text);
    if (!callout) return 0;
    CVRect rect;
    const int id = Candidate(status, callout, previous.direction, previous.anchor, rect) > 0
                       ? cc->Mask(status, rect, Group(), 1, 1)
                       : 0;
    if (!id) {
        VDelete(callout);
        return 0;
    }
    maskId = id;
    anchor = previous.anchor;
    direction = previous.direction;
    label = callout;
    return 1;
}

int ConstructionLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.naviState() != 1 || status.naviStatus.fullView() != 0) return 0;
    if (carlabel::RoundedLevel(status) <= 14) return 0;
    contextVersion = context->Version();
    const CVString* t = item.GetString(CVString("text"));
    if (!t || t->IsEmpty()) return 0;
    if (t->GetLength() > kMaxText) {
        CVLog::Log(kLogWarn, "carlabel: construction text of %d units refused (at most %d)\n", t->GetLength(),
                   kMaxText);
        return 0;
    }
    text = *t;
    distance = carlabel::ReadInt(item, "dist");
    routeIndex = carlabel::ReadInt(item, "index");
    uint64_t id = 0;
    if (!carlabel::ReadObjectId(item, id)) {
        CVLog::Log(kLogWarn, "carlabel: construction refused (\"idh\", \"idl\" not finite 64-bit values)\n");
        return 0;
    }
    idHigh = static_cast<uint32_t>(id >> 32);
    idLow = static_cast<uint32_t>(id);
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelConstruction) continue;
        const auto* o = static_cast<const ConstructionLabel*>(p);
        if (o->contextVersion != contextVersion || o->ObjectId() != ObjectId()) continue;
        if (Inherit(status, *o)) return 1;
        break;
    }
    return Put(status);
}

int ConstructionLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}

int ConstructionLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    CMapStatus status;
    if (!carlabel::TapInCallout(context->Layer(), label, point, &status)) return 0;
    result.SetDouble(CVString("idh"), static_cast<double>(idHigh));
    result.SetDouble(CVString("idl"), static_cast<double>(idLow));
    result.SetInt(CVString("ty"), status.naviStatus.naviState() == 2 ? 13 : 10);
    result.SetInt(CVString("eClickType"), 0);
    result.SetInt(CVString("dis"), 0);
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("labelClickType"), 4);
    char event[32];
    std::memset(event, 0, sizeof(event));
    if (FcryptUidCodec_encode(event, 31, idHigh, idLow) < 0) return 0;
    result.SetString(CVString("eventId"), CVString(event));
    return 1;
}
