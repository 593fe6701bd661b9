// The running mode through its flat API: the control's life cycle on the
// recording map, the two running layers and their data, the engine's
// out-messages (prompts, running information, GPS state, the map following
// the runner), the track result, the fixes handed to the engine and the
// bound of the running-information queue.
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "running_fixture.h"
#include "support/vitest/thread_names.h"

namespace runningtest {
namespace {

using walk_navi::CRunningControl;
using walk_navi::_NE_OutMessage_t;
using walk_navi::_NL_RunningConfig_t;
using walktest::RecordingMap;
using Msg = walklogictest::BusRecorder::Msg;
using Calls = std::vector<std::string>;

const Calls kInitCalls = {"AddLayer:walktrack:0,0",     "ShowLayers:walktrack:1",     "SetLayersClickable:walktrack:0",
                          "UpdataLayers:walktrack",     "AddLayer:walktracknode:0,0", "ShowLayers:walktracknode:1",
                          "SetLayersClickable:walktracknode:0", "UpdataLayers:walktracknode"};
const Calls kRefreshCalls = {"UpdataLayers:walktrack", "UpdataLayers:walktracknode"};

// The integers of a bundle under keys, in that order (-1 when absent).
std::vector<int> Ints(const CVBundle& b, std::initializer_list<const char*> keys) {
    std::vector<int> out;
    for (const char* k : keys) out.push_back(b.ContainsKey(CVString(k)) ? b.GetInt(CVString(k)) : -1);
    return out;
}

_NL_RunningConfig_t PlainConfig() {
    _NL_RunningConfig_t c{};
    c.uid = CVString("runner");
    return c;
}

// --- life cycle --------------------------------------------------------------

TEST(RunningModeApi, CreateNeedsAMapAndKeepsTheFirst) {
    RecordingMap* map = walkmaptest::TheWorld().map;
    ASSERT_NE(map, nullptr);
    StandInForWalkTrack();
    EXPECT_EQ(walk_navi::NL_RunningEngine_Create(nullptr), 2);
    EXPECT_EQ(walk_navi::Running_Control_Get(), nullptr);

    RecordingMap other(walkmaptest::TheWorld().real);
    ASSERT_EQ(walk_navi::NL_RunningEngine_Create(map), 0);
    CRunningControl* first = walk_navi::Running_Control_Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(walk_navi::NL_RunningEngine_Create(&other), 0);
    EXPECT_EQ(walk_navi::Running_Control_Get(), first);

    map->Take();
    ASSERT_EQ(walk_navi::NL_RunningEngine_Init(PlainConfig()), 0);
    EXPECT_EQ(map->Take(), kInitCalls);
    EXPECT_TRUE(other.Take().empty());
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    EXPECT_EQ(walk_navi::Running_Control_Get(), nullptr);
    EXPECT_EQ(map->Take(), (Calls{"RemoveLayer:walktrack", "RemoveLayer:walktracknode"}));
    EXPECT_TRUE(other.Take().empty());
}

TEST(RunningModeApi, WithoutAControlEveryCallAnswersTwo) {
    ASSERT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    const struct {
        const char* name;
        std::function<int()> call;
    } calls[] = {
        {"Init", [] { return walk_navi::NL_RunningEngine_Init(PlainConfig()); }},
        {"fix", [] { return walk_navi::NL_RunningEngine_TriggerGPSDataChange(FixAt(0), walk_navi::_NE_CoordsType_Enum(3)); }},
        {"record time", [] { return walk_navi::NL_RunningEngine_TriggerRecordTime(5); }},
        {"track result",
         [] {
             CVBundle b;
             return walk_navi::NL_RunningEngine_GetRunningTrackResult(b);
         }},
        {"start", [] { return walk_navi::NL_RunningEngine_StartRecord(); }},
        {"stop", [] { return walk_navi::NL_RunningEngine_StopRecord(); }},
        {"resume", [] { return walk_navi::NL_RunningEngine_ResumeRecord(); }},
        {"pause", [] { return walk_navi::NL_RunningEngine_PauseRecord(); }},
        {"track status", [] { return walk_navi::NL_RunningEngine_SetTrackStatus(walk_navi::_NE_Running_TackStatus(0)); }},
        {"voice", [] { return walk_navi::NL_RunningEngine_SwitchVoice(0x80000000u); }},
        {"track layer",
         [] {
             CVBundle b;
             void* u = nullptr;
             return walk_navi::running_map_control_callback(b, 0, u);
         }},
        {"start layer",
         [] {
             CVBundle b;
             void* u = nullptr;
             return walk_navi::running_map_control_callback2(b, 0, u);
         }},
    };
    for (const auto& c : calls) EXPECT_EQ(c.call(), 2) << c.name;
    // The layer-update and map-centre callbacks have no map to call.
    walk_navi::running_control_callback();
    walk_navi::running_control_callback2(1.0, 2.0);

    walk_navi::_RunningInfo info;
    std::memset(&info, 0x5A, sizeof(info));
    EXPECT_EQ(walk_navi::NL_RunningEngine_GetRunningInfo(info), 0);
    for (size_t i = 0; i < sizeof(info); ++i) EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[i], 0x5A);
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
}

class RunningModeLife : public RunningTest {};

TEST_F(RunningModeLife, WithoutAnEngineCommandsFailAndTheLayersAreEmpty) {
    const struct {
        const char* name;
        std::function<int()> call;
        int answer;
    } calls[] = {
        {"start", [] { return walk_navi::NL_RunningEngine_StartRecord(); }, 2},
        {"stop", [] { return walk_navi::NL_RunningEngine_StopRecord(); }, 2},
        {"resume", [] { return walk_navi::NL_RunningEngine_ResumeRecord(); }, 2},
        {"pause", [] { return walk_navi::NL_RunningEngine_PauseRecord(); }, 2},
        {"voice", [] { return walk_navi::NL_RunningEngine_SwitchVoice(1); }, 2},
        {"track result",
         [] {
             CVBundle b;
             return walk_navi::NL_RunningEngine_GetRunningTrackResult(b);
         },
         2},
        {"fix", [] { return walk_navi::NL_RunningEngine_TriggerGPSDataChange(FixAt(0), walk_navi::_NE_CoordsType_Enum(3)); }, 3},
        {"record time", [] { return walk_navi::NL_RunningEngine_TriggerRecordTime(5); }, 3},
        {"track status", [] { return walk_navi::NL_RunningEngine_SetTrackStatus(walk_navi::_NE_Running_TackStatus(0)); }, 0},
    };
    for (const auto& c : calls) EXPECT_EQ(c.call(), c.answer) << c.name;
    EXPECT_TRUE(Dataset(TrackData()).empty());
    EXPECT_TRUE(Dataset(NodeData()).empty());
    EXPECT_TRUE(map->Take().empty());
}

TEST_F(RunningModeLife, InitAddsBothLayersOnceAndReleaseRemovesThem) {
    ASSERT_EQ(walk_navi::NL_RunningEngine_Init(PlainConfig()), 0);
    EXPECT_EQ(map->Take(), kInitCalls);
    // A second Init: 3, and the layers stay as they are.
    EXPECT_EQ(walk_navi::NL_RunningEngine_Init(PlainConfig()), 3);
    EXPECT_TRUE(map->Take().empty());
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    EXPECT_EQ(map->Take(), (Calls{"RemoveLayer:walktrack", "RemoveLayer:walktracknode"}));
    EXPECT_TRUE(vitest::NoThreadNamed("WalkRunEngine"));
}

// A map whose refresh of the first "walktracknode" starts the running mode
// itself: the outer Init then meets an engine and fails.
class ReenteringMap : public RecordingMap {
public:
    using RecordingMap::RecordingMap;
    unsigned long AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE t, unsigned int i, CVString tag) override {
        const unsigned long h = RecordingMap::AddLayer(cb, t, i, tag);
        added.push_back(h);
        return h;
    }
    int RemoveLayer(unsigned long h) override {
        removed.push_back(h);
        return RecordingMap::RemoveLayer(h);
    }
    void UpdataLayers(unsigned long h) override {
        RecordingMap::UpdataLayers(h);
        if (armed && Name(h) == "walktracknode") {
            armed = false;
            inner = walk_navi::NL_RunningEngine_Init(PlainConfig());
        }
    }
    bool armed = true;
    int inner = -1;
    std::vector<unsigned long> added, removed;
};

