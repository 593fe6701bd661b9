#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/walk/guidance/track_record/walk_files.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/trackrecord/walk_count.h"
#include "support/vitest/command.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using vitest::Utf8;

namespace {

const double kLat = 39.90;
const double kLon = 116.40;
const double kMetresPerDegree = 6371000.79 * M_PI / 180.0;

// A fix metres north of the base point.
_NE_GPS_Pos_t North(double metres, float accuracy = 8.0f, float altitude = 0) {
    _NE_GPS_Pos_t f{};
    f.pos = {kLon, kLat + metres / kMetresPerDegree};
    f.accuracy = accuracy;
    f.fourth = altitude;
    f.sourceWords[1] = 77;
    f.sourceKind = 1;
    return f;
}

std::string ReadLine(const std::string& path) {
    std::string line;
    std::getline(std::ifstream(path), line);
    return line;
}

// Threads of ours: those that keep the program's name (the VM names its own).
int CountThreads() {
    const std::string self = ReadLine("/proc/self/comm");
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.') n += ReadLine(std::string("/proc/self/task/") + e->d_name + "/comm") == self;
        }
        closedir(d);
    }
    return n;
}

class WalkCountTest : public walkfiles::StorageTest {
protected:
    void SetUp() override {
        walkfiles::StorageTest::SetUp();
        threadsBefore = CountThreads();
        liveBefore = _tavmo_vi::CVMem::LiveBlocks();
        wc.reset(new WalkCount);
    }
    void TearDown() override {
        wc.reset();
        EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), liveBefore) << "blocks left behind";
        EXPECT_TRUE(vitest::WaitFor([&] { return CountThreads() <= threadsBefore; }, 20000)) << "a thread left behind";
        walkfiles::StorageTest::TearDown();
    }

    // The first fix at now starts the clock; the first point follows delay seconds later.
    void StartTrip(_NE_NaviType_Enum type, int delay = 7) {
        wc->SetNaviType(type);
        wc->Start(131);
        int kept = 1;
        ASSERT_EQ(wc->AddOnePoint(North(0), kept), 0);
        CVTestClock::Advance(delay * 1000);
        ASSERT_EQ(wc->AddOnePoint(North(0), kept), 1);
        ASSERT_EQ(kept, 1);
    }
    // A fix metres north after seconds; whether it was kept.
    int Step(double metres, int seconds, float accuracy = 8.0f) {
        CVTestClock::Advance(seconds * 1000LL);
        int kept = 0;
        wc->AddOnePoint(North(metres, accuracy), kept);
        return kept;
    }
    void OpenRecord(const char* user = "user-1") {
        wc->StartWalkRecord(CVString(user), _NE_Pos_t{116.1, 39.1}, _NE_Pos_t{116.2, 39.2}, CVString("20260101"));
    }
    cJSON* ReadRecord(const std::string& path) { return ReadBack("record", path, walkfiles::kRecordKey); }

    std::unique_ptr<WalkCount> wc;
    int threadsBefore = 0;
    long liveBefore = 0;
};

}  // namespace

