#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

constexpr unsigned kStencilBit = 16;

// Milliseconds from a tick to now (wrap-safe); negative when now is before.
long long Elapsed(unsigned int since) { return static_cast<int32_t>(static_cast<uint32_t>(V_GetTickCount() - since)); }

}  // namespace

constexpr int CameraLabel::kDescFonts[2];
constexpr int CameraLabel::kDescStyles[2];

// ---- context ----

CameraLabelContext::CameraLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelCamera) {}

int CameraLabelContext::GetReqParams(CMapStatus& status, CVBundle& params) {
    CarLabelContext::GetReqParams(status, params);
    params.SetFloat(CVString("level"), status.level);
    return 1;
}

int CameraLabelContext::LabelFontStyleID(int row, int column) const {
    auto it = m_captionFonts.find(10 * row + column);
    return it == m_captionFonts.end() ? 0 : it->second;
}

int CameraLabelContext::LabelStyleID(int flag, int mode, int texts) const {
    if (mode == 2) return flag ? mode2Styles[1] : mode2Styles[0];
    auto it = m_labelStyles.find(texts);
    return it == m_labelStyles.end() ? m_labelStyles.at(0) : it->second;
}

void CameraLabelContext::SetAniStartDist(const CVString& key, int distance) {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_approach.find(key);
    if (it != m_approach.end()) {
        it->second = distance;
        return;
    }
    if (m_order.size() >= kMaxApproaches) {
        m_approach.erase(m_order.front());
        m_order.pop_front();
    }
    m_approach.emplace(key, distance);
    m_order.push_back(key);
}

int CameraLabelContext::GetAniStartDist(const CVString& key) const {
    std::lock_guard<std::mutex> lock(m_lock);
    auto it = m_approach.find(key);
    return it == m_approach.end() ? 0 : it->second;
}

void CameraLabelContext::ClearAniStartDist() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_approach.clear();
    m_order.clear();
}

size_t CameraLabelContext::ApproachCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_approach.size();
}

// ---- label ----

CameraLabel::CameraLabel(int prio, CarLabelContext& ctx) : CarLabel(kCarLabelCamera, prio, ctx) {}

CameraLabel::~CameraLabel() {
    RemoveMask(maskId);
    if (m_mapElement)
        if (CollisionControl* cc = Collision()) cc->ClearMapElement(MAP_ELE_CAMERA, cameraId);
    for (CLabel* l : {label, breathLabel, descLabels[0], descLabels[1]})
        if (l) VDelete(l);
}

CVString CameraLabel::Key() const {
    char text[96];
    std::snprintf(text, sizeof(text), "%d_%d_%d_%d_%d_%d", style, cameraType, position.x, position.y, position.z,
                  targetDist);
    CVString key(text);
    if (!speedText.IsEmpty()) {
        key += CVString("_");
        key += speedText;
    }
    return key;
}

bool CameraLabel::SameKey(const CameraLabel& o) const {
    return style == o.style && cameraType == o.cameraType && position.x == o.position.x &&
           position.y == o.position.y && position.z == o.position.z && targetDist == o.targetDist &&
           speedText.Compare(o.speedText) == 0;
}

CLabel* CameraLabel::NewLabel() const { return carlabel::NewWidget(context->Layer()); }

CLabel* CameraLabel::CreateSpeedLabel() {
    return carlabel::MakeChip(context->Layer(), Context().LabelFontStyleID(1, 1), speedText, kSpeedPointStyle,
                              direction);
}

CLabel* CameraLabel::CreateLabel(int mode, CLabel** speedOut) {
    IVStyleInterface* styles = context->Layer().GetStyle();
    if (!styles) return nullptr;
    if (speedOut) *speedOut = nullptr;
    // An icon callout of the same style is taken over as it was made (the
    // pop-in's scale and arrow offset of its draws undone).
    if (style != 0)
        if (CLabel* kept = TakeKeptWidget(carlabel::WidgetKey({style}))) {
            kept->SetScale(1.0f);
            kept->SetArrowOffset(_VPoint{0, 0});
            kept->SetShowPos(position);
            return kept;
        }
    CLabel* l = NewLabel();
    if (!l) return nullptr;
    bool ok = true;
    CLabel* speed = nullptr;
    if (style != 0) {
        ok = l->AddIconContent(style, 1) && l->AddContentMargins(11, 11, 11, 11, 1, 1);
    } else if (speedText.IsEmpty() || Context().FontStyleID() == 0) {
        ok = false;
    } else if ((mode == 1 || mode == 3) && !texts.empty()) {
        int row = 1;
        if (texts.size() == 2) {
            ok = l->AddTextContent(Context().LabelFontStyleID(0, 0), texts.front(), 1) && l->AddRowSpacing(24, 1);
            row = 2;
        }
        speed = ok ? CreateSpeedLabel() : nullptr;
        ok = speed && l->AddLabelContent(speed, row) && l->AddColumnSpacing(10, row, 0) &&
             l->AddTextContent(Context().LabelFontStyleID(0, 1), texts.back(), row);
    } else {
        auto* font = static_cast<tagMapDisFontStyle*>(styles->GetFontDrawParam(Context().FontStyleID()));
        float w = 0, h = 0;
        ok = font && vi_map::TextSizeMetrics::GetTextMetrics(&speedText, font->nSize, font->nWeight, w, h);
        if (ok) {
            const int extra = mode == 2 ? 18 : 0;
            const int mx = static_cast<int>((1.7f * h - w) / 2.0f) + extra;
            const int my = static_cast<int>((1.7f * h - h) / 2.0f) + extra;
            ok = l->AddTextContent(Context().FontStyleID(), speedText, 1) && l->AddContentMargins(mx, my, mx, my, 1, 1);
        }
    }
    if (!ok) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(position);
    if (speedOut) *speedOut = speed;
    return l;
}

