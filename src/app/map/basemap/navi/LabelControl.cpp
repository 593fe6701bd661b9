#include "app/map/basemap/navi/LabelControl.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

constexpr EMAPSCENE kScene = static_cast<EMAPSCENE>(0);
constexpr unsigned kStencilBit = 0x10;

template <class T, class... A>
T* Make(A&&... args) {
    return VNew<T>(1, __FILE__, __LINE__, std::forward<A>(args)...);
}

// Pipeline P: texture times "u_color", premultiplied colour, straight alpha.
RenderPiplineDescriptor LabelPipeline() {
    RenderPiplineDescriptor d = vi_map::PremultipliedPipeline(eKShaderPositionTexturePureColor);
    d.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    return d;
}

// Depth-stencil S: passes where the stencil has bit 0x10 (reference 16).
DepthStencilDescriptor StencilClip() {
    DepthStencilDescriptor d;
    d.depthCompareFunction = eCompareAlways;
    d.depthWriteEnabled = true;
    d.stencilEnabled = true;
    d.stencilCompareFunction = eCompareEqual;
    d.stencilFailureOperation = eStencilKeep;
    d.depthFailureOperation = eStencilKeep;
    d.depthStencilPassOperation = eStencilKeep;
    d.readMask = kStencilBit;
    d.writeMask = kStencilBit;
    return d;
}

// Sampler T: linear, clamped.
SamplerDescriptor LabelSampler() {
    SamplerDescriptor d;
    d.minFilter = eMinFilterLinear;
    d.magFilter = eMagFilterLinear;
    d.wrapS = d.wrapT = d.wrapR = eWrapClampToEdge;
    return d;
}

int Scaled(int value, float dpi) { return static_cast<int>(static_cast<float>(value) * dpi); }

// The four directions' entries of a label description at dpi d: left
// directions mirror it horizontally, lower ones vertically (a negative oy
// only when flipAnyOy).
void FillLayoutInfo(_LayoutInfo& info, const tagMapLabelDes& des, float d, bool flipAnyOy) {
    info.styleId = des.nId;
    info.pointStyleId = des.nPointId;
    info.arrowDir = des.nArrowDir;
    const int ox = Scaled(des.nOx, d), oy = Scaled(des.nOy, d);
    const int L = Scaled(des.nLeft, d), R = Scaled(des.nRight, d);
    int T = Scaled(des.nTop, d), B = Scaled(des.nBottom, d);
    if (des.nArrowDir == 1) std::swap(T, B);
    const int oyBelow = (flipAnyOy || oy > 0) ? -oy : oy;
    info.items[kLabelDirLeftTop] = _LayoutItem{0, 0, ox, oy, R, T, L, B};
    info.items[kLabelDirRightTop] = _LayoutItem{0, 0, -ox, oy, L, T, R, B};
    info.items[kLabelDirLeftBottom] = _LayoutItem{0, 0, ox, oyBelow, R, B, L, T};
    info.items[kLabelDirRightBottom] = _LayoutItem{0, 0, -ox, oyBelow, L, B, R, T};
}

}  // namespace

// ---- construction

CLabel::CLabel(CBaseLayer* layer, LabelType type, CLayout* layout, CLabelManager* manager)
    : m_type(type), m_pManager(manager), m_pLayer(layer) {
    (void)m_pManager;
    m_pWidget = Make<CLabelWidget>(nullptr);
    if (!m_pWidget) return;
    if (layout) {
        m_pWidget->setLayout(layout);
    } else {
        Make<CVBoxLayout>(static_cast<CWidget*>(m_pWidget));
    }
}

CLabel::~CLabel() {
    if (m_pWidget) VDelete(m_pWidget);
    m_pWidget = nullptr;
    for (auto& row : m_rows) {
        for (auto& c : row) {
            c.widget = nullptr;
            if (c.label) {
                // Its widget went with this tree.
                c.label->m_pWidget = nullptr;
                VDelete(c.label);
                c.label = nullptr;
            }
        }
    }
    m_rows.clear();
    m_background = _LabelContent();
    m_layoutInfo = _LayoutInfo();
}

std::shared_ptr<RenderEngine> CLabel::GetRenderEngine() const {
    return m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
}

bool CLabel::Dpi(float& dpi) const {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return false;
    dpi = engine->m_camera->getDpiScale();
    return true;
}

void CLabel::SetArrowOffset(_VPoint offset) {
    m_nArrowOffsetX = offset.x;
    m_nArrowOffsetY = offset.y;
    if (m_direction == kLabelDirRightTop || m_direction == kLabelDirRightBottom) m_nArrowOffsetX = -m_nArrowOffsetX;
    if (m_direction == kLabelDirLeftBottom || m_direction == kLabelDirRightBottom) m_nArrowOffsetY = -m_nArrowOffsetY;
}

