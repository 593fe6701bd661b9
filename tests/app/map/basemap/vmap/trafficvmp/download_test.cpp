// The offline city traffic download over the local data service
// (dataservice.py --packages, "?qt=otra"): a transfer cut and resumed with
// its range and check code, replies that must be refused, the Wi-Fi gate,
// the city limit, a stale check code, geo versions and the sampled digest.
// Wi-Fi comes from the host stand-in on the in-process VM.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cJSON.h>

#include <memory>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataVMP.h"
#include "host/Jvm.h"
#include "offline_support.h"
#include "support/vitest/data_service.h"
#include "support/vitest/jvm.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VUtf8.h"

using namespace _tavmo_framework;
using vmptest::CityFile;
using vmptest::ReadAll;
using vmptest::WriteAll;

namespace {

const char kWifi[] = "com/tavmo/vi/VDeviceAPI.isWifiConnected";
constexpr int kCity = 131;
constexpr int kCut = 102400;

struct Logged {
    std::string range, code;
    int status;
};

class OfflineDownload : public vitest::JvmTest {
protected:
    static void SetUpTestSuite() {
        vitest::JvmTest::SetUpTestSuite();
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }

    void SetUp() override {
        host::fake::Reset();
        host::fake::SetBool(kWifi, true);
        m_root = m_dir.Path();
        mkdir((m_root + "service").c_str(), 0755);
        mkdir((m_root + "service/otra").c_str(), 0755);
        const std::string src = traffictest::Root();
        vitest::StartServiceChild({"python3", src + "/tools/dataservice/dataservice.py", "--packages",
                                   m_root + "service/", "--log", m_root + "service.log"},
                                  "", m_pid, m_port);
        ASSERT_GT(m_port, 0);
        const CVString host(("http://127.0.0.1:" + std::to_string(m_port)).c_str());
        CZVDBServiceHosts::Set(kTrafficServiceHost, host);
        CZVDBServiceHosts::Set(kNewDomainHost, host);
        CVString root(m_root.c_str());
        ASSERT_EQ(m_cfg.m_trafficCfg.Init(root), 1);
        m_vmp = std::make_unique<CZVIDDataVMP>();
        ASSERT_EQ(m_vmp->Init(root, &m_cfg), 1);
        m_folder = m_root + "traffic/";
    }
    void TearDown() override {
        m_vmp.reset();
        vitest::StopServiceChild(m_pid);
        CZVDBServiceHosts::Set(kTrafficServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        host::fake::Reset();
    }

    // The 700,000-byte file of the city, served by the data service.
    CityFile Serve(int city = kCity, const std::string& extra = "") {
        CityFile f = vmptest::MakeCity(
            m_root, vmptest::GridSpec(2100, 558, R"("14_2103_560":5000,"14_2100_558":3000,"14_2105_561":100)",
                                      700000, extra));
        WriteAll(m_root + "service/otra/" + std::to_string(city) + ".dat", f.bytes);
        return f;
    }
    void Switch(const std::string& query) {
        const std::string cmd =
            "curl -s -o /dev/null 'http://127.0.0.1:" + std::to_string(m_port) + "/ctl?" + query + "'";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }
    std::vector<Logged> Requests() {
        std::vector<Logged> out;
        const std::string text = ReadAll(m_root + "service.log");
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            cJSON* j = cJSON_Parse(text.substr(at, end - at).c_str());
            at = end + 1;
            if (!j) continue;
            const cJSON* q = cJSON_GetObjectItem(j, "query");
            if (cJSON_IsString(q) && std::string(q->valuestring).find("qt=otra") != std::string::npos) {
                const cJSON* r = cJSON_GetObjectItem(j, "Range");
                const cJSON* c = cJSON_GetObjectItem(j, "CheckCode");
                out.push_back({cJSON_IsString(r) ? r->valuestring : "", cJSON_IsString(c) ? c->valuestring : "",
                               cJSON_GetObjectItem(j, "status")->valueint});
            }
            cJSON_Delete(j);
        }
        return out;
    }
    // Queues the city and starts; true once its mission left the queue.
    bool Download(int city = kCity) {
        m_vmp->OnStartDownLoad(city);
        m_vmp->StartDownload(0);
        return vitest::WaitFor([&] { return m_vmp->GetQueue().GetSize() == 0; }, 60000);
    }
    CZVDCTrafficRecord Record(int city) {
        CZVDCTrafficRecord* r = m_cfg.m_trafficCfg.GetAt(city);
        return r ? *r : CZVDCTrafficRecord();
    }
    // A record of city over the 6 x 4 level-14 grid from column x0, row 558.
    int PutRecord(int city, int x0, int flag) {
        CZVDCTrafficRecord r;
        r.m_nId = city;
        r.m_rcBound.left = x0 * 16384;
        r.m_rcBound.right = (x0 + 6) * 16384;
        r.m_rcBound.bottom = 558 * 16384;
        r.m_rcBound.top = 562 * 16384;
        r.m_nFlag = flag;
        r.m_nGv = 3;
        return m_cfg.m_trafficCfg.Add(r);
    }
    bool HasRecord(int city) { return m_cfg.m_trafficCfg.GetAt(city) != nullptr; }
    std::string File(int city, const char* ext) { return ReadAll(m_folder + std::to_string(city) + ".dat" + ext); }
    bool Exists(int city, const char* ext) {
        struct stat st;
        return stat((m_folder + std::to_string(city) + ".dat" + ext).c_str(), &st) == 0;
    }
    std::string Key(const std::string& key) {
        CVString k(key.c_str());
        char* data = nullptr;
        int length = 0;
        if (!m_vmp->GetKey(k, data, length)) return std::string();
        std::string out(data, static_cast<size_t>(length));
        _tavmo_vi::CVMem::Deallocate(data);
        return out;
    }
    // A partial file of the first kCut bytes, left by a cut transfer whose
    // resumptions all met the cut (the mission then dropped).
    CityFile Partial() {
        CityFile f = Serve();
        Switch("cut_after=" + std::to_string(kCut));
        EXPECT_TRUE(Download());
        Switch("reset=1");
        EXPECT_TRUE(File(kCity, "_seg") == f.bytes.substr(0, kCut))
            << File(kCity, "_seg").size() << " bytes\n" << ReadAll(m_root + "traffic/offlinetraffic.cfg");
        EXPECT_EQ(Record(kCity).m_nFlag, 0);
        return f;
    }