CLabel* CameraLabel::CreateDescLabel(DescType desc) const {
    if (!highFreq || !context->Layer().GetStyle() || (desc != kDesc0 && desc != kDesc1)) return nullptr;
    CLabel* l = NewLabel();
    if (!l) return nullptr;
    if (!l->AddTextContent(kDescFonts[desc], CVString(u"多人被拍"), 1)) {
        VDelete(l);
        return nullptr;
    }
    l->SetShowPos(position);
    return l;
}

bool CameraLabel::Relocate(CLabel* widget, int dir, int flag, int mode, DescType desc) const {
    int s = Context().LabelStyleID(flag, mode, static_cast<int>(texts.size()));
    if (highFreq && (desc == kDesc0 || desc == kDesc1)) s = kDescStyles[desc];
    return widget && s != 0 && widget->SetLabelStyle(s, static_cast<LabelDirection>(dir));
}

bool CameraLabel::RelocateFor(CMapStatus& status, CLabel* widget, int dir, int inset, CVRect* rect) const {
    if (!Relocate(widget, dir, 0, Mode(status), kDescNone)) return false;
    if (rect) {
        CVRect r = RectOf(*widget, status);
        if (dir == 0 || dir == 2)
            r.right -= inset;
        else if (dir == 1 || dir == 3)
            r.left += inset;
        *rect = r;
    }
    return true;
}

void CameraLabel::Complete(int mode) {
    if (hasCameraId)
        if (CollisionControl* cc = Collision()) {
            cc->SetMapElement(MAP_ELE_CAMERA, cameraId);
            m_mapElement = true;
        }
    if (dynamicEffect && breath) {
        CLabel* copy = CreateLabel(mode);
        if (copy && Relocate(copy, direction, 1, mode, kDescNone))
            breathLabel = copy;
        else if (copy)
            VDelete(copy);
    }
    if (highFreq) {
        CLabel* d0 = CreateDescLabel(kDesc0);
        if (d0 && Relocate(d0, direction, 0, mode, kDesc0)) {
            descLabels[0] = d0;
            CLabel* d1 = CreateDescLabel(kDesc1);
            if (d1 && Relocate(d1, direction, 0, mode, kDesc1))
                descLabels[1] = d1;
            else if (d1)
                VDelete(d1);
        } else if (d0) {
            VDelete(d0);
        }
    }
}

int CameraLabel::Put(CMapStatus& status, int strict, int bounded) {
    CollisionControl* cc = Collision();
    if (!cc) return 0;
    const int mode = Mode(status);
    CLabel* speed = nullptr;
    CLabel* widget = CreateLabel(mode, &speed);
    if (!widget) return 0;
    carlabel::PlaceOptions options;
    options.strict = strict != 0;
    options.bounded = bounded != 0;
    const int dir = carlabel::Place(
        *cc, status, context->Layer().GetRenderEngine(), Group(), {1, 0}, options,
        [&](int d, CVRect* rect) { return RelocateFor(status, widget, d, 3, rect); }, &maskId);
    if (dir < 0) {
        VDelete(widget);
        return 0;
    }
    direction = dir;
    label = widget;
    speedLabel = speed;
    placementTime = V_GetTickCount();
    Complete(mode);
    return 1;
}

int CameraLabel::Inherit(CMapStatus& status, const CameraLabel& previous) {
    CollisionControl* cc = Collision();
    if (!cc || !previous.label) return 0;
    direction = previous.direction;
    CLabel* speed = nullptr;
    CLabel* widget = CreateLabel(Mode(status), &speed);
    if (!widget) return 0;
    CVRect rect;
    const int id =
        RelocateFor(status, widget, previous.direction, 5, &rect) ? carlabel::TakeOver(*cc, status, rect, Group()) : 0;
    if (!id) {
        VDelete(widget);
        return 0;
    }
    maskId = id;
    label = widget;
    speedLabel = speed;
    placementTime = previous.placementTime;
    SetApproach(previous.GetApproach());
    Complete(Mode(status));
    return 1;
}

