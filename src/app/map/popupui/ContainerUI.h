// CContainerUI: a control that owns a list of children (while auto-destroy
// is set) and passes tap tests, name searches and coordinate shifts down
// the tree. CHorizontalLayoutUI and CVerticalLayoutUI size themselves from
// their children plus their background image (EstimateSize, bottom-up) and
// place the children one after another along their axis at the sizes of
// the last estimate (SetPos, top-down, y down). Children are never
// stretched nor clipped by the box layouts.
//
// Threads: one thread at a time per control tree.
#pragma once

#include "app/map/popupui/ControlUI.h"

namespace _tavmo_framework {

// Child alignment and cross alignment values.
enum PopAlign : unsigned int {
    kPopAlignVCenter = 1,
    kPopAlignHCenter = 2,
    kPopAlignLeft = 4,
    kPopAlignTop = 8,
    kPopAlignRight = 16,
    kPopAlignBottom = 32,
    kPopAlignCenter = 64,
};

class IContainerUI {
public:
    virtual CControlUI* GetItemAt(int index) const = 0;
    virtual int GetItemIndex(CControlUI* control) const = 0;
    virtual bool SetItemIndex(CControlUI* control, int index) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* control) = 0;
    virtual bool AddAt(CControlUI* control, int index) = 0;
    virtual void RemoveAll() = 0;

protected:
    ~IContainerUI() = default;
};

class CContainerUI : public CControlUI, public IContainerUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;

    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetCount() const override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    void RemoveAll() override;

    virtual tagRECT GetInset() const;
    virtual void SetInset(const tagRECT& inset);
    virtual int GetChildPadding() const;
    virtual void SetChildPadding(int padding);
    virtual unsigned int GetChildAlign() const;
    virtual void SetChildAlign(unsigned int align);
    virtual unsigned int GetChildVAlign() const;
    virtual void SetChildVAlign(unsigned int align);
    virtual bool IsAutoDestroy() const;
    virtual void SetAutoDestroy(bool autoDestroy);
    virtual bool IsDelayedDestroy() const;
    virtual void SetDelayedDestroy(bool delayed);
    virtual int FindSelectable(int index, bool forward = true) const;
    virtual void SetFloatPos(int index);

    tagRECT GetClientPos() const override;
    void SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate = true) override;
    void reverseY(int height) override;
    void offsetY(int distance) override;
    void offsetX(int width) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    CControlUI* findViewByName(const CVString& name) override;
    void SetAttribute(const char* name, const char* value) override;
    bool onInterceptClickEvent(const _tavmo_vi::_VPointF2& origin, const tagPOINT& point, float scale,
                               CVString& action) override;
    // Itself, then every child in order (later children over earlier ones).
    bool DoPaint(CBaseLayer* layer, const float* imageMatrix, const float* textMatrix) override;

    CControlUI* FindSubControl(const char*) const { return nullptr; }
    int GetSubControlFixedHeight(const char* name) const { return FindSubControl(name) ? 0 : -1; }
    int GetSubControlFixedWdith(const char* name) const { return FindSubControl(name) ? 0 : -1; }

protected:
    // A box layout's estimate: children summed along the axis and the
    // largest across it (margins in, gone children out, padding not
    // counted), then the background image; stored as the fixed position.
    tagSIZE EstimateBox(bool horizontal, CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene,
                        tagSIZE available);
    // The fill-area insets of a style-resource background (left, top,
    // right, bottom; right and bottom from the recorded size), else zeros.
    tagRECT FillAreaInsets() const;

    CStdPtrArray m_items;
    tagRECT m_rcInset{0, 0, 0, 0};
    int m_iChildPadding = 0;
    unsigned int m_iChildAlign = kPopAlignLeft;
    unsigned int m_iChildVAlign;
    bool m_bAutoDestroy = true;
    bool m_bDelayedDestroy = true;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
    CHorizontalLayoutUI();
    ~CHorizontalLayoutUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;
    void SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate = true) override;
    void SetAttribute(const char* name, const char* value) override;
    tagSIZE EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) override;

    void SetSepWidth(int width) { m_iSepWidth = width; }
    int GetSepWidth() const { return m_iSepWidth; }
    void SetSepImmMode(bool immediately) { m_bImmMode = immediately; }
    bool IsSepImmMode() const { return m_bImmMode; }

private:
    int m_iSepWidth = 0;
    bool m_bImmMode = false;
};

class CVerticalLayoutUI : public CContainerUI {
public:
    CVerticalLayoutUI();
    ~CVerticalLayoutUI() override;

    static CControlUI* CreateControl();

    const char* GetClass() const override;
    void* GetInterface(const char* name) override;
    void SetPos(IVStyleInterface* style, EMAPSCENE scene, const tagRECT& rc, bool needInvalidate = true) override;
    void SetAttribute(const char* name, const char* value) override;
    tagSIZE EstimateSize(CBaseLayer* layer, IVStyleInterface* style, EMAPSCENE scene, tagSIZE available) override;

    void SetSepHeight(int height) { m_iSepHeight = height; }
    int GetSepHeight() const { return m_iSepHeight; }
    void SetSepImmMode(bool immediately) { m_bImmMode = immediately; }
    bool IsSepImmMode() const { return m_bImmMode; }

private:
    int m_iSepHeight = 0;
    bool m_bImmMode = false;
};

}  // namespace _tavmo_framework
