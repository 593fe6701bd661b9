#include "app/map/popupui/ContainerUI.h"

#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

bool IsTrue(const char* value) { return std::strcmp(value, "true") == 0; }

}  // namespace

// ---- CContainerUI

CContainerUI::CContainerUI() : m_iChildVAlign(kPopAlignTop) {}

CContainerUI::~CContainerUI() {
    m_bDelayedDestroy = false;
    RemoveAll();
}

CControlUI* CContainerUI::CreateControl() { return _tavmo_vi::VNew<CContainerUI>(1, __FILE__, __LINE__); }

const char* CContainerUI::GetClass() const { return "ContainerUI"; }

void* CContainerUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "IContainer") == 0) return static_cast<IContainerUI*>(this);
    if (name != nullptr && std::strcmp(name, "Container") == 0) return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(name);
}

CControlUI* CContainerUI::GetItemAt(int index) const { return static_cast<CControlUI*>(m_items.GetAt(index)); }

int CContainerUI::GetItemIndex(CControlUI* control) const { return m_items.Find(control); }

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    const int at = m_items.Find(control);
    if (at < 0) return false;
    NeedUpdate();
    m_items.Remove(at);
    return m_items.InsertAt(index, control);
}

int CContainerUI::GetCount() const { return m_items.GetSize(); }

bool CContainerUI::Add(CControlUI* control) {
    if (control == nullptr) return false;
    if (IsVisible()) {
        NeedUpdate();
    } else {
        control->SetInternVisible(false);
    }
    return m_items.Add(control);
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    if (control == nullptr) return false;
    if (IsVisible()) {
        NeedUpdate();
    } else {
        control->SetInternVisible(false);
    }
    return m_items.InsertAt(index, control);
}

void CContainerUI::RemoveAll() {
    if (m_bAutoDestroy) {
        for (int i = 0; i < m_items.GetSize(); ++i) _tavmo_vi::VDelete(static_cast<CControlUI*>(m_items[i]));
    }
    m_items.Empty();
    NeedUpdate();
}

tagRECT CContainerUI::GetInset() const { return m_rcInset; }

void CContainerUI::SetInset(const tagRECT& inset) {
    m_rcInset = inset;
    NeedUpdate();
}

int CContainerUI::GetChildPadding() const { return m_iChildPadding; }

void CContainerUI::SetChildPadding(int padding) {
    m_iChildPadding = padding;
    NeedUpdate();
}

unsigned int CContainerUI::GetChildAlign() const { return m_iChildAlign; }

void CContainerUI::SetChildAlign(unsigned int align) {
    m_iChildAlign = align;
    NeedUpdate();
}

unsigned int CContainerUI::GetChildVAlign() const { return m_iChildVAlign; }

void CContainerUI::SetChildVAlign(unsigned int align) {
    m_iChildVAlign = align;
    NeedUpdate();
}

bool CContainerUI::IsAutoDestroy() const { return m_bAutoDestroy; }

void CContainerUI::SetAutoDestroy(bool autoDestroy) { m_bAutoDestroy = autoDestroy; }

bool CContainerUI::IsDelayedDestroy() const { return m_bDelayedDestroy; }

void CContainerUI::SetDelayedDestroy(bool delayed) { m_bDelayedDestroy = delayed; }

int CContainerUI::FindSelectable(int index, bool forward) const {
    const int count = GetCount();
    if (count == 0) return -1;
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;
    auto selectable = [this](int i) {
        CControlUI* child = GetItemAt(i);
        return child->GetInterface("ListItem") != nullptr && child->IsVisible() && child->IsEnabled();
    };
    if (forward) {
        for (int i = index; i < count; ++i) {
            if (selectable(i)) return i;
        }
        return -1;
    }
    for (int i = index; i >= 0; --i) {
        if (selectable(i)) return i;
    }
    return FindSelectable(0, true);
}

void CContainerUI::SetFloatPos(int) {}

tagRECT CContainerUI::GetClientPos() const {
    tagRECT rc = m_rcItem;
    rc.left += m_rcInset.left;
    rc.top += m_rcInset.top;
    rc.right -= m_rcInset.right;
    rc.bottom -= m_rcInset.bottom;
    return rc;
}

void CContainerUI::SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate) {
    CControlUI::SetPos(style, scene, rc, needInvalidate);
    const tagRECT& pos = GetPos();
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (!child->IsVisible() || child->IsFloat()) continue;
        int w = pos.right - pos.left - m_rcInset.left - m_rcInset.right;
        if (w < child->GetMinWidth()) w = child->GetMinWidth();
        if (w > child->GetMaxWidth()) w = child->GetMaxWidth();
        int h = pos.bottom - pos.top - m_rcInset.top - m_rcInset.bottom;
        if (h < child->GetMinHeight()) h = child->GetMinHeight();
        if (h > child->GetMaxHeight()) h = child->GetMaxHeight();
        const int left = pos.left + m_rcInset.left;
        const int top = pos.top + m_rcInset.top;
        child->SetPos(style, scene, tagRECT{left, top, left + w, top + h}, false);
    }
}

