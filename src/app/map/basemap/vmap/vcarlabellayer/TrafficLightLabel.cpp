#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

int Find(const std::map<int, int>& table, int key) {
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}

bool Variant(int v) { return v == 0 || v == 1; }

// 1 for 1-9, 2 for 10-99, 3 for 100-999, 0 otherwise.
int DigitClass(int n) {
    if (n >= 1 && n <= 9) return 1;
    if (n >= 10 && n <= 99) return 2;
    if (n >= 100 && n <= 999) return 3;
    return 0;
}

// Seconds as a 64-bit count: finite values of magnitude below 2^62,
// truncated toward zero.
bool ToSeconds(double v, int64_t& out) {
    constexpr double kLimit = 4611686018427387904.0;
    if (!(v > -kLimit && v < kLimit)) return false;
    out = static_cast<int64_t>(v);
    return true;
}

bool ReadSeconds(const CVBundle& item, const char* key, int64_t& out) {
    return ToSeconds(item.GetDouble(CVString(key)), out);
}

// Exactly three lights as (kind, state) pairs of finite ints.
bool ReadLights(const CVArray<double>& values, std::vector<TrafficLightLabel::Light>& out) {
    if (values.GetSize() != 6) return false;
    std::vector<TrafficLightLabel::Light> lights(3);
    for (int i = 0; i < 3; ++i)
        if (!NaviFastMath::ToInt32(values[2 * i], lights[i].kind) ||
            !NaviFastMath::ToInt32(values[2 * i + 1], lights[i].state))
            return false;
    out.swap(lights);
    return true;
}

int64_t Now() { return static_cast<int64_t>(V_GetTimeSecs()); }

CVString SecondsText(int left) {
    char number[16];
    std::snprintf(number, sizeof(number), "%d", left);
    return CVString(number);
}

}  // namespace

// ---- context ----

TrafficLightLabelContext::TrafficLightLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelTrafficLight) {
    const int labels[2][2] = {{75, 73}, {74, 72}};  // [texts][lower]
    for (int v = 0; v < 2; ++v)
        for (int t = 0; t < 2; ++t)
            for (int d = 0; d < 4; ++d) labelStyles[v * 100 + t * 10 + d] = labels[t][d / 2] + v * 4;
    pointStyles = {{0, 985}, {1, 1007}};
    separatorIcons = {{0, 996}, {1, 1018}};
    const int icons[5][4] = {
        {982, 984, 986, 983}, {0, 980, 981, 979}, {0, 994, 995, 993}, {0, 991, 992, 990}, {0, 988, 989, 987}};
    for (int v = 0; v < 2; ++v)
        for (int k = 0; k < 5; ++k)
            for (int s = 0; s < 4; ++s)
                if (icons[k][s]) lightIcons[v * 100 + k * 10 + s] = icons[k][s] + v * 22;
    for (int v = 0; v < 2; ++v)
        for (int s = 0; s < 4; ++s) textStyles[v * 10 + s] = 52 + v * 4 + s;
}

int TrafficLightLabelContext::LabelStyle(int variant, bool texts, int direction) const {
    if (!Variant(variant) || direction < 0 || direction > 3) return 0;
    return Find(labelStyles, variant * 100 + (texts ? 10 : 0) + direction);
}

int TrafficLightLabelContext::PointStyle(int variant) const { return Variant(variant) ? Find(pointStyles, variant) : 0; }

int TrafficLightLabelContext::SeparatorIcon(int variant) const {
    return Variant(variant) ? Find(separatorIcons, variant) : 0;
}

int TrafficLightLabelContext::LightIcon(int variant, int kind, int state) const {
    if (!Variant(variant) || kind < 0 || kind > 4 || state < (kind == 0 ? 0 : 1) || state > 3) return 0;
    return Find(lightIcons, variant * 100 + kind * 10 + state);
}

int TrafficLightLabelContext::TextStyle(int variant, int countdownState) const {
    if (!Variant(variant) || countdownState < 0 || countdownState > 3) return 0;
    return Find(textStyles, variant * 10 + countdownState);
}

// ---- label ----

TrafficLightLabel::~TrafficLightLabel() {
    RemoveMask(contentMaskId);
    RemoveMask(arrowMaskId);
    if (label) VDelete(label);
}

