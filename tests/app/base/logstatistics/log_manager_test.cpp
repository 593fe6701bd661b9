// CLogManager: routing, limits, data files, tmp files across managers,
// timely batches and the uploader's callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogCategory.h"
#include "app/base/logstatistics/LogManager.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "support/vitest/file_limit.h"
#include "support/vitest/http_server.h"
#include "support/vitest/multipart.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VTime.h"
#include "log_text.h"

using namespace _tavmo_framework;
using logtest::FilesIn;
using logtest::LogFiles;
using logtest::Unhex;
using logtest::Utf8;
using logtest::Wide;

namespace {

class LogManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache_ = logtest::FreshCache();
        ASSERT_NE(cache_, nullptr);
        table_.Init();
        SetHead("1.0", 300);
    }
    void TearDown() override { cache_->Release(); }

    // A valid head whose JSON (after validation) is size characters long.
    void SetHead(const char* sv, int size) {
        CVBundle head;
        for (const char* key : {"pd", "os", "ov", "ver"}) head.SetString(S(key), S("v"));
        head.SetString(S("cuid"), S("c&d"));
        head.SetString(S("sv"), S(sv));
        for (const char* key : {"sw", "sh", "mb"}) head.SetInt(S(key), 1);
        head.SetString(S("channel"), S("store"));
        head.SetString(S("path"), Wide(dir_.Path()));
        head.SetString(S("pad"), S(""));
        CVBundle valid = head;
        CLogManager::IsHeadInfoValid(valid);
        const int missing = size - CLogManager::GetBundleSize(valid);
        head.SetString(S("pad"), Wide(std::string(missing > 0 ? missing : 0, 'h')));
        cache_->SetKey(S("logstatistics"), head);
    }

    // Parameters that make a record of exactly size characters.
    CVBundle ParamsFor(int size) {
        CVBundle params;
        params.SetString(S("x"), S(""));
        CVBundle record;
        CLogManager::BuildRecord(cache_, LOG_TYPE_2270, LOG_LEVEL_1, 1000, S("1"), S("act"), &params, record);
        const int missing = size - CLogManager::GetBundleSize(record);
        params.SetString(S("x"), Wide(std::string(missing > 0 ? missing : 0, 'r')));
        return params;
    }

    // The normal list's only data file holds count records of head version sv.
    void ExpectOneDataFile(const char* sv, int count) {
        const std::vector<std::string> files = FilesIn(dir_.Path() + "lt/", ".dat");
        ASSERT_EQ(files.size(), 1u);
        const std::string hex = LogFiles("dat " + files[0]);
        CVBundle data;
        ASSERT_TRUE(data.InitWithString(Wide(Unhex(hex.substr(0, hex.find('\n'))))));
        EXPECT_EQ(data.GetBundle(S("head"))->GetStringOr(S("sv")), S(sv));
        EXPECT_EQ(data.GetBundleArray(S("log"))->GetSize(), count);
    }

    int Add(CLogManager& m, int type, int level, const CVBundle* params = nullptr, int offline = 0) {
        return m.AddLog(static_cast<_ELogType>(type), static_cast<_ELogLevel>(level), 1000, S("1"), S("act"), params,
                        offline);
    }

    logtest::HoldModuleOne link_;
    logtest::TempDir dir_;
    CVCommonMemCacheEngine* cache_ = nullptr;
    CLogLevel table_;
};

TEST_F(LogManagerTest, RefusesWithoutPathTableOrCache) {
    CLogManager m;
    EXPECT_EQ(m.Init(CVString(), &table_, cache_), 0);
    EXPECT_EQ(m.Init(Wide(dir_.Path()), nullptr, cache_), 0);
    EXPECT_EQ(m.Init(Wide(dir_.Path()), &table_, nullptr), 0);
    EXPECT_EQ(Add(m, LOG_TYPE_2270, 1), 0);
}

