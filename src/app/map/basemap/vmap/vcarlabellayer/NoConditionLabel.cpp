#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// A shape coordinate truncated toward zero; false for one outside the int
// range or not finite.
bool ToCoordinate(double v, int& out) {
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

// ---- context ----

int NoConditionLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetInt(CVString("version"), m_shapeVersion);
    return 1;
}

void NoConditionLabelContext::Reset() {
    m_shapeVersion = 0;
    m_offset = 0;
    m_showCallback = nullptr;
    m_shape.clear();
    m_key = CVString();
}

int NoConditionLabelContext::Update(CVBundle& item) {
    const int version = carlabel::ReadInt(item, "version");
    if (version == m_shapeVersion) return 1;
    const CVArray<double>* shape = item.GetDoubleArray(CVString("shape"));
    if (shape && shape->GetSize() / 3 > kMaxShapePoints) {
        CVLog::Log(kLogWarn, "carlabel: no-condition shape of %d values refused (at most %d points)\n",
                   shape->GetSize(), kMaxShapePoints);
        return 0;
    }
    m_shapeVersion = version;
    const CVString* key = item.GetString(CVString("key"));
    if (!key) {
        // No stale stretch under the new version.
        m_shape.clear();
        m_key = CVString();
        return 0;
    }
    m_key = *key;
    m_showCallback = nullptr;
    const CVString cb("cb");
    if (item.GetType(cb) != CVBundle::kAbsent) {
        if (item.GetType(cb) == CVBundle::kHandle)
            m_showCallback = CVHostCallbacks::Find<ShowFn>("carlabel", "nocondition", item.GetHandle(cb));
        if (!m_showCallback)
            CVLog::Log(kLogWarn, "carlabel: no-condition \"cb\" refused (not a registered no-condition callback)\n");
    }
    m_offset = carlabel::ReadInt(item, "offset");
    m_shape.clear();
    if (!shape) return 1;
    const int n = shape->GetSize();
    if (n % 3 != 0) {
        CVLog::Log(kLogWarn, "carlabel: no-condition shape of %d values refused (not triples)\n", n);
        return 0;
    }
    m_shape.reserve(static_cast<size_t>(n / 3));
    for (int i = 0; i < n; i += 3) {
        _VPoint3 p{0, 0, 0};
        if (!ToCoordinate((*shape)[i], p.x) || !ToCoordinate((*shape)[i + 1], p.y) ||
            !ToCoordinate((*shape)[i + 2], p.z)) {
            CVLog::Log(kLogWarn, "carlabel: no-condition shape refused (value %d not an int coordinate)\n", i);
            m_shape.clear();
            return 0;
        }
        m_shape.push_back(p);
    }
    return 1;
}

std::vector<_VPoint3> NoConditionLabelContext::Anchors(CMapStatus&, int routeIndex, int* start) const {
    const long long from = std::max(0LL, static_cast<long long>(routeIndex) + 1 - m_offset);
    if (start) *start = 0;
    if (!Layer().GetCollisionControl() || m_shape.empty() || from >= static_cast<long long>(m_shape.size())) return {};
    if (start) *start = static_cast<int>(from);
    return std::vector<_VPoint3>(m_shape.begin() + from, m_shape.end());
}

// ---- label ----

