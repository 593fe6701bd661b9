// Geometry records of the element layers: the look of one element
// (Attribute, with its per-level looks tag_DiffLevel), a 2D element as read
// from a layer's data bundle (CGeoElement), the element prepared for drawing
// with 3D points and its image-group keys (CGeoElement3D), sets of them with
// a four-int header (tagDataset, CDataset3D) and an element identified within
// its layer for picking (CLayerObjID).
//
// Copying an Attribute leaves out the second text and two reserved ints:
// they keep the target's values. Points of a CGeoElement are in hundredths
// of a map unit; converting to 3D divides by 100 (CComplexPt3D).
//
// Threads: one thread at a time may change an object; any number may read
// one that nobody changes.
#pragma once

#include "app/map/style/StyleInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

class Attribute;

// A look that applies only within a range of scale levels.
struct tag_DiffLevel {
    int maxLevel = -1;     // "maxl"
    int minLevel = -1;     // "minl"
    int sideColor = 0;     // "scolor"
    int normalStyle = -1;  // "nst"
    int focusStyle = -1;   // "fst"
    int color = 0;         // "color", else the element's
    int width = 0;         // "width", else the element's
    int arrow = 0;         // "arrow", else the element's

    // Reads one level bundle; absent keys take the defaults above, and the
    // color, width and arrow of element.
    void Read(const CVBundle& level, const Attribute& element);
    bool operator==(const tag_DiffLevel& o) const;
};

class Attribute {
public:
    Attribute() = default;
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute& other);
    virtual ~Attribute() = default;

    CVString m_strUserData;  // "ud"
    int m_nIn = 0;           // "in"
    int m_nDirection = -1;   // "dir"
    int m_nType = 0;         // "ty"
    int m_nReserved1 = 0;
    int m_nOf = 0;  // "of"
    int m_nReserved2 = 0;
    int m_nReserved3 = 0;
    int m_nNormalStyle = 0;  // "nst"
    int m_nFocusStyle = 0;   // "fst"
    int m_nCli = 0;          // "cli"
    CVString m_strText;      // "tx"
    CVString m_strText2;     // not copied
    CVPoint m_point;
    int m_nReserved4 = 0;  // not copied
    CVBundle m_extParam;   // "extparam"
    CVString m_strText3;
    int m_nAlign = 0;                // "align"
    int m_nDash = 0;                 // "dash"
    int m_nDashStyle = 0;            // "style" / "dashsty"
    int m_nArrow = 0;                // "style" / "arrow"
    int m_nSmooth = 0;               // "style" / "smooth"
    int m_nWidth = 0;                // "style" / "width"
    int m_nColor = 0;                // "style" / "color"
    int m_nSideColor = 0;            // "style" / "scolor"
    int m_nReserved5 = 0;
    int m_nCancelSmooth = 0;          // "cancelSmooth"
    int m_nCancelDataReduction = 0;   // "cancelDataReduction"
    CVArray<tag_DiffLevel> m_levelStyles;  // "difflevel"
    int m_nReserved6 = 0;  // not copied
};

// A 2D element: its look and its point set (one point, a polyline or a
// polygon, possibly in several parts).
class CGeoElement {
public:
    CGeoElement() = default;
    CGeoElement(const CGeoElement& other) = default;
    CGeoElement& operator=(const CGeoElement& other);
    virtual ~CGeoElement();

    Attribute m_attr;
    CComplexPt m_geoPt;
};

// An element prepared for drawing: the drawing layers fill everything after
// the attribute (image-group keys of its icons and text, and the text style
// as a font style).
class CGeoElement3D {
public:
    CGeoElement3D() = default;
    CGeoElement3D(const CGeoElement3D& other) = default;
    CGeoElement3D& operator=(const CGeoElement3D& other) = default;
    // The attribute, and the 2D points converted; other fields stay.
    CGeoElement3D& operator=(const CGeoElement& element);
    virtual ~CGeoElement3D();

    Attribute m_attr;
    CVString m_strNormalIconKey;
    CVString m_strFocusIconKey;
    CComplexPt3D m_geoPt3D;
    CVString m_strTextKey;
    CVString m_strText;
    tagMapDisFontStyle m_textStyle;
};

struct tagDataset {
    int m_header[4] = {0, 0, 0, 0};
    CVArray<CGeoElement> m_elements;
};

class CDataset3D {
public:
    CDataset3D() = default;
    CDataset3D(const CDataset3D&) = delete;
    CDataset3D& operator=(const CDataset3D&) = delete;
    ~CDataset3D();

    // Clear, then the header and one 3D element per element of the dataset.
    CDataset3D& operator=(const tagDataset& dataset);
    // Destroys every element and frees the array.
    void Clear();

    int m_header[4] = {0, 0, 0, 0};
    CVArray<CGeoElement3D> m_elements;
};

// An element identified within its layer (picking).
class CLayerObjID {
public:
    CLayerObjID() = default;
    CLayerObjID(const CLayerObjID& other) = default;
    CLayerObjID& operator=(const CLayerObjID& other);

    int m_nLead1 = 0;
    int m_nLead2 = 0;
    CGeoElement3D m_element;
    int m_nTrail1 = 0;
    int m_nTrail2 = 0;
};
