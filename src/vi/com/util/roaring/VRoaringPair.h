// Pair-membership files: sets of integer pairs (a, b), each pair folded into a
// 32-bit key by a Cantor pairing and held in a Roaring bitmap.
//
// File (little-endian): L (4 bytes, 32 + body length), the MD5 of the body as
// 32 lower-case hex digits, the body. Body: 8 bytes not read, N (4 bytes), N
// entries {first, second, n, n bytes of a portable-format Roaring bitmap}.
//
// Threads: any thread; one thread at a time per object (a bitmap being loaded).
#pragma once

#include <roaring/roaring.hh>

#include <cstdint>
#include <vector>

namespace _tavmo_vi {

struct RoaringMap {
    uint32_t first;
    uint32_t second;
    Roaring bitmap;
};

// ((a + b)(a + b + 1) / 2 + a) mod 805306457, each step modulo 2^64.
unsigned long long get_pairing_number(const unsigned long long& a, const unsigned long long& b);
// Whether the bitmap holds the key of (a, b) (a and b widened with their sign).
bool checkisExistInRoaringMap(Roaring& bitmap, int a, int b);
// Appends one RoaringMap per readable entry of the file. false for a file that
// cannot be opened or read, a wrong digest, or entries that run past the body;
// maps is then left as it was. Entries whose bitmap does not deserialize are
// skipped. A file whose L is 32 or less holds no sets (true).
bool loadRoaringFromFile(const char* path, std::vector<RoaringMap>& maps);

}  // namespace _tavmo_vi
