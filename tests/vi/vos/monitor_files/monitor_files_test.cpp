// Monitor files: encoding with the configured key, rotation and its limits,
// switching off, plain files, and the upload of chosen files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/vitest/http_server.h"
#include "support/vitest/multipart.h"
#include "support/vitest/shape.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace fs = std::filesystem;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVMonitorFileTask;
using _tavmo_vi::CVStartupDefaults;
using _tavmo_vi::CVString;
using _tavmo_vi::CVTestClock;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

// The key the checked-in fixtures were made with (xor_codec.py).
const char kKey[] = "Zx81Qw7Er2Ty6Ui5Op4As3D";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Here(const std::string& name) {
    const char* src = getenv("VI_SOURCE_DIR");
    return std::string(src ? src : "../../../..") + "/tests/vi/vos/monitor_files/" + name;
}

// Decodes a monitor file with the Python codec beside this test.
std::string PythonDecode(const std::string& path, const std::string& key = kKey) {
    std::string out = path + ".decoded";
    std::string cmd = "python3 '" + Here("xor_codec.py") + "' " + key + " '" + path + "' '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string text = ReadAll(out);
    fs::remove(out);
    return text;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Hands one block to the file side as the file queue would.
void WriteBlock(const std::string& bytes) {
    char* block = static_cast<char*>(_tavmo_vi::CVMem::Allocate(bytes.size(), __FILE__, __LINE__));
    ASSERT_NE(block, nullptr);
    memcpy(block, bytes.data(), bytes.size());
    CVMonitorFileTask task(block, static_cast<int>(bytes.size()));
    task.Main();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

class MonitorFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(CVMonitor::GetInstance(), nullptr);
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_MONITOR_KEY, kKey));
        char tmpl[] = "/tmp/vi_monfiles_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        dir_ = root_ + "/mon/";
        CVMonitor::SetEnable(1);
        CVMonitor::SetEncode(1);
        // Only the tests that log lines let them reach the files: blocks of
        // other threads' lines would land among the bytes checked.
        CVMonitor::SetOutputType(0);
        CVMonitor::WaitFileQueueIdle();
        Init();
        CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
        CVMonitor::SetLogBufAttr(307200, 3600);
    }
    void TearDown() override {
        CVMonitor::WaitFileQueueIdle();
        CVTestClock::Reset();
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_MONITOR_KEY);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Init(CVHttpClient* client = nullptr) { CVMonitor::SetInit(CVString(dir_.c_str()), client); }
    std::string Current() const { return dir_ + CVMonitor::kEncodedFileName; }
    void Flush() {
        CVMonitor::SetLogBufAttr(0, 3600);
        CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Fill", "flush");
        CVMonitor::WaitFileQueueIdle();
        CVMonitor::SetLogBufAttr(307200, 3600);
    }
    // Makes a rotated-looking file stamped at stamp.
    std::string MakeRotated(const std::string& prefix, uint64_t stamp) {
        std::string path = dir_ + prefix + ".dat-" + std::to_string(stamp);
        WriteAll(path, "old");
        return path;
    }
    uint64_t Now() {
        unsigned s = 0, ms = 0;
        V_GetTimeMilliSecs(s, ms);
        return CVMonitor::StampOf(s, ms);
    }

    std::string root_, dir_;
};

