#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/map/protocol/component/VProtocol.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/wire.h"
#include "support/vitest/process_tmp.h"

using namespace _tavmo_framework;

namespace {

struct Part {
    std::string name;
    std::string bytes;
    int64_t offset = -1;  // -1: laid out in order
    int64_t length = -1;  // -1: the bytes' size
};

enum DigestKind { kDigest, kUpperDigest, kNoDigest };

// A framed reply built like the server builds it.
std::string Frame(const std::vector<Part>& parts, DigestKind digest = kDigest) {
    std::string payload, descriptors;
    for (const Part& p : parts) {
        const int64_t offset = p.offset >= 0 ? p.offset : static_cast<int64_t>(payload.size());
        const int64_t length = p.length != -1 ? p.length : static_cast<int64_t>(p.bytes.size());
        std::string d = wire::VarintField(1, static_cast<uint64_t>(offset)) +
                        wire::VarintField(2, static_cast<uint64_t>(length)) + wire::LenField(3, p.name);
        descriptors += wire::LenField(3, d);
        payload += p.bytes;
    }
    std::string head;
    if (digest != kNoDigest) {
        char text[33];
        _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), text);
        std::string hex(text);
        if (digest == kUpperDigest) {
            for (char& c : hex) c = static_cast<char>(toupper(c));
        }
        head += wire::LenField(1, hex);
    }
    head += descriptors;
    std::string out(4, '\0');
    const uint32_t h = static_cast<uint32_t>(head.size());
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(h >> (24 - 8 * i));
    return out + head + payload;
}

// A frame around a hand-made head.
std::string RawFrame(std::string head, const std::string& payload, bool digest = false) {
    if (digest) {
        char text[33];
        _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), text);
        head = wire::LenField(1, text) + head;
    }
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    return out + head + payload;
}

std::string ResultBytes(int type, int error) {
    return wire::VarintField(1, static_cast<uint64_t>(type)) +
           wire::VarintField(2, (static_cast<uint64_t>(static_cast<uint32_t>(error)) << 1 & 0xFFFFFFFFu) ^
                                    static_cast<uint64_t>(static_cast<uint32_t>(error >> 31)));
}

class ProtocolComponent : public CVMemLeakCheck {
protected:
    void SetUp() override {
        CVComServer::InitComServer();
        ASSERT_EQ(CVComServer::ComRegist(CVString(kProtocolClassId), IVProtocolFactory::CreateInstance), V_S_OK);
        void* out = nullptr;
        // The first component files the adapter ids in the registry for good.
        ASSERT_EQ(CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out), V_S_OK);
        static_cast<IVProtocolInterface*>(out)->Release();
        CVMemLeakCheck::SetUp();
        ASSERT_EQ(CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out), V_S_OK);
        m_protocol = static_cast<IVProtocolInterface*>(out);
    }
    void TearDown() override {
        if (m_protocol) {
            EXPECT_EQ(m_protocol->Release(), 0);
        }
        CVMemLeakCheck::TearDown();
        CVComServer::UnitComServer();
    }
    int Buffer(std::string& reply, std::string& out, int withHead, int type = 1) {
        void* block = nullptr;
        int length = -1;
        const int ok =
            m_protocol->ParseDataGetBuffer(&reply[0], static_cast<int>(reply.size()), &block, length, type, withHead);
        if (ok) {
            out.assign(static_cast<const char*>(block), static_cast<size_t>(length));
            _tavmo_vi::CVMem::Deallocate(block);
        } else {
            EXPECT_EQ(block, nullptr) << "a refused reply handed out a buffer";
        }
        return ok;
    }
    IVProtocolInterface* m_protocol = nullptr;
};

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    return out;
}

