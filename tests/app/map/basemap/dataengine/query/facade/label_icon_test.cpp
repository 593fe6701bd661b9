// Navigation label icons over the local data service's /icons/: fetched,
// kept in the SQLite store under md5(url) and the memory cache, the request
// queue, the traffic budget, and replies that are no icon.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/base/common/VBaseServices.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"
#include "app/map/basemap/dataengine/query/service_support.h"
#include "support/vitest/file_limit.h"
#include "support/vitest/held_http_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/vos/VTime.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

std::string Png(size_t size) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    while (s.size() < size) s += static_cast<char>('a' + s.size() % 26);
    return s;
}

// The key an icon is kept under, as python computes it.
std::string Md5(const std::string& text) {
    std::string out = unittest::Run(
        "python3 -c 'import hashlib,sys; print(hashlib.md5(sys.argv[1].encode()).hexdigest())' " +
        unittest::Quote(text));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class LabelIcons : public ::testing::Test {
protected:
    // The service needs a unit directory; these tests ask it for icons only.
    static void SetUpTestSuite() {
        s_units = new ::TempDir();
        WriteFileBytes(s_units->path() + "/manifest.json", "{\"format\": 4000, \"units\": {}}");
        ASSERT_TRUE(unittest::StartRuntime());
        RegisterBaseServices();
    }
    static void TearDownTestSuite() {
        delete s_units;
        s_units = nullptr;
    }
    void SetUp() override {
        m_icons = m_dir.path() + "/icons";
        m_root = m_dir.path() + "/store/";
        ASSERT_EQ(0, std::system(("mkdir -p " + unittest::Quote(m_icons)).c_str()));
        WriteFileBytes(m_icons + "/a.png", Png(300));
        WriteFileBytes(m_icons + "/b.jpg", std::string("\xFF\xD8\xFF\xE0jpeg body", 13));
        WriteFileBytes(m_icons + "/page.png", "<html><body>not an icon</body></html>");
        std::remove(LogPath().c_str());
    }
    void TearDown() override {
        m_navi.reset();
        m_service.reset();
        _tavmo_vi::CVTestClock::Reset();
    }

    void Serve(std::vector<std::string> options = {}) {
        options.insert(options.begin(), {"--icons", m_icons});
        m_service = std::make_unique<unittest::DataService>(s_units->path(), options);
        ASSERT_GT(m_service->Port(), 0);
    }
    void Start() {
        m_navi = std::make_unique<CZVDEDataNavi>();
        ASSERT_EQ(1, m_navi->Init(CVString(m_root.c_str()), 1, 2, 2000, 1 << 20));
    }
    std::string Url(const std::string& name) const { return m_service->Host() + "/icons/" + name; }
    int Fetch(const std::string& url, std::string& bytes, CVString* keyOut = nullptr) {
        CVString u(url.c_str()), key;
        const int r = m_navi->GetLabelIcon(u, key, bytes);
        if (keyOut) *keyOut = key;
        return r;
    }
    // Requests the service saw for an icon path.
    static int Asked(const std::string& name) {
        const std::string log = unittest::ReadFile(LogPath());
        int n = 0;
        for (size_t at = log.find("/icons/" + name); at != std::string::npos; at = log.find("/icons/" + name, at + 1))
            ++n;
        return n;
    }
    static std::string LogPath() { return s_units->path() + "/service.log"; }

    static inline ::TempDir* s_units = nullptr;
    ::TempDir m_dir;
    std::string m_icons, m_root;
    std::unique_ptr<unittest::DataService> m_service;
    std::unique_ptr<CZVDEDataNavi> m_navi;
};

TEST_F(LabelIcons, FetchedIconIsKeptUnderItsKeyAndServedAgainWithoutARequest) {
    Serve();
    Start();
    std::string bytes;
    CVString key;
    const std::string url = Url("a.png");
    ASSERT_EQ(1, Fetch(url, bytes, &key));
    EXPECT_EQ(Png(300), bytes);
    EXPECT_EQ(Md5(url), vitest::Narrow(key));
    EXPECT_GT(m_navi->OnCommand(ZVDB_ACTION_LABELICON_LENGTH, nullptr, nullptr), 0);
    EXPECT_EQ(0, m_navi->OnCommand(static_cast<EZVDBAction>(1403), nullptr, nullptr));

    // Served from memory: no second request.
    const int asked = Asked("a.png");
    std::string again;
    ASSERT_EQ(1, Fetch(url, again));
    EXPECT_EQ(bytes, again);
    EXPECT_EQ(asked, Asked("a.png"));

    // The store holds exactly that record, and a new engine finds it there.
    m_navi.reset();
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, IVDataStorageFactory::CreateInstance(CVString(kDataStorageSqliteInterfaceId), &out));
    IVDataStorageInterface* store = static_cast<IVDataStorageInterface*>(out);
    ASSERT_EQ(1, store->Open(CVString(m_root.c_str()), CVString("LabelIcondat"), CVString("fifo"), 2, 2000, 1 << 20));
    EXPECT_EQ(1, store->GetCount());
    unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(1, store->GetKey(CVString(Md5(url).c_str()), data, length));
    EXPECT_EQ(bytes, std::string(reinterpret_cast<char*>(data), length));
    _tavmo_vi::CVMem::Deallocate(data);
    store->Close();
    store->Release();
    Start();
    ASSERT_EQ(1, Fetch(url, again));
    EXPECT_EQ(asked, Asked("a.png"));

    // Cleared, the icon is fetched again.
    EXPECT_EQ(1, m_navi->OnCommand(ZVDB_ACTION_LABELICON_FLUSH, nullptr, nullptr));
    EXPECT_EQ(1, m_navi->OnCommand(ZVDB_ACTION_LABELICON_CLEAR, nullptr, nullptr));
    ASSERT_EQ(1, Fetch(url, again));
    EXPECT_EQ(asked + 1, Asked("a.png"));
}

