// Text conversion, URL encoding and base64 against fixtures written by
// python3 (fixtures/make_fixtures.py).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/vitest/text.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace {

std::string ReadFile(const std::string& name) {
    std::ifstream in("fixtures/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << name;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// (hex input, expected output) rows of a fixture table.
std::vector<std::pair<std::string, std::string>> ReadTable(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(ReadFile(name));
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        rows.emplace_back(FromHex(line.substr(0, tab)), line.substr(tab + 1));
    }
    return rows;
}

using vitest::Narrow;

TEST(TextCodec, Utf16ToUtf8AndBackIsByteExact) {
    std::string utf16 = ReadFile("text.utf16le");
    std::string utf8 = ReadFile("text.utf8");
    ASSERT_EQ(utf16.size() % 2, 0u);
    std::vector<unsigned short> units(utf16.size() / 2 + 1, 0);
    for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        units[i / 2] = static_cast<unsigned short>(static_cast<unsigned char>(utf16[i]) |
                                                   (static_cast<unsigned char>(utf16[i + 1]) << 8));
    }
    CVString text(units.data(), static_cast<int>(units.size() - 1));

    // UTF-16 -> UTF-8 equals Python's bytes, through every entry point.
    int need = CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    ASSERT_EQ(need, static_cast<int>(utf8.size()));
    std::vector<char> buf(need + 1, 'x');
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(text, buf.data(), need + 1), need);
    EXPECT_EQ(std::string(buf.data()), utf8);
    char* block = CVCMMap::ToString(0, text);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), utf8);
    CVMem::Deallocate(block);
    int n = CVCMMap::WideCharToMultiByte(65001, text, text.GetLength(), nullptr, 0);
    ASSERT_EQ(n, need);
    std::vector<char> wbuf(n);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(65001, text, text.GetLength(), wbuf.data(), n), n);
    EXPECT_EQ(std::string(wbuf.data(), n), utf8);

    // UTF-8 -> UTF-16 gives the original units back.
    CVString back = CVCMMap::Utf8ToUnicode(utf8.c_str());
    EXPECT_EQ(back, text);
    EXPECT_EQ(CVString(utf8.c_str()), text);
    int m = CVCMMap::MultiByteToWideChar(0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    ASSERT_EQ(m, text.GetLength());
    std::vector<unsigned short> ubuf(m);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(0, utf8.data(), static_cast<int>(utf8.size()), ubuf.data(), m), m);
    EXPECT_EQ(std::memcmp(ubuf.data(), units.data(), m * 2), 0);
}

TEST(TextCodec, SizeQueriesNeverWritePastTheBuffer) {
    CVString text(u"\u5730\u56FEab");  // 3 + 3 + 1 + 1 bytes
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, text, -1, nullptr, 0), 9) << "-1 converts and counts the NUL";
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, text, -1, buf, 8), 0) << "too small: nothing written";
    EXPECT_EQ(buf[0], '#');
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(0, text, -1, buf, 9), 9);
    EXPECT_STREQ(buf,
                 "\xE5\x9C\xB0\xE5\x9B\xBE"
                 "ab");
    EXPECT_EQ(CVCMMap::WideCharToMultiByte(936, text, -1, buf, 9), 0) << "unknown code page";

    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(text, buf, 5), 3) << "whole characters only";
    EXPECT_STREQ(buf, "\xE5\x9C\xB0");
    EXPECT_EQ(buf[4], '#');
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(text, buf, 0), 0);
    EXPECT_EQ(buf[0], '\xE5');

    unsigned short wbuf[4] = {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(65001, "\xF0\x9F\x98\x80", 4, wbuf, 1), 0)
        << "a pair does not fit in one unit";
    EXPECT_EQ(wbuf[0], 0xAAAA);
    EXPECT_EQ(CVCMMap::MultiByteToWideChar(65001, "\xF0\x9F\x98\x80", -1, wbuf, 3), 3);
    EXPECT_EQ(wbuf[0], 0xD83D);
    EXPECT_EQ(wbuf[1], 0xDE00);
    EXPECT_EQ(wbuf[2], 0);
}