void CameraLabel::ReadItem(CVBundle& item) {
    const CameraLabelContext::CameraKeys& k = Context().cameraKeys;
    breath = item.GetBool(k.breath) ? 1 : 0;
    highFreq = item.GetBool(k.highFreq) ? 1 : 0;
    targetDist = carlabel::ReadInt(item, k.addDist);
    style = carlabel::ReadInt(item, context->Keys().style);
    position = carlabel::ReadPoint(item, context->Keys());
    cameraType = carlabel::ReadInt(item, k.cameraType);
    const CVString& callback = k.callback;
    const int kind = item.GetType(callback);
    if (kind == CVBundle::kHandle)
        distanceSource = CVHostCallbacks::Find<DistanceFn>("carlabel", "camera", item.GetHandle(callback));
    if (kind != CVBundle::kAbsent && !distanceSource)
        CVLog::Log(kLogWarn, "carlabel: camera \"callback\" refused (not a registered camera callback)\n");
    const CVString& uid = k.uid;
    if (item.GetType(uid) != CVBundle::kAbsent) {
        const double v = item.GetType(uid) == CVBundle::kNumber ? item.GetDouble(uid) : -1.0;
        cameraId = NaviFastMath::ToUid(v);
        hasCameraId = cameraId != 0;
        if (!(v >= 0.0 && v < 18446744073709551616.0))
            CVLog::Log(kLogWarn, "carlabel: camera \"uid\" refused (no 64-bit id)\n");
    }
    texts.clear();
    if (const CVArray<CVString>* list = item.GetStringArray(k.texts)) {
        const int n = list->GetSize();
        if (n > kMaxTexts)
            CVLog::Log(kLogWarn, "carlabel: camera \"texts\" of %d strings shown as none (at most %d)\n", n, kMaxTexts);
        else
            for (int i = 0; i < n; ++i) texts.push_back((*list)[i]);
    }
    if (style == 0) {
        if (item.GetType(k.speedLimit) == CVBundle::kNumber)
            speedText.Format("%d", carlabel::ReadInt(item, k.speedLimit));
    }
}

int CameraLabel::SetData(CMapStatus& status, CVBundle& item, const std::vector<CarLabel*>& previous) {
    CarLabel::SetData(status, item, previous);
    if (Mode(status) != 2 &&
        (status.naviStatus.fullView() || status.naviStatus.freeView() || carlabel::RoundedLevel(status) < 15))
        return 0;
    ReadItem(item);
    for (CarLabel* p : previous) {
        if (!p || p->labelType != kCarLabelCamera) continue;
        const auto* before = static_cast<CameraLabel*>(p);
        if (!before->SameKey(*this)) continue;
        if (Inherit(status, *before)) return 1;
        SetApproach(before->GetApproach());
        break;
    }
    if (GetApproach().to == 0) {
        Approach a;
        a.from = a.current = a.to = carlabel::ReadInt(item, "car_dist");
        a.start = V_GetTickCount();
        SetApproach(a);
    }
    if (Put(status, 1, 1) || Put(status, 0, 1) || (Mode(status) == 2 && Put(status, 0, 0))) return 1;
    return 0;
}

CameraLabel::Approach CameraLabel::GetApproach() const {
    std::lock_guard<std::mutex> lock(m_approachLock);
    return m_approach;
}

void CameraLabel::SetApproach(const Approach& a) {
    std::lock_guard<std::mutex> lock(m_approachLock);
    m_approach = a;
}

float CameraLabel::ApproachProgress() {
    if (!distanceSource) return 0.0f;
    const CVString key = Key();
    int start = Context().GetAniStartDist(key);
    const int now = distanceSource();  // the host's, called with no lock held
    Approach a = GetApproach();
    if (start == 0) {
        a.from = a.to = now;
        Context().SetAniStartDist(key, now);
        a.start = V_GetTickCount();
        start = now;
    } else if (now > a.to) {
        a.start = V_GetTickCount();
        a.from = a.to;
        a.to = now;
        if (a.from == 0) a.from = a.to;
    }
    const long long elapsed = Elapsed(a.start);
    const double f = elapsed <= 0 ? 0.0 : elapsed >= kApproachMs ? 1.0 : static_cast<double>(elapsed) / kApproachMs;
    a.current = static_cast<int>(a.from + f * (static_cast<double>(a.to) - a.from));
    SetApproach(a);
    if (a.current <= start) return 0.0f;
    if (a.current >= targetDist || targetDist == start) return 1.0f;
    return static_cast<float>((static_cast<double>(a.current) - start) / (static_cast<double>(targetDist) - start));
}

