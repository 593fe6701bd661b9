// The controller's offline cities, city directory, caches, usage statistics
// and performance records, through a registry-made controller whose data
// engine answers each command from a script with real configuration records.
// The suites share one controller; they run in the order written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/datacfg/ZVDCDirectory.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/LBSStatisticsManager.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/command.h"
#include "support/vitest/http_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/vsi/VMonitorVI.h"

using namespace mapfakes;
using namespace _tavmo_vi;
using _tavmo_framework::CZVDCDirectory;
using _tavmo_framework::CZVDCDirectoryRecord;
using _tavmo_framework::CZVDCDirectorySearchRecord;
using _tavmo_framework::CZVDCUserdatRecord;
using vitest::Utf8;

namespace {

constexpr int kSize = 256;
constexpr const char* kSignKey = "records-test-key";

// Timed records as "B|A|E:action:type:v1,v2,...".
class PerfLog : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction a, _EMonitorType t, long long, unsigned long* v, int n) override {
        return Put("B", a, t, v, n);
    }
    int AddRecordAppend(_ELogMonitorAction a, _EMonitorType t, long long, unsigned long* v, int n) override {
        return Put("A", a, t, v, n);
    }
    int AddRecordEnd(_ELogMonitorAction a, _EMonitorType t, long long, unsigned long* v, int n) override {
        return Put("E", a, t, v, n);
    }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 0; }
    int AddLog(int, int, long long, const CVString&, const CVBundle*) override { return 0; }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<std::string> out;
        out.swap(records);
        return out;
    }

private:
    int Put(const char* kind, int a, int t, unsigned long* v, int n) {
        std::string s = std::string(kind) + ":" + std::to_string(a) + ":" + std::to_string(t) + ":";
        for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(v[i]);
        std::lock_guard<std::mutex> l(lock);
        records.push_back(s);
        return 1;
    }
    std::mutex lock;
    std::vector<std::string> records;
};

struct World {
    host::GlSurface surface;
    PerfLog perf;
    CVMapControl* control = nullptr;
    vitest::HttpServer* server = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

CVString T(const char* s) { return CVString(s); }

// A command seen by the engine: its number and the int behind its argument
// (for the commands that take one).
struct Sent {
    int action;
    int value;
};

// Scripts the data engine; the commands it saw, in order.
class Script {
public:
    using Fn = std::function<int(int, void*, void**)>;
    explicit Script(Fn fn) {
        {
            std::lock_guard<std::mutex> g(S().lock);
            S().commands.clear();
        }
        auto* self = this;
        S().commandScript = [self, fn](int action, void* arg, void** out) {
            static const std::set<int> intArgs = {102, 202, 204, 205, 206, 207, 209, 210, 213, 214, 215};
            {
                std::lock_guard<std::mutex> l(self->lock);
                self->sent.push_back({action, intArgs.count(action) && arg ? *static_cast<int*>(arg) : 0});
            }
            return fn ? fn(action, arg, out) : 0;
        };
    }
    ~Script() { S().commandScript = nullptr; }
    std::vector<int> Actions() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<int> out;
        for (const Sent& s : sent) out.push_back(s.action);
        return out;
    }
    std::vector<Sent> All() {
        std::lock_guard<std::mutex> l(lock);
        return sent;
    }

private:
    std::mutex lock;
    std::vector<Sent> sent;
};

// Writes the caller's out slot of a command.
template <class T>
T& Slot(void** out) {
    return *static_cast<T*>(*out);
}

CZVDCUserdatRecord UserCity(int id, const char* name, int state) {
    CZVDCUserdatRecord r;
    r.local.cityId = id;
    r.local.name = T(name);
    r.local.packageName = T((std::string(name) + "_p").c_str());
    r.local.hText = T("h");
    r.local.state = state;
    return r;
}

CZVDCDirectoryRecord* DirCity(int id, const char* name, int cls, CVRect bound) {
    CZVDCDirectoryRecord* r = VNew<CZVDCDirectoryRecord>(1, __FILE__, __LINE__);
    r->m_nId = id;
    r->m_strName = T(name);
    r->m_strPinyin = T(name);
    r->m_nClass = cls;
    r->m_nLevel = 11;
    r->m_rcBound = bound;
    return r;
}

std::string Keys(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    std::vector<std::string> names;
    for (int i = 0; i < keys.GetSize(); ++i) names.push_back(Utf8(keys[i]));
    std::sort(names.begin(), names.end());
    std::string out;
    for (auto& n : names) out += n + " ";
    return out;
}

void MoveTo(double x, double y, float level) {
    CMapStatus s = W().control->GetMapStatus(0);
    s.centerX = x;
    s.centerY = y;
    s.level = level;
    W().control->SetMapStatus(s, 0, 0, 0);
}

