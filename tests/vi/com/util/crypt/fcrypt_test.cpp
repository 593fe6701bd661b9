#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_vi;

namespace {

std::string Encode(unsigned first, unsigned second) {
    char out[32];
    int n = FcryptUidCodec_encode(out, 31, first, second);
    EXPECT_EQ(n, 24);
    return n == 24 ? std::string(out) : std::string();
}

struct Schedule {
    fcrypt_t* k;
    explicit Schedule(const char* key) : k(fcrypt_create(key)) {}
    ~Schedule() { fcrypt_destroy(k); }
};

}  // namespace

TEST(IdCodec, RoundTripsRandomIdPairs) {
    std::mt19937 rng(7);
    for (int i = 0; i < 10000; ++i) {
        unsigned first = static_cast<unsigned>(rng()) % 0xFFFFFFFFu, second = static_cast<unsigned>(rng());
        std::string text = Encode(first, second);
        ASSERT_EQ(text.size(), 24u);
        unsigned a = 1, b = 2;
        ASSERT_EQ(FcryptUidCodec_decode(text.c_str(), a, b), 8) << text;
        ASSERT_EQ(a, first);
        ASSERT_EQ(b, second);
    }
}

TEST(IdCodec, OneChangedDigitIsRefusedAndLeavesTheIdsUntouched) {
    std::mt19937 rng(11);
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 40; ++i) {
        std::string text = Encode(static_cast<unsigned>(rng()) % 0xFFFFFFFFu, static_cast<unsigned>(rng()));
        for (size_t pos = 0; pos < text.size(); ++pos) {
            for (const char* d = digits; *d; ++d) {
                if (*d == text[pos]) continue;
                std::string bad = text;
                bad[pos] = *d;
                unsigned a = 111, b = 222;
                ASSERT_EQ(FcryptUidCodec_decode(bad.c_str(), a, b), -1) << bad;
                ASSERT_EQ(a, 111u);
                ASSERT_EQ(b, 222u);
            }
        }
    }
}

TEST(IdCodec, TextFormAndEdgeIds) {
    std::string zero = Encode(0, 0);
    EXPECT_EQ(zero, Encode(0, 0));
    EXPECT_EQ(zero.find_first_not_of("0123456789abcdef"), std::string::npos);

    unsigned a = 5, b = 5;
    ASSERT_EQ(FcryptUidCodec_decode(Encode(0xFFFFFFFFu, 9).c_str(), a, b), 8);
    EXPECT_EQ(a, 0u);  // 2^32 - 1 wraps to 0
    EXPECT_EQ(b, 9u);

    std::string upper = Encode(123456, 654321);
    for (char& c : upper) c = static_cast<char>(std::toupper(c));
    ASSERT_EQ(FcryptUidCodec_decode(upper.c_str(), a, b), 8);
    EXPECT_EQ(a, 123456u);
    EXPECT_EQ(b, 654321u);

    for (const char* bad : {"", "0", "zz", "0123456789abcdef01234567x", "0123456789abcdef0123456789"}) {
        EXPECT_EQ(FcryptUidCodec_decode(bad, a, b), -1) << bad;
    }
    EXPECT_EQ(FcryptUidCodec_decode(nullptr, a, b), -1);
}

TEST(IdCodec, CapacityMustHoldTheTextAndItsZero) {
    char out[40];
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(FcryptUidCodec_encode(out, 24, 1, 2), -1);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(FcryptUidCodec_encode(nullptr, 40, 1, 2), -1);
    EXPECT_EQ(FcryptUidCodec_encode(out, 25, 1, 2), 24);
    EXPECT_EQ(out[24], 0);
    EXPECT_EQ(FcryptUidCodec_encode(out, 40, 1, 2), 24);
    for (int i = 24; i < 40; ++i) EXPECT_EQ(out[i], 0) << i;
}

