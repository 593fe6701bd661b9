#include "app/map/basemap/navi/Layout.h"

#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

template <class T, class... A>
T* Make(A&&... args) {
    return _tavmo_vi::VNew<T>(1, __FILE__, __LINE__, std::forward<A>(args)...);
}

template <class T>
void Free(T*& p) {
    if (p) _tavmo_vi::VDelete(p);
    p = nullptr;
}

CLayout* AsLayout(CObject* o) { return o ? o->asLayout() : nullptr; }
CWidget* AsWidget(CObject* o) { return o && o->isWidgetType() ? static_cast<CWidget*>(o) : nullptr; }

// Stores the four margins of a private record; false when nothing changed.
template <class D>
bool StoreMargins(D* d, int left, int top, int right, int bottom) {
    if (d->marginLeft == left && d->marginTop == top && d->marginRight == right && d->marginBottom == bottom)
        return false;
    d->marginLeft = left;
    d->marginTop = top;
    d->marginRight = right;
    d->marginBottom = bottom;
    return true;
}

// Every widget inside l, through nested layouts, gets parent.
void ReparentWidgets(CLayout* l, CWidget* parent) {
    for (int i = 0;; ++i) {
        CLayoutItem* item = l->itemAt(i);
        if (!item) return;
        if (CWidget* w = item->widget()) {
            w->setParent(parent);
        } else if (CLayout* nested = item->layout()) {
            ReparentWidgets(nested, parent);
        }
    }
}

}  // namespace

CObject::~CObject() = default;

// ---- items

CWidgetItem::~CWidgetItem() { Free(m_pWidget); }

CVSize CWidgetItem::sizeHint() const {
    return m_pWidget ? CVSize(m_pWidget->width(), m_pWidget->height()) : CVSize();
}

void CWidgetItem::setGeometry(const CVRect& rect) {
    if (!m_pWidget || rect == m_rect) return;
    m_rect = rect;
    const int w = m_pWidget->width();
    const int h = m_pWidget->height();
    const int x = m_alignment == kAlignCenter ? rect.left + (rect.Width() - w) / 2 : rect.left;
    const int y = rect.top + (rect.Height() - h) / 2;
    m_pWidget->move(x, y);
    m_pWidget->setGeometry(CVRect(x, y, x + w, y + h));
}

// ---- CLayout

CLayoutPrivate::~CLayoutPrivate() = default;

CLayout::CLayout() : CLayout(Make<CLayoutPrivate>(), nullptr) {}

CLayout::CLayout(CWidget* parent) : CLayout(Make<CLayoutPrivate>(), parent) {}

CLayout::CLayout(CLayoutPrivate& d, CWidget* parent) : CLayout(&d, parent) {}

CLayout::CLayout(CLayoutPrivate* d, CWidget* parent) : d_ptr(d) {
    m_pParent = parent;
    if (d_ptr) d_ptr->q = this;
    if (parent) parent->setLayout(this);
}

CLayout::~CLayout() { Free(d_ptr); }

void CLayout::setGeometry(const CVRect& rect) {
    if (d_ptr) d_ptr->geometry = rect;
}

CVRect CLayout::geometry() const { return d_ptr ? d_ptr->geometry : CVRect(); }

void CLayout::invalidate() {
    if (!d_ptr) return;
    d_ptr->geometry = CVRect();
    update();
}

void CLayout::update() {
    CLayout* l = this;
    while (l && l->d_ptr && l->d_ptr->activated) {
        l->d_ptr->activated = 0;
        if (l->d_ptr->topLevel) {
            l->activate();
            return;
        }
        l = AsLayout(l->m_pParent);
    }
}

int CLayout::activate() {
    if (!d_ptr || !m_pParent) return 0;
    if (!d_ptr->topLevel) {
        CLayout* outer = AsLayout(m_pParent);
        return outer ? outer->activate() : 0;
    }
    CWidget* w = AsWidget(m_pParent);
    if (d_ptr->activated || !w) return 0;
    activateRecursive(this);
    w->update();
    return 1;
}

void CLayout::activateRecursive(CLayoutItem* item) {
    if (!item) return;
    item->invalidate();
    CLayout* l = item->layout();
    if (!l) return;
    for (int i = 0;; ++i) {
        CLayoutItem* child = l->itemAt(i);
        if (!child) break;
        activateRecursive(child);
    }
    if (l->d_ptr) l->d_ptr->activated = 1;
}

