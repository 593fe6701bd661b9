#include "app/map/popupui/ControlUI.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/map/style/StyleInterface.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;

namespace {

bool IsTrue(const char* value) { return std::strcmp(value, "true") == 0; }

bool IsWhitespaceByte(unsigned char c) { return c >= 1 && c <= 32; }

CVString FromUtf8(const char* text, int length = -1) {
    if (length < 0) length = static_cast<int>(std::strlen(text));
    return CVCMMap::Utf8ToUnicode(text, length);
}

}  // namespace

int PopReadInts(const char* text, int* out, int count) {
    int read = 0;
    const char* p = text;
    for (int i = 0; i < count; ++i) out[i] = 0;
    for (int i = 0; i < count && p != nullptr; ++i) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (v > INT_MAX) v = INT_MAX;
        if (v < INT_MIN) v = INT_MIN;
        out[i] = static_cast<int>(v);
        ++read;
        p = *end == '\0' ? nullptr : end + 1;
    }
    return read;
}

unsigned int PopReadColor(const char* text, bool skipWhitespace) {
    const char* p = text;
    if (skipWhitespace) {
        while (IsWhitespaceByte(static_cast<unsigned char>(*p))) ++p;
    }
    if (*p == '#') ++p;
    return static_cast<unsigned int>(std::strtoul(p, nullptr, 16));
}

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() { RemoveAllCustomAttribute(); }

CControlUI* CControlUI::CreateControl() { return _tavmo_vi::VNew<CControlUI>(1, __FILE__, __LINE__); }

const char* CControlUI::GetClass() const { return "ControlUI"; }

void* CControlUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "Control") == 0) return this;
    return nullptr;
}

bool CControlUI::Activate() { return IsVisible() && IsEnabled(); }

CControlUI* CControlUI::GetParent() const { return m_pParent; }

CVString CControlUI::GetText() const { return m_bResourceText ? CVString() : m_sText; }

void CControlUI::SetText(const CVString& text) {
    if (m_sText == text) return;
    m_sText = text;
    m_sText.Replace(CVString("{\\n}"), CVString("\n"));
}

void CControlUI::SetText(const char* utf8) {
    if (utf8 == nullptr || *utf8 == '\0') return;
    SetText(FromUtf8(utf8));
}

bool CControlUI::IsResourceText() const { return m_bResourceText; }

void CControlUI::SetResourceText(bool resource) {
    if (m_bResourceText == resource) return;
    m_bResourceText = resource;
    Invalidate();
}

void CControlUI::SetTextColor(unsigned int) {}

void CControlUI::SetFontSize(int) {}

tagRECT CControlUI::GetRelativePos() const { return m_pParent != nullptr ? m_rcItem : tagRECT{0, 0, 0, 0}; }

tagRECT CControlUI::GetClientPos() const { return m_rcItem; }

const tagRECT& CControlUI::GetPos() const { return m_rcItem; }

void CControlUI::SetPos(IVStyleInterface*, EMAPSCENE, const tagRECT& rc, bool) {
    m_rcItem = rc;
    if (m_rcItem.right < m_rcItem.left) m_rcItem.right = m_rcItem.left;
    if (m_rcItem.bottom < m_rcItem.top) m_rcItem.bottom = m_rcItem.top;
    m_bUpdateNeeded = false;
}

int CControlUI::GetWidth() const { return std::abs(m_rcItem.right - m_rcItem.left); }

int CControlUI::GetHeight() const { return std::abs(m_rcItem.bottom - m_rcItem.top); }

int CControlUI::GetX() const { return m_rcItem.left; }

int CControlUI::GetY() const { return m_rcItem.top; }

tagRECT CControlUI::GetMargin() const { return m_rcMargin; }

void CControlUI::SetMargin(const tagRECT& margin) {
    m_rcMargin = margin;
    NeedParentUpdate();
}

tagRECT CControlUI::GetPadding() const { return m_rcPadding; }

void CControlUI::SetPadding(const tagRECT& padding) {
    m_rcPadding = padding;
    NeedParentUpdate();
}

tagSIZE CControlUI::GetFixedXY() const { return m_cXY; }

void CControlUI::SetFixedXY(const tagSIZE& xy) {
    m_cXY = xy;
    NeedParentUpdate();
}

int CControlUI::GetFixedWidth() const { return m_cxFixed; }