void CLabel::SetMinSize(int w, int h) {
    if (m_pWidget) m_pWidget->setMinimumSize(w, h);
}

// ---- contents

CBoxLayout* CLabel::PrepareRow(int row) {
    if (row <= 0 || !m_pWidget) return nullptr;
    CLayout* outer = m_pWidget->layout();
    CBoxLayout* top = outer ? outer->asBoxLayout() : nullptr;
    if (!top) return nullptr;
    // Rows are made in order: row r needs rows 1 .. r - 1.
    if (top->count() < row - 1) return nullptr;
    if (m_rows.size() < static_cast<size_t>(row)) m_rows.resize(static_cast<size_t>(row));
    if (top->count() < row) {
        CHBoxLayout* made = Make<CHBoxLayout>();
        if (!made) return nullptr;
        const int before = top->count();
        top->insertLayout(row - 1, made);
        if (top->count() == before) {
            VDelete(made);
            return nullptr;
        }
    }
    CLayoutItem* item = top->itemAt(row - 1);
    CLayout* rowLayout = item ? item->layout() : nullptr;
    return rowLayout ? rowLayout->asBoxLayout() : nullptr;
}

int CLabel::AppendContent(_LabelContent& content, int row) {
    CBoxLayout* rowLayout = PrepareRow(row);
    if (!rowLayout || !AddTexture(content)) {
        VDelete(content.widget);
        return 0;
    }
    rowLayout->addWidget(content.widget, kAlignLeftVCenter);
    m_rows[static_cast<size_t>(row - 1)].push_back(std::move(content));
    return 1;
}

int CLabel::AddTextContent(tagMapDisFontStyle* style, const CVString& text, int row) {
    if (!style || text.IsEmpty() || row <= 0 || !m_pWidget) return 0;
    _LabelContent c;
    c.style = style;
    c.kind = _LabelContent::kText;
    c.text = text;
    c.widget = Make<CTextWidget>(text, static_cast<CWidget*>(m_pWidget));
    if (!c.widget) return 0;
    return AppendContent(c, row);
}

int CLabel::AddTextContent(int styleId, const CVString& text, int row) {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return 0;
    return AddTextContent(static_cast<tagMapDisFontStyle*>(style->GetFontDrawParam(styleId)), text, row);
}

int CLabel::SetTextContent(int row, int index, const CVString& text) {
    if (row <= 0 || static_cast<size_t>(row) > m_rows.size() || index < 0 || text.IsEmpty()) return 0;
    std::vector<_LabelContent>& contents = m_rows[static_cast<size_t>(row - 1)];
    if (static_cast<size_t>(index) >= contents.size()) return 0;
    _LabelContent& c = contents[static_cast<size_t>(index)];
    if (c.kind != _LabelContent::kText || !c.widget) return 0;
    CVString oldText = c.text, oldKey = c.resKey;
    c.text = text;
    // A text's key is its style's part followed by the text (GetKey): the
    // style's part is kept rather than formatted again.
    const int stylePart = oldKey.GetLength() - oldText.GetLength();
    CVString key;
    if (c.style && stylePart > 0 && oldKey.Right(oldText.GetLength()).Compare(oldText) == 0) {
        key = oldKey.Left(stylePart);
        key += text;
    } else if (!GetResKey(key, c)) {
        key.Empty();
    }
    if (key.IsEmpty() || !AddTextureUnder(c, key)) {
        c.text = oldText;
        c.resKey = oldKey;
        return 0;
    }
    static_cast<CTextWidget*>(c.widget)->setText(text);
    return 1;
}

int CLabel::AddIconContent(std::shared_ptr<VImage> image, const CVString& key, tagMapDisIconStyle* style, int row,
                           float scale) {
    if (row <= 0 || !m_pWidget) return 0;
    _LabelContent c;
    c.style = style;
    c.kind = _LabelContent::kIcon;
    c.scale = scale;
    c.resKey = key;
    c.image = std::move(image);
    c.widget = Make<CIconWidget>(nullptr);
    if (!c.widget) return 0;
    return AppendContent(c, row);
}

int CLabel::AddIconContent(std::shared_ptr<VImage> image, const CVString& key, int row) {
    return AddIconContent(std::move(image), key, nullptr, row, 1.0f);
}

int CLabel::AddIconContent(int styleId, int row, float scale) {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return 0;
    return AddIconContent(nullptr, CVString(), static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(styleId)),
                          row, scale);
}

int CLabel::AddIconContent(int styleId, int row) { return AddIconContent(styleId, row, 1.0f); }

