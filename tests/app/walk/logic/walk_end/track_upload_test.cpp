// Track files of the recorder uploaded to the local trajectory service: the
// form's fields and their signature (held to python's md5), one request after
// the other, deletion on 200 only, aging, stops and unusable hosts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/trackrecord/walk_track_record_control.h"
#include "app/walk/guidance/trackrecord/walk_track_record_upload.h"
#include "support/vitest/loopback_listen.h"
#include "support/vitest/wait.h"
#include "walk_end_fixture.h"

using namespace walk_navi;
using namespace walkendtest;
using vitest::Utf8;

namespace {

const unsigned kNow = 1500000000;  // the frozen wall clock of the fixture

_NE_RouteNode_t Node(double lon, double lat) {
    _NE_RouteNode_t n{};
    n.pos = {lon, lat};
    return n;
}

std::string Md5Hex(const std::string& text) {
    return vitest::CommandAnswer("python3 -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' '" +
                                 text + "'");
}

std::string FileMd5(const std::string& path) {
    return vitest::CommandAnswer("python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' '" +
                                 path + "'");
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// One upload as the service logged it.
struct Upload {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string filename, contentType, md5;
    int status = 0;
    std::string Field(const std::string& name) const {
        for (const auto& f : fields)
            if (f.first == name) return f.second;
        return "<absent>";
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& f : fields) out.push_back(f.first);
        return out;
    }
};

std::vector<Upload> Parse(const std::vector<std::string>& lines) {
    std::vector<Upload> out;
    for (const std::string& line : lines) {
        cJSON* j = cJSON_Parse(line.c_str());
        if (!j) continue;
        Upload u;
        const cJSON* fields = cJSON_GetObjectItem(j, "fields");
        for (int i = 0; i < cJSON_GetArraySize(fields); ++i) {
            const cJSON* f = cJSON_GetArrayItem(fields, i);
            u.fields.push_back({cJSON_GetArrayItem(f, 0)->valuestring, cJSON_GetArrayItem(f, 1)->valuestring});
        }
        if (const cJSON* file = cJSON_GetObjectItem(j, "file"); cJSON_IsObject(file)) {
            u.filename = cJSON_GetObjectItem(file, "filename")->valuestring;
            u.contentType = cJSON_GetObjectItem(file, "content_type")->valuestring;
            u.md5 = cJSON_GetObjectItem(file, "md5")->valuestring;
        }
        u.status = cJSON_GetObjectItem(j, "status")->valueint;
        out.push_back(u);
        cJSON_Delete(j);
    }
    return out;
}

class WalkEndTrackUpload : public WalkEndTest {
protected:
    void SetUp() override {
        WalkEndTest::SetUp();
        service.reset(new TrajectoryService(root + "/trajectory.log"));
        ASSERT_GT(service->Port(), 0) << "trajectory service";
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST, service->Base().c_str()));
        folder = storage + "trec/";
        host::fake::SetString("com/tavmo/vi/VDeviceAPI.getCuid", "cuid-42");
        host::fake::SetString("com/tavmo/vi/VDeviceAPI.getAppVersion", "9.8.7");
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }
    void TearDown() override {
        upload.reset();
        service.reset();
        WalkEndTest::TearDown();
    }

    // A recorder's file of the trip started at second, with its upload
    // parameters in params; its path.
    std::string Record(unsigned second, _NE_NaviType_Enum type, const std::vector<std::pair<double, double>>& fixes,
                       CVBundle* params = nullptr) {
        walkfiles::FreezeAt(second);
        CTrackRecord* rec = NNew<CTrackRecord>(1, __FILE__, __LINE__);
        EXPECT_NE(rec, nullptr);
        if (!rec) return "";
        rec->Init(CVString());
        rec->SetRouteInfo(0, 131, 2400, Node(7.4200, 43.7300), Node(7.4225, 43.7310));
        rec->SetTrackRecordValid(1);
        rec->SetSessionid(CVString("session-7"));
        rec->AddIdf(CVString("idf-1"));
        rec->StartTrackRecord(type);
        char name[CTrackRecord::kFileNameSize];
        rec->GetFileName(name);
        for (const auto& f : fixes) {
            _NE_GPS_Pos_t fix{};
            fix.pos = {f.first, f.second};
            fix.speed = 1.3f;
            fix.accuracy = 5.0f;
            GPS_Pos_AddInfo info{};
            info.matchedX = f.first;
            info.matchedY = f.second;
            rec->AddOriginalGPSTrackPoint(fix, info);
        }
        rec->StopTrackRecord(_NE_TrackResult_t{110, 230, 1500, 1400});
        if (params) rec->GetUploadParamBundle(*params);
        CTrackRecord::Release(rec);
        walkfiles::FreezeAt(kNow);
        return folder + name;
    }
    // A short walk in Monaco, from the harbour towards the palace.
    std::vector<std::pair<double, double>> MonacoWalk() {
        std::vector<std::pair<double, double>> fixes;
        for (int i = 0; i <= 12; ++i) fixes.push_back({7.4200 + 0.0002 * i, 43.7300 + 0.00008 * i});
        return fixes;
    }
    void Plant(const std::string& name, const std::string& bytes) {
        std::ofstream(folder + name, std::ios::binary) << bytes;
    }
    static void Age(const std::string& path, unsigned seconds) {
        utimbuf t{};
        t.actime = t.modtime = static_cast<time_t>(kNow - seconds);
        ASSERT_EQ(utime(path.c_str(), &t), 0);
    }
    CTrackRecordUpload& MakeUploader() {
        upload.reset(new CTrackRecordUpload);
        upload->Init(CVString());
        return *upload;
    }
    // Starts and waits until the thread has ended.
    bool RunUpload(const CVBundle& params, int ms = 60000) {
        upload->StartUploadRecord(params);
        return vitest::WaitFor([&] { return !upload->IsRunning(); }, ms);
    }
    std::string Sign(const CVBundle& params, const std::string& tripType) {
        return Md5Hex("cityId=" + std::to_string(params.GetInt(CVString("cityId"))) +
                      "&tripStartTime=" + std::to_string(params.GetInt(CVString("tripStartTime"))) +
                      "&tripType=" + tripType + "&" + kSalt);
    }

    std::unique_ptr<TrajectoryService> service;
    std::unique_ptr<CTrackRecordUpload> upload;
    std::string folder;
};