void CControlUI::SetFixedWidth(int cx) {
    if (cx < 0) return;
    m_cxFixed = cx;
    NeedParentUpdate();
}

int CControlUI::GetFixedHeight() const { return m_cyFixed; }

void CControlUI::SetFixedHeight(int cy) {
    if (cy < 0) return;
    m_cyFixed = cy;
    NeedParentUpdate();
}

int CControlUI::GetMinWidth() const { return m_cxMin; }

void CControlUI::SetMinWidth(int cx) {
    if (cx < 0 || cx == m_cxMin) return;
    m_cxMin = cx;
    NeedParentUpdate();
}

int CControlUI::GetMaxWidth() const { return m_cxMax; }

void CControlUI::SetMaxWidth(int cx) {
    if (cx < 0 || cx == m_cxMax) return;
    m_cxMax = cx;
    NeedParentUpdate();
}

int CControlUI::GetMinHeight() const { return m_cyMin; }

void CControlUI::SetMinHeight(int cy) {
    if (cy < 0 || cy == m_cyMin) return;
    m_cyMin = cy;
    NeedParentUpdate();
}

int CControlUI::GetMaxHeight() const { return m_cyMax; }

void CControlUI::SetMaxHeight(int cy) {
    if (cy < 0 || cy == m_cyMax) return;
    m_cyMax = cy;
    NeedParentUpdate();
}

void CControlUI::SetFloatAlign(unsigned int align) {
    m_uFloatAlign = align;
    NeedParentUpdate();
}

unsigned int CControlUI::GetFloatAlign() const { return m_uFloatAlign; }

void CControlUI::setVisibility(int visibility) {
    if (visibility < kPopVisible || visibility > kPopGone) return;
    m_visibility = visibility;
}

int CControlUI::getVisibility() const { return m_visibility; }

void CControlUI::SetLocation(const tagSIZE& location) { m_location = location; }

void CControlUI::reverseY(int height) {
    if (m_visibility == kPopGone) return;
    m_rcItem.top = height - m_rcItem.top;
    m_rcItem.bottom = height - m_rcItem.bottom;
}

void CControlUI::offsetY(int distance) {
    if (m_visibility == kPopGone) return;
    m_rcItem.top += distance;
    m_rcItem.bottom += distance;
}

void CControlUI::offsetX(int width) {
    if (m_visibility == kPopGone) return;
    const float half = static_cast<float>(width) * 0.5f;
    m_rcItem.left = static_cast<int>(static_cast<float>(m_rcItem.left) - half);
    m_rcItem.right = static_cast<int>(static_cast<float>(m_rcItem.right) - half);
}

bool CControlUI::IsVisible() const { return m_bVisible && m_bInternVisible; }

void CControlUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    const bool was = IsVisible();
    m_bVisible = visible;
    m_bFocused = false;
    if (IsVisible() != was) NeedParentUpdate();
}

void CControlUI::SetInternVisible(bool visible) {
    m_bInternVisible = visible;
    if (!visible) m_bFocused = false;
}

bool CControlUI::IsEnabled() const { return m_bEnabled; }

void CControlUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    m_bEnabled = enabled;
    Invalidate();
}

bool CControlUI::IsFocused() const { return m_bFocused; }

void CControlUI::SetFocus() {}

bool CControlUI::IsFloat() const { return m_bFloat; }

void CControlUI::SetFloat(bool isFloat) {
    if (m_bFloat == isFloat) return;
    m_bFloat = isFloat;
    NeedParentUpdate();
}

CControlUI* CControlUI::findViewByName(const CVString& name) {
    if (!name.IsEmpty() && name == m_sName) return this;
    return nullptr;
}

void CControlUI::Init() { DoInit(); }

void CControlUI::DoInit() {}

tagSIZE CControlUI::EstimateSize(CBaseLayer* layer, IVStyleInterface*, EMAPSCENE, tagSIZE) {
    if (layer == nullptr || m_visibility == kPopGone) return tagSIZE{0, 0};
    m_cXY = tagSIZE{m_cxFixed, m_cyFixed};
    return m_cXY;
}

bool CControlUI::GetAutoCalcWidth() const { return m_bAutoCalcWidth; }

void CControlUI::SetAutoCalcWidth(bool autoCalc) { m_bAutoCalcWidth = autoCalc; }

bool CControlUI::GetAutoCalcHeight() const { return m_bAutoCalcHeight; }