TEST_F(MonitorFilesTest, LinesPastTheRotationSizeLeaveTheCurrentAndOneRotatedFileThatDecode) {
    CVTestClock::Freeze();
    const uint64_t stamp = Now();
    CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
    CVMonitor::SetLogBufAttr(64 * 1024, 3600);
    const std::string pad(200, 'x');
    const int kLines = 2800;  // about 690,000 bytes
    for (int i = 0; i < kLines; ++i) CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Fill", "line %d %s", i, pad.c_str());
    Flush();

    std::vector<std::string> names = Names(dir_);
    ASSERT_EQ(names.size(), 2u);
    if (names[0] == CVMonitor::kEncodedFileName) std::swap(names[0], names[1]);
    EXPECT_EQ(names[1], CVMonitor::kEncodedFileName);
    ASSERT_EQ(names[0].find(".dat-"), 8u) << names[0];
    for (char c : names[0].substr(0, 8)) EXPECT_NE(std::string(kKey).find(c), std::string::npos) << c;
    EXPECT_EQ(names[0].substr(13), std::to_string(stamp));
    EXPECT_EQ(CVMonitor::RotatedFiles(), std::vector<std::string>{dir_ + names[0]});

    // Each file decodes from its first byte; together they hold every line in order.
    std::string text = PythonDecode(dir_ + names[0]);
    EXPECT_GT(text.size(), static_cast<size_t>(CVMonitor::kRotateBytes));
    text += PythonDecode(Current());
    // Lines of other writers (the socket thread's) may be among them.
    std::vector<std::string> lines;
    for (const std::string& line : Lines(text)) {
        if (line.find("][Fill][line ") != std::string::npos) lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        std::vector<std::string> d;
        ASSERT_TRUE(vitest::MatchesShape(lines[i], "[I][#.#][#][Fill][line # " + pad + "]", &d)) << lines[i];
        EXPECT_LE(d[1].size(), 3u);
        ASSERT_EQ(d[3], std::to_string(i));
    }
}

TEST_F(MonitorFilesTest, BytesAreEncodedAtTheirFileOffsetAlsoAfterARestart) {
    const std::string block = ReadAll(Here("block.txt"));
    const std::string encoded = ReadAll(Here("block.enc"));
    ASSERT_EQ(block.size(), encoded.size());
    ASSERT_FALSE(block.empty());
    WriteBlock(block);
    EXPECT_EQ(ReadAll(Current()), encoded);

    Init();  // a new run continues the file at its own key position
    WriteBlock(block);
    const std::string file = ReadAll(Current());
    ASSERT_EQ(file.size(), 2 * block.size());
    EXPECT_EQ(PythonDecode(Current()), block + block);
    for (size_t k = 23; k < file.size(); k += 24) EXPECT_EQ(file[k], (block + block)[k]) << k;
}

TEST_F(MonitorFilesTest, KeyPositionContinuesAcrossBlocksOfAnyLengthAndFollowsANewKey) {
    // Lengths around the encoder's vector width and its key-stream length.
    const size_t lengths[] = {1, 7, 31, 32, 33, 63, 65, 1535, 1536, 1537, 3073, 5, 24, 23, 4099};
    std::string text;
    unsigned char c = 0;
    for (size_t n : lengths) {
        std::string block(n, '\0');
        for (char& b : block) b = static_cast<char>(c++ * 37 + 11);
        WriteBlock(block);
        text += block;
    }
    EXPECT_EQ(PythonDecode(Current()), text);

    // A key set while the file is open encodes the following bytes, still at
    // their file offset.
    const std::string other = "Q1w2E3r4T5y6U7i8O9p0AsD";
    ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_MONITOR_KEY, other.c_str()));
    const std::string tail(1001, 'k');
    WriteBlock(tail);
    const std::string decoded = PythonDecode(Current(), other);
    ASSERT_EQ(decoded.size(), text.size() + tail.size());
    EXPECT_EQ(decoded.substr(text.size()), tail);
    EXPECT_EQ(PythonDecode(Current()).substr(0, text.size()), text);
}

TEST_F(MonitorFilesTest, BlockCrossingTheLimitIsWrittenWholeThenRotated) {
    WriteBlock(std::string(511000, 'a'));
    EXPECT_TRUE(CVMonitor::RotatedFiles().empty());
    WriteBlock(std::string(2000, 'b'));
    std::vector<std::string> rotated = CVMonitor::RotatedFiles();
    ASSERT_EQ(rotated.size(), 1u);
    EXPECT_EQ(fs::file_size(rotated[0]), 513000u);
    EXPECT_EQ(fs::file_size(Current()), 0u);
    WriteBlock("c");  // the new file starts at key position 0
    EXPECT_EQ(ReadAll(Current()), std::string(1, static_cast<char>('c' ^ kKey[0])));
}

