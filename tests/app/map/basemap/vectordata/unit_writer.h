// A small protobuf writer for hand-made tile units of the read-chain tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tw {

struct Pb {
    std::string b;
    Pb& Varint(uint64_t v) {
        while (v >= 0x80) {
            b.push_back(char(v | 0x80));
            v >>= 7;
        }
        b.push_back(char(v));
        return *this;
    }
    Pb& U(int field, uint64_t v) { return Varint(uint64_t(field) << 3).Varint(v); }
    Pb& Bytes(int field, const std::string& s) {
        Varint((uint64_t(field) << 3) | 2).Varint(s.size());
        b += s;
        return *this;
    }
    Pb& Msg(int field, const Pb& m) { return Bytes(field, m.b); }
    Pb& Packed(int field, const std::vector<uint32_t>& vs) {
        Pb inner;
        for (uint32_t v : vs) inner.Varint(v);
        return Bytes(field, inner.b);
    }
};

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