class Records : public ::testing::Test {
protected:
    // Once for every suite of this file.
    static void SetUpTestSuite() {
        if (W().control) return;
        Register();
        CVComServer::ComRegist(CVString(_tavmo_framework::kHttpClientPoolClassId),
                               &_tavmo_framework::IVHttpClientPoolFactory::CreateInstance);
        CVComServer::ComRegist(CVString(_tavmo_framework::kCommonMemCacheClassId),
                               &_tavmo_framework::IVCommonMemCacheFactory::CreateInstance);
        vi_map::CVHttpClient::StartSocketProc();
        vi_map::CVHttpClient::ReqRunningEnable();
        CVUrlUtility::SetSignKey(kSignKey);
        CMonitorVI::GetInstance()->AttachMonitorObserver(&W().perf);
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        W().control = MakeView(kSize);
        ASSERT_TRUE(W().control);
        W().control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        ASSERT_TRUE(W().control->GetRenderEngine());
        W().control->Draw();  // the process's first frame only clears
        W().server = new vitest::HttpServer();
        for (const char* path : {"/imap/sdk/tj", "/sdkproxy/lbs_androidsdk/statistics/v1/"})
            W().server->Route(
                path, [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "{}", "Connection: close\r\n"); });
    }

    CVMapControl* c() { return W().control; }
};

TEST_F(Records, GetAllReportsEveryCityWithItsUpdateAndCombinedSizes) {
    CZVDCUserdatRecord a = UserCity(1, "alpha", 1);
    a.local.size = 100;
    a.local.patchSize = 10;
    a.local.update = 1;
    a.server.size = 150;
    a.server.patchSize = 15;
    a.local.searchSize = 30;
    a.local.searchPatchSize = 3;
    a.local.force = 1;
    a.local.note = 0;
    a.local.ratio = 50;
    a.local.control = 7;
    CZVDCUserdatRecord b = UserCity(2, "beta", 4);
    b.local.dataType = _tavmo_framework::kOfflineDataZip;
    b.local.size = 9;
    b.local.gSize = 500;
    b.local.searchSize = 40;
    b.local.searchPatchSize = 4;
    b.local.searchUpdate = 1;
    b.server.searchSize = 44;
    b.local.note = 3;
    Script script([&](int action, void*, void** out) {
        if (action != 200) return 0;
        auto& list = Slot<CVArray<CZVDCUserdatRecord>>(out);
        list.Add(a);
        list.Add(b);
        return 1;
    });
    CVBundle out;
    ASSERT_EQ(1, c()->OnRecordGetAll(out));
    EXPECT_EQ(4000, out.GetInt(T("fv")));
    const CVArray<CVBundle>* set = out.GetBundleArray(T("dataset"));
    ASSERT_TRUE(set);
    ASSERT_EQ(2, set->GetSize());
    const CVBundle& first = (*set)[0];
    EXPECT_EQ(
        "control cty datatype fm id lev mapoldsize mappatchsize mapsize name note pinyin ratio searcholdsize "
        "searchpatchsize searchsize sfm status sup up ver x y ",
        Keys(first))
        << "a list entry has no head character";
    const std::map<std::string, int> wantA = {{"id", 1},           {"mapsize", 150},   {"mappatchsize", 15},
                                              {"mapoldsize", 100}, {"searchsize", 30}, {"searchpatchsize", 3},
                                              {"note", 1},         {"up", 1},          {"status", 1},
                                              {"ratio", 50},       {"control", 7},     {"sup", 0},
                                              {"cty", 2},          {"datatype", 0}};
    for (auto& kv : wantA) EXPECT_EQ(kv.second, first.GetInt(T(kv.first.c_str()))) << kv.first;
    EXPECT_EQ("alpha_p", Utf8(first.GetStringOr(T("pinyin"))));
    const CVBundle& second = (*set)[1];
    const std::map<std::string, int> wantB = {
        {"mapsize", 500}, {"mapoldsize", 500}, {"searchsize", 0}, {"searchpatchsize", 0}, {"searcholdsize", 40},
        {"note", 3},      {"up", 1},           {"sup", 1},        {"datatype", 1}};
    for (auto& kv : wantB) EXPECT_EQ(kv.second, second.GetInt(T(kv.first.c_str()))) << kv.first;

    CVBundle one;
    Script at([&](int action, void* arg, void** out) {
        if (action != 201 || *static_cast<int*>(arg) != 1) return 0;
        Slot<CZVDCUserdatRecord>(out) = a;
        return 1;
    });
    ASSERT_EQ(1, c()->OnRecordGetAt(1, one));
    EXPECT_EQ("h", Utf8(one.GetStringOr(T("headchar"))));
    EXPECT_FALSE(one.ContainsKey(T("control")));
    EXPECT_EQ(150, one.GetInt(T("mapsize")));
    CVBundle none;
    EXPECT_EQ(0, c()->OnRecordGetAt(5, none));
    EXPECT_TRUE(none.IsEmpty());

    Script empty(nullptr);
    CVBundle failed;
    EXPECT_EQ(0, c()->OnRecordGetAll(failed));
    EXPECT_EQ("fv ", Keys(failed)) << "no record array: \"fv\" alone";
}