TEST_F(MonitorFilesTest, AtMostTenRotatedFilesAreKeptAndFutureStampsAreDeleted) {
    CVTestClock::Freeze();
    const uint64_t now = Now();
    std::vector<std::string> old;
    for (int i = 11; i >= 1; --i) old.push_back(MakeRotated("Ab3dEf6h", now - 1000 * i));  // oldest first
    const std::string future = MakeRotated("Zz9yXw8v", now + 60000);
    WriteAll(dir_ + "keep.txt", "k");
    Init();
    EXPECT_FALSE(fs::exists(future));
    EXPECT_FALSE(fs::exists(old[0]));  // the eleventh is one too many
    std::vector<std::string> kept(old.rbegin(), old.rend() - 1);
    EXPECT_EQ(CVMonitor::RotatedFiles(), kept);

    CVTestClock::Advance(5);
    WriteBlock(std::string(CVMonitor::kRotateBytes + 1, 'z'));
    std::vector<std::string> rotated = CVMonitor::RotatedFiles();
    ASSERT_EQ(rotated.size(), 10u);
    EXPECT_NE(rotated[0].find(".dat-" + std::to_string(now + 5)), std::string::npos) << rotated[0];
    EXPECT_FALSE(fs::exists(old[1]));
    EXPECT_TRUE(fs::exists(old[2]));
    EXPECT_TRUE(fs::exists(dir_ + "keep.txt"));
}

TEST_F(MonitorFilesTest, StampsAreSixtyFourBitAndOnlyDigitStampsAreRotatedNames) {
    EXPECT_EQ(CVMonitor::StampOf(1500000000u, 0), 0u);
    EXPECT_EQ(CVMonitor::StampOf(1499999999u, 999), 0u);
    EXPECT_EQ(CVMonitor::StampOf(1500000000u + 2147484u, 7), 2147484007ull);  // past 2^31
    EXPECT_EQ(CVMonitor::StampOf(4000000000u, 999), 2500000000999ull);
    struct Case {
        const char* name;
        bool ok;
        uint64_t stamp;
    } cases[] = {
        {"Ab3dEf6h.dat-2500000000999", true, 2500000000999ull},
        {"20260101120000.dat-0", true, 0},
        {"m1xAo3Ty.dat_2420885326", false, 0},
        {"monitor.dat", false, 0},
        {".dat-12", false, 0},
        {"Ab3dEf6h.dat-", false, 0},
        {"Ab3dEf6h.dat--5", false, 0},
        {"Ab3dEf6h.dat-12x", false, 0},
        {"Ab3dEf6h.dat-99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        uint64_t stamp = 77;
        EXPECT_EQ(CVMonitor::ParseRotatedName(c.name, stamp), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(stamp, c.stamp) << c.name;
        }
    }
}

TEST_F(MonitorFilesTest, SwitchingOffDeletesOnlyMonitorFiles) {
    WriteBlock(std::string(CVMonitor::kRotateBytes + 1, 'z'));
    WriteBlock("current");
    WriteAll(dir_ + "keep.txt", "k");
    WriteAll(dir_ + "notes.dat", "n");
    WriteAll(dir_ + "monitor.dat", "plain");
    ASSERT_EQ(Names(dir_).size(), 5u);

    CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
    CVMonitor::SetEnable(0);
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"keep.txt", "notes.dat"}));
    EXPECT_TRUE(CVMonitor::RotatedFiles().empty());
    EXPECT_EQ(CVMonitor::CurrentFilePath(), "");
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Off", "dropped");
    CVMonitor::SetLogBufAttr(0, 3600);
    CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Off", "dropped");
    CVMonitor::WaitFileQueueIdle();
    EXPECT_FALSE(fs::exists(Current()));

    CVMonitor::SetEnable(1);
    EXPECT_EQ(CVMonitor::CurrentFilePath(), Current());
    EXPECT_EQ(CVMonitor::GetPriority(), CVMonitor::MONITOR_REPORT);
}