TEST(TextCodec, InvalidUtf8BecomesReplacementCharacter) {
    struct Case {
        const char* bytes;
        std::u16string expect;
    } cases[] = {
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE4\xB8", u"\uFFFD"},                  // truncated sequence: one replacement
        {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xE4\xB8\xADx", u"\u4E2Dx"},
    };
    for (const Case& c : cases) {
        CVString s = CVCMMap::Utf8ToUnicode(c.bytes);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), s.GetLength()), c.expect) << c.bytes;
    }
    int len = -1;
    char* copy = CVCMMap::Utf8ToAnsic("ok\xFF\xE4\xB8\xAD", -1, len);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(len, 8);
    EXPECT_STREQ(copy, "ok\xEF\xBF\xBD\xE4\xB8\xAD");
    CVMem::Deallocate(copy);
    EXPECT_EQ(CVCMMap::Utf8ToAnsic(nullptr, 3, len), nullptr);
    EXPECT_EQ(len, 0);
    // A lone surrogate encodes as U+FFFD.
    unsigned short lone[] = {'a', 0xD800, 'b', 0};
    char out[8];
    EXPECT_EQ(CVCMMap::UnicodeToUtf8(CVString(lone), out, sizeof out), 5);
    EXPECT_STREQ(out,
                 "a\xEF\xBF\xBD"
                 "b");
}

TEST(UrlEncode, MatchesPythonQuote) {
    auto rows = ReadTable("urlencode.tsv");
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        EXPECT_EQ(Narrow(CVCMMap::UrlEncode(row.first.c_str())), row.second) << row.second;
        EXPECT_EQ(Narrow(CVCMMap::UrlEncode(CVString(row.first.c_str()))), row.second) << row.second;
    }
    EXPECT_EQ(Narrow(CVCMMap::UrlEncode("a\0b", 3)), "a%00b");
}

TEST(Base64, EncodeMatchesPythonAndDecodesBack) {
    auto rows = ReadTable("base64.tsv");
    ASSERT_GE(rows.size(), 10u);
    for (const auto& row : rows) {
        const std::string& bytes = row.first;
        int n = static_cast<int>(bytes.size());
        EXPECT_EQ(encode(nullptr, bytes.data(), n), static_cast<int>(row.second.size()));
        std::vector<char> text(row.second.size() + 1, '#');
        EXPECT_EQ(encode(text.data(), bytes.data(), n, 0), static_cast<int>(row.second.size()));
        EXPECT_EQ(std::string(text.data()), row.second);

        std::vector<char> back(bytes.size() + 3);
        EXPECT_EQ(decode(back.data(), row.second.c_str(), static_cast<int>(row.second.size())), n) << row.second;
        EXPECT_EQ(std::string(back.data(), n), bytes);
    }
}

TEST(Base64, DecodeReportsInvalidInputAndLeavesTheBuffer) {
    const char* invalid[] = {"Zm9v!", "Z", "Zm9vY", "Zg=", "Z===", "Zg==Zg==", "Zm=v", "=Zm9", "Zm9v\x80"};
    for (const char* s : invalid) {
        char out[16];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(decode(out, s, -1), -1) << s;
        EXPECT_EQ(out[0], '#') << s;
    }
    struct Ok {
        const char* text;
        const char* bytes;
    } ok[] = {
        {"Zm9v\r\nYmFy", "foobar"},  // wrapped lines
        {"Zg", "f"},                 // padding left out
        {"Zm8", "fo"},
        {"-_8=", "\xFB\xFF"},  // URL-safe alphabet
        {"", ""},
    };
    for (const Ok& c : ok) {
        char out[16] = {};
        int n = decode(out, c.text, -1);
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.bytes))) << c.text;
        EXPECT_EQ(std::string(out, n > 0 ? n : 0), c.bytes) << c.text;
    }
    char url[8];
    EXPECT_EQ(encode(url, "\xFB\xFF", 2, 1), 4);
    EXPECT_STREQ(url, "-_8=");
    EXPECT_EQ(encode(url, "x", -1), 0);
    EXPECT_STREQ(url, "");
    EXPECT_EQ(_tavmo_vi::encode(url, "f", 1), 4);
}

}  // namespace