TEST_F(Records, RecordCommandsCarryTheirArgumentsAndAnswerTheirOutcome) {
    int answer = 1;
    Script script([&](int, void*, void**) { return answer; });
    EXPECT_EQ(1, c()->OnRecordStart(8, 1, 3));
    EXPECT_EQ(1, c()->OnRecordStart(8, 0, 3));
    EXPECT_EQ(1, c()->OnRecordReload(9, 1));
    EXPECT_EQ(1, c()->OnRecordReload(9, 0));
    EXPECT_EQ(1, c()->OnRecordSuspend(4, 1, 2));
    EXPECT_EQ(1, c()->OnRecordSuspend(4, 0, 2));
    EXPECT_EQ(1, c()->OnRecordRemove(6, 0));
    EXPECT_EQ(1, c()->OnRecordRemove(6, 1));
    EXPECT_EQ(1, c()->OnRecordImport(11, 12));
    const std::vector<std::pair<int, int>> want = {{213, 3}, {204, 8}, {213, 1}, {205, 9}, {214, 2},
                                                   {206, 4}, {207, 6}, {209, 6}, {210, 12}};
    std::vector<std::pair<int, int>> got;
    for (const Sent& s : script.All()) got.push_back({s.action, s.value});
    EXPECT_EQ(want, got);

    answer = 0;
    EXPECT_EQ(0, c()->OnRecordRemove(6, 0)) << "the command failed";
    answer = -1;
    EXPECT_EQ(0, c()->OnRecordStart(8, 0, 0)) << "no engine handles it";
    answer = 7;
    EXPECT_EQ(7, c()->OnRecordAdd(3)) << "the command's own result";
    EXPECT_EQ(0, c()->OnUsrcityMsgInterval(5)) << "1 only when the command answers 1";
    answer = 1;
    EXPECT_EQ(1, c()->OnUsrcityMsgInterval(5));
}

TEST_F(Records, BackgroundKeepsTheThreadEventWhileACityDownloads) {
    // The timer's gate (event 100) belongs to the background group 1.
    auto* events = vi_map::CVThreadEventMan::GetIntance();
    for (int status : {1, 4}) {
        Script script([&](int action, void*, void** out) {
            if (action != 200) return 0;
            Slot<CVArray<CZVDCUserdatRecord>>(out).Add(UserCity(1, "a", 4));
            Slot<CVArray<CZVDCUserdatRecord>>(out).Add(UserCity(2, "b", status));
            return 1;
        });
        events->Set(1, 0);
        EXPECT_EQ(status == 1 ? 1 : 0, c()->IsLcalmapDownloading());
        c()->OnBackground();
        auto pass = std::async(std::launch::async, [events] { return events->Wait(100); });
        const bool open = pass.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
        EXPECT_EQ(status == 1, open) << "status " << status;
        c()->OnForeground();
        EXPECT_EQ(1, pass.get());
    }
}

