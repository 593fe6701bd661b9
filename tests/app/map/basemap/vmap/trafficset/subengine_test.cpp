// The traffic sub-engine through the data engine facade: the view's ids and
// their batched GETs, the merged road sections of the replies, check codes,
// short replies, freshness, city updates, events and hostile replies.
#include <cmath>

#include "trafficset_support.h"

using namespace trafficset;

namespace {

struct Section {
    unsigned style;
    std::vector<std::pair<float, float>> points;
};

// The sections of every tile of the set, in order.
std::vector<Section> Sections(CZVDBEntiySet* set) {
    std::vector<Section> out;
    if (!set) return out;
    for (int e = 0; e < set->GetData().GetSize(); ++e) {
        CZVDBEntiy* tile = set->GetData()[e];
        for (int l = 0; l < tile->GetData().GetSize(); ++l) {
            CZVDBGeoLayer* layer = tile->GetData()[l];
            EXPECT_EQ(31, layer->m_nType);
            for (int s = 0; s < layer->GetData().GetSize(); ++s) {
                CZVDBGeoObjSet* objs = layer->GetData()[s];
                EXPECT_EQ(31, objs->GetType());
                for (auto const& o : objs->GetData()) {
                    auto* arc = dynamic_cast<CZVDBGeoBArc*>(o.get());
                    if (!arc) continue;
                    EXPECT_EQ(31, arc->GetObjType());
                    Section sec{objs->GetStyle(), {}};
                    for (unsigned k = 0; k < arc->GetCount(); ++k)
                        sec.points.push_back({arc->GetDataF()[k].x, arc->GetDataF()[k].y});
                    out.push_back(sec);
                }
            }
        }
    }
    return out;
}

// The point at distance d along (0,0)-(100,0)-(100,100), in double.
std::pair<double, double> Along(double d) { return d <= 100 ? std::make_pair(d, 0.0) : std::make_pair(100.0, d - 100); }

}  // namespace

class TrafficSubEngine : public TrafficSet {
protected:
    // A small view at level 15 and its ids (nearest first).
    CVArray<CZVDBID> FirstView(tagQuadrangle q) {
        CVArray<CZVDBID> ids;
        EXPECT_EQ(1, IdSet(q, ids));
        return ids;
    }
    // The view asked for again (count ids) and its held tiles, one per id, or null.
    CZVDBEntiySet* ViewAgain(tagQuadrangle q, int count, CVArray<CZVDBID>& again) {
        EXPECT_EQ(1, IdSet(q, again));
        EXPECT_EQ(count, again.GetSize());
        if (again.GetSize() != count) return nullptr;
        CZVDBEntiySet* set = m_engine->GetBacks(ZVDE_QUERY_ITS, again.GetData(), again.GetSize(), nullptr);
        EXPECT_NE(nullptr, set);
        if (set) {
            EXPECT_EQ(again.GetSize(), set->GetData().GetSize());
        }
        return set;
    }
};