TEST_F(RunningModeLife, AFailedInitRemovesTheTwoLayersItAdded) {
    ASSERT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    ReenteringMap reentering(walkmaptest::TheWorld().real);
    ASSERT_EQ(walk_navi::NL_RunningEngine_Create(&reentering), 0);
    EXPECT_EQ(walk_navi::NL_RunningEngine_Init(PlainConfig()), 3);
    EXPECT_EQ(reentering.inner, 0);
    ASSERT_EQ(reentering.added.size(), 4u);
    for (unsigned long h : reentering.added) EXPECT_NE(h, 0u);
    // The outer Init's pair is gone; the inner one's is kept until Release.
    EXPECT_EQ(reentering.removed, (std::vector<unsigned long>{reentering.added[0], reentering.added[1]}));
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    EXPECT_EQ(reentering.removed, reentering.added);
}

TEST_F(RunningModeLife, ReleaseJoinsTheEngineAndWaitsForLayerCallbacks) {
    Start();
    StartRunning();
    std::atomic<int> lastAnswer{1};
    std::atomic<long> asked{0};
    std::thread loader([&] {
        for (;;) {
            CVBundle b;
            void* u = nullptr;
            const int rc = walk_navi::running_map_control_callback(b, 0, u);
            asked.fetch_add(1);
            if (rc != 1) {
                lastAnswer.store(rc);
                return;
            }
        }
    });
    // Fixes still waiting in the engine's queue when Release comes.
    for (int i = 1; i <= 20; ++i) {
        _tavmo_vi::CVTestClock::Advance(2000);
        EXPECT_EQ(walk_navi::NL_RunningEngine_TriggerGPSDataChange(FixAt(6.0 * i), walk_navi::_NE_CoordsType_Enum(3)),
                  0);
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return asked.load() > 10; }));
    m_enginePeer.reset();
    EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
    EXPECT_TRUE(vitest::NoThreadNamed("WalkRunEngine"));
    loader.join();
    EXPECT_EQ(lastAnswer.load(), 2);
}

