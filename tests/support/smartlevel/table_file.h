// Smart-level table files as the service sends them: the length word, the
// MD5 of the body as 32 hex digits, the body (two unused words, the entry
// count, then per entry level, divisor, byte length and a portable Roaring
// bitmap of the pairs' keys). Little-endian throughout.
//
// Threads: any thread.
#pragma once

#include <roaring/roaring.hh>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vi/com/util/md5/VMD5.h"
#include "vi/com/util/roaring/VRoaringPair.h"

namespace smartlevel {

struct Entry {
    int level = 0;
    int divisor = 1;
    std::vector<std::pair<int, int>> pairs;  // (x / divisor, y / divisor)
};

inline void PutWord(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The body of the entries.
inline std::string Body(const std::vector<Entry>& entries) {
    std::string body;
    PutWord(body, 0);
    PutWord(body, 0);
    PutWord(body, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        Roaring bitmap;
        for (const auto& p : e.pairs) {
            const auto a = static_cast<unsigned long long>(static_cast<long long>(p.first));
            const auto b = static_cast<unsigned long long>(static_cast<long long>(p.second));
            bitmap.add(static_cast<uint32_t>(_tavmo_vi::get_pairing_number(a, b)));
        }
        std::string bits(bitmap.getSizeInBytes(true), '\0');
        bitmap.write(&bits[0], true);
        PutWord(body, static_cast<uint32_t>(e.level));
        PutWord(body, static_cast<uint32_t>(e.divisor));
        PutWord(body, static_cast<uint32_t>(bits.size()));
        body += bits;
    }
    return body;
}

// A whole file of body; a wrong digest when spoiled.
inline std::string FileOf(const std::string& body, bool spoiled = false) {
    unsigned char digest[33] = {0};
    _tavmo_vi::MD5().MD5Check(digest, reinterpret_cast<const unsigned char*>(body.data()),
                              static_cast<unsigned int>(body.size()));
    std::string hex(reinterpret_cast<char*>(digest), 32);
    if (spoiled) hex[0] = hex[0] == '0' ? '1' : '0';
    std::string out;
    PutWord(out, static_cast<uint32_t>(32 + body.size()));
    return out + hex + body;
}

inline std::string Table(const std::vector<Entry>& entries, bool spoiled = false) {
    return FileOf(Body(entries), spoiled);
}

}  // namespace smartlevel
