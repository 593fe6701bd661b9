#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"

#include <cmath>
#include <cstdio>

#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace routelabel {

// ---- style tables ----

int StyleTable::Get(int scene, int key) const {
    auto s = byScene.find(scene);
    if (s == byScene.end()) return 0;
    auto k = s->second.find(key);
    return k == s->second.end() ? 0 : k->second;
}

void StyleTable::Set(int scene, std::initializer_list<int> keys, int id) {
    for (int k : keys) byScene[scene][k] = id;
}

// ---- content ----

namespace {

// Adds the pieces of one part: text outside brackets, "[kind&fallback]"
// icons, "[text]" as text; a "[" without "]" shows the rest as text.
bool PlanPart(CVString text, int style, int row, std::vector<Step>& out) {
    if (style == 0) return false;
    text.Trim();
    auto addText = [&](const CVString& t) {
        if (t.IsEmpty()) return;
        Step s;
        s.kind = Step::kText;
        s.row = row;
        s.style = style;
        s.text = t;
        out.push_back(s);
    };
    while (!text.IsEmpty()) {
        const int open = text.Find('[');
        if (open < 0) break;
        addText(text.Left(open));
        text = text.Mid(open + 1);
        const int close = text.Find(']');
        if (close < 0) break;
        const CVString piece = text.Left(close);
        text = text.Mid(close + 1);
        const int amp = piece.Find('&');
        if (amp < 0) {
            addText(piece);
            continue;
        }
        Step s;
        s.kind = Step::kIcon;
        s.row = row;
        s.style = style;
        s.text = piece.Left(amp);
        s.fallback = piece.Mid(amp + 1);
        out.push_back(s);
    }
    addText(text);
    return true;
}

void PlanSpacing(Step::Kind kind, int row, std::vector<Step>& out) {
    Step s;
    s.kind = kind;
    s.row = row;
    s.style = RouteLabel::kColumnSpacing;
    out.push_back(s);
}

void PlanStyleIcon(int style, int fallback, std::vector<Step>& out) {
    Step s;
    s.kind = Step::kStyleIcon;
    s.row = 1;
    s.style = style;
    s.fallbackStyle = fallback;
    out.push_back(s);
}

}  // namespace

bool PlanContent(const CVString& content, const Fonts& fonts, int badgeStyle, int separatorStyle,
                 std::vector<Step>& out) {
    out.clear();
    if (badgeStyle != 0) {
        PlanStyleIcon(badgeStyle, 0, out);
        PlanSpacing(Step::kColumnSpacing, 1, out);
    }
    const int dollar = content.Find('$');
    if (dollar < 0) return PlanPart(content, fonts.first, 1, out);
    const CVString row1 = content.Mid(dollar + 1);
    const int bar = row1.Find('|');
    if (bar < 0) {
        if (!PlanPart(row1, fonts.first, 1, out)) return false;
    } else {
        if (!PlanPart(row1.Left(bar), fonts.first, 1, out)) return false;
        PlanSpacing(Step::kColumnSpacing, 1, out);
        PlanStyleIcon(separatorStyle, 849, out);
        PlanSpacing(Step::kColumnSpacing, 1, out);
        if (!PlanPart(row1.Mid(bar + 1), fonts.afterSeparator, 1, out)) return false;
    }
    PlanSpacing(Step::kRowSpacing, 1, out);
    return PlanPart(content.Left(dollar), fonts.second, 2, out);
}

// ---- icons ----

IconImages::IconImages() : m_images(kCapacity) { m_lock.Create(static_cast<const char*>(nullptr), 1); }

