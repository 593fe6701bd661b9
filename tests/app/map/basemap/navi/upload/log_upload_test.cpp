// File-log upload on the VM (device cuid and version): the signed form, the
// gzip'd data part, deletion only after a 2xx reply, retries with back-off,
// files waiting for the address, the size limit and the thread's end.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/navi/FileLogUploader.h"
#include "app/map/basemap/navi/FileLogger.h"
#include "host/Jvm.h"
#include "support/vitest/http_server.h"
#include "support/vitest/jvm.h"
#include "support/vitest/multipart.h"
#include "support/vitest/shape.h"
#include "support/vitest/wait.h"

namespace fs = std::filesystem;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

#define NAVI "com/tavmo/navisdk/vi/VDeviceAPI."

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string Gunzip(const std::string& gz) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return "<bad>";
    std::string out;
    char buf[65536];
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
    zs.avail_in = static_cast<uInt>(gz.size());
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof(buf);
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof(buf) - zs.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : "<bad>";
}

// Rows of sign_expected.txt (made by sign_expect.py beside this test).
struct SignRow {
    std::string cuid, sv, subType, type, text, sign;
};
std::vector<SignRow> SignRows() {
    const char* src = getenv("VI_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : "../../../../..") + "/tests/app/map/basemap/navi/upload/sign_expected.txt");
    std::vector<SignRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string cell;
        while (std::getline(ss, cell, '\t')) f.push_back(cell);
        if (f.size() == 5) f.push_back("");  // never: the sign is last
        if (f.size() == 6) rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    return rows;
}

// Names of the threads of this process.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator("/proc/self/task")) {
        std::string name = ReadAll(e.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        out.push_back(name);
    }
    return out;
}

int CountThreads(const std::string& name) {
    int n = 0;
    for (const std::string& t : ThreadNames()) n += t == name;
    return n;
}

