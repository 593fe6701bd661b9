// XML reader: the tree is well formed (attributes hold at most one text,
// texts and comments hold nothing), every node's text is a piece of the
// input, the same text read from a UTF-16 file gives the same tree, and
// freeing a document gives back every block.
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VXml.h"

using namespace _tavmo_vi;

namespace {

std::u16string Units(const CVString& s) {
    const unsigned short* p = s;
    return std::u16string(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(s.GetLength()));
}

// Checks the invariants below node and appends a dump of the chain.
void Walk(const tag_XML_NodeInfo* node, const std::u16string& input, std::u16string& dump, int depth) {
    for (; node != nullptr; node = node->next) {
        FUZZ_CHECK(node->type >= XML_ELEMENT_NODE && node->type <= XML_COMMENT_NODE);
        std::u16string text = Units(node->text);
        FUZZ_CHECK(input.find(text) != std::u16string::npos);
        if (node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE) FUZZ_CHECK(node->children == nullptr);
        if (node->type == XML_ATTRIBUTE_NODE && node->children) {
            FUZZ_CHECK(node->children->type == XML_TEXT_NODE && node->children->next == nullptr);
        }
        dump += static_cast<char16_t>('0' + node->type);
        dump += text;
        dump += u'\x01';
        if (node->children) {
            dump += u'[';
            Walk(node->children, input, dump, depth + 1);
            dump += u']';
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    const long start = CVMem::LiveBlocks();
    const std::string path = fuzzsupport::TempDir() + "/in.xml";
    {
        CVString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
        // The reader stops at the first NUL.
        std::u16string input = Units(text);
        input = input.substr(0, input.find(u'\0'));
        tag_XML_NodeInfo* doc = xmlParseBuff(text);
        std::u16string dump;
        Walk(doc, input, dump, 0);
        xmlFreeDoc(doc);

        // The same units as a UTF-16 file with its mark.
        FILE* f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fputc(0xFF, f);
        std::fputc(0xFE, f);
        for (char16_t c : input) {
            std::fputc(c & 0xFF, f);
            std::fputc(c >> 8, f);
        }
        std::fclose(f);
        CVString p(path.c_str());
        doc = xmlParseFile(p);
        std::u16string again;
        Walk(doc, input, again, 0);
        xmlFreeDoc(doc);
        FUZZ_CHECK(again == dump);

        // The raw bytes as a file (UTF-8 or 8-bit text by its first bytes).
        f = std::fopen(path.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        doc = xmlParseFile(p);
        for (tag_XML_NodeInfo* n = doc; n; n = n->next)
            FUZZ_CHECK(n->type >= XML_ELEMENT_NODE && n->type <= XML_COMMENT_NODE);
        xmlFreeDoc(doc);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
