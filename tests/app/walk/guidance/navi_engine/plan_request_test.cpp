// A plan request the search component refuses is answered as a failure by
// the engine, not as sent.
#include <gtest/gtest.h>

#include <atomic>

#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "support/walkengine/engine_fixture.h"

namespace walk_navi {
namespace {

// A search component that refuses every request.
class RefusingSearch final : public CSearchEngineInterface {
public:
    static VHRESULT Create(const CVString&, void** out) {
        *out = new RefusingSearch;
        return V_S_OK;
    }
    VHRESULT QueryInterface(const CVString&, void** out) override {
        *out = this;
        return V_S_OK;
    }
    int AddRef() override { return ++m_refs; }
    int Release() override {
        const int left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    VHRESULT Request(const _tavmo_vi::CVBundle&, int&) override { return V_E_FAIL; }

private:
    std::atomic<int> m_refs{1};
};

TEST(EnginePlanRequest, RefusedSearchRequestIsAFailure) {
    CVComServer::UnitComServer();
    CVComServer::InitComServer();
    ASSERT_EQ(V_S_OK, CVComServer::ComRegist(CVString("tavmo_map_search_engine_0"), &RefusingSearch::Create));
    RecordingSink sink;
    CNaviEngineGuidanceIF* engine = CNaviEngineGuidanceIF::Create(LogicLayerConfig(sink));
    ASSERT_NE(engine, nullptr);
    int id = 0;
    EXPECT_EQ(2, engine->SearchRoutePlan(_tavmo_vi::CVBundle(), id));
    CNaviEngineGuidanceIF::Release(engine);
    CVComServer::UnitComServer();
}

}  // namespace
}  // namespace walk_navi