TEST_F(TrafficSubEngine, ViewIsAskedForNearestFirstAndRepliesBecomeCutSections) {
    ASSERT_NE(nullptr, Its());
    // At most 41 tiles: the facade's tile cache holds 40 + 1.
    tagQuadrangle q = View(0, 0, 20000, 12000);
    CVArray<CZVDBID> ids = FirstView(q);
    ASSERT_GT(ids.GetSize(), 1);
    ASSERT_LE(ids.GetSize(), 41);
    ASSERT_TRUE(WaitDone(1));
    std::vector<Get> gets = Answered();
    ASSERT_EQ(1u, gets.size());
    std::vector<std::string> want;
    for (int i = 0; i < ids.GetSize(); ++i) want.push_back(Key(ids[i]));
    EXPECT_EQ(want, gets[0].keys);
    EXPECT_EQ(1, m_bus.CountAfterFlush());

    // The filed tiles are merged on the next view call and handed out.
    CVArray<CZVDBID> again;
    CZVDBEntiySet* set = ViewAgain(q, ids.GetSize(), again);
    ASSERT_NE(nullptr, set);
    std::vector<Section> secs = Sections(set);
    ASSERT_EQ(3u * static_cast<size_t>(again.GetSize()), secs.size());
    // Road length 200 at level 18 over the data level: L tile units.
    const double L = static_cast<int>(200 / std::pow(2.0, 18 - again[0].m_cDataLevel));
    const auto cut1 = Along(0.3 * L), cut2 = Along(0.4 * L);
    for (size_t t = 0; t < secs.size(); t += 3) {
        EXPECT_EQ(42u, secs[t].style);
        ASSERT_EQ(2u, secs[t].points.size());
        EXPECT_NEAR(cut1.first, secs[t].points[1].first, 1e-3);
        EXPECT_NEAR(cut1.second, secs[t].points[1].second, 1e-3);
        EXPECT_EQ(41u, secs[t + 1].style);
        ASSERT_EQ(3u, secs[t + 1].points.size());
        EXPECT_NEAR(cut1.first, secs[t + 1].points[0].first, 1e-3);
        EXPECT_NEAR(100.0, secs[t + 1].points[2].second, 1e-3);
        // (40, 0), (60, 2): only the last 60 % is drawn.
        EXPECT_EQ(42u, secs[t + 2].style);
        ASSERT_EQ(3u, secs[t + 2].points.size());
        EXPECT_NEAR(cut2.first, secs[t + 2].points[0].first, 1e-3);
        EXPECT_NEAR(cut2.second, secs[t + 2].points[0].second, 1e-3);
    }
    // An unchanged view of fresh tiles asks for nothing.
    ASSERT_EQ(1, IdSet(q, again));
    EXPECT_EQ(0, Set().PendingCount());
    EXPECT_EQ(0, Set().Busy());
    EXPECT_EQ(1u, Gets().size());
}

TEST_F(TrafficSubEngine, ManyTilesGoOutAsBatchesOfAHundredOnePerReply) {
    tagQuadrangle q = View(0, 0, 90000, 50000);
    CVArray<CZVDBID> ids = FirstView(q);
    ASSERT_GT(ids.GetSize(), 200);
    ASSERT_LE(ids.GetSize(), 300);
    ASSERT_TRUE(WaitDone(3));
    std::vector<Get> gets = Answered();
    ASSERT_EQ(3u, gets.size());
    EXPECT_EQ(100u, gets[0].keys.size());
    EXPECT_EQ(100u, gets[1].keys.size());
    EXPECT_EQ(static_cast<size_t>(ids.GetSize() - 200), gets[2].keys.size());
    std::set<std::string> all, want;
    for (const Get& g : gets) all.insert(g.keys.begin(), g.keys.end());
    for (int i = 0; i < ids.GetSize(); ++i) want.insert(Key(ids[i]));
    EXPECT_EQ(want, all);
    EXPECT_EQ(3, m_bus.CountAfterFlush());
}

TEST_F(TrafficSubEngine, AViewOfMoreTilesThanTheCacheHoldsIsHandedOutWhole) {
    tagQuadrangle q = View(0, 0, 90000, 50000);
    CVArray<CZVDBID> ids = FirstView(q);
    ASSERT_GT(ids.GetSize(), 41);
    ASSERT_TRUE(WaitDone(3));
    CVArray<CZVDBID> again;
    EXPECT_NE(nullptr, ViewAgain(q, ids.GetSize(), again));
    EXPECT_EQ(0, Set().PendingCount());
}