TEST_F(ProtocolComponent, ScriptFrameGivesResultAndPartsBareOrReframed) {
    std::string reply = LoadFixture("frame.bin");
    ASSERT_FALSE(reply.empty());
    CVBundle bundle;
    EXPECT_EQ(m_protocol->ParseResultData(&reply[0], static_cast<int>(reply.size()), bundle, 1), 1);
    EXPECT_EQ(bundle.GetInt(CVString("type")), 7);
    ASSERT_TRUE(bundle.ContainsKey(CVString("error")));
    EXPECT_EQ(bundle.GetInt(CVString("error")), 0);

    std::string bare;
    ASSERT_EQ(Buffer(reply, bare, 0), 1);
    EXPECT_EQ(bare, "abc12345");
    std::string viaWideType;
    ASSERT_EQ(Buffer(reply, viaWideType, 0, 65537), 1);
    EXPECT_EQ(viaWideType, bare);

    std::string framed;
    ASSERT_EQ(Buffer(reply, framed, 1), 1);
    ASSERT_GT(framed.size(), 12u);
    const uint32_t s =
        (uint8_t(framed[0]) << 24) | (uint8_t(framed[1]) << 16) | (uint8_t(framed[2]) << 8) | uint8_t(framed[3]);
    ASSERT_EQ(framed.size(), 4 + s + 8);
    EXPECT_EQ(framed.substr(4 + s), "abc12345");
    const std::string headPath = vitest::ProcessTempDir() + "reframed_head.bin";
    std::ofstream(headPath, std::ios::binary) << framed.substr(4, s);
    const std::string dump = Shell(std::string(PROTOC_PATH) + " --decode_raw < " + headPath);
    EXPECT_NE(dump.find("3 {\n  1: 0\n  2: 3\n  3: \"A\"\n}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("3 {\n  1: 3\n  2: 5\n  3: \"B\"\n}"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("1: \""), std::string::npos) << "the new head carries no digest: " << dump;

    for (int type : {2, 3}) {
        CVBundle other;
        std::string none;
        EXPECT_EQ(m_protocol->ParseResultData(&reply[0], static_cast<int>(reply.size()), other, type), 0);
        EXPECT_EQ(Buffer(reply, none, 1, type), 0);
        int objLen = 0;
        void* obj = nullptr;
        EXPECT_EQ(m_protocol->ParseDataGetObj(&reply[0], static_cast<int>(reply.size()), &obj, objLen, 1), 0);
    }
}

TEST_F(ProtocolComponent, RefusesBrokenFramesAndLeavesTheBundleAlone) {
    const std::string good = LoadFixture("frame.bin");
    ASSERT_GT(good.size(), 8u);
    const uint32_t h = (uint8_t(good[0]) << 24) | (uint8_t(good[1]) << 16) | (uint8_t(good[2]) << 8) | uint8_t(good[3]);
    auto withHeadLength = [&](uint32_t value) {
        std::string r = good;
        for (int i = 0; i < 4; ++i) r[i] = static_cast<char>(value >> (24 - 8 * i));
        return r;
    };
    std::string flipped = good;
    flipped[4 + h + 1] ^= 0x01;
    std::string reframed;
    {
        std::string copy = good;
        ASSERT_EQ(Buffer(copy, reframed, 1), 1);
    }
    std::string highBit = good;
    highBit[0] = static_cast<char>(0x80);
    const std::string result = ResultBytes(7, 0);
    struct Case {
        const char* what;
        std::string reply;
    } cases[] = {
        {"flipped payload byte", flipped},
        {"upper-case digest", Frame({{"Result", result}, {"A", "abc"}}, kUpperDigest)},
        {"re-framed buffer", reframed},
        {"three bytes", good.substr(0, 3)},
        {"head length 0", withHeadLength(0)},
        {"first byte 0x80", highBit},
        {"head length len - 3", withHeadLength(static_cast<uint32_t>(good.size() - 3))},
        {"part past the payload", Frame({{"Result", result}, {"A", "abc", 5, 4}})},
        {"negative length", Frame({{"Result", result}, {"A", "abc", 0, -1 - 0x100000000LL}})},
        {"offset 0x7FFFFFF0 length 0x20", Frame({{"Result", result}, {"A", "abc", 0x7FFFFFF0, 0x20}})},
        {"no digest", Frame({{"Result", result}, {"A", "abc"}}, kNoDigest)},
        {"digest sent as a number",
         RawFrame(wire::VarintField(1, 5) + wire::LenField(3, wire::VarintField(2, 3) + wire::LenField(3, "A")),
                  "abc")},
        {"name sent as a number",
         RawFrame(wire::LenField(3, wire::VarintField(2, 3) + wire::VarintField(3, 65)), "abc", true)},
        {"no parts", Frame({})},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVBundle bundle;
        bundle.SetInt(CVString("type"), 99);
        EXPECT_EQ(m_protocol->ParseResultData(&c.reply[0], static_cast<int>(c.reply.size()), bundle, 1), 0);
        EXPECT_EQ(bundle.GetInt(CVString("type")), 99);
        EXPECT_FALSE(bundle.ContainsKey(CVString("error")));
        std::string out;
        EXPECT_EQ(Buffer(c.reply, out, 0), 0);
        EXPECT_EQ(Buffer(c.reply, out, 1), 0);
    }
    CVBundle bundle;
    EXPECT_EQ(m_protocol->ParseResultData(nullptr, 10, bundle, 1), 0);
    EXPECT_EQ(CVProtocolPbAdpter::CheckData(nullptr, 1, CVString("")), 0);
}

TEST_F(ProtocolComponent, PartsAndResultsFollowReplyOrder) {
    // Two Result parts: the later values win; a Result with only an error
    // sets no type.
    std::string twoResults = Frame({{"Result", ResultBytes(1, 5)}, {"Result", wire::VarintField(2, 2)}});
    CVBundle bundle;
    EXPECT_EQ(m_protocol->ParseResultData(&twoResults[0], static_cast<int>(twoResults.size()), bundle, 1), 1);
    EXPECT_EQ(bundle.GetInt(CVString("type")), 1);
    EXPECT_EQ(bundle.GetInt(CVString("error")), 1);
    std::string out;
    EXPECT_EQ(Buffer(twoResults, out, 0), 0) << "only Result parts: nothing to hand out";

    // No Result part: nothing parsed.
    std::string noResult = Frame({{"A", "abc"}});
    CVBundle empty;
    EXPECT_EQ(m_protocol->ParseResultData(&noResult[0], static_cast<int>(noResult.size()), empty, 1), 0);

    // A zero-length part adds nothing and gets no descriptor; a part without
    // name keeps its room, zero-filled, and gets no descriptor.
    std::string mixed = Frame({{"A", "abc"}, {"Z", ""}, {"", "xy"}, {"B", "12345"}});
    ASSERT_EQ(Buffer(mixed, out, 0), 1);
    EXPECT_EQ(out, std::string("abc\0\0"
                               "12345",
                               10));
    ASSERT_EQ(Buffer(mixed, out, 1), 1);
    _tavmo_vi::ReplyFrameView view;
    ASSERT_TRUE(_tavmo_vi::ReadReplyFrame(out.data(), static_cast<int>(out.size()), view));
    std::vector<std::string> seen;
    _tavmo_vi::ForEachReplyPart(
        view,
        [](const _tavmo_vi::ReplyPart& p, void* ctx) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(
                std::string(p.name, p.nameLength) + "@" + std::to_string(p.offset) + "+" + std::to_string(p.length));
            return true;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"A@0+3", "B@5+5"}));

    // Only nameless parts: the new head is empty, its length 0.
    std::string nameless = Frame({{"", "xy"}});
    ASSERT_EQ(Buffer(nameless, out, 1), 1);
    EXPECT_EQ(out, std::string(6, '\0'));
}