int CLabel::AddLabelContent(CLabel* label, int row, float scale) {
    if (!label) return 0;
    CBoxLayout* rowLayout = row > 0 ? PrepareRow(row) : nullptr;
    if (!rowLayout || !label->m_pWidget) {
        VDelete(label);
        return 0;
    }
    _LabelContent c;
    c.kind = _LabelContent::kLabel;
    c.label = label;
    c.scale = scale;
    label->m_bNested = 1;
    rowLayout->addWidget(label->m_pWidget, kAlignLeftVCenter);
    m_rows[static_cast<size_t>(row - 1)].push_back(c);
    return 1;
}

int CLabel::AddLabelContent(CLabel* label, int row) { return AddLabelContent(label, row, 1.0f); }

int CLabel::AddColumnSpacing(int spacing, int row, int) {
    float dpi = 0;
    if (!m_pWidget || !m_pLayer || !Dpi(dpi) || row <= 0) return 0;
    CBoxLayout* rowLayout = PrepareRow(row);
    if (!rowLayout) return 0;
    rowLayout->addSpacing(Scaled(spacing, dpi));
    return 1;
}

int CLabel::AddRowSpacing(int spacing, int row) {
    float dpi = 0;
    if (!m_pWidget || !m_pLayer || !Dpi(dpi) || row <= 0) return 0;
    CBoxLayout* rowLayout = PrepareRow(row);
    if (!rowLayout) return 0;
    rowLayout->setContentsMargins(0, 0, 0, Scaled(spacing, dpi));
    return 1;
}

int CLabel::AddContentMargins(int left, int top, int right, int bottom, int row, int column) {
    float dpi = 0;
    if (!m_pWidget || !m_pLayer || !Dpi(dpi) || row <= 0) return 0;
    CLayout* outer = m_pWidget->layout();
    if (!outer || outer->count() < row) return 0;
    CLayoutItem* rowItem = outer->itemAt(row - 1);
    CLayout* rowLayout = rowItem ? rowItem->layout() : nullptr;
    if (!rowLayout || column < 0 || rowLayout->count() < column) return 0;
    const int l = Scaled(left, dpi), t = Scaled(top, dpi), r = Scaled(right, dpi), b = Scaled(bottom, dpi);
    if (column == 0) {
        rowLayout->setContentsMargins(l, t, r, b);
        return 1;
    }
    CLayoutItem* item = rowLayout->itemAt(column - 1);
    CWidget* w = item ? item->widget() : nullptr;
    if (!w) return 0;
    w->setContentsMargins(l, t, r, b);
    return 1;
}

int CLabel::AddLabelMargins(int left, int top, int right, int bottom) {
    float dpi = 0;
    if (!m_pWidget || !m_pLayer || !Dpi(dpi)) return 0;
    _LayoutItem& e = Entry(m_direction);
    e.marginLeft = Scaled(left, dpi);
    e.marginTop = Scaled(top, dpi);
    e.marginRight = Scaled(right, dpi);
    e.marginBottom = Scaled(bottom, dpi);
    ApplyMargins(m_direction);
    return 1;
}

void CLabel::ApplyMargins(LabelDirection d) {
    const _LayoutItem& e = Entry(d);
    if (m_pWidget) m_pWidget->setContentsMargins(e.marginLeft, e.marginTop, e.marginRight, e.marginBottom);
}

// ---- styles

int CLabel::LoadBackground(int pointStyleId) {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return 0;
    _LabelContent candidate;
    candidate.kind = _LabelContent::kIcon;
    candidate.style = static_cast<tagMapDisStyle*>(style->GetPointDrawParam(pointStyleId));
    candidate.widget = m_pWidget;
    if (!candidate.style || !AddTexture(candidate)) return 0;
    m_background = std::move(candidate);
    return 1;
}

int CLabel::SetLabelStyle(int id, LabelDirection direction) {
    if (id == m_nStyleId && direction == m_direction) return 1;
    if (!m_pWidget || !m_pLayer || !m_pLayer->GetStyle()) return 0;
    if (id != m_layoutInfo.styleId && !GetLayoutInfo(m_layoutInfo, id)) return 0;
    if (m_layoutInfo.arrowDir == -1) return 0;
    if (id != m_nStyleId && !LoadBackground(m_layoutInfo.pointStyleId)) return 0;
    ApplyMargins(direction);
    m_direction = direction;
    m_nStyleId = id;
    return 1;
}

int CLabel::SetLabelPointStyle(int pointStyleId, LabelDirection direction) {
    if (!m_pWidget || !m_pLayer || !m_pLayer->GetStyle()) return 0;
    if (pointStyleId != m_layoutInfo.pointStyleId) {
        m_layoutInfo.pointStyleId = pointStyleId;
        m_layoutInfo.arrowDir = 0;
        for (int d = kLabelDirLeftTop; d <= kLabelDirRightBottom; ++d)
            m_layoutInfo.items[static_cast<LabelDirection>(d)] = _LayoutItem();
        if (!LoadBackground(pointStyleId)) return 0;
    }
    ApplyMargins(direction);
    m_direction = direction;
    return 1;
}

