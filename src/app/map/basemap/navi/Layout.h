// A geometry-only widget and box-layout system for composed navigation
// labels: widgets carry sizes, margins, positions and rectangles; box layouts
// stack their items left to right or top to bottom at their size hints.
// Nothing here draws. Sizes and positions are integer screen pixels.
//
// Ownership: a widget owns its layout; a box layout owns its items; a widget
// item owns its widget; a layout given to insertLayout is owned by the outer
// layout. Every object is made with VNew and freed with VDelete, so deleting
// the top widget frees the whole tree.
// Threads: one thread at a time per tree.
#pragma once

#include <cstdint>
#include <vector>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::CVRect;
using _tavmo_vi::CVSize;
using _tavmo_vi::CVString;

// 1: default; 4: left, vertically centred; 132: centred both ways.
using Alignment = int32_t;
constexpr Alignment kAlignDefault = 1;
constexpr Alignment kAlignLeftVCenter = 4;
constexpr Alignment kAlignCenter = 132;

class CWidget;
class CLayout;
class CSpacerItem;
class CBoxLayout;

class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    virtual ~CObject();
    virtual int isWidgetType() const { return 0; }
    // This object as a layout, or null.
    virtual CLayout* asLayout() { return nullptr; }

    CVString m_strText;  // not used by the layout system
};

class CLayoutItem : public CObject {
public:
    explicit CLayoutItem(Alignment alignment = kAlignDefault) : m_alignment(alignment) {}
    virtual void setGeometry(const CVRect& rect) = 0;
    virtual CVRect geometry() const = 0;
    virtual void invalidate() {}
    virtual CWidget* widget() { return nullptr; }
    virtual CLayout* layout() { return nullptr; }
    virtual CSpacerItem* spacerItem() { return nullptr; }
    virtual CVSize sizeHint() const = 0;

    Alignment alignment() const { return m_alignment; }
    void setItemAlignment(Alignment a) { m_alignment = a; }
    CObject* parentObject() const { return m_pParent; }
    void setParentObject(CObject* p) { m_pParent = p; }

protected:
    CObject* m_pParent = nullptr;  // a layout's widget or outer layout; null for spacer and widget items
    Alignment m_alignment;
};

class CSpacerItem : public CLayoutItem {
public:
    CSpacerItem(int w, int h) : m_nWidth(w), m_nHeight(h) {}
    void setGeometry(const CVRect& rect) override { m_rect = rect; }
    CVRect geometry() const override { return m_rect; }
    CSpacerItem* spacerItem() override { return this; }
    CVSize sizeHint() const override { return CVSize(m_nWidth, m_nHeight); }
    void changeSize(int w, int h) {
        m_nWidth = w;
        m_nHeight = h;
    }

private:
    int m_nWidth;
    int m_nHeight;
    CVRect m_rect;
};

class CWidgetItem : public CLayoutItem {
public:
    explicit CWidgetItem(CWidget* w, Alignment alignment = kAlignDefault) : CLayoutItem(alignment), m_pWidget(w) {}
    ~CWidgetItem() override;
    void setGeometry(const CVRect& rect) override;
    CVRect geometry() const override { return m_rect; }
    CWidget* widget() override { return m_pWidget; }
    CVSize sizeHint() const override;

private:
    CWidget* m_pWidget;  // owned
    CVRect m_rect;
};

class CLayoutPrivate {
public:
    virtual ~CLayoutPrivate();
    int spacing = 0;
    int marginLeft = 0, marginTop = 0, marginRight = 0, marginBottom = 0;
    CVRect geometry;
    int topLevel = 0;
    int activated = 1;
    CLayout* q = nullptr;
};

class CLayout : public CLayoutItem {
public:
    CLayout();
    explicit CLayout(CWidget* parent);
    // Takes ownership of d (made with VNew).
    CLayout(CLayoutPrivate& d, CWidget* parent);
    ~CLayout() override;

    void setGeometry(const CVRect& rect) override;
    CVRect geometry() const override;
    void invalidate() override;
    CLayout* layout() override { return this; }
    CLayout* asLayout() override { return this; }
    // This layout as a box layout, or null.
    virtual CBoxLayout* asBoxLayout() { return nullptr; }
    virtual int activate();
    virtual void addItem(CLayoutItem* item) = 0;
    virtual void addWidget(CWidget* w);
    virtual CLayoutItem* itemAt(int) const { return nullptr; }
    virtual CLayoutItem* takeAt(int) { return nullptr; }
    virtual int count() const = 0;

    void setContentsMargins(int left, int top, int right, int bottom);
    void setMargin(int m) { setContentsMargins(m, m, m, m); }
    void getContentsMargins(int& left, int& top, int& right, int& bottom) const;
    int margin() const;
    void setSpacing(int s);
    int spacing() const;
    void setTopLevel(int t);
    int topLevel() const;
    CWidget* parentWidget() const;
    void addChildWidget(CWidget* w);
    void addChildLayout(CLayout* l);
    int adoptLayout(CLayout* l);
    int setAlignment(CWidget* w, Alignment a);
    int setAlignment(CLayout* l, Alignment a);
    void activateRecursive(CLayoutItem* item);
    void update();
    int isActivated() const { return d_ptr ? d_ptr->activated : 0; }

protected:
    // Takes ownership of d, which may be null after a failed allocation.
    CLayout(CLayoutPrivate* d, CWidget* parent);
    CLayoutPrivate* d_ptr;
};

// One record of the geometry chain: the item's extent along the box, its
// place and its size.
struct CLayoutStruct {
    int done = 0;
    int sizeHint = 0;
    int pos = 0;
    int size = 0;
};

