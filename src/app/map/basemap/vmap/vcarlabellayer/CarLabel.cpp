#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace carlabel {

int ReadInt(const CVBundle& item, const char* key, int def) { return ReadInt(item, CVString(key), def); }

int ReadInt(const CVBundle& item, const CVString& key, int def) {
    if (item.GetType(key) != CVBundle::kNumber) return def;
    int out = def;
    return NaviFastMath::ToInt32(item.GetDouble(key), out) ? out : def;
}

_VPoint3 ReadPoint(const CVBundle& item, const ItemKeys& keys) {
    return _VPoint3{ReadInt(item, keys.x), ReadInt(item, keys.y), ReadInt(item, keys.z)};
}

int RoundedLevel(const CMapStatus& status) {
    const double r = NaviFastMath::RoundHalfAway(status.level);
    return std::isfinite(r) ? static_cast<int>(std::max(-1000.0, std::min(1000.0, r))) : 0;
}

CVRect ViewBound(const CMapStatus& status) {
    int l = status.geoBound[0].x, r = l, b = status.geoBound[0].y, t = b;
    for (const CVPoint& p : status.geoBound) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        b = std::min(b, p.y);
        t = std::max(t, p.y);
    }
    return CVRect(l, t, r, b);
}

bool AnchorShown(CoordinateTranslator& translator, const CVRect& bound, const CVRect& show, const _VPoint3& anchor) {
    if (!InBound(bound, anchor.x / 100, anchor.y / 100)) return false;
    _VPointF2 screen{0, 0};
    if (!translator.WorldX100ToScreen(screen, anchor)) return false;
    return std::isfinite(screen.x) && std::isfinite(screen.y) && std::fabs(screen.x) <= 1e9f &&
           std::fabs(screen.y) <= 1e9f && show.PtInRect(static_cast<int>(screen.x), static_cast<int>(screen.y));
}

float FastInvSqrt(float v) {
    uint32_t i;
    std::memcpy(&i, &v, sizeof(i));
    i = 0x5f3759dfu - (i >> 1);
    float y;
    std::memcpy(&y, &i, sizeof(y));
    return y * (1.5f - 0.5f * v * y * y);
}

CVRect RectOf(CLabel& widget, CMapStatus& status, CoordinateTranslator* translator) {
    return translator ? widget.GetRect(status, *translator) : widget.GetRect(status);
}

CVRect ContentRectOf(CLabel& widget, CMapStatus& status, CoordinateTranslator* translator) {
    return translator ? widget.GetContentRect(status, *translator) : widget.GetContentRect(status);
}

CVRect ArrowRectOf(CLabel& widget, CMapStatus& status, CoordinateTranslator* translator) {
    return translator ? widget.GetArrowRect(status, *translator) : widget.GetArrowRect(status);
}

CVRect AdjustBound(int direction, CVRect r) {
    if (direction == 0 || direction == 2)
        r.right -= 3;
    else
        r.left += 3;
    return r;
}

float BreathingAlpha(unsigned int tick) {
    static constexpr float kSteps[14] = {0.2f, 0.3f, 0.5f, 0.7f, 0.8f, 0.9f, 1.0f,
                                         1.0f, 0.9f, 0.8f, 0.7f, 0.5f, 0.3f, 0.2f};
    return kSteps[(tick % 2100u) / 150u];
}

void DrawBreathing(IVMapbaseInterface& map, CLabel& copy, CMapStatus& status) {
    copy.SetAlpha(BreathingAlpha(V_GetTickCount()));
    map.Update(39, 102, 1000);
    map.UpdateDrawFPS(8.0, 1000);
    copy.Draw(status);
}

CLabel* NewWidget(CBaseLayer& layer) {
    return VNew<CLabel>(1, __FILE__, __LINE__, &layer, kLabelTypeDefault, static_cast<CLayout*>(nullptr),
                        static_cast<CLabelManager*>(nullptr));
}

CLabel* MakeChip(CBaseLayer& layer, int fontStyle, const CVString& text, int pointStyle, int direction) {
    IVStyleInterface* styles = layer.GetStyle();
    if (!styles) return nullptr;
    auto* font = static_cast<tagMapDisFontStyle*>(styles->GetFontDrawParam(fontStyle));
    auto* point = static_cast<tagMapDisIconStyle*>(styles->GetPointDrawParam(pointStyle));
    if (!font || !point) return nullptr;
    float tw = 0, th = 0;
    if (!vi_map::TextSizeMetrics::GetTextMetrics(&text, font->nSize, font->nWeight, tw, th)) return nullptr;
    const CVString key = point->GetKey(nullptr);
    unsigned int iw = 0, ih = 0;
    const CVString none;
    if (ImageTextrueRes* image = layer.GetImageFromGroup(key)) {
        iw = image->width;
        ih = image->height;
    } else if (ImageTextrueRes* made = layer.AddTextrueToGroup(key, point, &none, static_cast<EMAPSCENE>(0))) {
        iw = made->width;
        ih = made->height;
        layer.ReleaseTextrueFromGroup(key);
    }
    if (iw == 0 || ih == 0) return nullptr;
    CLabel* l = NewWidget(layer);
    if (!l) return nullptr;
    const int h = static_cast<int>(NaviFastMath::RoundHalfAway((static_cast<double>(iw) - tw) * 0.5));
    const int v = static_cast<int>(NaviFastMath::RoundHalfAway((static_cast<double>(ih) - th) * 0.5));
    if (!l->AddTextContent(fontStyle, text, 1) ||
        !l->SetLabelPointStyle(pointStyle, static_cast<LabelDirection>(direction)) ||
        !l->AddLabelMargins(h, v, h, v)) {
        VDelete(l);
        return nullptr;
    }
    return l;
}