int CLabel::AddLabelTexture() {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return 0;
    auto* point = static_cast<tagMapDisStyle*>(style->GetPointDrawParam(m_layoutInfo.pointStyleId));
    if (!point) return 0;
    m_background.kind = _LabelContent::kIcon;
    m_background.style = point;
    m_background.text.Empty();
    m_background.widget = m_pWidget;
    return AddTexture(m_background);
}

int CLabel::GetResKey(CVString& key, _LabelContent& content) {
    if (!content.style) return 0;
    if (content.kind == _LabelContent::kText) {
        key = static_cast<tagMapDisFontStyle*>(content.style)->GetKey(static_cast<const unsigned short*>(content.text));
        return 1;
    }
    if (content.kind == _LabelContent::kIcon) {
        key = static_cast<tagMapDisIconStyle*>(content.style)->strImage;
        return 1;
    }
    return 0;
}

int CLabel::AddTexture(_LabelContent& content) {
    if ((!content.image && !content.style) || !content.widget) return 0;
    if (content.image) return AddTextureUnder(content, content.resKey);
    CVString key;
    if (!GetResKey(key, content) || key.IsEmpty()) return 0;
    return AddTextureUnder(content, key);
}

int CLabel::AddTextureUnder(_LabelContent& content, const CVString& key) {
    float dpi = 0;
    if (!m_pLayer || !Dpi(dpi)) return 0;
    ImageTextrueRes* entry = nullptr;
    if (!content.image) {
        content.resKey = key;
        entry = m_pLayer->GetImageFromGroup(key);
        if (!entry) entry = m_pLayer->AddTextrueToGroup(key, content.style, &content.text, kScene);
    } else {
        entry = m_pLayer->GetImageFromGroup(key);
        if (!entry) entry = m_pLayer->AddImageToGroup(key, content.image);
    }
    if (!entry) return 0;
    const float s = dpi * content.scale;
    content.widget->setWidth(static_cast<int>(static_cast<float>(entry->width) * s));
    content.widget->setHeight(static_cast<int>(static_cast<float>(entry->height) * s));
    return 1;
}

// ---- geometry

int CLabel::GetLayoutInfo(_LayoutInfo& info, int styleId) {
    if (info.styleId == styleId) return 1;
    float d = 0;
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style || !Dpi(d)) return 0;
    const auto* des = static_cast<const tagMapLabelDes*>(style->GetLabelDesParam(styleId));
    if (!des) return 0;
    FillLayoutInfo(info, *des, d, false);
    return 1;
}

int CLabel::Update(CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !m_pWidget) return 0;
    CoordinateTranslator translator(status, engine);
    return Update(status, translator);
}

int CLabel::Update(CMapStatus&, CoordinateTranslator& translator) {
    if (!translator.HasCamera() || !m_pWidget) return 0;
    m_pWidget->updateGeometry();
    _VPointF2 anchor{0.0f, 0.0f};
    if (!translator.WorldX100ToScreen(anchor, m_showPos)) return 0;
    const _LayoutItem& e = Entry(m_direction);
    const float W = static_cast<float>(m_pWidget->width());
    const float H = static_cast<float>(m_pWidget->height());
    const float ox = static_cast<float>(e.offsetX), oy = static_cast<float>(e.offsetY);
    float x = ox, y = oy;
    switch (m_direction) {
        case kLabelDirLeftTop:
            x = anchor.x - W + ox;
            y = anchor.y - H + oy;
            break;
        case kLabelDirRightTop:
            x = anchor.x + ox;
            y = anchor.y - H + oy;
            break;
        case kLabelDirLeftBottom:
            x = anchor.x - W + ox;
            y = anchor.y + oy;
            break;
        case kLabelDirRightBottom:
            x = anchor.x + ox;
            y = anchor.y + oy;
            break;
        default:
            break;
    }
    m_fScreenX = x;
    m_fScreenY = y;
    return 1;
}

CVRect CLabel::GetRect(CMapStatus& status) {
    if (!m_pWidget || !Update(status)) return CVRect();
    return PlacedRect();
}

CVRect CLabel::GetRect(CMapStatus& status, CoordinateTranslator& translator) {
    if (!m_pWidget || !Update(status, translator)) return CVRect();
    return PlacedRect();
}

CVRect CLabel::PlacedRect() const {
    const float W = static_cast<float>(m_pWidget->width());
    const float H = static_cast<float>(m_pWidget->height());
    return CVRect(static_cast<int>(m_fScreenX), static_cast<int>(m_fScreenY), static_cast<int>(m_fScreenX + W),
                  static_cast<int>(m_fScreenY + H));
}

