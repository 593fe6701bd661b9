#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/vitest/text.h"
#include "temp_dir.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VXml.h"

using namespace _tavmo_vi;

namespace {

using vitest::Utf8;

// E(name)[children] A(name)[value] T(text) C(comment); siblings separated by blanks.
std::string Dump(const tag_XML_NodeInfo* node) {
    std::string out;
    for (; node != nullptr; node = node->next) {
        if (!out.empty()) out += ' ';
        static const char kTypes[] = "ETAC";
        out += kTypes[node->type];
        out += '(' + Utf8(node->text) + ')';
        if (node->children != nullptr) out += '[' + Dump(node->children) + ']';
    }
    return out;
}

struct ParseCase {
    const char* input;
    const char* tree;
};

class XmlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParse, BuildsTheExpectedTree) {
    CVString text(GetParam().input);
    tag_XML_NodeInfo* doc = xmlParseBuff(text);
    EXPECT_EQ(GetParam().tree, Dump(doc));
    xmlFreeDoc(doc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlParse,
    ::testing::Values(
        ParseCase{"<a x='1' y=2>hi</a>", "E(a)[A(x)[T(1)] A(y)[T(2)] T(hi)]"},
        ParseCase{"<?xml version='1.0'?><r/>", "E(?xml)[A(version)[T(1.0)]] E(r)"},
        ParseCase{"<a>b</A><c/>", "E(a)[T(b)] E(c)"},                 // end tags ignore case
        ParseCase{"<a><!-- note --></a>", "E(a)[C( note )]"},
        ParseCase{"<a>x &amp; y</a>", "E(a)[T(x &amp; y)]"},          // no entity decoding
        ParseCase{"<a></b><c/>", "E(a)"},                             // stops at the mismatch
        ParseCase{"hello<a/>", "T(hello) E(a)"},
        ParseCase{"<a>hi \n</a>", "E(a)[T(hi \n)]"},                  // trailing blanks kept
        ParseCase{"<!DOCTYPE html><html lang=\"en\"/>", "C(DOCTYPE html) E(html)[A(lang)[T(en)]]"},
        ParseCase{"<a><![CDATA[x>y]]></a>", "E(a)[C([CDATA[x) T(y]]>)]"},  // cut at the first ">"
        ParseCase{"<a><b k=\"v\"><c/></b>t</a>", "E(a)[E(b)[A(k)[T(v)] E(c)] T(t)]"},
        ParseCase{"<a x=\"open", "E(a)[A(x)]"},                       // value left open at the end
        ParseCase{"<a><!-- open", "E(a)"},                            // comment left open
        ParseCase{"<a><b>", "E(a)[E(b)]"},                            // open elements stay open
        ParseCase{"", ""},
        ParseCase{"   ", ""}));

TEST(Xml, GetPropMatchesExactNameOfAnyNode) {
    CVString text("<a Id='7' id='8'>t</a>");
    tag_XML_NodeInfo* doc = xmlParseBuff(text);
    ASSERT_NE(nullptr, doc);
    const unsigned short lowerId[] = {'i', 'd', 0};
    const unsigned short upperId[] = {'I', 'd', 0};
    const unsigned short missing[] = {'x', 0};
    CVString* v = xmlGetProp(doc, doc->children, lowerId);
    ASSERT_NE(nullptr, v);
    EXPECT_TRUE(*v == "8");
    v = xmlGetProp(doc, doc->children, upperId);
    ASSERT_NE(nullptr, v);
    EXPECT_TRUE(*v == "7");
    EXPECT_EQ(nullptr, xmlGetProp(doc, doc->children, missing));

    EXPECT_FALSE(xmlIsBlankNode(doc));
    EXPECT_TRUE(xmlIsBlankNode(doc->children));
    EXPECT_EQ(nullptr, xmlNodeListGetString(doc, doc, 0));
    tag_XML_NodeInfo* textNode = doc->children->next->next;
    ASSERT_NE(nullptr, xmlNodeListGetString(doc, textNode, 0));
    EXPECT_TRUE(*xmlNodeListGetString(doc, textNode, 0) == "t");
    xmlFreeDoc(doc);
}

TEST(Xml, CreateNodeAppendsAsLastChild) {
    const unsigned short r[] = {'r', 0}, a[] = {'a', 0}, b[] = {'b', 0};
    tag_XML_NodeInfo* root = xmlCreateXMLNode(nullptr, XML_ELEMENT_NODE, r);
    xmlCreateXMLNode(root, XML_TEXT_NODE, a);
    xmlCreateXMLNode(root, XML_COMMENT_NODE, b);
    EXPECT_EQ("E(r)[T(a) C(b)]", Dump(root));
    xmlFreeDoc(root);
}

TEST(Xml, DeepAndWideDocumentsParseAndFreeWithoutRecursion) {
    const int depth = 200000;
    std::string deep;
    for (int i = 0; i < depth; ++i) deep += "<d>";
    CVString text(deep.c_str());
    tag_XML_NodeInfo* doc = xmlParseBuff(text);
    int levels = 0;
    for (tag_XML_NodeInfo* n = doc; n != nullptr; n = n->children) ++levels;
    EXPECT_EQ(depth, levels);
    xmlFreeDoc(doc);

    std::string wide = "<r>";
    for (int i = 0; i < 100000; ++i) wide += "<i v='1'/>";
    wide += "</r>";
    CVString wideText(wide.c_str());
    doc = xmlParseBuff(wideText);
    ASSERT_NE(nullptr, doc);
    int items = 0;
    for (tag_XML_NodeInfo* n = doc->children; n != nullptr; n = n->next) ++items;
    EXPECT_EQ(100000, items);
    xmlFreeDoc(doc);
}

class XmlFile : public ::testing::Test {
protected:
    tag_XML_NodeInfo* ParseBytes(const std::string& bytes) {
        std::string path = dir_ / "doc.xml";
        WriteFileBytes(path, bytes);
        CVString p(path.c_str());
        return xmlParseFile(p);
    }
    std::string ParseDump(const std::string& bytes) {
        tag_XML_NodeInfo* doc = ParseBytes(bytes);
        std::string d = Dump(doc);
        xmlFreeDoc(doc);
        return d;
    }
    TempDir dir_;
};

TEST_F(XmlFile, Utf8MarkAndUtf8DeclarationGiveTheSameTree) {
    const std::string body = "<r k='\xE5\x8C\x97\xE4\xBA\xAC'>\xE6\xB5\xB7\xE6\xB7\x80</r>";
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::string withMark = ParseDump("\xEF\xBB\xBF" + decl + body);
    std::string withDecl = ParseDump(decl + body);
    EXPECT_EQ(withMark, withDecl);
    EXPECT_EQ("E(?xml)[A(version)[T(1.0)] A(encoding)[T(UTF-8)]] E(r)[A(k)[T(北京)] T(海淀)]", withMark);
}

TEST_F(XmlFile, Utf16FileWithMarkParses) {
    std::u16string text = u"<r>北京</r>";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    bytes += 'x';  // an odd trailing byte is dropped
    EXPECT_EQ("E(r)[T(北京)]", ParseDump(bytes));
}

TEST_F(XmlFile, TruncatedUtf8SequenceAtTheEndIsNotDecoded) {
    // The file ends inside a three-byte sequence; the buffer holds exactly
    // the file, so reading past it would trip the address sanitizer.
    tag_XML_NodeInfo* doc = ParseBytes("\xEF\xBB\xBF<r>hi\xE5\x8C");
    ASSERT_NE(nullptr, doc);
    ASSERT_NE(nullptr, doc->children);
    const CVString& t = doc->children->text;
    EXPECT_EQ('h', t.GetAt(0));
    EXPECT_EQ('i', t.GetAt(1));
    for (int i = 2; i < t.GetLength(); ++i) EXPECT_EQ(0xFFFD, t.GetAt(i));  // replaced, never a character
    xmlFreeDoc(doc);

    // Without a mark but with the declaration, likewise.
    doc = ParseBytes("<?xml encoding=\"UTF-8\"?><r>\xE5");
    ASSERT_NE(nullptr, doc);
    ASSERT_NE(nullptr, doc->next);
    ASSERT_NE(nullptr, doc->next->children);
    EXPECT_EQ(0xFFFD, doc->next->children->text.GetAt(0));
    xmlFreeDoc(doc);
}

TEST_F(XmlFile, PlainEightBitFileAndMissingOrEmptyFiles) {
    EXPECT_EQ("E(a)[T(x)]", ParseDump("<a>x</a>"));
    EXPECT_EQ("", ParseDump(""));
    CVString missing((dir_ / "missing.xml").c_str());
    EXPECT_EQ(nullptr, xmlParseFile(missing));
}

}  // namespace