// --- layers --------------------------------------------------------------------

class RunningModeLayers : public RunningTest {};

// Each delivery is led by the last point of the one before, so the pieces
// the layer appends join.
TEST_F(RunningModeLayers, TheTrackLayerTakesThePointsAddedSinceItsLastRequest) {
    Start();
    StartRunning();
    FixAfter(kStep, 8.0);
    FixAfter(kStep, 16.0);
    FixAfter(kStep, 24.0);
    EXPECT_EQ(map->Take(), (Calls{kRefreshCalls[0], kRefreshCalls[1], kRefreshCalls[0], kRefreshCalls[1],
                                  kRefreshCalls[0], kRefreshCalls[1]}));

    const CVBundle first = TrackData();
    EXPECT_FALSE(first.GetBool(CVString("dataupdate")));
    EXPECT_TRUE(first.GetBool(CVString("cleardata")));
    const std::vector<CVBundle> lines = Dataset(first);
    ASSERT_EQ(lines.size(), 1u);
    const CVBundle& line = lines[0];
    EXPECT_EQ(Ints(line, {"ty", "nst", "fst", "in", "of"}), (std::vector<int>{2, 214, 214, 0, 0}));
    const std::vector<_VPoint> pts = GeoPoints(line);
    ASSERT_EQ(pts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const _VPoint want = Mc100Of(kLon, kLat + 8.0 * (i + 1) * kDegreesPerMetre);
        EXPECT_EQ(pts[i].x, want.x) << i;
        EXPECT_EQ(pts[i].y, want.y) << i;
    }

    const CVBundle second = TrackData();
    EXPECT_FALSE(second.GetBool(CVString("cleardata")));
    ASSERT_TRUE(second.ContainsKey(CVString("dataset")));
    EXPECT_TRUE(Dataset(second).empty());

    FixAfter(kStep, 32.0);
    const CVBundle third = TrackData();
    EXPECT_FALSE(third.GetBool(CVString("cleardata")));
    ASSERT_EQ(Dataset(third).size(), 1u);
    const std::vector<_VPoint> joined = GeoPoints(Dataset(third)[0]);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[0].y, pts[2].y);
    EXPECT_EQ(joined[1].y, Mc100Of(kLon, kLat + 32.0 * kDegreesPerMetre).y);
}