CVRect CLabel::GetContentRect(CMapStatus& status) { return ContentOf(GetRect(status)); }

CVRect CLabel::GetContentRect(CMapStatus& status, CoordinateTranslator& translator) {
    return ContentOf(GetRect(status, translator));
}

CVRect CLabel::ContentOf(CVRect r) const {
    if (r.IsRectNull()) return r;
    const _LayoutItem& e = m_layoutInfo.items.at(m_direction);
    r.DeflateRect(e.marginLeft, e.marginTop, e.marginRight, e.marginBottom);
    return r;
}

CVRect CLabel::GetArrowRect(CMapStatus& status) {
    if (!m_pWidget || !Update(status)) return CVRect();
    return PlacedArrowRect();
}

CVRect CLabel::GetArrowRect(CMapStatus& status, CoordinateTranslator& translator) {
    if (!m_pWidget || !Update(status, translator)) return CVRect();
    return PlacedArrowRect();
}

CVRect CLabel::PlacedArrowRect() const {
    const _LayoutItem& e = m_layoutInfo.items.at(m_direction);
    const int ax = std::abs(e.offsetX), ay = std::abs(e.offsetY);
    const float x = m_fScreenX, y = m_fScreenY;
    const float W = static_cast<float>(m_pWidget->width());
    const float H = static_cast<float>(m_pWidget->height());
    const bool left = m_direction == kLabelDirLeftTop || m_direction == kLabelDirLeftBottom;
    const bool above = m_direction == kLabelDirLeftTop || m_direction == kLabelDirRightTop;
    if (m_direction < kLabelDirLeftTop || m_direction > kLabelDirRightBottom) return CVRect();
    CVRect r;
    if (left) {
        r.left = static_cast<int>(x + W - static_cast<float>(e.marginRight)) + ax;
        r.right = static_cast<int>(x + W - static_cast<float>(ax));
    } else {
        r.left = static_cast<int>(x + static_cast<float>(ax));
        r.right = static_cast<int>(x + static_cast<float>(e.marginLeft)) - ax;
    }
    if (above) {
        r.top = static_cast<int>(y + H - static_cast<float>(e.marginBottom)) + ay;
        r.bottom = static_cast<int>(y + H - static_cast<float>(ay));
    } else {
        r.top = static_cast<int>(y + static_cast<float>(ay));
        r.bottom = static_cast<int>(y + static_cast<float>(e.marginTop)) - ay;
    }
    // Offsets larger than the margins leave no arrow region.
    if (r.right <= r.left || r.bottom <= r.top) return CVRect();
    return r;
}

// ---- drawing

void CLabel::InitRenderResources() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || m_bInitialised) return;
    const StorageMode memory = static_cast<StorageMode>(0);
    m_positionBuffer = engine->createBufferWithLength(96, memory);
    const RenderPiplineDescriptor p = LabelPipeline();
    m_plainStates.pipeline = engine->createRenderPipelineWithDescriptor(p);
    m_plainStates.depthStencil = nullptr;
    m_stencilStates.pipeline = engine->createRenderPipelineWithDescriptor(p);
    m_stencilStates.depthStencil = engine->createDepthStencilWithDescriptor(StencilClip());
    RenderPiplineDescriptor mask = p;
    mask.shaderType = eKShaderPositionPureColor;
    mask.colorAttachment.writeMask = eColorWriteNone;
    m_maskStates.pipeline = engine->createRenderPipelineWithDescriptor(mask);
    m_matrixUniforms = engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_colourUniforms = engine->createUniformBufferWithSize(sizeof(SingleColor_Frag_Uniforms));
    m_texCoordBuffer = engine->createBufferWithLength(64, memory);
    m_sampler = engine->createSamplerWithDescriptor(LabelSampler());
    m_quadPositions.resize(4);
    m_quadTexCoords.resize(4);
    m_bInitialised = 1;
}

ImageTextrueRes* CLabel::AttachTexture(_LabelContent& content) {
    float dpi = 0;
    if (!m_pLayer || !Dpi(dpi) || content.resKey.IsEmpty()) return nullptr;
    const CVString& key = content.resKey;
    ImageTextrueRes* entry = m_pLayer->GetImageFromGroup(key);
    if (!entry) {
        entry = content.image ? m_pLayer->AddImageToGroup(key, content.image)
                              : m_pLayer->AddTextrueToGroup(key, content.style, &content.text, kScene);
        if (!entry) return nullptr;
    }
    if (!entry->texture) {
        entry = content.image ? m_pLayer->AttachImageToGroup(key, content.image, false)
                              : m_pLayer->AttachTextrueToGroup(key, content.style, &content.text, kScene);
        if (!entry || !entry->texture) {
            // An entry without texture would bind nothing: a failure.
            m_pLayer->ReleaseTextrueFromGroup(key);
            return nullptr;
        }
    }
    if (content.widget && content.widget != m_pWidget) {
        const float s = dpi * content.scale;
        content.widget->setWidth(static_cast<int>(static_cast<float>(entry->width) * s));
        content.widget->setHeight(static_cast<int>(static_cast<float>(entry->height) * s));
    }
    return entry;
}