std::shared_ptr<VImage> IconImages::LoadPngImage(const CVString& name, const std::string& data) {
    if (name.IsEmpty() || data.empty()) return nullptr;
    if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return nullptr;
    int w = -1, h = -1;
    if (!ImageDecoderWH::DecodeImageSize(reinterpret_cast<const unsigned char*>(data.data()),
                                         static_cast<int>(data.size()), w, h) ||
        w <= 0 || h <= 0 || static_cast<unsigned>(w) > kMaxSide || static_cast<unsigned>(h) > kMaxSide) {
        CVLog::Log(kLogWarn, "carlabel: icon of %d x %d pixels refused (at most %u a side)\n", w, h, kMaxSide);
        return nullptr;
    }
    auto image = std::make_shared<VImage>();
    if (!ImageDecoder::DecodeMemory(data.data(), static_cast<unsigned>(data.size()), image.get(), nullptr)) {
        CVLog::Log(kLogWarn, "carlabel: icon bytes do not decode\n");
        return nullptr;
    }
    const ImagePixelFormat from = image->GetFormat();
    if (from != ImagePixelFormat::RGB24 && from != ImagePixelFormat::GrayAlpha16) return image;
    const bool rgb = from == ImagePixelFormat::RGB24;
    auto out = std::make_shared<VImage>();
    out->SetImageInfo(rgb ? ImagePixelFormat::RGB565 : ImagePixelFormat::RGBA32, image->GetWidth(),
                      image->GetHeight());
    out->AllocPixels();
    if (!out->GetPixels() || !image->GetPixels()) return nullptr;
    const unsigned count = image->GetWidth() * image->GetHeight();
    if (rgb)
        ColorConverter::convert_RGB24toRGB565(image->GetPixels(), count, out->GetPixels());
    else
        ColorConverter::convert_GrayAlpha16toRGBA32(image->GetPixels(), count, out->GetPixels());
    // The decoder's pixels keep their premultiplication.
    out->SetPremultipliedAlpha(image->HasPremultipliedAlpha());
    return out;
}

std::shared_ptr<VImage> IconImages::GetIconStyle(const CVString& name, const std::string& data) {
    if (name.IsEmpty()) return nullptr;
    CVMutexLock lock(m_lock);
    std::shared_ptr<VImage> held = m_images.Get(name);
    if (held) return held;
    std::shared_ptr<VImage> image = LoadPngImage(name, data);
    if (!image) return nullptr;
    m_images.Remove(name);  // a null entry
    m_images.Put(name, image);
    return image;
}

void IconImages::Clear() {
    CVMutexLock lock(m_lock);
    m_images.Clear();
}

size_t IconImages::Size() {
    CVMutexLock lock(m_lock);
    return m_images.Size();
}

// ---- shared context part ----

RouteLabelShared::RouteLabelShared() {
    for (int r : {0, 1, 2}) degradeRecord[r] = 0;
}

int RouteLabelShared::ReadUrls(const CVBundle& item, int& version) {
    const int v = carlabel::ReadInt(item, "version");
    if (v == version) return 1;
    const CVArray<CVString>* urls = item.GetStringArray(CVString("urls"));
    if (!urls || urls->GetSize() % 2 != 0) {
        CVLog::Log(kLogWarn, "carlabel: route icon urls of version %d refused (%d values)\n", v,
                   urls ? urls->GetSize() : -1);
        return 0;
    }
    iconUrls.clear();
    version = v;
    for (int i = 0; i + 1 < urls->GetSize(); i += 2) iconUrls.emplace((*urls)[i], (*urls)[i + 1]);
    return 1;
}

CVString RouteLabelShared::IconUrl(const CVString& kind, int styleIndex, int recommended) const {
    const CVString all = CVString("all_") + kind;
    const CVString own =
        CVString(styleIndex != 0 ? "night_" : "day_") + CVString(recommended ? "recom_" : "unrecom_") + kind;
    for (const auto& e : iconUrls)
        if (e.first == all || e.first == own) return e.second;
    return CVString();
}

int RouteLabelShared::SpliterStyleID(int recommended) {
    separatorStyle = recommended ? 965 : 966;
    return separatorStyle;
}

int RouteLabelShared::Degrade(int route) const {
    auto it = degradeRecord.find(route);
    return it == degradeRecord.end() ? 0 : it->second;
}

int RouteLabelShared::Exceed(int route) const {
    auto it = exceedRecord.find(route);
    return it == exceedRecord.end() ? 0 : it->second;
}