TEST_F(LogManagerTest, NormalListBecomesOneDataFileAtTheLimit) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    ASSERT_TRUE(m.IsHeadValid());
    m.WaitLoader();
    const CVBundle params = ParamsFor(100);
    for (int i = 0; i < 201; ++i) ASSERT_EQ(Add(m, LOG_TYPE_2270, 1, &params), 1);
    EXPECT_TRUE(FilesIn(dir_.Path() + "lt/", ".dat").empty());
    EXPECT_EQ(m.GetListSize(1), 201 * 100);
    Add(m, LOG_TYPE_2270, 1, &params);
    const std::vector<std::string> files = FilesIn(dir_.Path() + "lt/", ".dat");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(m.GetRecordCount(1), 0);
    EXPECT_EQ(m.GetListSize(1), 0);
    // No upload base is set: the file waits at the uploader.
    EXPECT_EQ(m.GetNet().GetPendingCount(), 1);
    EXPECT_FALSE(m.GetNet().IsPosting());

    int code = 0;
    const std::string hex = LogFiles("dat " + files[0], &code);
    ASSERT_EQ(code, 0) << hex;
    CVBundle data;
    ASSERT_TRUE(data.InitWithString(Wide(Unhex(hex.substr(0, hex.find('\n'))))));
    const CVBundle* head = data.GetBundle(S("head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->GetStringOr(S("ch")), S("store"));
    for (const char* gone : {"channel", "path", "test_url"}) EXPECT_FALSE(head->ContainsKey(S(gone))) << gone;
    const CVArray<CVBundle>* log = data.GetBundleArray(S("log"));
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->GetSize(), 202);
    EXPECT_FALSE((*log)[0].ContainsKey(S("lv")));
}

TEST_F(LogManagerTest, RoutesByStrategyAndOfflineFlag) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    struct {
        int type, level, offline, normal, timely;
    } cases[] = {
        {LOG_TYPE_2270, 1, 0, 1, 0},  // level 1: normal
        {LOG_TYPE_2270, 2, 0, 0, 1},  // level 2: timely
        {LOG_TYPE_2270, 2, 1, 1, 0},  // offline goes normal whatever the strategy
        {LOG_TYPE_1300, 1, 0, 0, 1},  // 1300 is timely for both levels
    };
    for (const auto& c : cases) {
        const int normal = m.GetRecordCount(1), timely = m.GetRecordCount(0);
        EXPECT_EQ(Add(m, c.type, c.level, nullptr, c.offline), 1);
        EXPECT_EQ(m.GetRecordCount(1) - normal, c.normal) << c.type << "/" << c.level;
        EXPECT_EQ(m.GetRecordCount(0) - timely, c.timely) << c.type << "/" << c.level;
    }
    // An upload type the table does not know drops the record.
    table_.SetLevelStrategy(LOG_TYPE_3000, 1, 0, 0);
    const int before = m.GetRecordCount(1) + m.GetRecordCount(0);
    EXPECT_EQ(Add(m, LOG_TYPE_3000, 1), 1);
    EXPECT_EQ(m.GetRecordCount(1) + m.GetRecordCount(0), before);
}

TEST_F(LogManagerTest, SavedListsComeBackInTheNextManager) {
    {
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
        for (int i = 0; i < 7; ++i) Add(m, LOG_TYPE_2270, 1);
        for (int i = 0; i < 3; ++i) Add(m, LOG_TYPE_2270, 2);
        EXPECT_EQ(m.Save(), 1);
        EXPECT_TRUE(CVFile::IsFileExist(Wide(dir_.Path() + "lt/crashlog.tmp")));
        EXPECT_TRUE(CVFile::IsFileExist(Wide(dir_.Path() + "tm/crashlog.tmp")));
        // A second save replaces the first, never doubles it.
        EXPECT_EQ(m.Save(), 1);
    }
    CLogManager next;
    ASSERT_EQ(next.Init(Wide(dir_.Path()), &table_, cache_), 1);
    EXPECT_EQ(next.GetRecordCount(1), 7);
    EXPECT_EQ(next.GetRecordCount(0), 3);
    EXPECT_GT(next.GetListSize(1), 0);
    // The tmp file still holds the restored list until the next save.
    CLogManager third;
    ASSERT_EQ(third.Init(Wide(dir_.Path()), &table_, cache_), 1);
    EXPECT_EQ(third.GetRecordCount(1), 7);
}

TEST_F(LogManagerTest, TmpFileOfAnotherVersionBecomesItsOwnDataFile) {
    {
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
        for (int i = 0; i < 5; ++i) Add(m, LOG_TYPE_2270, 1);
        m.Save();
    }
    SetHead("2.0", 300);
    CLogManager next;
    ASSERT_EQ(next.Init(Wide(dir_.Path()), &table_, cache_), 1);
    EXPECT_EQ(next.GetRecordCount(1), 0);
    ExpectOneDataFile("1.0", 5);
    EXPECT_FALSE(CVFile::IsFileExist(Wide(dir_.Path() + "lt/crashlog.tmp")));
    EXPECT_EQ(next.GetNet().GetPendingCount(), 1);
}

