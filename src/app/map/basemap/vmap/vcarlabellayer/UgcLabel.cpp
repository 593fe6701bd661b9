#include "app/map/basemap/vmap/vcarlabellayer/UgcLabel.h"

#include <cmath>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

// A 32-bit word of an id read as a double under key: 0 when absent; false
// for a value that is no whole number in [0, 2^32).
bool ReadWord(const CVBundle& item, const char* key, uint32_t& out) {
    out = 0;
    const CVString k(key);
    const int kind = item.GetType(k);
    if (kind == CVBundle::kAbsent) return true;
    if (kind != CVBundle::kNumber) return false;
    const double v = item.GetDouble(k);
    if (!(v >= 0.0 && v < 4294967296.0)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

// ---- context ----

UgcLabelContext::UgcLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelUgc) {}

int UgcLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetFloat(CVString("level"), status.level);
    return 1;
}

// ---- label ----

UgcLabel::UgcLabel(int prio, CarLabelContext& ctx) : CarLabel(kCarLabelUgc, prio, ctx) {}

UgcLabel::~UgcLabel() {
    RemoveMask(maskId);
    if (label) VDelete(label);
}

CLabel* UgcLabel::CreateLabel(int styleIndex) {
    if (text.IsEmpty()) return nullptr;
    const int icon = Context().IconStyle(styleIndex);
    const int font = Context().TextStyle(styleIndex);
    if (icon == 0 || font == 0) return nullptr;
    if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({icon, font}, text))) {
        kept->SetShowPos(anchor);
        return kept;
    }
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &context->Layer(), kLabelTypeDefault,
                             static_cast<CLayout*>(nullptr), static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    const int n = text.GetLength();
    const CVString bar("|");
    bool ok = true;
    int start = 0;
    while (ok && start < n) {
        const int at = text.Find(bar, start);
        if (at <= 0) break;  // none further, or a text that begins with "|"
        ok = l->AddTextContent(font, text.Mid(start, at - start), 1) && l->AddColumnSpacing(kSpacing, 1, 0) &&
             l->AddIconContent(icon, 1) && l->AddColumnSpacing(kSpacing, 1, 0);
        start = at + 1;
    }
    if (ok && start < n) ok = l->AddTextContent(font, text.Mid(start, n - start), 1) != 0;
    if (!ok) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(anchor);
    return l;
}

bool UgcLabel::Relocate(CLabel* widget, int styleIndex, int dir) const {
    const int style = Context().LabelStyle(styleIndex);
    return widget && style != 0 && widget->SetLabelStyle(style, static_cast<LabelDirection>(dir));
}

bool UgcLabel::RelocateFor(CMapStatus& status, CLabel* widget, int dir, CVRect* rect) const {
    if (!Relocate(widget, status.naviStatus.styleIndex(), dir)) return false;
    if (rect) *rect = carlabel::AdjustBound(dir, RectOf(*widget, status));
    return true;
}

int UgcLabel::Put(CMapStatus& status, int strict) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    CLabel* widget = CreateLabel(status.naviStatus.styleIndex());
    carlabel::PlaceOptions options;
    options.strict = strict != 0;
    const int dir = carlabel::PlaceWidget(
        cc, status, context->Layer().GetRenderEngine(), Group(), {1, 0}, options, widget,
        [&](int d, CVRect* rect) { return RelocateFor(status, widget, d, rect); }, &maskId);
    if (dir < 0) return 0;
    direction = dir;
    label = widget;
    return 1;
}

int UgcLabel::Inherit(CMapStatus& status, const UgcLabel& previous) {
    if (!previous.label) return 0;
    CLabel* widget = CreateLabel(status.naviStatus.styleIndex());
    const int id = carlabel::TakeOverWidget(
        Collision(), status, widget, previous.direction,
        [&](int d, CVRect* rect) { return RelocateFor(status, widget, d, rect); }, Group());
    if (!id) return 0;
    maskId = id;
    label = widget;
    direction = previous.direction;
    return 1;
}

bool UgcLabel::ReadId(const CVBundle& item) {
    if (ReadWord(item, "idh", idHigh) && ReadWord(item, "idl", idLow)) return true;
    idHigh = idLow = 0;
    CVLog::Log(kLogWarn, "carlabel: UGC event id refused (\"idh\", \"idl\" must be 32-bit words)\n");
    return false;
}

int UgcLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (status.naviStatus.fullView() || carlabel::RoundedLevel(status) <= 8) return 0;
    ReadId(item);
    if (const CVString* t = item.GetString(CVString("text"))) {
        if (t->GetLength() > kMaxText) {
            CVLog::Log(kLogWarn, "carlabel: UGC text of %d units refused (at most %d)\n", t->GetLength(), kMaxText);
            return 0;
        }
        text = *t;
    }
    anchor = carlabel::ReadPoint(item, context->Keys());
    if (text.IsEmpty()) return 0;
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelUgc || static_cast<UgcLabel*>(p)->EventId() != EventId()) continue;
        if (Inherit(status, *static_cast<UgcLabel*>(p))) return 1;
        break;
    }
    return Put(status, 1) || Put(status, 0) ? 1 : 0;
}

int UgcLabel::Draw(CMapStatus& status) {
    if (!label) return 0;
    label->Draw(status);
    return CarLabel::Draw(status);
}

int UgcLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    IVMapbaseInterface* map = context->Layer().GetMapControl();
    const uint64_t id = EventId();
    if (!label || id == 0 || !map) return 0;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return 0;
    CMapStatus status = map->GetMapStatus(0);
    if (!label->GetRect(status).PtInRect(screen.x, screen.y)) return 0;
    char ud[32];
    std::memset(ud, 0, sizeof(ud));
    if (FcryptUidCodec_encode(ud, 31, idHigh, idLow) < 0) return 0;
    result.SetInt(CVString("ty"), 6016);
    result.SetDouble(CVString("in"), static_cast<double>(id));
    result.SetDouble(CVString("idh"), static_cast<double>(idHigh));
    result.SetDouble(CVString("idl"), static_cast<double>(idLow));
    result.SetFloat(CVString("dis"), 0.0f);
    result.SetString(CVString("ud"), CVString(ud));
    result.SetBool(CVString("navi"), true);
    return 1;
}