TEST_F(WalkCountTest, FirstFixStartsTheClockAndThePointWaitsForTheDelay) {
    struct {
        _NE_NaviType_Enum type;
        int delay;
    } cases[] = {{NE_NaviType_Walk, 7}, {NE_NaviType_Cycle, 7}, {NE_NaviType_Running, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        wc->SetNaviType(c.type);
        wc->Start(1);
        int kept = 1;
        EXPECT_EQ(wc->AddOnePoint(North(0), kept), 0);
        EXPECT_EQ(kept, 0);
        CVTestClock::Advance((c.delay - 1) * 1000);
        kept = 1;
        EXPECT_EQ(wc->AddOnePoint(North(0), kept), 0) << "before the delay";
        EXPECT_EQ(kept, 0);
        CVTestClock::Advance(1000);
        EXPECT_EQ(wc->AddOnePoint(North(0), kept), 1);
        EXPECT_EQ(kept, 1);
        _NE_FootMarkResult_t r;
        wc->GetFootMarkData(r);
        ASSERT_EQ(r.points.GetSize(), 1);
        EXPECT_EQ(r.points[0].speed, 0.0f);
        EXPECT_EQ(r.points[0].distance, 0.0);
        EXPECT_EQ(r.points[0].hostValue, 77);
    }
}

TEST_F(WalkCountTest, AccuracyAndPositionGate) {
    struct {
        float accuracy;
        double lon;
        int kept;
    } cases[] = {{100.0f, kLon, 1}, {100.5f, kLon, 0}, {NAN, kLon, 0}, {5.0f, NAN, 0}, {5.0f, INFINITY, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accuracy);
        wc->Start(1);
        int kept = 0;
        wc->AddOnePoint(North(0), kept);
        CVTestClock::Advance(7000);
        _NE_GPS_Pos_t f = North(0, c.accuracy);
        f.pos.x = c.lon;
        kept = 1;
        EXPECT_EQ(wc->AddOnePoint(f, kept), c.kept);
        EXPECT_EQ(kept, c.kept);
    }
    wc->Stop();
    int kept = 1;
    EXPECT_EQ(wc->AddOnePoint(North(0), kept), 0) << "stopped, no record";
    EXPECT_EQ(kept, 0);
}

TEST_F(WalkCountTest, ShortStepsAreNotKept) {
    struct {
        _NE_NaviType_Enum type;
        double metres;
        int seconds;
        int kept;
    } cases[] = {
        {NE_NaviType_Walk, 4.9, 60, 0},      {NE_NaviType_Walk, 5.0001, 3, 0},  {NE_NaviType_Cycle, 5.0001, 3, 1},
        {NE_NaviType_Walk, 5.0001, 4, 1},    {NE_NaviType_EBike, 5.0001, 1, 1}, {NE_NaviType_Running, 5.0001, 1, 0},
        {NE_NaviType_Running, 5.0001, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.metres << " m in " << c.seconds << " s");
        StartTrip(c.type, c.type == NE_NaviType_Running ? 2 : 7);
        EXPECT_EQ(Step(c.metres, c.seconds), c.kept);
    }
}

TEST_F(WalkCountTest, CountedStepAddsCaloriesAndTheWalkedDistance) {
    OpenRecord();
    StartTrip(NE_NaviType_Walk);
    wc->setMatchRouteFlag(1);
    ASSERT_EQ(Step(20, 10), 1);
    _NE_FootMarkResult_t r;
    wc->GetFootMarkData(r);
    EXPECT_NEAR(r.calorie, 10 * 555 / 3600.0, 1e-4);  // 2.0 m/s = 7.2 km/h
    // The first sample rises at most 1.5 m/s: 10 s at 1.5 m/s reach 15 m of the 20.
    EXPECT_NEAR(r.distance, 15.0, 1e-3);
    EXPECT_NEAR(wc->GetNaviDist(), 1.012 + 15.0, 1e-3);
    ASSERT_EQ(r.points.GetSize(), 2);
    EXPECT_EQ(r.points[1].onRoute, 1);
    EXPECT_NEAR(r.points[1].speed, 2.0, 1e-3);
}

TEST_F(WalkCountTest, WhichStepsCountTowardTheRoute) {
    OpenRecord();
    struct {
        _NE_NaviType_Enum type;
        double speed;
        bool counts;
    } cases[] = {{NE_NaviType_Walk, 2.9, true},     {NE_NaviType_Walk, 3.0, false},
                 {NE_NaviType_Cycle, 14.9, true},   {NE_NaviType_Cycle, 15.0, false},
                 {NE_NaviType_EBike, 14.9, true},   {NE_NaviType_Running, 1.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.speed);
        StartTrip(c.type, c.type == NE_NaviType_Running ? 2 : 7);
        wc->setMatchRouteFlag(1);
        ASSERT_EQ(Step(c.speed * 10, 10), 1);
        EXPECT_EQ(wc->GetNaviDist() > 1.1, c.counts);
    }
    // Off the route nothing counts.
    StartTrip(NE_NaviType_Walk);
    wc->setMatchRouteFlag(0);
    ASSERT_EQ(Step(20, 10), 1);
    EXPECT_DOUBLE_EQ(wc->GetNaviDist(), 1.012);
}

TEST_F(WalkCountTest, CaloriesByTypeAndBand) {
    struct {
        float (*calc)(unsigned, float);
        float speed;  // m/s
        float rate;
    } cases[] = {
        {WalkCount::CalcWalkCalories, 0.5f, 50},          {WalkCount::CalcWalkCalories, 12.0f / 3.6f, 700},
        {WalkCount::CalcWalkCalories, 15.0f / 3.6f, 415}, {WalkCount::CalcWalkCalories, 20.0f / 3.6f, 655},
        {WalkCount::CalcRunningCalories, 2.0f, 563},      {WalkCount::CalcRunningCalories, 4.0f, 910},
        {WalkCount::CalcCycleCalories, 2.1f, 56},         {WalkCount::CalcCycleCalories, 2.2f, 238},
        {WalkCount::CalcCycleCalories, 13.3f, 3300},      {WalkCount::CalcWalkCalories, NAN, 0},
        {WalkCount::CalcCycleCalories, NAN, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        EXPECT_NEAR(c.calc(3600, c.speed), c.rate, 1e-3);
    }
    StartTrip(NE_NaviType_EBike);
    ASSERT_EQ(Step(30, 5), 1);
    _NE_FootMarkResult_t r;
    wc->GetFootMarkData(r);
    EXPECT_EQ(r.calorie, 0.0f) << "electric cycling";
}

TEST_F(WalkCountTest, AJumpAddsNoMoreThanTheFastestSpeedAllows) {
    StartTrip(NE_NaviType_Walk);
    double at = 0;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Step(at += 8, 4), 1);  // 2 m/s: fastest 2.0
    _NE_FootMarkResult_t before, after;
    wc->GetFootMarkData(before);
    ASSERT_EQ(Step(at + 500, 4), 1);
    wc->GetFootMarkData(after);
    EXPECT_NEAR(after.distance - before.distance, 8.0, 1e-3);
}

TEST(SpeedCalc, SmoothingRules) {
    struct {
        _NE_NaviType_Enum type;
        std::vector<float> samples;
        float current;
    } cases[] = {
        {NE_NaviType_Walk, {1.0f, 5.0f, 2.0f}, 2.0f},         // 5 is limited to 2.5, then the median
        {NE_NaviType_Walk, {1.0f, 0.1f, 0.12f}, 0.11f},       // two slow samples: their mean
        {NE_NaviType_Walk, {2.0f, 2.0f, 2.0f, 0.1f, 0.12f}, 0.11f},
        {NE_NaviType_Walk, {40.0f}, 1.5f},                    // rise limit
        {NE_NaviType_EBike, {40.0f}, 3.5f},
    };
    for (const auto& c : cases) {
        CSpeedCalc calc;
        calc.SetNaviType(c.type);
        for (float s : c.samples) calc.AddOneSpeed(s);
        EXPECT_NEAR(calc.GetCurrentSpeed(), c.current, 1e-5) << c.samples.size();
    }
    // 40 is cut to 30 before the rise limit: the speeds never pass 30.
    CSpeedCalc calc;
    calc.SetNaviType(NE_NaviType_EBike);
    for (int i = 0; i < 30; ++i) calc.AddOneSpeed(40.0f);
    EXPECT_LE(calc.GetFastSpeed(), 30.0f);
    EXPECT_GT(calc.GetCurrentSpeed(), 29.5f);
    calc.Init();
    EXPECT_EQ(calc.GetFastSpeed(), 0.0f);
}

TEST(AltitudeCalc, WindowsFollowTheReferenceModel) {
    std::vector<float> heights(11, 50.0f);
    CAltitudeCalc calc;
    for (float h : heights) calc.AddOneAltitude(h, 10);
    EXPECT_FLOAT_EQ(calc.GetReferenceAltitude(), 50.0f) << "the eleventh sample closes the first window";
    EXPECT_FLOAT_EQ(calc.GetAltitudeDiff(), 0.0f);
    // Then a climb, a descent and a jump that is clamped.
    for (int i = 0; i < 16; ++i) heights.push_back(53);
    for (int i = 0; i < 16; ++i) heights.push_back(48);
    for (int i = 0; i < 12; ++i) heights.push_back(i % 2 ? 70 : 58.5f);
    std::ostringstream args;
    for (float h : heights) args << ' ' << h;
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::vector<std::string> lines = vitest::CommandLines(std::string("python3 ") + (src ? src : "../../../../../..") +
                                                          "/tests/app/walk/guidance/trackrecord/smoothing_ref.py "
                                                          "altitude 10" + args.str());
    ASSERT_EQ(lines.size(), heights.size());
    CAltitudeCalc model;
    for (size_t i = 0; i < heights.size(); ++i) {
        model.AddOneAltitude(heights[i], 10);
        double smoothed, climb, ref;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &smoothed, &climb, &ref), 3);
        EXPECT_NEAR(model.GetCurrentAltitude(), smoothed, 1e-3) << i;
        EXPECT_NEAR(model.GetAltitudeDiff(), climb, 1e-3) << i;
        EXPECT_NEAR(model.GetReferenceAltitude(), ref, 1e-3) << i;
    }
    EXPECT_GT(model.GetAltitudeDiff(), 0.5f);
    // A sample 20 m above a smoothed 50 enters as 55.
    CAltitudeCalc jump;
    jump.AddOneAltitude(50, 10);
    jump.AddOneAltitude(70, 10);
    EXPECT_FLOAT_EQ(jump.GetCurrentAltitude(), 52.5f);
}

