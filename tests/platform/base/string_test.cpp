#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace {

std::u16string U16(const CVString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.GetCStr()), s.GetLength());
}

const unsigned short* W(const char16_t* s) { return reinterpret_cast<const unsigned short*>(s); }

// UTF-8 of a CVString, built here independently of the library.
std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.GetLength()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

TEST(CVStringText, Utf8DecodesToUtf16WithSurrogatePairs) {
    CVString s("a\xE4\xB8\xAD\xF0\x9F\x98\x80z");  // a 中 😀 z
    EXPECT_EQ(U16(s), u"a\u4E2D\U0001F600z");
    EXPECT_EQ(s.GetLength(), 5);
}

TEST(CVStringText, InvalidUtf8BytesMapToLatin1Units) {
    struct Case {
        const char* bytes;
        std::u16string expect;
    } cases[] = {
        {"\xB1\xB1\xBE\xA9", u"\u00B1\u00B1\u00BE\u00A9"},  // GBK bytes, not UTF-8
        {"\xC0\xAF", u"\u00C0\u00AF"},                      // overlong '/'
        {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},  // above U+10FFFF
        {"ab\xE4\xB8", u"ab\u00E4\u00B8"},                  // truncated at the end
    };
    for (const Case& c : cases) EXPECT_EQ(U16(CVString(c.bytes)), c.expect) << c.bytes;
}

TEST(CVStringText, NullPointersGiveEmptyTextWithoutBuffer) {
    CVString a(static_cast<const char*>(nullptr));
    CVString b(static_cast<const unsigned short*>(nullptr));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.GetBuffer(0), nullptr);
    EXPECT_NE(static_cast<const unsigned short*>(a), nullptr);
    EXPECT_EQ(a.GetCStr()[0], 0);
    CVString c("");
    EXPECT_NE(c.GetBuffer(0), nullptr) << "an empty text from a real pointer has a buffer";
    c.Empty();
    EXPECT_EQ(c.GetBuffer(0), nullptr);
}

TEST(CVStringText, ExplicitLengthsAndEmbeddedBytes) {
    CVString s("abcdef", 3);
    EXPECT_EQ(s, "abc");
    CVString w(W(u"xyz"), 2);
    EXPECT_EQ(w, "xy");
    CVString neg(W(u"xyz"), -1);
    EXPECT_EQ(neg, "xyz");
}

TEST(CVStringBuffer, GetBufferSetLengthSizesAndZeroFills) {
    CVString s("ab");
    unsigned short* p = s.GetBufferSetLength(5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(p[0], 'a');
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[5], 0);
    p[2] = 'c';
    s.ReleaseBuffer();
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.GetLength(), 3);
}

TEST(CVStringBuffer, AssignedTextsIntoEveryKindOfBuffer) {
    // Texts set over an empty string, a shorter one, a longer one and a copy
    // of themselves: the text, its length and the terminator after it.
    const std::u16string texts[] = {u"", u"a", u"abcdefgh", std::u16string(300, u'\u4e2d'), u"xy"};
    for (const std::u16string& before : texts) {
        for (const std::u16string& after : texts) {
            CVString s;
            s = W(before.c_str());
            s = W(after.c_str());
            EXPECT_EQ(U16(s), after) << before.size() << " then " << after.size();
            ASSERT_NE(s.GetCStr(), nullptr);
            EXPECT_EQ(s.GetCStr()[after.size()], 0);
        }
    }
    CVString self("abcdef");
    self = self.GetCStr() + 2;
    EXPECT_EQ(self, "cdef");
}