TEST_F(WalkEndTrackUpload, FilesGoInListOrderAndOnly200Deletes) {
    CVBundle params;
    const std::string monaco = Record(kNow - 300, NE_NaviType_Walk, MonacoWalk(), &params);
    const std::string second = Record(kNow - 200, NE_NaviType_Walk, {{7.4210, 43.7310}, {7.4212, 43.7311}});
    const std::string third = Record(kNow - 100, NE_NaviType_Walk, {{7.4230, 43.7320}, {7.4232, 43.7321}});
    Plant("notes.txt", "not a track");
    Plant(std::filesystem::path(third).filename().string() + ".tmp", "half written");
    const std::string md5s[] = {FileMd5(monaco), FileMd5(second), FileMd5(third)};
    ASSERT_TRUE(service->Switch("statuses=200,500,200"));

    MakeUploader();
    ASSERT_TRUE(RunUpload(params));
    std::vector<Upload> ups = Parse(service->Lines());
    ASSERT_EQ(ups.size(), 3u);
    const std::string paths[] = {monaco, second, third};
    const std::vector<std::string> names = {"cuid",   "appVersion", "sessionId", "cityId", "tripStartTime", "tripDistance",
                                            "avgSpeed", "seInfo",   "idfArr",    "tripType", "os",           "uploadSign"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Upload& u = ups[i];
        EXPECT_EQ(u.Names(), names);
        EXPECT_EQ(u.filename, std::filesystem::path(paths[i]).filename().string()) << "list order";
        EXPECT_EQ(u.contentType, "application/octet-stream");
        EXPECT_EQ(u.md5, md5s[i]) << "the file's bytes";
        // The same parameters go with every file.
        EXPECT_EQ(u.Field("cuid"), "cuid-42");
        EXPECT_EQ(u.Field("appVersion"), "9.8.7");
        EXPECT_EQ(u.Field("sessionId"), "session-7");
        EXPECT_EQ(u.Field("cityId"), "131");
        EXPECT_EQ(u.Field("tripStartTime"), std::to_string(kNow - 300));
        EXPECT_EQ(u.Field("tripDistance"), "1500");
        EXPECT_EQ(u.Field("avgSpeed"), "110");
        EXPECT_EQ(u.Field("seInfo"), Str(params, "seInfo"));
        EXPECT_EQ(u.Field("idfArr"), "{\"idfs\":[\"idf-1\"]}");
        EXPECT_EQ(u.Field("tripType"), "walk");
        EXPECT_EQ(u.Field("os"), "android");
        EXPECT_EQ(u.Field("uploadSign"), Sign(params, "walk"));
    }
    EXPECT_FALSE(Exists(monaco));
    EXPECT_TRUE(Exists(second)) << "500 keeps the file";
    EXPECT_FALSE(Exists(third));
    EXPECT_TRUE(Exists(folder + "notes.txt"));
    EXPECT_TRUE(Exists(third + ".tmp"));
    EXPECT_EQ(upload->SentCount(), 3u);

    // The kept file goes with the next start.
    ASSERT_TRUE(RunUpload(params));
    ASSERT_EQ(service->Count(), 4);
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(Exists(folder + "notes.txt"));
}