void RouteLabelShared::SetupSharedStyles() {
    StyleTable& l = labelStyles;
    l.Set(0, {10, 11}, 1);
    l.Set(0, {12, 13}, 2);
    l.Set(0, {0, 1}, 3);
    l.Set(0, {2, 3}, 4);
    l.Set(0, {110, 111}, 1);
    l.Set(0, {112, 113}, 2);
    l.Set(0, {100, 101}, 5);
    l.Set(0, {102, 103}, 6);
    l.Set(1, {0, 1, 2, 3}, 7);
    l.Set(1, {10, 11, 12, 13}, 8);
    l.Set(2, {10, 11}, 32);
    l.Set(2, {12, 13}, 30);
    l.Set(2, {0, 1}, 36);
    l.Set(2, {2, 3}, 34);
    l.Set(2, {1010, 1011}, 31);
    l.Set(2, {1012, 1013}, 29);
    const int font0[][2] = {{10, 16}, {11, 17}, {0, 18}, {1, 19}, {110, 20}, {111, 21}, {100, 22}, {101, 23}};
    for (const auto& e : font0) fontStyles.Set(0, {e[0]}, e[1]);
    const int font1[][2] = {{10, 24}, {0, 25}, {110, 26}, {100, 27}};
    for (const auto& e : font1) fontStyles.Set(1, {e[0]}, e[1]);
    const int font2[][2] = {{10, 28}, {11, 29}, {0, 30}, {1, 31}};
    for (const auto& e : font2) fontStyles.Set(2, {e[0]}, e[1]);
    const int badge[][2] = {{10, 678}, {11, 679}, {12, 680}, {0, 673}, {1, 674}, {2, 675}};
    for (const auto& e : badge) indexIconStyles.Set(2, {e[0]}, e[1]);
    secondTextStyle = 39;
}

int RouteLabelShared::SlightLabelStyleID(int breath, int styleIndex, int recommended, int direction) const {
    return labelStyles.Get(2, breath * 1000 + styleIndex * 100 + recommended * 10 + direction);
}

int RouteLabelShared::SceneLabelStyle(int scene, int breath, int styleIndex, int recommended, int dir) const {
    switch (scene) {
        case kRouteScenePush:
            return PushLabelStyleID(styleIndex, dir);
        case kRouteSceneSlight:
            return SlightLabelStyleID(breath, styleIndex, recommended, dir);
        case kRouteSceneNormal:
            return NormalLabelStyle(breath, styleIndex, recommended, dir);
        default:
            return 0;
    }
}

int RouteLabelShared::PushLabelStyleID(int styleIndex, int direction) const {
    return labelStyles.Get(1, styleIndex * 10 + direction);
}
int RouteLabelShared::LabelFontStyleID(int styleIndex, int recommended, int row) const {
    return fontStyles.Get(0, styleIndex * 100 + recommended * 10 + row);
}
int RouteLabelShared::PushLabelFontStyleID(int styleIndex, int recommended, int row) const {
    return fontStyles.Get(1, styleIndex * 100 + recommended * 10 + row);
}
int RouteLabelShared::SlightLabelFontStyleID(int styleIndex, int recommended, int row) const {
    return fontStyles.Get(2, styleIndex * 100 + recommended * 10 + row);
}
int RouteLabelShared::IndexIconStyleID(int recommended, int labelIndex) const {
    if (labelIndex < 0 || labelIndex > 9) return 0;
    return indexIconStyles.Get(2, recommended * 10 + labelIndex);
}

bool RouteLabelShared::PlanCallout(int scene, int styleIndex, int recommended, bool badge, int labelIndex,
                                   const CVString& text, std::vector<Step>& out) {
    Fonts fonts;
    int third = 0;
    int badgeStyle = 0;
    switch (scene) {
        case kRouteScenePush:
            fonts.first = PushLabelFontStyleID(styleIndex, recommended, 0);
            if (!fonts.first) return false;
            break;
        case kRouteSceneSlight:
            fonts.first = SlightLabelFontStyleID(styleIndex, recommended, 0);
            fonts.second = SlightLabelFontStyleID(styleIndex, recommended, 1);
            if (!fonts.first || !fonts.second) return false;
            if (badge) {
                badgeStyle = IndexIconStyleID(recommended, labelIndex);
                if (!badgeStyle) return false;
            }
            break;
        case kRouteSceneNormal:
            fonts.first = LabelFontStyleID(styleIndex, recommended, 0);
            fonts.second = LabelFontStyleID(styleIndex, recommended, 1);
            third = secondTextStyle;
            if (!fonts.first || !fonts.second || !third) return false;
            break;
        default:
            return false;
    }
    fonts.afterSeparator = recommended ? third : fonts.first;
    const int separator = text.Find('$') >= 0 ? SpliterStyleID(recommended) : separatorStyle;
    return PlanContent(text, fonts, badgeStyle, separator, out);
}

