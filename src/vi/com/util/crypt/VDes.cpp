#include "vi/com/util/crypt/VDes.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace _tavmo_vi {
namespace {

// Bit arrays of the key schedule hold one bit per byte, most significant bit
// of a byte first; the block functions work on a packed form built from them.

const char IP_Table[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                           62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                           57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                           61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
const char IPR_Table[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                            38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                            36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                            34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const char P_Table[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                          2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const char PC1_Table[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                            10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                            63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                            14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const char PC2_Table[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                            23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                            41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                            44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const char LOOP_Table[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const char S_Box[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

void ByteToBit(bool* bits, const char* bytes, int n) {
    for (int i = 0; i < n; ++i) bits[i] = (static_cast<unsigned char>(bytes[i >> 3]) >> (7 - (i & 7))) & 1;
}

void Transform(bool* out, const bool* in, const char* table, int n) {
    bool tmp[64];
    for (int i = 0; i < n; ++i) tmp[i] = in[table[i] - 1];
    std::memcpy(out, tmp, static_cast<size_t>(n));
}

void RotateL(bool* bits, int n, int k) {
    bool tmp[64];
    std::memcpy(tmp, bits, static_cast<size_t>(k));
    std::memmove(bits, bits + k, static_cast<size_t>(n - k));
    std::memcpy(bits + n - k, tmp, static_cast<size_t>(k));
}

// Packed form used by the block functions. A 32-bit half holds DES bit 1 in
// its top bit. For round key r, k[r][0] holds the 6-bit key groups 1, 3, 5, 7
// and k[r][1] groups 2, 4, 6, 8 (DES numbering), one per byte, lined up with
// the expansion of the half rotated right by 3 and left by 1 respectively.
struct PackedKey {
    uint32_t k[16][2];
};

struct Tables {
    uint32_t sp[8][64];      // S-box i followed by P, by 6-bit input
    uint64_t ip[16][16];     // initial permutation, by input nibble position and value
    uint64_t fp[16][16];     // final permutation, likewise
    unsigned char rev6[64];  // 6-bit value with its bits reversed
};

uint64_t Permute64(uint64_t x, const char* table) {
    uint64_t out = 0;
    for (int j = 0; j < 64; ++j) out |= ((x >> (64 - table[j])) & 1u) << (63 - j);
    return out;
}

Tables BuildTables() {
    Tables t{};
    for (int box = 0; box < 8; ++box) {
        for (int v = 0; v < 64; ++v) {
            int row = ((v >> 4) & 2) | (v & 1);
            int col = (v >> 1) & 15;
            uint32_t pre = static_cast<uint32_t>(S_Box[box][row][col]) << (28 - 4 * box);
            uint32_t out = 0;
            for (int j = 0; j < 32; ++j) out |= ((pre >> (32 - P_Table[j])) & 1u) << (31 - j);
            t.sp[box][v] = out;
        }
    }
    for (int k = 0; k < 16; ++k) {
        for (uint64_t v = 0; v < 16; ++v) {
            t.ip[k][v] = Permute64(v << (60 - 4 * k), IP_Table);
            t.fp[k][v] = Permute64(v << (60 - 4 * k), IPR_Table);
        }
    }
    for (int v = 0; v < 64; ++v) {
        int r = 0;
        for (int b = 0; b < 6; ++b) r |= ((v >> b) & 1) << (5 - b);
        t.rev6[v] = static_cast<unsigned char>(r);
    }
    return t;
}

const Tables& DesTables() {
    static const Tables tables = BuildTables();
    return tables;
}

inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// 48 one-bit-per-byte entries as an integer, entry j at bit j.
inline uint64_t GatherBits48(const bool* bits) {
#if defined(__SSE2__)
    const __m128i* p = reinterpret_cast<const __m128i*>(bits);
    uint64_t m0 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(_mm_loadu_si128(p), 7)));
    uint64_t m1 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(_mm_loadu_si128(p + 1), 7)));
    uint64_t m2 = static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi64(_mm_loadu_si128(p + 2), 7)));
    return m0 | (m1 << 16) | (m2 << 32);
#else
    uint64_t m = 0;
    for (int j = 0; j < 48; ++j) m |= static_cast<uint64_t>(bits[j] ? 1 : 0) << j;
    return m;
#endif
}

void PackKey(const DesSubKey& subKeys, PackedKey& packed) {
    const Tables& t = DesTables();
    for (int r = 0; r < 16; ++r) {
        uint64_t m = GatherBits48(subKeys[r]);
        uint32_t g[8];
        for (int i = 0; i < 8; ++i) g[i] = t.rev6[(m >> (6 * i)) & 63];
        packed.k[r][0] = (g[0] << 24) | (g[2] << 16) | (g[4] << 8) | g[6];
        packed.k[r][1] = (g[1] << 24) | (g[3] << 16) | (g[5] << 8) | g[7];
    }
}

// The round function on a packed half.
inline uint32_t Feistel(const Tables& t, uint32_t r, const uint32_t* key) {
    uint32_t u = Rotr(r, 3) ^ key[0];
    uint32_t w = Rotr(r, 31) ^ key[1];
    return t.sp[0][(u >> 24) & 63] | t.sp[2][(u >> 16) & 63] | t.sp[4][(u >> 8) & 63] | t.sp[6][u & 63] |
           t.sp[1][(w >> 24) & 63] | t.sp[3][(w >> 16) & 63] | t.sp[5][(w >> 8) & 63] | t.sp[7][w & 63];
}

inline uint64_t Nibbles(const uint64_t (&table)[16][16], uint64_t x) {
    uint64_t out = 0;
    for (int k = 0; k < 16; ++k) out |= table[k][(x >> (60 - 4 * k)) & 15];
    return out;
}

void RunPacked(const Tables& t, const PackedKey& key, bool encrypt, char* out, const char* in, size_t blocks) {
    for (size_t b = 0; b < blocks; ++b, in += 8, out += 8) {
        uint64_t x = 0;
        for (int i = 0; i < 8; ++i) x = (x << 8) | static_cast<unsigned char>(in[i]);
        x = Nibbles(t.ip, x);
        uint32_t l = static_cast<uint32_t>(x >> 32);
        uint32_t r = static_cast<uint32_t>(x);
        if (encrypt) {
            for (int round = 0; round < 16; round += 2) {
                l ^= Feistel(t, r, key.k[round]);
                r ^= Feistel(t, l, key.k[round + 1]);
            }
        } else {
            for (int round = 15; round > 0; round -= 2) {
                l ^= Feistel(t, r, key.k[round]);
                r ^= Feistel(t, l, key.k[round - 1]);
            }
        }
        // The halves leave the last round unswapped.
        x = Nibbles(t.fp, (static_cast<uint64_t>(r) << 32) | l);
        for (int i = 7; i >= 0; --i, x >>= 8) out[i] = static_cast<char>(x & 0xff);
    }
}

// The packed form of the round keys last used on this thread: callers run
// many blocks with one key, block by block.
const PackedKey& PackedFor(const DesSubKey& subKeys) {
    struct Cache {
        bool valid = false;
        DesSubKey source;
        PackedKey packed;
    };
    thread_local Cache cache;
    if (!cache.valid || std::memcmp(cache.source, subKeys, sizeof(DesSubKey)) != 0) {
        std::memcpy(cache.source, subKeys, sizeof(DesSubKey));
        PackKey(subKeys, cache.packed);
        cache.valid = true;
    }
    return cache.packed;
}

}  // namespace

void Des_SetKey(const char key[8], DesSubKey& subKeys) {
    bool k[64];
    ByteToBit(k, key, 64);
    Transform(k, k, PC1_Table, 56);
    bool* kl = &k[0];
    bool* kr = &k[28];
    for (int i = 0; i < 16; ++i) {
        RotateL(kl, 28, LOOP_Table[i]);
        RotateL(kr, 28, LOOP_Table[i]);
        Transform(subKeys[i], k, PC2_Table, 48);
    }
}

void Des_Run(char out[8], const char in[8], const DesSubKey& subKeys, bool encrypt) {
    RunPacked(DesTables(), PackedFor(subKeys), encrypt, out, in, 1);
}

void Des_RunBlocks(char* out, const char* in, size_t blocks, const DesSubKey& subKeys, bool encrypt) {
    if (blocks == 0) return;
    PackedKey key;
    PackKey(subKeys, key);
    RunPacked(DesTables(), key, encrypt, out, in, blocks);
}

}  // namespace _tavmo_vi
