#include "app/map/popupui/LabelUI.h"

#include <cstring>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

// Measured at this size and scaled to the label's font size.
constexpr int kMeasureFontSize = 24;

// Text style bit that makes the height (and an auto width) follow the text.
constexpr unsigned int kTextSizeFollowsText = 256;

struct StyleRule {
    const char* word;
    unsigned int clear;
    unsigned int set;
};

const StyleRule kAlignRules[] = {{"left", 80, 4}, {"center", 20, 64}, {"right", 68, 16}};
const StyleRule kGravityRules[] = {
    {"left", 530, 260}, {"right", 518, 272}, {"top", 545, 264}, {"bottom", 521, 288}, {"center", 572, 320},
};

template <size_t N>
unsigned int ApplyRules(unsigned int style, const char* value, const StyleRule (&rules)[N]) {
    for (const StyleRule& rule : rules) {
        if (std::strstr(value, rule.word) != nullptr) style = (style & ~rule.clear) | rule.set;
    }
    return style;
}

}  // namespace

// ---- CLabelUI

CLabelUI::CLabelUI() = default;

CLabelUI::~CLabelUI() = default;

CControlUI* CLabelUI::CreateControl() { return _tavmo_vi::VNew<CLabelUI>(1, __FILE__, __LINE__); }

const char* CLabelUI::GetClass() const { return "LabelUI"; }

void* CLabelUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "Label") == 0) return static_cast<CLabelUI*>(this);
    return CControlUI::GetInterface(name);
}

void CLabelUI::SetText(const CVString& text) {
    CControlUI::SetText(text);
    if (m_bAutoCalcWidth || m_bAutoCalcHeight) NeedParentUpdate();
}

void CLabelUI::SetText(const char* utf8) {
    CControlUI::SetText(utf8);
    if (m_bAutoCalcWidth || m_bAutoCalcHeight) NeedParentUpdate();
}

void CLabelUI::SetTextColor(unsigned int color) {
    m_dwTextColor = (color & 0xFF00FF00u) | ((color & 0xFFu) << 16) | ((color >> 16) & 0xFFu);
}

void CLabelUI::SetFontSize(int size) {
    m_iFont = size;
    m_bNeedEstimateSize = true;
}

void CLabelUI::SetTextPadding(const tagRECT& padding) {
    m_rcTextPadding = padding;
    m_bNeedEstimateSize = true;
}

void CLabelUI::SetShowHtml(bool showHtml) {
    if (m_bShowHtml == showHtml) return;
    m_bShowHtml = showHtml;
    m_bNeedEstimateSize = true;
}

void CLabelUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    if (std::strcmp(name, "align") == 0) {
        m_uTextStyle = ApplyRules(m_uTextStyle, value, kAlignRules);
    } else if (std::strcmp(name, "gravity") == 0) {
        m_uTextStyle = ApplyRules(m_uTextStyle, value, kGravityRules);
    } else if (std::strcmp(name, "fontSize") == 0) {
        int v = 0;
        PopReadInts(value, &v, 1);
        SetFontSize(v);
    } else if (std::strcmp(name, "textColor") == 0) {
        SetTextColor(PopReadColor(value, false));
    } else if (std::strcmp(name, "textpadding") == 0) {
        int v[4];
        PopReadInts(value, v, 4);
        SetTextPadding(tagRECT{v[0], v[1], v[2], v[3]});
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

tagSIZE CLabelUI::CalculateTextWH(CBaseLayer* layer) const {
    const CVString text = GetText();
    if (layer == nullptr || text.IsEmpty()) return tagSIZE{0, 0};
    float width = 0.0f, height = 0.0f;
    if (!_tavmo_vi::vi_map::TextSizeMetrics::GetTextMetrics(&text, kMeasureFontSize, 1, width, height)) {
        return tagSIZE{0, 0};
    }
    const float scale = static_cast<float>(m_iFont) / static_cast<float>(kMeasureFontSize);
    return tagSIZE{static_cast<int>(width * scale), static_cast<int>(height * scale)};
}

tagSIZE CLabelUI::EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) {
    if (layer == nullptr || m_visibility == kPopGone) return tagSIZE{0, 0};
    if (m_cxFixed > 0 && m_cyFixed > 0) {
        m_cXY = tagSIZE{m_cxFixed, m_cyFixed};
        return m_cXY;
    }
    if (available.cx != m_szAvailableLast.cx || available.cy != m_szAvailableLast.cy) m_bNeedEstimateSize = true;
    const tagSIZE textSize = CalculateTextWH(layer);
    int tw = textSize.cx;
    int th = textSize.cy;
    if (tw == 0) tw = m_iFont * GetText().GetLength();
    if (th == 0) th = m_iFont;
    if (m_bNeedEstimateSize && tw > 0 && th > 0) {
        m_bNeedEstimateSize = false;
        m_szAvailableLast = available;
        m_cxWidth = m_cxFixed;
        m_cyHeight = m_cyFixed;
        const tagRECT& pad = m_rcTextPadding;
        if ((m_uTextStyle & kTextSizeFollowsText) != 0) {
            if (m_cyFixed == 0) m_cyHeight = th + pad.top + pad.bottom;
            if (m_cxWidth == 0 && m_bAutoCalcWidth) m_cxWidth = tw + pad.left + pad.right;
        } else if (m_cyFixed == 0 && m_bAutoCalcHeight) {
            m_cyHeight = th + pad.top + pad.bottom;
        }
    }
    int w = m_cxWidth;
    int h = m_cyHeight;
    SizeByBkImage(style, scene, w, h);
    if (w < m_cxMin) w = m_cxMin;
    if (h < m_cyMin) h = m_cyMin;
    if (w > m_cxMax) w = m_cxMax;
    if (h > m_cyMax) h = m_cyMax;
    m_cXY = tagSIZE{w, h};
    return m_cXY;
}

bool CLabelUI::CalculateTextGlyphs(CBaseLayer* layer, std::vector<_tavmo_vi::vi_map::glyph_info_t*>& glyphs) const {
    if (layer == nullptr) return false;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> renderer = layer->GetTextRenderer();
    if (!renderer) return false;
    _tavmo_vi::vi_map::font_style_t style;
    style.fontSize = kMeasureFontSize;
    style.fontWeight = 1;
    style.haloWidth = 0;
    style.sdfBaseSize = static_cast<unsigned char>(_tavmo_vi::vi_map::GetTextSDFFontSize());
    if (!renderer->findGlyph(style, GetText(), glyphs, true)) {
        glyphs.clear();
        return false;
    }
    return true;
}

void CLabelUI::PaintText(CBaseLayer* layer, const float* matrix) {
    if (layer == nullptr || GetText().IsEmpty()) return;
    std::vector<_tavmo_vi::vi_map::glyph_info_t*> glyphs;
    if (!CalculateTextGlyphs(layer, glyphs)) return;
    int insetLeft = 0, insetRight = 0, insetVertical = 0;
    if (m_bkImage.source == 0 && m_bkImage.mode == 1) {
        insetLeft = m_bkImage.area[0];
        insetRight = m_bkImage.width - m_bkImage.area[1];
        insetVertical = m_bkImage.height - m_bkImage.area[3];
    }
    const float left = static_cast<float>(m_rcItem.left + m_rcTextPadding.left + insetLeft);
    const float right = static_cast<float>(m_rcItem.right - m_rcTextPadding.right - insetRight);
    const float upper = static_cast<float>(m_rcItem.top - m_rcTextPadding.top - insetVertical);
    const float lower = static_cast<float>(m_rcItem.bottom + m_rcTextPadding.bottom + insetVertical);
    _tavmo_vi::vi_map::font_style_t style;
    style.fontSize = static_cast<unsigned char>(m_iFont);
    style.textColor = m_dwTextColor;
    style.sdfBaseSize = static_cast<unsigned char>(_tavmo_vi::vi_map::GetTextSDFFontSize());
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> renderer = layer->GetTextRenderer();
    renderer->render(glyphs, _tavmo_vi::vi_map::eTextAlignLeft, style, left, lower, right, upper, 1.0f, matrix);
}

// ---- CButtonUI