namespace {

bool AddIcon(CLabel& callout, const Step& step, RouteLabelShared& shared, CBaseLayer& layer, int styleIndex,
             int recommended) {
    CVString url = shared.IconUrl(step.text, styleIndex, recommended);
    if (url.IsEmpty()) return false;
    auto* engine = static_cast<IVMapDataengineInterface*>(layer.GetDataEngine());
    CZVDEDataNavi* navi = engine ? engine->GetNavi() : nullptr;
    if (!navi) return false;
    CVString name;
    std::string data;
    navi->GetLabelIcon(url, name, data);
    if (data.empty()) return false;
    std::shared_ptr<VImage> image = shared.GetIconStyle(name, data);
    return image && callout.AddIconContent(image, name, step.row) != 0;
}

// An icon style the style engine does not hold is refused.
bool AddStyleIcon(CLabel& callout, CBaseLayer& layer, int style, int row) {
    IVStyleInterface* styles = layer.GetStyle();
    if (!styles || !styles->GetPointDrawParam(style)) return false;
    return callout.AddIconContent(style, row) != 0;
}

}  // namespace

bool BuildContents(CLabel& callout, const std::vector<Step>& plan, RouteLabelShared& shared, CBaseLayer& layer,
                   int styleIndex, int recommended) {
    for (const Step& s : plan) {
        switch (s.kind) {
            case Step::kText:
                if (!callout.AddTextContent(s.style, s.text, s.row)) return false;
                break;
            case Step::kIcon:
                if (AddIcon(callout, s, shared, layer, styleIndex, recommended)) break;
                if (!s.fallback.IsEmpty() && !callout.AddTextContent(s.style, s.fallback, s.row)) return false;
                break;
            case Step::kStyleIcon:
                if (AddStyleIcon(callout, layer, s.style, s.row)) break;
                if (s.fallbackStyle == 0 || !AddStyleIcon(callout, layer, s.fallbackStyle, s.row)) return false;
                break;
            case Step::kColumnSpacing:
                callout.AddColumnSpacing(s.style, s.row, 0);
                break;
            case Step::kRowSpacing:
                callout.AddRowSpacing(s.style, s.row);
                break;
        }
    }
    return true;
}

float BreathAlpha(unsigned int t) {
    static const float kTable[14] = {0.2f, 0.3f, 0.5f, 0.7f, 0.8f, 0.9f, 1.0f,
                                     1.0f, 0.9f, 0.8f, 0.7f, 0.5f, 0.3f, 0.2f};
    return kTable[(t % 2100u) / 150u];
}

CVString ReadString(const CVBundle& item, const char* key) {
    const CVString* s = item.GetString(CVString(key));
    return s ? *s : CVString();
}

int Margin(const CMapStatus& status) {
    const float m = 10.0f * status.dpiScale;
    return std::isfinite(m) && std::fabs(m) < 10000.0f ? static_cast<int>(m) : 0;
}

CVRect GrownContentRect(CMapStatus& status, CLabel& callout, CoordinateTranslator* translator) {
    CVRect content = carlabel::ContentRectOf(callout, status, translator);
    const int m = Margin(status);
    content.left -= m;
    content.top -= m;
    content.right += m;
    content.bottom += m;
    return content;
}

int ClickAnswer(CBaseLayer& layer, CLabel* callout, CVPoint& point, int route, int currentRoute, int mode,
                CVBundle& result) {
    IVMapbaseInterface* map = layer.GetMapControl();
    if (!callout || !map) return 0;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return 0;
    CMapStatus status = map->GetMapStatus(0);
    if (!callout->GetRect(status).PtInRect(screen)) return 0;
    result.SetInt(CVString("in"), route);
    result.SetInt(CVString("ty"), mode == 2 ? 13 : 10);
    result.SetInt(CVString("nCurRouteIdx"), currentRoute);
    result.SetInt(CVString("eClickType"), 0);
    result.SetInt(CVString("dis"), 0);
    result.SetBool(CVString("navi"), true);
    result.SetInt(CVString("labelClickType"), 1);
    return 1;
}

CVString RouteKey(int route) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", route);
    return CVString(text);
}

void RemoveMasks(CBaseLayer& layer, std::vector<int>& ids) {
    CollisionControl* cc = layer.GetCollisionControl();
    if (cc)
        for (int id : ids)
            if (id) cc->Remove(id);
    ids.clear();
}