TEST_F(RunningModeLayers, TheStartLayerHoldsTheFirstPointOnly) {
    Start();
    EXPECT_TRUE(Dataset(NodeData()).empty());
    StartRunning();
    FixAfter(kStep, 8.0);
    FixAfter(kStep, 16.0);
    TrackData();
    FixAfter(kStep, 24.0);
    const std::vector<CVBundle> nodes = Dataset(NodeData());
    ASSERT_EQ(nodes.size(), 1u);
    const CVBundle& n = nodes[0];
    EXPECT_EQ(Ints(n, {"ty", "nst", "fst", "align", "in"}), (std::vector<int>{1, 356, 356, 2, 0}));
    CComplexPt geo;
    ASSERT_TRUE(CComplexPt::JsonToComplexPt(*n.GetString(CVString("geo")), geo));
    EXPECT_EQ(geo.GetType(), 1);
    const std::vector<_VPoint> pts = GeoPoints(n);
    ASSERT_EQ(pts.size(), 1u);
    const _VPoint want = Mc100Of(kLon, kLat + 8.0 * kDegreesPerMetre);
    EXPECT_EQ(pts[0].x, want.x);
    EXPECT_EQ(pts[0].y, want.y);
}

TEST_F(RunningModeLayers, OnlyConvertibleVehicleRefreshesAddToTheRun) {
    Start();
    const double nan = std::nan("");
    _NE_Pos_t unknown{kLon, nan};
    ASSERT_FALSE(walk_navi::CoordSysChange_LL2MC100Ex(unknown));
    const struct {
        const char* name;
        int kind;
        double lat;
    } cases[] = {{"a position that is not a number", 4, nan}, {"a route refresh", 1, kLat}};
    for (const auto& c : cases) {
        _NE_OutMessage_t msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.type = walk_navi::NE_OutMessage_MapRefresh;
        msg.content.mapRefresh.refreshKind = c.kind;
        msg.content.mapRefresh.vehiclePos = _NE_Pos_t{kLon, c.lat};
        msg.content.mapRefresh.shapeIndex = -1;
        ASSERT_EQ(Engine().Emit(msg), 1) << c.name;
        EXPECT_EQ(Control().TrackPointCount(), 0) << c.name;
        EXPECT_TRUE(Dataset(NodeData()).empty()) << c.name;
        EXPECT_TRUE(map->Take().empty()) << c.name;
    }
}

// --- out-messages ---------------------------------------------------------------

class RunningModeMessages : public RunningTest {};

