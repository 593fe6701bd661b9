#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/vitest/durable_steps.h"
#include "support/vitest/text.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "walk_files.h"

using namespace walk_navi;
using vitest::Utf8;

namespace {

struct Mc {
    int x, y;
};

Mc Mercator(double lon, double lat) {
    double x = 0, y = 0;
    EXPECT_EQ(coordtrans("gcj02ll", "zq09mc", lon, lat, x, y), 1);
    return {static_cast<int>(x), static_cast<int>(y)};
}

_NE_GPS_Pos_t Fix(double lon, double lat, float speed = 1.0f, float accuracy = 6.0f) {
    _NE_GPS_Pos_t f{};
    f.pos = {lon, lat};
    f.speed = speed;
    f.course = 90.5f;
    f.accuracy = accuracy;
    f.fourth = 57.9f;          // altitude
    f.sourceWords[1] = 4242;   // second host value
    return f;
}

GPS_Pos_AddInfo Info(double lon, double lat) {
    GPS_Pos_AddInfo a{};
    a.heading = 45.7f;
    a.extraValue1 = 0x1FF;
    a.matchedX = lon;
    a.matchedY = lat;
    a.matchStatus = 4;
    a.naviMode = 2;
    a.clientAddDist = 12;
    a.serverAddDist = 34;
    return a;
}

_NE_RouteNode_t Node(double lon, double lat) {
    _NE_RouteNode_t n{};
    n.pos = {lon, lat};
    return n;
}

class TrackRecordFiles : public walkfiles::StorageTest {
protected:
    void SetUp() override {
        walkfiles::StorageTest::SetUp();
        liveBefore = _tavmo_vi::CVMem::LiveBlocks();
        rec = NNew<CTrackRecord>(1, __FILE__, __LINE__);
        ASSERT_NE(rec, nullptr);
        rec->Init(CVString());
        rec->SetRouteInfo(0, 131, 2400, Node(7.4200, 43.7300), Node(7.4300, 43.7400));
        rec->SetTrackRecordValid(1);
        rec->SetSessionid(CVString("session-7"));
    }
    void TearDown() override {
        CTrackRecord::Release(rec);
        EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), liveBefore) << "blocks left behind";
        walkfiles::StorageTest::TearDown();
    }

    std::string FilePath() {
        char name[CTrackRecord::kFileNameSize];
        rec->GetFileName(name);
        return storage + "trec/" + name;
    }
    void Add(double lon, double lat, float speed = 1.0f) { rec->AddOriginalGPSTrackPoint(Fix(lon, lat, speed), Info(lon, lat)); }

    CTrackRecord* rec = nullptr;
    long liveBefore = 0;
};

}  // namespace