TEST_F(TrafficSubEngine, CheckCodesDecideWhatIsFiled) {
    struct Case {
        const char* name;
        const char* switches;
        size_t gets;
        int filed;
    } const cases[] = {
        {"wrong code: one repeat, then idle", "its_code=1", 2, 0},
        {"upper case is refused", "its_code=3", 2, 0},
        {"no code: no test", "its_code=2", 1, 1},
        {"chunked, last bytes with the end", "its_code=0&chunk=700", 1, 1},
    };
    int view = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Switch(std::string("reset=1&") + c.switches);
        const size_t before = Answered().size();
        const int done = Set().Completions();
        // A view of its own: its tiles are new.
        tagQuadrangle q = View(view * 100000, 0, view * 100000 + 8000, 8000);
        ++view;
        CVArray<CZVDBID> ids = FirstView(q);
        ASSERT_GT(ids.GetSize(), 0);
        ASSERT_TRUE(WaitDone(done + static_cast<int>(c.gets)));
        EXPECT_EQ(0, Set().Busy());
        EXPECT_EQ(before + c.gets, Answered().size());
        EXPECT_EQ(c.filed, m_bus.CountAfterFlush());
        CZVDBID probe = ids[0];
        EXPECT_EQ(c.filed != 0, Set().IsExisted(&probe) != nullptr);
    }
}

TEST_F(TrafficSubEngine, AShortReplyIsFollowedByOneGetForTheRest) {
    tagQuadrangle q = View(0, 0, 16000, 8000);
    CVArray<CZVDBID> probe;
    ASSERT_EQ(1, IdSet(q, probe, 15, 0));
    const int n = probe.GetSize();
    ASSERT_GT(n, 3);
    Switch("its_answer=" + std::to_string(n - 3));
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, IdSet(q, ids));
    ASSERT_TRUE(WaitDone(2));
    std::vector<Get> gets = Answered();
    ASSERT_EQ(2u, gets.size());
    ASSERT_EQ(static_cast<size_t>(n), gets[0].keys.size());
    // The reply answers the request's first ids; the rest are asked for.
    std::set<std::string> rest(gets[0].keys.end() - 3, gets[0].keys.end());
    EXPECT_EQ(3u, gets[1].keys.size());
    EXPECT_EQ(rest, std::set<std::string>(gets[1].keys.begin(), gets[1].keys.end()));
}

TEST_F(TrafficSubEngine, DroppingMostOfTheRequestInFlightCancelsIt) {
    tagQuadrangle q = View(0, 0, 24000, 8000);
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, IdSet(q, ids, 15, 0));
    ASSERT_GE(ids.GetSize(), 10);
    std::vector<int> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int drop : {5, 6}) {
        SCOPED_TRACE(drop);
        Switch("reset=1&its_hold=1");
        auto a = std::make_shared<CZVDBReqContext>();
        const size_t before = Gets().size(), arrived = Arrivals();
        const int done = Set().Completions();
        std::vector<CZVDBID*> all = Ptrs(ids, ten);
        ASSERT_EQ(1, Set().Request(a, all.data(), 10));
        ASSERT_TRUE(WaitHeld(arrived + 1));
        std::vector<int> keep(ten.begin() + drop, ten.end());
        std::vector<CZVDBID*> kept = Ptrs(ids, keep);
        ASSERT_EQ(1, Set().Request(a, kept.data(), static_cast<int>(kept.size())));
        if (drop == 6) {
            // The request is closed and the 4 kept tiles asked for again.
            ASSERT_TRUE(WaitHeld(arrived + 2));
            std::vector<Get> held = Gets();
            std::set<std::string> got(held.back().keys.begin(), held.back().keys.end()), want;
            for (int i : keep) want.insert(Key(ids[i]));
            EXPECT_EQ(want, got);
        }
        Switch("its_hold=0");
        // A cancelled request ends without a completion.
        ASSERT_TRUE(WaitDone(done + 1));
        const size_t held = drop == 6 ? 2 : 1;
        ASSERT_TRUE(vitest::WaitFor([&] { return Gets().size() >= before + 2 * held; }, 30000));
        EXPECT_EQ(0, Set().Busy());
        EXPECT_EQ(before + 2 * held, Gets().size());
        EXPECT_EQ(0, Set().PendingCount());
        // The next round asks for tiles of another place.
        CVArray<CZVDBID> other;
        ASSERT_EQ(1, IdSet(View(200000 + drop * 50000, 0, 224000 + drop * 50000, 8000), other, 15, 0));
        ids = other;
    }
}