TEST(CVStringBuffer, CopyAssignedStringsIntoEveryKindOfBuffer) {
    // A CVString copied over a string without buffer, an empty one, a
    // shorter, a longer one and itself: the text, its length, the terminator
    // after it, and no buffer after copying a string that has none.
    CVString sources[] = {CVString(),
                          CVString(""),
                          CVString("a"),
                          CVString("abcdefgh"),
                          CVString(W(std::u16string(300, u'\u4e2d').c_str())),
                          CVString("xy")};
    for (const CVString& before : sources) {
        for (CVString& after : sources) {
            SCOPED_TRACE(std::to_string(before.GetLength()) + " then " + std::to_string(after.GetLength()));
            CVString s(before);
            s = after;
            EXPECT_EQ(U16(s), U16(after));
            EXPECT_EQ(s.GetLength(), after.GetLength());
            EXPECT_EQ(s.GetCStr()[after.GetLength()], 0);
            EXPECT_EQ(s.GetBuffer(0) == nullptr, after.GetBuffer(0) == nullptr);
            const CVString& self = s;
            s = self;
            EXPECT_EQ(U16(s), U16(after));
        }
    }
    // A copy that fits the buffer held needs no memory, so it is made even
    // when allocation fails; one that does not fit keeps the old text.
    CVString held("abcdefgh");
    const CVString shorter("xyz"), longer("0123456789ABCDEF");
    CVMem::SetFailAfter(1);
    held = shorter;
    const std::u16string copied = U16(held);
    const unsigned short after = held.GetCStr()[3];
    held = longer;
    CVMem::SetFailAfter(0);
    EXPECT_EQ(copied, u"xyz");
    EXPECT_EQ(after, 0);
    EXPECT_EQ(U16(held), u"xyz");
}

TEST(CVStringBuffer, FailedAssignmentKeepsTheOldText) {
    const std::u16string longer(64, u'z');
    CVString s("abc");
    const long blocks = CVMem::LiveBlocks();
    CVMem::SetFailAfter(1);
    s = W(longer.c_str());
    CVMem::SetFailAfter(0);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(CVMem::LiveBlocks(), blocks);
    s = W(longer.c_str());
    EXPECT_EQ(U16(s), longer);
    EXPECT_EQ(CVMem::LiveBlocks(), blocks) << "the old block goes when the new one comes";
}

TEST(CVStringBuffer, FailedAllocationKeepsLengthAndText) {
    CVString s("abc");
    CVMem::SetFailAfter(1);
    EXPECT_EQ(s.GetBufferSetLength(1000), nullptr);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s, "abc");
    CVMem::SetFailAfter(1);
    s += "defghijklmnopqrstuvwxyz0123456789";
    CVMem::SetFailAfter(0);
    EXPECT_EQ(s, "abc");
}

TEST(CVStringBuffer, WritesThroughGetBufferSurviveRegrowth) {
    CVString s;
    unsigned short* p = s.GetBuffer(4);
    ASSERT_NE(p, nullptr);
    p[0] = 'h';
    p[1] = 'i';
    p = s.GetBuffer(100);
    ASSERT_NE(p, nullptr);
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s, "hi");
    s.GetBuffer(10)[0] = 'H';
    s.ReleaseBuffer(1);
    EXPECT_EQ(s, "H");
}

TEST(CVStringCompare, ExactByCodeUnitAndAsciiFolding) {
    EXPECT_EQ(CVString("abc").Compare(CVString("abc")), 0);
    EXPECT_LT(CVString("ab").Compare(CVString("abc")), 0);
    EXPECT_GT(CVString("b").Compare(CVString("abc")), 0);
    EXPECT_LT(CVString("B").Compare(CVString("a")), 0) << "upper case sorts first by unit";
    // Units above 0x7FFF compare unsigned.
    EXPECT_GT(CVString(W(u"\uFFFF")).Compare(CVString("a")), 0);
    EXPECT_EQ(CVString("OK").CompareNoCase(CVString("ok")), 0);
    EXPECT_EQ(CVString("Ai_Mode").CompareNoCase(W(u"ai_mode")), 0);
    EXPECT_NE(CVString(W(u"\u00C4")).CompareNoCase(CVString(W(u"\u00E4"))), 0) << "only ASCII folds";
    EXPECT_TRUE(CVString("a") < CVString("b"));
    EXPECT_TRUE(CVString("a") == "a");
    EXPECT_TRUE(CVString("a") != W(u"b"));
    EXPECT_EQ(_wcsicmp(W(u"HeLLo"), W(u"hello")), 0);
    EXPECT_LT(_wcsicmp(W(u"abc"), W(u"ABD")), 0);
    EXPECT_GT(_wcsicmp(W(u"abc"), nullptr), 0);
}