int TestRect(CBaseLayer& layer, CMapStatus& status, const CVRect& rect, int dir, bool narrow, bool guideArrow) {
    CollisionControl* cc = layer.GetCollisionControl();
    if (!cc || !layer.GetMapControl()) return 0;
    CVRect test = rect;
    if (narrow && (dir == 1 || dir == 3)) test.right = test.left + (2 * test.Width()) / 3;
    if (!cc->AllInDisplayBound(test, status) || cc->IntersectingWithUIViews(test)) return 0;
    std::shared_ptr<RenderEngine> engine = layer.GetRenderEngine();
    if (cc->IntersectingWithCar(status, rect, engine)) return 0;
    if (guideArrow && cc->IntersectingWithGuideArrow(status, rect, engine)) return 0;
    return cc->CheckMask(status, rect, layer.GetCollisionOwner(), 1, 1) ? 1 : 0;
}

bool Reserve(CBaseLayer& layer, const CVRect& rect, std::vector<int>& ids) {
    CollisionControl* cc = layer.GetCollisionControl();
    const int id = cc ? cc->ForceMask(rect, layer.GetCollisionOwner(), 1) : 0;
    if (id == 0) return false;
    ids.push_back(id);
    return true;
}

int ApplyStyle(CLabel* callout, int style, int dir, _VPoint3 at) {
    if (!callout || style == 0 || !callout->SetLabelStyle(style, static_cast<LabelDirection>(dir))) return 0;
    callout->SetShowPos(at);
    return 1;
}

CLabel* MakeCallout(CBaseLayer& layer, const std::vector<Step>& plan, RouteLabelShared& shared, int styleIndex,
                    int recommended) {
    CLabel* l = VNew<CLabel>(1, __FILE__, __LINE__, &layer, kLabelTypeDefault, static_cast<CLayout*>(nullptr),
                             static_cast<CLabelManager*>(nullptr));
    if (!l) return nullptr;
    if (!BuildContents(*l, plan, shared, layer, styleIndex, recommended)) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

}  // namespace routelabel

// ---- context ----

RouteLabelContext::RouteLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelRoute) {
    SetupStyles();
    static const int kLevels[][2] = {{21, 10},   {20, 10},   {19, 20},    {18, 50},    {17, 100},
                                     {16, 200},  {15, 500},  {14, 1000},  {13, 2000},  {12, 5000},
                                     {11, 10000}, {10, 20000}, {9, 50000}};
    for (const auto& l : kLevels) {
        m_levelGap[l[0]] = l[1] * 100;
        m_levelWeight[l[0]] = l[1] * 25;
    }
}

void RouteLabelContext::SetupStyles() {
    SetupSharedStyles();
    labelStyles.Set(0, {1010, 1011, 1110, 1111}, 85);
    labelStyles.Set(0, {1012, 1013, 1112, 1113}, 86);
    labelStyles.Set(2, {1000, 1001}, 87);
    labelStyles.Set(2, {1002, 1003}, 88);
}

int RouteLabelContext::LabelStyleID(int breath, int styleIndex, int recommended, int direction) const {
    return labelStyles.Get(0, breath * 1000 + styleIndex * 100 + recommended * 10 + direction);
}
int RouteLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    params.SetInt(CVString("type"), kCarLabelRoute);
    CBaseLayer& layer = Layer();
    if (!layer.GetCollisionControl()) return 0;
    const CNaviStatus& n = status.naviStatus;
    if (n.words[0] != 0 || n.words[11] != 0) return 0;
    const int mode = n.naviState();
    if (mode != 1 && mode != 2 && mode != 5) return 0;
    if (n.freeView() != 0) {
        IVMapbaseInterface* map = layer.GetMapControl();
        if (map && (map->GetUnNaviAnimStatus() || map->GetDragMapAnimStatus())) {
            layer.Updata();
            return 0;
        }
    }
    params.SetDouble(CVString("level"), static_cast<double>(status.level));
    params.SetInt(CVString("version"), Version());
    params.SetInt(CVString("pos_ver"), PositionVersion());
    return 1;
}

void RouteLabelContext::Reset() {
    SetVersion(0);
    iconUrls.clear();
    icons.Clear();
}

int RouteLabelContext::UpdateIconUrls(CVBundle& item) {
    int version = Version();
    const int r = ReadUrls(item, version);
    SetVersion(version);
    return r;
}