void CContainerUI::reverseY(int height) {
    if (m_visibility == kPopGone) return;
    CControlUI::reverseY(height);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->reverseY(height);
}

void CContainerUI::offsetY(int distance) {
    if (m_visibility == kPopGone) return;
    CControlUI::offsetY(distance);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->offsetY(distance);
}

void CContainerUI::offsetX(int width) {
    if (m_visibility == kPopGone) return;
    CControlUI::offsetX(width);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->offsetX(width);
}

void CContainerUI::SetVisible(bool visible) {
    if (m_bVisible == visible) return;
    CControlUI::SetVisible(visible);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool enabled) {
    if (m_bEnabled == enabled) return;
    CControlUI::SetEnabled(enabled);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->SetEnabled(enabled);
}

CControlUI* CContainerUI::findViewByName(const CVString& name) {
    if (!name.IsEmpty() && name == m_sName) return this;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* found = GetItemAt(i)->findViewByName(name);
        if (found != nullptr) return found;
    }
    return nullptr;
}

void CContainerUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    int v[4];
    if (std::strcmp(name, "inset") == 0) {
        PopReadInts(value, v, 4);
        SetInset(tagRECT{v[0], v[1], v[2], v[3]});
    } else if (std::strcmp(name, "childpadding") == 0) {
        PopReadInts(value, v, 1);
        SetChildPadding(v[0]);
    } else if (std::strcmp(name, "childalign") == 0) {
        if (std::strcmp(value, "left") == 0) {
            m_iChildAlign = kPopAlignLeft;
        } else if (std::strcmp(value, "center") == 0) {
            m_iChildAlign = kPopAlignCenter;
        } else if (std::strcmp(value, "right") == 0) {
            m_iChildAlign = kPopAlignRight;
        }
    } else if (std::strcmp(name, "childvalign") == 0) {
        if (std::strcmp(value, "top") == 0) {
            m_iChildVAlign = kPopAlignTop;
        } else if (std::strcmp(value, "vcenter") == 0) {
            m_iChildVAlign = kPopAlignVCenter;
        } else if (std::strcmp(value, "bottom") == 0) {
            m_iChildVAlign = kPopAlignBottom;
        }
    } else if (std::strcmp(name, "childhalign") == 0) {
        if (std::strcmp(value, "left") == 0) {
            m_iChildVAlign = kPopAlignLeft;
        } else if (std::strcmp(value, "hcenter") == 0) {
            m_iChildVAlign = kPopAlignHCenter;
        } else if (std::strcmp(value, "right") == 0) {
            m_iChildVAlign = kPopAlignRight;
        }
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

bool CContainerUI::onInterceptClickEvent(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale,
                                         CVString& action) {
    if (m_visibility != kPopVisible) return false;
    if (!HitSelf(origin, point, scale)) return false;
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItemAt(i)->onInterceptClickEvent(origin, point, scale, action)) return true;
    }
    return ReportClick(action);
}

bool CContainerUI::DoPaint(CBaseLayer* layer, const float* imageMatrix, const float* textMatrix) {
    if (layer == nullptr) return false;
    if (m_visibility != kPopVisible) return true;
    CControlUI::DoPaint(layer, imageMatrix, textMatrix);
    for (int i = 0; i < GetCount(); ++i) GetItemAt(i)->DoPaint(layer, imageMatrix, textMatrix);
    return true;
}

tagSIZE CContainerUI::EstimateBox(bool horizontal, CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene,
                                  tagSIZE available) {
    if (layer == nullptr || m_visibility == kPopGone) return tagSIZE{0, 0};
    if (m_cxFixed > 0 && m_cyFixed > 0) {
        m_cXY = tagSIZE{m_cxFixed, m_cyFixed};
        return m_cXY;
    }
    int w = m_cxFixed;
    int h = m_cyFixed;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (child->getVisibility() == kPopGone) continue;
        const tagSIZE size = child->EstimateSize(layer, style, scene, available);
        const tagRECT m = child->GetMargin();
        const int cw = size.cx + m.left + m.right;
        const int ch = size.cy + m.top + m.bottom;
        if (horizontal) {
            if (m_cxFixed == 0) w += cw;
            if (m_cyFixed == 0 && ch > h) h = ch;
        } else {
            if (m_cxFixed == 0 && cw > w) w = cw;
            if (m_cyFixed == 0) h += ch;
        }
    }
    SizeByBkImage(style, scene, w, h);
    m_cXY = tagSIZE{w, h};
    return m_cXY;
}

tagRECT CContainerUI::FillAreaInsets() const {
    if (m_bkImage.source != 0 || m_bkImage.mode != 1) return tagRECT{0, 0, 0, 0};
    const short* a = m_bkImage.area;
    return tagRECT{a[0], a[2], m_bkImage.width - a[1], m_bkImage.height - a[3]};
}

