#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "app/map/protocol/bar_message.h"
#include "wire.h"

using namespace _tavmo_vi;
using wire::LenField;
using wire::VarintField;

namespace {

class BarMessages : public CVMemLeakCheck {};

// Text of a fixture without its comment lines.
std::string FixtureText(const std::string& name) {
    std::ifstream in(std::string(PROTOCOL_DATA_DIR) + "/" + name);
    std::string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        out += line + "\n";
    }
    return out;
}

// protoc --decode=type of bytes.
std::string ProtocDecode(const std::string& type, const std::string& bytes) {
    const std::string file = testing::TempDir() + "bar_encoded.bin";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string cmd = std::string(PROTOC_PATH) + " --decode=" + type + " -I " + PROTOCOL_PROTO_DIR +
                            " bar.proto < " + file;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    remove(file.c_str());
    return out;
}

template <class Rec>
struct Record {
    Rec rec;
    void (*release)(void*);
    explicit Record(void (*r)(void*)) : release(r) { memset(&rec, 0, sizeof(rec)); }
    ~Record() { release(&rec); }
};

TEST_F(BarMessages, PoiinfoEncodedWithReserveDecodesBackBitExact) {
    const std::string bytes = LoadFixture("bar_poiinfo.bin");
    Record<_Bar_Poiinfo> info(nanopb_release_map_bar_poiinfo);
    ASSERT_TRUE(nanopb_decode_map_bar_poiinfo(bytes.data(), static_cast<int>(bytes.size()), &info.rec));
    unsigned char* out = nullptr;
    int length = 0;
    ASSERT_TRUE(nanopb_encode_map_bar_poiinfo(&info.rec, &out, length, 16));
    ASSERT_EQ(length, 16 + static_cast<int>(bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), std::string(16, '\0'));
    const std::string message(reinterpret_cast<char*>(out) + 16, length - 16);
    CVMem::Deallocate(out);
    EXPECT_EQ(message, bytes);  // doubles bit for bit
    EXPECT_EQ(ProtocDecode("Bar.Poiinfo", message), FixtureText("bar_poiinfo.txtpb"));
}

TEST_F(BarMessages, BlockinfoEncodesItsUidsAfterTheReserve) {
    Record<_Bar_Blockinfo> empty(nanopb_release_map_bar_blockinfo);
    unsigned char* out = nullptr;
    int length = -1;
    ASSERT_TRUE(nanopb_encode_map_bar_blockinfo(&empty.rec, &out, length, 16));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), std::string(16, '\0'));
    CVMem::Deallocate(out);
    EXPECT_FALSE(nanopb_encode_map_bar_blockinfo(&empty.rec, &out, length, -1));
    EXPECT_FALSE(nanopb_encode_map_bar_blockinfo(nullptr, &out, length, 0));
    EXPECT_FALSE(nanopb_encode_map_bar_blockinfo(&empty.rec, nullptr, length, 0));

    const std::string bytes = LenField(1, "blk") + LenField(2, "u1") + LenField(2, "u2");
    Record<_Bar_Blockinfo> info(nanopb_release_map_bar_blockinfo);
    ASSERT_TRUE(nanopb_decode_map_bar_blockinfo(bytes.data(), static_cast<int>(bytes.size()), &info.rec));
    ASSERT_TRUE(nanopb_encode_map_bar_blockinfo(&info.rec, &out, length, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), bytes);
    CVMem::Deallocate(out);
}