TEST_F(Records, CitySearchReportsProvincesWithTheirChildren) {
    CZVDCDirectoryRecord province;
    province.m_nId = 10;
    province.m_strName = T("Province");
    province.m_nClass = 1;
    province.m_nSize = 1000;
    CZVDCDirectoryRecord* zip = DirCity(11, "Zip", 2, CVRect());
    zip->m_nDataType = 1;
    zip->m_nGSize = 777;
    zip->m_nSize = 5;
    CZVDCDirectoryRecord* plain = DirCity(12, "Plain", 2, CVRect());
    plain->m_nSize = 60;
    province.m_arrChildren.Add(zip);
    province.m_arrChildren.Add(plain);
    const std::map<int, int> searchSizes = {{10, 111}, {11, 222}};
    auto search = [&](void* arg, void** out) {
        auto it = searchSizes.find(static_cast<CZVDCDirectoryRecord*>(arg)->m_nId);
        if (it == searchSizes.end()) return 0;
        Slot<CZVDCDirectorySearchRecord>(out).m_nSize = it->second;
        return 1;
    };
    CVString asked;
    Script script([&](int action, void* arg, void** out) {
        if (action == 1000) return search(arg, out);
        if (action != 100) return 0;
        asked = *static_cast<CVString*>(arg);
        Slot<CVArray<CZVDCDirectoryRecord>>(out).Add(province);
        return 1;
    });
    CVBundle out;
    ASSERT_EQ(1, c()->OnSchcityGet(T("pro"), out));
    EXPECT_EQ("pro", Utf8(asked));
    const CVArray<CVBundle>* set = out.GetBundleArray(T("dataset"));
    ASSERT_TRUE(set && set->GetSize() == 1);
    const CVBundle& p = (*set)[0];
    EXPECT_EQ(111, p.GetInt(T("searchsize"))) << "from the province's own search record";
    EXPECT_EQ(1000, p.GetInt(T("mapsize")));
    EXPECT_EQ(1, p.GetInt(T("cty")));
    const CVArray<CVBundle>* children = p.GetBundleArray(T("child"));
    ASSERT_TRUE(children && children->GetSize() == 2);
    EXPECT_EQ(0, (*children)[0].GetInt(T("searchsize"))) << "data type 1";
    EXPECT_TRUE((*children)[0].ContainsKey(T("searchsize")));
    EXPECT_EQ(777, (*children)[0].GetInt(T("mapsize")));
    EXPECT_FALSE((*children)[1].ContainsKey(T("searchsize"))) << "no search record";
    EXPECT_EQ(60, (*children)[1].GetInt(T("mapsize")));

    Script none([](int, void*, void**) { return 1; });
    CVBundle untouched;
    untouched.SetInt(T("keep"), 1);
    EXPECT_EQ(0, c()->OnSchcityGet(T("zzz"), untouched)) << "no city matched";
    EXPECT_EQ("keep ", Keys(untouched));
}

TEST_F(Records, HotCitiesStartEveryEntryEmpty) {
    CZVDCDirectoryRecord first, second;
    first.m_nId = 20;
    first.m_nSize = 5;
    second.m_nId = 21;
    second.m_nSize = 6;
    Script script([&](int action, void* arg, void** out) {
        if (action == 1000) {
            if (static_cast<CZVDCDirectoryRecord*>(arg)->m_nId != 20) return 0;
            Slot<CZVDCDirectorySearchRecord>(out).m_nSize = 333;
            return 1;
        }
        if (action != 101) return 0;
        Slot<CVArray<CZVDCDirectoryRecord>>(out).Add(first);
        Slot<CVArray<CZVDCDirectoryRecord>>(out).Add(second);
        return 1;
    });
    CVBundle out;
    ASSERT_EQ(1, c()->OnHotcityGet(out));
    const CVArray<CVBundle>* set = out.GetBundleArray(T("dataset"));
    ASSERT_TRUE(set && set->GetSize() == 2);
    EXPECT_EQ(333, (*set)[0].GetInt(T("searchsize")));
    EXPECT_FALSE((*set)[1].ContainsKey(T("searchsize")));
    EXPECT_EQ("datatype frc id mapsize name ", Keys((*set)[1]));
}

class RecordsDirectory : public Records {
protected:
    void SetUp() override {
        // Two cities in a province around (10000, 20000); the second has
        // traffic data; a third only touches the square around the point.
        CZVDCDirectoryRecord province;
        province.m_nId = 30;
        province.m_nClass = 1;
        CZVDCDirectoryRecord* plain = DirCity(31, "Plain", 2, CVRect(9000, 21000, 11000, 19000));
        CZVDCDirectoryRecord* its = DirCity(32, "Traffic", 2, CVRect(10400, 20600, 12000, 19000));
        its->m_nIts = 3;
        its->m_n4k = 9;
        its->m_nX = 10;
        its->m_nY = 20;
        CZVDCDirectoryRecord* edge = DirCity(33, "Edge", 2, CVRect(10500, 21000, 12000, 19000));
        province.m_arrChildren.Add(plain);
        province.m_arrChildren.Add(its);
        province.m_arrChildren.Add(edge);
        dir.m_arrRecords.Add(province);
    }
    Script::Fn Answer() {
        return [this](int action, void*, void** out) {
            if (action != 109) return 0;
            *reinterpret_cast<CZVDCDirectory**>(out) = &dir;
            return 1;
        };
    }
    CZVDCDirectory dir;
};

TEST_F(RecordsDirectory, CityInfoByIdNeedsTheIdAndReadsChildren) {
    Script script(Answer());
    CVBundle io;
    io.SetInt(T("other"), 1);
    EXPECT_EQ(0, c()->GetCityInfoByID(io));
    EXPECT_EQ("other ", Keys(io));
    EXPECT_TRUE(script.Actions().empty());
    io.SetInt(T("cityid"), 32);
    ASSERT_EQ(1, c()->GetCityInfoByID(io));
    EXPECT_EQ("Traffic", Utf8(io.GetStringOr(T("name"))));
    EXPECT_EQ(1, io.GetInt(T("its"))) << "bit 0 of the flags";
    EXPECT_EQ(9, io.GetInt(T("4k")));
    EXPECT_EQ(10, io.GetInt(T("cx")));
    const CVBundle* bound = io.GetBundle(T("bound"));
    ASSERT_TRUE(bound);
    EXPECT_EQ(10400, bound->GetInt(T("l")));
    EXPECT_EQ(12000, bound->GetInt(T("r")));
    EXPECT_EQ(20600, bound->GetInt(T("t")));
    EXPECT_EQ(19000, bound->GetInt(T("b")));
    CVBundle missing;
    missing.SetInt(T("cityid"), 99);
    EXPECT_EQ(0, c()->GetCityInfoByID(missing));
}