int TrafficLightLabel::Parse(const CVBundle& item) {
    const CVString* name = item.GetString(CVString("id"));
    if (!name) return 0;
    id = *name;
    iid = carlabel::ReadInt(item, "iid");
    const CVArray<double>* p = item.GetDoubleArray(CVString("p"));
    if (!p || p->GetSize() != 3) return 0;
    _VPoint3 at{0, 0, 0};
    if (!NaviFastMath::ToInt32((*p)[0], at.x) || !NaviFastMath::ToInt32((*p)[1], at.y) ||
        !NaviFastMath::ToInt32((*p)[2], at.z))
        return 0;
    anchor = at;
    if (!ReadSeconds(item, "expire", expire)) return 0;
    const CVArray<double>* l = item.GetDoubleArray(CVString("lights"));
    if (!l || !ReadLights(*l, lights)) return 0;
    if (const CVArray<double>* n = item.GetDoubleArray(CVString("nlights"))) {
        if (!ReadLights(*n, nextLights) || !ReadSeconds(item, "next", nextTime)) return 0;
    }
    countdownState = carlabel::ReadInt(item, "cdc");
    if (!ReadSeconds(item, "cdte", countdownEnd)) return 0;
    texts.clear();
    if (const CVArray<CVString>* t = item.GetStringArray(CVString("texts"))) {
        if (t->GetSize() > kMaxTexts) return 0;
        for (int i = 0; i < t->GetSize(); ++i) texts.push_back((*t)[i]);
    }
    const char* keys[kClickValues] = {"c", "wc", "wt", "wdis", "pdis"};
    for (int i = 0; i < kClickValues; ++i) clickValues[i] = carlabel::ReadInt(item, keys[i]);
    return 1;
}

int TrafficLightLabel::RemainingNow() const {
    const int64_t now = Now();
    if (countdownEnd <= 0 || countdownEnd < now) return 0;
    const int64_t left = countdownEnd - now;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

CLabel* TrafficLightLabel::CreateLabel(int variant, bool* next) const {
    CBaseLayer* layer = &context->Layer();
    auto make = [layer] {
        return VNew<CLabel>(1, __FILE__, __LINE__, layer, kLabelTypeDefault, static_cast<CLayout*>(nullptr),
                            static_cast<CLabelManager*>(nullptr));
    };
    const TrafficLightLabelContext& t = Tables();
    CLabel* callout = make();
    CLabel* box = callout ? make() : nullptr;
    auto fail = [&]() -> CLabel* {
        if (box) VDelete(box);
        if (callout) VDelete(callout);
        return nullptr;
    };
    if (!box) return fail();
    const int point = t.PointStyle(variant);
    if (!point || !box->SetLabelPointStyle(point, kLabelDirLeftTop) || !box->AddLabelMargins(8, 6, 8, 6)) return fail();
    const int64_t now = Now();
    if (!(now < expire)) return fail();
    const bool useNext = NextShown(now);
    if (next) *next = useNext;
    const std::vector<Light>& shown = useNext ? nextLights : lights;
    for (size_t i = 0; i < shown.size(); ++i) {
        const int icon = t.LightIcon(variant, shown[i].kind, shown[i].state);
        if (!icon || (i > 0 && !box->AddColumnSpacing(8, 1, 0)) || !box->AddIconContent(icon, 1)) return fail();
    }
    CLabel* nested = box;
    box = nullptr;  // AddLabelContent owns it from here, also when it fails
    if (!callout->AddLabelContent(nested, 1)) return fail();
    const int left = remaining.load(std::memory_order_relaxed);
    if (left > 0) {
        const int style = t.TextStyle(variant, countdownState);
        if (!style || !callout->AddColumnSpacing(12, 1, 0) || !callout->AddTextContent(style, SecondsText(left), 1))
            return fail();
    }
    if (!texts.empty()) {
        const int separator = t.SeparatorIcon(variant);
        const int style = t.TextStyle(variant, 0);
        if (!separator || !style || !callout->AddRowSpacing(18, 1)) return fail();
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i > 0 && (!callout->AddColumnSpacing(6, 2, 0) || !callout->AddIconContent(separator, 2) ||
                          !callout->AddColumnSpacing(6, 2, 0)))
                return fail();
            if (!callout->AddTextContent(style, texts[i], 2)) return fail();
        }
    }
    return callout;
}

