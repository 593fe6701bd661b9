// MD5 message digest (RFC 1321).
//
// Threads: one thread at a time per object (an MD5 and its context).
#pragma once

#include <cstdint>

namespace _tavmo_vi {

struct MD5_CTX {
    uint32_t state[4];     // chaining words A, B, C, D
    uint32_t count[2];     // number of bits hashed, low word first
    unsigned char buffer[64];  // pending input
};

class MD5 {
public:
    MD5() {}
    virtual ~MD5() {}

    // Writes the digest of len bytes as 32 lower-case hex digits and a
    // terminating zero into out (33 bytes). Writes nothing when data or out is
    // null or len is 0.
    void MD5Check(unsigned char* out, const unsigned char* data, unsigned int len);

    void MD5Init(MD5_CTX* ctx);
    void MD5Update(MD5_CTX* ctx, const unsigned char* data, unsigned int len);
    // Writes the 16 digest bytes and clears the context to zero.
    void MD5Final(unsigned char* digest, MD5_CTX* ctx);

    static void MD5Transform(uint32_t state[4], const unsigned char block[64]);
    // 32-bit words to little-endian bytes (len bytes) and back.
    static void Encode(unsigned char* out, const uint32_t* in, unsigned int len);
    static void Decode(uint32_t* out, const unsigned char* in, unsigned int len);
    static void MD5_memcpy(unsigned char* out, const unsigned char* in, unsigned int len);
    static void MD5_memset(unsigned char* out, int value, unsigned int len);
};

}  // namespace _tavmo_vi
