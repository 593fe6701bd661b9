// Request context: diffs of requests, required ids and the current context
// of a thread.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBReqContext.h"

namespace vd_reqcontext {

using namespace _tavmo_framework;

namespace {

CZVDBID Tile(int block) {
    CZVDBID id;
    id.m_nVersion = 1;
    id.m_cDataLevel = 16;
    id.m_nBlock1 = block;
    return id;
}

std::vector<int> Blocks(const std::vector<CZVDBID>& ids) {
    std::vector<int> b;
    for (const CZVDBID& id : ids) b.push_back(id.m_nBlock1);
    return b;
}

TEST(ZVDBReqContext, GetDiff) {
    CZVDBID t1 = Tile(1), t2 = Tile(2), t3 = Tile(3), t2again = Tile(2);
    t2again.m_cReqLevel = 9;  // same map request, other level
    struct Row {
        const char* name;
        std::vector<CZVDBID*> last;
        bool nullArray;
        std::vector<CZVDBID*> request;
        std::vector<int> added, dropped;
    };
    const Row rows[] = {
        {"null array drops all", {&t1, &t2, &t3}, true, {}, {}, {1, 2, 3}},
        {"zero count drops all", {&t1, &t2}, false, {}, {}, {1, 2}},
        {"empty last adds non-null", {}, false, {&t1, nullptr, &t2}, {1, 2}, {}},
        {"overlap", {&t2, &t3}, false, {&t1, &t2}, {1}, {3}},
        {"same under the test", {&t2}, false, {&t2again, nullptr}, {}, {}},
        {"nothing either side", {}, true, {}, {}, {}},
    };
    for (const Row& r : rows) {
        CZVDBReqContext ctx;
        std::vector<CZVDBID*> last = r.last;
        ctx.SetLastRequest(last.data(), static_cast<int>(last.size()));
        std::vector<CZVDBID*> req = r.request;
        std::vector<CZVDBID> added{Tile(99)}, dropped;  // appended to, not cleared
        ctx.GetDiff(r.nullArray ? nullptr : req.data(), static_cast<int>(req.size()), added, dropped,
                    ZVDBIDEqualMapRID);
        std::vector<int> expAdded{99};
        expAdded.insert(expAdded.end(), r.added.begin(), r.added.end());
        EXPECT_EQ(Blocks(added), expAdded) << r.name;
        EXPECT_EQ(Blocks(dropped), r.dropped) << r.name;
        EXPECT_EQ(ctx.GetLastRequest().size(), r.last.size()) << r.name;  // unchanged
    }
}

TEST(ZVDBReqContext, SetLastRequestAndIsRequired) {
    CZVDBReqContext ctx;
    CZVDBID t1 = Tile(1), t2 = Tile(2);
    EXPECT_FALSE(ctx.IsRequired(t1, ZVDBIDEqualMapRID));
    ctx.SetLastRequest(nullptr, 5);
    EXPECT_TRUE(ctx.GetLastRequest().empty());
    CZVDBID* ids[] = {&t1, nullptr, &t2};
    ctx.SetLastRequest(ids, 3);
    EXPECT_EQ(Blocks(ctx.GetLastRequest()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(ctx.IsRequired(Tile(2), ZVDBIDEqualMapRID));
    EXPECT_FALSE(ctx.IsRequired(Tile(3), ZVDBIDEqualMapRID));
    // The stored id comes first, the asked id second.
    std::vector<int> seen;
    ctx.IsRequired(Tile(7), [&](CZVDBID const& stored, CZVDBID const& asked) {
        seen.push_back(stored.m_nBlock1 * 10 + asked.m_nBlock1);
        return stored.m_nBlock1 == 1;
    });
    EXPECT_EQ(seen, (std::vector<int>{17}));  // stops at the first match
    ctx.SetLastRequest(ids, 1);
    EXPECT_EQ(Blocks(ctx.GetLastRequest()), (std::vector<int>{1}));
}

TEST(ZVDBReqContext, CurrentContextPerThread) {
    auto layerCtx = std::make_shared<CZVDBReqContext>();
    EXPECT_EQ(CZVDBReqContext::GetCurrentContext(), nullptr);
    CZVDBReqContext::SetCurrentContext(layerCtx);
    EXPECT_EQ(CZVDBReqContext::GetCurrentContext(), layerCtx);
    EXPECT_EQ(layerCtx.use_count(), 1);  // the slot takes no reference

    std::shared_ptr<CZVDBReqContext> seenElsewhere = layerCtx;
    auto otherCtx = std::make_shared<CZVDBReqContext>();
    std::thread([&] {
        seenElsewhere = CZVDBReqContext::GetCurrentContext();
        CZVDBReqContext::SetCurrentContext(otherCtx);
    }).join();
    EXPECT_EQ(seenElsewhere, nullptr);
    EXPECT_EQ(CZVDBReqContext::GetCurrentContext(), layerCtx);

    CZVDBReqContext::SetCurrentContext(nullptr);  // end of the request
    EXPECT_EQ(CZVDBReqContext::GetCurrentContext(), nullptr);

    CZVDBReqContext::SetCurrentContext(layerCtx);
    layerCtx.reset();  // the layer dropped its context while it was current
    EXPECT_EQ(CZVDBReqContext::GetCurrentContext(), nullptr);
    CZVDBReqContext::SetCurrentContext(nullptr);
}

TEST(ZVDBReqContext, ManyThreadsSeeOnlyTheirOwn) {
    std::vector<std::shared_ptr<CZVDBReqContext>> ctxs;
    for (int i = 0; i < 4; ++i) ctxs.push_back(std::make_shared<CZVDBReqContext>());
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                CZVDBReqContext::SetCurrentContext(ctxs[t]);
                if (CZVDBReqContext::GetCurrentContext() != ctxs[t]) ++mismatches[t];
                CZVDBReqContext::SetCurrentContext(nullptr);
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, (std::vector<int>(4, 0)));
}

}  // namespace

}  // namespace vd_reqcontext
