// The bytes of one whole zlib stream, for tests and harnesses that read the
// files the engine compresses.
#pragma once

#include <zlib.h>

#include <string>

namespace vitest {

// Empty when the block is not one complete zlib stream.
inline std::string InflateAll(const std::string& block) {
    std::string out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(block.size());
    char buf[65536];
    int r;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof(buf);
        r = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof(buf) - z.avail_out);
    } while (r == Z_OK);
    inflateEnd(&z);
    return r == Z_STREAM_END ? out : std::string();
}

}  // namespace vitest