TEST_F(BarMessages, ZeroLengthElementsAndEmptyUidsFailTheReply) {
    const std::string good = LenField(2, LenField(1, "k") + LenField(2, "u"));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty uid", LenField(2, LenField(1, "k") + LenField(2, ""))},
        {"empty block info", LenField(2, "")},
        {"empty POI info", LenField(3, "")},
        {"empty surface", LenField(3, LenField(2, ""))},
        {"empty point", LenField(3, LenField(2, LenField(1, "")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Record<_Bar> bar(nanopb_release_map_bar_message);
        const std::string bytes = good + c.bytes;
        EXPECT_FALSE(nanopb_decode_map_bar_messgae(bytes.data(), static_cast<int>(bytes.size()), &bar.rec));
    }
    Record<_PoiBarinfo> entries(nanopb_release_map_poiBarinfo);
    const std::string empty = LenField(1, "");
    EXPECT_FALSE(nanopb_decode_map_poiBarinfo_messgae(empty.data(), static_cast<int>(empty.size()), &entries.rec));
}

TEST_F(BarMessages, LengthZeroIsAnEmptyMessageAndNegativeIsRefused) {
    const std::string bytes = LoadFixture("bar.bin");
    _Bar bar;
    memset(&bar, 0x3C, sizeof(bar));
    _Bar before = bar;
    EXPECT_FALSE(nanopb_decode_map_bar_messgae(bytes.data(), -1, &bar));
    EXPECT_FALSE(nanopb_decode_map_bar_messgae(nullptr, 4, &bar));
    EXPECT_EQ(memcmp(&bar, &before, sizeof(bar)), 0);
    EXPECT_FALSE(nanopb_decode_map_bar_messgae(bytes.data(), 4, nullptr));
    for (auto decode : {nanopb_decode_map_bar_blockinfo, nanopb_decode_map_bar_poiinfo,
                        nanopb_decode_map_poiBarinfo_messgae})
        EXPECT_FALSE(decode(bytes.data(), -5, &bar));
    EXPECT_EQ(memcmp(&bar, &before, sizeof(bar)), 0);

    ASSERT_TRUE(nanopb_decode_map_bar_messgae(bytes.data(), 0, &bar));
    EXPECT_EQ(bar.blockinfo.arg, nullptr);
    nanopb_release_map_bar_message(&bar);
}

TEST_F(BarMessages, PoiBarinfoKeepsFirstGroupDisplayAndSelectedOnly) {
    const std::string bytes = LoadFixture("poibarinfo.bin");
    Record<_PoiBarinfo> p(nanopb_release_map_poiBarinfo);
    ASSERT_TRUE(nanopb_decode_map_poiBarinfo_messgae(bytes.data(), static_cast<int>(bytes.size()), &p.rec));
    auto* entries = static_cast<CVPbBarinfoArray*>(p.rec.barinfo.arg);
    ASSERT_EQ(entries->GetSize(), 3);
    const _PoiBarinfo_Barinfo& b1 = entries->GetAt(2);
    EXPECT_STREQ(static_cast<const char*>(b1.display.arg), "B1");
    EXPECT_EQ(b1.text1.arg, nullptr);
    EXPECT_EQ(entries->GetAt(0).handler.arg, nullptr);
    EXPECT_EQ(entries->GetAt(1).selected, 1);
    EXPECT_EQ(p.rec.barinfo2.arg, nullptr);
    EXPECT_EQ(p.rec.kind.arg, nullptr);
}

TEST_F(BarMessages, PoiBarinfoEncoding) {
    Record<_PoiBarinfo> empty(nanopb_release_map_poiBarinfo);
    void* out = reinterpret_cast<void*>(1);
    int length = -1;
    ASSERT_TRUE(nanopb_encode_map_poiBarInfo_message(&empty.rec, &out, length));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);

    // One floor entry with only a display text: its other texts are written empty.
    _PoiBarinfo rec;
    memset(&rec, 0, sizeof(rec));
    CVPbBarinfoArray floors;
    _PoiBarinfo_Barinfo floor;
    memset(&floor, 0, sizeof(floor));
    nanopb_map_set_string(&floor.display, "F1");
    floor.has_selected = true;
    floor.selected = 1;
    floors.Add(floor);
    rec.barinfo.arg = &floors;
    nanopb_map_set_string(&rec.kind, "indoor");
    ASSERT_TRUE(nanopb_encode_map_poiBarInfo_message(&rec, &out, length));
    const std::string bytes(static_cast<char*>(out), length);
    CVMem::Deallocate(out);
    EXPECT_EQ(ProtocDecode("PoiBarinfo", bytes),
              "barinfo {\n  text1: \"\"\n  text2: \"\"\n  text3: \"\"\n  display: \"F1\"\n  handler: \"\"\n"
              "  action: \"\"\n  selected: 1\n}\nkind: \"indoor\"\n");
    nanopb_release_map_string(&floors.ElementAt(0).display);
    nanopb_release_map_string(&rec.kind);
}

TEST_F(BarMessages, DataTakenOverFromAPoiinfoIsNotFreedByTheRelease) {
    const std::string bytes = LoadFixture("bar_poiinfo.bin");
    _Bar_Poiinfo info;
    memset(&info, 0, sizeof(info));
    ASSERT_TRUE(nanopb_decode_map_bar_poiinfo(bytes.data(), static_cast<int>(bytes.size()), &info));
    auto* data = static_cast<_pb_map_bytes*>(info.data.arg);
    unsigned char* taken = data->data;
    data->data = nullptr;
    data->length = 0;
    nanopb_release_map_bar_poiinfo(&info);
    EXPECT_EQ(info.data.arg, nullptr);
    EXPECT_EQ(taken[3], 0xFF);  // still ours
    CVMem::Deallocate(taken);
}

}  // namespace
