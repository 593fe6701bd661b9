// Helpers of the protocol tests: a protobuf wire writer for hand-made
// messages, fixture loading and a CVMem leak check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "vi/vos/VMem.h"

namespace wire {

inline void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

inline void Tag(std::string& out, uint32_t field, int wireType) { Varint(out, (uint64_t(field) << 3) | wireType); }

inline std::string VarintField(uint32_t field, uint64_t v) {
    std::string out;
    Tag(out, field, 0);
    Varint(out, v);
    return out;
}

inline std::string Fixed32Field(uint32_t field, uint32_t v) {
    std::string out;
    Tag(out, field, 5);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}

inline std::string LenField(uint32_t field, const std::string& payload) {
    std::string out;
    Tag(out, field, 2);
    Varint(out, payload.size());
    out += payload;
    return out;
}

inline std::string Packed(uint32_t field, const std::vector<uint64_t>& values) {
    std::string payload;
    for (uint64_t v : values) Varint(payload, v);
    return LenField(field, payload);
}

inline std::string Unpacked(uint32_t field, const std::vector<uint64_t>& values) {
    std::string out;
    for (uint64_t v : values) out += VarintField(field, v);
    return out;
}

}  // namespace wire

// Bytes of a fixture encoded at build time from data/<name>.txtpb. Each
// folder names its own fixture directory: one copy per file (static).
static inline std::string LoadFixture(const std::string& name) {
    std::ifstream in(std::string(PROTOCOL_FIXTURE_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test of a suite derived from this ends with as many live CVMem
// blocks as it started with.
class CVMemLeakCheck : public ::testing::Test {
protected:
    void SetUp() override { m_live = CVMem::LiveBlocks(); }
    void TearDown() override {
        CVMem::SetFailAfter(0);
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }

private:
    long m_live = 0;
};