TEST_F(MonitorFilesTest, PlainFilesAreMonitorDatWithADatePrefixWhenRotated) {
    CVMonitor::SetEncode(0);
    EXPECT_EQ(CVMonitor::IsEncode(), 0);
    EXPECT_EQ(CVMonitor::CurrentFilePath(), dir_ + "monitor.dat");
    WriteBlock("plain line\n");
    EXPECT_EQ(ReadAll(dir_ + "monitor.dat"), "plain line\n");
    WriteBlock(std::string(CVMonitor::kRotateBytes, 'p'));
    std::vector<std::string> rotated = CVMonitor::RotatedFiles();
    ASSERT_EQ(rotated.size(), 1u);
    std::string name = fs::path(rotated[0]).filename().string();
    std::vector<std::string> d;
    EXPECT_TRUE(vitest::MatchesShape(name, "#.dat-#", &d) && d[0].size() == 14 && d[0].compare(0, 2, "20") == 0)
        << name;
    EXPECT_EQ(ReadAll(rotated[0]).substr(0, 11), "plain line\n");

    // Back to encoding: the encoded file continues at its own size.
    CVMonitor::SetEncode(1);
    EXPECT_EQ(CVMonitor::CurrentFilePath(), Current());
    WriteBlock("e");
    EXPECT_EQ(ReadAll(Current()), std::string(1, static_cast<char>('e' ^ kKey[0])));
}

// Upload of chosen files to a loopback monitor service.
class MonitorUploadTest : public MonitorFilesTest {
protected:
    void SetUp() override {
        MonitorFilesTest::SetUp();
        server_.Route("/mon", [this](const vitest::HttpRequest&) {
            // A held reply waits for the test to let it go (bounded, so a
            // failed test cannot hang the server).
            for (int i = 0; i < 20000 && hold_.load(); ++i) usleep(1000);
            vitest::HttpReply r = vitest::MakeReply(status_.load(), "ok");
            return r;
        });
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
        Init(&client_);
        CVMonitor::SetNetAttr(CVString("a b/c"), CVString(server_.Url("/mon").c_str()));
        a_ = root_ + "/up_a.bin";
        b_ = root_ + "/up_b.bin";
        WriteAll(a_, "first file\x01\x02");
        WriteAll(b_, "second file");
    }
    void TearDown() override {
        hold_ = false;
        CVMonitor::ReleaseHttpClient(&client_);
        client_.CancelRequest();
        MonitorFilesTest::TearDown();
    }
    void Upload(const std::vector<std::string>& paths) {
        CVArray<CVString> list;
        for (const std::string& p : paths) list.Add(CVString(p.c_str()));
        CVMonitor::UploadFiles(list);
    }
    // Target and the one part of each request received.
    struct Got {
        std::string target;
        std::map<std::string, vitest::FormPart> parts;
    };
    std::vector<Got> Received() {
        std::vector<Got> out;
        for (const vitest::HttpRequest& q : server_.requests()) {
            out.push_back({q.target, vitest::ParseMultipart(q.body, vitest::BoundaryOf(q.Header("content-type")))});
        }
        return out;
    }
    // Returns as soon as n came; the bound is for a loaded machine.
    bool WaitRequests(size_t n) {
        return vitest::WaitFor([&] { return server_.requests().size() >= n; }, 60000);
    }

    vitest::HttpServer server_;
    std::atomic<int> status_{200};
    std::atomic<bool> hold_{false};
    CVHttpClient client_;
    std::string a_, b_;
};