TEST_F(LabelIcons, RepliesThatAreNoIconAreNotKeptAndTheNextIconIsStillFetched) {
    Serve();
    Start();
    const struct {
        const char* name;
        int stored;
    } cases[] = {{"missing.png", 0}, {"page.png", 0}, {"b.jpg", 1}, {"a.png", 1}};
    for (const auto& k : cases) {
        std::string bytes;
        EXPECT_EQ(k.stored, Fetch(Url(k.name), bytes)) << k.name;
        EXPECT_EQ(k.stored == 0, bytes.empty()) << k.name;
        EXPECT_EQ(1, Asked(k.name)) << k.name;
        EXPECT_TRUE(m_navi->Online().InFlight().IsEmpty()) << k.name;
    }
    // A refused icon is asked for again on the next call; a kept one is not.
    std::string bytes;
    EXPECT_EQ(0, Fetch(Url("page.png"), bytes));
    EXPECT_EQ(2, Asked("page.png"));
}

// An icon whose store write cannot be made durable (the file size limit
// stops the commit) is not counted as kept, and is fetched again later.
TEST_F(LabelIcons, IconWhoseStoreCommitFailsIsNotCountedAsKept) {
    Serve();
    Start();
    std::string bytes;
    {
        vitest::FileSizeLimit limit(1);
        EXPECT_EQ(0, Fetch(Url("a.png"), bytes));
    }
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(1, Asked("a.png"));
    ASSERT_EQ(1, Fetch(Url("a.png"), bytes));
    EXPECT_EQ(Png(300), bytes);
    EXPECT_EQ(2, Asked("a.png"));
}

// A server that refuses ranges (400; a 200 would be the whole icon, taken as
// such by the client).
TEST_F(LabelIcons, RefusedRangeIsRepeatedOnce) {
    Serve({"--no-ranges=2"});
    Start();
    std::string bytes;
    EXPECT_EQ(0, Fetch(Url("a.png"), bytes));
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked("a.png") >= 2; }, 20000));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_navi->Online().InFlight().IsEmpty(); }, 20000));
    EXPECT_EQ(2, Asked("a.png"));
}