TEST_F(WalkCountTest, ResultsAfterStartAndStop) {
    wc->Start(1);
    EXPECT_DOUBLE_EQ(wc->GetNaviDist(), 1.012);
    int kept = 0;
    wc->AddOnePoint(North(0), kept);  // starts the clock
    wc->Stop();                        // in the same second
    _NE_Speed_MessageContent_t speed{9, 9, 9};
    EXPECT_EQ(wc->GetSpeedInfo(speed), 0);
    EXPECT_EQ(speed.curSpeed, 9.0f);
    EXPECT_EQ(speed.fastSpeed, 9.0f);
    _NE_FootMarkResult_t foot;
    _NE_RunningTrack_Result_t run;
    _NE_TrackResult_t track{-1, -1, -1, -1};
    wc->GetFootMarkData(foot);
    wc->GetRunningTrackResult(run);
    wc->GetTrackResult(track);
    EXPECT_EQ(foot.time, 0u);
    EXPECT_EQ(foot.avgSpeed, 0.0f);
    EXPECT_EQ(foot.fastSpeed, 0.0f);
    EXPECT_EQ(run.avgSpeed, 0.0f);
    EXPECT_EQ(wc->GetAverageSpeed(), 0.0f);
    EXPECT_EQ(track.avgSpeed100, 0);
    EXPECT_EQ(track.naviDistance, 1);
}

