#include "app/map/basemap/vmap/vcarlabellayer/EnterRoadLabel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

// ---- context ----

EnterRoadLabelContext::EnterRoadLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelEnterRoad) {}

int EnterRoadLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetInt(CVString("version"), Version());
    return 1;
}

void EnterRoadLabelContext::Reset() {
    SetVersion(0);
    m_name = CVString();
    m_shape.clear();
}

int EnterRoadLabelContext::Update(CVBundle& item) {
    const int v = carlabel::ReadInt(item, "version");
    if (v == Version()) return 1;
    SetVersion(v);
    m_name = CVString();
    m_shape.clear();
    const CVString* name = item.GetString(CVString("name"));
    const CVArray<double>* shape = item.GetDoubleArray(CVString("shape"));
    if (!name || name->IsEmpty() || !shape) return 0;
    const int n = shape->GetSize();
    if (n % 3 != 0) {
        CVLog::Log(kLogWarn, "carlabel: enter-road shape of %d values refused (not triples)\n", n);
        return 0;
    }
    std::vector<_VPoint3> points;
    points.reserve(static_cast<size_t>(n / 3));
    for (int i = 0; i + 2 < n; i += 3) {
        _VPoint3 p{0, 0, 0};
        if (!NaviFastMath::ToInt32((*shape)[i], p.x) || !NaviFastMath::ToInt32((*shape)[i + 1], p.y) ||
            !NaviFastMath::ToInt32((*shape)[i + 2], p.z)) {
            CVLog::Log(kLogWarn, "carlabel: enter-road shape refused (value %d not an int)\n", i);
            return 0;
        }
        points.push_back(p);
    }
    m_name = *name;
    m_shape.swap(points);
    return 1;
}

std::vector<_VPoint3> EnterRoadLabelContext::Anchors(const CMapStatus& status) const {
    if (m_shape.size() < 2) return m_shape;
    const double spacing = std::pow(2.0, 18.0 - static_cast<double>(status.level)) * 5000.0;
    const CVRect bound = carlabel::ViewBound(status);
    std::vector<_VPoint3> out;
    out.push_back(m_shape[0]);
    for (size_t k = 1; k < m_shape.size() && out.size() < kMaxAnchors; ++k) {
        const _VPoint3& a = m_shape[k - 1];
        const _VPoint3& b = m_shape[k];
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
        const float sq = static_cast<float>(dx * dx + dy * dy);
        const double d = sq > 0.0f ? 1.0 / carlabel::FastInvSqrt(sq) : 0.0;
        const bool visible = carlabel::InBound(bound, a.x / 100, a.y / 100) ||
                             carlabel::InBound(bound, b.x / 100, b.y / 100) ||
                             bound.LineInRect(_VPoint{a.x / 100, a.y / 100}, _VPoint{b.x / 100, b.y / 100});
        if (spacing > 0.0 && d > 1.5 * spacing && visible) {
            const double n = NaviFastMath::RoundHalfAway(d / spacing);
            for (double i = 1; n >= 2 && i < n && out.size() < kMaxAnchors; ++i) {
                const double f = i / n;
                out.push_back(_VPoint3{static_cast<int>(a.x + f * dx), static_cast<int>(a.y + f * dy),
                                       static_cast<int>(a.z + f * (static_cast<double>(b.z) - a.z))});
            }
        }
        if (out.size() < kMaxAnchors) out.push_back(b);
    }
    if (out.size() > 2) {
        out.pop_back();
        out.erase(out.begin());
    }
    return out;
}

// ---- label ----

EnterRoadLabel::EnterRoadLabel(int prio, CarLabelContext& ctx) : CarLabel(kCarLabelEnterRoad, prio, ctx) {
    statisticId = vi_navi::NAVI_STAT_LABEL_ENTER_ROAD;
}

