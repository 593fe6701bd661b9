#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/vitest/text.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_vi;

namespace {

using vitest::Utf8;

CVString LongText() {
    CVString s;
    for (int i = 0; i < 400; ++i) s += u8"北京市海淀区 road 12, ";
    return s;
}

bool InAlphabet(unsigned short c) { return g_lockstream.Find(c) >= 0; }

}  // namespace

TEST(StringCipher, Base64EncodeTakesTheUtf8Form) {
    struct Case {
        CVString in;
        const char* want;
    } cases[] = {{"abc", "YWJj"}, {"ab", "YWI="}, {u8"中文", "5Lit5paH"}, {"a", "YQ=="}};
    for (const Case& c : cases) {
        CVString out("keep");
        ASSERT_TRUE(base64encode(c.in, out)) << c.want;
        EXPECT_EQ(Utf8(out), c.want);
    }
    CVString out("keep");
    EXPECT_FALSE(base64encode(CVString(), out));
    EXPECT_EQ(Utf8(out), "keep");
}

TEST(StringCipher, RoundTripsTextsUnderTheDefaultKey) {
    const CVString texts[] = {
        "a", "hello world", "key=value&other=1;x/y+z?", u8"北京市海淀区中关村大街27号", u8"mixed 中文 and ASCII ✓",
        u8"emoji \U0001F600 pair", LongText(),
    };
    for (const CVString& text : texts) {
        CVString b64;
        ASSERT_TRUE(base64encode(text, b64));
        for (const CVString& key : {CVString(), g_password}) {
            CVString scrambled;
            ASSERT_TRUE(encrypt(text, scrambled, key)) << Utf8(text);
            EXPECT_EQ(scrambled.GetLength(), b64.GetLength() + 1);
            for (int i = 0; i < scrambled.GetLength(); ++i) ASSERT_TRUE(InAlphabet(scrambled.GetAt(i)));
            CVString back;
            ASSERT_TRUE(decrypt(back, scrambled, CVString())) << Utf8(text);
            EXPECT_TRUE(back == text) << Utf8(text);
            ASSERT_TRUE(decrypt(back, scrambled, g_password));
            EXPECT_TRUE(back == text);
        }
    }
}

TEST(StringCipher, RoundTripsUnderAnExplicitKey) {
    CVString key("t4bcyo7ela-like key");
    CVString scrambled, back;
    ASSERT_TRUE(encrypt(u8"值 value", scrambled, key));
    ASSERT_TRUE(decrypt(back, scrambled, key));
    EXPECT_TRUE(back == CVString(u8"值 value"));
}

TEST(StringCipher, EmptyTextsFailAndLeaveTheOutputAlone) {
    CVString out("keep");
    EXPECT_FALSE(encrypt(CVString(), out, "k"));
    EXPECT_FALSE(decrypt(out, CVString(), "k"));
    EXPECT_EQ(Utf8(out), "keep");
}

TEST(StringCipher, TextsThatCouldNotBeUnscrambledAreRefused) {
    const unsigned short kTexts[][3] = {{'a', 0, 'b'}, {0, 'a', 'b'}, {'a', 0xD800, 'b'}, {'a', 'b', 0xDC00}};
    for (const auto& units : kTexts) {
        CVString out("keep");
        EXPECT_FALSE(encrypt(CVString(units, 3), out, "k"));
        EXPECT_EQ(Utf8(out), "keep");
    }
    const unsigned short pair[] = {'a', 0xD83D, 0xDE00};
    CVString scrambled, back;
    ASSERT_TRUE(encrypt(CVString(pair, 3), scrambled, "k"));
    ASSERT_TRUE(decrypt(back, scrambled, "k"));
    EXPECT_TRUE(back == CVString(pair, 3));
}

