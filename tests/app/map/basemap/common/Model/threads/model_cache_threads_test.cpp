// The model cache under callers on several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "app/map/basemap/common/Model/ModelManager.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;

namespace {

// Calls GetModel for data on n threads released together; the models they got.
std::vector<Model*> GetTogether(ModelManager& cache, const ModelData& data, int n) {
    std::vector<Model*> got(static_cast<size_t>(n), nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < n) std::this_thread::yield();
            CMapStatus status;
            got[static_cast<size_t>(i)] = cache.GetModel(status, nullptr, data);
        });
    }
    for (std::thread& t : threads) t.join();
    return got;
}

}  // namespace

TEST(ModelCacheThreads, EightThreadsMissingOneKeyKeepOneModel) {
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    {
        ModelManager cache;
        const std::vector<Model*> got = GetTogether(cache, ModelData{"../data", "cube.obj", "", 1}, 8);
        const std::set<Model*> distinct(got.begin(), got.end());
        ASSERT_EQ(1u, distinct.size()) << "every caller got the model that stays";
        ASSERT_NE(nullptr, got[0]);
        EXPECT_EQ(1u, got[0]->Meshes().size());
        EXPECT_EQ(1u, cache.Size());
        EXPECT_GE(cache.Loads(), 1);
        EXPECT_LE(cache.Loads(), 8);
        // Hits, with and without the lock, while another description loads.
        std::thread other([&cache] {
            CMapStatus status;
            cache.GetModel(status, nullptr, ModelData{"../data", "quad.obj", "", 1});
        });
        const std::vector<Model*> hits = GetTogether(cache, ModelData{"../data", "cube.obj", "", 1}, 8);
        other.join();
        EXPECT_EQ(std::set<Model*>{got[0]}, std::set<Model*>(hits.begin(), hits.end()));
        CMapStatus status;
        EXPECT_EQ(got[0], cache.GetModel(status, nullptr, ModelData{"../data", "cube.obj", "", 1}));
    }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocks()) << "the models that lost went back";
}

TEST(ModelCacheThreads, RetriesOfAFailedModelRaceSafely) {
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    {
        ModelManager cache;
        const ModelData missing{"../data", "missing.bin", "", 2};
        const std::vector<Model*> first = GetTogether(cache, missing, 8);
        EXPECT_EQ(1u, std::set<Model*>(first.begin(), first.end()).size());
        _tavmo_vi::CVTestClock::Advance(ModelManager::kRetryMs);
        const std::vector<Model*> again = GetTogether(cache, missing, 8);
        EXPECT_EQ(std::set<Model*>{first[0]}, std::set<Model*>(again.begin(), again.end()))
            << "a retry that fails keeps the model callers hold";
        EXPECT_TRUE(first[0]->Meshes().empty());
        _tavmo_vi::CVTestClock::Reset();
    }
    EXPECT_EQ(blocks, _tavmo_vi::CVMem::LiveBlocks());
}