TEST(CVStringSearch, FindReverseFindFindOneOf) {
    CVString s("path/to/file.vmp");
    EXPECT_EQ(s.Find("to"), 5);
    EXPECT_EQ(s.Find("to", 6), -1);
    EXPECT_EQ(s.Find("path", 0), 0);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("x", 100), -1);
    EXPECT_EQ(s.Find('/'), 4);
    EXPECT_EQ(s.Find('/', 5), 7);
    EXPECT_EQ(s.ReverseFind('/'), 7);
    EXPECT_EQ(s.ReverseFind('#'), -1);
    EXPECT_EQ(s.FindOneOf(CVString(".$")), 12);
    EXPECT_EQ(s.FindOneOf(CVString("$|")), -1);
    EXPECT_EQ(s.Left(s.Find("vmp")), "path/to/file.");
}

TEST(CVStringEdit, SubstringsClampToTheText) {
    CVString s("hello");
    EXPECT_EQ(s.Left(2), "he");
    EXPECT_EQ(s.Left(99), "hello");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Mid(1), "ello");
    EXPECT_EQ(s.Mid(1, 3), "ell");
    EXPECT_EQ(s.Mid(4, 10), "o");
    EXPECT_EQ(s.Mid(9), "");
    EXPECT_EQ(s.Mid(-3, 2), "he");
    EXPECT_EQ(s.Right(3), "llo");
    EXPECT_EQ(s.Right(9), "hello");
}

TEST(CVStringEdit, InsertDeleteReplaceRemove) {
    CVString s("ac");
    EXPECT_EQ(s.Insert(1, CVString("b")), 3);
    EXPECT_EQ(s, "abc");
    EXPECT_EQ(s.Insert(99, 'd'), 4);
    EXPECT_EQ(s.Insert(-5, s), 8);
    EXPECT_EQ(s, "abcdabcd");
    EXPECT_EQ(s.Delete(2, 2), 6);
    EXPECT_EQ(s, "ababcd");
    EXPECT_EQ(s.Delete(5, 10), 5);
    EXPECT_EQ(s.Replace(CVString("ab"), CVString("X")), 2);
    EXPECT_EQ(s, "XXc");
    EXPECT_EQ(s.Replace(CVString("zz"), CVString("y")), 0);
    EXPECT_EQ(s.Replace(CVString(""), CVString("y")), 0);
    CVString aaa("aaaa");
    EXPECT_EQ(aaa.Replace(CVString("aa"), CVString("aaa")), 2) << "non-overlapping, left to right";
    EXPECT_EQ(aaa, "aaaaaa");
    CVString path("a\\b\\c");
    EXPECT_EQ(path.Replace('\\', '/'), 2);
    EXPECT_EQ(path, "a/b/c");
    CVString id("12-34-56");
    EXPECT_EQ(id.Remove('-'), 2);
    EXPECT_EQ(id, "123456");
}

TEST(CVStringEdit, CaseAndTrim) {
    CVString s(W(u" \t\r\nMiXed \u00C4\n "));
    s.Trim();
    EXPECT_EQ(U16(s), u"MiXed \u00C4");
    EXPECT_EQ(U16(CVString(s).MakeLower()), u"mixed \u00C4");
    EXPECT_EQ(U16(CVString(s).MakeUpper()), u"MIXED \u00C4");
    CVString z("00120");
    z.TrimLeft('0');
    EXPECT_EQ(z, "120");
    z.TrimRight('0');
    EXPECT_EQ(z, "12");
    CVString blank("   ");
    blank.TrimLeft();
    EXPECT_TRUE(blank.IsEmpty());
    char text[] = "AbC-9";
    EXPECT_STREQ(V_strlwr(text), "abc-9");
}