TEST(StringCipher, ChangedTextIsRefused) {
    CVString text = LongText();
    CVString good;
    ASSERT_TRUE(encrypt(text, good, CVString()));
    const int n = good.GetLength();
    std::vector<std::pair<std::string, CVString>> bad;

    for (unsigned short outside : {static_cast<unsigned short>('#'), static_cast<unsigned short>(0x4E2D)}) {
        CVString body = good;
        body.SetAt(n / 2, outside);
        bad.emplace_back("character outside the alphabet", body);
        CVString lock = good;
        lock.SetAt(n - 1, outside);
        bad.emplace_back("lock outside the alphabet", lock);
    }
    // Any other lock character re-keys the whole text.
    for (int i = 0; i < g_lockstream.GetLength(); ++i) {
        if (g_lockstream.GetAt(i) == good.GetAt(n - 1)) continue;
        CVString lock = good;
        lock.SetAt(n - 1, g_lockstream.GetAt(i));
        bad.emplace_back("another lock character", lock);
    }
    CVString shorter = good;
    shorter.Delete(3, 1);
    bad.emplace_back("a character removed", shorter);
    CVString longer = good;
    longer.Insert(5, good.GetAt(6));
    bad.emplace_back("a character added", longer);
    bad.emplace_back("only the lock", good.Right(1));

    for (const auto& b : bad) {
        CVString out("keep");
        EXPECT_FALSE(decrypt(out, b.second, CVString())) << b.first;
        EXPECT_EQ(Utf8(out), "keep") << b.first;
    }
}

TEST(StringCipher, WrongKeyIsRefused) {
    CVString scrambled, out("keep");
    ASSERT_TRUE(encrypt(LongText(), scrambled, "right key"));
    EXPECT_FALSE(decrypt(out, scrambled, "wrong key"));
    EXPECT_FALSE(decrypt(out, scrambled, CVString()));
    EXPECT_EQ(Utf8(out), "keep");
}

TEST(StringCipher, LockCharacterIsDrawnAfreshForEachCall) {
    std::set<unsigned short> locks;
    for (int i = 0; i < 40; ++i) {
        CVString scrambled;
        ASSERT_TRUE(encrypt("same text", scrambled, "same key"));
        locks.insert(scrambled.GetAt(scrambled.GetLength() - 1));
    }
    EXPECT_GT(locks.size(), 1u);
}

TEST(StringCipher, AlphabetAndDefaultKeyAreSettings) {
    EXPECT_EQ(g_lockstream.GetLength(), 67);
    EXPECT_TRUE(g_password == CVStartupDefaults::GetKeyString(VSK_CIPHER_DEFAULT_KEY));
    EXPECT_EQ(CVStartupDefaults::GetKey(VSK_CIPHER_DEFAULT_KEY).size(), 32u);

    // Refused alphabets: too short, a repeated character, a base64 character missing.
    std::string valid = CVStartupDefaults::GetKey(VSK_CIPHER_ALPHABET);
    std::string repeated = valid;
    repeated[1] = repeated[0];
    std::string missing = valid;
    missing[missing.find('+')] = '!';
    for (const std::string& a : {std::string("abc"), repeated, missing}) {
        EXPECT_FALSE(CVStartupDefaults::SetKey(VSK_CIPHER_ALPHABET, a.c_str()));
    }
    EXPECT_EQ(CVStartupDefaults::GetKey(VSK_CIPHER_ALPHABET), valid);

    // Another alphabet: its texts unscramble with it and not with the default.
    std::string reversed(valid.rbegin(), valid.rend());
    ASSERT_TRUE(CVStartupDefaults::SetKey(VSK_CIPHER_ALPHABET, reversed.c_str()));
    EXPECT_EQ(Utf8(g_lockstream), reversed);
    CVString scrambled, back;
    ASSERT_TRUE(encrypt(LongText(), scrambled, "k"));
    ASSERT_TRUE(decrypt(back, scrambled, "k"));
    EXPECT_TRUE(back == LongText());
    CVStartupDefaults::ResetKey(VSK_CIPHER_ALPHABET);
    EXPECT_EQ(Utf8(g_lockstream), valid);
    EXPECT_FALSE(decrypt(back, scrambled, "k"));

    // Another default key.
    ASSERT_TRUE(CVStartupDefaults::SetKey(VSK_CIPHER_DEFAULT_KEY, "0123456789abcdef0123456789abcdef"));
    ASSERT_TRUE(encrypt("x", scrambled, CVString()));
    ASSERT_TRUE(decrypt(back, scrambled, "0123456789abcdef0123456789abcdef"));
    CVStartupDefaults::ResetKey(VSK_CIPHER_DEFAULT_KEY);
    EXPECT_TRUE(g_password == CVStartupDefaults::GetKeyString(VSK_CIPHER_DEFAULT_KEY));
}