void CControlUI::SetAutoCalcHeight(bool autoCalc) { m_bAutoCalcHeight = autoCalc; }

void CControlUI::SetVCenterInparent(bool center) { m_bVCenterInparent = center; }

bool CControlUI::IsInterceptClick() const { return m_bInterceptClick; }

void CControlUI::SetInterceptClick(int intercept) { m_bInterceptClick = intercept == 1; }

void CControlUI::SetClickAction(const CVString& action) { m_sClickAction = action; }

void CControlUI::SetClickAction(const char* utf8) {
    if (utf8 == nullptr || *utf8 == '\0') {
        m_sClickAction.Empty();
        return;
    }
    m_sClickAction = FromUtf8(utf8);
}

CVString CControlUI::GetClickAction() const { return m_sClickAction; }

bool CControlUI::HitSelf(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale) const {
    const float w = static_cast<float>(GetWidth()) * scale;
    const float h = static_cast<float>(GetHeight()) * scale;
    const int fx = static_cast<int>(static_cast<float>(m_rcItem.left) * scale + origin.x);
    const int by = static_cast<int>(origin.y - static_cast<float>(m_rcItem.bottom) * scale);
    return fx <= point.x && point.x < static_cast<int>(static_cast<float>(fx) + w) && point.y < by &&
           static_cast<int>(static_cast<float>(by) - h) <= point.y;
}

bool CControlUI::ReportClick(CVString& action) const {
    if (!m_sClickAction.IsEmpty()) {
        action = GetClickAction();
        return true;
    }
    if (m_bInterceptClick) {
        action.Empty();
        return true;
    }
    return false;
}

bool CControlUI::onInterceptClickEvent(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale,
                                       CVString& action) {
    if (m_visibility != kPopVisible) return false;
    if (!HitSelf(origin, point, scale)) return false;
    return ReportClick(action);
}

void CControlUI::SetName(const char* utf8) {
    if (utf8 == nullptr || *utf8 == '\0') return;
    m_sName = FromUtf8(utf8);
}

void CControlUI::SetForeImage(const CVString& tag) {
    const int length = CVCMMap::UnicodeToUtf8(tag, nullptr, 0);
    CPopString utf8;
    if (length > 0) {
        char* buffer =
            static_cast<char*>(_tavmo_vi::CVMem::Allocate(static_cast<size_t>(length) + 1, __FILE__, __LINE__));
        if (buffer == nullptr) return;
        CVCMMap::UnicodeToUtf8(tag, buffer, length + 1);
        buffer[length] = '\0';
        utf8 = buffer;
        _tavmo_vi::CVMem::Deallocate(buffer);
    }
    ParseImageTag(utf8, m_foreImage);
    Invalidate();
}

// ---- image tags

namespace {

void ReadShorts(const char* text, short* out, int count) {
    int values[4] = {0, 0, 0, 0};
    PopReadInts(text, values, count);
    for (int i = 0; i < count; ++i) out[i] = static_cast<short>(values[i]);
}

// Two numbers, then two more when a separator and a digit follow.
void ReadScale(const char* text, _tavmo_vi::CVArray<short, short>& list) {
    const char* p = text;
    for (int pair = 0; pair < 2; ++pair) {
        char* end = nullptr;
        const long a = std::strtol(p, &end, 10);
        long b = 0;
        if (*end != '\0') b = std::strtol(end + 1, &end, 10);
        list.Add(static_cast<short>(a));
        list.Add(static_cast<short>(b));
        if (pair == 1 || end[0] == '\0' || !(end[1] >= '0' && end[1] <= '9')) return;
        p = end + 1;
    }
}

}  // namespace