TEST_F(RecordsDirectory, MapCityInfoByQueryType) {
    Script script(Answer());
    MoveTo(10000, 20000, 14);
    CVBundle its;
    its.SetString(T("querytype"), T("its"));
    ASSERT_EQ(1, c()->GetVMPMapCityInfo(its));
    EXPECT_EQ(32, its.GetInt(T("code")));
    EXPECT_EQ("Traffic", Utf8(its.GetStringOr(T("name"))));
    EXPECT_EQ(1, its.GetInt(T("rst")));

    CVBundle sat;
    sat.SetString(T("querytype"), T("sat"));
    ASSERT_EQ(1, c()->GetVMPMapCityInfo(sat));
    EXPECT_EQ(0, sat.GetInt(T("rst"))) << "no city with satellite data";
    EXPECT_FALSE(sat.ContainsKey(T("code")));

    CVBundle map;
    map.SetString(T("querytype"), T("map"));
    ASSERT_EQ(1, c()->GetVMPMapCityInfo(map));
    EXPECT_EQ(31, map.GetInt(T("code")));
    EXPECT_EQ(11, map.GetInt(T("level")));

    CVBundle other;
    other.SetString(T("querytype"), T("roads"));
    EXPECT_EQ(0, c()->GetVMPMapCityInfo(other));
    EXPECT_EQ(-1, other.GetInt(T("rst")));

    // At level 5 the view asks for provinces; a point asks for cities at
    // level 22 in the 1000-unit square around it.
    MoveTo(500000, 500000, 5);
    CVBundle point;
    point.SetString(T("querytype"), T("map"));
    point.SetDouble(T("x"), 10000.0);
    point.SetDouble(T("y"), 20000.0);
    ASSERT_EQ(1, c()->GetVMPMapCityInfo(point));
    EXPECT_EQ(1, point.GetInt(T("rst")));
    const CVArray<CVBundle>* cities = point.GetBundleArray(T("cities"));
    ASSERT_TRUE(cities);
    std::vector<int> codes;
    for (int i = 0; i < cities->GetSize(); ++i) codes.push_back((*cities)[i].GetInt(T("code")));
    EXPECT_EQ((std::vector<int>{31, 32}), codes) << "33 starts at the square's edge";
    CVBundle far;
    far.SetString(T("querytype"), T("map"));
    ASSERT_EQ(1, c()->GetVMPMapCityInfo(far));
    EXPECT_EQ(-1, far.GetInt(T("rst"))) << "nothing at the view";
    // A point that is no number, infinite or beyond whole map units is refused.
    const double inf = std::numeric_limits<double>::infinity();
    const double badPoints[][2] = {{std::nan(""), 20000.0}, {10000.0, inf}, {-inf, 20000.0}, {1e300, 20000.0},
                                   {10000.0, -3e9}};
    for (const auto& p : badPoints) {
        CVBundle bad;
        bad.SetString(T("querytype"), T("map"));
        bad.SetDouble(T("x"), p[0]);
        bad.SetDouble(T("y"), p[1]);
        EXPECT_EQ(0, c()->GetVMPMapCityInfo(bad)) << p[0] << ", " << p[1];
        EXPECT_EQ(-1, bad.GetInt(T("rst"))) << p[0] << ", " << p[1];
        EXPECT_FALSE(bad.ContainsKey(T("cities"))) << p[0] << ", " << p[1];
    }
    MoveTo(10000, 20000, 14);
}

