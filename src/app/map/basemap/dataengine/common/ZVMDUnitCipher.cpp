#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"

#include <openssl/sha.h>

#include "vi/vos/VStartupDefaults.h"

namespace _tavmo_framework {

namespace {

// SHA-256(key | n), n as 4 little-endian bytes (none when counter is null).
void Digest(const std::string& key, const unsigned* counter, unsigned char out[SHA256_DIGEST_LENGTH]) {
    std::string text = key;
    if (counter) {
        for (int i = 0; i < 4; ++i) text += static_cast<char>((*counter >> (8 * i)) & 0xFF);
    }
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
}

}  // namespace

void CZVMDUnitCipher::HeadRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length == 0) return;
    unsigned char pad[SHA256_DIGEST_LENGTH];
    Digest(key, nullptr, pad);
    unsigned n = length < kHeadBytes ? length : kHeadBytes;
    for (unsigned i = 0; i < n; ++i) buf[i] = static_cast<char>(buf[i] ^ pad[i]);
}

void CZVMDUnitCipher::UnitRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length <= kHeadBytes) return;
    unsigned char block[SHA256_DIGEST_LENGTH];
    unsigned counter = 0;
    for (unsigned j = kHeadBytes; j < length; j += SHA256_DIGEST_LENGTH, ++counter) {
        Digest(key, &counter, block);
        unsigned end = length - j < SHA256_DIGEST_LENGTH ? length - j : SHA256_DIGEST_LENGTH;
        for (unsigned k = 0; k < end; ++k) buf[j + k] = static_cast<char>(buf[j + k] ^ block[k]);
    }
}

void CZVMDUnitCipher::BlockRoutine(const std::string& key, char* buf, unsigned length) {
    if (key.empty() || !buf || length == 0) return;
    unsigned char pad[kBlockPeriod];
    static_assert(kBlockPeriod == 2 * SHA256_DIGEST_LENGTH, "two digests make the period");
    for (unsigned n = 0; n < 2; ++n) Digest(key, &n, pad + n * SHA256_DIGEST_LENGTH);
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