TEST_F(LabelIcons, QueueKeepsTheTenNewestAndRefusesUnsafeUrls) {
    Serve();
    Start();
    CZVDELabelIconOnline& online = m_navi->Online();
    auto url = [&](int i) { return CVString(Url("q" + std::to_string(i) + ".png").c_str()); };
    for (int i = 0; i < 11; ++i) EXPECT_EQ(1, online.AddRequest(url(i)));
    std::vector<CVString> queued = online.Queued();
    ASSERT_EQ(10u, queued.size());
    EXPECT_EQ(vitest::Narrow(url(1)), vitest::Narrow(queued.front()));  // the oldest went
    // A queued URL moves to the back.
    EXPECT_EQ(1, online.AddRequest(url(3)));
    queued = online.Queued();
    ASSERT_EQ(10u, queued.size());
    EXPECT_EQ(vitest::Narrow(url(3)), vitest::Narrow(queued.back()));

    for (const char* bad : {"", "http://example.com/a.png", "ftp://127.0.0.1/a.png", "file:///etc/passwd",
                            "javascript:alert(1)", "http://127.example.org/a.png", "http://[::2]/a.png"}) {
        EXPECT_EQ(0, online.AddRequest(CVString(bad))) << bad;
    }
    EXPECT_EQ(1, online.AddRequest(CVString("https://icons.example.com/a.png")));
    EXPECT_EQ(1, online.AddRequest(CVString("http://localhost:1/a.png")));
    EXPECT_EQ(1, online.AddRequest(CVString("http://127.0.0.2:1/a.png")));
}

TEST_F(LabelIcons, WhileARequestIsInFlightOthersWaitWithoutBlockingTheCaller) {
    // Replies (the icon as one whole range) held until released.
    vitest::held::HttpServer server([](const vitest::held::HttpRequest&) {
        const std::string icon = Png(300);
        vitest::held::HttpReply r = vitest::held::HttpReply::Text(icon, 206);
        r.headers = "Content-Type: image/png\r\nContent-Range: bytes 0-299/300\r\n";
        r.hold = true;
        return r;
    });
    Start();
    CZVDELabelIconOnline& online = m_navi->Online();
    const std::string one = server.Url("/icons/one.png"), two = server.Url("/icons/two.png");
    ASSERT_EQ(1, online.AddRequest(CVString(one.c_str())));
    ASSERT_EQ(1, online.DoRequest(0));
    EXPECT_EQ(one, vitest::Narrow(online.InFlight()));
    EXPECT_EQ(0, online.AddRequest(CVString(one.c_str())));

    // Another icon is queued; the caller neither sends nor waits.
    std::string bytes;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0, Fetch(two, bytes));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    ASSERT_EQ(1u, online.Queued().size());
    ASSERT_TRUE(vitest::WaitFor([&] { return server.RequestCount() == 1u; }, 20000));

    // The first reply kept, the queued one goes out at once and is kept too.
    server.Release();
    ASSERT_TRUE(vitest::WaitFor([&] { return online.Queued().empty() && online.InFlight().IsEmpty(); }, 20000));
    EXPECT_EQ(2u, server.RequestCount());
    ASSERT_EQ(1, Fetch(one, bytes));
    EXPECT_EQ(Png(300), bytes);
    ASSERT_EQ(1, Fetch(two, bytes));
    EXPECT_EQ(2u, server.RequestCount());
}

TEST_F(LabelIcons, BudgetStopsSendingUntilTheWindowHasPassed) {
    _tavmo_vi::CVTestClock::Freeze();
    WriteFileBytes(m_icons + "/big.png", Png(80000));
    Serve();
    Start();
    std::string bytes;
    ASSERT_EQ(1, Fetch(Url("big.png"), bytes));  // 80000 bytes plus the URL: the window is used up
    CZVDELabelIconOnline& online = m_navi->Online();
    ASSERT_EQ(1, online.AddRequest(CVString(Url("a.png").c_str())));
    EXPECT_EQ(0, online.DoRequest(0));
    EXPECT_EQ(1u, online.Queued().size());  // still waiting
    EXPECT_EQ(0, Asked("a.png"));
    _tavmo_vi::CVTestClock::Advance(59000);
    EXPECT_EQ(0, online.DoRequest(0));
    _tavmo_vi::CVTestClock::Advance(1000);
    EXPECT_EQ(1, online.DoRequest(1));
    EXPECT_TRUE(online.Queued().empty());
    EXPECT_EQ(1, Asked("a.png"));
}

}  // namespace