TEST_F(Records, HotMapQuerySendsTheViewBoundInACopy) {
    CVBundle seen;
    int answer = 1;
    Script script([&](int action, void* arg, void**) {
        if (action != 116) return 0;
        seen = *static_cast<CVBundle*>(arg);
        return answer;
    });
    MoveTo(10000, 20000, 14);
    CVBundle in;
    in.SetInt(T("mine"), 4);
    const CVBundle before = in;
    ASSERT_EQ(1, c()->GetHotMapCityInfo(in));
    EXPECT_TRUE(in == before) << "the caller's bundle is unchanged";
    const CMapStatus s = c()->GetMapStatus(0);
    int l = s.geoBound[0].x, r = l, t = s.geoBound[0].y, b = t;
    for (const CVPoint& p : s.geoBound) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        t = std::max(t, p.y);
        b = std::min(b, p.y);
    }
    EXPECT_LT(l, r);
    EXPECT_EQ(4, seen.GetInt(T("mine")));
    EXPECT_EQ(l, seen.GetInt(T("left")));
    EXPECT_EQ(r, seen.GetInt(T("right")));
    EXPECT_EQ(t, seen.GetInt(T("top")));
    EXPECT_EQ(b, seen.GetInt(T("bottom")));
    for (int a : {0, -1}) {
        answer = a;
        EXPECT_EQ(0, c()->GetHotMapCityInfo(in)) << a;
    }
}

TEST_F(Records, CachesByLayerType) {
    std::map<int, int> answers = {{650, 40}, {660, 2}, {301, 9}};
    Script script([&](int action, void*, void**) { return answers.count(action) ? answers[action] : -1; });
    EXPECT_EQ(42, c()->GetCacheSize(static_cast<EN_MAPLAYER_TYPE>(7)));
    EXPECT_EQ(9, c()->GetCacheSize(static_cast<EN_MAPLAYER_TYPE>(1)));
    EXPECT_EQ(0, c()->GetCacheSize(static_cast<EN_MAPLAYER_TYPE>(5)));
    EXPECT_EQ(0, c()->GetCacheSize(static_cast<EN_MAPLAYER_TYPE>(6))) << "unhandled: nothing cached";
    EXPECT_EQ((std::vector<int>{650, 660, 301, 800}), script.Actions());

    Script clean(nullptr);
    EXPECT_EQ(1, c()->CleanCache(static_cast<EN_MAPLAYER_TYPE>(4)));
    EXPECT_TRUE(clean.Actions().empty());
    EXPECT_EQ(1, c()->CleanCache(static_cast<EN_MAPLAYER_TYPE>(7)));
    EXPECT_EQ(1, c()->CleanCache(static_cast<EN_MAPLAYER_TYPE>(5)));
    EXPECT_EQ(1, c()->CleanCache(static_cast<EN_MAPLAYER_TYPE>(1)));
    EXPECT_EQ((std::vector<int>{661, 651, 702, 711, 707, 302, 1301}), clean.Actions());

    answers = {{303, 1}, {502, 1}, {405, 1}, {802, 1}, {902, 1}, {652, -1}, {662, -1}, {1302, 1}, {1402, 1}};
    Script save([&](int action, void*, void**) { return answers[action]; });
    EXPECT_EQ(1, c()->SaveCache()) << "commands nobody handles are skipped";
    EXPECT_EQ((std::vector<int>{303, 502, 405, 802, 902, 652, 662, 1302, 1402}), save.Actions());
    answers[303] = 0;
    EXPECT_EQ(0, c()->SaveCache()) << "a handled save failed";
}

// The requests the server saw since the last call.
std::vector<vitest::HttpRequest> NewRequests(size_t& seen) {
    std::vector<vitest::HttpRequest> all = W().server->requests();
    std::vector<vitest::HttpRequest> out(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    seen = all.size();
    return out;
}

std::string WithoutTime(const std::string& s) {
    const size_t at = s.find("&ctm=");
    if (at == std::string::npos) return s;
    const size_t end = s.find('&', at + 1);
    return s.substr(0, at) + (end == std::string::npos ? "" : s.substr(end));
}

std::string PhoneInfo(int extra) {
    void* out = nullptr;
    EXPECT_EQ(V_S_OK, _tavmo_framework::IVCommonMemCacheFactory::CreateInstance(
                          CVString(_tavmo_framework::kCommonMemCacheInterfaceId), &out));
    auto* cache = static_cast<_tavmo_framework::IVCommonMemCacheInterface*>(out);
    CVString text;
    EXPECT_EQ(1, cache->GetPhoneInfoUrl(text, 1, 0, extra));
    cache->Release();
    return WithoutTime(Utf8(text));
}

std::string PythonSignature(const std::string& text) {
    // One file a process: suites of several build trees may run at once.
    const std::string path = testing::TempDir() + "records_sign_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    return vitest::CommandOutput(
        "python3 -c \"import hmac,hashlib,sys; "
        "print(hmac.new(sys.argv[1].encode(), open(sys.argv[2],'rb').read(), "
        "hashlib.sha256).hexdigest(), end='')\" " +
        std::string(kSignKey) + " " + path);
}