NoConditionLabel::~NoConditionLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CLabel* NoConditionLabel::CreateLabel() const {
    CLabel* l = carlabel::NewWidget(context->Layer());
    if (l && !l->AddTextContent(kTextStyle, text, 1)) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

bool NoConditionLabel::Relocate(CLabel* widget, const _VPoint3& at, int dir) const {
    const int style = Context().FrameStyle(dir);
    if (!widget || style == 0 || !widget->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return false;
    widget->SetShowPos(at);
    return true;
}

int NoConditionLabel::Put(CMapStatus& status, int index) {
    CollisionControl* cc = Collision();
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!cc || !engine) return 0;
    int start = 0;
    const std::vector<_VPoint3> anchors = Context().Anchors(status, index, &start);
    if (anchors.empty()) return 0;
    const CVRect bound = carlabel::ViewBound(status);
    CVRect show = cc->GetShowRect();
    if (show.IsRectEmpty()) show = status.screenRect;
    CLabel* widget = CreateLabel();
    if (!widget) return 0;
    CoordinateTranslator translator(status, engine);
    std::vector<carlabel::Candidate> cands;
    std::vector<int> positions;
    for (size_t k = 0; k < anchors.size(); ++k) {
        const _VPoint3& a = anchors[k];
        if (!carlabel::AnchorShown(translator, bound, show, a)) continue;
        for (int dir : {1, 0, 2, 3}) {
            if (!Relocate(widget, a, dir)) continue;
            const CVRect rect = carlabel::AdjustBound(dir, RectOf(*widget, status));
            if (!cc->AllInDisplayBound(rect, status)) continue;
            if (cc->IntersectingWithUIViews(rect)) break;
            if (cc->IntersectingWithCar(status, rect, engine) || cc->IntersectingWithGuideArrow(status, rect, engine))
                continue;
            cands.push_back(carlabel::Candidate{rect, a, dir});
            positions.push_back(static_cast<int>(k));
        }
    }
    auto relocate = [&](const carlabel::Candidate& c) { return Relocate(widget, c.anchor, c.direction); };
    const int i = carlabel::ReserveFirst(*cc, status, cands, engine, Group(), 1, relocate, &maskId);
    if (i < 0) {
        VDelete(widget);
        return 0;
    }
    const size_t at = static_cast<size_t>(i);
    anchorIndex = static_cast<int>(
        std::min<long long>(2147483647LL, static_cast<long long>(start) + positions[at] + Context().Offset()));
    anchor = cands[at].anchor;
    direction = cands[at].direction;
    label = widget;
    Context().SetShowLabelKey(key);
    return 1;
}

int NoConditionLabel::Inherit(CMapStatus& status, const NoConditionLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    CLabel* widget = CreateLabel();
    if (!widget) return 0;
    int id = 0;
    if (Relocate(widget, previous.anchor, previous.direction)) {
        const CVRect rect = RectOf(*widget, status);
        if (cc->AllInDisplayBound(rect, status) && !cc->IntersectingWithUIViews(rect) &&
            !cc->IntersectingWithCar(status, rect, engine) && !cc->IntersectingWithGuideArrow(status, rect, engine) &&
            cc->CheckMask(status, rect, Group(), 1, 1))
            id = cc->ForceMask(rect, Group(), 1);
    }
    if (!id) {
        VDelete(widget);
        return 0;
    }
    maskId = id;
    anchorIndex = previous.anchorIndex;
    anchor = previous.anchor;
    direction = previous.direction;
    label = widget;
    return 1;
}

int NoConditionLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.naviState() != 1 || status.naviStatus.fullView() || carlabel::RoundedLevel(status) <= 14)
        return 0;
    const CVString* t = item.GetString(CVString("text"));
    if (!t || t->IsEmpty()) return 0;
    if (t->GetLength() > kMaxText) {
        CVLog::Log(kLogWarn, "carlabel: no-condition text of %d units refused (at most %d)\n", t->GetLength(),
                   kMaxText);
        return 0;
    }
    text = *t;
    const int index = carlabel::ReadInt(item, "index");
    key = Context().Key();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelNoCondition) continue;
        const auto* n = static_cast<NoConditionLabel*>(p);
        if (n->key.Compare(key) != 0 || n->anchorIndex <= index) continue;
        if (Inherit(status, *n)) return 1;
        break;
    }
    return Put(status, index);
}

int NoConditionLabel::Draw(CMapStatus& status) {
    if (!label || status.naviStatus.naviState() != 1) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}