CButtonUI::CButtonUI() { m_uTextStyle = 321; }

CButtonUI::~CButtonUI() = default;

CControlUI* CButtonUI::CreateControl() { return _tavmo_vi::VNew<CButtonUI>(1, __FILE__, __LINE__); }

const char* CButtonUI::GetClass() const { return "ButtonUI"; }

void* CButtonUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "Button") == 0) return static_cast<CButtonUI*>(this);
    return CLabelUI::GetInterface(name);
}

bool CButtonUI::Activate() { return CControlUI::Activate(); }

void CButtonUI::SetEnabled(bool enabled) {
    CControlUI::SetEnabled(enabled);
    if (!IsEnabled()) m_uButtonState = 0;
}

void CButtonUI::SetStateImage(const char* image) {
    m_sNormalImage.Empty();
    m_sStateImage = image;
}

void CButtonUI::BindTabIndex(int index) {
    if (index >= 0) m_iBindTabIndex = index;
}

void CButtonUI::BindTabLayoutName(const char* name) {
    if (name != nullptr) m_sBindTabLayoutName = name;
}

void CButtonUI::RemoveBindTabIndex() {
    m_iBindTabIndex = -1;
    m_sBindTabLayoutName.Empty();
}

void CButtonUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    int v = 0;
    if (std::strcmp(name, "normalimage") == 0) {
        SetNormalImage(value);
    } else if (std::strcmp(name, "hotimage") == 0) {
        SetHotImage(value);
    } else if (std::strcmp(name, "pushedimage") == 0) {
        SetPushedImage(value);
    } else if (std::strcmp(name, "focusedimage") == 0) {
        SetFocusedImage(value);
    } else if (std::strcmp(name, "disabledimage") == 0) {
        SetDisabledImage(value);
    } else if (std::strcmp(name, "hotforeimage") == 0) {
        SetHotForeImage(value);
    } else if (std::strcmp(name, "stateimage") == 0) {
        SetStateImage(value);
    } else if (std::strcmp(name, "statecount") == 0) {
        PopReadInts(value, &v, 1);
        SetStateCount(v);
    } else if (std::strcmp(name, "bindtabindex") == 0) {
        PopReadInts(value, &v, 1);
        BindTabIndex(v);
    } else if (std::strcmp(name, "bindtablayoutname") == 0) {
        BindTabLayoutName(value);
    } else if (std::strcmp(name, "hotbkcolor") == 0) {
        m_dwHotBkColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "pushedbkcolor") == 0) {
        m_dwPushedBkColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "disabledbkcolor") == 0) {
        m_dwDisabledBkColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "hottextcolor") == 0) {
        m_dwHotTextColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "pushedtextcolor") == 0) {
        m_dwPushedTextColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "focusedtextcolor") == 0) {
        m_dwFocusedTextColor = PopReadColor(value, false);
    } else if (std::strcmp(name, "hotfont") == 0) {
        PopReadInts(value, &v, 1);
        m_iHotFont = v;
    } else if (std::strcmp(name, "pushedfont") == 0) {
        PopReadInts(value, &v, 1);
        m_iPushedFont = v;
    } else if (std::strcmp(name, "focuedfont") == 0) {
        PopReadInts(value, &v, 1);
        m_iFocusedFont = v;
    } else {
        CLabelUI::SetAttribute(name, value);
    }
}

tagSIZE CButtonUI::EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) {
    if (layer == nullptr || m_visibility == kPopGone) return tagSIZE{0, 0};
    return CLabelUI::EstimateSize(layer, style, scene, available);
}

// ---- CImageViewUI

CImageViewUI::CImageViewUI() = default;

CImageViewUI::~CImageViewUI() = default;

CControlUI* CImageViewUI::CreateControl() { return _tavmo_vi::VNew<CImageViewUI>(1, __FILE__, __LINE__); }

const char* CImageViewUI::GetClass() const { return "ImageViewUI"; }

void* CImageViewUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "ImageView") == 0) return static_cast<CImageViewUI*>(this);
    return CControlUI::GetInterface(name);
}

}  // namespace _tavmo_framework