bool CameraLabel::InitRenderResources() {
    if (m_renderReady) return true;
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!engine || !context->Layer().GetMapControl()) return false;
    RenderPiplineDescriptor p;
    p.shaderType = eKShaderPositionPureColor;
    p.colorAttachment.blendingEnabled = true;
    p.colorAttachment.sourceRGBBlendFactor = p.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    p.colorAttachment.destinationRGBBlendFactor = p.colorAttachment.destinationAlphaBlendFactor =
        eBlendOneMinusSourceAlpha;
    p.colorAttachment.rgbBlendOperation = p.colorAttachment.alphaBlendOperation = eBlendOpAdd;
    p.colorAttachment.writeMask = eColorWriteNone;
    DepthStencilDescriptor d;
    d.depthCompareFunction = eCompareAlways;
    d.depthWriteEnabled = true;
    d.stencilEnabled = true;
    d.stencilCompareFunction = eCompareNotEqual;
    d.stencilFailureOperation = d.depthFailureOperation = eStencilKeep;
    d.depthStencilPassOperation = eStencilReplace;
    d.readMask = d.writeMask = kStencilBit;
    m_stencilStates.pipeline = engine->createRenderPipelineWithDescriptor(p);
    m_stencilStates.depthStencil = engine->createDepthStencilWithDescriptor(d);
    m_vertices = engine->createBufferWithLength(48, eStorageModeMemory);
    m_matrixUniforms = engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_colourUniforms = engine->createUniformBufferWithSize(sizeof(SingleColor_Frag_Uniforms));
    if (!m_stencilStates.pipeline || !m_stencilStates.depthStencil || !m_vertices || !m_vertices->getBufferData() ||
        m_vertices->getBufferLength() < 48 || !m_matrixUniforms || !m_colourUniforms)
        return false;
    m_renderReady = 1;
    return true;
}

void CameraLabel::DrawProcessStencil(CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine = context->Layer().GetRenderEngine();
    if (!engine || !engine->m_camera || !descLabels[0]) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    const float p = ApproachProgress();
    const CVRect r = descLabels[0]->GetRect(status);
    const int top = std::min(r.top, r.bottom);
    const int sw = status.screenRect.Width(), sh = status.screenRect.Height();
    RenderMatrix model;
    model.setTranslatef(static_cast<float>(r.left - sw / 2), static_cast<float>(sh / 2 - top), 0.0f);
    MVPMatrix_Uniforms m;
    engine->m_camera->get2DMVPMatrix(model, m.u_MVPMatrix);
    m_matrixUniforms->updateUniforms(&m);
    m_matrixUniforms->syncUniformData();
    SingleColor_Frag_Uniforms c;
    for (float& v : c.u_color) v = 1.0f;
    m_colourUniforms->updateUniforms(&c);
    m_colourUniforms->syncUniformData();
    const float w = static_cast<float>(r.Width()) * p, h = static_cast<float>(r.Height());
    const float vertices[12] = {0.0f, 0.0f, 0.0f, 0.0f, -h, 0.0f, w, 0.0f, 0.0f, w, -h, 0.0f};
    std::memcpy(m_vertices->getBufferData(), vertices, sizeof(vertices));
    render->setRenderStatus(m_stencilStates);
    render->setStencilReferenceValue(kStencilBit);
    render->setVertexBuffer(m_vertices, 0);
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

int CameraLabel::Draw(CMapStatus& status) {
    IVMapbaseInterface* map = context->Layer().GetMapControl();
    if (!label || !map) return 0;
    if (dynamicEffect && breath && breathLabel) carlabel::DrawBreathing(*map, *breathLabel, status);
    const int mode = Mode(status);
    if (dynamicEffect && !highFreq && (mode == 1 || mode == 3)) {
        const long long elapsed = Elapsed(placementTime);
        const float scale = elapsed >= kPopInMs ? 1.0f : elapsed <= 0 ? 0.0f : static_cast<float>(elapsed) / kPopInMs;
        if (scale < 1.0f) {
            map->Update(39, 102, 1000);
            map->UpdateDrawFPS(16.0, static_cast<int>((1.0f - scale) * kPopInMs));
        }
        label->SetScale(scale);
        label->SetArrowOffset(_VPoint{0, 18});
    }
    if (highFreq && descLabels[0] && descLabels[1]) {
        if (!context->Layer().GetRenderEngine()) return 0;
        if (InitRenderResources()) {
            descLabels[0]->Draw(status);
            DrawProcessStencil(status);
            descLabels[1]->SetStencilClip(1);
            descLabels[1]->Draw(status);
        }
    }
    label->Draw(status);
    return CarLabel::Draw(status);
}