TEST_F(WalkEndTrackUpload, OldFilesAgeOutAndMissingValuesTakeDefaults) {
    const std::string old = Record(kNow - 700000, NE_NaviType_Walk, {{7.4210, 43.7310}, {7.4212, 43.7311}});
    const std::string edge = Record(kNow - 600000, NE_NaviType_Walk, {{7.4220, 43.7310}, {7.4222, 43.7311}});
    Age(old, 604801);
    Age(edge, 604800);
    CVBundle params;
    params.SetInt(CVString("cityId"), 2);
    params.SetInt(CVString("tripStartTime"), 77);
    params.SetString(CVString("sessionId"), CVString("s"));

    MakeUploader();
    ASSERT_TRUE(RunUpload(params));
    EXPECT_FALSE(Exists(old)) << "aged out";
    EXPECT_FALSE(Exists(edge)) << "sent and accepted";
    std::vector<Upload> ups = Parse(service->Lines());
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].filename, std::filesystem::path(edge).filename().string());
    EXPECT_EQ(ups[0].Field("tripType"), "unknow");
    EXPECT_EQ(ups[0].Field("idfArr"), "<absent>");
    EXPECT_EQ(ups[0].Field("tripDistance"), "");
    EXPECT_EQ(ups[0].Field("seInfo"), "");
    EXPECT_EQ(ups[0].Field("uploadSign"), Md5Hex(std::string("cityId=2&tripStartTime=77&tripType=unknow&") + kSalt));
}