TEST(CVStringConvert, LeadingIntegers) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -17abc", -17},
        {"+8", 8},
        {"x1", 0},
        {"", 0},
        {"2147483647", INT_MAX},
        {"99999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"\t\n 5", 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CVString(c.text).ConvertToInt(), c.value) << c.text;
        EXPECT_EQ(_wtoi(CVString(c.text)), c.value) << c.text;
    }
    EXPECT_EQ(_wtoi(nullptr), 0);
    EXPECT_EQ(V_wcslen(W(u"abc")), 3u);
    EXPECT_EQ(V_wcslen(nullptr), 0u);
}

TEST(CVStringOps, ConcatenationAndSelfAppend) {
    CVString a("ab");
    a += a;
    EXPECT_EQ(a, "abab");
    a += a.GetCStr() + 2;  // tail of itself
    EXPECT_EQ(a, "ababab");
    a += static_cast<unsigned short>(0x4E2D);
    a += 'x';
    EXPECT_EQ(U16(a), u"ababab\u4E2Dx");
    EXPECT_EQ(CVString("x") + "y" + W(u"z") + CVString("w"), "xyzw");
    EXPECT_EQ("p" + CVString("q"), "pq");
    EXPECT_EQ(W(u"p") + CVString("q"), "pq");
    CVString moved(std::move(a));
    EXPECT_EQ(moved.GetLength(), 8);
    EXPECT_TRUE(a.IsEmpty());
    CVString self("self");
    self = self.GetCStr() + 1;
    EXPECT_EQ(self, "elf");
    self.SetAt(0, 'E');
    self.SetAt(9, 'Q');  // out of range: ignored
    EXPECT_EQ(self, "Elf");
    EXPECT_EQ(self.GetAt(9), 0);
}

TEST(CVStringHash, EqualTextsHashEqualAndWorkAsKeys) {
    CVStringHash h;
    EXPECT_EQ(h(CVString("abc")), h(CVString(W(u"abc"))));
    EXPECT_NE(h(CVString("abc")), h(CVString("abd")));
    std::unordered_map<CVString, int, CVStringHash> m;
    m[CVString("one")] = 1;
    m[CVString("two")] = 2;
    EXPECT_EQ(m[CVString("one")], 1);
    EXPECT_EQ(m.size(), 2u);
}

// Strings of every length up to a few words, each unit changed in turn
// (low byte, high byte, whole unit): equality and the hash see the change,
// and neither reads past the length (the units after it differ).
TEST(CVStringEquality, EveryLengthAndEveryChangedUnit) {
    struct Change {
        const char* name;
        unsigned short (*apply)(unsigned short);
    };
    const Change changes[] = {
        {"low byte", [](unsigned short u) { return static_cast<unsigned short>(u ^ 0x0001); }},
        {"high byte", [](unsigned short u) { return static_cast<unsigned short>(u ^ 0x8000); }},
        {"whole unit", [](unsigned short u) { return static_cast<unsigned short>(~u); }},
    };
    CVStringHash hash;
    for (int n = 0; n <= 21; ++n) {
        SCOPED_TRACE(n);
        std::u16string text;
        for (int i = 0; i < n; ++i) text += static_cast<char16_t>(0x4E00 + 37 * i);
        const CVString a(W(text.c_str()));
        // The same units, then other units beyond the length.
        CVString b(W((text + u"tail!").c_str()));
        b.ReleaseBuffer(n);
        ASSERT_EQ(b.GetLength(), n);
        EXPECT_TRUE(a == b);
        EXPECT_FALSE(a != b);
        EXPECT_EQ(hash(a), hash(b));
        EXPECT_EQ(a.Compare(b), 0);
        // One unit shorter or longer.
        if (n > 0) {
            EXPECT_FALSE(a == CVString(W(text.c_str()), n - 1));
        }
        EXPECT_FALSE(a == CVString(W((text + u"\u4e00").c_str())));
        EXPECT_NE(hash(a), hash(CVString(W((text + u"\0").c_str()), n + 1))) << "a trailing zero unit";
        for (const Change& c : changes) {
            for (int i = 0; i < n; ++i) {
                std::u16string other = text;
                other[static_cast<size_t>(i)] = static_cast<char16_t>(c.apply(static_cast<unsigned short>(other[i])));
                const CVString d(W(other.c_str()), n);
                EXPECT_FALSE(a == d) << c.name << " at " << i;
                EXPECT_TRUE(a != d) << c.name << " at " << i;
                EXPECT_NE(hash(a), hash(d)) << c.name << " at " << i;
            }
        }
    }
}