void CLayout::addWidget(CWidget* w) {
    if (!d_ptr || !w) return;
    addChildWidget(w);
    CWidgetItem* item = Make<CWidgetItem>(w, kAlignDefault);
    if (item) addItem(item);
}

void CLayout::setContentsMargins(int left, int top, int right, int bottom) {
    if (d_ptr && StoreMargins(d_ptr, left, top, right, bottom)) invalidate();
}

void CLayout::getContentsMargins(int& left, int& top, int& right, int& bottom) const {
    if (!d_ptr) {
        left = top = right = bottom = 0;
        return;
    }
    left = d_ptr->marginLeft;
    top = d_ptr->marginTop;
    right = d_ptr->marginRight;
    bottom = d_ptr->marginBottom;
}

int CLayout::margin() const {
    if (!d_ptr) return 0;
    const int m = d_ptr->marginLeft;
    return d_ptr->marginTop == m && d_ptr->marginRight == m && d_ptr->marginBottom == m ? m : -1;
}

void CLayout::setSpacing(int s) {
    if (d_ptr) d_ptr->spacing = s;
}

int CLayout::spacing() const { return d_ptr ? d_ptr->spacing : 0; }

void CLayout::setTopLevel(int t) {
    if (d_ptr) d_ptr->topLevel = t;
}

int CLayout::topLevel() const { return d_ptr ? d_ptr->topLevel : 0; }

CWidget* CLayout::parentWidget() const {
    const CLayout* l = this;
    while (l && l->d_ptr) {
        if (l->d_ptr->topLevel) return AsWidget(l->m_pParent);
        l = AsLayout(l->m_pParent);
    }
    return nullptr;
}

void CLayout::addChildWidget(CWidget* w) {
    if (!w) return;
    CWidget* parent = parentWidget();
    if (parent && w->parentWidget() != parent) w->setParent(parent);
}

void CLayout::addChildLayout(CLayout* l) {
    if (!l || !l->d_ptr || l->m_pParent) return;
    l->m_pParent = this;
    if (CWidget* parent = parentWidget()) ReparentWidgets(l, parent);
}

int CLayout::adoptLayout(CLayout* l) {
    if (!l) return 0;
    const bool hadParent = l->m_pParent != nullptr;
    addChildLayout(l);
    return hadParent ? 0 : 1;
}

int CLayout::setAlignment(CWidget* w, Alignment a) {
    for (int i = 0;; ++i) {
        CLayoutItem* item = itemAt(i);
        if (!item) return 0;
        if (item->widget() == w) {
            item->setItemAlignment(a);
            invalidate();
            return 1;
        }
    }
}

int CLayout::setAlignment(CLayout* l, Alignment a) {
    for (int i = 0;; ++i) {
        CLayoutItem* item = itemAt(i);
        if (!item) return 0;
        if (item->layout() == l) {
            item->setItemAlignment(a);
            invalidate();
            return 1;
        }
    }
}

// ---- box layout

CBoxLayoutItem::~CBoxLayoutItem() { Free(item); }

CBoxLayoutPrivate::~CBoxLayoutPrivate() {
    for (CBoxLayoutItem*& i : items) Free(i);
}

void CBoxLayoutPrivate::setupGeom() {
    if (!dirty || items.empty()) return;
    const size_t n = items.size();
    geomArray.assign(n, CLayoutStruct());
    const bool vertical = direction > 1;
    int along = 0;
    int across = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!items[i] || !items[i]->item) {
            geomArray.assign(n, CLayoutStruct());
            return;
        }
        const CVSize s = items[i]->item->sizeHint();
        geomArray[i].sizeHint = vertical ? s.cy : s.cx;
        along += vertical ? s.cy : s.cx;
        const int other = vertical ? s.cx : s.cy;
        if (other > across) across = other;
    }
    hint = vertical ? CVSize(across, along) : CVSize(along, across);
    hint.cx += marginLeft + marginRight;
    hint.cy += marginTop + marginBottom;
    dirty = 0;
}

void qGeomCalc(std::vector<CLayoutStruct>& chain, int start, int count, int pos, int, int) {
    if (start < 0 || count < 0 || static_cast<size_t>(start) + static_cast<size_t>(count) > chain.size()) return;
    for (int i = start; i < start + count; ++i) {
        CLayoutStruct& s = chain[static_cast<size_t>(i)];
        s.done = 1;
        s.pos = pos;
        s.size = s.sizeHint;
        pos += s.sizeHint;
    }
}