class Statistics : public Records {
protected:
    void SetUp() override {
        const std::string host = "http://127.0.0.1:" + std::to_string(W().server->port());
        CLBSStatisticsManager::SetServiceHosts(T(host.c_str()), T(host.c_str()));
        CLBSStatisticsManager::SetUsageStatsEnabled(1);
        // The poster's one client takes a new request only once the former
        // one has ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        NewRequests(seen);
    }
    void TearDown() override {
        CLBSStatisticsManager::SetUsageStatsEnabled(0);
        CLBSStatisticsManager::SetServiceHosts(CVString(), CVString());
    }
    int Reinit() {
        CVBundle b, view;
        view.SetInt(T("cx"), kSize);
        view.SetInt(T("cy"), kSize);
        b.SetBundle(T("viewsize"), view);
        return c()->Init(b);
    }
    size_t seen = 0;
};

TEST_F(Statistics, InitSendsTheMapLoadReport) {
    ASSERT_EQ(1, Reinit());
    ASSERT_TRUE(vitest::WaitFor([&] { return W().server->requests().size() > seen; }));
    std::vector<vitest::HttpRequest> got = NewRequests(seen);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("GET", got[0].method);
    EXPECT_EQ("/imap/sdk/tj?qt=vmap" + PhoneInfo(0), WithoutTime(got[0].target));
    EXPECT_NE(std::string::npos, got[0].target.find("&ctm="));
}