TEST_F(ProtocolComponent, RegistryCreatesASecondComponentAndReleasesFreeEverything) {
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    void* out = nullptr;
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out), V_S_OK);
    IVProtocolInterface* second = static_cast<IVProtocolInterface*>(out);
    ASSERT_NE(second, m_protocol);
    std::string reply = LoadFixture("frame.bin");
    {
        CVBundle bundle;
        EXPECT_EQ(second->ParseResultData(&reply[0], static_cast<int>(reply.size()), bundle, 1), 1);
    }

    void* untouched = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(second->QueryInterface(CVString("tavmo_map_other"), &untouched), static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(second->QueryInterface(CVString(kProtocolIid), nullptr), static_cast<VHRESULT>(0x80004001));
    void* again = nullptr;
    EXPECT_EQ(second->QueryInterface(CVString(kProtocolIid), &again), V_S_OK);
    EXPECT_EQ(again, second);
    EXPECT_EQ(second->Release(), 1);
    EXPECT_EQ(second->Release(), 0);
    EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), before) << "component and adapters freed";

    // Factories refuse other ids and null outs.
    void* none = nullptr;
    EXPECT_EQ(IVProtocolFactory::CreateInstance(CVString("x"), &none), static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(IVProtocolAdpterFactory::CreateInstance(CVString("x"), &none), static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(IVProtocolAdpterFactory::CreateInstance(CVString(kProtocolPbAdapterIid), nullptr),
              static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(none, nullptr);
    // An adapter taken from the registry outlives nothing it should not.
    void* adapter = nullptr;
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString(kProtocolJsonAdapterClassId), CVString(kProtocolJsonAdapterIid),
                                             &adapter),
              V_S_OK);
    auto* json = static_cast<IVProtocolAdpterInterface*>(adapter);
    EXPECT_EQ(json->GetType(), 2);
    CVBundle bundle;
    EXPECT_EQ(json->ParseResultData(&reply[0], static_cast<int>(reply.size()), bundle), 0);
    EXPECT_EQ(json->Release(), 0);
}

TEST(ProtocolTransformTool, OnlyTheBufferDecodeWorks) {
    std::string bytes = ResultBytes(3, -2);
    _nano_Result rec;
    memset(&rec, 0, sizeof(rec));
    EXPECT_EQ(CProtocolTransformTool::SerializeMessageFromBuffer(&rec, nano_Result_fields, &bytes[0],
                                                                 static_cast<int>(bytes.size())),
              1);
    EXPECT_EQ(rec.type, 3);
    EXPECT_EQ(rec.error, -2);
    std::string bad = "\x0a\x05";
    EXPECT_EQ(CProtocolTransformTool::SerializeMessageFromBuffer(&rec, nano_Result_fields, &bad[0], 2), 0);
    EXPECT_EQ(CProtocolTransformTool::SerializeMessageFromBuffer(&rec, &bytes[0], 2), 1);
    EXPECT_EQ(CProtocolTransformTool::SerializeMessageFromBuffer(&rec, &bytes[0], 0), 0);
    EXPECT_EQ(CProtocolTransformTool::Pb2Json(nullptr), 0);
}

}  // namespace