int RouteLabelContext::Update(CVBundle& item) {
    m_currentRoute = carlabel::ReadInt(item, "curRouteIdx", -1);
    m_highlight = carlabel::ReadInt(item, "highlightIdx", -1);
    if (m_highlight < 0) m_highlight = m_currentRoute;
    SetDegrade(m_currentRoute, 0);
    if (item.GetBool(CVString("fastRoute"))) m_fastRoute = carlabel::ReadInt(item, "routeIdx", -1);
    if (UpdateIconUrls(item) == 1) UpdateLabelPos(item);
    return 1;
}

int RouteLabelContext::UpdateShowVersion() {
    CarLabelContext::UpdateShowVersion();
    const int p = PositionVersion();
    return m_shownPosVersion.exchange(p, std::memory_order_acq_rel) == p ? 0 : 1;
}

void RouteLabelContext::SetExceed(int route, int value) {
    if (route < 0 || route >= kMaxRoutes) return;
    exceedRecord[route] = value;
    if (value != 0) degradeRecord[route] = 0;
}

// ---- labels ----

RouteCalloutLabel::RouteCalloutLabel(int type, int prio, CarLabelContext& ctx, routelabel::RouteLabelShared& shared)
    : CarLabel(type, prio, ctx), m_shared(shared) {}

RouteCalloutLabel::~RouteCalloutLabel() {
    RemoveMasks();
    if (callout) VDelete(callout);
    if (breathCallout) VDelete(breathCallout);
}

void RouteCalloutLabel::RemoveMasks() { routelabel::RemoveMasks(context->Layer(), maskIds); }

bool RouteCalloutLabel::Reserve(const CVRect& rect) { return routelabel::Reserve(context->Layer(), rect, maskIds); }

bool RouteCalloutLabel::Plan(int styleIndex, int recommended, const CVString& text,
                             std::vector<routelabel::Step>& out) {
    return m_shared.PlanCallout(scene, styleIndex, recommended, showIndex != 0, labelIndex, text, out);
}

CLabel* RouteCalloutLabel::CreateLabel(int styleIndex, int recommended, const CVString& text) {
    std::vector<routelabel::Step> plan;
    if (!Plan(styleIndex, recommended, text, plan)) return nullptr;
    return routelabel::MakeCallout(context->Layer(), plan, m_shared, styleIndex, recommended);
}

int RouteCalloutLabel::Relocate(CLabel* widget, int styleIndex, int recommended, int dir, _VPoint3 at,
                                int br) const {
    if (!widget) return 0;
    return routelabel::ApplyStyle(widget, m_shared.SceneLabelStyle(scene, br, styleIndex, recommended, dir), dir, at);
}

int RouteCalloutLabel::CollisionTestSlight(CMapStatus& status, const CVRect& rect, int dir) {
    return routelabel::TestRect(context->Layer(), status, rect, dir, false, false);
}

void RouteCalloutLabel::MakeBreathCallout(int styleIndex, bool pulse) {
    if (!pulse) return;
    CLabel* second = CreateLabel(styleIndex, Recommended(), content);
    if (second && Relocate(second, styleIndex, Recommended(), direction, anchor, 1)) {
        breathCallout = second;
        return;
    }
    if (second) VDelete(second);
}

int RouteCalloutLabel::DrawCallouts(CMapStatus& status, bool pulse, bool rate) {
    IVMapbaseInterface* map = context->Layer().GetMapControl();
    if (!callout || !map) return 0;
    if (pulse && breathCallout) {
        breathCallout->SetAlpha(routelabel::BreathAlpha(V_GetTickCount()));
        map->Update(39, 102, 1000);
        if (rate) map->UpdateDrawFPS(8.0, 1000);
        breathCallout->Draw(status);
    }
    callout->Draw(status);
    return CarLabel::Draw(status);
}

bool RouteCalloutLabel::ReserveCandidate(const CVRect& content, const CVRect& arrow, bool both) {
    if (!Reserve(content)) return false;
    if (both && !Reserve(arrow)) {
        RemoveMasks();
        return false;
    }
    return true;
}

int RouteCalloutLabel::Place(CLabel* widget, _VPoint3 at, int dir) {
    callout = widget;
    anchor = at;
    direction = dir;
    return 1;
}