void CControlUI::ParseImageTag(const char* text, PopImage& image) {
    if (text == nullptr) return;
    image.name.Empty();
    image.width = image.height = 0;
    image.source = 0;
    image.mode = 0;
    image.scaleX.RemoveAll();
    image.scaleY.RemoveAll();
    for (short& a : image.area) a = 0;
    if (std::strncmp(text, "http://", 7) == 0 || std::strncmp(text, "https://", 8) == 0) {
        image.name = FromUtf8(text);
        image.source = 1;
        return;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        while (IsWhitespaceByte(*p)) ++p;
        const unsigned char* key = p;
        while (*p != '\0' && *p != '=' && *p > 32 && *p < 128) ++p;
        if (*p == '\0') {
            // A plain name: the style image key.
            image.name = FromUtf8(reinterpret_cast<const char*>(key), static_cast<int>(p - key));
            image.source = 0;
            return;
        }
        const CPopString keyText(reinterpret_cast<const char*>(key), static_cast<int>(p - key));
        while (IsWhitespaceByte(*p)) ++p;
        if (*p != '=') return;
        ++p;
        while (IsWhitespaceByte(*p)) ++p;
        if (*p != '\'') return;
        const unsigned char* value = ++p;
        while (*p != '\0' && *p != '\'') ++p;
        if (*p != '\'') return;
        const CPopString valueText(reinterpret_cast<const char*>(value), static_cast<int>(p - value));
        ++p;
        if (!valueText.IsEmpty()) {
            if (keyText == "res") {
                image.name = FromUtf8(valueText);
                image.source = 0;
            } else if (keyText == "file") {
                image.name = FromUtf8(valueText);
                image.source = 2;
            } else if (keyText == "dial") {
                ReadShorts(valueText, image.area, 4);
                image.mode = 2;
            } else if (keyText == "fillArea") {
                ReadShorts(valueText, image.area, 4);
                image.mode = 1;
            } else if (keyText == "scaleX") {
                ReadScale(valueText, image.scaleX);
            } else if (keyText == "scaleY") {
                ReadScale(valueText, image.scaleY);
            }
        }
        if (*p != ' ') return;
    }
}

// ---- attributes

void CControlUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    int v[4];
    if (std::strcmp(name, "pos") == 0) {
        PopReadInts(value, v, 4);
        SetFixedXY(tagSIZE{v[0] >= 0 ? v[0] : v[2], v[1] >= 0 ? v[1] : v[3]});
        SetFixedWidth(v[2] - v[0]);
        SetFixedHeight(v[3] - v[1]);
    } else if (std::strcmp(name, "bkimage") == 0) {
        ParseImageTag(value, m_bkImage);
    } else if (std::strcmp(name, "foreimage") == 0) {
        ParseImageTag(value, m_foreImage);
    } else if (std::strcmp(name, "width") == 0) {
        if (std::strcmp(value, "auto") == 0) {
            SetAutoCalcWidth(true);
        } else {
            PopReadInts(value, v, 1);
            SetFixedWidth(v[0]);
        }
    } else if (std::strcmp(name, "height") == 0) {
        if (std::strcmp(value, "auto") == 0) {
            SetAutoCalcHeight(true);
        } else {
            PopReadInts(value, v, 1);
            SetFixedHeight(v[0]);
        }
    } else if (std::strcmp(name, "vcenterInparent") == 0) {
        SetVCenterInparent(IsTrue(value));
    } else if (std::strcmp(name, "minwidth") == 0) {
        PopReadInts(value, v, 1);
        SetMinWidth(v[0]);
    } else if (std::strcmp(name, "minheight") == 0) {
        PopReadInts(value, v, 1);
        SetMinHeight(v[0]);
    } else if (std::strcmp(name, "maxwidth") == 0) {
        PopReadInts(value, v, 1);
        SetMaxWidth(v[0]);
    } else if (std::strcmp(name, "maxheight") == 0) {
        PopReadInts(value, v, 1);
        SetMaxHeight(v[0]);
    } else if (std::strcmp(name, "name") == 0) {
        SetName(value);
    } else if (std::strcmp(name, "resourcetext") == 0) {
        SetResourceText(IsTrue(value));
    } else if (std::strcmp(name, "text") == 0) {
        SetText(value);
    } else if (std::strcmp(name, "location") == 0) {
        PopReadInts(value, v, 2);
        SetLocation(tagSIZE{v[0], v[1]});
    } else if (std::strcmp(name, "clickAction") == 0) {
        SetClickAction(value);
    } else if (std::strcmp(name, "interceptClick") == 0) {
        SetInterceptClick(IsTrue(value) ? 1 : 0);
    } else if (std::strcmp(name, "padding") == 0) {
        PopReadInts(value, v, 4);
        SetPadding(tagRECT{v[0], v[1], v[2], v[3]});
    } else if (std::strcmp(name, "margin") == 0) {
        PopReadInts(value, v, 4);
        SetMargin(tagRECT{v[0], v[1], v[2], v[3]});
    } else if (std::strcmp(name, "visibility") == 0) {
        if (std::strcmp(value, "visible") == 0) {
            setVisibility(kPopVisible);
        } else if (std::strcmp(value, "invisible") == 0) {
            setVisibility(kPopInvisible);
        } else if (std::strcmp(value, "gone") == 0) {
            setVisibility(kPopGone);
        }
    } else if (std::strcmp(name, "gradient") == 0) {
        SetGradient(value);
    } else if (std::strcmp(name, "bkcolor") == 0 || std::strcmp(name, "bkcolor1") == 0) {
        SetBkColor(PopReadColor(value, true));
    } else if (std::strcmp(name, "bkcolor2") == 0) {
        SetBkColor2(PopReadColor(value, true));
    } else if (std::strcmp(name, "bkcolor3") == 0) {
        SetBkColor3(PopReadColor(value, true));
    } else if (std::strcmp(name, "forecolor") == 0) {
        SetForeColor(PopReadColor(value, true));
    } else if (std::strcmp(name, "bordercolor") == 0) {
        SetBorderColor(PopReadColor(value, false));
    } else if (std::strcmp(name, "focusbordercolor") == 0) {
        SetFocusBorderColor(PopReadColor(value, false));
    } else if (std::strcmp(name, "colorhsl") == 0) {
        SetColorHSL(IsTrue(value));
    } else if (std::strcmp(name, "bordersize") == 0) {
        if (std::strchr(value, ',') == nullptr) {
            PopReadInts(value, v, 1);
            SetBorderSize(v[0]);
            SetBorderSize(tagRECT{0, 0, 0, 0});
        } else {
            PopReadInts(value, v, 4);
            SetBorderSize(tagRECT{v[0], v[1], v[2], v[3]});
        }
    } else if (std::strcmp(name, "leftbordersize") == 0) {
        PopReadInts(value, v, 1);
        SetLeftBorderSize(v[0]);
    } else if (std::strcmp(name, "topbordersize") == 0) {
        PopReadInts(value, v, 1);
        SetTopBorderSize(v[0]);
    } else if (std::strcmp(name, "rightbordersize") == 0) {
        PopReadInts(value, v, 1);
        SetRightBorderSize(v[0]);
    } else if (std::strcmp(name, "bottombordersize") == 0) {
        PopReadInts(value, v, 1);
        SetBottomBorderSize(v[0]);
    } else if (std::strcmp(name, "borderstyle") == 0) {
        PopReadInts(value, v, 1);
        SetBorderStyle(v[0]);
    } else if (std::strcmp(name, "borderround") == 0) {
        PopReadInts(value, v, 2);
        SetBorderRound(tagSIZE{v[0], v[1]});
    } else if (std::strcmp(name, "enabled") == 0) {
        SetEnabled(IsTrue(value));
    } else if (std::strcmp(name, "visible") == 0) {
        SetVisible(IsTrue(value));
    } else if (std::strcmp(name, "float") == 0) {
        SetFloat(IsTrue(value));
    } else if (std::strcmp(name, "innerstyle") == 0) {
        ApplyAttributeList(value);
    } else {
        AddCustomAttribute(name, value);
    }
}