TEST_F(RunningModeMessages, PromptsAreSpokenAndTheNotifyFlagPostsItsManeuver) {
    Start();
    const struct {
        const char* name;
        int notify;
        int kind;
    } cases[] = {{"notify", 1, 5}, {"quiet", 0, 6}};
    size_t heard = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.Take();
        const char16_t text[] = u"Keep going";
        const unsigned length = sizeof(text) / sizeof(text[0]);
        _NE_OutMessage_t msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.type = walk_navi::NE_OutMessage_PlaySound;
        msg.content.playSound.playType = 9;
        msg.content.playSound.soundMode = 1;
        msg.content.playSound.notifyNPC = c.notify;
        msg.content.playSound.maneuverKind = c.kind;
        msg.content.playSound.text =
            static_cast<unsigned short*>(walk_navi::NMalloc(sizeof(text), __FILE__, __LINE__));
        std::memcpy(msg.content.playSound.text, text, sizeof(text));
        msg.content.playSound.textLength = length;
        ASSERT_EQ(Engine().Emit(msg), 1);
        const std::vector<walktest::Heard> said = speech.WaitFor(++heard);
        ASSERT_EQ(said.size(), heard);
        EXPECT_EQ(said.back().kind, "tts");
        EXPECT_EQ(said.back().text, "Keep going");
        const std::vector<Msg> notices = bus.Of(4111);
        if (c.notify) {
            EXPECT_EQ(notices, (std::vector<Msg>{{4111, static_cast<unsigned>(c.kind), 0}}));
        } else {
            EXPECT_TRUE(notices.empty());
        }
    }
}

TEST_F(RunningModeMessages, RunningInformationPostsDistanceAndCalories) {
    Start();
    StartRunning();
    FixAfter(kStep, 10.0);
    FixAfter(kStep, 20.0);
    FixAfter(kStep, 30.0);
    const std::vector<Msg> infos = bus.Of(4100);
    ASSERT_EQ(infos.size(), 3u);
    walk_navi::_NE_TravelData_t travel{};
    ASSERT_TRUE(walk_navi::Running_Control_Get()->GetTravelData(travel));
    EXPECT_GT(infos.back().w, 0u);
    EXPECT_EQ(infos.back().w, static_cast<unsigned>(travel.distance));
    EXPECT_EQ(infos.back().l, static_cast<int>(travel.calorie));
    EXPECT_LE(infos[0].w, infos[1].w);
    // The same records wait in the control's queue, oldest first.
    for (const Msg& m : infos) {
        walk_navi::_NE_Running_MessageContent_t r{};
        ASSERT_EQ(walk_navi::Running_Control_Get()->GetRunningInfo(r), 0);
        EXPECT_EQ(r.kind, 2);
        EXPECT_EQ(r.distance, m.w);
        EXPECT_EQ(static_cast<int>(r.calories), m.l);
    }
    walk_navi::_NE_Running_MessageContent_t none{};
    EXPECT_EQ(walk_navi::Running_Control_Get()->GetRunningInfo(none), 3);
}

TEST_F(RunningModeMessages, GpsLossAndRecoveryPostTheirState) {
    Start();
    _tavmo_vi::CVTestClock::Advance(11000);
    ASSERT_TRUE(Engine().Drain());
    FixAfter(kStep, 0.0);
    EXPECT_EQ(bus.Of(4103), (std::vector<Msg>{{4103, 0, 0}, {4103, 1, 0}}));
}

TEST_F(RunningModeMessages, TheMapFollowsTheRunnerOnlyWhenTheTrackStatusIsNotOne) {
    Start();
    StartRunning();
    FixAfter(kStep, 8.0);
    EXPECT_EQ(map->Take(), kRefreshCalls);

    ASSERT_EQ(walk_navi::NL_RunningEngine_SetTrackStatus(walk_navi::_NE_Running_TackStatus(0)), 0);
    FixAfter(kStep, 16.0);
    EXPECT_EQ(map->Take(), (Calls{kRefreshCalls[0], kRefreshCalls[1], "SetMapStatus:1,300"}));
    const _VPoint car = Mc100Of(kLon, kLat + 16.0 * kDegreesPerMetre);
    const CMapStatus s = map->Status();
    EXPECT_EQ(s.centerX, static_cast<double>(car.x / 100));
    EXPECT_EQ(s.centerY, static_cast<double>(car.y / 100));
    EXPECT_EQ(s.level, 16.0f);
    EXPECT_EQ(map->Last().animation, 1);
    EXPECT_EQ(map->Last().duration, 300u);

    ASSERT_EQ(walk_navi::NL_RunningEngine_SetTrackStatus(walk_navi::NE_Running_TrackStatus_Stopped), 0);
    FixAfter(kStep, 24.0);
    EXPECT_EQ(map->Take(), kRefreshCalls);
}