    traffictest::TempDir m_dir;
    std::string m_root, m_folder;
    pid_t m_pid = -1;
    int m_port = 0;
    CZVDEDataCfg m_cfg;
    std::unique_ptr<CZVIDDataVMP> m_vmp;
};

TEST_F(OfflineDownload, ACutTransferResumesFromItsLengthWithItsCheckCode) {
    const CityFile f = Partial();
    const std::string code = _tavmo_vi::VUtf8(Record(kCity).m_strMd5);
    ASSERT_EQ(code.size(), 32u);
    const size_t before = Requests().size();
    ASSERT_TRUE(Download());
    const std::vector<Logged> log = Requests();
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.front().range.rfind("bytes=0-", 0), 0u) << log.front().range;
    EXPECT_EQ(log.front().code, "");
    EXPECT_EQ(log.back().range.rfind("bytes=102400-", 0), 0u) << log.back().range;
    EXPECT_EQ(log.back().code, code);
    EXPECT_EQ(log.back().status, 206);
    EXPECT_TRUE(File(kCity, "_svc") == f.bytes);
    EXPECT_FALSE(Exists(kCity, "_seg"));
    EXPECT_EQ(Record(kCity).m_nFlag, 1);
    EXPECT_EQ(_tavmo_vi::VUtf8(Record(kCity).m_strMd5), "");
    EXPECT_EQ(m_vmp->GetOfflineFileFlag(kCity), 1);
    EXPECT_TRUE(Key("14_2103_560") == f.Block("14_2103_560"));
    EXPECT_TRUE(Key("14_2104_560").empty());
    EXPECT_EQ(m_vmp->GetQueue().GetSize(), 0);
}

TEST_F(OfflineDownload, RefusedRepliesLeaveThePartialFileAsItWas) {
    const char* const switches[] = {"no_ranges=1", "status=500", "shift=1000"};
    const CityFile f = Partial();
    for (const char* s : switches) {
        SCOPED_TRACE(s);
        Switch(s);
        const size_t before = Requests().size();
        ASSERT_TRUE(Download());
        Switch("reset=1");
        // Tried once and again three times, then dropped.
        EXPECT_EQ(Requests().size(), before + 1 + CZVIDDataVMP::kMaxRetries) << ReadAll(m_root + "service.log");
        EXPECT_TRUE(File(kCity, "_seg") == f.bytes.substr(0, kCut));
        EXPECT_FALSE(Exists(kCity, "_svc"));
        EXPECT_EQ(Record(kCity).m_nFlag, 0);
        EXPECT_TRUE(Key("14_2103_560").empty());
    }
}

TEST_F(OfflineDownload, AFileFailingItsDigestIsDeletedWithItsRecord) {
    Serve(kCity, R"(,"md5":"0123456789abcdef0123456789abcdef")");
    ASSERT_TRUE(Download());
    EXPECT_EQ(Requests().size(), 1u + CZVIDDataVMP::kMaxRetries);
    EXPECT_FALSE(Exists(kCity, "_svc"));
    EXPECT_FALSE(Exists(kCity, "_seg"));
    EXPECT_FALSE(HasRecord(kCity));
    EXPECT_EQ(m_vmp->GetOfflineFileFlag(kCity), 0);
    EXPECT_TRUE(Key("14_2103_560").empty());
}

