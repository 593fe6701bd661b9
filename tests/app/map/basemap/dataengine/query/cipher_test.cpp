#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "service_support.h"
#include "support/vitest/text.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using unittest::ReadFile;
using unittest::UnitDir;

namespace {

uint32_t Word(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

// Units of a reply, in entry order (entries without a unit are skipped).
std::vector<std::string> Units(const std::string& reply) {
    std::vector<std::string> out;
    int n = static_cast<int>(Word(reply.data()));
    size_t offset = 8 * n + 4;
    for (int k = 0; k < n; ++k) {
        int32_t len = static_cast<int32_t>(Word(reply.data() + 4 + 8 * k));
        if (len <= 0) continue;
        out.push_back(reply.substr(offset, len));
        offset += len;
    }
    return out;
}

// The routines as written out: byte j >= 16 XOR byte j - 16 of
// SHA-256(key | 0) | SHA-256(key | 1) | ..., bytes 0-15 XOR SHA-256(key).
std::string Sealed(const std::string& key, const std::string& data) {
    std::string out = data;
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), d);
    for (size_t i = 0; i < 16 && i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ d[i]);
    for (size_t j = 16; j < out.size(); j += 32) {
        const unsigned n = static_cast<unsigned>((j - 16) / 32);
        std::string text = key;
        for (int b = 0; b < 4; ++b) text += static_cast<char>((n >> (8 * b)) & 0xFF);
        SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d);
        for (size_t k = 0; k < 32 && j + k < out.size(); ++k) out[j + k] = static_cast<char>(out[j + k] ^ d[k]);
    }
    return out;
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + (i >> 8));
    return s;
}

class UnitCipher : public ::testing::Test {
protected:
    void TearDown() override { _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY); }
};

TEST_F(UnitCipher, ServiceUnitsDecipherAsTheStoreReadsThem) {
    UnitDir units(0);
    std::vector<CZVDBID> ids = unittest::ViewIds();
    ASSERT_EQ(48u, ids.size());
    std::string rids;
    std::vector<std::string> keys;
    for (int i = 0; i < 3; ++i) {
        CVString rid, cid;
        ids[i].GetMapRID(rid);
        ids[i].GetMapCID(cid);
        rids += (i ? "," : "") + vitest::Narrow(rid);
        keys.push_back(vitest::Narrow(cid));
    }
    std::vector<std::string> plain = Units(units.WriteReply(rids));
    ASSERT_EQ(3u, plain.size());
    for (const char* key : {"k", "unit-key", "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 3"}) {
        std::vector<std::string> sealed = Units(units.WriteReply(rids, "--key " + unittest::Quote(key)));
        ASSERT_EQ(3u, sealed.size()) << key;
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, key));
        for (size_t i = 0; i < 3; ++i) {
            std::string unit = sealed[i];
            EXPECT_NE(plain[i].substr(16), unit.substr(16)) << key;
            // The store: the head's copy deciphered, its stamp over the first word.
            std::string head = unit.substr(0, 16);
            CZVMDUnitCipher::DecipherHead(&head[0], 16);
            ASSERT_EQ(plain[i].substr(0, 16), head) << key;
            std::memcpy(&unit[0], head.data(), 4);
            // The reader: the whole head, then the unit.
            CZVMDUnitCipher::DecipherHead(&unit[0], 16);
            CZVMDUnitCipher::DecipherUnit(&unit[0], static_cast<unsigned>(unit.size()));
            ASSERT_EQ(plain[i].substr(4), unit.substr(4)) << key << " unit " << i;
            // The body inflates to the tile's file.
            uLongf size = Word(head.data() + 8);
            std::string body(size, '\0');
            ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&body[0]), &size,
                                       reinterpret_cast<const Bytef*>(unit.data() + 16), Word(head.data() + 12)));
            EXPECT_EQ(ReadFile(units.Path() + "/" + keys[i] + ".pb"), body);
        }
    }
}

TEST_F(UnitCipher, RoutinesMatchTheDigestStreamAtEveryLengthAndKeyChange) {
    // Lengths around a digest, a unit longer than the stream a thread keeps
    // (256 KiB), and keys changing back and forth on one thread.
    const struct {
        const char* key;
        size_t length;
    } rows[] = {{"a", 17}, {"a", 48}, {"b", 49}, {"a", 1000}, {"a", (256u << 10) + 16 + 50},
                {"b", (256u << 10) + 16}, {"a", 33}, {"a", 16}};
    auto check = [&rows] {
        for (const auto& r : rows) {
            const std::string data = Pattern(r.length);
            std::string got = data;
            CZVMDUnitCipher::HeadRoutine(r.key, &got[0], 16);
            CZVMDUnitCipher::UnitRoutine(r.key, &got[0], static_cast<unsigned>(got.size()));
            ASSERT_EQ(Sealed(r.key, data), got) << r.key << " " << r.length;
        }
    };
    check();
    std::thread other(check);  // a thread of its own computes its own stream
    other.join();
    // The block routine: the first 64 stream bytes, repeated.
    std::string block = Pattern(200), want = block;
    const std::string stream = Sealed("a", std::string(16 + 64, '\0')).substr(16);
    for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>(want[i] ^ stream[i % 64]);
    CZVMDUnitCipher::BlockRoutine("a", &block[0], static_cast<unsigned>(block.size()));
    EXPECT_EQ(want, block);
}

TEST_F(UnitCipher, EmptyKeyChangesNothing) {
    std::string data(100, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string copy = data;
    CZVMDUnitCipher::DecipherHead(&copy[0], 16);
    CZVMDUnitCipher::DecipherUnit(&copy[0], 100);
    EXPECT_EQ(data, copy);
    CZVMDUnitCipher::UnitRoutine("k", &copy[0], 16);  // head only: the unit routine leaves it
    EXPECT_EQ(data, copy);
    CZVMDUnitCipher::HeadRoutine("k", &copy[0], 100);
    EXPECT_EQ(data.substr(16), copy.substr(16));
    EXPECT_NE(data.substr(0, 16), copy.substr(0, 16));
}

}  // namespace
