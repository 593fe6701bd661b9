// The digest of an offline package patch ("*" file), stamped again after a
// test changed its body: MD5 of the bytes after offset 33 (above 999999 of
// them, three 200000-byte pieces at body offsets 0, R / 2 and R - 200000) as
// 32 lower-case hex digits at offset 1.
//
// Threads: any thread.
#pragma once

#include <cstring>
#include <string>

#include "vi/com/util/md5/VMD5.h"

namespace vitest {

inline void StampPatchDigest(std::string& patch) {
    if (patch.size() < 33) return;
    const size_t r = patch.size() - 33;
    const char* body = patch.data() + 33;
    std::string part = r <= 999999 ? std::string(body, r)
                                   : std::string(body, 200000) + std::string(body + r / 2, 200000) +
                                         std::string(body + r - 200000, 200000);
    unsigned char hex[33] = {};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(hex, reinterpret_cast<const unsigned char*>(part.data()), static_cast<unsigned>(part.size()));
    std::memcpy(&patch[1], hex, 32);
}

}  // namespace vitest