TEST_F(Statistics, IndoorMapOnSendsASignedFeatureReport) {
    c()->ShowBaseIndoorMap(1);
    ASSERT_TRUE(vitest::WaitFor([&] { return W().server->requests().size() > seen; }));
    std::vector<vitest::HttpRequest> got = NewRequests(seen);
    ASSERT_EQ(1u, got.size());
    const std::string prefix = "/sdkproxy/lbs_androidsdk/statistics/v1/?";
    ASSERT_EQ(0u, got[0].target.compare(0, prefix.size(), prefix)) << got[0].target;
    const std::string rest = got[0].target.substr(prefix.size());
    const size_t sign = rest.rfind("&sign=");
    ASSERT_NE(std::string::npos, sign);
    const std::string query = rest.substr(0, sign);
    EXPECT_EQ("qt=indoormap" + PhoneInfo(1), WithoutTime(query));
    const std::string signature = rest.substr(sign + 6);
    EXPECT_EQ(64u, signature.size());
    EXPECT_EQ(PythonSignature(query), signature);

    c()->ShowBaseIndoorMap(2);
    c()->ShowBaseIndoorMap(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(NewRequests(seen).empty()) << "only switching it on reports";
}

TEST_F(Statistics, NothingIsSentWhileOffOrToAPlainRemoteHost) {
    CLBSStatisticsManager::SetUsageStatsEnabled(0);
    ASSERT_EQ(1, Reinit());
    c()->ShowBaseIndoorMap(1);
    CLBSStatisticsManager::SetUsageStatsEnabled(1);
    const std::string remote = "http://192.0.2.1:" + std::to_string(W().server->port());
    CLBSStatisticsManager::SetServiceHosts(T(remote.c_str()), T(remote.c_str()));
    ASSERT_EQ(1, Reinit());
    c()->ShowBaseIndoorMap(1);
    CVUrlUtility::SetSignKey(nullptr);
    const std::string host = "http://127.0.0.1:" + std::to_string(W().server->port());
    CLBSStatisticsManager::SetServiceHosts(T(host.c_str()), T(host.c_str()));
    c()->ShowBaseIndoorMap(1);  // no signature
    CVUrlUtility::SetSignKey(kSignKey);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(NewRequests(seen).empty());

    const struct {
        const char* host;
        bool ok;
    } hosts[] = {{"https://stats.example.com", true},
                 {"https://stats.example.com:8443", true},
                 {"http://127.0.0.1:80", true},
                 {"http://localhost", true},
                 {"http://[::1]:9", true},
                 {"http://stats.example.com", false},
                 {"http://127.0.0.1.example.com", false},
                 {"https://a.example/path", false},
                 {"https://user@a.example", false},
                 {"ftp://127.0.0.1", false},
                 {"", false},
                 {"https://", false}};
    for (const auto& h : hosts) EXPECT_EQ(h.ok, CLBSStatisticsManager::IsAcceptedHost(T(h.host))) << h.host;
}

TEST_F(Statistics, APoolWithoutClientSendsNothingAndUnInitReleasesOnlyTheCache) {
    auto* pool = _tavmo_framework::CVHttpClientPool::GetInstance();
    const int maxLent = _tavmo_framework::CVHttpClientPool::GetMaxLent();
    _tavmo_framework::CVHttpClientPool::SetMaxLent(pool->GetLentCount());
    void* out = nullptr;
    ASSERT_EQ(V_S_OK, _tavmo_framework::IVCommonMemCacheFactory::CreateInstance(
                          CVString(_tavmo_framework::kCommonMemCacheInterfaceId), &out));
    auto* cache = static_cast<_tavmo_framework::IVCommonMemCacheInterface*>(out);
    auto refs = [](auto* component) {
        component->AddRef();
        return component->Release();
    };
    const int cacheRefs = refs(cache), poolRefs = refs(pool);
    {
        CLBSStatisticsManager stats;
        stats.Init();
        EXPECT_EQ(cacheRefs + 1, refs(cache));
        EXPECT_EQ(poolRefs + 1, refs(pool));
        stats.PostStatInfo();
        stats.PostStatInfo(STATINFO_INDOORMAP);
        stats.UnInit();
        EXPECT_EQ(cacheRefs, refs(cache));
        EXPECT_EQ(poolRefs + 1, refs(pool)) << "without a client the pool is kept";
        pool->Release();
    }
    _tavmo_framework::CVHttpClientPool::SetMaxLent(maxLent);
    cache->Release();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(NewRequests(seen).empty());
}

TEST_F(Statistics, ASecondInitDuringASendGivesBackTheClientOnlyAfterTheSend) {
    vitest::HttpServer own;  // this test's requests stay off the suite's server
    const std::string host = "http://127.0.0.1:" + std::to_string(own.port());
    CLBSStatisticsManager::SetServiceHosts(T(host.c_str()), T(host.c_str()));
    auto* pool = _tavmo_framework::CVHttpClientPool::GetInstance();
    CLBSStatisticsManager stats;
    stats.Init();
    const int lent = pool->GetLentCount();
    int lentDuringSend = -1;
    // Another Init lands between the send taking its client and using it.
    stats.SetSendHookForTest([&] {
        stats.Init();
        lentDuringSend = pool->GetLentCount();
    });
    stats.PostStatInfo();
    stats.SetSendHookForTest(nullptr);
    EXPECT_EQ(lent + 1, lentDuringSend) << "the sending client stays lent while it is used";
    EXPECT_EQ(lent, pool->GetLentCount()) << "and goes back once the send is done";
    stats.UnInit();
    EXPECT_EQ(lent - 1, pool->GetLentCount());
}

class Timing : public Records {};

TEST_F(Timing, PerformanceRecordsNeedLevels13To15AndAtMostThreeBursts) {
    const struct {
        float level;
        int want;
    } rows[] = {{12.5f, 1}, {15.49f, 1}, {12.49f, 0}, {15.5f, 0}, {14.0f, 1}};
    for (const auto& r : rows) {
        MoveTo(10000, 20000, r.level);
        EXPECT_EQ(r.want, c()->IsNeedPsStatis()) << r.level;
    }
    W().perf.Take();
    CVTestClock::Freeze();
    // An animated move at level 14 over 1000 ms: one begin, an append per
    // frame, one end.
    auto burst = [&](double toX) {
        CMapStatus s = c()->GetMapStatus(0);
        s.centerX = toX;
        c()->SetMapStatus(s, 1, 1000, 0);
        int frames = 0;
        while (c()->IsAnimationRunning() && frames < 100) {
            CVTestClock::Advance(50);
            c()->Draw();
            ++frames;
        }
        return frames;
    };
    const int frames = burst(10800);
    const CMapStatus end = c()->GetMapStatus(0);
    std::vector<std::string> got = W().perf.Take();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ("B:101:2:1,14,10000,20000", got.front());
    EXPECT_EQ("E:101:2:1,14," + std::to_string(static_cast<unsigned>(end.centerX)) + ",20000", got.back());
    EXPECT_EQ(static_cast<size_t>(frames), got.size() - 2);
    for (size_t i = 1; i + 1 < got.size(); ++i) EXPECT_EQ("A:101:2:1", got[i]) << i;
    EXPECT_EQ(1, c()->GetPerfCounter());

    // A drag arms it the same way; a single frame is too short for an end.
    c()->DragMap(CVPoint(100, 100), CVPoint(110, 100), 0, 0, 0);
    const CMapStatus dragged = c()->GetMapStatus(0);
    CVTestClock::Advance(50);
    c()->Draw();
    got = W().perf.Take();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ("B:101:2:1,14," + std::to_string(static_cast<unsigned>(dragged.centerX)) + "," +
                  std::to_string(static_cast<unsigned>(dragged.centerY)),
              got[0]);
    EXPECT_EQ("A:101:2:1", got[1]);
    c()->Draw();
    EXPECT_TRUE(W().perf.Take().empty()) << "disarmed";

    burst(10000);
    burst(10800);
    EXPECT_EQ(3, c()->GetPerfCounter());
    EXPECT_EQ(0, c()->IsNeedPsStatis()) << "after three bursts";
    W().perf.Take();
    burst(10000);
    EXPECT_TRUE(W().perf.Take().empty());
    CVTestClock::Unfreeze();
}

}  // namespace