// Pairs name="value", separated by one space or one comma.
void CControlUI::ApplyAttributeList(const char* list) {
    if (list == nullptr) return;
    CPopString text(list);
    text.Replace("&quot;", "\"");
    const char* p = text;
    while (*p != '\0') {
        const char* name = p;
        while (*p != '\0' && *p != '=') ++p;
        if (*p != '=') return;
        const CPopString nameText(name, static_cast<int>(p - name));
        ++p;
        if (*p != '"') return;
        const char* value = ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p != '"') return;
        const CPopString valueText(value, static_cast<int>(p - value));
        ++p;
        SetAttribute(nameText, valueText);
        if (*p != ' ' && *p != ',') return;
        ++p;
    }
}

// ---- custom attributes

void CControlUI::AddCustomAttribute(const char* name, const char* value) {
    if (name == nullptr || *name == '\0' || value == nullptr || *value == '\0') return;
    if (m_mCustomAttrHash.Find(name) != nullptr) return;
    CPopString* copy = _tavmo_vi::VNew<CPopString>(1, __FILE__, __LINE__, value);
    if (copy == nullptr) return;
    if (!m_mCustomAttrHash.Insert(name, copy)) _tavmo_vi::VDelete(copy);
}

const char* CControlUI::GetCustomAttribute(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    const CPopString* value = static_cast<const CPopString*>(m_mCustomAttrHash.Find(name));
    return value != nullptr ? value->GetData() : nullptr;
}

