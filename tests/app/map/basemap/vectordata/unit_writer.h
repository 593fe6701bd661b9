// A small protobuf writer for hand-made tile units of the read-chain tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/vitest/pb_writer.h"

namespace tw {

using Pb = vdtest::Pb;

// A geo object holding a road line (field 4) of three points, with the view
// mask in its style field.
inline Pb RoadObj(uint32_t viewMask = 0xFF) {
    Pb line;
    line.U(1, viewMask).Packed(2, {200, 200, 100, 0, 0, 100});
    return Pb().Msg(4, line);
}

// A road line object that no reader accepts (no point values).
inline Pb BadRoadObj() { return Pb().Msg(4, Pb().U(1, 3)); }

inline Pb Set(uint32_t featureId, const std::vector<Pb>& objects) {
    Pb s;
    s.U(1, featureId);
    for (const Pb& o : objects) s.Msg(2, o);
    return s;
}

inline Pb Layer(uint32_t type, const std::vector<Pb>& sets) {
    Pb l;
    l.U(1, type);
    for (const Pb& s : sets) l.Msg(2, s);
    return l;
}

inline std::string Unit(const std::vector<Pb>& layers) {
    Pb u;
    for (const Pb& l : layers) u.Msg(1, l);
    return u.b;
}

}  // namespace tw