TEST_F(WalkCountTest, TravelDataAndSpeedInfoWhileCounting) {
    StartTrip(NE_NaviType_Walk);
    ASSERT_EQ(Step(10, 5), 1);
    _NE_Speed_MessageContent_t speed{};
    ASSERT_EQ(wc->GetSpeedInfo(speed), 1);
    EXPECT_NEAR(speed.curSpeed, 1.5f, 1e-4);
    EXPECT_LE(speed.avgSpeed, speed.fastSpeed);
    _NE_TravelData_t travel{};
    travel.routeDist = 4321;
    ASSERT_EQ(wc->GetTravelData(travel), 1);
    EXPECT_EQ(travel.seconds, 12u);
    EXPECT_EQ(travel.distance, 7.0f) << "7.5 m truncated";
    EXPECT_EQ(travel.routeDist, 4321) << "the engine's field";
}

TEST_F(WalkCountTest, WalkLogGivesTheTripEnds) {
    OpenRecord();
    StartTrip(NE_NaviType_Walk);
    _NE_WalkCount_Log_t log{};
    wc->GetWalkLogData(log);
    EXPECT_EQ(log.startX, 116.1);
    EXPECT_EQ(log.endY, 39.2);
    EXPECT_EQ(log.recordStartTime, 1500000000);
    ASSERT_EQ(Step(20, 10), 1);
    wc->GetWalkLogData(log);
    double x0, y0, x1, y1;
    _NE_GPS_Pos_t first = North(0), last = North(20);
    coordtrans("gcj02ll", "zq09mc", first.pos.x, first.pos.y, x0, y0);
    coordtrans("gcj02ll", "zq09mc", last.pos.x, last.pos.y, x1, y1);
    EXPECT_DOUBLE_EQ(log.startX, x0);
    EXPECT_DOUBLE_EQ(log.startY, y0);
    EXPECT_DOUBLE_EQ(log.endX, x1);
    EXPECT_DOUBLE_EQ(log.endY, y1);

    CVArray<_PositionInfo> recent;
    EXPECT_EQ(wc->GetPositoinInfoArray(5, recent), 2);
    EXPECT_EQ(recent[0].y, last.pos.y) << "newest first";
    EXPECT_EQ(recent[0].radius, 8);
}