TEST_F(RunningModeMessages, OnlyThisControlsSelfMessageMovesTheLayersAndTheMap) {
    Start();
    StartRunning();
    FixAfter(kStep, 8.0);
    ASSERT_EQ(walk_navi::NL_RunningEngine_SetTrackStatus(walk_navi::_NE_Running_TackStatus(0)), 0);
    map->Take();
    int someoneElse = 0;
    const struct {
        const char* name;
        void* sender;
        unsigned sub;
    } others[] = {{"another sender", &someoneElse, 3}, {"no sender", nullptr, 3},
                  {"another sub-type", walk_navi::Running_Control_Get(), 2}};
    for (const auto& o : others) {
        _tavmo_vi::vi_map::CVMsg::SendMessage(walk_navi::kMsgWalkSelf, o.sub, 0, o.sender);
        EXPECT_TRUE(map->Take().empty()) << o.name;
    }
    _tavmo_vi::vi_map::CVMsg::SendMessage(walk_navi::kMsgWalkSelf, 3, 0, walk_navi::Running_Control_Get());
    EXPECT_EQ(map->Take(), (Calls{kRefreshCalls[0], kRefreshCalls[1], "SetMapStatus:1,300"}));
}

TEST_F(RunningModeMessages, TheTrackResultListsItsFiguresThenThePoints) {
    Start();
    StartRunning();
    FixAfter(kStep, 10.0);
    FixAfter(kStep, 20.0);
    ASSERT_EQ(walk_navi::NL_RunningEngine_TriggerRecordTime(42), 0);
    CVBundle out;
    ASSERT_EQ(walk_navi::NL_RunningEngine_GetRunningTrackResult(out), 0);
    CVArray<CVString> keys;
    out.GetKeys(keys);
    std::vector<std::string> names;
    for (int i = 0; i < keys.GetSize(); ++i) names.push_back(Str(&keys[i]));
    EXPECT_EQ(names, (std::vector<std::string>{"fCalorie", "fAverageSpeed", "fFastestSpeed", "dDistance", "dTime",
                                               "arrPoints"}));
    EXPECT_EQ(out.GetDouble(CVString("dTime")), 42.0);
    walk_navi::_NE_TravelData_t travel{};
    ASSERT_TRUE(walk_navi::Running_Control_Get()->GetTravelData(travel));
    EXPECT_NEAR(out.GetDouble(CVString("dDistance")), travel.distance, 0.01);
    const CVArray<CVBundle>* points = out.GetBundleArray(CVString("arrPoints"));
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->GetSize(), 2);
    EXPECT_DOUBLE_EQ((*points)[0].GetDouble(CVString("x")), kLon);
    EXPECT_DOUBLE_EQ((*points)[0].GetDouble(CVString("y")), kLat + 10.0 * kDegreesPerMetre);
    EXPECT_DOUBLE_EQ((*points)[1].GetDouble(CVString("y")), kLat + 20.0 * kDegreesPerMetre);
}

// --- fixes ----------------------------------------------------------------------------

class RunningModeFixes : public RunningTest {};

