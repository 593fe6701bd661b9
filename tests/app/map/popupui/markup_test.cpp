// The template reader: what loads, what fails with which message, the
// in-place decoding, the attribute view and the limits on outside input.
#include "app/map/popupui/Markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/popupui/PopTypes.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CharNext;
using _tavmo_framework::CMarkup;
using _tavmo_framework::CMarkupNode;

namespace {

std::string Error(const CMarkup& m) {
    char buf[100];
    m.GetLastErrorMessage(buf, sizeof(buf));
    return buf;
}

struct LoadCase {
    const char* name;
    const char* text;
    bool ok;
    const char* error;  // expected message when !ok ("" for none)
};

class MarkupLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(MarkupLoad, ResultAndMessage) {
    const LoadCase& c = GetParam();
    CMarkup m;
    EXPECT_EQ(m.Load(c.text), c.ok) << c.text;
    EXPECT_EQ(m.IsValid(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(Error(m), c.error);
        EXPECT_FALSE(m.GetRoot().IsValid());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupLoad,
    ::testing::Values(LoadCase{"NineCharactersRefused", "<a/>     ", false, ""},
                      LoadCase{"TenCharactersParsed", "<a/>      ", true, ""},
                      LoadCase{"SingleQuotesRefused", "<a x='1'/>  ", false, "Expected attribute value"},
                      LoadCase{"TextAfterChild", "<a><b/>text</a>", false, "Expected start tag"},
                      LoadCase{"WrongEndTag", "<a><b>x</c></a>", false, "Unmatched closing tag"},
                      LoadCase{"EndTagLongerName", "<a><b>x</bb></a>", false, "Unmatched closing tag"},
                      LoadCase{"EndTagWithoutClose", "<a><b>x</b  ", false, "Unmatched closing tag"},
                      LoadCase{"UnterminatedTwoLevelsDeep", "<r><c><g>text", false, "Expected end-tag start"},
                      LoadCase{"NameRunsToEnd", "<abcdefghij", false, "Error parsing element name"},
                      LoadCase{"BadStartTagClose", "<a x=\"1\" ? >   ", false, "Error while parsing attributes"},
                      LoadCase{"AttributeWithoutValue", "<a x >       ", false, "Error while parsing attributes"},
                      LoadCase{"AttributeStringOpen", "<a x=\"1234567", false, "Error while parsing attribute string"},
                      LoadCase{"NameThenJunk", "<a#b>      ", false, "Error while parsing attributes"},
                      LoadCase{"OnlyComment", "<!-- nothing here -->", true, ""},
                      LoadCase{"StartTagClosingMissing", "<a x=\"1\"/ b>", false, "Expected start-tag closing"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(Markup, EntitiesDecodeAndOthersStay) {
    CMarkup m;
    ASSERT_TRUE(m.Load("<a t=\"&amp;&lt;&gt;&quot;&apos;|&#65;|&x\">&lt;b&gt; &amp c</a>"));
    CMarkupNode root = m.GetRoot();
    EXPECT_STREQ(root.GetAttributeValue("t"), "&<>\"'|&#65;|&x");
    EXPECT_STREQ(root.GetValue(), "<b> &amp c");
    // The shortened value still lets the attribute view walk past it.
    EXPECT_EQ(root.GetAttributeCount(), 1);
}

TEST(Markup, CommentsAndDeclarationSkipped) {
    CMarkup m;
    ASSERT_TRUE(m.Load("<?xml version=\"1.0\"?>\n<!-- a <comment> -->\n<root k=\"v\"><!-- inner --><c/></root>"));
    CMarkupNode root = m.GetRoot();
    ASSERT_TRUE(root.IsValid());
    EXPECT_STREQ(root.GetName(), "root");
    EXPECT_STREQ(root.GetAttributeValue("k"), "v");
    EXPECT_STREQ(root.GetChild().GetName(), "c");
    EXPECT_FALSE(root.GetChild().HasSiblings());
}

TEST(Markup, OpenElementsEndWithTheText) {
    CMarkup m;
    ASSERT_TRUE(m.Load("<root><child>some text"));
    CMarkupNode root = m.GetRoot();
    EXPECT_STREQ(root.GetName(), "root");
    CMarkupNode child = root.GetChild();
    ASSERT_TRUE(child.IsValid());
    EXPECT_STREQ(child.GetName(), "child");
    EXPECT_STREQ(child.GetValue(), "some text");
    EXPECT_STREQ(child.GetParent().GetName(), "root");
}

TEST(Markup, TreeLinksAndLookups) {
    CMarkup m;
    ASSERT_TRUE(m.Load("<r><a x=\"1\" y=\"2\">va</a><b/><a z=\"3\"/></r><s/>"));
    CMarkupNode root = m.GetRoot();
    EXPECT_TRUE(root.HasChildren());
    EXPECT_TRUE(root.HasSiblings());
    EXPECT_STREQ(root.GetSibling().GetName(), "s");
    CMarkupNode a = root.GetChild("a");
    EXPECT_STREQ(a.GetAttributeValue("y"), "2");
    EXPECT_STREQ(a.GetValue(), "va");
    EXPECT_FALSE(root.GetChild("A").IsValid());  // case-sensitive
    EXPECT_STREQ(a.GetSibling().GetSibling().GetAttributeValue("z"), "3");
    EXPECT_STREQ(a.GetAttributeValue("missing"), "");
    EXPECT_STREQ(a.GetAttributeName(5), "");
    char buf[4];
    EXPECT_TRUE(a.GetAttributeValue("x", buf, sizeof(buf)));
    EXPECT_STREQ(buf, "1");
    EXPECT_FALSE(a.GetAttributeValue("q", buf, sizeof(buf)));

    CMarkupNode invalid;
    EXPECT_EQ(invalid.GetAttributeValue("x"), nullptr);
    EXPECT_EQ(invalid.GetName(), nullptr);
    EXPECT_FALSE(invalid.GetChild().IsValid());
}

TEST(Markup, AttributesBeyondSixtyFourHidden) {
    std::string text = "<a";
    for (int i = 0; i < 70; ++i) text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    text += "/>";
    CMarkup m;
    ASSERT_TRUE(m.Load(text.c_str()));
    CMarkupNode root = m.GetRoot();
    EXPECT_EQ(root.GetAttributeCount(), 64);
    EXPECT_STREQ(root.GetAttributeValue("k63"), "63");
    EXPECT_STREQ(root.GetAttributeValue("k64"), "");
}

TEST(Markup, ErrorLocationIsTheTextAtTheFailure) {
    CMarkup m;
    ASSERT_FALSE(m.Load("<a><b>x</c> and the rest of a rather long template text</a>"));
    char loc[50];
    m.GetLastErrorLocation(loc, sizeof(loc));
    EXPECT_EQ(std::string(loc), std::string("c> and the rest of a rather long template text</a").substr(0, 49));
}

// Nesting is bounded so recursion stays bounded: 64 levels load, 65 do not.
TEST(Markup, NestingDeeperThanSixtyFourRefused) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e>";
        for (int i = 0; i < depth; ++i) s += "</e>";
        return s;
    };
    CMarkup m;
    EXPECT_TRUE(m.Load(nested(64).c_str()));
    EXPECT_FALSE(m.Load(nested(65).c_str()));
    EXPECT_EQ(Error(m), "Nesting too deep");
}

TEST(Markup, OversizedTextRefused) {
    std::string text = "<a>" + std::string(CMarkup::kMaxText, 'x') + "</a>";
    CMarkup m;
    EXPECT_FALSE(m.Load(text.c_str()));
    EXPECT_TRUE(m.Load(("<a>" + std::string(1000, 'x') + "</a>").c_str()));
}

// A lead byte of a 3-byte sequence right before the NUL: the parser and
// CharNext stop at the NUL (ASan catches a read past the copy).
TEST(Markup, TruncatedMultiByteSequenceReadsNothingPastTheEnd) {
    const char exact[] = {'<', 'a', '>', 'x', 'x', 'x', 'x', 'x', 'x', '\xE4', '\0'};
    CMarkup m;
    EXPECT_TRUE(m.Load(exact));
    EXPECT_STREQ(m.GetRoot().GetValue(), "xxxxxx\xE4");
    const char inComment[] = {'<', '!', '-', '-', ' ', ' ', ' ', ' ', ' ', '\xF0', '\0'};
    EXPECT_TRUE(m.Load(inComment));

    EXPECT_EQ(CharNext(static_cast<const char*>(nullptr)), nullptr);
    const char end[] = "";
    EXPECT_EQ(CharNext(end), nullptr);
    const char lead[] = {'\xE4', '\0'};
    EXPECT_EQ(CharNext(lead), lead + 1);
    const char full[] = "\xE4\xB8\xAD!";
    EXPECT_EQ(CharNext(full), full + 3);
    const char two[] = "\xC3\xA9";
    EXPECT_EQ(CharNext(two), two + 2);
}

TEST(Markup, FailedLoadReleasesAndFreesEverything) {
    const long before = CVMem::LiveBlocks();
    {
        CMarkup m;
        ASSERT_TRUE(m.Load("<a><b/></a>      "));
        EXPECT_FALSE(m.Load("<a><b></c></a>     "));
        EXPECT_FALSE(m.IsValid());
        EXPECT_TRUE(m.Load("<a><b/></a>      "));
        EXPECT_FALSE(m.LoadFromFile("/etc/hosts", 0));
        EXPECT_FALSE(m.IsValid());
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(Markup, ElementRecordsGrowPastTheFirstReserve) {
    std::string text = "<r>";
    for (int i = 0; i < 1200; ++i) text += "<c/>";
    text += "</r>";
    CMarkup m;
    ASSERT_TRUE(m.Load(text.c_str()));
    int count = 0;
    for (CMarkupNode c = m.GetRoot().GetChild(); c.IsValid(); c = c.GetSibling()) ++count;
    EXPECT_EQ(count, 1200);
}

}  // namespace