TEST_F(WalkEndTrackUpload, StopDuringARequestSendsNothingMore) {
    std::vector<std::string> files;
    for (unsigned s : {300u, 200u, 100u}) files.push_back(Record(kNow - s, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}}));
    ASSERT_TRUE(service->Switch("hold=1"));
    CVBundle params;
    params.SetInt(CVString("cityId"), 131);
    MakeUploader().StartUploadRecord(params);
    ASSERT_TRUE(vitest::WaitFor([&] { return service->Count() == 1; }, 30000)) << "first request";
    EXPECT_EQ(service->Count(), 1) << "the next file waits for the outcome";
    EXPECT_EQ(upload->StopUploadRecord(nullptr), 1);
    EXPECT_TRUE(upload->IsStopped());
    ASSERT_TRUE(service->Switch("release=1"));
    ASSERT_TRUE(vitest::WaitFor([&] { return !upload->IsRunning(); }, 30000));
    EXPECT_EQ(service->Count(), 1);
    EXPECT_FALSE(Exists(files[0])) << "the request in flight still counts";
    EXPECT_TRUE(Exists(files[1]));
    EXPECT_TRUE(Exists(files[2]));

    // A new start clears the stop.
    ASSERT_TRUE(RunUpload(params));
    EXPECT_EQ(service->Count(), 3);
    EXPECT_FALSE(Exists(files[2]));
}

TEST_F(WalkEndTrackUpload, DestroyedDuringARequestReturns) {
    const std::string file = Record(kNow - 100, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    ASSERT_TRUE(service->Switch("hold=1"));
    MakeUploader().StartUploadRecord(CVBundle());
    ASSERT_TRUE(vitest::WaitFor([&] { return service->Count() == 1; }, 30000));
    upload.reset();
    ASSERT_TRUE(service->Switch("release=1"));
    EXPECT_TRUE(Exists(file)) << "no outcome: kept";
}

TEST_F(WalkEndTrackUpload, NoOutcomeInTimeFailsAndTheNextFileFollows) {
    const std::string a = Record(kNow - 200, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    const std::string b = Record(kNow - 100, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    ASSERT_TRUE(service->Switch("hold=1"));  // the service never answers
    MakeUploader().SetTimeOut(500);
    ASSERT_TRUE(RunUpload(CVBundle()));
    EXPECT_EQ(service->Count(), 2) << "the second file went after the first one's deadline";
    EXPECT_EQ(upload->SentCount(), 2u);
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(Exists(b));
    ASSERT_TRUE(service->Switch("release=1"));
}

TEST_F(WalkEndTrackUpload, ClosedPortFailsAndTheNextFileFollows) {
    uint16_t port = 0;
    int fd = vitest::ListenOnLoopback(1, port);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string host = "http://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST, host.c_str()));
    const std::string a = Record(kNow - 200, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    const std::string b = Record(kNow - 100, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    // Each request ends within its time-out plus 1 s (a short time-out here).
    MakeUploader().SetTimeOut(2000);
    ASSERT_TRUE(RunUpload(CVBundle()));
    EXPECT_EQ(upload->SentCount(), 2u);
    EXPECT_TRUE(Exists(a));
    EXPECT_TRUE(Exists(b));
}

TEST_F(WalkEndTrackUpload, NoUsableHostOrSaltSendsNothing) {
    const std::string file = Record(kNow - 100, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    struct Row {
        const char* host;  // null: none set
        bool salt;
    } rows[] = {{nullptr, true}, {"http://example.com", true}, {"ftp://127.0.0.1", true}, {"", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host ? r.host : "(none)");
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST);
        if (r.host && *r.host) {
            ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST, r.host));
        }
        if (r.host && !*r.host) {
            ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST, service->Base().c_str()));
        }
        if (!r.salt) CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_RECORD_SALT);
        MakeUploader();
        ASSERT_TRUE(RunUpload(CVBundle()));
        EXPECT_EQ(upload->SentCount(), 0u);
        EXPECT_TRUE(Exists(file));
    }
    EXPECT_EQ(service->Count(), 0);
}