int RouteCalloutLabel::PlaceInOrder(CMapStatus& status, CLabel* widget, const std::vector<Recorded>& recorded,
                                    int styleIndex, bool both) {
    CollisionControl* cc = Collision();
    if (!cc || !widget || recorded.empty()) return 0;
    std::vector<CVRect> contents;
    for (const Recorded& r : recorded) contents.push_back(r.content);
    const VVector<int> order = cc->ArrangeCheckMaskOrder(status, contents.data(), static_cast<int>(contents.size()),
                                                         context->Layer().GetRenderEngine(), highlightIndex);
    for (int i : order) {
        if (i < 0 || static_cast<size_t>(i) >= recorded.size()) continue;
        const Recorded& r = recorded[static_cast<size_t>(i)];
        if (!Relocate(widget, styleIndex, Recommended(), r.direction, r.anchor, 0)) continue;
        if (!ReserveCandidate(r.content, r.arrow, both)) continue;
        return Place(widget, r.anchor, r.direction);
    }
    return 0;
}

void RouteCalloutLabel::Adopt(const RouteCalloutLabel& previous, CLabel* widget) {
    labelKind = previous.labelKind;
    direction = previous.direction;
    anchor = previous.anchor;
    creationTime = previous.creationTime;  // the inherit period counts from the first placement
    callout = widget;
}

int RouteCalloutLabel::Abandon(CLabel* widget) {
    RemoveMasks();
    if (widget) VDelete(widget);
    return 0;
}

void RouteCalloutLabel::ReadItem(const CVBundle& item, CMapStatus& status) {
    breath = item.GetBool(CVString("bBreath")) ? 1 : 0;
    labelKind = carlabel::ReadInt(item, "labelType", -1);
    highlightIndex = carlabel::ReadInt(item, "highlightIdx", -1);
    currentRoute = carlabel::ReadInt(item, "curRouteIdx", -1);
    content = routelabel::ReadString(item, "content");
    labelIndex = carlabel::ReadInt(item, "labelIdx", -1);
    if (labelIndex < 0) labelIndex = routeIndex;
    naviMode = status.naviStatus.naviState();
}

bool RouteCalloutLabel::FullViewAllows(const CVBundle& item, const CMapStatus& status) {
    if (!status.naviStatus.fullView()) return true;
    const CVString key("fullViewLevel");
    const float full = item.GetType(key) == CVBundle::kNumber ? item.GetFloat(key) : 0.0f;
    return std::isfinite(full) && !(full - 1.0f > status.level);
}

int RouteCalloutLabel::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int) {
    return routelabel::ClickAnswer(context->Layer(), callout, point, routeIndex, currentRoute, naviMode, result);
}

RouteLabel::RouteLabel(int prio, CarLabelContext& ctx)
    : RouteCalloutLabel(kCarLabelRoute, prio, ctx, static_cast<RouteLabelContext&>(ctx)) {
    statisticId = vi_navi::NAVI_STAT_LABEL_ROUTE;
}

int RouteLabel::CollisionTest(CMapStatus& status, const CVRect& rect, int dir) {
    if (status.naviStatus.naviState() == 2) return CollisionTestSlight(status, rect, dir);
    return routelabel::TestRect(context->Layer(), status, rect, dir, true, false);
}

std::vector<CVRect> RouteLabel::GetRects(CMapStatus& status, CLabel* widget) const {
    if (!widget) return {};
    return {routelabel::GrownContentRect(status, *widget, placing), ArrowRectOf(*widget, status)};
}

int RouteLabel::CalculatePlace(CMapStatus& status, int fallback) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    RemoveMasks();
    std::vector<_VPoint3> polygon;
    for (const CVPoint& p : status.geoBound) polygon.push_back(_VPoint3{p.x, p.y, 0});
    const int level = std::max(9, std::min(21, carlabel::RoundedLevel(status)));
    RouteLabelContext& c = Context();
    c.ResetLabelPos(status, 0);
    if (!fallback) fallbackAnchors.clear();
    const int styleIndex = status.naviStatus.styleIndex();
    const int rec = Recommended();
    const bool slight = status.naviStatus.naviState() == 2;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    CLabel* widget = nullptr;
    for (bool last = false; !last;) {
        anchors.clear();
        _VPoint3 point{0, 0, 0};
        if (!fallback) {
            if (!c.GetLabelPos(status, polygon, level, routeIndex, grayShapeIndex, point)) break;
        } else {
            if (fallbackAnchors.empty()) break;
            point = fallbackAnchors.front();
            last = true;
        }
        anchors.push_back(point);
        if (!widget) widget = CreateLabel(styleIndex, rec, content);
        if (!widget) return 0;
        std::vector<Recorded> recorded;
        for (int dir = 0; dir < 4; ++dir) {
            if (!Relocate(widget, styleIndex, rec, dir, point, 0)) continue;
            const std::vector<CVRect> rects = GetRects(status, widget);
            if (!CollisionTest(status, rects[0], dir) || !CollisionTest(status, rects[1], dir)) continue;
            if (fallback) {
                recorded.push_back(Recorded{rects[0], rects[1], point, dir});
                continue;
            }
            if (routeIndex != highlightIndex &&
                (cc->IntersectingWithSingleRoute(status, rects[0], engine, highlightIndex) ||
                 cc->IntersectingWithSingleRoute(status, rects[1], engine, highlightIndex) ||
                 cc->IntersectingWithGuideArrow(status, rects[0], engine) ||
                 cc->IntersectingWithGuideArrow(status, rects[1], engine))) {
                fallbackAnchors.push_back(point);
                continue;
            }
            if (!ReserveCandidate(rects[0], rects[1], slight)) continue;
            return Place(widget, point, dir);
        }
        if (fallback && PlaceInOrder(status, widget, recorded, styleIndex, slight)) return 1;
    }
    if (widget) VDelete(widget);
    return 0;
}

