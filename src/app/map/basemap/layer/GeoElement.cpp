#include "app/map/basemap/layer/GeoElement.h"

namespace {

int IntOr(const CVBundle& b, const char* key, int fallback) {
    const CVString k(key);
    return b.ContainsKey(k) ? b.GetInt(k) : fallback;
}

}  // namespace

void tag_DiffLevel::Read(const CVBundle& level, const Attribute& element) {
    maxLevel = IntOr(level, "maxl", -1);
    minLevel = IntOr(level, "minl", -1);
    sideColor = IntOr(level, "scolor", 0);
    normalStyle = IntOr(level, "nst", -1);
    focusStyle = IntOr(level, "fst", -1);
    color = IntOr(level, "color", element.m_nColor);
    width = IntOr(level, "width", element.m_nWidth);
    arrow = IntOr(level, "arrow", element.m_nArrow);
}

bool tag_DiffLevel::operator==(const tag_DiffLevel& o) const {
    return maxLevel == o.maxLevel && minLevel == o.minLevel && sideColor == o.sideColor &&
           normalStyle == o.normalStyle && focusStyle == o.focusStyle && color == o.color && width == o.width &&
           arrow == o.arrow;
}

Attribute::Attribute(const Attribute& other) { *this = other; }

Attribute& Attribute::operator=(const Attribute& other) {
    if (this == &other) return *this;
    m_strUserData = other.m_strUserData;
    m_nIn = other.m_nIn;
    m_nDirection = other.m_nDirection;
    m_nType = other.m_nType;
    m_nReserved1 = other.m_nReserved1;
    m_nOf = other.m_nOf;
    m_nReserved2 = other.m_nReserved2;
    m_nReserved3 = other.m_nReserved3;
    m_nNormalStyle = other.m_nNormalStyle;
    m_nFocusStyle = other.m_nFocusStyle;
    m_nCli = other.m_nCli;
    m_strText = other.m_strText;
    m_point = other.m_point;
    m_extParam.Clear();
    m_extParam = other.m_extParam;
    m_strText3 = other.m_strText3;
    m_nAlign = other.m_nAlign;
    m_nDash = other.m_nDash;
    m_nDashStyle = other.m_nDashStyle;
    m_nArrow = other.m_nArrow;
    m_nSmooth = other.m_nSmooth;
    m_nWidth = other.m_nWidth;
    m_nColor = other.m_nColor;
    m_nSideColor = other.m_nSideColor;
    m_nReserved5 = other.m_nReserved5;
    m_nCancelSmooth = other.m_nCancelSmooth;
    m_nCancelDataReduction = other.m_nCancelDataReduction;
    m_levelStyles.RemoveAll();
    for (int i = 0; i < other.m_levelStyles.GetSize(); ++i) m_levelStyles.Add(other.m_levelStyles[i]);
    return *this;
}

CGeoElement& CGeoElement::operator=(const CGeoElement& other) {
    if (this == &other) return *this;
    m_attr = other.m_attr;
    m_geoPt = other.m_geoPt;
    return *this;
}

CGeoElement::~CGeoElement() { m_geoPt.Clean(); }

CGeoElement3D& CGeoElement3D::operator=(const CGeoElement& element) {
    m_attr = element.m_attr;
    m_geoPt3D = element.m_geoPt;
    return *this;
}

CGeoElement3D::~CGeoElement3D() { m_geoPt3D.Clean(); }

CDataset3D::~CDataset3D() { Clear(); }

void CDataset3D::Clear() {
    for (int i = 0; i < m_elements.GetSize(); ++i) m_elements[i].m_geoPt3D.Clean();
    m_elements.RemoveAll();
}

CDataset3D& CDataset3D::operator=(const tagDataset& dataset) {
    Clear();
    for (int i = 0; i < 4; ++i) m_header[i] = dataset.m_header[i];
    const int n = dataset.m_elements.GetSize();
    if (n == 0 || !m_elements.SetSize(n)) return *this;
    for (int i = 0; i < n; ++i) {
        const CGeoElement copy(dataset.m_elements[i]);
        m_elements[i] = copy;
    }
    return *this;
}

CLayerObjID& CLayerObjID::operator=(const CLayerObjID& other) {
    if (this == &other) return *this;
    m_nLead1 = other.m_nLead1;
    m_nLead2 = other.m_nLead2;
    m_element.m_attr = other.m_element.m_attr;
    m_element.m_strNormalIconKey = other.m_element.m_strNormalIconKey;
    m_element.m_strFocusIconKey = other.m_element.m_strFocusIconKey;
    m_element.m_strTextKey = other.m_element.m_strTextKey;
    m_element.m_strText = other.m_element.m_strText;
    m_element.m_geoPt3D = other.m_element.m_geoPt3D;
    m_element.m_textStyle = other.m_element.m_textStyle;
    m_nTrail1 = other.m_nTrail1;
    m_nTrail2 = other.m_nTrail2;
    return *this;
}