TEST_F(TrafficSubEngine, ATileOneViewDropsAndTheOtherKeepsStaysPending) {
    CVArray<CZVDBID> ids;
    ASSERT_EQ(1, IdSet(View(0, 0, 16000, 8000), ids, 15, 0));
    ASSERT_GE(ids.GetSize(), 2);
    Switch("its_hold=1");
    auto a = std::make_shared<CZVDBReqContext>(), b = std::make_shared<CZVDBReqContext>();
    std::vector<CZVDBID*> first = Ptrs(ids, {0}), both = Ptrs(ids, {1, 0}), x = Ptrs(ids, {1});
    ASSERT_EQ(1, Set().Request(a, first.data(), 1));
    ASSERT_TRUE(WaitHeld(1));
    ASSERT_EQ(1, Set().Request(a, both.data(), 2));
    ASSERT_EQ(1, Set().Request(b, x.data(), 1));
    EXPECT_EQ(1, Set().PendingCount());
    ASSERT_EQ(1, Set().Request(a, first.data(), 1));  // a drops tile 1, b keeps it
    EXPECT_EQ(1, Set().PendingCount());
    Switch("its_hold=0");
    ASSERT_TRUE(WaitDone(2));
    std::vector<Get> gets = Answered();
    ASSERT_EQ(2u, gets.size());
    EXPECT_EQ(std::vector<std::string>{Key(ids[1])}, gets[1].keys);
}

TEST_F(TrafficSubEngine, FreshTilesWaitTheirIntervalAndCityUpdatesMakeThemOld) {
    _tavmo_vi::CVTestClock::Freeze();
    tagQuadrangle q = View(0, 0, 16000, 8000);
    CVArray<CZVDBID> ids = FirstView(q);
    ASSERT_TRUE(WaitDone(1));
    ASSERT_EQ(1, IdSet(q, ids));  // the tiles are held now, stamped
    ASSERT_EQ(1u, Gets().size());
    _tavmo_vi::CVTestClock::Advance(29000);
    ASSERT_EQ(1, IdSet(q, ids));
    EXPECT_EQ(0, Set().Busy());
    EXPECT_EQ(1u, Gets().size());
    _tavmo_vi::CVTestClock::Advance(1000);
    ASSERT_EQ(1, IdSet(q, ids));
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(2u, Answered().size());
    ASSERT_EQ(1, IdSet(q, ids));  // held again, stamped now
    EXPECT_EQ(2u, Gets().size());
    EXPECT_EQ(2, m_bus.CountAfterFlush());

    // A newer stamp for the city: the held tiles are out of date.
    _tavmo_vi::CVTestClock::Advance(1000);
    CVString msg("{\"type\":\"cctc\",\"content\":[{\"cid\":131,\"upts\":78}]}");
    int handled = 0;
    EXPECT_EQ(1, Set().CloudUpdate(msg, handled));
    EXPECT_EQ(1, handled);
    EXPECT_EQ(1, m_bus.CountAfterFlush());
    ASSERT_EQ(1, IdSet(q, ids));
    ASSERT_TRUE(WaitDone(3));
    EXPECT_EQ(3u, Answered().size());
}

