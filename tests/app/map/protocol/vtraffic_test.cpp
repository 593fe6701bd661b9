// Traffic and footmark tiles: fixture decodes, integer lists, empty elements,
// truncated and hostile input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/vfootmark_message.h"
#include "app/map/protocol/vtraffic_message.h"
#include "wire.h"

using namespace _tavmo_vi;
using wire::LenField;
using wire::Packed;
using wire::Unpacked;
using wire::VarintField;

namespace {

// A decoded unit released when it goes out of scope.
template <class Rec, bool (*DecodeFn)(const void*, int, void*), void (*ReleaseFn)(void*)>
struct Unit {
    Rec rec;
    Unit() { memset(&rec, 0, sizeof(rec)); }
    ~Unit() { ReleaseFn(&rec); }
    bool Decode(const std::string& bytes) {
        ReleaseFn(&rec);
        return DecodeFn(bytes.data(), static_cast<int>(bytes.size()), &rec);
    }
};
typedef Unit<_pb_vevedu_vectortraffic_BlockUnitMessage, nanopb_decode_repeated_traffic_block_unit_message,
             nanopb_release_repeated_traffic_block_unit_message>
    Traffic;
typedef Unit<_pb_vevedu_vectorfootmark_BlockUnitMessage, nanopb_decode_repeated_footmark_block_unit_message,
             nanopb_release_repeated_footmark_block_unit_message>
    FootMark;

const CVPbTrafficLayerArray& Layers(const Traffic& t) {
    return *static_cast<const CVPbTrafficLayerArray*>(t.rec.geo_layer.arg);
}
const CVPbTrafficObjectSetArray& Sets(const _pb_vevedu_vectortraffic_GeoLayerMessage& l) {
    return *static_cast<const CVPbTrafficObjectSetArray*>(l.object_set.arg);
}
const CVPbTrafficObjectArray& Objects(const _pb_vevedu_vectortraffic_GeoObjectSetMessage& s) {
    return *static_cast<const CVPbTrafficObjectArray*>(s.object.arg);
}

std::vector<unsigned> UInts(const pb_callback_s& slot) {
    std::vector<unsigned> out;
    if (auto* list = static_cast<const CVPbUIntArray*>(slot.arg))
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    return out;
}

std::vector<int> Ints(const pb_callback_s& slot) {
    std::vector<int> out;
    if (auto* list = static_cast<const CVPbInt32Array*>(slot.arg))
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    return out;
}

std::string TrafficBytes(const pb_callback_s& slot) {
    auto* b = static_cast<const _pb_map_bytes*>(slot.arg);
    return b ? std::string(reinterpret_cast<const char*>(b->data), b->length) : std::string();
}

// A traffic unit holding one object built from the given object bytes.
std::string TrafficWithObject(const std::string& object) {
    return LenField(3, VarintField(1, 31) + LenField(2, LenField(2, object)));
}

uint64_t TenByte(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

class TrafficTile : public CVMemLeakCheck {};
class FootMarkTile : public CVMemLeakCheck {};

}  // namespace

TEST_F(TrafficTile, FixtureKeepsVersionsPrecisionLinesAndStatus) {
    Traffic t;
    ASSERT_TRUE(t.Decode(LoadFixture("traffic.bin")));
    EXPECT_TRUE(t.rec.has_data_version);
    EXPECT_EQ(t.rec.data_version, 123u);
    ASSERT_TRUE(t.rec.has_city_type_info);
    EXPECT_EQ(t.rec.city_type_info.city_type, 5u);
    EXPECT_EQ(t.rec.city_type_info.status_version, 77u);

    ASSERT_EQ(Layers(t).GetSize(), 2);
    const auto& roads = Layers(t)[0];
    EXPECT_EQ(roads.type, 31u);
    EXPECT_TRUE(roads.has_precision);
    EXPECT_EQ(roads.precision, 25u);
    ASSERT_EQ(Sets(roads).GetSize(), 1);
    EXPECT_EQ(Sets(roads)[0].feature_id, 4001u);
    const auto& objects = Objects(Sets(roads)[0]);
    ASSERT_EQ(objects.GetSize(), 2);

    const auto& first = objects[0];
    EXPECT_EQ(first.value1, 900000000001ull);
    ASSERT_TRUE(first.has_road_line);
    EXPECT_EQ(first.road_line.view_mask, 255u);
    EXPECT_EQ(TrafficBytes(first.road_line.point_data), std::string("\x02\x04\x06\x08"));
    EXPECT_EQ(TrafficBytes(first.road_line.width_codes), std::string("\0", 1));
    EXPECT_EQ(UInts(first.road_line.heights), (std::vector<unsigned>{200}));
    EXPECT_EQ(first.road_line.length, 1500u);
    ASSERT_TRUE(first.has_road_status);
    EXPECT_EQ(UInts(first.road_status.end_percent), (std::vector<unsigned>{40, 100}));
    EXPECT_EQ(UInts(first.road_status.status), (std::vector<unsigned>{1, 3}));

    // -1 arrives as a ten-byte varint and keeps its value.
    EXPECT_EQ(UInts(objects[1].road_status.status), (std::vector<unsigned>{0xFFFFFFFFu}));
    EXPECT_TRUE(objects[1].road_line.has_value5);

    const auto& express = Layers(t)[1];
    EXPECT_EQ(express.type, 32u);
    EXPECT_FALSE(express.has_precision);
    EXPECT_EQ(UInts(Objects(Sets(express)[0])[0].road_line.heights), (std::vector<unsigned>{2, 4}));
}

TEST_F(TrafficTile, IntegerListsKeepLowBitsPackedOrNot) {
    const std::vector<int32_t> values = {-1, 0, 7, INT32_MIN, INT32_MAX, -300};
    std::vector<uint64_t> wireValues;
    std::vector<unsigned> want;
    for (int32_t v : values) {
        wireValues.push_back(TenByte(v));
        want.push_back(static_cast<unsigned>(v));
    }
    wireValues.push_back(0x1234567890ull);  // a wide unsigned value keeps its low 32 bits
    want.push_back(0x34567890u);
    struct Case {
        const char* name;
        std::string object;
        int slot;  // 0 heights, 1 end_percent, 2 status
    } cases[] = {
        {"packed status", LenField(4, Packed(2, wireValues)), 2},
        {"unpacked status", LenField(4, Unpacked(2, wireValues)), 2},
        {"packed end percent", LenField(4, Packed(1, wireValues)), 1},
        {"unpacked heights", LenField(3, Unpacked(4, wireValues)), 0},
        {"packed heights", LenField(3, Packed(4, wireValues)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Traffic t;
        ASSERT_TRUE(t.Decode(TrafficWithObject(c.object)));
        const auto& o = Objects(Sets(Layers(t)[0])[0])[0];
        const pb_callback_s* slots[] = {&o.road_line.heights, &o.road_status.end_percent, &o.road_status.status};
        EXPECT_EQ(UInts(*slots[c.slot]), want);
    }
}

TEST_F(TrafficTile, RepeatedFieldsAppendRunsAndKeepTheLastBytes) {
    const std::string line = LenField(2, "\x01\x02\x03") + LenField(2, "\x09") + Packed(4, {5, 6}) +
                             Packed(4, {300}) + Unpacked(4, {7});
    Traffic t;
    ASSERT_TRUE(t.Decode(TrafficWithObject(LenField(3, line))));
    const auto& road = Objects(Sets(Layers(t)[0])[0])[0].road_line;
    EXPECT_EQ(TrafficBytes(road.point_data), "\x09");
    EXPECT_EQ(UInts(road.heights), (std::vector<unsigned>{5, 6, 300, 7}));
}

TEST_F(TrafficTile, EmptyElementsAreAcceptedButEmptyListsFail) {
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"empty layer", LenField(3, ""), true},
        {"empty set", LenField(3, LenField(2, "")), true},
        {"empty object", TrafficWithObject(""), true},
        {"empty road line and status", TrafficWithObject(LenField(3, "") + LenField(4, "")), true},
        {"empty point bytes", TrafficWithObject(LenField(3, LenField(2, ""))), true},
        {"empty heights", TrafficWithObject(LenField(3, LenField(4, ""))), false},
        {"empty end percent", TrafficWithObject(LenField(4, LenField(1, ""))), false},
        {"empty status", TrafficWithObject(LenField(4, LenField(2, ""))), false},
        {"truncated status varint", TrafficWithObject(LenField(4, LenField(2, "\xFF\xFF"))), false},
        {"value then a cut varint", TrafficWithObject(LenField(4, LenField(2, "\x01\x80"))), false},
        {"eleven-byte varint", TrafficWithObject(LenField(4, LenField(2, std::string(10, '\xFF') + "\x01"))),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Traffic t;
        EXPECT_EQ(t.Decode(c.bytes), c.decodes);
    }
    Traffic t;
    ASSERT_TRUE(t.Decode(LenField(3, "")));
    ASSERT_EQ(Layers(t).GetSize(), 1);
    const auto& layer = Layers(t)[0];
    EXPECT_FALSE(layer.has_type);
    EXPECT_FALSE(layer.has_precision);
    EXPECT_EQ(layer.object_set.arg, nullptr);

    Traffic e;
    ASSERT_TRUE(e.Decode(TrafficWithObject(LenField(3, LenField(2, "")))));
    const auto& line = Objects(Sets(Layers(e)[0])[0])[0].road_line;
    EXPECT_EQ(line.point_data.arg, nullptr);  // a zero-length bytes field leaves its slot empty
}

// Objects whose bytes run from none to more than a 64 KB chunk: every byte
// comes back, and an object's parts take about two blocks (its two integer
// lists' values), not one per field and list.
TEST_F(TrafficTile, ObjectPartsShareBlocksAndKeepEveryByte) {
    const size_t sizes[] = {0, 1, 13, 4000, 5000, 70000, 3};
    constexpr int kObjects = 120;
    std::string objects;
    std::vector<std::string> points, codes;
    for (int i = 0; i < kObjects; ++i) {
        std::string p(sizes[i % 7], '\0'), w(sizes[(i + 3) % 7] / 4, '\0');
        for (size_t k = 0; k < p.size(); ++k) p[k] = static_cast<char>(k * 7 + i);
        for (size_t k = 0; k < w.size(); ++k) w[k] = static_cast<char>(k * 3 + i);
        points.push_back(p);
        codes.push_back(w);
        const std::string line = LenField(2, p) + LenField(3, w) + VarintField(7, 100 + i);
        const std::string status = Packed(1, {40, 100}) + Packed(2, {uint64_t(i % 4), 1});
        objects += LenField(2, LenField(3, line) + LenField(4, status));
    }
    const long before = CVMem::LiveBlocks();
    Traffic t;
    ASSERT_TRUE(t.Decode(LenField(3, VarintField(1, 31) + LenField(2, objects))));
    const long blocks = CVMem::LiveBlocks() - before;
    EXPECT_LE(blocks, 2 * kObjects + 40);
    const auto& list = Objects(Sets(Layers(t)[0])[0]);
    ASSERT_EQ(list.GetSize(), kObjects);
    for (int i = 0; i < kObjects; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(TrafficBytes(list[i].road_line.point_data), points[size_t(i)]);
        EXPECT_EQ(TrafficBytes(list[i].road_line.width_codes), codes[size_t(i)]);
        EXPECT_EQ(list[i].road_line.length, 100u + unsigned(i));
        EXPECT_EQ(UInts(list[i].road_status.status), (std::vector<unsigned>{unsigned(i % 4), 1}));
    }
}

// A single value in a bytes or list field counts with its own bytes.
TEST_F(TrafficTile, SingleValuesInPartFieldsCountWithTheirBytes) {
    struct Case {
        const char* name;
        std::string line;
        bool decodes;
        std::string points;
        std::vector<unsigned> heights;
    } cases[] = {
        {"varint as bytes", VarintField(2, 300), true, "\xAC\x02", {}},
        {"fixed32 as bytes", wire::Fixed32Field(2, 0x41424344u), true, "DCBA", {}},
        {"fixed32 as heights", wire::Fixed32Field(4, 0x01020304u), true, "", {4, 3, 2, 1}},
        {"eleven-byte varint as bytes", std::string("\x10", 1) + std::string(10, '\x80') + "\x01", false, "", {}},
        {"group as bytes", std::string("\x13", 1), false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Traffic t;
        ASSERT_EQ(t.Decode(TrafficWithObject(LenField(3, c.line))), c.decodes);
        if (!c.decodes) continue;
        const auto& road = Objects(Sets(Layers(t)[0])[0])[0].road_line;
        EXPECT_EQ(TrafficBytes(road.point_data), c.points);
        EXPECT_EQ(UInts(road.heights), c.heights);
    }
}

// A unit decoded keeping only some object parts.
struct TrafficParts {
    _pb_vevedu_vectortraffic_BlockUnitMessage rec;
    TrafficParts() { memset(&rec, 0, sizeof(rec)); }
    ~TrafficParts() { nanopb_release_repeated_traffic_block_unit_message(&rec); }
    bool Decode(const std::string& bytes, unsigned parts) {
        return nanopb_decode_traffic_block_unit_parts(bytes.data(), static_cast<int>(bytes.size()), &rec, parts);
    }
};

// Kept parts hold what a full decode holds; a part left out is empty and
// takes no blocks; everything outside the objects is kept.
TEST_F(TrafficTile, PartsLeftOutAreEmptyAndTheRestAsInFull) {
    const std::string line = VarintField(1, 9) + LenField(2, "\x02\x04\x06\x08") + LenField(3, std::string(1, '\0')) +
                             Packed(4, {200, 4}) + VarintField(7, 1500);
    const std::string status = Packed(1, {40, 100}) + Packed(2, {1, 3});
    std::string objects;
    for (int i = 0; i < 20; ++i)
        objects += LenField(2, VarintField(1, 70 + i) + LenField(3, line) + LenField(4, status));
    const std::string unit =
        VarintField(1, 5) + LenField(2, VarintField(1, 131) + VarintField(2, 77)) +
        LenField(3, VarintField(1, 32) + LenField(2, VarintField(1, 40) + objects) + VarintField(3, 100));
    struct Case {
        unsigned parts;
        bool line, status;
    } cases[] = {
        {kTrafficWholeObject, true, true},
        {kTrafficRoadLine, true, false},
        {kTrafficRoadStatus, false, true},
        {0, false, false},
    };
    long wholeBlocks = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parts);
        const long before = CVMem::LiveBlocks();
        TrafficParts t;
        ASSERT_TRUE(t.Decode(unit, c.parts));
        const long blocks = CVMem::LiveBlocks() - before;
        if (c.parts == kTrafficWholeObject) wholeBlocks = blocks;
        // Each kept integer list holds one block of values; a part left out none.
        EXPECT_LE(blocks, wholeBlocks - 20 * ((c.line ? 0 : 1) + (c.status ? 0 : 2)));
        EXPECT_EQ(t.rec.data_version, 5u);
        EXPECT_EQ(t.rec.city_type_info.status_version, 77u);
        const auto& layer = (*static_cast<const CVPbTrafficLayerArray*>(t.rec.geo_layer.arg))[0];
        EXPECT_EQ(layer.type, 32u);
        EXPECT_EQ(layer.precision, 100u);
        ASSERT_EQ(Sets(layer).GetSize(), 1);
        EXPECT_EQ(Sets(layer)[0].feature_id, 40u);
        const auto& list = Objects(Sets(layer)[0]);
        ASSERT_EQ(list.GetSize(), 20);
        for (int i = 0; i < list.GetSize(); ++i) {
            const auto& o = list[i];
            EXPECT_EQ(o.value1, 70u + unsigned(i));
            EXPECT_EQ(o.has_road_line, c.line);
            EXPECT_EQ(o.road_line.view_mask, c.line ? 9u : 0u);
            EXPECT_EQ(o.road_line.length, c.line ? 1500u : 0u);
            EXPECT_EQ(TrafficBytes(o.road_line.point_data), c.line ? "\x02\x04\x06\x08" : "");
            EXPECT_EQ(TrafficBytes(o.road_line.width_codes), c.line ? std::string(1, '\0') : "");
            EXPECT_EQ(UInts(o.road_line.heights), c.line ? (std::vector<unsigned>{200, 4}) : std::vector<unsigned>{});
            EXPECT_EQ(o.has_road_status, c.status);
            EXPECT_EQ(UInts(o.road_status.end_percent),
                      c.status ? (std::vector<unsigned>{40, 100}) : std::vector<unsigned>{});
            EXPECT_EQ(UInts(o.road_status.status), c.status ? (std::vector<unsigned>{1, 3}) : std::vector<unsigned>{});
        }
    }
}

// A part left out is checked as a full decode checks it: the unit decodes,
// or fails, with every choice of parts.
TEST_F(TrafficTile, PartsLeftOutFailWhereTheFullDecodeFails) {
    const std::string good = LenField(3, LenField(2, "\x02\x04")) + LenField(4, Packed(2, {1}));
    struct Case {
        const char* name;
        std::string object;
        bool decodes;
    } cases[] = {
        {"both parts", good, true},
        {"line as varint", VarintField(3, 1) + LenField(4, Packed(2, {1})), false},
        {"status as varint", LenField(3, "") + VarintField(4, 1), false},
        {"empty heights", LenField(3, LenField(4, "")) + LenField(4, Packed(2, {1})), false},
        {"cut height", LenField(3, LenField(4, "\x01\x80")), false},
        {"eleven-byte height", LenField(3, LenField(4, std::string(10, '\xFF') + "\x01")), false},
        {"group as bytes", LenField(3, std::string("\x13", 1)), false},
        {"varint as bytes", LenField(3, VarintField(2, 300)), true},
        {"eleven-byte varint as bytes", LenField(3, std::string("\x10", 1) + std::string(10, '\x80') + "\x01"), false},
        {"line length too large", LenField(3, VarintField(7, uint64_t(1) << 33)), false},
        {"empty end percent", LenField(3, "") + LenField(4, LenField(1, "")), false},
        {"cut status", LenField(4, LenField(2, "\x01\x80")), false},
        {"fixed32 as status", LenField(4, wire::Fixed32Field(2, 0x01020304u)), true},
        {"status cut short", good.substr(0, good.size() - 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unit = TrafficWithObject(c.object);
        Traffic full;
        EXPECT_EQ(full.Decode(unit), c.decodes);
        for (unsigned parts : {0u, unsigned(kTrafficRoadLine), unsigned(kTrafficRoadStatus), 7u}) {
            SCOPED_TRACE(parts);
            TrafficParts t;
            EXPECT_EQ(t.Decode(unit, parts), c.decodes);
        }
    }
}

// A set read from a stream that is not in memory decodes as from memory.
TEST_F(TrafficTile, ObjectsFromAStreamOutsideMemoryMatch) {
    const std::string line = LenField(2, "\x02\x04") + LenField(3, std::string(1, '\0')) + Packed(4, {9});
    const std::string set = LenField(2, LenField(3, line) + LenField(4, Packed(2, {3}))) + LenField(2, "") +
                            LenField(2, VarintField(1, 77));
    struct Source {
        const std::string* bytes;
        size_t at;
    } source{&set, 0};
    pb_istream_t stream;
    stream.callback = [](pb_istream_t* s, pb_byte_t* buf, size_t count) {
        auto* src = static_cast<Source*>(s->state);
        if (src->at + count > src->bytes->size()) return false;
        memcpy(buf, src->bytes->data() + src->at, count);
        src->at += count;
        return true;
    };
    stream.state = &source;
    stream.bytes_left = set.size();
    stream.errmsg = nullptr;
    _pb_vevedu_vectortraffic_GeoObjectSetMessage rec;
    memset(&rec, 0, sizeof(rec));
    rec.object.funcs.decode = nanopb_decode_repeated_traffic_geoobject_message;
    ASSERT_TRUE(pb_decode(&stream, pb_vevedu_vectortraffic_GeoObjectSetMessage_fields, &rec));
    const auto& list = Objects(rec);
    ASSERT_EQ(list.GetSize(), 3);
    EXPECT_EQ(TrafficBytes(list[0].road_line.point_data), "\x02\x04");
    EXPECT_EQ(UInts(list[0].road_line.heights), (std::vector<unsigned>{9}));
    EXPECT_EQ(UInts(list[0].road_status.status), (std::vector<unsigned>{3}));
    EXPECT_FALSE(list[1].has_road_line);
    EXPECT_EQ(list[2].value1, 77u);
    nanopb_release_repeated_traffic_geoobject_message(&rec.object);
    EXPECT_EQ(rec.object.arg, nullptr);
}

TEST_F(TrafficTile, BadArgumentsAreRefusedAndReleasesAreSafe) {
    std::string bytes = LoadFixture("traffic.bin");
    _pb_vevedu_vectortraffic_BlockUnitMessage rec;
    memset(&rec, 0, sizeof(rec));
    EXPECT_FALSE(nanopb_decode_repeated_traffic_block_unit_message(nullptr, 4, &rec));
    EXPECT_FALSE(nanopb_decode_repeated_traffic_block_unit_message(bytes.data(), 0, &rec));
    EXPECT_FALSE(nanopb_decode_repeated_traffic_block_unit_message(bytes.data(), -1, &rec));
    EXPECT_FALSE(nanopb_decode_repeated_traffic_block_unit_message(bytes.data(), 4, nullptr));
    EXPECT_EQ(rec.geo_layer.funcs.decode, nullptr);  // untouched
    nanopb_release_repeated_traffic_block_unit_message(nullptr);
    nanopb_release_repeated_footmark_block_unit_message(nullptr);
    nanopb_release_repeated_traffic_intValue(nullptr);
    EXPECT_FALSE(nanopb_decode_repeated_footmark_block_unit_message(bytes.data(), 0, &rec));
}

TEST_F(FootMarkTile, FixtureKeepsSetsTrackLinesAndOddPointCounts) {
    FootMark f;
    ASSERT_TRUE(f.Decode(LoadFixture("footmark.bin")));
    auto* layers = static_cast<const CVPbFootMarkLayerArray*>(f.rec.geo_layer.arg);
    ASSERT_NE(layers, nullptr);
    ASSERT_EQ(layers->GetSize(), 1);
    auto* sets = static_cast<const CVPbFootMarkObjectSetArray*>((*layers)[0].object_set.arg);
    ASSERT_EQ(sets->GetSize(), 2);
    EXPECT_EQ((*sets)[0].feature_id, 61u);
    EXPECT_EQ((*sets)[1].feature_id, 62u);
    auto* objects = static_cast<const CVPbFootMarkObjectArray*>((*sets)[0].object.arg);
    ASSERT_EQ(objects->GetSize(), 2);
    const auto& track = (*objects)[0].track_line;
    EXPECT_TRUE((*objects)[0].has_track_line);
    EXPECT_EQ(Ints(track.points), (std::vector<int>{100000, 200000, 100050, 200075, 100090}));
    EXPECT_TRUE(track.has_attribute);
    EXPECT_EQ(track.attribute, 3u);
    EXPECT_EQ(Ints((*objects)[1].track_line.points), (std::vector<int>{-5, -7}));
    EXPECT_FALSE((*objects)[1].track_line.has_attribute);
    auto* bare = static_cast<const CVPbFootMarkObjectArray*>((*sets)[1].object.arg);
    ASSERT_EQ(bare->GetSize(), 1);
    EXPECT_FALSE((*bare)[0].has_track_line);
}

TEST_F(FootMarkTile, EmptyElementsAreAcceptedButAnEmptyPointListFails) {
    auto object = [](const std::string& o) { return LenField(1, LenField(1, LenField(2, o))); };
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"empty layer", LenField(1, ""), true},
        {"empty set", LenField(1, LenField(1, "")), true},
        {"empty object", object(""), true},
        {"empty track line", object(LenField(1, "")), true},
        {"empty point list", object(LenField(1, LenField(2, ""))), false},
        {"wrong wire type", LenField(1, VarintField(1, 3)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootMark f;
        EXPECT_EQ(f.Decode(c.bytes), c.decodes);
    }
}

// Every cut of each fixture parses or fails, and releases to the start count;
// every allocation failure fails the decode without a leak.
TEST(TrafficAndFootMarkHostile, CutsAndAllocationFailuresReleaseClean) {
    struct Family {
        const char* fixture;
        bool (*decode)(const void*, int, void*);
        void (*release)(void*);
    } families[] = {
        {"traffic.bin", nanopb_decode_repeated_traffic_block_unit_message,
         nanopb_release_repeated_traffic_block_unit_message},
        {"footmark.bin", nanopb_decode_repeated_footmark_block_unit_message,
         nanopb_release_repeated_footmark_block_unit_message},
    };
    union {
        _pb_vevedu_vectortraffic_BlockUnitMessage traffic;
        _pb_vevedu_vectorfootmark_BlockUnitMessage footmark;
    } rec;
    for (const Family& f : families) {
        SCOPED_TRACE(f.fixture);
        std::string bytes = LoadFixture(f.fixture);
        ASSERT_FALSE(bytes.empty());
        const long start = CVMem::LiveBlocks();
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            memset(&rec, 0, sizeof(rec));
            f.decode(bytes.data(), static_cast<int>(cut), &rec);
            f.release(&rec);
            ASSERT_EQ(CVMem::LiveBlocks(), start) << "cut at " << cut;
        }
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 1000);
            memset(&rec, 0, sizeof(rec));
            CVMem::SetFailAfter(n);
            bool ok = f.decode(bytes.data(), static_cast<int>(bytes.size()), &rec);
            CVMem::SetFailAfter(0);
            f.release(&rec);
            ASSERT_EQ(CVMem::LiveBlocks(), start) << "allocation " << n << " failing";
            if (ok) break;
        }
    }
}