bool CControlUI::RemoveCustomAttribute(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    CPopString* value = static_cast<CPopString*>(m_mCustomAttrHash.Find(name));
    if (value == nullptr) return false;
    _tavmo_vi::VDelete(value);
    return m_mCustomAttrHash.Remove(name);
}

void CControlUI::RemoveAllCustomAttribute() {
    for (int i = 0; i < m_mCustomAttrHash.GetSize(); ++i) {
        const char* key = m_mCustomAttrHash.GetAt(i);
        if (key != nullptr) _tavmo_vi::VDelete(static_cast<CPopString*>(m_mCustomAttrHash.Find(key, false)));
    }
    m_mCustomAttrHash.Resize(83);
}

// ---- stored state

void CControlUI::SetGradient(const char* gradient) {
    if (gradient == nullptr || m_sGradient == gradient) return;
    m_sGradient = gradient;
    Invalidate();
}

void CControlUI::SetBkColor(unsigned int color) {
    if (m_dwBackColor == color) return;
    m_dwBackColor = color;
    Invalidate();
}

void CControlUI::SetBkColor2(unsigned int color) {
    if (m_dwBackColor2 == color) return;
    m_dwBackColor2 = color;
    Invalidate();
}

void CControlUI::SetBkColor3(unsigned int color) {
    if (m_dwBackColor3 == color) return;
    m_dwBackColor3 = color;
    Invalidate();
}

void CControlUI::SetForeColor(unsigned int color) {
    if (m_dwForeColor == color) return;
    m_dwForeColor = color;
    Invalidate();
}

void CControlUI::SetBorderColor(unsigned int color) {
    if (m_dwBorderColor == color) return;
    m_dwBorderColor = color;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(unsigned int color) {
    if (m_dwFocusBorderColor == color) return;
    m_dwFocusBorderColor = color;
    Invalidate();
}

void CControlUI::SetColorHSL(bool hsl) {
    if (m_bColorHSL == hsl) return;
    m_bColorHSL = hsl;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    if (m_nBorderSize == size) return;
    m_nBorderSize = size;
    Invalidate();
}

void CControlUI::SetBorderSize(const tagRECT& sides) {
    m_nLeftBorderSize = sides.left;
    m_nTopBorderSize = sides.top;
    m_nRightBorderSize = sides.right;
    m_nBottomBorderSize = sides.bottom;
    Invalidate();
}

void CControlUI::SetBorderRound(const tagSIZE& round) {
    m_cxyBorderRound = round;
    Invalidate();
}

void CControlUI::SetLeftBorderSize(int size) {
    m_nLeftBorderSize = size;
    Invalidate();
}

void CControlUI::SetTopBorderSize(int size) {
    m_nTopBorderSize = size;
    Invalidate();
}

void CControlUI::SetRightBorderSize(int size) {
    m_nRightBorderSize = size;
    Invalidate();
}

void CControlUI::SetBottomBorderSize(int size) {
    m_nBottomBorderSize = size;
    Invalidate();
}

void CControlUI::SetBorderStyle(int style) {
    m_nBorderStyle = style;
    Invalidate();
}

void CControlUI::NeedUpdate() {
    if (IsVisible()) m_bUpdateNeeded = true;
}

void CControlUI::NeedParentUpdate() {
    if (m_pParent != nullptr) {
        m_pParent->NeedUpdate();
    } else {
        NeedUpdate();
    }
}

void CControlUI::SizeByBkImage(IVStyleInterface* style, EMAPSCENE scene, int& w, int& h) {
    if (style == nullptr || m_bkImage.source != 0 || m_bkImage.name.IsEmpty()) return;
    int iw = 0, ih = 0;
    if (!style->DecodeImageSize(m_bkImage.name, iw, ih, scene)) return;
    m_bkImage.width = iw;
    m_bkImage.height = ih;
    const short* a = m_bkImage.area;
    if (m_bkImage.mode == 1) {
        w += a[0] + (iw - a[1]);
        if (w < iw && m_cxFixed == 0) w = iw;
        h += a[2] + (ih - a[3]);
        if (h < ih && m_cyFixed == 0) h = ih;
    } else if (m_bkImage.mode == 2) {
        if (iw > w && m_cxFixed == 0) w = iw;
        if (ih > h && m_cyFixed == 0) h = ih;
    }
}

}  // namespace _tavmo_framework