TEST_F(TrackRecordFiles, TwoFixesGiveTheNamedVersion13File) {
    rec->StartTrackRecord(NE_NaviType_Walk);
    std::string path = FilePath();
    EXPECT_EQ(path, storage + "trec/f_walk_c_131_v_13_o_Android_t_1500000000");
    Add(7.4210, 43.7310, 1.234f);
    Add(7.4220, 43.7320, 0.0005f);

    CVArray<_PositionInfo> recent;
    ASSERT_EQ(rec->GetPositoinInfoArray(5, recent), 2);
    EXPECT_EQ(recent[0].x, Mercator(7.4220, 43.7320).x) << "newest first";
    EXPECT_EQ(recent[0].scene, 4242);

    rec->StopTrackRecord(_NE_TrackResult_t{110, 230, 1500, 1400});
    EXPECT_FALSE(rec->IsThreadRunning());
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    cJSON* file = ReadBack("track", path, walkfiles::kTrackKey);
    ASSERT_NE(file, nullptr) << "no readable file at " << path;
    EXPECT_EQ(Int(file, "plain"), 208);
    EXPECT_EQ(Int(file, "version"), 13);
    EXPECT_EQ(Int(file, "type"), 0);
    EXPECT_EQ(Int(file, "kind"), 1);
    ASSERT_EQ(Int(file, "n"), 2);
    EXPECT_EQ(Text(file, "session"), std::string("73657373696f6e2d37") + std::string(62, '0'));
    const cJSON* items = cJSON_GetObjectItem(file, "items");
    struct {
        double lon, lat;
        int speed;
    } want[] = {{7.4210, 43.7310, 123}, {7.4220, 43.7320, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const cJSON* item = cJSON_GetArrayItem(items, i);
        Mc mc = Mercator(want[i].lon, want[i].lat);
        EXPECT_EQ(Int(item, "x"), mc.x);
        EXPECT_EQ(Int(item, "y"), mc.y);
        EXPECT_EQ(Int(item, "matched_x"), mc.x);
        EXPECT_EQ(Int(item, "speed"), want[i].speed);
        EXPECT_EQ(Int(item, "time"), 1500000000);
        EXPECT_EQ(Int(item, "direction"), 90);
        EXPECT_EQ(Int(item, "altitude"), 57);
        EXPECT_EQ(Int(item, "heading"), 45);
        EXPECT_EQ(Int(item, "extra_value"), 0xFF);
        EXPECT_EQ(Int(item, "accuracy"), 6);
        EXPECT_EQ(Int(item, "match_status"), 4);
        EXPECT_EQ(Int(item, "navi_mode"), 2);
        EXPECT_EQ(Int(item, "client_add"), 12);
        EXPECT_EQ(Int(item, "server_add"), 34);
    }
    cJSON_Delete(file);
}

// The trip file is synced before it is renamed into place and its folder
// after: a power cut right after the stop (the file cut to what was synced)
// leaves the whole file.
TEST_F(TrackRecordFiles, TripFileSurvivesAPowerCutAfterTheStop) {
    vitest::DurableSteps steps;
    rec->StartTrackRecord(NE_NaviType_Walk);
    const std::string path = FilePath();
    Add(7.4210, 43.7310);
    Add(7.4220, 43.7320);
    rec->StopTrackRecord(_NE_TrackResult_t{110, 230, 1500, 1400});
    ASSERT_FALSE(rec->IsThreadRunning());
    EXPECT_GE(steps.Count(_tavmo_vi::EVDurableStep::kSyncFile, path + ".tmp"), 1);
    steps.CutPower(path);
    ASSERT_FALSE(steps.CutFailed());
    cJSON* file = ReadBack("track", path, walkfiles::kTrackKey);
    ASSERT_NE(file, nullptr) << "no readable file at " << path;
    EXPECT_EQ(Int(file, "n"), 2);
    cJSON_Delete(file);
}

TEST_F(TrackRecordFiles, DeadReckonedFixStoresItsGpsSideFirst) {
    rec->StartTrackRecord(NE_NaviType_Cycle);
    _NE_GPS_Pos_t dr = Fix(7.4210, 43.7310);  // the dead-reckoned position
    dr.sourceKind = kLocationTypeDeadReckoning;
    dr.substitutePos = {7.4250, 43.7350};  // the GPS position
    SetFixSecondAccuracy(dr, 17.5f);
    rec->AddOriginalGPSTrackPoint(dr, Info(7.4210, 43.7310));
    Add(7.4220, 43.7320);  // a GPS fix without second position
    rec->StopTrackRecord(_NE_TrackResult_t{});
    cJSON* file = ReadBack("track", FilePath(), walkfiles::kTrackKey);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Int(file, "type"), 1);
    const cJSON* items = cJSON_GetObjectItem(file, "items");
    const cJSON* first = cJSON_GetArrayItem(items, 0);
    Mc gps = Mercator(7.4250, 43.7350), reckoned = Mercator(7.4210, 43.7310);
    EXPECT_EQ(Int(first, "x"), gps.x);
    EXPECT_EQ(Int(first, "y"), gps.y);
    EXPECT_EQ(Int(first, "accuracy"), 17);
    EXPECT_EQ(Int(first, "second_x"), reckoned.x);
    EXPECT_EQ(Int(first, "second_y"), reckoned.y);
    EXPECT_EQ(Int(first, "second_accuracy"), 6);
    EXPECT_EQ(Int(first, "location_type"), 9);
    const cJSON* second = cJSON_GetArrayItem(items, 1);
    EXPECT_EQ(Int(second, "second_x"), 0);
    EXPECT_EQ(Int(second, "second_y"), 0);
    cJSON_Delete(file);
}

