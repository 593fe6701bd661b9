// A minimal protobuf writer for tile bytes made at test time.
//
// Threads: any thread; one writer per thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vdtest {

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
    Pb& PackedSigned(int field, const std::vector<int32_t>& vs) {
        Pb inner;
        for (int32_t v : vs) inner.Varint(uint64_t(int64_t(v)));
        return Bytes(field, inner.b);
    }
};

}  // namespace vdtest