int TrafficLightLabel::Relocate(CLabel* callout, int variant, int dir) const {
    const int style = Tables().LabelStyle(variant, !texts.empty(), dir);
    if (!callout || !style || !callout->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return 0;
    callout->SetShowPos(anchor);
    return 1;
}

void TrafficLightLabel::Rects(CLabel* callout, CMapStatus& status, CVRect& content, CVRect& arrow) const {
    content = ContentRectOf(*callout, status);
    arrow = ArrowRectOf(*callout, status);
    arrow.DeflateRect(3, 3);
    // No arrow, or one of 6 px or less: nothing to test or reserve (shrunk,
    // it would turn inside out and block every other such label).
    if (arrow.IsRectEmpty()) arrow = CVRect();
}

bool TrafficLightLabel::Free(CMapStatus& status, const CVRect& content, const CVRect& arrow) {
    CollisionControl* cc = Collision();
    return cc && cc->CheckMask(status, content, Group(), 1, 1) &&
           (arrow.IsRectNull() || cc->CheckMask(status, arrow, Group(), 1, 1));
}

bool TrafficLightLabel::Reserve(const CVRect& content, const CVRect& arrow) {
    CollisionControl* cc = Collision();
    if (!cc) return false;
    contentMaskId = cc->ForceMask(content, Group(), 1);
    if (!arrow.IsRectNull()) arrowMaskId = cc->ForceMask(arrow, Group(), 1);
    if (contentMaskId && (arrowMaskId || arrow.IsRectNull())) return true;
    RemoveMask(contentMaskId);
    RemoveMask(arrowMaskId);
    return false;
}

void TrafficLightLabel::Show(CLabel* callout, int variant, bool next) {
    if (label && label != callout) VDelete(label);
    label = callout;
    builtVariant = variant;
    builtNext = next;
}

bool TrafficLightLabel::SetSeconds(int variant, int left) {
    // Row 1 holds the lights' box and, while a countdown runs, the seconds.
    if (!label || left <= 0 || variant != builtVariant) return false;
    const int64_t now = Now();
    if (!(now < expire) || NextShown(now) != builtNext) return false;
    const auto& rows = label->GetRows();
    if (rows.empty() || rows[0].size() != 2) return false;
    // The width is measured anew (KeepWidth keeps the earlier one).
    label->SetMinSize(0, 0);
    return label->SetTextContent(1, 1, SecondsText(left)) != 0;
}

void TrafficLightLabel::KeepWidth(CLabel* callout, CMapStatus& status, bool keep, int earlier) {
    const int width = callout->GetRect(status).Width();
    if (keep && width < earlier) {
        labelWidth.store(earlier, std::memory_order_relaxed);
        callout->SetMinSize(earlier, 0);
    } else {
        labelWidth.store(width, std::memory_order_relaxed);
    }
}

int TrafficLightLabel::Put(CMapStatus& status) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    const CVRect bound = carlabel::ViewBound(status);
    if (!bound.PtInRect(anchor.x / 100, anchor.y / 100)) return 0;
    const int v = status.naviStatus.styleIndex();
    bool next = false;
    CLabel* callout = CreateLabel(v, &next);
    if (!callout) return 0;
    std::vector<CVRect> contents, arrows;
    std::vector<int> dirs;
    for (int d : {1, 0}) {
        if (!Relocate(callout, v, d)) continue;
        CVRect content, arrow;
        Rects(callout, status, content, arrow);
        if (!cc->AllInDisplayBound(content, status)) continue;
        if (cc->IntersectingWithUIViews(content)) break;
        contents.push_back(content);
        arrows.push_back(arrow);
        dirs.push_back(d);
    }
    const VVector<int> order = contents.empty()
                                   ? VVector<int>()
                                   : cc->ArrangeCheckMaskOrder(status, contents.data(), static_cast<int>(contents.size()),
                                                               context->Layer().GetRenderEngine());
    for (int i : order) {
        if (i < 0 || static_cast<size_t>(i) >= contents.size()) continue;
        if (!Free(status, contents[i], arrows[i]) || !Reserve(contents[i], arrows[i])) continue;
        if (!Relocate(callout, v, dirs[i])) {
            RemoveMask(contentMaskId);
            RemoveMask(arrowMaskId);
            continue;
        }
        direction = dirs[i];
        Show(callout, v, next);
        labelWidth.store(callout->GetRect(status).Width(), std::memory_order_relaxed);
        return 1;
    }
    VDelete(callout);
    return 0;
}