EnterRoadLabel::~EnterRoadLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CLabel* EnterRoadLabel::CreateLabel(const CVString& text) const {
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    if (!l->AddTextContent(kFontStyle, text, 1)) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

int EnterRoadLabel::Relocate(CLabel* widget, int styleIndex, int dir, _VPoint3 pos) const {
    const int style = Context().LabelStyle(styleIndex);
    if (!widget || style == 0 || !widget->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return 0;
    widget->SetShowPos(pos);
    return 1;
}

int EnterRoadLabel::Put(CMapStatus& status, int guideArrowTest) {
    CollisionControl* cc = Collision();
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!cc || !engine) return 0;
    const std::vector<_VPoint3> anchors = Context().Anchors(status);
    if (anchors.empty()) return 0;
    const CVRect bound = carlabel::ViewBound(status);
    CVRect show = cc->GetShowRect();
    if (show.IsRectEmpty()) show = status.screenRect;
    CLabel* widget = CreateLabel(Context().Name());
    if (!widget) return 0;
    const int styleIndex = status.naviStatus.styleIndex();
    CoordinateTranslator translator(status, engine);
    std::vector<carlabel::Candidate> cands;
    for (const _VPoint3& anchor : anchors) {
        if (!carlabel::AnchorShown(translator, bound, show, anchor)) continue;
        for (int dir : {1, 0, 2, 3}) {
            if (!Relocate(widget, styleIndex, dir, anchor)) continue;
            const CVRect rect = carlabel::AdjustBound(dir, RectOf(*widget, status));
            if (!cc->AllInDisplayBound(rect, status)) continue;
            if (cc->IntersectingWithUIViews(rect)) break;
            if (cc->IntersectingWithCar(status, rect, engine)) continue;
            if (guideArrowTest && cc->IntersectingWithGuideArrow(status, rect, engine)) continue;
            cands.push_back(carlabel::Candidate{rect, anchor, dir});
        }
    }
    auto relocate = [&](const carlabel::Candidate& c) {
        return Relocate(widget, styleIndex, c.direction, c.anchor) != 0;
    };
    for (int relaxed : {0, 1}) {
        const int i = carlabel::ReserveFirst(*cc, status, cands, engine, Group(), relaxed, relocate, &maskId);
        if (i < 0) continue;
        position = cands[static_cast<size_t>(i)].anchor;
        direction = cands[static_cast<size_t>(i)].direction;
        label = widget;
        placementTime = V_GetTickCount();
        return 1;
    }
    VDelete(widget);
    return 0;
}

int EnterRoadLabel::Inherit(CMapStatus& status, int guideArrowTest, const EnterRoadLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    CLabel* widget = CreateLabel(Context().Name());
    if (!widget) return 0;
    if (Relocate(widget, status.naviStatus.styleIndex(), previous.direction, previous.position)) {
        const CVRect rect = carlabel::AdjustBound(previous.direction, RectOf(*widget, status));
        if (cc->AllInDisplayBound(rect, status) && !cc->IntersectingWithUIViews(rect) &&
            !cc->IntersectingWithCar(status, rect, engine) &&
            !(guideArrowTest && cc->IntersectingWithGuideArrow(status, rect, engine))) {
            const int id = cc->Mask(status, rect, Group(), 1, 1);
            if (id) {
                maskId = id;
                label = widget;
                position = previous.position;
                direction = previous.direction;
                placementTime = previous.placementTime;
                return 1;
            }
        }
    }
    VDelete(widget);
    return 0;
}

int EnterRoadLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.fullView() || carlabel::RoundedLevel(status) <= 14) return 0;
    version = context->Version();
    const EnterRoadLabel* before = nullptr;
    for (CarLabel* p : previous) {
        if (p && p->labelType == kCarLabelEnterRoad && static_cast<EnterRoadLabel*>(p)->version == version) {
            before = static_cast<EnterRoadLabel*>(p);
            break;
        }
    }
    if (before) {
        const bool expired = V_GetTickCount() - before->placementTime > kExpiryMs;
        if (Inherit(status, expired ? 1 : 0, *before) || Put(status, 1) || (expired && Inherit(status, 0, *before)) ||
            Put(status, 0))
            return 1;
        return 0;
    }
    return Put(status, 1) || Put(status, 0) ? 1 : 0;
}

int EnterRoadLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}