TEST_F(MonitorUploadTest, FilesArePostedOneAfterAnotherWithTheEncodedCuid) {
    Upload({a_, root_ + "/missing.bin", b_});
    ASSERT_TRUE(WaitRequests(2));
    ASSERT_TRUE(vitest::WaitFor([] { return CVMonitor::PendingUploads().empty(); }));
    std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 2u);
    const std::string head = "/mon?qt=monitor&cuid=a%20b%2Fc&reqID=";
    ASSERT_EQ(got[0].target.compare(0, head.size(), head), 0) << got[0].target;
    ASSERT_TRUE(vitest::MatchesShape(got[0].target.substr(head.size()), "#")) << got[0].target;
    const int first = std::stoi(got[0].target.substr(head.size()));
    EXPECT_EQ(got[1].target, head + std::to_string(first + 1));
    const std::string bodies[] = {"first file\x01\x02", "second file"};
    const std::string names[] = {"up_a.bin", "up_b.bin"};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(got[i].parts.size(), 1u);
        const vitest::FormPart& p = got[i].parts["upload"];
        EXPECT_EQ(p.body, bodies[i]);
        EXPECT_EQ(p.filename, names[i]);
        EXPECT_EQ(p.contentType, "application/octet-stream");
    }
    EXPECT_TRUE(fs::exists(a_));  // uploaded files stay
}

TEST_F(MonitorUploadTest, FailedPostKeepsTheFileFirstUntilTheNextUpload) {
    status_ = 500;
    Upload({a_, b_});
    ASSERT_TRUE(WaitRequests(1));
    ASSERT_TRUE(vitest::WaitFor([&] { return !client_.IsBusy(); }));
    EXPECT_EQ(CVMonitor::PendingUploads(), (std::vector<std::string>{a_, b_}));
    EXPECT_EQ(server_.requests().size(), 1u);

    status_ = 200;
    Upload({b_});  // already queued: not queued twice
    ASSERT_TRUE(WaitRequests(3));
    ASSERT_TRUE(vitest::WaitFor([] { return CVMonitor::PendingUploads().empty(); }));
    std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1].parts["upload"].body, "first file\x01\x02");
    EXPECT_EQ(got[2].parts["upload"].body, "second file");
}

// The HTTP service with a post that returns only after its reply was
// handled: the next file is then asked for while the first post is still
// being started.
struct LateReturningPost {
    static const CVMonitor::HttpService* real;
    static std::atomic<int> slowPosts;
    static int Post(CVHttpClient* client, CVString& url, unsigned int id, CVString& part, CVString& path,
                    CVString& type) {
        const int r = real->postFile(client, url, id, part, path, type);
        if (slowPosts.fetch_sub(1) > 0) {
            vitest::WaitFor([&] { return real->isBusy(client) == 0; });
            usleep(200 * 1000);  // the observer runs right after the client goes idle
        }
        return r;
    }
};
const CVMonitor::HttpService* LateReturningPost::real = nullptr;
std::atomic<int> LateReturningPost::slowPosts{0};

TEST_F(MonitorUploadTest, ReplyHandledBeforeThePostReturnsStillSendsTheNextFile) {
    LateReturningPost::real = CVMonitor::GetHttpService();
    ASSERT_NE(LateReturningPost::real, nullptr);
    CVMonitor::HttpService late = *LateReturningPost::real;
    late.postFile = &LateReturningPost::Post;
    LateReturningPost::slowPosts = 1;
    CVMonitor::SetHttpService(&late);
    Upload({a_, b_});
    const bool both = WaitRequests(2) && vitest::WaitFor([] { return CVMonitor::PendingUploads().empty(); });
    const bool idle = vitest::WaitFor([&] { return !client_.IsBusy(); });
    CVMonitor::SetHttpService(LateReturningPost::real);
    ASSERT_TRUE(both) << "requests: " << server_.requests().size();
    ASSERT_TRUE(idle);
    std::vector<Got> got = Received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].parts["upload"].body, "first file\x01\x02");
    EXPECT_EQ(got[1].parts["upload"].body, "second file");
}

TEST_F(MonitorUploadTest, SecondSendWhileOneRunsSendsNothing) {
    hold_ = true;  // the first post is still running when the second send comes
    Upload({a_});
    ASSERT_TRUE(WaitRequests(1));
    CVString b(b_.c_str());
    CVMonitor::SendFile(b);
    hold_ = false;
    ASSERT_TRUE(vitest::WaitFor([] { return CVMonitor::PendingUploads().empty(); }));
    ASSERT_TRUE(vitest::WaitFor([&] { return !client_.IsBusy(); }));
    EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