int TrafficLightLabel::Inherit(CMapStatus& status, const TrafficLightLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    const int v = status.naviStatus.styleIndex();
    bool next = false;
    CLabel* callout = CreateLabel(v, &next);
    if (!callout) return 0;
    if (!Relocate(callout, v, previous.direction)) {
        VDelete(callout);
        return 0;
    }
    const int r = remaining.load(std::memory_order_relaxed);
    const int p = previous.remaining.load(std::memory_order_relaxed);
    const bool keep = (nextTime > 0 && r == 0) || (r > 0 && DigitClass(r) == DigitClass(p));
    KeepWidth(callout, status, keep, previous.labelWidth.load(std::memory_order_relaxed));
    CVRect content, arrow;
    Rects(callout, status, content, arrow);
    if (!cc->AllInDisplayBound(content, status) || cc->IntersectingWithUIViews(content) ||
        !Free(status, content, arrow) || !Reserve(content, arrow)) {
        VDelete(callout);
        return 0;
    }
    Show(callout, v, next);
    direction = previous.direction;
    return 1;
}

int TrafficLightLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.naviState() != 1 || status.naviStatus.fullView() != 0) return 0;
    if (carlabel::RoundedLevel(status) <= 14) return 0;
    if (!Parse(item)) return 0;
    remaining.store(RemainingNow(), std::memory_order_relaxed);
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelTrafficLight) continue;
        const auto* light = static_cast<const TrafficLightLabel*>(p);
        if (light->id.Compare(id) != 0 || light->iid != iid) continue;
        if (Inherit(status, *light)) return 1;
        break;
    }
    return Put(status);
}

int TrafficLightLabel::Draw(CMapStatus& status) {
    if (status.naviStatus.naviState() != 1) return 0;
    const int p = remaining.load(std::memory_order_relaxed);
    const int w = labelWidth.load(std::memory_order_relaxed);
    const int r = RemainingNow();
    remaining.store(r, std::memory_order_relaxed);
    if (r > 0)
        if (CMapControlLink::Pin map = context->Layer().PinMapControl()) map->Update(39, 102, 1000);
    bool built = true;
    {
        CVMutexLock lock(context->Layer().DataControl().Mutex());
        if (r != p) {
            const int v = status.naviStatus.styleIndex();
            if (!SetSeconds(v, r)) {
                bool next = false;
                CLabel* callout = CreateLabel(v, &next);
                if (callout && !Relocate(callout, v, direction)) {
                    VDelete(callout);
                    callout = nullptr;
                }
                Show(callout, v, next);
            }
            built = label != nullptr;
            if (label) KeepWidth(label, status, (nextTime > 0 && r == 0) || DigitClass(r) == DigitClass(p), w);
        }
        if (label) label->Draw(status);
    }
    if (!built) return 0;
    // The statistic step records nothing for this type (its context never
    // asks for statistics), so its text is not formatted every frame.
    return 1;
}

int TrafficLightLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    CMapControlLink::Pin map = context->Layer().PinMapControl();
    if (!map) return 0;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return 0;
    CMapStatus status = map->GetMapStatus(0);
    {
        CVMutexLock lock(context->Layer().DataControl().Mutex());
        if (!label || !label->GetRect(status).PtInRect(screen)) return 0;
    }
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("ty"), 37);
    result.SetInt(CVString("dis"), 0);
    result.SetString(CVString("id"), id);
    result.SetInt(CVString("iid"), iid);
    const char* keys[kClickValues] = {"c", "wc", "wt", "wdis", "pdis"};
    for (int i = 0; i < kClickValues; ++i) result.SetInt(CVString(keys[i]), clickValues[i]);
    return 1;
}