TEST_F(RunningModeFixes, CoordinatesAreConvertedAndOnlyTheHostsOwnWordsPassOn) {
    Start();
    // GCJ-02 moves points inside its offset region only.
    const double inLon = 116.40, inLat = 39.90;
    double gcjLon = 0, gcjLat = 0;
    ASSERT_TRUE(walk_navi::coordtrans("wgs84ll", "gcj02ll", inLon, inLat, gcjLon, gcjLat));
    ASSERT_NE(gcjLon, inLon);
    const struct {
        const char* name;
        int type;
        int word;
        double inLon, inLat;
        double lon, lat;
        int passedWord;
    } cases[] = {
        {"GCJ-02 as it is", 7, 0, inLon, inLat, inLon, inLat, 0},
        {"WGS-84 converted", 0, 0, inLon, inLat, gcjLon, gcjLat, 0},
        {"the host's word", 3, 77, kLon, kLat, kLon, kLat, 77},
        {"the hand-set marker cleared", 3, static_cast<int>(walk_navi::kNE_ManualPositionMarker), kLon, kLat, kLon,
         kLat, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _tavmo_vi::CVTestClock::Advance(1000);
        _NLG_GPS_Data f = FixAt(0.0);
        f.longitude = c.inLon;
        f.latitude = c.inLat;
        f.extraValue1 = c.word;
        f.extraValue2 = 1;
        f.locationType = 9;
        f.driftProbability = 0.9f;
        std::strcpy(f.building, "B1");
        std::strcpy(f.floor, "F2");
        ASSERT_EQ(walk_navi::NL_RunningEngine_TriggerGPSDataChange(f, walk_navi::_NE_CoordsType_Enum(c.type)), 0);
        ASSERT_TRUE(Engine().Drain());
        const walk_navi::_NE_GPS_Pos_t got = Engine().LastResult().fix;
        EXPECT_DOUBLE_EQ(got.pos.x, c.lon);
        EXPECT_DOUBLE_EQ(got.pos.y, c.lat);
        EXPECT_EQ(got.speed, f.speed);
        EXPECT_EQ(got.course, f.direction);
        EXPECT_EQ(got.accuracy, f.accuracy);
        EXPECT_EQ(got.fourth, f.altitude);
        EXPECT_EQ(got.sourceWords[0], c.passedWord);
        EXPECT_EQ(got.sourceWords[1], 0);
        EXPECT_EQ(got.sourceKind, 0);
        EXPECT_EQ(got.sourceWeight, 0.0f);
        EXPECT_EQ(got.manualMarker, 0u);
        EXPECT_EQ(got.building[0], 0);
        EXPECT_EQ(got.floor[0], 0);
        const _NLG_GPS_Data kept = Control().LastFix();
        EXPECT_DOUBLE_EQ(kept.longitude, c.lon);
        EXPECT_DOUBLE_EQ(kept.latitude, c.lat);
        EXPECT_STREQ(kept.building, "B1");
    }
}

// --- bounds ------------------------------------------------------------------------------

class RunningModeBounds : public RunningTest {};

TEST_F(RunningModeBounds, SevenThousandTwoHundredFixesKeepTheNewestRunningInformation) {
    Start();
    StartRunning();
    map->quiet = true;
    constexpr int kFixes = 7200;
    for (int i = 1; i <= kFixes; ++i) {
        FixAfter(kStep, 10.0 * i);
        if (HasFatalFailure()) return;
    }
    map->quiet = false;
    EXPECT_EQ(Control().RunningInfoCount(), walk_navi::kMaxRunningInfos);
    const std::vector<Msg> infos = bus.Of(4100);
    ASSERT_EQ(infos.size(), static_cast<size_t>(kFixes));
    // The newest 64, oldest first.
    for (int i = kFixes - walk_navi::kMaxRunningInfos; i < kFixes; ++i) {
        walk_navi::_NE_Running_MessageContent_t r{};
        ASSERT_EQ(walk_navi::Running_Control_Get()->GetRunningInfo(r), 0);
        EXPECT_EQ(r.distance, infos[static_cast<size_t>(i)].w) << i;
    }
    walk_navi::_NE_Running_MessageContent_t none{};
    EXPECT_EQ(walk_navi::Running_Control_Get()->GetRunningInfo(none), 3);
    // Every refresh waits for the track layer until it asks.
    EXPECT_EQ(Control().TrackPointCount(), kFixes);
    EXPECT_EQ(GeoPoints(Dataset(TrackData())[0]).size(), static_cast<size_t>(kFixes));
    EXPECT_EQ(Control().TrackPointCount(), 0);
}

}  // namespace
}  // namespace runningtest