CBoxLayout::CBoxLayout(Direction direction, CWidget* parent) : CLayout(Make<CBoxLayoutPrivate>(), nullptr) {
    if (box()) box()->direction = direction;
    // The parent adopts the layout only once it is a box layout.
    if (parent) {
        m_pParent = parent;
        parent->setLayout(this);
    }
}

void CBoxLayout::invalidate() {
    if (box()) box()->dirty = 1;
    CLayout::invalidate();
}

CVSize CBoxLayout::sizeHint() const {
    CBoxLayoutPrivate* d = box();
    if (!d) return CVSize();
    d->setupGeom();
    return d->hint;
}

void CBoxLayout::addItem(CLayoutItem* item) { insertItem(-1, item); }

void CBoxLayout::insertItem(int index, CLayoutItem* item) {
    CBoxLayoutPrivate* d = box();
    if (!d || !item) return;
    CBoxLayoutItem* boxItem = Make<CBoxLayoutItem>(item);
    if (!boxItem) {
        _tavmo_vi::VDelete(item);
        return;
    }
    if (index < 0 || static_cast<size_t>(index) >= d->items.size())
        d->items.push_back(boxItem);
    else
        d->items.insert(d->items.begin() + index, boxItem);
    invalidate();
}

CLayoutItem* CBoxLayout::itemAt(int i) const {
    CBoxLayoutPrivate* d = box();
    if (!d || i < 0 || static_cast<size_t>(i) >= d->items.size() || !d->items[static_cast<size_t>(i)]) return nullptr;
    return d->items[static_cast<size_t>(i)]->item;
}

int CBoxLayout::count() const { return box() ? static_cast<int>(box()->items.size()) : 0; }

void CBoxLayout::addWidget(CWidget* w, Alignment a) { insertWidget(-1, w, a); }

void CBoxLayout::insertWidget(int index, CWidget* w, Alignment a) {
    if (!w || !box()) return;
    addChildWidget(w);
    CWidgetItem* item = Make<CWidgetItem>(w, a);
    if (item) insertItem(index, item);
}

void CBoxLayout::insertLayout(int index, CLayout* l) {
    if (!box() || adoptLayout(l) != 1) return;
    insertItem(index, l);
}

void CBoxLayout::insertSpacing(int index, int size) {
    CBoxLayoutPrivate* d = box();
    if (!d) return;
    const bool vertical = d->direction > 1;
    CSpacerItem* spacer = Make<CSpacerItem>(vertical ? 0 : size, vertical ? size : 0);
    if (spacer) insertItem(index, spacer);
}

void CBoxLayout::setGeometry(const CVRect& rect) {
    CBoxLayoutPrivate* d = box();
    if (!d) return;
    if (!d->dirty && rect == d->geometry) return;
    d->geometry = rect;
    d->setupGeom();
    const CVRect inner(rect.left + d->marginLeft, rect.top + d->marginTop, rect.right - d->marginRight,
                       rect.bottom - d->marginBottom);
    const bool vertical = d->direction > 1;
    std::vector<CLayoutStruct>& chain = d->geomArray;
    qGeomCalc(chain, 0, static_cast<int>(chain.size()), vertical ? inner.top : inner.left,
              vertical ? inner.Height() : inner.Width(), -1);
    for (size_t i = 0; i < d->items.size() && i < chain.size(); ++i) {
        if (!d->items[i] || !d->items[i]->item) return;
        const CLayoutStruct s = chain[i];
        if (d->direction == LeftToRight)
            d->items[i]->item->setGeometry(CVRect(s.pos, inner.top, s.pos + s.size, inner.bottom));
        else if (d->direction == TopToBottom)
            d->items[i]->item->setGeometry(CVRect(inner.left, s.pos, inner.right, s.pos + s.size));
    }
}

// ---- widgets

CWidgetPrivate::~CWidgetPrivate() { Free(layout); }

CWidget::CWidget(CWidget* parent) : CWidget(Make<CWidgetPrivate>(), parent) {}

CWidget::CWidget(CWidgetPrivate& d, CWidget* parent) : CWidget(&d, parent) {}

CWidget::CWidget(CWidgetPrivate* d, CWidget* parent) : m_pParent(parent), d_ptr(d) {
    if (d_ptr) d_ptr->q = this;
}

CWidget::~CWidget() { Free(d_ptr); }

CLayout* CWidget::takeLayout() {
    if (!d_ptr || !d_ptr->layout) return nullptr;
    CLayout* l = d_ptr->layout;
    d_ptr->layout = nullptr;
    l->setParentObject(nullptr);
    return l;
}