void CLabel::Draw(CMapStatus& status) {
    RenderMatrix matrix;
    Draw(status, matrix);
}

void CLabel::Draw(CMapStatus& status, RenderMatrix& matrix) {
    if (m_nRenderMode == 1)
        Draw3D(status, matrix);
    else
        Draw2D(status, matrix);
}

_VPointF2 CLabel::ScaleShift() {
    double fx = 0, fy = 0;
    if (m_nArrowOffsetX != 0 || m_nArrowOffsetY != 0) {
        fx = m_nArrowOffsetX;
        fy = m_nArrowOffsetY;
    } else {
        const _LayoutItem& e = Entry(m_direction);
        fx = e.offsetX;
        fy = e.offsetY;
    }
    const double k = 1.0 - static_cast<double>(m_fScale);
    const double W = m_pWidget ? m_pWidget->width() : 0;
    const double H = m_pWidget ? m_pWidget->height() : 0;
    double ex = 0, ey = 0;
    switch (m_direction) {
        case kLabelDirLeftTop:
            ex = (W - fx) * k;
            ey = (H - fy) * k;
            break;
        case kLabelDirRightTop:
            ex = -fx * k;
            ey = (H - fy) * k;
            break;
        case kLabelDirLeftBottom:
            ex = (W - fx) * k;
            ey = -fy * k;
            break;
        case kLabelDirRightBottom:
            ex = -fx * k;
            ey = -fy * k;
            break;
        default:
            break;
    }
    return _VPointF2{static_cast<float>(ex), static_cast<float>(ey)};
}

void CLabel::Draw2D(CMapStatus& status, RenderMatrix& matrix) {
    if (!GetRenderEngine()) return;
    if (!m_bInitialised) InitRenderResources();
    if (m_bNested) {
        // Inside the holder's matrix, at the widget's place.
        DrawLabel(status, matrix);
        DrawContents(status, matrix);
        return;
    }
    // Every texture first: a label draws all or nothing.
    if (!AttachTexture(m_background)) return;
    for (auto& row : m_rows) {
        for (auto& c : row) {
            if ((c.kind == _LabelContent::kText || c.kind == _LabelContent::kIcon) && !AttachTexture(c)) return;
        }
    }
    if (!Update(status)) return;
    const _VPointF2 shift = ScaleShift();
    const int sw = status.screenRect.Width();
    const int sh = status.screenRect.Height();
    matrix.setTranslatef(m_fScreenX + shift.x - static_cast<float>(sw / 2),
                         static_cast<float>(sh / 2) - m_fScreenY - shift.y, 0.0f);
    matrix.setScalef(m_fScale, m_fScale, m_fScale);
    DrawLabel(status, matrix);
    DrawContents(status, matrix);
}

void CLabel::SetUniforms(const float* mvp, float alpha) {
    MVPMatrix_Uniforms m;
    std::memcpy(m.u_MVPMatrix, mvp, sizeof m.u_MVPMatrix);
    m_matrixUniforms->updateUniforms(&m);
    m_matrixUniforms->syncUniformData();
    SingleColor_Frag_Uniforms c;
    ColorHelper::FillColorArray(c.u_color, 1.0f, 1.0f, 1.0f, alpha);
    m_colourUniforms->updateUniforms(&c);
    m_colourUniforms->syncUniformData();
}

