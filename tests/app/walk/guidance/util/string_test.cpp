#include <gtest/gtest.h>

#include <string>

#include "app/walk/guidance/util/walk_naviengine_string.h"
#include "vi/vos/VMem.h"

using walk_navi::CNaviAString;

namespace {

std::string Text(const CNaviAString& s) { return s.GetBuffer() ? s.GetBuffer() : "<null>"; }

}  // namespace

TEST(NaviAString, EmptyFormsAndAssignment) {
    CNaviAString none;
    CNaviAString blank("");
    for (const CNaviAString* s : {&none, &blank}) {
        EXPECT_EQ(s->GetLength(), 0);
        EXPECT_EQ(s->IsEmpty(), 1);
        EXPECT_EQ(s->Compare(""), 0);
        EXPECT_EQ(s->IsEmpty2(), 0);
    }
    EXPECT_EQ(none.GetBuffer(), nullptr);
    ASSERT_NE(blank.GetBuffer(), nullptr);
    EXPECT_LT(blank.Compare("a"), 0);  // a one-byte buffer compares by bytes
    EXPECT_EQ(none.Compare("a"), 1);   // a null buffer does not

    CNaviAString s("abc");
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(Text(s), "abc");
    s = "";
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s += "xy";
    EXPECT_EQ(Text(s), "xy");
    s += s;
    EXPECT_EQ(Text(s), "xyxy");
    const CNaviAString& alias = s;
    s = alias;
    EXPECT_EQ(Text(s), "xyxy");
    CNaviAString copy(s);
    EXPECT_EQ(Text(copy), "xyxy");
    EXPECT_EQ(copy[1], 'y');
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(CNaviAString("\xe7").operator[](0), 0xE7);
}

TEST(NaviAString, PiecesAndSearch) {
    const CNaviAString t("abcdef");
    struct {
        int start, count;
        const char* want;
    } mids[] = {{2, 3, "cde"}, {4, 10, "ef"}, {6, 1, "<null>"}, {0, 0, "<null>"}, {-0, 6, "abcdef"}};
    for (const auto& c : mids) {
        CNaviAString out("old");
        t.Mid(c.start, c.count, out);
        EXPECT_EQ(Text(out), c.want) << c.start << "," << c.count;
    }
    EXPECT_EQ(Text(t.Mid(1, 3)), "bcd");
    EXPECT_EQ(Text(t.Mid(3, 3)), "<null>");
    struct {
        int n;
        const char* left;
        const char* right;
    } ends[] = {{2, "ab", "ef"}, {10, "abcdef", "abcdef"}, {-1, "<null>", "<null>"}, {0, "<null>", "<null>"}};
    for (const auto& c : ends) {
        CNaviAString l, r;
        t.Left(c.n, l);
        t.Right(c.n, r);
        EXPECT_EQ(Text(l), c.left) << c.n;
        EXPECT_EQ(Text(r), c.right) << c.n;
    }
    CNaviAString self("abcdef");
    self.Mid(1, 2, self);  // its own out: the piece is taken before out is replaced
    EXPECT_EQ(Text(self), "bc");

    EXPECT_EQ(t.Find('c', -5), 2);
    EXPECT_EQ(t.Find('c', 6), -1);
    EXPECT_EQ(t.Find('z', 0), -1);
    EXPECT_EQ(CNaviAString().Find('a', 0), -1);
    EXPECT_EQ(CNaviAString("abca").RFind('a'), 3);
    EXPECT_EQ(t.RFind('z'), -1);
    EXPECT_EQ(CNaviAString().RFind('a'), -1);
}

TEST(NaviAString, CompareAndTheNullMarker) {
    EXPECT_EQ(CNaviAString("null").IsEmpty2(), 1);
    EXPECT_EQ(CNaviAString("NULL").IsEmpty2(), 0);
    EXPECT_EQ(CNaviAString().Compare(CNaviAString("a")), -1);
    EXPECT_EQ(CNaviAString("a").Compare(CNaviAString()), 1);
    EXPECT_EQ(CNaviAString("").Compare(CNaviAString()), 0);
    EXPECT_LT(CNaviAString("abc").Compare(CNaviAString("abd")), 0);
    EXPECT_EQ(CNaviAString("abc").Compare("abc"), 0);
    EXPECT_GT(CNaviAString("abc").Compare("abb"), 0);
    EXPECT_EQ(CNaviAString("abc").Compare(static_cast<const char*>(nullptr)), 1);
}

TEST(NaviAString, FormatKeepsLongResultsWholeAndFreesEverything) {
    long live = CVMem::LiveBlocks();
    {
        CNaviAString s;
        s.Format("%d-%s", 42, "x");
        EXPECT_EQ(Text(s), "42-x");
        std::string big(700, 'q');
        s.Format("<%s>", big.c_str());
        EXPECT_EQ(Text(s), "<" + big + ">");
        s.Format("%s", "");
        EXPECT_EQ(s.GetBuffer(), nullptr);
        CVMem::SetFailAfter(1);
        s += "lost";
        CVMem::SetFailAfter(0);
        EXPECT_EQ(s.GetBuffer(), nullptr);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}
