// Text conversion, URL encoding and base64 against fixtures written by
// python3 (fixtures/make_fixtures.py).
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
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
    // Valid text is copied as it is, up to the length given.
    copy = CVCMMap::Utf8ToAnsic("Mus\xC3\xA9" "e!", 6, len);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(len, 6);
    EXPECT_STREQ(copy, "Mus\xC3\xA9" "e");
    CVMem::Deallocate(copy);
    // An encoded surrogate is no valid sequence, whatever the copy's length.
    copy = CVCMMap::Utf8ToAnsic("a\xED\xA0\x80", -1, len);
    ASSERT_NE(copy, nullptr);
    EXPECT_STRNE(copy, "a\xED\xA0\x80");
    EXPECT_EQ(std::string(copy).find("\xEF\xBF\xBD"), 1u);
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

// UTF-16LE units of valid UTF-8 text, by glibc's iconv (the reference).
std::u16string IconvUtf16(const std::string& utf8) {
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::u16string out(utf8.size() + 1, u'\0');
    char* src = const_cast<char*>(utf8.data());
    char* dst = reinterpret_cast<char*>(&out[0]);
    size_t left = utf8.size(), room = out.size() * 2;
    EXPECT_NE(iconv(cd, &src, &left, &dst, &room), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize((out.size() * 2 - room) / 2);
    return out;
}

std::u16string Units(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), static_cast<size_t>(s.GetLength()));
}

// Random valid text: ASCII runs of every length around the 16-byte steps of
// the fast paths, and characters of two, three and four bytes.
std::string RandomUtf8(std::mt19937& rng, size_t bytes, std::vector<size_t>* boundaries) {
    static const char* const kChars[] = {"\xC3\xA9",     "\xD0\x96",         "\xE5\x9C\xB0",    "\xE2\x82\xAC",
                                         "\xEF\xBF\xBF", "\xF0\x9F\x9A\xB6", "\xF4\x8F\xBF\xBF"};
    std::string s;
    while (s.size() < bytes) {
        size_t run = rng() % 40;
        for (size_t i = 0; i < run; ++i) {
            boundaries->push_back(s.size());
            s += static_cast<char>(1 + rng() % 127);
        }
        size_t chars = rng() % 4;
        for (size_t i = 0; i < chars; ++i) {
            boundaries->push_back(s.size());
            s += kChars[rng() % 7];
        }
    }
    boundaries->push_back(s.size());
    return s;
}

TEST(TextCodec, LongMixedTextMatchesIconvAndTruncatesAtCharacters) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<size_t> bounds;
        const std::string utf8 = RandomUtf8(rng, 100 + rng() % 3000, &bounds);
        const std::u16string expect = IconvUtf16(utf8);
        const CVString text(utf8.c_str(), static_cast<int>(utf8.size()));
        ASSERT_TRUE(Units(text) == expect);
        ASSERT_TRUE(Units(CVCMMap::Utf8ToUnicode(utf8.c_str(), static_cast<int>(utf8.size()))) == expect);
        ASSERT_EQ(CVCMMap::MultiByteToWideChar(0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0),
                  static_cast<int>(expect.size()));

        ASSERT_EQ(CVCMMap::UnicodeToUtf8(text, nullptr, 0), static_cast<int>(utf8.size()));
        std::vector<char> buf(utf8.size() + 1);
        ASSERT_EQ(CVCMMap::UnicodeToUtf8(text, buf.data(), static_cast<int>(buf.size())),
                  static_cast<int>(utf8.size()));
        ASSERT_EQ(std::string(buf.data()), utf8);
        // Every smaller buffer gets the longest run of whole characters that fits.
        for (size_t size = 1; size <= utf8.size(); size += 1 + rng() % 7) {
            size_t fit = *(std::upper_bound(bounds.begin(), bounds.end(), size - 1) - 1);
            std::vector<char> part(size + 1, '#');
            ASSERT_EQ(CVCMMap::UnicodeToUtf8(text, part.data(), static_cast<int>(size)), static_cast<int>(fit)) << size;
            ASSERT_EQ(std::string(part.data()), utf8.substr(0, fit)) << size;
            ASSERT_EQ(part[size], '#') << size;
        }
    }
}

// Invalid bytes and lone surrogates at every offset of a long ASCII text
// decode as they do alone.
TEST(TextCodec, InvalidInputInsideLongAsciiTextDecodesAsAlone) {
    struct Case {
        std::string bytes;
        std::u16string replaced;  // CVCMMap::Utf8ToUnicode
        std::u16string latin1;    // CVString
    } cases[] = {
        {"\xFF", u"\uFFFD", u"\u00FF"},
        {"\xE4\xB8", u"\uFFFD", u"\u00E4\u00B8"},
        {"\xC0\xAF", u"\uFFFD\uFFFD", u"\u00C0\u00AF"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", u"\u00ED\u00A0\u0080"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", u"\u00F4\u0090\u0080\u0080"},
    };
    const std::string ascii(48, 'a');
    const std::u16string ascii16(48, u'a');
    for (const Case& c : cases) {
        for (size_t at = 0; at <= 40; ++at) {
            SCOPED_TRACE(at);
            std::string text = ascii.substr(0, at) + c.bytes + ascii;
            EXPECT_TRUE(Units(CVCMMap::Utf8ToUnicode(text.c_str())) == ascii16.substr(0, at) + c.replaced + ascii16);
            EXPECT_TRUE(Units(CVString(text.c_str())) == ascii16.substr(0, at) + c.latin1 + ascii16);
        }
    }
    // Long runs of bytes that valid text would decode to fewer units.
    const std::string runs = ascii + std::string(300, '\x80') + std::string(50, '\xF0') + ascii;
    EXPECT_TRUE(Units(CVCMMap::Utf8ToUnicode(runs.c_str())) == ascii16 + std::u16string(350, u'\uFFFD') + ascii16);
    EXPECT_TRUE(Units(CVString(runs.c_str())) ==
                ascii16 + std::u16string(300, u'\u0080') + std::u16string(50, u'\u00F0') + ascii16);
    for (size_t at = 0; at <= 40; ++at) {
        SCOPED_TRACE(at);
        std::u16string units = ascii16.substr(0, at) + u'\xDC00' + ascii16;
        CVString s(reinterpret_cast<const unsigned short*>(units.c_str()), static_cast<int>(units.size()));
        EXPECT_EQ(vitest::Utf8(s), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii);
    }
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
