// The kept record chunks shared by decoders on several threads: each thread
// keeps what it releases, a thread short of chunks takes another's, and the
// limit and the trim cover every thread's share.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/map/protocol/vmap_data_message.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "../wire.h"

using namespace _tavmo_vi;

namespace {

constexpr int kRoads = 400;

// One layer, one set of kRoads road lines; road i has points i, i + 1, ...
// (8 of them): enough records for chunks of several sizes.
std::string RoadTile() {
    std::string objects;
    for (int i = 0; i < kRoads; ++i) {
        std::vector<uint64_t> points;
        for (int k = 0; k < 8; ++k) points.push_back(static_cast<uint64_t>(i + k));
        objects += wire::LenField(2, wire::LenField(4, wire::Packed(2, points)));
    }
    return wire::LenField(1, wire::LenField(2, objects));
}

struct DecodedTile {
    _pb_vevedu_vectordata_BlockUnitMessage rec;
    DecodedTile() { memset(&rec, 0, sizeof(rec)); }
    ~DecodedTile() { nanopb_release_repeated_vmap_block_unit_message(&rec); }
    DecodedTile(const DecodedTile&) = delete;
    DecodedTile& operator=(const DecodedTile&) = delete;

    // True when it decodes and every road holds its own points.
    bool DecodeAndCheck(const std::string& bytes) {
        if (!nanopb_decode_repeated_vmap_block_unit_message(bytes.data(), static_cast<int>(bytes.size()), &rec, 1))
            return false;
        auto* layers = static_cast<CVPbGeoLayerArray*>(rec.geo_layer.arg);
        if (!layers || layers->GetSize() != 1) return false;
        auto* sets = static_cast<CVPbGeoObjectSetArray*>(layers->GetAt(0)->object_set.arg);
        if (!sets || sets->GetSize() != 1) return false;
        auto* objects = static_cast<CVPbGeoObjectArray*>(sets->ElementAt(0).object.arg);
        if (!objects || objects->GetSize() != kRoads) return false;
        for (int i = 0; i < kRoads; ++i) {
            const auto* road = objects->GetAt(i);
            if (road->which_member != pb_vevedu_vectordata_GeoObjectMessage_road_line_tag) return false;
            auto* points = static_cast<const CVPbUIntArray*>(road->road_line.points.arg);
            if (!points || points->GetSize() != 8) return false;
            if (points->GetAt(0) != static_cast<unsigned>(i) || points->GetAt(7) != static_cast<unsigned>(i + 7))
                return false;
        }
        return true;
    }
};

TEST(RecordCacheThreads, ThreadsKeepTheirChunksWithinOneLimitAndShareThem) {
    const std::string bytes = RoadTile();
    nanopb_trim_vmap_record_cache();
    const size_t limit = size_t(512) << 10;
    nanopb_set_vmap_record_cache_limit(limit);

    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 40; ++round) {
                DecodedTile tile;
                if (!tile.DecodeAndCheck(bytes)) ++bad;
                if (nanopb_vmap_record_cache_bytes() > limit) ++bad;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0) << "a decode failed, read another's records or the limit was passed";

    const size_t kept = nanopb_vmap_record_cache_bytes();
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, limit);
    {
        // This thread kept nothing: it decodes in chunks the others kept.
        DecodedTile tile;
        ASSERT_TRUE(tile.DecodeAndCheck(bytes));
        EXPECT_LT(nanopb_vmap_record_cache_bytes(), kept);
    }
    EXPECT_EQ(nanopb_vmap_record_cache_bytes(), kept);

    // A lower limit and the trim reach every thread's chunks.
    nanopb_set_vmap_record_cache_limit(kept / 2);
    const size_t halved = nanopb_vmap_record_cache_bytes();
    EXPECT_LE(halved, kept / 2);
    EXPECT_EQ(nanopb_trim_vmap_record_cache(), halved);
    EXPECT_EQ(nanopb_vmap_record_cache_bytes(), 0u);
    nanopb_set_vmap_record_cache_limit(0);
}

}  // namespace