// A write that fails is reported, and the records it was to keep stay on
// disk: a save that cannot write answers 0; restored records of another
// head whose data file cannot be written stay in the tmp file until a later
// start writes them.
TEST_F(LogManagerTest, FailedWritesAreReportedAndLoseNoRecord) {
    const std::string tmp = dir_.Path() + "lt/crashlog.tmp";
    {
        CLogManager m;
        ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
        for (int i = 0; i < 5; ++i) Add(m, LOG_TYPE_2270, 1);
        {
            vitest::FileSizeLimit limit(16);
            EXPECT_EQ(m.Save(), 0);
        }
        EXPECT_EQ(m.Save(), 1);
    }
    SetHead("2.0", 300);
    {
        vitest::FileSizeLimit limit(16);
        CLogManager next;
        ASSERT_EQ(next.Init(Wide(dir_.Path()), &table_, cache_), 1);
        EXPECT_EQ(next.GetRecordCount(1), 0);
        EXPECT_TRUE(FilesIn(dir_.Path() + "lt/", ".dat").empty());
        EXPECT_TRUE(CVFile::IsFileExist(Wide(tmp)));
        EXPECT_EQ(next.Save(), 0);
    }
    EXPECT_TRUE(CVFile::IsFileExist(Wide(tmp)));
    CLogManager third;
    ASSERT_EQ(third.Init(Wide(dir_.Path()), &table_, cache_), 1);
    ExpectOneDataFile("1.0", 5);
    EXPECT_FALSE(CVFile::IsFileExist(Wide(tmp)));
}

TEST_F(LogManagerTest, TimelyRecordsLeaveOneAtATimeOldestFirst) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    table_.SetLevelStrategy(LOG_TYPE_2290, 2, LOG_UPLOAD_TIMELY_LIGHT, 0);
    const int types[] = {LOG_TYPE_2270, LOG_TYPE_2290, LOG_TYPE_2280};
    for (int type : types) Add(m, type, 2);
    for (int type : types) {
        CVArray<CVBundle> batch;
        CVString text;
        ASSERT_EQ(m.GetUploadData(batch, text), 1);
        ASSERT_EQ(batch.GetSize(), 1);
        EXPECT_EQ(batch[0].GetInt(S("lt")), type);
        CVBundle sent;
        ASSERT_TRUE(sent.InitWithString(text));
        ASSERT_NE(sent.GetBundle(S("log")), nullptr);
        EXPECT_FALSE(sent.GetBundle(S("log"))->ContainsKey(S("lv")));
        EXPECT_TRUE(sent.ContainsKey(S("ver")));
        EXPECT_EQ(sent.ContainsKey(S("cuid")), type != LOG_TYPE_2290) << type;
    }
    CVArray<CVBundle> batch;
    CVString text;
    EXPECT_EQ(m.GetUploadData(batch, text), 0);
    EXPECT_EQ(m.GetListSize(0), 0);
}

TEST_F(LogManagerTest, BatchedTakesWaitForTheIntervalAndTakeNewestFirst) {
    // The clock stands still, so a slow machine cannot outrun the interval.
    struct ClockGuard {
        ClockGuard() { _tavmo_vi::CVTestClock::Freeze(); }
        ~ClockGuard() { _tavmo_vi::CVTestClock::Reset(); }
    } clock;
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    m.SetFileSize(0, 1 << 20);
    m.SetLonglinkInteral(1);
    const CVBundle params = ParamsFor(1000);
    for (int i = 0; i < 30; ++i) Add(m, LOG_TYPE_2270, 2, &params);
    CVArray<CVBundle> batch;
    CVString text;
    EXPECT_EQ(m.GetUploadData(batch, text), 0);  // within the interval
    m.SetLonglinkInteral(0);
    m.SetLonglinkInteral(1);
    // The interval counts from construction.
    _tavmo_vi::CVTestClock::Advance(999);
    EXPECT_EQ(m.GetUploadData(batch, text), 0);
    _tavmo_vi::CVTestClock::Advance(1);
    EXPECT_NE(m.GetUploadData(batch, text), 0);
    ASSERT_EQ(batch.GetSize(), 21);  // 21 x 1000 crosses 20480
    EXPECT_EQ(m.GetRecordCount(0), 9);
    CVBundle sent;
    ASSERT_TRUE(sent.InitWithString(text));
    EXPECT_EQ(sent.GetBundleArray(S("log"))->GetSize(), 21);
    EXPECT_TRUE(sent.ContainsKey(S("cuid")));
    EXPECT_EQ(m.GetUploadData(batch, text), 0);  // again within the interval
}

