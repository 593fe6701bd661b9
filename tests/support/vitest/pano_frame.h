// A framed panorama image reply made at test time: "Result" 0 and the image
// with its flag set, the head's digest that of the payload.
//
// Threads: any thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/map/protocol/reply_frame.h"
#include "support/vitest/pb_writer.h"

namespace vitest {

inline std::string FramedPanoImage(const std::string& image) {
    vdtest::Pb result, option, pano;
    result.U(1, 1).U(2, 0);
    option.U(2, 1);
    pano.Bytes(2, image).Msg(3, option);
    const std::string payload = result.b + pano.b;
    char digest[33] = {};
    _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), digest);
    vdtest::Pb d1, d2, head;
    d1.U(1, 0).U(2, result.b.size()).Bytes(3, "Result");
    d2.U(1, result.b.size()).U(2, pano.b.size()).Bytes(3, "WalkPano");
    head.Bytes(1, digest).Msg(3, d1).Msg(3, d2);
    std::string out(4, '\0');
    const uint32_t n = static_cast<uint32_t>(head.b.size());
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(n >> (24 - 8 * i));
    return out + head.b + payload;
}

}  // namespace vitest
