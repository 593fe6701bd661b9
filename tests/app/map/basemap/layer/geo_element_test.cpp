// The geometry records: partial attribute copies, level styles read from
// bundles, datasets converted to 3D and picking ids.
#include <gtest/gtest.h>

#include "app/map/basemap/layer/GeoElement.h"
#include "vi/vos/VMem.h"

namespace {

Attribute Sample(int n) {
    Attribute a;
    a.m_strUserData = CVString("user");
    a.m_nIn = n;
    a.m_nDirection = 3;
    a.m_nType = 7;
    a.m_nReserved1 = 11;
    a.m_nNormalStyle = 101 + n;
    a.m_nFocusStyle = 202;
    a.m_strText = CVString("label");
    a.m_strText2 = CVString("second");
    a.m_point = CVPoint(5, 6);
    a.m_nReserved4 = 44;
    a.m_extParam.SetInt(CVString("k"), 9);
    a.m_strText3 = CVString("third");
    a.m_nDashStyle = 2;
    a.m_nWidth = 12;
    a.m_nColor = 0x112233;
    a.m_nReserved5 = 55;
    a.m_nCancelSmooth = 1;
    a.m_nReserved6 = 66;
    tag_DiffLevel level;
    level.maxLevel = 18;
    level.minLevel = 10;
    level.color = 0xFF;
    a.m_levelStyles.Add(level);
    level.maxLevel = 9;
    a.m_levelStyles.Add(level);
    return a;
}

// The fields a copy carries.
void ExpectCopied(const Attribute& got, const Attribute& want) {
    EXPECT_EQ(got.m_strUserData, want.m_strUserData);
    EXPECT_EQ(got.m_nIn, want.m_nIn);
    EXPECT_EQ(got.m_nDirection, want.m_nDirection);
    EXPECT_EQ(got.m_nType, want.m_nType);
    EXPECT_EQ(got.m_nReserved1, want.m_nReserved1);
    EXPECT_EQ(got.m_nNormalStyle, want.m_nNormalStyle);
    EXPECT_EQ(got.m_nFocusStyle, want.m_nFocusStyle);
    EXPECT_EQ(got.m_strText, want.m_strText);
    EXPECT_EQ(got.m_point, want.m_point);
    EXPECT_EQ(got.m_extParam, want.m_extParam);
    EXPECT_EQ(got.m_strText3, want.m_strText3);
    EXPECT_EQ(got.m_nDashStyle, want.m_nDashStyle);
    EXPECT_EQ(got.m_nWidth, want.m_nWidth);
    EXPECT_EQ(got.m_nColor, want.m_nColor);
    EXPECT_EQ(got.m_nReserved5, want.m_nReserved5);
    EXPECT_EQ(got.m_nCancelSmooth, want.m_nCancelSmooth);
    ASSERT_EQ(got.m_levelStyles.GetSize(), want.m_levelStyles.GetSize());
    for (int i = 0; i < got.m_levelStyles.GetSize(); ++i) EXPECT_TRUE(got.m_levelStyles[i] == want.m_levelStyles[i]) << i;
}

TEST(GeoRecords, AttributeCopyLeavesOutTheSecondTextAndTwoReservedInts) {
    const Attribute source = Sample(1);
    Attribute copied(source);
    ExpectCopied(copied, source);
    EXPECT_TRUE(copied.m_strText2.IsEmpty());
    EXPECT_EQ(copied.m_nReserved4, 0);
    EXPECT_EQ(copied.m_nReserved6, 0);

    Attribute assigned;
    assigned.m_strText2 = CVString("kept");
    assigned.m_nReserved6 = 3;
    assigned.m_extParam.SetInt(CVString("stale"), 1);
    assigned = source;
    ExpectCopied(assigned, source);
    EXPECT_EQ(assigned.m_strText2, CVString("kept"));
    EXPECT_EQ(assigned.m_nReserved6, 3);
    EXPECT_FALSE(assigned.m_extParam.ContainsKey(CVString("stale"))) << "extra parameters replaced";

    Attribute& self = assigned;
    assigned = self;
    ExpectCopied(assigned, source);

    const Attribute fresh;
    EXPECT_EQ(fresh.m_nDirection, -1);
    EXPECT_EQ(fresh.m_nType, 0);
}

TEST(GeoRecords, LevelStyleDefaultsComeFromTheTableAndTheElement) {
    Attribute element;
    element.m_nColor = 0x445566;
    element.m_nWidth = 10;
    element.m_nArrow = 1;
    tag_DiffLevel level;
    CVBundle empty;
    level.Read(empty, element);
    EXPECT_EQ(level.maxLevel, -1);
    EXPECT_EQ(level.minLevel, -1);
    EXPECT_EQ(level.sideColor, 0);
    EXPECT_EQ(level.normalStyle, -1);
    EXPECT_EQ(level.focusStyle, -1);
    EXPECT_EQ(level.color, 0x445566);
    EXPECT_EQ(level.width, 10);
    EXPECT_EQ(level.arrow, 1);

    CVBundle b;
    b.SetInt(CVString("maxl"), 19);
    b.SetInt(CVString("minl"), 4);
    b.SetInt(CVString("width"), 3);
    b.SetInt(CVString("fst"), 8);
    level.Read(b, element);
    EXPECT_EQ(level.maxLevel, 19);
    EXPECT_EQ(level.minLevel, 4);
    EXPECT_EQ(level.width, 3);
    EXPECT_EQ(level.focusStyle, 8);
    EXPECT_EQ(level.normalStyle, -1);
    EXPECT_EQ(level.color, 0x445566);
}

TEST(GeoRecords, DatasetOfThreeOverFiveLeavesThreeConvertedElements) {
    const long blocks = CVMem::LiveBlocks();
    {
        CDataset3D set;
        set.m_header[0] = 99;
        ASSERT_TRUE(set.m_elements.SetSize(5));
        for (int i = 0; i < 5; ++i) {
            set.m_elements[i].m_strTextKey = CVString("old");
            set.m_elements[i].m_textStyle.nSize = 30;
            set.m_elements[i].m_strNormalIconKey = CVString("icon");
        }
        tagDataset data;
        data.m_header[0] = 1;
        data.m_header[3] = 4;
        ASSERT_TRUE(data.m_elements.SetSize(3));
        for (int i = 0; i < 3; ++i) {
            data.m_elements[i].m_attr = Sample(i);
            data.m_elements[i].m_geoPt = CComplexPt(100 * (i + 1), 250);
        }
        set = data;
        EXPECT_EQ(set.m_header[0], 1);
        EXPECT_EQ(set.m_header[3], 4);
        ASSERT_EQ(set.m_elements.GetSize(), 3);
        for (int i = 0; i < 3; ++i) {
            const CGeoElement3D& e = set.m_elements[i];
            ExpectCopied(e.m_attr, data.m_elements[i].m_attr);
            EXPECT_TRUE(e.m_strNormalIconKey.IsEmpty());
            EXPECT_TRUE(e.m_strFocusIconKey.IsEmpty());
            EXPECT_TRUE(e.m_strTextKey.IsEmpty());
            EXPECT_TRUE(e.m_strText.IsEmpty());
            EXPECT_EQ(e.m_textStyle.nSize, 0);
            EXPECT_EQ(e.m_textStyle.clrText, 0u);
            ASSERT_EQ(e.m_geoPt3D.GetPointCount(), 1);
            const _VPoint3 p = (*e.m_geoPt3D.GetPart(0))[0];
            EXPECT_EQ(p.x, i + 1) << "hundredths to map units";
            EXPECT_EQ(p.y, 2);
            EXPECT_EQ(p.z, 0);
        }
        set.Clear();
        EXPECT_EQ(set.m_elements.GetSize(), 0);
        EXPECT_EQ(set.m_elements.GetCapacity(), 0);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
}

TEST(GeoRecords, ElementAssignmentKeepsThe3DFieldsAndObjectIdsCopyWhole) {
    CGeoElement flat;
    flat.m_attr = Sample(2);
    flat.m_geoPt = CComplexPt(300, 400);
    CGeoElement3D e;
    e.m_strTextKey = CVString("text-key");
    e.m_textStyle.nKind = MAPDIS_FONT;
    e = flat;
    ExpectCopied(e.m_attr, flat.m_attr);
    EXPECT_EQ(e.m_strTextKey, CVString("text-key"));
    EXPECT_EQ(e.m_textStyle.nKind, MAPDIS_FONT);
    EXPECT_EQ(e.m_geoPt3D.GetPointCount(), 1);

    CGeoElement again;
    again = flat;
    ExpectCopied(again.m_attr, flat.m_attr);
    EXPECT_TRUE(again.m_geoPt == flat.m_geoPt);

    CLayerObjID id;
    id.m_nLead1 = 1;
    id.m_nLead2 = 2;
    id.m_nTrail1 = 3;
    id.m_nTrail2 = 4;
    id.m_element = e;
    id.m_element.m_strNormalIconKey = CVString("n");
    id.m_element.m_strFocusIconKey = CVString("f");
    id.m_element.m_strText = CVString("t");
    CLayerObjID other;
    other = id;
    EXPECT_EQ(other.m_nLead1, 1);
    EXPECT_EQ(other.m_nLead2, 2);
    EXPECT_EQ(other.m_nTrail1, 3);
    EXPECT_EQ(other.m_nTrail2, 4);
    ExpectCopied(other.m_element.m_attr, id.m_element.m_attr);
    EXPECT_EQ(other.m_element.m_strNormalIconKey, CVString("n"));
    EXPECT_EQ(other.m_element.m_strFocusIconKey, CVString("f"));
    EXPECT_EQ(other.m_element.m_strTextKey, CVString("text-key"));
    EXPECT_EQ(other.m_element.m_strText, CVString("t"));
    EXPECT_EQ(other.m_element.m_textStyle.nKind, MAPDIS_FONT);
    EXPECT_EQ(other.m_element.m_geoPt3D.GetPointCount(), 1);
}

}  // namespace