TEST_F(LogManagerTest, FailedBatchGoesBackWithout1300) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    m.SetLonglinkInteral(0);
    Add(m, LOG_TYPE_1300, 2);
    Add(m, LOG_TYPE_2240, 2);
    CVArray<CVBundle> all, batch;
    CVString text;
    while (m.GetUploadData(batch, text)) all.Append(batch);
    ASSERT_EQ(all.GetSize(), 2);
    EXPECT_EQ(m.UploadTimelyCB(all, 1), 1);
    EXPECT_EQ(m.GetRecordCount(0), 0);
    EXPECT_EQ(m.UploadTimelyCB(all, 0), 1);
    ASSERT_EQ(m.GetRecordCount(0), 1);
    ASSERT_EQ(m.GetUploadData(batch, text), 1);
    EXPECT_EQ(batch[0].GetInt(S("lt")), LOG_TYPE_2240);
}

TEST_F(LogManagerTest, RedirectAddsOneNormalRecord) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    EXPECT_EQ(m.UploadNormalCB(S("/a/b/c/file.dat"), 200), 1);
    EXPECT_EQ(m.UploadNormalCB(S("/a/b/c/file.dat"), 0), 1);
    EXPECT_EQ(m.GetRecordCount(1), 0);
    EXPECT_EQ(m.UploadNormalCB(S("/a/b/c/file.dat"), 302), 1);
    ASSERT_EQ(m.GetRecordCount(1), 1);
    m.SetFileSize(1, 0);
    Add(m, LOG_TYPE_2270, 1);
    const std::vector<std::string> files = FilesIn(dir_.Path() + "lt/", ".dat");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = Unhex(LogFiles("dat " + files[0]).substr(0, 64 * 1024));
    EXPECT_NE(text.find("\"normallog302\""), std::string::npos);
    EXPECT_NE(text.find("\"path\":\"/file.dat\""), std::string::npos) << text;
}

TEST_F(LogManagerTest, WithoutValidHeadListsStayBounded) {
    CVBundle bad;
    bad.SetString(S("pd"), S("x"));
    cache_->SetKey(S("logstatistics"), bad);
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    EXPECT_FALSE(m.IsHeadValid());
    m.SetFileSize(1000, 0);
    const CVBundle params = ParamsFor(100);
    for (int i = 0; i < 100; ++i) Add(m, LOG_TYPE_2270, 1, &params);
    EXPECT_LE(m.GetListSize(1), 4000);
    EXPECT_GE(m.GetListSize(1), 3900);
    EXPECT_TRUE(FilesIn(dir_.Path() + "lt/", ".dat").empty());
    // Once the head is valid the next record writes the list out.
    SetHead("1.0", 300);
    Add(m, LOG_TYPE_2270, 1, &params);
    EXPECT_TRUE(m.IsHeadValid());
    EXPECT_EQ(FilesIn(dir_.Path() + "lt/", ".dat").size(), 1u);
}

TEST_F(LogManagerTest, AiModeChangeRebuildsTheHead) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    cache_->SetKey(S("ai_mode"), S("Walk"));
    Add(m, LOG_TYPE_2270, 2);
    CVArray<CVBundle> batch;
    CVString text;
    ASSERT_EQ(m.GetUploadData(batch, text), 1);
    CVBundle sent;
    sent.InitWithString(text);
    EXPECT_EQ(sent.GetStringOr(S("ai_mode")), S("Walk"));
}