class LogUploadTest : public vitest::JvmTest {
protected:
    void SetUp() override {
        host::fake::Reset();
        host::fake::SetString(NAVI "getCuid", "abc");
        host::fake::SetString(NAVI "getAppPackageVersion", "10");
        char tmpl[] = "/tmp/vi_logupload_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        FileLogger::setStorageRoot(root_);
        dir_ = root_ + "/NaviEngineLog/uf/";
        server_.Route("/log", [this](const vitest::HttpRequest&) {
            int n = hits_.fetch_add(1);
            vitest::HttpReply r = vitest::MakeReply(n < failFirst_.load() ? 500 : 200, "ok");
            if (hold_.load()) r.silent = true;
            return r;
        });
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }
    void TearDown() override {
        host::fake::Reset();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::vector<std::string> Waiting() {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir_, ec)) {
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::map<std::string, vitest::FormPart> Form(size_t i) {
        std::vector<vitest::HttpRequest> q = server_.requests();
        if (i >= q.size()) return {};
        return vitest::ParseMultipart(q[i].body, vitest::BoundaryOf(q[i].Header("content-type")));
    }
    // A log file handed straight to an uploader.
    std::string MakeLog(const std::string& name, const std::string& text) {
        std::string path = root_ + "/" + name;
        WriteAll(path, text);
        return path;
    }

    std::string root_, dir_;
    vitest::HttpServer server_;
    std::atomic<int> hits_{0};
    std::atomic<int> failFirst_{0};
    std::atomic<bool> hold_{false};
};

// The loggers' own uploader: its thread starts with the first address, so
// this test comes first and covers what happens before it.
TEST_F(LogUploadTest, LoggerFileWaitsForTheAddressThenGoesAsASignedGzipForm) {
    FileLogger logger("NaviEngineLog/Map/route.log", FileLogger::LEVEL_ALL, true, false);
    logger.log(FileLogger::LEVEL_INFO, "[%s:%d]: first\n", "Test", 1);
    logger.log(FileLogger::LEVEL_WARNING, "[%s:%d]: second\n", "Test", 2);
    logger.upload(99, "x");
    // The handed-over line (level 5) closes the file.
    const std::string logged = ReadAll(Waiting().empty() ? "" : dir_ + Waiting()[0]);
    EXPECT_NE(logged.find("[Test:2]: second\n"), std::string::npos) << logged;
    EXPECT_NE(logged.find("[E][upload:597]: upload: type=99, subType=x\n"), std::string::npos) << logged;
    std::vector<std::string> waiting = Waiting();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_TRUE(vitest::MatchesShape(waiting[0], "route.log.#.#.uf")) << waiting[0];
    EXPECT_EQ(waiting[1], waiting[0] + ".i");
    EXPECT_EQ(ReadAll(dir_ + waiting[1]), "99\nx\n");
    EXPECT_FALSE(fs::exists(root_ + "/NaviEngineLog/Map/route.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(server_.requests().size(), 0u);
    EXPECT_EQ(CountThreads("NE-OnlineLogUpl"), 0);

    FileLogger::setUploadUrl(server_.Url("/log"));
    ASSERT_TRUE(vitest::WaitFor([&] { return Waiting().empty(); }));
    EXPECT_EQ(CountThreads("NE-OnlineLogUpl"), 1);
    ASSERT_EQ(server_.requests().size(), 1u);
    std::map<std::string, vitest::FormPart> form = Form(0);
    const SignRow row = SignRows().at(0);
    ASSERT_EQ(row.text, "cuid=abc&os=0&sid=4&subType=x&sv=10&type=99");
    const std::pair<const char*, std::string> fields[] = {{"cuid", "abc"}, {"os", "0"},     {"sid", "4"},
                                                          {"subType", "x"}, {"sv", "10"},   {"type", "99"},
                                                          {"sign", row.sign}};
    for (const auto& f : fields) {
        EXPECT_EQ(form[f.first].body, f.second) << f.first;
        EXPECT_EQ(form[f.first].filename, "") << f.first;
    }
    EXPECT_EQ(form.size(), 8u);
    const vitest::FormPart& data = form["datafile"];
    EXPECT_EQ(data.contentType, "application/x-gzip");
    EXPECT_EQ(data.filename, waiting[0]);
    EXPECT_EQ(Gunzip(data.body), logged);

    // The logger goes on in a new file.
    logger.log(FileLogger::LEVEL_INFO, "[%s:%d]: after\n", "Test", 3);
    EXPECT_NE(ReadAll(root_ + "/NaviEngineLog/Map/route.log").find("after"), std::string::npos);
}

TEST_F(LogUploadTest, SignIsTheMd5OfTheEncodedValuesAndTheTypeIsReadWithoutASubType) {
    std::vector<SignRow> rows = SignRows();
    ASSERT_EQ(rows.size(), 3u);
    FileLogUploader up;
    up.setUrl(server_.Url("/log"));
    for (size_t i = 0; i < rows.size(); ++i) {
        const SignRow& r = rows[i];
        SCOPED_TRACE(r.text);
        EXPECT_EQ(FileLogUploader::SignText(r.cuid, "0", "4", r.subType, r.sv, r.type), r.text);
        host::fake::SetString(NAVI "getCuid", r.cuid.c_str());
        host::fake::SetString(NAVI "getAppPackageVersion", r.sv.c_str());
        ASSERT_TRUE(up.upload(MakeLog("s.log", "line\n"), std::stoi(r.type), r.subType));
        ASSERT_TRUE(vitest::WaitFor([&] { return server_.requests().size() == i + 1 && Waiting().empty(); }));
        std::map<std::string, vitest::FormPart> form = Form(i);
        EXPECT_EQ(form["sign"].body, r.sign);
        EXPECT_EQ(form["type"].body, r.type);
        EXPECT_EQ(form["subType"].body, r.subType);
        EXPECT_EQ(form["cuid"].body, r.cuid);
    }
}

TEST_F(LogUploadTest, FilesGoOnlyAfterA2xxAndAreTriedAtMostThreeTimes) {
    struct Case {
        int failures;
        int posts;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failures);
        int before = hits_.load();
        failFirst_ = before + c.failures;
        FileLogUploader up;
        up.setRetryDelay(20);
        ASSERT_TRUE(up.upload(MakeLog("r.log", "retry me\n"), 7, "t"));
        up.setUrl(server_.Url("/log"));
        ASSERT_TRUE(vitest::WaitFor([&] { return Waiting().empty(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(hits_.load() - before, c.posts);
        for (int i = before; i < hits_.load(); ++i) EXPECT_EQ(Gunzip(Form(i)["datafile"].body), "retry me\n");
    }
}

TEST_F(LogUploadTest, FailedPostStaysWithItsTryCountUntilTheBackOffEnds) {
    failFirst_ = 1000;
    FileLogUploader up;
    up.setRetryDelay(600000);
    ASSERT_TRUE(up.upload(MakeLog("k.log", "kept\n"), 3, "y"));
    up.setUrl(server_.Url("/log"));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits_.load() == 1; }));
    ASSERT_TRUE(vitest::WaitFor([&] {
        std::vector<std::string> w = Waiting();
        return w.size() == 2 && ReadAll(dir_ + w[1]) == "3\ny\n1\n";
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(hits_.load(), 1);
    EXPECT_EQ(Waiting().size(), 2u);
}

TEST_F(LogUploadTest, OversizedFilesAreDeletedUnsent) {
    FileLogUploader up;
    ASSERT_TRUE(up.upload(MakeLog("big.log", std::string(FileLogUploader::kMaxFileBytes + 1, '\0')), 1, "b"));
    ASSERT_TRUE(up.upload(MakeLog("fit.log", std::string(FileLogUploader::kMaxFileBytes, '\0')), 1, "f"));
    up.setUrl(server_.Url("/log"));
    ASSERT_TRUE(vitest::WaitFor([&] { return Waiting().empty(); }, 30000));
    ASSERT_EQ(server_.requests().size(), 1u);
    std::map<std::string, vitest::FormPart> form = Form(0);
    EXPECT_EQ(form["subType"].body, "f");
    EXPECT_EQ(Gunzip(form["datafile"].body).size(), static_cast<size_t>(FileLogUploader::kMaxFileBytes));
}

TEST_F(LogUploadTest, HandOverNamesAreUniqueAndAMissingLogIsRefused) {
    FileLogUploader up;
    std::string log = MakeLog("same.log", "one\n");
    const std::string first = up.uploadFilepath(log);
    ASSERT_TRUE(up.upload(log, 1, "a"));
    MakeLog("same.log", "two\n");
    ASSERT_TRUE(up.upload(log, 1, "a"));
    std::vector<std::string> waiting = Waiting();
    ASSERT_EQ(waiting.size(), 4u);
    EXPECT_NE(waiting[0], waiting[2]);
    EXPECT_EQ(fs::path(first).parent_path().string() + "/", dir_);
    EXPECT_FALSE(up.upload(root_ + "/none.log", 1, "a"));
    EXPECT_EQ(Waiting().size(), 4u);
}

TEST_F(LogUploadTest, InfoTextGivesTypeFirstWordAndTries) {
    struct Case {
        const char* text;
        int type;
        const char* subType;
        int tries;
    } cases[] = {
        {"99\nx\n", 99, "x", 0},
        {"99\n\n", 99, "", 0},           // empty sub-type: the type still counts
        {"5\nx y\n2\n", 5, "x", 2},      // only the first word
        {"abc\nz\n", 127, "z", 0},       // not a number
        {"", 127, "", 0},
        {"-4\n  lead\n9\n", -4, "lead", 0},  // tries out of range
        {"12x\ns\n1", 127, "s", 1},
        {"99999999999\ns\n", 127, "s", 0},
    };
    for (const Case& c : cases) {
        FileLogUploader::Info info = FileLogUploader::ParseInfo(c.text, strlen(c.text));
        EXPECT_EQ(info.type, c.type) << c.text;
        EXPECT_EQ(info.subType, c.subType) << c.text;
        EXPECT_EQ(info.tries, c.tries) << c.text;
    }
}

TEST_F(LogUploadTest, DestructionEndsTheRunningPostAndJoinsTheThread) {
    hold_ = true;
    const int before = CountThreads("NE-OnlineLogUpl");
    auto up = std::make_unique<FileLogUploader>();
    ASSERT_TRUE(up->upload(MakeLog("h.log", "held\n"), 1, "h"));
    up->setUrl(server_.Url("/log"));
    ASSERT_TRUE(vitest::WaitFor([&] { return hits_.load() == 1; }));
    EXPECT_EQ(CountThreads("NE-OnlineLogUpl"), before + 1);
    auto start = std::chrono::steady_clock::now();
    up.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(CountThreads("NE-OnlineLogUpl"), before);
    EXPECT_EQ(Waiting().size(), 2u);  // not sent: kept for a later run
}

}  // namespace