TEST_F(WalkEndTrackUpload, ControlIsMadeOnceByTheFlatCalls) {
    ASSERT_EQ(CVNaviLogicTrackRecordControl::PeekInstance(), nullptr);
    EXPECT_EQ(NL_TrackRecord_StopUploadRecord(), 1);
    CVNaviLogicTrackRecordControl* c = CVNaviLogicTrackRecordControl::PeekInstance();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Uploader().IsStopped());
    EXPECT_EQ(c->RefCount(), 1);

    const std::string file = Record(kNow - 100, NE_NaviType_Walk, {{7.42, 43.73}, {7.4201, 43.7301}});
    CVBundle params;
    params.SetInt(CVString("cityId"), 5);
    NL_TrackRecord_StartUploadRecord(params);
    EXPECT_FALSE(c->Uploader().IsStopped());
    ASSERT_TRUE(vitest::WaitFor([&] { return !c->Uploader().IsRunning(); }, 30000));
    EXPECT_EQ(service->Count(), 1);
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(NL_TrackRecord_StopUploadRecord(), 1);
    EXPECT_EQ(CVNaviLogicTrackRecordControl::PeekInstance(), c);
    EXPECT_EQ(c->RefCount(), 1) << "one instance, counted once";

    CVNaviLogicTrackRecordControl* held = CVNaviLogicTrackRecordControl::GetInstance();
    EXPECT_EQ(held, c);
    EXPECT_EQ(held->Release(), 1);
    EXPECT_EQ(c->Release(), 0);
    EXPECT_EQ(CVNaviLogicTrackRecordControl::PeekInstance(), nullptr);
}

TEST_F(WalkEndTrackUpload, ParamStringOfTheEnginesRecorder) {
    CVString url, recordPath("unset"), text;
    NL_Guidance_GetUploadRecordParamString(nullptr, url, recordPath, text);
    EXPECT_EQ(Utf8(recordPath), "unset");
    NL_Guidance_GetUploadRecordParamString(guidance, url, recordPath, text);
    EXPECT_EQ(Utf8(url), service->Base() + "/logserver/trajectory/uploadtrackfile");
    EXPECT_EQ(Utf8(recordPath), folder);
    const std::string t = Utf8(text);
    EXPECT_EQ(t.rfind("cuid=", 0), 0u) << t;
    for (const char* part : {"&sessionId=", "&cityId=0&", "&tripType=", "&os=android&", "&uploadSign="})
        EXPECT_NE(t.find(part), std::string::npos) << part << " in " << t;
    CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST);
    NL_Guidance_GetUploadRecordParamString(guidance, url, recordPath, text);
    EXPECT_TRUE(url.IsEmpty());
}

TEST_F(WalkEndTrackUpload, FileNamesAndParameterTexts) {
    struct Row {
        const char* name;
        int track;
    } rows[] = {
        {"f_walk_c_131_v_13_o_Android_t_1500000000", 1}, {"f_unknow_c_-1_v_13_o_x_t_7", 1},
        {"f_walk_c_131_v_13_o_Android_t_1500000000.tmp", 0}, {"f_walk_c_131_v_12_o_Android_t_15", 0},
        {"f__c_1_v_13_o_A_t_1", 0}, {"f_walk_c__v_13_o_A_t_1", 0}, {"f_walk_c_1_v_13_o__t_1", 0},
        {"f_walk_c_1_v_13_o_A_t_", 0}, {"notes.txt", 0}, {"", 0}, {"g_walk_c_1_v_13_o_A_t_1", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(CTrackRecordUpload::IsTrackFileName(CVString(r.name)), r.track) << r.name;

    CVString value("untouched");
    EXPECT_EQ(CTrackRecordUpload::ParaseParam(CVString("f_walk_c_131_v_13"), CVString("c_"), value), 1);
    EXPECT_EQ(Utf8(value), "131");
    EXPECT_EQ(CTrackRecordUpload::ParaseParam(CVString("a_b_t_99"), CVString("t_"), value), 1);
    EXPECT_EQ(Utf8(value), "99");
    value = "untouched";
    EXPECT_EQ(CTrackRecordUpload::ParaseParam(CVString("a_b"), CVString("z_"), value), 0);
    EXPECT_EQ(Utf8(value), "untouched");
}

}  // namespace