TEST_F(TrackRecordFiles, NothingIsWrittenWithoutATrackOrKeyOrFolder) {
    struct Case {
        const char* what;
        int fixes;
        bool key;
        bool blockFolder;
    } cases[] = {
        {"one fix", 1, true, false},
        {"no track key", 2, false, false},
        {"a plain file where the folder should be", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.key) _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_TRACK_KEY);
        std::filesystem::create_directories(storage);
        if (c.blockFolder) std::ofstream(storage + "trec") << "x";
        rec->StartTrackRecord(NE_NaviType_Walk);
        for (int i = 0; i < c.fixes; ++i) Add(7.4210 + 0.001 * i, 43.7310);
        rec->StopTrackRecord(_NE_TrackResult_t{});
        EXPECT_FALSE(std::filesystem::exists(FilePath()));
        std::filesystem::remove_all(storage);
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRACK_KEY, walkfiles::kTrackKey));
        CVTestClock::Advance(1000);  // a new trip, a new name
    }
}

TEST_F(TrackRecordFiles, FullFileGoesOnInANewFileWithoutLosingAFix) {
    rec->StartTrackRecord(NE_NaviType_Walk);
    std::string first = FilePath();
    for (int i = 0; i < CTrackRecord::kMaxFileRecords; ++i) Add(7.40 + 0.00001 * i, 43.73);
    CVTestClock::Advance(5000);
    Add(7.45, 43.75);
    std::string second = FilePath();
    EXPECT_EQ(second, storage + "trec/f_walk_c_131_v_13_o_Android_t_1500000005");
    rec->StopTrackRecord(_NE_TrackResult_t{});

    struct {
        std::string path;
        int n;
        double lastLon, lastLat;
    } files[] = {{first, 3600, 7.40 + 0.00001 * 3599, 43.73}, {second, 1, 7.45, 43.75}};
    std::string session;
    for (const auto& f : files) {
        SCOPED_TRACE(f.path);
        cJSON* file = ReadBack("track", f.path, walkfiles::kTrackKey);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(Int(file, "n"), f.n);
        const cJSON* last = cJSON_GetArrayItem(cJSON_GetObjectItem(file, "items"), f.n - 1);
        EXPECT_EQ(Int(last, "x"), Mercator(f.lastLon, f.lastLat).x);
        if (session.empty()) session = Text(file, "session");
        EXPECT_EQ(Text(file, "session"), session);
        cJSON_Delete(file);
    }
}

TEST_F(TrackRecordFiles, UploadBundleCarriesTheTripAndKeepsTheIdentifiers) {
    rec->StartTrackRecord(NE_NaviType_EBike);
    Add(7.4210, 43.7310);
    Add(7.4220, 43.7320);
    rec->AddIdf(CVString("a"));
    rec->AddIdf(CVString("b"));
    rec->StopTrackRecord(_NE_TrackResult_t{321, 400, 1234, 1200});
    Mc start = Mercator(7.4200, 43.7300), end = Mercator(7.4300, 43.7400);
    char seInfo[128];
    std::snprintf(seInfo, sizeof seInfo, "{\"sp\":\"%d,%d\",\"ep\":\"%d,%d\"}", start.x, start.y, end.x, end.y);
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        CVBundle b;
        ASSERT_EQ(rec->GetUploadParamBundle(b), 1);
        EXPECT_EQ(Utf8(b.GetStringOr(CVString("sessionId"))), "session-7");
        EXPECT_EQ(b.GetInt(CVString("cityId")), 131);
        EXPECT_EQ(b.GetInt(CVString("tripStartTime")), 1500000000);
        EXPECT_EQ(b.GetInt(CVString("tripDistance")), 1234);
        EXPECT_EQ(b.GetInt(CVString("avgSpeed")), 321);
        EXPECT_EQ(Utf8(b.GetStringOr(CVString("seInfo"))), seInfo);
        EXPECT_EQ(Utf8(b.GetStringOr(CVString("idfArr"))), "{\"idfs\":[\"a\",\"b\"]}");
        EXPECT_EQ(Utf8(b.GetStringOr(CVString("tripType"))), "ecycle");
        EXPECT_EQ(Utf8(b.GetStringOr(CVString("recordPath"))), storage + "trec/");
    }
    // An identifier cannot end its string early.
    rec->AddIdf(CVString("c\"d"));
    CVString json;
    rec->GenerateIdfJson(json);
    EXPECT_EQ(Utf8(json), "{\"idfs\":[\"a\",\"b\",\"c\\\"d\"]}");
}

