#define OPENSSL_SUPPRESS_DEPRECATED  // the reference: OpenSSL's DES block function
#include <gtest/gtest.h>
#include <openssl/des.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vi/com/util/crypt/VDes.h"
#include "vi/com/util/md5/VMD5.h"

using namespace _tavmo_vi;

namespace {

std::string Check(const std::string& text) {
    unsigned char out[33];
    std::memset(out, '#', sizeof(out));
    MD5 md5;
    md5.MD5Check(out, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    EXPECT_EQ(out[32], 0);
    return std::string(reinterpret_cast<char*>(out), 32);
}

std::string Hex(const unsigned char* p, int n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += kHex[p[i] >> 4];
        s += kHex[p[i] & 15];
    }
    return s;
}

std::string Bytes(const char* hex) {
    std::string out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    return out;
}

}  // namespace

TEST(MD5, CheckGivesTheRfc1321SuiteInLowerCaseHex) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Check(c.text), c.digest) << c.text;
}

TEST(MD5, EmptyInputDigestThroughContextButCheckWritesNothing) {
    MD5 md5;
    MD5_CTX ctx;
    unsigned char digest[16];
    md5.MD5Init(&ctx);
    md5.MD5Final(digest, &ctx);
    EXPECT_EQ(Hex(digest, 16), "D41D8CD98F00B204E9800998ECF8427E");

    unsigned char out[33];
    std::memset(out, 'x', sizeof(out));
    const unsigned char data[] = "abc";
    md5.MD5Check(out, data, 0);
    md5.MD5Check(out, nullptr, 3);
    md5.MD5Check(nullptr, data, 3);
    for (unsigned char c : out) EXPECT_EQ(c, 'x');
}

TEST(MD5, PiecewiseUpdatesGiveTheOneCallDigestAndFinalClearsTheContext) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message += static_cast<char>('a' + (i * 7) % 26);
    const std::string whole = Check(message);
    MD5 md5;
    for (unsigned piece : {1u, 63u, 64u, 65u}) {
        MD5_CTX ctx;
        md5.MD5Init(&ctx);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(message.data());
        for (size_t at = 0; at < message.size(); at += piece) {
            unsigned n = static_cast<unsigned>(std::min<size_t>(piece, message.size() - at));
            md5.MD5Update(&ctx, p + at, n);
        }
        unsigned char digest[16];
        md5.MD5Final(digest, &ctx);
        std::string hex = Hex(digest, 16);
        for (char& c : hex) c = static_cast<char>(std::tolower(c));
        EXPECT_EQ(hex, whole) << "piece " << piece;
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(&ctx);
        for (size_t i = 0; i < sizeof(ctx); ++i) ASSERT_EQ(raw[i], 0) << "context byte " << i;
    }
}

TEST(DES, PublishedVectorsEncipherAndDecipherBack) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
    };
    for (const Case& c : cases) {
        DesSubKey keys;
        std::string key = Bytes(c.key), plain = Bytes(c.plain);
        Des_SetKey(key.data(), keys);
        char out[8], back[8];
        Des_Run(out, plain.data(), keys, true);
        EXPECT_EQ(Hex(reinterpret_cast<unsigned char*>(out), 8), c.cipher) << c.key;
        Des_Run(back, out, keys, false);
        EXPECT_EQ(std::string(back, 8), plain) << c.key;
    }
}

// Random keys (parity bits included) and blocks against OpenSSL, one block at a
// time and many at once, both ways; two keys alternate on one thread and a key
// schedule is changed in place between calls.
TEST(DES, MatchesOpenSslOnRandomKeysAndBlocks) {
    std::mt19937 rng(20240611);
    DesSubKey other;
    const char otherKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Des_SetKey(otherKey, other);
    for (int trial = 0; trial < 64; ++trial) {
        SCOPED_TRACE(trial);
        DES_cblock key;
        for (auto& b : key) b = static_cast<unsigned char>(rng());
        DES_key_schedule ks;
        DES_set_key_unchecked(&key, &ks);
        DesSubKey keys;
        Des_SetKey(reinterpret_cast<const char*>(key), keys);

        const size_t blocks = 1 + rng() % 9;
        std::vector<char> plain(blocks * 8), expect(blocks * 8);
        for (auto& c : plain) c = static_cast<char>(rng());
        for (size_t b = 0; b < blocks; ++b) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(&plain[8 * b]),
                            reinterpret_cast<DES_cblock*>(&expect[8 * b]), &ks, DES_ENCRYPT);
        }
        std::vector<char> one(blocks * 8), many(blocks * 8), back(blocks * 8);
        for (size_t b = 0; b < blocks; ++b) {
            Des_Run(&one[8 * b], &plain[8 * b], keys, true);
            char scratch[8];
            Des_Run(scratch, &plain[8 * b], other, true);  // another key in between
        }
        Des_RunBlocks(many.data(), plain.data(), blocks, keys, true);
        EXPECT_TRUE(one == expect);
        EXPECT_TRUE(many == expect);

        Des_RunBlocks(back.data(), expect.data(), blocks, keys, false);
        EXPECT_TRUE(back == plain);
        for (size_t b = 0; b < blocks; ++b) Des_Run(&back[8 * b], &expect[8 * b], keys, false);
        EXPECT_TRUE(back == plain);

        std::vector<char> inPlace = plain;
        Des_RunBlocks(inPlace.data(), inPlace.data(), blocks, keys, true);
        EXPECT_TRUE(inPlace == expect);
    }

    // The same schedule object refilled with another key gives that key's result.
    DesSubKey reused;
    const char first[8] = {0x13, 0x34, 0x57, 0x79, 0x1B, 0x3C, 0x5D, 0x7F};
    Des_SetKey(first, reused);
    char block[8] = {0, 1, 2, 3, 4, 5, 6, 7}, a[8], b[8], c[8];
    Des_Run(a, block, reused, true);
    Des_SetKey(otherKey, reused);
    Des_Run(b, block, reused, true);
    Des_Run(c, block, other, true);
    EXPECT_NE(0, std::memcmp(a, b, 8));
    EXPECT_EQ(0, std::memcmp(b, c, 8));
}

TEST(DES, RunsInPlace) {
    DesSubKey keys;
    std::string key = Bytes("133457799BBCDFF1");
    Des_SetKey(key.data(), keys);
    std::string block = Bytes("0123456789ABCDEF");
    char buf[8];
    std::memcpy(buf, block.data(), 8);
    Des_Run(buf, buf, keys, true);
    EXPECT_EQ(Hex(reinterpret_cast<unsigned char*>(buf), 8), "85E813540F0AB405");
    Des_Run(buf, buf, keys, false);
    EXPECT_EQ(std::string(buf, 8), block);
}
