#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <vector>

#include "vi/vos/VStartupDefaults.h"

namespace _tavmo_framework {

namespace {

constexpr unsigned kDigest = SHA256_DIGEST_LENGTH;
// Key-stream bytes kept per thread; a longer unit computes the rest as it goes.
constexpr size_t kMaxKept = 256u << 10;

// SHA-256 fetched once for the process (a one-shot SHA256 call looks the
// algorithm up again every time, which costs more than hashing 36 bytes).
const EVP_MD* Sha256() {
    static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

struct Hasher {
    Hasher() : ctx(EVP_MD_CTX_new()) {}
    ~Hasher() { EVP_MD_CTX_free(ctx); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    EVP_MD_CTX* ctx;
};

// SHA-256(key | n), n as 4 little-endian bytes (none when counter is null).
void Digest(const std::string& key, const unsigned* counter, unsigned char out[kDigest]) {
    thread_local Hasher h;
    const EVP_MD* md = Sha256();
    unsigned char n[4] = {};
    if (counter) {
        for (int i = 0; i < 4; ++i) n[i] = static_cast<unsigned char>((*counter >> (8 * i)) & 0xFF);
    }
    unsigned len = 0;
    if (h.ctx && md && EVP_DigestInit_ex(h.ctx, md, nullptr) == 1 &&
        EVP_DigestUpdate(h.ctx, key.data(), key.size()) == 1 && (!counter || EVP_DigestUpdate(h.ctx, n, 4) == 1) &&
        EVP_DigestFinal_ex(h.ctx, out, &len) == 1 && len == kDigest) {
        return;
    }
    std::string text = key;
    if (counter) text.append(reinterpret_cast<const char*>(n), 4);
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

// The pad and the key stream of the last key this thread used: both depend
// only on the key, so they are computed once and reused for every unit.
struct Stream {
    std::string key;
    unsigned char pad[kDigest] = {};   // SHA-256(key)
    std::vector<unsigned char> bytes;  // SHA-256(key | 0) | SHA-256(key | 1) | ...

    static Stream& For(const std::string& key) {
        thread_local Stream s;
        if (s.key != key || s.key.empty()) {
            s.key = key;
            s.bytes.clear();
            Digest(key, nullptr, s.pad);
        }
        return s;
    }
    // At least min(n, kMaxKept) stream bytes kept; their count.
    size_t Keep(size_t n) {
        const size_t want = n < kMaxKept ? n : kMaxKept;
        while (bytes.size() < want) {
            unsigned counter = static_cast<unsigned>(bytes.size() / kDigest);
            unsigned char block[kDigest];
            Digest(key, &counter, block);
            bytes.insert(bytes.end(), block, block + kDigest);
        }
        return bytes.size() < n ? bytes.size() : n;
    }
};

}  // namespace

void CZVMDUnitCipher::HeadRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length == 0) return;
    const Stream& s = Stream::For(key);
    unsigned n = length < kHeadBytes ? length : kHeadBytes;
    for (unsigned i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] ^ s.pad[i]);
}

void CZVMDUnitCipher::UnitRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length <= kHeadBytes) return;
    Stream& s = Stream::For(key);
    const size_t need = length - kHeadBytes;
    const size_t kept = s.Keep(need);
    char* body = buf + kHeadBytes;
    for (size_t i = 0; i < kept; ++i) body[i] = static_cast<char>(body[i] ^ s.bytes[i]);
    // Beyond the kept part (kept is a whole number of digests).
    unsigned char block[kDigest];
    for (size_t j = kept; j < need; j += kDigest) {
        unsigned counter = static_cast<unsigned>(j / kDigest);
        Digest(key, &counter, block);
        const size_t end = need - j < kDigest ? need - j : kDigest;
        for (size_t k = 0; k < end; ++k) body[j + k] = static_cast<char>(body[j + k] ^ block[k]);
    }
}

void CZVMDUnitCipher::BlockRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length == 0) return;
    static_assert(kBlockPeriod == 2 * SHA256_DIGEST_LENGTH, "two digests make the period");
    Stream& s = Stream::For(key);
    s.Keep(kBlockPeriod);
    const unsigned char* pad = s.bytes.data();
    for (unsigned i = 0; i < length; ++i) buf[i] = static_cast<char>(buf[i] ^ pad[i % kBlockPeriod]);
}

void CZVMDUnitCipher::DecipherHead(char* buf, unsigned length) {
    HeadRoutine(_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY), buf, length);
}

void CZVMDUnitCipher::DecipherUnit(char* buf, unsigned length) {
    UnitRoutine(_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY), buf, length);
}

void CZVMDUnitCipher::DecipherBlock(char* buf, unsigned length) {
    BlockRoutine(_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY), buf, length);
}

}  // namespace _tavmo_framework