TEST_F(TrackRecordFiles, ReleaseWithARunningThreadWaitsForItAndFreesEverything) {
    rec->StartTrackRecord(NE_NaviType_Walk);
    Add(7.4210, 43.7310);
    Add(7.4220, 43.7320);
    ASSERT_TRUE(rec->IsThreadRunning());
    auto t0 = std::chrono::steady_clock::now();
    CTrackRecord::Release(rec);  // TearDown checks the blocks
    rec = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1300));
}

TEST(TrackRecordNames, TripTypesAndLongNames) {
    struct {
        int type;
        int city;
        const char* name;
    } cases[] = {{0, 131, "f_walk_c_131_v_13_o_Android_t_1500000000"},
                 {1, -1, "f_cycle_c_-1_v_13_o_Android_t_1500000000"},
                 {2, 0, "f_ecycle_c_0_v_13_o_Android_t_1500000000"},
                 {3, 7, "f_unknow_c_7_v_13_o_Android_t_1500000000"}};
    for (const auto& c : cases) {
        char name[CTrackRecord::kFileNameSize];
        CTrackRecord::MakeFileName(name, c.type, c.city, 1500000000u);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(TrackRecordImage, SessionIdIsCutAtFortyBytes) {
    for (const char* id : {"", "abc", "0123456789012345678901234567890123456789XYZ"}) {
        unsigned char field[48];
        std::memset(field, 0xEE, sizeof field);
        unsigned char* p = field;
        CTrackRecord::WriteSessionid(p, CVString(id));
        EXPECT_EQ(p, field + 40);
        std::string want(id);
        want.resize(40, '\0');  // its zero when it fits, zero-filled, cut at 40
        EXPECT_EQ(std::string(reinterpret_cast<char*>(field), 40), want) << id;
        EXPECT_EQ(field[40], 0xEE) << "nothing beyond the field";
    }
}

TEST_F(TrackRecordFiles, BlockWritersWriteKindsAndCounts) {
    rec->StartTrackRecord(NE_NaviType_Walk);
    _Match_Result_t match{};
    match.status = 4;
    match.pos.totalShapeIdx = 5;
    match.pos.score = 77.9;
    rec->AddGPSTrackPoint(Fix(7.4210, 43.7310), match);
    rec->AddGPSTrackPoint(Fix(7.4210, 43.7310), match);  // the same place: dropped
    rec->AddGPSTrackPoint(Fix(7.4220, 43.7320), match);
    rec->AddGPSTrackPoint(Fix(7.4230, 43.7330), match);
    rec->ExchangeCacheRecords();
    std::string path = root + "/blocks";
    {
        CVFile file;
        ASSERT_TRUE(file.Open(CVString(path.c_str()), CVFile::modeCreate | CVFile::modeReadWrite));
        EXPECT_EQ(rec->WriteHeaderRecords(file), 1);
        EXPECT_EQ(rec->WriteExitRecords(file), 1);  // the cache is empty now: no kind 1
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Block {
        uint32_t kind, count;
        size_t payload;
    } want[] = {{1, 3, 3 * 76}, {2, 1, 24}, {32, 1, 116}, {3, 0, 0}};
    size_t at = 0;
    for (const Block& b : want) {
        SCOPED_TRACE(b.kind);
        ASSERT_LE(at + 8, bytes.size());
        uint32_t head[2];
        std::memcpy(head, &bytes[at], 8);
        EXPECT_EQ(head[0], b.kind);
        EXPECT_EQ(head[1], b.count);
        if (b.kind == 1) {
            _NE_BDMC_GPS_Pos_t last;
            std::memcpy(&last, &bytes[at + 8 + 2 * 76], sizeof last);
            EXPECT_EQ(last.x, Mercator(7.4230, 43.7330).x) << "oldest first";
        }
        if (b.kind == 32) {
            int32_t tail[10];
            std::memcpy(tail, &bytes[at + 8 + 76], sizeof tail);
            EXPECT_EQ(tail[8], 77) << "the match value at the highest link";
        }
        at += 8 + b.payload;
    }
    EXPECT_EQ(at, bytes.size());
}