int RouteLabel::Put(CMapStatus& status) {
    if (!CalculatePlace(status, 0) && !CalculatePlace(status, 1)) {
        Context().SetDegrade(routeIndex, 1);
        return 0;
    }
    Context().SetDegrade(routeIndex, 0);
    MakeBreathCallout(status.naviStatus.styleIndex(), dynamicEffect && breath);
    return 1;
}

bool RouteLabel::ContentUpdate(const RouteLabel& previous) const {
    return highlightIndex != previous.highlightIndex || Context().IsLabelPosUpdate(routeIndex) ||
           positionVersion != previous.positionVersion;
}

int RouteLabel::Inherit(CMapStatus& status, const RouteLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !context->Layer().GetMapControl() || !previous.callout) return 0;
    const bool relaxed = status.naviStatus.naviState() == 2 || status.naviStatus.fullView() != 0;
    const int styleIndex = status.naviStatus.styleIndex();
    CLabel* widget = CreateLabel(styleIndex, Recommended(), content);
    if (!widget) return 0;
    RemoveMasks();
    if (ContentUpdate(previous) ||
        !Relocate(widget, styleIndex, Recommended(), previous.direction, previous.anchor, 0)) {
        VDelete(widget);
        return 0;
    }
    const bool young = creationTime - previous.creationTime <= static_cast<unsigned int>(inheritPeriod);
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    bool all = true;
    for (const CVRect& rect : GetRects(status, widget)) {
        if (!CollisionTest(status, rect, previous.direction) && !young) {
            all = false;
            break;
        }
        if (!relaxed && routeIndex != highlightIndex &&
            cc->IntersectingWithSingleRoute(status, rect, engine, highlightIndex) && !young) {
            all = false;
            break;
        }
        if (!Reserve(rect)) {
            all = false;
            break;
        }
    }
    if (!all) return Abandon(widget);
    Adopt(previous, widget);
    positionVersion = previous.positionVersion;
    Context().SetDegrade(routeIndex, 0);
    MakeBreathCallout(styleIndex, dynamicEffect && breath);
    return 1;
}

int RouteLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    routeIndex = carlabel::ReadInt(item, "routeIdx", -1);
    if (!FullViewAllows(item, status)) return 0;
    ReadItem(item, status);
    grayShapeIndex = carlabel::ReadInt(item, "grayShapeIdx", -1);
    const bool push = item.GetBool(CVString("push"));
    const CVString showKey("showIndex");
    showIndex = item.GetType(showKey) == CVBundle::kAbsent ? 1 : (item.GetBool(showKey) ? 1 : 0);
    if (naviMode == 1 || naviMode == 3)
        scene = push ? kRouteScenePush : kRouteSceneNormal;
    else if (naviMode == 2)
        scene = push ? kRouteScenePush : kRouteSceneSlight;
    else
        scene = kRouteSceneNormal;
    positionVersion = Context().PositionVersion();
    const CVString key = Key();
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelRoute) continue;
        auto* before = static_cast<RouteLabel*>(p);
        if (!(before->Key() == key)) continue;
        if (Inherit(status, *before)) return 1;
        break;
    }
    return Put(status);
}

int RouteLabel::Draw(CMapStatus& status) { return DrawCallouts(status, dynamicEffect && breath, true); }