void CLabel::DrawLabel(CMapStatus&, const RenderMatrix& matrix) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !m_pWidget || !engine->m_camera || !m_bInitialised) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !m_positionBuffer || !m_texCoordBuffer || !m_matrixUniforms || !m_colourUniforms) return;
    auto* positions = static_cast<float*>(m_positionBuffer->getBufferData());
    auto* coords = static_cast<float*>(m_texCoordBuffer->getBufferData());
    if (!positions || !coords) return;
    ImageTextrueRes* entry = AttachTexture(m_background);
    if (!entry) return;
    float dpi = 0;
    if (!Dpi(dpi)) return;
    const int W = m_pWidget->width(), H = m_pWidget->height();
    const int lS = m_pWidget->leftSeg(), rS = m_pWidget->rightSeg();
    const int tS = m_pWidget->topSeg(), bS = m_pWidget->bottomSeg();
    const _VPoint pos = m_pWidget->getPos();
    const float px = static_cast<float>(pos.x), py = static_cast<float>(-pos.y);
    const float Hr = static_cast<float>(entry->height) * dpi;
    const float rows[4] = {0.0f, static_cast<float>(tS), static_cast<float>(H - bS), static_cast<float>(H)};
    const bool above = m_direction == kLabelDirLeftTop || m_direction == kLabelDirRightTop;
    const bool below = m_direction == kLabelDirLeftBottom || m_direction == kLabelDirRightBottom;
    const bool flipped = (above && m_layoutInfo.arrowDir == 1) || (below && m_layoutInfo.arrowDir == 0);
    float image[4] = {0.0f, static_cast<float>(tS), Hr - static_cast<float>(bS), Hr};
    if (flipped) {
        image[0] = Hr;
        image[1] = Hr - static_cast<float>(tS);
        image[2] = static_cast<float>(bS);
        image[3] = 0.0f;
    }
    float mvp[16];
    engine->m_camera->get2DMVPMatrix(matrix, mvp);
    const float xs[4] = {px, px + static_cast<float>(lS), px + static_cast<float>(W - rS), px + static_cast<float>(W)};
    // The rows share every state but their vertices.
    if (m_bStencilClip) {
        render->setRenderStatus(m_stencilStates);
        render->setStencilReferenceValue(kStencilBit);
    } else {
        render->setRenderStatus(m_plainStates);
    }
    SetUniforms(mvp, m_fAlpha);
    render->setVertexUniformBuffer(m_matrixUniforms, 2);
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->setTextureAndSampler(entry->texture, m_sampler, 0);
    for (int i = 1; i <= 3; ++i) {
        const float top = py - static_cast<float>(static_cast<int>(rows[i - 1]));
        const float bottom = py - static_cast<float>(static_cast<int>(rows[i]));
        for (int c = 0; c < 4; ++c) {
            positions[c * 6 + 0] = xs[c];
            positions[c * 6 + 1] = top;
            positions[c * 6 + 2] = 0.0f;
            positions[c * 6 + 3] = xs[c];
            positions[c * 6 + 4] = bottom;
            positions[c * 6 + 5] = 0.0f;
        }
        GetTextureCoordinate(entry, coords, static_cast<int>(image[i - 1]), static_cast<int>(image[i]));
        render->setVertexBytes(positions, 96, 0);
        render->setVertexBytes(coords, 64, 1);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, 8);
    }
}

void CLabel::GetTextureCoordinate(ImageTextrueRes* entry, float* out, int a, int b) {
    float d = 0;
    if (!entry || !out || !m_pLayer || !m_pWidget || !Dpi(d)) return;
    const float lS = static_cast<float>(m_pWidget->leftSeg());
    const float rS = static_cast<float>(m_pWidget->rightSeg());
    const float G = static_cast<float>(static_cast<int>(static_cast<float>(entry->width) * d));
    const float tw = static_cast<float>(static_cast<int>(static_cast<float>(entry->textureWidth) * d));
    const float th = static_cast<float>(static_cast<int>(static_cast<float>(entry->textureHeight) * d));
    if (tw <= 0.0f || th <= 0.0f) return;
    float u[4] = {0.0f, lS / tw, (G - rS) / tw, G / tw};
    // Left of the anchor the image is mirrored left to right.
    if (m_direction == kLabelDirLeftTop || m_direction == kLabelDirLeftBottom) {
        u[0] = G / tw;
        u[1] = (G - lS) / tw;
        u[2] = rS / tw;
        u[3] = 0.0f;
    }
    const float va = static_cast<float>(a) / th, vb = static_cast<float>(b) / th;
    for (int c = 0; c < 4; ++c) {
        out[c * 4 + 0] = u[c];
        out[c * 4 + 1] = va;
        out[c * 4 + 2] = u[c];
        out[c * 4 + 3] = vb;
    }
}

void CLabel::DrawContents(CMapStatus& status, const RenderMatrix& matrix) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !m_pLayer || !engine->m_camera) return;
    std::shared_ptr<vi_map::CTextureRenderer> renderer = m_pLayer->GetTextureRenderer();
    if (!renderer) return;
    float mvp[16];
    engine->m_camera->get2DMVPMatrix(matrix, mvp);
    for (auto& row : m_rows) {
        for (auto& c : row) {
            if (c.kind == _LabelContent::kLabel) {
                if (c.label) {
                    RenderMatrix copy = matrix;
                    c.label->Draw(status, copy);
                }
                continue;
            }
            if (c.kind != _LabelContent::kText && c.kind != _LabelContent::kIcon) continue;
            ImageTextrueRes* entry = AttachTexture(c);
            if (!entry) return;
            if (!c.widget || entry->textureWidth == 0 || entry->textureHeight == 0) continue;
            const _VPoint p = c.widget->getPos();
            const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
            const float w = static_cast<float>(c.widget->width()), h = static_cast<float>(c.widget->height());
            _VPointF3 corners[4] = {{x, -(y + h), 0.0f}, {x, -y, 0.0f}, {x + w, -y, 0.0f}, {x + w, -(y + h), 0.0f}};
            const float u = static_cast<float>(entry->width) / static_cast<float>(entry->textureWidth);
            const float v = static_cast<float>(entry->height) / static_cast<float>(entry->textureHeight);
            _VPointF2 coords[4] = {{0.0f, v}, {0.0f, 0.0f}, {u, 0.0f}, {u, v}};
            if (m_bStencilClip)
                DrawContent(entry->texture, corners, coords, 4, mvp);
            else
                renderer->Draw(entry->texture, corners, coords, 4, mvp);
        }
    }
}