class LogUploadTest : public LogManagerTest {
protected:
    void SetUp() override {
        LogManagerTest::SetUp();
        server_.Route("/imap/ulog/up", [this](const vitest::HttpRequest&) {
            const int status = status_.load();
            return vitest::MakeReply(status, "ok", status == 302 ? "Location: " + server_.Url("/moved") + "\r\n" : "");
        });
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
        ASSERT_EQ(CLogNet::SetUploadHosts(Wide(server_.Url("/new/")), Wide(server_.Url("/"))), 1);
    }
    void TearDown() override {
        CLogNet::SetUploadHosts(CVString(), CVString());
        LogManagerTest::TearDown();
    }
    // Fills the normal list until it is written out as one data file.
    std::string MakeFile(CLogManager& m) {
        m.WaitLoader();
        const CVBundle params = ParamsFor(100);
        for (int i = 0; i < 202; ++i) Add(m, LOG_TYPE_2270, 1, &params);
        const std::vector<std::string> files = FilesIn(dir_.Path() + "lt/", ".dat");
        return files.size() == 1 ? files[0] : std::string();
    }
    size_t Posts() { return server_.requests().size(); }

    vitest::HttpServer server_;
    std::atomic<int> status_{200};
};

TEST_F(LogUploadTest, PostsTheDataFileAndDeletesItOn200) {
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    const std::string file = MakeFile(m);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(vitest::WaitFor([&] { return !CVFile::IsFileExist(Wide(file)); }));
    const std::vector<vitest::HttpRequest> q = server_.requests();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].method, "POST");
    EXPECT_EQ(q[0].target, "/imap/ulog/up?qt=log&os=v&cuid=c%26d");
    auto parts = vitest::ParseMultipart(q[0].body, vitest::BoundaryOf(q[0].Header("content-type")));
    ASSERT_EQ(parts.count("datafile"), 1u);
    EXPECT_EQ(parts["datafile"].contentType, "application/octet-stream");
    EXPECT_FALSE(parts["datafile"].body.empty());
    for (const char* field : {"os", "pd", "ver"}) EXPECT_EQ(parts[field].body, "v") << field;
    EXPECT_EQ(parts["cuid"].body, "c%26d");
    EXPECT_EQ(m.GetNet().GetPendingCount(), 0);
}

TEST_F(LogUploadTest, FailedPostKeepsTheFileAndRetriesAfterBackOff) {
    status_.store(404);
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    const std::string file = MakeFile(m);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(vitest::WaitFor([&] { return Posts() == 1 && !m.GetNet().IsPosting(); }));
    EXPECT_TRUE(CVFile::IsFileExist(Wide(file)));
    EXPECT_EQ(m.GetNet().GetPendingCount(), 1);
    // Within the back-off nothing goes.
    m.GetNet().UpLoadFile();
    EXPECT_EQ(Posts(), 1u);
    status_.store(200);
    usleep(1100 * 1000);
    Add(m, LOG_TYPE_2270, 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return !CVFile::IsFileExist(Wide(file)); }));
    EXPECT_EQ(Posts(), 2u);
}

TEST_F(LogUploadTest, RedirectAddsTheNoticeRecord) {
    status_.store(302);
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    const std::string file = MakeFile(m);
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(vitest::WaitFor([&] { return m.GetRecordCount(1) == 1; }));
    EXPECT_TRUE(CVFile::IsFileExist(Wide(file)));
}

TEST_F(LogUploadTest, WithoutHostsNothingIsPostedAndFilesStay) {
    // Plain http to any loopback address is taken.
    EXPECT_EQ(CLogNet::SetUploadHosts(Wide("http://127.0.0.2:1/"), Wide("http://[::1]:1")), 1);
    ASSERT_EQ(CLogNet::SetUploadHosts(CVString(), CVString()), 1);
    for (const char* bad : {"http://example.test/", "ftp://127.0.0.1/", "http://127.0.0.1.example.test/",
                            "http://127.example.org/", "http://[::2]/", "http://localhost.example/"}) {
        EXPECT_EQ(CLogNet::SetUploadHosts(Wide(bad), CVString()), 0) << bad;
        EXPECT_EQ(CLogNet::SetUploadHosts(CVString(), Wide(bad)), 0) << bad;
    }
    EXPECT_TRUE(CLogNet::GetUploadBase().IsEmpty());
    CLogManager m;
    ASSERT_EQ(m.Init(Wide(dir_.Path()), &table_, cache_), 1);
    const std::string file = MakeFile(m);
    ASSERT_FALSE(file.empty());
    usleep(100 * 1000);
    EXPECT_EQ(Posts(), 0u);
    EXPECT_TRUE(CVFile::IsFileExist(Wide(file)));
    EXPECT_EQ(m.GetNet().GetPendingCount(), 1);
}

}  // namespace
