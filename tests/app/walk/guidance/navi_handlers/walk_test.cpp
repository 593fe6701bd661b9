// A whole walk across Monaco: the planning service plans on the extract's
// streets, a noisy trace with a detour halfway walks the route one fix a
// second on the test clock, and the engine's own messages tell the story.
#include <cJSON.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "handler_fixture.h"

namespace walk_navi {
namespace {

std::string Utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        unsigned u = c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

struct TraceFix {
    double lon, lat, course, speed;
};

class EngineWholeWalk : public HandlerTest {
protected:
    std::vector<std::string> ServiceOptions() override {
        return {"--graph", std::string(NAVI_HANDLERS_DIR) + "/monaco_graph.json", "--protoc", PROTOC_PATH};
    }
    _NE_RouteNode_t Place(const std::string& name) {
        std::string body = m_service->Get("/places?q=" + FakeSearchEngine::Escape(name));
        cJSON* list = cJSON_Parse(body.c_str());
        _NE_RouteNode_t n{};
        const cJSON* first = list ? cJSON_GetArrayItem(list, 0) : nullptr;
        if (first) n = Node(cJSON_GetObjectItem(first, "x")->valuedouble, cJSON_GetObjectItem(first, "y")->valuedouble);
        cJSON_Delete(list);
        return n;
    }
    // One fix through the interface, then waits until the engine took it.
    void Walk(const TraceFix& t) {
        _tavmo_vi::CVTestClock::Advance(1000);
        _NE_GPS_Pos_t fix{};
        fix.pos = {t.lon, t.lat};
        fix.course = static_cast<float>(t.course);
        fix.speed = static_cast<float>(t.speed);
        fix.accuracy = 8.0f;
        const unsigned before = Engine()->GeoLocation().FetchCount();
        ASSERT_EQ(m_engine->TriggerGPSPosChange(fix), 1);
        ASSERT_TRUE(vitest::WaitFor([&] { return Engine()->GeoLocation().FetchCount() != before; }));
        Drain();
        // A phone keeps walking while a re-route is planned; here the walk
        // waits for the answer so that it comes at the same fix every run.
        ASSERT_TRUE(vitest::WaitFor([&] { return PlanResults() >= m_plansBefore + FakeSearchEngine::Urls().size(); }));
        Drain();
    }
    size_t PlanResults() {
        size_t n = 0;
        for (const RecordingSink::Call& c : Calls()) n += IsSync(c, 2);
        return n;
    }
    size_t m_plansBefore = 0;
};

TEST_F(EngineWholeWalk, PlaceDArmesToTheOceanographicMuseumWithADetour) {
    const _NE_RouteNode_t from = Place("Place d'Armes");
    // The extract names the museum's shop on its square.
    const _NE_RouteNode_t to = Place("océanograph");
    ASSERT_NE(from.pos.x, 0.0);
    ASSERT_NE(to.pos.x, 0.0);
    ASSERT_EQ(m_engine->SetLocateMode(NE_LocateMode_RealGPS), 1);
    CVArray<_NE_RouteNode_t> nodes;
    nodes.Add(from);
    nodes.Add(to);
    ASSERT_EQ(m_engine->SetNaviNodes(nodes), 1);
    const size_t start = Mark();
    ASSERT_EQ(CalcOnline(), 1);
    ASSERT_TRUE(WaitCall(start, [](const RecordingSink::Call& c) { return IsSync(c, 2); }));
    Drain();
    CRoute* route = m_peer->Route();
    ASSERT_NE(route, nullptr);
    const double length = route->GetLength();
    ASSERT_GT(length, 300.0);

    // The route's shape, and a trace along it leaving it 60 m halfway.
    CVArray<_NE_Pos_t> shape;
    ASSERT_EQ(m_engine->GetRouteDataOfGCJ(shape), 1);
    const std::string dir = "/tmp/navi_handlers_walk_" + std::to_string(getpid());
    std::string cmd = "mkdir -p " + dir;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        std::ofstream csv(dir + "/shape.csv");
        csv.precision(10);
        for (int i = 0; i < shape.GetSize(); ++i) csv << shape[i].x << "," << shape[i].y << "\n";
    }
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::ostringstream trace;
    trace << "python3 " << (src ? src : ".") << "/tools/walktrace/make_trace.py " << dir << "/shape.csv " << dir
          << "/trace.csv --sigma 2 --seed 7 --detour " << static_cast<int>(length / 2) << ",60,90";
    ASSERT_EQ(std::system(trace.str().c_str()), 0);
    std::vector<TraceFix> fixes;
    {
        std::ifstream in(dir + "/trace.csv");
        std::string line;
        while (std::getline(in, line)) {
            TraceFix f{};
            double t = 0;
            if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &t, &f.lon, &f.lat, &f.course, &f.speed) == 5)
                fixes.push_back(f);
        }
    }
    ASSERT_GT(fixes.size(), 100u);

    FakeSearchEngine::ClearUrls();
    m_plansBefore = PlanResults();
    ASSERT_EQ(m_engine->PrepareRouteGuide(), 1);
    ASSERT_EQ(m_engine->StartRouteGuide(), 1);
    Drain();
    for (const TraceFix& f : fixes) Walk(f);
    // Standing at the end until the destination is judged.
    for (int i = 0; i < 20; ++i) {
        TraceFix last = fixes.back();
        last.lon += (i % 2) * 1e-7;
        Walk(last);
    }
    Drain();

    // The story, in order.
    struct Want {
        const char* what;
        std::function<bool(const RecordingSink::Call&)> is;
    };
    const std::vector<Want> story = {
        {"plan result 0",
         [](const RecordingSink::Call& c) {
             return c.type == NE_OutMessage_RoutePlanResult && c.copy.content.words[2] == 0;
         }},
        {"guidance prepared (2, 1)", [](const RecordingSink::Call& c) { return IsState(c, 2, 1); }},
        {"start voice",
         [](const RecordingSink::Call& c) {
             return c.type == NE_OutMessage_PlaySound && c.text.rfind(u"步行导航开始", 0) == 0;
         }},
        {"start panel", [](const RecordingSink::Call& c) { return c.type == NE_OutMessage_SimpleMap; }},
        {"off the route (1, 3)", [](const RecordingSink::Call& c) { return IsState(c, 1, 3); }},
        {"re-route voice",
         [](const RecordingSink::Call& c) {
             return c.type == NE_OutMessage_PlaySound && c.text == u"您已偏离路线,已为您重新规划路线.";
         }},
        {"re-routed (2, 4)", [](const RecordingSink::Call& c) { return IsState(c, 2, 4); }},
        {"re-route plan result",
         [](const RecordingSink::Call& c) {
             return c.type == NE_OutMessage_RoutePlanResult && c.copy.content.words[3] == 1;
         }},
        {"arrived (2, 7)", [](const RecordingSink::Call& c) { return IsState(c, 2, 7); }},
        {"guidance over (1, 0)", [](const RecordingSink::Call& c) { return IsState(c, 1, 0); }},
        {"arrival voice",
         [](const RecordingSink::Call& c) {
             const std::u16string end = u"步行导航结束.";
             return c.type == NE_OutMessage_PlaySound && c.copy.content.playSound.maneuverKind == 33 &&
                    c.text.size() >= end.size() && c.text.compare(c.text.size() - end.size(), end.size(), end) == 0;
         }},
        {"arrival panel",
         [](const RecordingSink::Call& c) {
             if (c.type != NE_OutMessage_SimpleMap) return false;
             std::u16string t;
             for (unsigned short u : c.copy.content.simpleMap.usGuideText) {
                 if (!u) break;
                 t.push_back(static_cast<char16_t>(u));
             }
             return t.find(u"您已到达目的地") != std::u16string::npos;
         }},
        {"remaining distance", [](const RecordingSink::Call& c) { return c.type == NE_OutMessage_RemainDistTime; }},
    };
    std::vector<RecordingSink::Call> calls = CallsSince(start);
    size_t at = 0;
    std::ostringstream seen;
    for (const RecordingSink::Call& c : calls) {
        if (c.type == NE_OutMessage_NaviStateChange)
            seen << "state(" << c.copy.content.words[2] << "," << c.copy.content.words[3] << ") ";
        if (c.type == NE_OutMessage_PlaySound) seen << "voice[" << Utf8(c.text) << "] ";
        if (c.type == NE_OutMessage_RoutePlanResult)
            seen << "result(" << c.copy.content.words[2] << "," << c.copy.content.words[3] << ") ";
        if (at < story.size() && story[at].is(c)) ++at;
    }
    EXPECT_EQ(at, story.size()) << "missing: " << (at < story.size() ? story[at].what : "") << "\n" << seen.str();

    // The guidance signs before the detour (the engine's own start panel has
    // no picture): each names its picture, and a sign's distance to its
    // guide point never grows while the walker nears it.
    std::map<std::pair<double, double>, std::vector<unsigned>> toGP;
    std::set<std::u16string> pictures;
    for (const RecordingSink::Call& c : calls) {
        if (IsState(c, 1, 3)) break;
        if (c.type != NE_OutMessage_SimpleMap || c.copy.content.simpleMap.simpleUpdateType == 3) continue;
        const auto& m = c.copy.content.simpleMap;
        std::u16string icon;
        for (unsigned short u : m.usIconFileName) {
            if (!u) break;
            icon.push_back(static_cast<char16_t>(u));
        }
        if (icon.empty() && m.maneuverKind == 1) continue;
        EXPECT_EQ(icon.rfind(u"wn_", 0), 0u) << Utf8(icon) << " maneuver " << m.maneuverKind;
        pictures.insert(icon);
        toGP[{m.gpPos.x, m.gpPos.y}].push_back(m.nDistance2GP);
    }
    EXPECT_EQ(pictures.count(u"wn_turn_right.png") + pictures.count(u"wn_turn_left.png"), 2u) << pictures.size();
    for (const auto& gp : toGP) {
        for (size_t i = 1; i < gp.second.size(); ++i) EXPECT_LE(gp.second[i], gp.second[i - 1]);
    }

    // The re-route request: from the engine, the links behind, the start at the departure fix.
    std::vector<std::string> urls = FakeSearchEngine::Urls();
    ASSERT_GE(urls.size(), 1u);
    const std::string& re = urls[0];
    EXPECT_NE(re.find("from_navi=1"), std::string::npos) << re;
    EXPECT_NE(re.find("reroute_link="), std::string::npos) << re;
    EXPECT_NE(re.find("sn="), std::string::npos) << re;
}

}  // namespace
}  // namespace walk_navi