void CLabel::DrawContent(std::shared_ptr<RenderTexture> texture, _VPointF3* corners, _VPointF2* texCoords, unsigned,
                         const float* mvp) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !m_bInitialised || !texture || !corners || !texCoords || !mvp) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || m_quadPositions.size() < 4 || m_quadTexCoords.size() < 4) return;
    render->setRenderStatus(m_stencilStates);
    render->setStencilReferenceValue(kStencilBit);
    // Around the outline in, strip order out.
    static const int kOrder[4] = {0, 1, 3, 2};
    for (int i = 0; i < 4; ++i) {
        m_quadPositions[static_cast<size_t>(i)] = corners[kOrder[i]];
        m_quadTexCoords[static_cast<size_t>(i)] = texCoords[kOrder[i]];
    }
    render->setVertexBytes(m_quadPositions.data(), 48, 0);
    render->setVertexBytes(m_quadTexCoords.data(), 32, 1);
    render->setTextureAndSampler(texture, m_sampler, 0);
    SetUniforms(mvp, 1.0f);
    render->setVertexUniformBuffer(m_matrixUniforms, 2);
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

void CLabel::DrawRect(CMapStatus& status, CVRect& rect, unsigned long colour, int) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    if (!m_bInitialised) InitRenderResources();
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !m_matrixUniforms || !m_colourUniforms) return;
    render->setRenderStatus(m_maskStates);
    const int sw = status.screenRect.Width(), sh = status.screenRect.Height();
    RenderMatrix model;
    model.setTranslatef(static_cast<float>(rect.left - sw / 2), static_cast<float>(sh / 2 - rect.top), 0.0f);
    MVPMatrix_Uniforms m;
    engine->m_camera->getBillBoardMVPMatrix(model, m.u_MVPMatrix);
    m_matrixUniforms->updateUniforms(&m);
    m_matrixUniforms->syncUniformData();
    SingleColor_Frag_Uniforms c;
    for (int i = 0; i < 4; ++i) c.u_color[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
    m_colourUniforms->updateUniforms(&c);
    m_colourUniforms->syncUniformData();
    const float w = static_cast<float>(rect.Width()), h = static_cast<float>(rect.Height());
    const float vertices[12] = {0.0f, 0.0f, 0.0f, 0.0f, -h, 0.0f, w, -h, 0.0f, w, 0.0f, 0.0f};
    render->setVertexBytes(vertices, 48, 0);
    render->setVertexUniformBuffer(m_matrixUniforms, 1);
    render->setFragmentUniformBuffer(m_colourUniforms, 0);
    render->drawPrimitves(ePrimitiveLineStrip, 0, 4);
}

// ---- manager

CLabel* CLabelManager::CreateLabel(LabelType type, int styleId, LabelDirection direction) {
    CLabel* label = Make<CLabel>(static_cast<CBaseLayer*>(nullptr), type, static_cast<CLayout*>(nullptr),
                                 static_cast<CLabelManager*>(nullptr));
    if (label) label->SetLabelStyle(styleId, direction);
    return label;
}

_LayoutInfo CLabelManager::GetLayoutItem(LabelType type, int styleId) {
    std::vector<_LayoutInfo>& templates = m_templates[type];
    for (const _LayoutInfo& t : templates) {
        if (t.styleId == styleId) return t;
    }
    return GenerateLayoutItem(type, styleId);
}

_LayoutInfo CLabelManager::GenerateLayoutItem(LabelType type, int styleId) {
    _LayoutInfo info;
    if (!m_pLayer) return info;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!engine || !style || !engine->m_camera) return info;
    const auto* des = static_cast<const tagMapLabelDes*>(style->GetLabelDesParam(styleId));
    if (!des) return info;
    FillLayoutInfo(info, *des, engine->m_camera->getDpiScale(), true);
    m_templates[type].push_back(info);
    return info;
}

}  // namespace _tavmo_framework