TEST_F(TrafficSubEngine, EventsOfTheViewAreAskedForOncePerInterval) {
    _tavmo_vi::CVTestClock::Freeze();
    WriteAll(m_root + "service/etra/131.json",
             "{\"result\":\"0\",\"time\":1700000000,\"city_code\":\"131\",\"content\":["
             "{\"title\":\"jam\",\"des\":\"slow\",\"geo\":\"1|1000,2000\",\"type\":\"2\",\"style\":1,"
             "\"starttime\":1,\"endtime\":2},"
             "{\"title\":\"far\",\"des\":\"slow\",\"geo\":\"1|900000,2000\",\"type\":\"2\",\"style\":1,"
             "\"starttime\":1,\"endtime\":2}],\"Interval\":\"2\"}");
    tagQuadrangle q = View(0, 0, 16000, 8000);
    EXPECT_EQ(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_EVENT, nullptr));
    ASSERT_TRUE(WaitDone(1));
    std::vector<Get> gets = Answered("qt=etra");
    ASSERT_EQ(1u, gets.size());
    EXPECT_EQ("131", Param(gets[0].query, "c"));
    EXPECT_EQ(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_POI, nullptr));
    CZVDBEntiySet* set = m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_EVENT, nullptr);
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1, set->GetData().GetSize());
    CZVDBEntiy* labels = set->GetData()[0];
    ASSERT_EQ(1, labels->GetData().GetSize());
    EXPECT_EQ(10, labels->GetData()[0]->m_nType);
    ASSERT_EQ(1, labels->GetData()[0]->GetSize());
    auto const& objs = labels->GetData()[0]->GetData()[0]->GetData();
    ASSERT_EQ(1u, objs.size());
    EXPECT_EQ(1000, static_cast<CZVDBGeoMEventLable*>(objs[0].get())->m_nX);
    EXPECT_EQ(1u, Gets("qt=etra").size());
    // After the interval (2 minutes) the events are asked for once more.
    _tavmo_vi::CVTestClock::Advance(120000);
    EXPECT_NE(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_EVENT, nullptr));
    EXPECT_NE(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_EVENT, nullptr));
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(2u, Gets("qt=etra").size());
}

TEST_F(TrafficSubEngine, AnEventsMissionQueuedBehindTilesGoesOutAfterTheirReply) {
    WriteAll(m_root + "service/etra/131.json", "{\"result\":\"1\"}");
    Switch("its_hold=1");
    tagQuadrangle q = View(0, 0, 8000, 8000);
    CVArray<CZVDBID> ids = FirstView(q);
    ASSERT_TRUE(WaitHeld(1));
    EXPECT_EQ(nullptr, m_engine->GetLable(ZVDE_QUERY_ITS, 15, &q, ZVDE_LABEL_EVENT, nullptr));
    EXPECT_EQ(0u, Gets("qt=etra").size());
    Switch("its_hold=0");
    ASSERT_TRUE(WaitDone(2));
    EXPECT_EQ(1u, Answered("qt=etra").size());
}

TEST_F(TrafficSubEngine, HostileRepliesFileNothing) {
    int view = 0;
    for (const char* bad : {"its_bad=1", "its_bad=2"}) {
        SCOPED_TRACE(bad);
        Switch(std::string("reset=1&") + bad);
        const int done = Set().Completions();
        CVArray<CZVDBID> ids = FirstView(View(view * 100000, 0, view * 100000 + 8000, 8000));
        ++view;
        ASSERT_GT(ids.GetSize(), 0);
        ASSERT_TRUE(WaitDone(done + 2));  // refused, repeated once, refused
        EXPECT_EQ(0, m_bus.CountAfterFlush());
        CZVDBID probe = ids[0];
        EXPECT_EQ(nullptr, Set().IsExisted(&probe));
    }
}

TEST_F(TrafficSubEngine, SettingTheSameTimeKeepsTheRequestInFlight) {
    Switch("its_hold=1");
    CVArray<CZVDBID> ids = FirstView(View(0, 0, 8000, 8000));
    ASSERT_TRUE(WaitHeld(1));
    Its()->SetTime(0, 0, 0);
    Switch("its_hold=0");
    ASSERT_TRUE(WaitDone(1));
    EXPECT_EQ(1, m_bus.CountAfterFlush());
    EXPECT_EQ(1u, Answered().size());
    EXPECT_EQ(2u, Gets().size());  // its arrival and its answer
}

TEST_F(TrafficSubEngine, DestroyingTheFacadeWhileAReplyIsHeldCallsNothingAfter) {
    Switch("its_hold=1");
    CVArray<CZVDBID> ids = FirstView(View(0, 0, 8000, 8000));
    ASSERT_TRUE(WaitHeld(1));
    m_engine->Release();
    m_engine = nullptr;
    Switch("its_hold=0");
    EXPECT_TRUE(vitest::WaitFor([&] { return Answered().size() == 1; }, 30000));
    EXPECT_EQ(0, m_bus.CountAfterFlush());
}