// ---- Format ----

template <class... A>
std::string Fmt(const char* fmt, const A&... a) {
    CVString s;
    int n = s.Format(fmt, a...);
    EXPECT_EQ(n, s.GetLength());
    return Utf8(s);
}

template <class... A>
std::string C(const char* fmt, A... a) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, a...);
    return buf;
}

TEST(CVStringFormat, MatchesSnprintfForMatchingTypes) {
    int neg = -42;
    unsigned big = 4000000000u;
    long l = -1234567890123L;
    unsigned long ul = 18446744073709551615UL;
    long long ll = LLONG_MIN;
    double d = 3.14159265358979;
    int x = 0xBEEF;
    int local = 0;
    void* p = &local;
    EXPECT_EQ(Fmt("%d", neg), C("%d", neg));
    EXPECT_EQ(Fmt("%i|%5d|%-5d|%05d|%+d|% d", neg, 42, 42, 42, 42, 42),
              C("%i|%5d|%-5d|%05d|%+d|% d", neg, 42, 42, 42, 42, 42));
    EXPECT_EQ(Fmt("%1d%2d%4d", 7, 8, 9), C("%1d%2d%4d", 7, 8, 9));
    EXPECT_EQ(Fmt("%04d-%03d", 5, -5), C("%04d-%03d", 5, -5));
    EXPECT_EQ(Fmt("%u %u", big, 0u), C("%u %u", big, 0u));
    EXPECT_EQ(Fmt("%ld %lu", l, ul), C("%ld %lu", l, ul));
    EXPECT_EQ(Fmt("%lld %llu", ll, 12345ULL), C("%lld %llu", ll, 12345ULL));
    EXPECT_EQ(Fmt("%x %X %08x %#x %o", x, x, x, x, x), C("%x %X %08x %#x %o", x, x, x, x, x));
    EXPECT_EQ(Fmt("%x", -1), C("%x", -1)) << "negative int: two's complement of 32 bits";
    EXPECT_EQ(Fmt("%08X", static_cast<int>(0xFF00FF00u)), C("%08X", static_cast<int>(0xFF00FF00u)));
    EXPECT_EQ(Fmt("%f %.2f %0.1f %10.3f %-10.1f|", d, d, d, d, d), C("%f %.2f %0.1f %10.3f %-10.1f|", d, d, d, d, d));
    EXPECT_EQ(Fmt("%e %E %g %G", d, 1e-10, 1e20, 0.0001), C("%e %E %g %G", d, 1e-10, 1e20, 0.0001));
    EXPECT_EQ(Fmt("%.0f %f", -0.5, -2.5f), C("%.0f %f", -0.5, static_cast<double>(-2.5f)));
    EXPECT_EQ(Fmt("%s|%5s|%-5s|%.2s", "abc", "ab", "ab", "abc"), C("%s|%5s|%-5s|%.2s", "abc", "ab", "ab", "abc"));
    EXPECT_EQ(Fmt("%S", "wide"), C("%s", "wide"));
    EXPECT_EQ(Fmt("%c%c", 'o', 'k'), C("%c%c", 'o', 'k'));
    EXPECT_EQ(Fmt("%p", p), C("%p", p));
    EXPECT_EQ(Fmt("100%% %d%%", 5), C("100%% %d%%", 5));
    EXPECT_EQ(Fmt("%*d|%-*d|%.*f", 5, 1, 4, 2, 2, d), C("%*d|%-*d|%.*f", 5, 1, 4, 2, 2, d));
    EXPECT_EQ(Fmt("no directives"), "no directives");
}