TEST_F(WalkCountTest, RecordFileHoldsTheSnapshotAndTheLastOne) {
    OpenRecord();
    CVString key;
    ASSERT_EQ(CNaviUtility::MD5Encrypt(CVString("user-1"), key), 1);
    std::string path = storage + "record/" + Utf8(key) + "/walknavi_1500000000";
    EXPECT_EQ(Utf8(wc->GetRecordFilePath()), path);
    StartTrip(NE_NaviType_Walk);
    wc->setMatchRouteFlag(1);
    ASSERT_EQ(Step(20, 10), 1);
    wc->WakeWriter();
    ASSERT_TRUE(vitest::WaitFor([&] { return std::filesystem::exists(path); }, 20000));
    cJSON* json = ReadRecord(path);
    ASSERT_NE(json, nullptr);
    const char* keys[] = {"tuid",     "usrid",   "city",     "distance",  "reqtime",   "fgpstm", "recordopen",
                          "onroute",  "navidis", "duration", "max_speed", "avg_speed", "source"};
    int members = 0;
    for (const cJSON* m = json->child; m; m = m->next) ++members;
    EXPECT_EQ(members, 13);
    for (const char* k : keys) EXPECT_NE(cJSON_GetObjectItem(json, k), nullptr) << k;
    EXPECT_EQ(Text(json, "source"), "walknavi");
    EXPECT_EQ(Text(json, "usrid"), Utf8(key));
    EXPECT_EQ(Text(json, "reqtime"), "20260101");
    EXPECT_EQ(Int(json, "city"), 131);
    EXPECT_EQ(Int(json, "distance"), 15);
    EXPECT_EQ(Int(json, "navidis"), 16);
    EXPECT_EQ(Int(json, "fgpstm"), 1500000000);
    EXPECT_EQ(Int(json, "duration"), 17);
    EXPECT_EQ(Int(json, "recordopen"), 1);
    EXPECT_EQ(Int(json, "onroute"), 1);
    EXPECT_EQ(Int(json, "max_speed"), 1);
    cJSON_Delete(json);

    wc->StopWalkRecord();
    EXPECT_FALSE(wc->IsWriterRunning());
    json = ReadRecord(path);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(Int(json, "recordopen"), 0) << "the last snapshot";
    cJSON_Delete(json);
    EXPECT_EQ(Step(40, 10), 1) << "the statistics go on";
}

TEST_F(WalkCountTest, RecordFileNamesByTypeAndUser) {
    struct {
        _NE_NaviType_Enum type;
        const char* user;
        const char* folder;  // empty: the user's key
        const char* name;
        const char* source;
    } cases[] = {
        {NE_NaviType_Walk, "", "__guest__", "walknavi_", "walknavi"},
        {NE_NaviType_Running, "runner", "", "running_", "running"},
        {NE_NaviType_Cycle, "rider", "", "cycleplan_", "cycleplan"},
        {NE_NaviType_EBike, "rider", "", "cycleplan_", "cycleplan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVTestClock::Advance(1000);
        wc->SetNaviType(c.type);
        OpenRecord(c.user);
        CVString key;
        CNaviUtility::MD5Encrypt(CVString(c.user), key);
        std::string path = storage + "record/" + (*c.folder ? std::string(c.folder) : Utf8(key)) + "/" + c.name +
                           std::to_string(V_GetTimeSecs());
        EXPECT_EQ(Utf8(wc->GetRecordFilePath()), path);
        wc->StopWalkRecord();
        cJSON* json = ReadRecord(path);
        ASSERT_NE(json, nullptr);
        EXPECT_EQ(Text(json, "source"), c.source);
        EXPECT_EQ(Text(json, "usrid"), *c.user ? Utf8(key) : "");
        cJSON_Delete(json);
    }
}

TEST_F(WalkCountTest, BlockedFolderKeepsCountingAndTheWriterRetries) {
    std::filesystem::create_directories(storage);
    std::ofstream(storage + "record") << "not a folder";
    OpenRecord("");
    EXPECT_TRUE(wc->GetRecordFilePath().IsEmpty());
    StartTrip(NE_NaviType_Walk);
    EXPECT_EQ(Step(20, 10), 1) << "counting goes on";
    wc->WakeWriter();
    std::filesystem::remove(storage + "record");
    std::string path = storage + "record/__guest__/walknavi_1500000000";
    for (int i = 0; i < 50 && !std::filesystem::exists(path); ++i) {
        wc->WakeWriter();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << "the writer made the folder on a later turn";
}

TEST_F(WalkCountTest, StopDuringWritesIsPromptAndLeavesWholeSnapshots) {
    std::string path;
    for (int i = 0; i < 8; ++i) {
        OpenRecord();
        if (path.empty()) path = Utf8(wc->GetRecordFilePath());
        for (int k = 0; k < 3; ++k) wc->WakeWriter();
        auto t0 = std::chrono::steady_clock::now();
        wc->StopWalkRecord();
        // The writer sleeps 8 s between writes: a stop that waited for its
        // turn would take that long. Half of it leaves room for a slow disk
        // and a loaded sanitizer run.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000));
        cJSON* json = ReadRecord(path);
        ASSERT_NE(json, nullptr) << "turn " << i;
        EXPECT_EQ(Int(json, "recordopen"), 0);
        cJSON_Delete(json);
    }
    wc->Stop();
    EXPECT_FALSE(wc->IsWriterRunning());
}