TEST(IdCodec, KeyIsASettingAndTheDefaultComesBack) {
    std::string before = Encode(77, 88);
    ASSERT_TRUE(CVStartupDefaults::SetKey(VSK_UID_CODEC_KEY, "another key"));
    std::string other = Encode(77, 88);
    EXPECT_NE(other, before);
    unsigned a = 0, b = 0;
    EXPECT_EQ(FcryptUidCodec_decode(before.c_str(), a, b), -1);
    CVStartupDefaults::ResetKey(VSK_UID_CODEC_KEY);
    EXPECT_EQ(Encode(77, 88), before);
    EXPECT_FALSE(CVStartupDefaults::SetKey(VSK_UID_CODEC_KEY, ""));
}

TEST(Fcrypt, EncodeDecodeRoundTripsEveryLengthAlsoInPlace) {
    Schedule s("round-trip key");
    ASSERT_NE(s.k, nullptr);
    std::mt19937 rng(3);
    for (int len = 0; len <= 70; ++len) {
        std::vector<unsigned char> in(static_cast<size_t>(len) + 1), enc(in.size()), dec(in.size());
        for (auto& c : in) c = static_cast<unsigned char>(rng());
        ASSERT_EQ(fcrypt_encode(s.k, in.data(), len, enc.data(), len), len);
        if (len >= 4) {
            EXPECT_NE(std::memcmp(in.data(), enc.data(), static_cast<size_t>(len)), 0) << len;
        }
        ASSERT_EQ(fcrypt_decode(s.k, enc.data(), len, dec.data(), len), len);
        ASSERT_EQ(std::memcmp(in.data(), dec.data(), static_cast<size_t>(len)), 0) << len;

        std::vector<unsigned char> buf = in;
        fcrypt_encode(s.k, buf.data(), len, buf.data(), len);
        ASSERT_EQ(std::memcmp(buf.data(), enc.data(), static_cast<size_t>(len)), 0) << len;
        fcrypt_decode(s.k, buf.data(), len, buf.data(), len);
        ASSERT_EQ(std::memcmp(buf.data(), in.data(), static_cast<size_t>(len)), 0) << len;
    }
}