TEST(CVStringFormat, TextArgumentsOfEveryKind) {
    CVString mode("mode");
    EXPECT_EQ(Fmt("%s_%d/", mode, 3), "mode_3/");
    EXPECT_EQ(Fmt("%S", W(u"\u4E2D\U0001F600")), "\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(Fmt("%s", "\xE4\xB8\xAD"), "\xE4\xB8\xAD") << "narrow text is UTF-8";
    EXPECT_EQ(Fmt("%s|%s", u"\u4E2D", static_cast<const char16_t*>(u"x")), "\xE4\xB8\xAD|x");
    EXPECT_EQ(Fmt("\xE4\xB8\xAD%d", 1),
              "\xE4\xB8\xAD"
              "1")
        << "UTF-8 format text";
    EXPECT_EQ(Fmt("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(Fmt("[%3s]", W(u"\u4E2D")), "[  \xE4\xB8\xAD]") << "width counts units";
    EXPECT_EQ(Fmt("%.1s", W(u"\U0001F600x")), "") << "precision never splits a pair";
    CVString wfmt("%s=%d");
    CVString out;
    out.Format(static_cast<const unsigned short*>(wfmt), "k", 7);
    EXPECT_EQ(out, "k=7");
}

TEST(CVStringFormat, ArgumentsFormatByTheirOwnType) {
    EXPECT_EQ(Fmt("%d", 4000000000u), "4000000000") << "unsigned under %d stays unsigned";
    EXPECT_EQ(Fmt("%d", 2.5), "2.5");
    EXPECT_EQ(Fmt("%.2f", 3), "3.00");
    EXPECT_EQ(Fmt("%s", 12), "12");
    EXPECT_EQ(Fmt("%x", static_cast<short>(-1)), "ffff");
    EXPECT_EQ(Fmt("%p", static_cast<void*>(nullptr)), "0x0");
    EXPECT_EQ(Fmt("%p", 0x1234), "0x1234");
    EXPECT_EQ(Fmt("%c", 0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Fmt("%d %d", 1), "1 %d") << "a directive with no argument stays as it is";
    EXPECT_EQ(Fmt("%y %d", 1), "%y 1");
    EXPECT_EQ(Fmt("%d%n|", 1, 2), "1|");
    EXPECT_EQ(Fmt("end %"), "end %");
    enum Color { kRed = 2 };
    EXPECT_EQ(Fmt("%d", kRed), "2");
    EXPECT_EQ(Fmt("%d", true), "1");
}

TEST(CVStringFormat, FormatIntoItselfAndAppendFormat) {
    CVString s("abc");
    s.Format("%s-%s", s, s);
    EXPECT_EQ(s, "abc-abc");
    s.AppendFormat("/%03d", 7);
    EXPECT_EQ(s, "abc-abc/007");
    CVString wide;
    wide.Format("%500d|", 1);
    EXPECT_EQ(wide.GetLength(), 501);
}

TEST(CVStringMemory, StringsReleaseEveryBlock) {
    long before = CVMem::LiveBlocks();
    {
        CVString a("one"), b(W(u"two")), c;
        c.Format("%s %s %d", a, b, 3);
        c += c;
        CVString d = c.Mid(2, 5) + a;
        d.Replace(CVString("o"), CVString("000"));
        d.GetBufferSetLength(300);
        EXPECT_GT(CVMem::LiveBlocks(), before);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

}  // namespace