TEST_F(OfflineDownload, OnlyVerifiedCitiesAreServed) {
    const CityFile f = vmptest::MakeCity(m_root, vmptest::GridSpec(2100, 558, R"("14_2103_560":500)"));
    WriteAll(m_folder + "9.dat_svc", f.bytes);
    ASSERT_EQ(PutRecord(9, 2100, 0), 1);
    EXPECT_TRUE(Key("14_2103_560").empty());  // flag 0: not verified yet
    m_cfg.m_trafficCfg.UpdateFlag(1, 9, 0);
    EXPECT_TRUE(Key("14_2103_560") == f.Block("14_2103_560"));
    EXPECT_TRUE(Key("").empty());
    EXPECT_TRUE(Key("8_1_1").empty());  // levels 6 to 9 belong to no city file
}

TEST_F(OfflineDownload, WifiOffSendsNothing) {
    Serve();
    host::fake::SetBool(kWifi, false);
    EXPECT_EQ(m_vmp->OnStartDownLoad(kCity), 1);
    EXPECT_EQ(m_vmp->StartDownload(0), 0);
    EXPECT_EQ(m_vmp->GetQueue().GetSize(), 1);
    host::fake::SetBool(kWifi, true);
    ASSERT_EQ(m_vmp->StartDownload(0), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return m_vmp->GetQueue().GetSize() == 0; }, 60000));
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(Record(kCity).m_nFlag, 1);
}

TEST_F(OfflineDownload, ASixthCityRemovesTheLeastRecentlyUsedOne) {
    // Cities 1 to 5, complete, each on its own grid; 2 also has a partial file.
    std::vector<CityFile> cities;
    for (int c = 1; c <= 5; ++c) {
        cities.push_back(vmptest::MakeCity(m_root, vmptest::GridSpec(1000 + 10 * c, 558, R"("14_)" +
                                                                         std::to_string(1000 + 10 * c) +
                                                                         R"(_558":400)")));
        WriteAll(m_folder + std::to_string(c) + ".dat_svc", cities.back().bytes);
        ASSERT_EQ(PutRecord(c, 1000 + 10 * c, 1), c);
    }
    WriteAll(m_folder + "2.dat_seg", "partial");
    // Records now run 5 4 3 2 1; reading a block of 1 moves it to the front.
    EXPECT_TRUE(Key("14_1010_558") == cities[0].Block("14_1010_558"));
    // The first 1,000 bytes carry the new city's header: its record comes
    // and the least recently used city goes with that chunk.
    Serve();
    Switch("cut_after=1000");
    ASSERT_TRUE(Download());
    Switch("reset=1");
    ASSERT_EQ(m_cfg.m_trafficCfg.m_arrRecords.GetSize(), 5);
    EXPECT_EQ(Record(kCity).m_nFlag, 0);
    EXPECT_EQ(File(kCity, "_seg").size(), 1000u);
    EXPECT_FALSE(HasRecord(2));
    EXPECT_FALSE(Exists(2, "_svc"));
    EXPECT_FALSE(Exists(2, "_seg"));
    ASSERT_TRUE(Download());
    ASSERT_EQ(m_cfg.m_trafficCfg.m_arrRecords.GetSize(), 5);
    for (int c : {1, 3, 4, 5, kCity}) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(HasRecord(c));
        EXPECT_TRUE(Exists(c, "_svc"));
    }
    EXPECT_EQ(m_cfg.m_trafficCfg.m_arrRecords[0].m_nId, kCity);
    EXPECT_EQ(Record(kCity).m_nFlag, 1);
}

TEST_F(OfflineDownload, StoppedDownloadsSendNothingAndACleanRemovesEveryCity) {
    Serve();
    ASSERT_EQ(m_vmp->OnStartDownLoad(kCity), 1);
    EXPECT_EQ(m_vmp->StartDownload(kCity), 0);  // queued already
    EXPECT_EQ(m_vmp->OnStopDownload(), 1);
    EXPECT_EQ(m_vmp->StartDownload(0), 0);
    EXPECT_TRUE(Requests().empty());
    ASSERT_TRUE(Download());
    for (int c : {3, 4}) {
        WriteAll(m_folder + std::to_string(c) + ".dat_svc", "file");
        WriteAll(m_folder + std::to_string(c) + ".dat_seg", "part");
        PutRecord(c, 1000 + 10 * c, 1);
    }
    m_vmp->OnCleanOfflineData();
    EXPECT_EQ(m_cfg.m_trafficCfg.m_arrRecords.GetSize(), 0);
    for (int c : {3, 4, kCity}) {
        SCOPED_TRACE(c);
        EXPECT_FALSE(Exists(c, "_svc"));
        EXPECT_FALSE(Exists(c, "_seg"));
    }
    EXPECT_TRUE(Key("14_2103_560").empty());
}