// Records from start: each gets its size hint, packed from pos without gaps.
// space and spacer are not used.
void qGeomCalc(std::vector<CLayoutStruct>& chain, int start, int count, int pos, int space, int spacer);

struct CBoxLayoutItem {
    explicit CBoxLayoutItem(CLayoutItem* i) : item(i) {}
    ~CBoxLayoutItem();
    CBoxLayoutItem(const CBoxLayoutItem&) = delete;
    CBoxLayoutItem& operator=(const CBoxLayoutItem&) = delete;
    CLayoutItem* item;  // owned
};

class CBoxLayout;

class CBoxLayoutPrivate : public CLayoutPrivate {
public:
    ~CBoxLayoutPrivate() override;
    void setupGeom();
    std::vector<CBoxLayoutItem*> items;  // each owned
    std::vector<CLayoutStruct> geomArray;
    int dirty = 1;
    int direction = 0;
    CVSize hint;
};

class CBoxLayout : public CLayout {
public:
    enum Direction : int32_t { LeftToRight = 0, RightToLeft = 1, TopToBottom = 2, BottomToTop = 3 };

    CBoxLayout(Direction direction, CWidget* parent);

    void setGeometry(const CVRect& rect) override;
    void invalidate() override;
    CVSize sizeHint() const override;
    void addItem(CLayoutItem* item) override;
    CLayoutItem* itemAt(int i) const override;
    CLayoutItem* takeAt(int) override { return nullptr; }
    int count() const override;
    CVRect geometry() const override { return CLayout::geometry(); }
    virtual CVRect geometry() { return CLayout::geometry(); }
    using CLayout::addWidget;
    virtual void addWidget(CWidget* w, Alignment a);

    void insertWidget(int index, CWidget* w, Alignment a);
    void insertLayout(int index, CLayout* l);
    void addLayout(CLayout* l) { insertLayout(-1, l); }
    void insertSpacing(int index, int size);
    void addSpacing(int size) { insertSpacing(-1, size); }
    int isDirty() const { return box() ? box()->dirty : 1; }
    CBoxLayout* asBoxLayout() override { return this; }

private:
    CBoxLayoutPrivate* box() const { return static_cast<CBoxLayoutPrivate*>(d_ptr); }
    void insertItem(int index, CLayoutItem* item);
};

class CHBoxLayout : public CBoxLayout {
public:
    CHBoxLayout() : CBoxLayout(LeftToRight, nullptr) {}
    explicit CHBoxLayout(CWidget* parent) : CBoxLayout(LeftToRight, parent) {}
};

class CVBoxLayout : public CBoxLayout {
public:
    CVBoxLayout() : CBoxLayout(TopToBottom, nullptr) {}
    explicit CVBoxLayout(CWidget* parent) : CBoxLayout(TopToBottom, parent) {}
};

class CWidgetPrivate {
public:
    virtual ~CWidgetPrivate();
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    int x = 0, y = 0;
    int offsetX = 0, offsetY = 0;
    CVRect geometry;
    CVRect contentsRect;
    int needsUpdate = 0;
    CLayout* layout = nullptr;  // owned
    CWidget* q = nullptr;
};

class CWidget : public CObject {
public:
    explicit CWidget(CWidget* parent = nullptr);
    // Takes ownership of d (made with VNew).
    CWidget(CWidgetPrivate& d, CWidget* parent);
    ~CWidget() override;
    int isWidgetType() const override { return 1; }

    CLayout* layout() const { return d_ptr ? d_ptr->layout : nullptr; }
    CLayout* takeLayout();
    void setLayout(CLayout* l);
    CWidget* parentWidget() const { return m_pParent; }
    void setParent(CWidget* p) { m_pParent = p; }

    void setContentsMargins(int left, int top, int right, int bottom);
    void contentsMargins(int& left, int& top, int& right, int& bottom) const;
    int width() const { return d_ptr ? d_ptr->width : 0; }
    int height() const { return d_ptr ? d_ptr->height : 0; }
    void setWidth(int w);
    void setHeight(int h);
    void setMinimumSize(int w, int h);
    void move(int x, int y);
    void move(const _VPoint& p) { move(p.x, p.y); }
    _VPoint getPos() const;
    void setOffset(_VPoint offset);
    CVRect geometry() const { return d_ptr ? d_ptr->geometry : CVRect(); }
    CVRect contentsRect() const { return d_ptr ? d_ptr->contentsRect : CVRect(); }
    void setGeometry(const CVRect& rect);
    void updateGeometry();
    void update();
    int needsUpdate() const { return d_ptr ? d_ptr->needsUpdate : 0; }

protected:
    CWidget(CWidgetPrivate* d, CWidget* parent);
    // The own layout, or the parent's without one.
    void invalidateLayout();

    CWidget* m_pParent = nullptr;  // not owned
    CWidgetPrivate* d_ptr;
};

class CTextWidgetPrivate : public CWidgetPrivate {
public:
    CVString text;
};

class CTextWidget : public CWidget {
public:
    CTextWidget(const CVString& text, CWidget* parent);
    CVString text() const;
    void setText(const CVString& text);
};

class CIconWidget : public CWidget {
public:
    explicit CIconWidget(CWidget* parent = nullptr) : CWidget(parent) {}
};

class CLabelWidget : public CWidget {
public:
    explicit CLabelWidget(CWidget* parent = nullptr) : CWidget(parent) {}
    int leftSeg() const { return d_ptr ? d_ptr->marginLeft : 0; }
    int rightSeg() const { return d_ptr ? d_ptr->marginRight : 0; }
    int topSeg() const { return d_ptr ? d_ptr->marginTop : 0; }
    int bottomSeg() const { return d_ptr ? d_ptr->marginBottom : 0; }
};

}  // namespace _tavmo_framework