namespace {

void AddToKey(std::u16string& key, int value) {
    const auto bits = static_cast<uint32_t>(value);
    key += static_cast<char16_t>(bits >> 16);
    key += static_cast<char16_t>(bits & 0xFFFF);
}

}  // namespace

std::u16string WidgetKey(std::initializer_list<int> values, const CVString& text) {
    std::u16string key;
    for (int v : values) AddToKey(key, v);
    const auto* units = static_cast<const unsigned short*>(text);
    for (int i = 0; i < text.GetLength(); ++i) key += static_cast<char16_t>(units[i]);
    return key;
}

int ReserveFirst(CollisionControl& cc, CMapStatus& status, const std::vector<Candidate>& cands,
                 const std::shared_ptr<RenderEngine>& engine, int group, int sameOnly,
                 const std::function<bool(const Candidate&)>& relocate, int* maskId) {
    if (cands.empty()) return -1;
    std::vector<CVRect> rects;
    rects.reserve(cands.size());
    for (const Candidate& c : cands) rects.push_back(c.rect);
    const VVector<int> order = cc.ArrangeCheckMaskOrder(status, rects.data(), static_cast<int>(rects.size()), engine);
    for (int i : order) {
        if (i < 0 || static_cast<size_t>(i) >= cands.size()) continue;
        const int id = cc.Mask(status, cands[i].rect, group, 1, sameOnly);
        if (!id) continue;
        if (!relocate(cands[i])) {
            cc.Remove(id);
            continue;
        }
        *maskId = id;
        return i;
    }
    return -1;
}

}  // namespace carlabel

// ---- context ----

CarLabelContext::CarLabelContext(CBaseLayer& layer, int type) : m_labelType(type), m_layer(layer) {}

CarLabelContext::~CarLabelContext() { DropKeptWidgets(); }

void CarLabelContext::KeepWidget(const std::u16string& key, CLabel* widget) {
    if (!widget) return;
    if (key.empty()) {
        VDelete(widget);
        return;
    }
    m_keptWidgets.emplace_back(key, widget);
}

CLabel* CarLabelContext::TakeWidget(const std::u16string& key) {
    // The latest kept first; a widget further back is left to be made anew.
    const size_t n = m_keptWidgets.size();
    for (size_t k = 0; k < n && k < kKeptScan; ++k) {
        auto& kept = m_keptWidgets[n - 1 - k];
        if (kept.first != key) continue;
        CLabel* widget = kept.second;
        kept = std::move(m_keptWidgets.back());
        m_keptWidgets.pop_back();
        return widget;
    }
    return nullptr;
}

void CarLabelContext::DropKeptWidgets() {
    for (auto& kept : m_keptWidgets) VDelete(kept.second);
    m_keptWidgets.clear();
    // The room of an unusually long reply is given back.
    if (m_keptWidgets.capacity() > 16 * kKeptScan) m_keptWidgets.shrink_to_fit();
}

int CarLabelContext::GetReqParams(CMapStatus&, CVBundle& params) {
    params.SetInt(CVString("type"), m_labelType);
    return 1;
}

int CarLabelContext::UpdateShowVersion() {
    const int v = Version();
    if (m_shownVersion.exchange(v, std::memory_order_acq_rel) == v) return 0;
    return 1;
}

int CarLabelContext::NeedStatistic() {
    switch (m_labelType) {
        case kCarLabelEnterRoad:
        case kCarLabelJam:
        case kCarLabelRoute:
        case kCarLabelGuide: {
            m_statisticPending.store(1, std::memory_order_release);
            const int r = UpdateShowVersion();
            m_statisticPending.store(r, std::memory_order_release);
            return r;
        }
        default:
            m_statisticPending.store(0, std::memory_order_release);
            return 0;
    }
}

// ---- label ----

CarLabel::CarLabel(int type, int prio, CarLabelContext& ctx)
    : creationTime(V_GetTickCount()), labelType(type), priority(prio), context(&ctx) {}

int CarLabel::SetData(CMapStatus&, CVBundle& item, const std::vector<CarLabel*>&) {
    cityId = carlabel::ReadInt(item, context->Keys().cityId);
    return 1;
}

int CarLabel::Draw(CMapStatus& status) {
    char text[64];
    std::snprintf(text, sizeof(text), "cityID:%d@mode:%d", cityId, status.naviStatus.naviState());
    Statistic(CVString(text));
    return 1;
}

int CarLabel::Statistic(const CVString& text) {
    if (cityId == 0 || !context->NeedStatistic()) return 1;
    const auto id = static_cast<vi_navi::_Navi_CoreStatistic_ID_Type>(statisticId);
    const int one = 1;
    if (text.IsEmpty())
        vi_navi::CStatistic::AddCoreStatistic(id, one);
    else
        vi_navi::CStatistic::AddCoreStatistic(id, text, one);
    return 1;
}

void CarLabel::KeepWidget() {
    CLabel** slot = KeptWidgetSlot();
    if (!slot || !*slot || widgetKey.empty()) return;
    context->KeepWidget(widgetKey, *slot);
    *slot = nullptr;
}

CLabel* CarLabel::TakeKeptWidget(const std::u16string& key) {
    // Sizes follow the camera's dpi scale: a widget of another one is not taken.
    float dpi = 0.0f;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (engine && engine->m_camera) dpi = engine->m_camera->getDpiScale();
    uint32_t bits = 0;
    std::memcpy(&bits, &dpi, sizeof bits);
    widgetKey = carlabel::WidgetKey({static_cast<int>(bits)}) + key;
    return context->TakeWidget(widgetKey);
}

void CarLabel::RemoveMask(int& id) const {
    if (id == 0) return;
    if (CollisionControl* cc = Collision()) cc->Remove(id);
    id = 0;
}