TEST(Fcrypt, ErrorResults) {
    Schedule s("key");
    unsigned char in[16] = {1, 2, 3, 4, 5, 6, 7, 8}, out[64];
    char text[64];
    struct Case {
        const char* what;
        int got;
        int want;
    } cases[] = {
        {"encode null schedule", fcrypt_encode(nullptr, in, 8, out, 8), -1},
        {"encode small output", fcrypt_encode(s.k, in, 8, out, 7), -1},
        {"hmac small output", fcrypt_encode_hmac(s.k, in, 8, out, 11), -1},
        {"hmac", fcrypt_encode_hmac(s.k, in, 8, out, 12), 12},
        {"decode hmac short", fcrypt_decode_hmac(s.k, in, 3, out, 64), -1},
        {"2hstr null", fcrypt_data_2hstr(s.k, nullptr, 8, text, 64), -1},
        {"2hstr long", fcrypt_data_2hstr(s.k, in, 1025, text, 64), -3},
        {"2hstr small", fcrypt_data_2hstr(s.k, in, 8, text, 23), -3},
        {"2hstr no zero", fcrypt_data_2hstr(s.k, in, 8, text, 24), -1},
        {"2hstr", fcrypt_data_2hstr(s.k, in, 8, text, 25), 24},
        {"hstr not hex", fcrypt_hstr_2data(s.k, "12g4", out, 64), -2},
        {"hstr null", fcrypt_hstr_2data(s.k, nullptr, out, 64), -1},
        {"create empty", fcrypt_create("") == nullptr ? -1 : 0, -1},
        {"destroy null", fcrypt_destroy(nullptr), -1},
        {"init empty", fcrypt_init(""), -1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    std::string longText(2058, '0');
    EXPECT_EQ(fcrypt_hstr_2data(s.k, longText.c_str(), out, 64), -3);
}

TEST(Fcrypt, HmacDetectsAWrongKey) {
    Schedule right("one key"), wrong("two key");
    const char data[] = "payload!";
    char text[64];
    ASSERT_EQ(fcrypt_data_2hstr(right.k, data, 8, text, sizeof(text)), 24);
    unsigned char back[64];
    EXPECT_EQ(fcrypt_hstr_2data(right.k, text, back, sizeof(back)), 8);
    EXPECT_EQ(std::memcmp(back, data, 8), 0);
    EXPECT_EQ(fcrypt_hstr_2data(wrong.k, text, back, sizeof(back)), -2);
    // A final odd digit is ignored.
    std::string odd = std::string(text) + "7";
    EXPECT_EQ(fcrypt_hstr_2data(right.k, odd.c_str(), back, sizeof(back)), 8);
}

TEST(Fcrypt, GlobalScheduleFormsUseTheInitKey) {
    ASSERT_EQ(fcrypt_init("global key"), 0);
    Schedule same("global key");
    char a[64], b[64];
    ASSERT_EQ(fcrypt_id_2hstr(42, 43, a, sizeof(a)), 24);
    ASSERT_EQ(fcrypt_id_2hstr(same.k, 42, 43, b, sizeof(b)), 24);
    EXPECT_STREQ(a, b);
    unsigned x = 9, y = 9;
    EXPECT_EQ(fcrypt_hstr_2id(a, &x, &y), 8);
    EXPECT_EQ(x, 42u);
    EXPECT_EQ(y, 43u);
    EXPECT_EQ(fcrypt_hstr_2id("00", &x, &y), -1);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(y, 0u);
}

TEST(Fcrypt, ChecksumsFoldTheCarry) {
    const unsigned char words[] = {0xFF, 0xFF, 0x01, 0x00};
    EXPECT_EQ(fcrypt_checksum_int(words, 4), 0x10000u);
    EXPECT_EQ(fcrypt_checksum_short(words, 4), 1);
    const unsigned char odd[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(fcrypt_checksum_int(odd, 3), 0x0201u + 0x03u);
}

TEST(Fcrypt, GeneratorFollowsTheBsdRandomSequence) {
    for (unsigned seed : {0u, 1u, 12345u, 0x7FFFFFFFu}) {
        int32_t words[31];
        _tavmo_vi::random_data ours;
        ours.rand_type = 3;
        ours.rand_deg = 31;
        ours.rand_sep = 3;
        ours.state = words;
        ours.end_ptr = words + 31;
        ASSERT_EQ(fcrypt_srandom(seed, &ours), 0);

        alignas(int32_t) char libcState[128];  // 128 bytes: type 3
        ::random_data libc;
        std::memset(&libc, 0, sizeof(libc));
        ASSERT_EQ(initstate_r(seed, libcState, sizeof(libcState), &libc), 0);
        ASSERT_EQ(srandom_r(seed, &libc), 0);
        for (int i = 0; i < 1000; ++i) {
            int32_t a = 0, b = 0;
            fcrypt_random(&ours, &a);
            random_r(&libc, &b);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << i;
        }
    }
    _tavmo_vi::random_data bad{};
    bad.rand_type = 5;
    int32_t out;
    EXPECT_EQ(fcrypt_srandom(1, &bad), -1);
    EXPECT_EQ(fcrypt_random(nullptr, &out), -1);
}

TEST(IdCodec, ThreadsShareTheCachedScheduleSafely) {
    const std::string expected = Encode(31337, 4242);
    CVStartupDefaults::ResetKey(VSK_UID_CODEC_KEY);  // same key, new version: the threads race to rebuild
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                char out[32];
                unsigned a = 0, b = 0;
                if (FcryptUidCodec_encode(out, 31, 31337, 4242) != 24 || expected != out ||
                    FcryptUidCodec_decode(out, a, b) != 8 || a != 31337u || b != 4242u) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}
