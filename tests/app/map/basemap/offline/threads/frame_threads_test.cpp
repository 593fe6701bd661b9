#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "app/map/basemap/offline/offline_support.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVStartupDefaults;

namespace {

// 512 units of 2048 map units square; one empty.
const char kSpec[] =
    R"({"city": 289, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,
        "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 2, 2, 4, 2, 4, 4]}],
        "empty": [[0, 0, 1, 2, 5]], "names": ["Rue Grimaldi"], "units": {"seeds": 4, "objects": 3}})";

TEST(OfflineFrameThreads, FourThreadsGetTheSingleThreadResults) {
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key"));
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "block-key"));
    offlinetest::Package p;
    ASSERT_TRUE(p.Make(kSpec, "unit-key", "block-key"));
    std::vector<CVRect> rects;
    const cJSON* unit;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItemCaseSensitive(p.Manifest(), "units")) {
        const cJSON* r = cJSON_GetObjectItemCaseSensitive(unit, "rect");
        rects.emplace_back(cJSON_GetArrayItem(r, 0)->valueint + 10, cJSON_GetArrayItem(r, 3)->valueint - 10,
                           cJSON_GetArrayItem(r, 2)->valueint - 10, cJSON_GetArrayItem(r, 1)->valueint + 10);
    }
    ASSERT_EQ(512u, rects.size());
    rects.resize(500);

    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDFrame frame;
    frame.m_nSourceMode = 1;
    ASSERT_EQ(1, frame.Init(CVString(p.Dir().c_str()), 64, &buffer, nullptr));
    std::mutex lock;  // the owner's lock around every call but DecodeEntity
    const CVString name("city");
    auto look = [&](const CVRect& rect) {
        CZVDBEntiyData data;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (!frame.LoadData(name, 1, 15, &rect, nullptr, &data)) return std::string("none");
        }
        std::shared_ptr<CZVDBEntiy> e = frame.DecodeEntity(&data);
        return e ? std::to_string(e->m_bNoData) + tiledump::EntityJson(*e) : std::string("undecoded");
    };
    std::vector<std::string> expected;
    for (const CVRect& r : rects) expected.push_back(look(r));
    for (const std::string& e : expected) ASSERT_NE("none", e);

    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the units from its own start.
            for (size_t k = 0; k < rects.size(); ++k) got[t].push_back(look(rects[(k + 125 * t) % rects.size()]));
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_EQ(rects.size(), got[t].size());
        for (size_t k = 0; k < rects.size(); ++k)
            ASSERT_EQ(expected[(k + 125 * t) % rects.size()], got[t][k]) << t << " " << k;
    }
    frame.Release();
    CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    CVStartupDefaults::ResetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY);
}

}  // namespace