// ---- CHorizontalLayoutUI

CHorizontalLayoutUI::CHorizontalLayoutUI() = default;

CHorizontalLayoutUI::~CHorizontalLayoutUI() = default;

CControlUI* CHorizontalLayoutUI::CreateControl() { return _tavmo_vi::VNew<CHorizontalLayoutUI>(1, __FILE__, __LINE__); }

const char* CHorizontalLayoutUI::GetClass() const { return "HorizontalLayoutUI"; }

void* CHorizontalLayoutUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "HorizontalLayout") == 0) return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(name);
}

void CHorizontalLayoutUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    if (std::strcmp(name, "sepwidth") == 0) {
        int v = 0;
        PopReadInts(value, &v, 1);
        SetSepWidth(v);
    } else if (std::strcmp(name, "sepimm") == 0) {
        SetSepImmMode(IsTrue(value));
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

tagSIZE CHorizontalLayoutUI::EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene,
                                          tagSIZE available) {
    return EstimateBox(true, layer, style, scene, available);
}

void CHorizontalLayoutUI::SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate) {
    CControlUI::SetPos(style, scene, rc, needInvalidate);
    if (GetCount() == 0) return;
    const tagRECT pos = GetPos();
    const tagRECT inset = FillAreaInsets();
    int x = pos.left + inset.left;
    const int cy = (inset.top + pos.top + pos.bottom - inset.bottom) / 2;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (child->getVisibility() == kPopGone) continue;
        const tagSIZE size = child->GetFixedXY();
        const tagRECT m = child->GetMargin();
        tagRECT rcChild;
        rcChild.left = x + m.left;
        rcChild.right = rcChild.left + size.cx;
        if (m_iChildVAlign == kPopAlignVCenter) {
            rcChild.top = cy - size.cy / 2;
            rcChild.bottom = cy + size.cy / 2;
        } else if (m_iChildVAlign == kPopAlignBottom) {
            rcChild.bottom = pos.bottom - m.bottom - inset.bottom;
            rcChild.top = rcChild.bottom - size.cy;
        } else {
            rcChild.top = pos.top + m.top + inset.top;
            rcChild.bottom = rcChild.top + size.cy;
        }
        child->SetPos(style, scene, rcChild, false);
        x += size.cx + m_iChildPadding + m.left + m.right;
    }
}

// ---- CVerticalLayoutUI

CVerticalLayoutUI::CVerticalLayoutUI() { m_iChildVAlign = kPopAlignLeft; }

CVerticalLayoutUI::~CVerticalLayoutUI() = default;

CControlUI* CVerticalLayoutUI::CreateControl() { return _tavmo_vi::VNew<CVerticalLayoutUI>(1, __FILE__, __LINE__); }

const char* CVerticalLayoutUI::GetClass() const { return "VerticalLayoutUI"; }

void* CVerticalLayoutUI::GetInterface(const char* name) {
    if (name != nullptr && std::strcmp(name, "VerticalLayout") == 0) return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(name);
}

void CVerticalLayoutUI::SetAttribute(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return;
    if (std::strcmp(name, "sepheight") == 0) {
        int v = 0;
        PopReadInts(value, &v, 1);
        SetSepHeight(v);
    } else if (std::strcmp(name, "sepimm") == 0) {
        SetSepImmMode(IsTrue(value));
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

tagSIZE CVerticalLayoutUI::EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene,
                                        tagSIZE available) {
    return EstimateBox(false, layer, style, scene, available);
}

void CVerticalLayoutUI::SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate) {
    CControlUI::SetPos(style, scene, rc, needInvalidate);
    if (GetCount() == 0) return;
    const tagRECT pos = GetPos();
    const tagRECT inset = FillAreaInsets();
    int y = pos.top + inset.top;
    const int cx = (inset.left + pos.left + pos.right - inset.right) / 2;
    for (int i = 0; i < GetCount(); ++i) {
        CControlUI* child = GetItemAt(i);
        if (child->getVisibility() == kPopGone) continue;
        const tagSIZE size = child->GetFixedXY();
        const tagRECT m = child->GetMargin();
        tagRECT rcChild;
        rcChild.top = y + m.top;
        rcChild.bottom = y + m.top + size.cy;
        if (m_iChildVAlign == kPopAlignHCenter) {
            rcChild.left = cx - size.cx / 2;
            rcChild.right = cx + size.cx / 2;
        } else if (m_iChildVAlign == kPopAlignRight) {
            rcChild.right = pos.right - m.right;
            rcChild.left = rcChild.right - size.cx;
        } else {
            rcChild.left = pos.left + m.left;
            rcChild.right = rcChild.left + size.cx;
        }
        child->SetPos(style, scene, rcChild, false);
        y += size.cy + m_iChildPadding + m.top + m.bottom;
    }
}

}  // namespace _tavmo_framework