TEST_F(OfflineDownload, AStoredCheckCodeOf31CharactersRestartsFromZero) {
    const CityFile f = Serve();
    WriteAll(m_folder + "131.dat_seg", f.bytes.substr(0, kCut));
    CZVDCTrafficRecord r;
    r.m_nId = kCity;
    r.m_strMd5 = CVString(std::string(31, 'a').c_str());
    ASSERT_EQ(m_cfg.m_trafficCfg.Add(r), 1);
    ASSERT_TRUE(Download());
    const std::vector<Logged> log = Requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].range.rfind("bytes=0-", 0), 0u) << log[0].range;
    EXPECT_EQ(log[0].code, "");
    EXPECT_TRUE(File(kCity, "_svc") == f.bytes);
    EXPECT_EQ(Record(kCity).m_nFlag, 1);
}

TEST_F(OfflineDownload, GeoVersionsRemoveSupersededCities) {
    for (int c : {7, 8}) {
        WriteAll(m_folder + std::to_string(c) + ".dat_svc", "file");
        CZVDCTrafficRecord r;
        r.m_nId = c;
        r.m_nFlag = 1;
        r.m_nGv = c == 7 ? 3 : 1;
        m_cfg.m_trafficCfg.Add(r);
    }
    CVMapULongToULong versions;
    versions.SetAt(8, 1);
    versions.SetAt(9, 5);
    EXPECT_EQ(m_vmp->HandleGeoVersionLow(versions, 7), 1);  // recorded, no version entry
    EXPECT_EQ(m_vmp->HandleGeoVersionLow(versions, 42), 0);  // no record
    EXPECT_EQ(m_vmp->HandleGeoVersionLow(versions, 8), 0);   // the same version
    EXPECT_TRUE(Exists(7, "_svc"));
    EXPECT_TRUE(Exists(8, "_svc"));
    versions.SetAt(7, 4);
    EXPECT_EQ(m_vmp->HandleGeoVersionLow(versions, 7), 1);
    EXPECT_FALSE(Exists(7, "_svc"));
    EXPECT_FALSE(HasRecord(7));
    EXPECT_TRUE(HasRecord(8));
}

TEST_F(OfflineDownload, AVersionUpdateClosesAndRemovesASupersededCity) {
    const CityFile f = vmptest::MakeCity(m_root, vmptest::GridSpec(2100, 558, R"("14_2103_560":500)"));
    WriteAll(m_folder + "9.dat_svc", f.bytes);
    ASSERT_EQ(PutRecord(9, 2100, 1), 1);
    ASSERT_TRUE(Key("14_2103_560") == f.Block("14_2103_560"));  // its reader is open now
    CVMapULongToULong versions;
    versions.SetAt(9, 3);
    m_vmp->UpdateVersion(versions);
    EXPECT_TRUE(HasRecord(9));
    versions.SetAt(9, 4);
    m_vmp->UpdateVersion(versions);
    EXPECT_FALSE(HasRecord(9));
    EXPECT_FALSE(Exists(9, "_svc"));
    EXPECT_TRUE(Key("14_2103_560").empty());
}

TEST_F(OfflineDownload, TheDigestTakesThreeSamplesOnlyAboveTheirTotal) {
    struct {
        int size, flip;
        int expect;
    } const cases[] = {
        {614552, -1, 1},
        {614553, -1, 1},
        {614552, 409752, 0},  // whole: every byte counts
        {614553, 409752, 1},  // between the second and the third sample
        {614553, 300000, 0},  // inside the second sample
        {614553, 614552, 0},  // the last byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " flip " + std::to_string(c.flip));
        std::string bytes = vmptest::MakeCity(m_root, vmptest::GridSpec(2100, 558, R"("14_2103_560":100)", c.size)).bytes;
        ASSERT_EQ(bytes.size(), static_cast<size_t>(c.size));
        if (c.flip >= 0) bytes[c.flip] = static_cast<char>(bytes[c.flip] ^ 0x5A);
        WriteAll(m_folder + "131.dat_svc", bytes);
        EXPECT_EQ(m_vmp->checkFileMD5(kCity), c.expect);
    }
    WriteAll(m_folder + "131.dat_svc", std::string(152, 'x'));
    EXPECT_EQ(m_vmp->checkFileMD5(kCity), 0);
    EXPECT_EQ(m_vmp->checkFileMD5(5), 0);  // no file
}

}  // namespace