void CWidget::setLayout(CLayout* l) {
    if (!d_ptr || !l) return;
    if (d_ptr->layout && d_ptr->layout != l) return;
    CObject* owner = l->parentObject();
    if (owner && owner != this) {
        CWidget* other = AsWidget(owner);
        if (!other) return;
        other->takeLayout();
    }
    l->setParentObject(this);
    l->setTopLevel(1);
    d_ptr->layout = l;
}

void CWidget::invalidateLayout() {
    if (!d_ptr) return;
    if (d_ptr->layout) {
        d_ptr->layout->invalidate();
    } else if (m_pParent && m_pParent->layout()) {
        m_pParent->layout()->invalidate();
    }
}

void CWidget::setContentsMargins(int left, int top, int right, int bottom) {
    if (d_ptr && StoreMargins(d_ptr, left, top, right, bottom)) invalidateLayout();
}

void CWidget::contentsMargins(int& left, int& top, int& right, int& bottom) const {
    left = d_ptr ? d_ptr->marginLeft : 0;
    top = d_ptr ? d_ptr->marginTop : 0;
    right = d_ptr ? d_ptr->marginRight : 0;
    bottom = d_ptr ? d_ptr->marginBottom : 0;
}

void CWidget::setWidth(int w) {
    if (!d_ptr || w <= d_ptr->marginLeft + d_ptr->marginRight) return;
    if (w < d_ptr->minWidth) w = d_ptr->minWidth;
    if (w == d_ptr->width) return;
    d_ptr->width = w;
    invalidateLayout();
}

void CWidget::setHeight(int h) {
    if (!d_ptr || h <= d_ptr->marginTop + d_ptr->marginBottom) return;
    if (h < d_ptr->minHeight) h = d_ptr->minHeight;
    if (h == d_ptr->height) return;
    d_ptr->height = h;
    invalidateLayout();
}

void CWidget::setMinimumSize(int w, int h) {
    if (!d_ptr) return;
    d_ptr->minWidth = w;
    d_ptr->minHeight = h;
    invalidateLayout();
}

void CWidget::move(int x, int y) {
    if (!d_ptr) return;
    d_ptr->x = x;
    d_ptr->y = y;
}

_VPoint CWidget::getPos() const { return d_ptr ? _VPoint{d_ptr->x, d_ptr->y} : _VPoint{0, 0}; }

void CWidget::setOffset(_VPoint offset) {
    if (!d_ptr) return;
    d_ptr->offsetX = offset.x;
    d_ptr->offsetY = offset.y;
}

void CWidget::setGeometry(const CVRect& rect) {
    if (!d_ptr) return;
    const CVRect contents(rect.left + d_ptr->marginLeft, rect.top + d_ptr->marginTop, rect.right - d_ptr->marginRight,
                          rect.bottom - d_ptr->marginBottom);
    if (rect == d_ptr->geometry && contents == d_ptr->contentsRect) return;
    d_ptr->geometry = rect;
    d_ptr->contentsRect = contents;
    if (d_ptr->layout) d_ptr->layout->setGeometry(contents);
}

void CWidget::updateGeometry() {
    if (!d_ptr || !d_ptr->needsUpdate) return;
    if (CLayout* l = d_ptr->layout) {
        const CVSize hint = l->sizeHint();
        setWidth(hint.cx + d_ptr->marginLeft + d_ptr->marginRight);
        setHeight(hint.cy + d_ptr->marginTop + d_ptr->marginBottom);
    }
    if (m_pParent) {
        setGeometry(CVRect(d_ptr->x, d_ptr->y, d_ptr->x + d_ptr->width, d_ptr->y + d_ptr->height));
        m_pParent->updateGeometry();
    } else {
        setGeometry(CVRect(0, 0, d_ptr->width, d_ptr->height));
    }
    d_ptr->needsUpdate = 0;
}

void CWidget::update() {
    if (d_ptr) d_ptr->needsUpdate = 1;
}

CTextWidget::CTextWidget(const CVString& text, CWidget* parent) : CWidget(Make<CTextWidgetPrivate>(), parent) {
    if (d_ptr) static_cast<CTextWidgetPrivate*>(d_ptr)->text = text;
}

CVString CTextWidget::text() const { return d_ptr ? static_cast<CTextWidgetPrivate*>(d_ptr)->text : CVString(); }

void CTextWidget::setText(const CVString& text) {
    if (d_ptr) static_cast<CTextWidgetPrivate*>(d_ptr)->text = text;
}

}  // namespace _tavmo_framework
