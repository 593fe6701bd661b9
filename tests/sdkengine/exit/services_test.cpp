// The service globals of the platform, network and base layers as a fresh
// process finds them: one row per global with its owner (rows an owner's
// suite pins already are listed only).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "exit_support.h"
#include "support/vitest/http_recorder.h"
#include "support/vitest/http_server.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/android/JavaObjectBase.h"
#include "vi/vos/vsi/android/VCompass.h"
#include "vi/vos/vsi/android/VGpsMan.h"

namespace exittest {
namespace {

using _tavmo_vi::CVString;

template <class T>
bool AllZero(const T& value) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&value);
    for (size_t i = 0; i < sizeof value; ++i)
        if (p[i]) return false;
    return true;
}

struct ServiceRow {
    const char* owner;
    const char* name;
    std::function<std::string()> check;  // "" when it holds its load state; null: listed only
};

TEST(ServiceGlobalsTest, GlobalsHoldTheirLoadState) {
    EXIT_CHILD_ONLY();
    using namespace _tavmo_vi;
    const ServiceRow rows[] = {
        {"GPS", "CVGpsMan::m_GpsLastDetailInfo",
         [] {
             vi_map::CVGpsDetailInfo info = vi_map::CVGpsMan::GetLastLocation();
             if (info.nState != 1) return std::string("leading field not 1");
             info.nState = 0;
             return AllZero(info) ? std::string() : std::string("a field not 0");
         }},
        {"compass", "CVCompass::m_CompassInfo",
         // Read as it stands: nothing writes it before the compass starts.
         [] {
             const vi_map::tagCompassInfo& info = vi_map::CVCompass::m_CompassInfo;
             return info.state == 0 && info.heading == 0.0f && info.accuracy == 0 ? "" : "not zeros";
         }},
        {"Java objects", "JavaObjectBase tables",
         [] {
             return JavaObjectBase::GetJClass("java/util/ArrayList") == nullptr &&
                            JavaObjectBase::GetMethodID("java/util/ArrayList", "add") == nullptr
                        ? ""
                        : "filled before Init";
         }},
        {"statistics", "CStatistic callbacks",
         [] {
             // Unassigned: the three forms do nothing.
             vi_navi::CStatistic::AddCoreStatistic(vi_navi::NAVI_STAT_MAP_FPS, 1);
             vi_navi::CStatistic::AddCoreStatistic(vi_navi::NAVI_STAT_MAP_FPS, 1.5);
             vi_navi::CStatistic::AddCoreStatistic(vi_navi::NAVI_STAT_MAP_FPS, CVString("x"), 1);
             return "";
         }},
        {"string cipher", "g_password (VSK_CIPHER_DEFAULT_KEY)",
         [] {
             CVString secret, byEmpty, byDefault;
             if (!encrypt(CVString("hello"), secret, CVStartupDefaults::GetKeyString(VSK_CIPHER_DEFAULT_KEY)))
                 return "no cipher text";
             const bool ok = decrypt(byEmpty, secret, CVString()) &&
                             decrypt(byDefault, secret, CVStartupDefaults::GetKeyString(VSK_CIPHER_DEFAULT_KEY));
             return ok && byEmpty == byDefault && byEmpty == CVString("hello") ? "" : "the keys differ";
         }},
        {"shaders", "str_PositionTextureColorPreMultiply_vert",
         [] {
             return std::strcmp(str_PositionTextureColorPreMultiply_vert, str_PositionTextureColor_vert) == 0
                        ? ""
                        : "another text";
         }},
        // Partner keys and the user-sync salt are the settings
        // VSK_PARTNER_KEY_ROLDE, VSK_PARTNER_KEY_KEVRANT and VSK_USYNC_SALT;
        // the bridge and parameter-cache suites pin them.
        {"parameter cache", "g_passwordrolde, g_passwordkevrant", nullptr},
        {"bridge", "g_usyncSalt", nullptr},
        // Timers (50 and 20 slots), the request-job table and manager, the
        // curl client's thread pool, the monitor's lock: their suites pin them.
        {"timers", "vi_map::CVTimer, vi_navi::CVTimer", nullptr},
        {"HTTP", "g_RequestJobMan, s_cThreadPool", nullptr},
    };
    for (const ServiceRow& row : rows) {
        if (row.check) {
            EXPECT_EQ(row.check(), "") << row.owner << ": " << row.name;
        }
    }
}

TEST(ServiceGlobalsTest, RequestHeadersAppearOnlyOnceSet) {
    EXIT_CHILD_ONLY();
    using _tavmo_vi::vi_map::CVHttpClient;
    vitest::HttpServer server;
    std::mutex lock;
    std::vector<vitest::HttpRequest> seen;
    server.Route("/h", [&](const vitest::HttpRequest& r) {
        std::lock_guard<std::mutex> hold(lock);
        seen.push_back(r);
        return vitest::MakeReply(200, "ok");
    });
    CVHttpClient::StartSocketProc();
    CVHttpClient::ReqRunningEnable();
    auto get = [&](unsigned id) {
        vitest::HttpRecorder rec;
        auto client = std::make_unique<CVHttpClient>();
        ASSERT_EQ(client->Init(1, 204800), 1);
        client->AttachHttpEventObserver(&rec);
        CVString url(server.Url("/h").c_str());
        ASSERT_EQ(client->RequestGet(url, id, 1, 1), 1);
        ASSERT_TRUE(rec.WaitEnds());
    };
    get(1);
    CVString runtime("r1"), abtest("t1");
    CVHttpClient::SetAppRuntime(runtime);
    CVHttpClient::SetABTest(abtest);
    get(2);
    std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(seen.size(), 2u);
    for (const char* name : {"app-runtime", "abtest", "auth"}) EXPECT_EQ(seen[0].headers.count(name), 0u) << name;
    EXPECT_EQ(seen[1].Header("app-runtime"), "r1");
    EXPECT_EQ(seen[1].Header("abtest"), "t1");
}

TEST(ServiceGlobalsTest, FreshProcessesFindTheLoadState) {
    if (InChild()) GTEST_SKIP() << "the parent of the fresh processes";
    for (const char* test :
         {"ServiceGlobalsTest.GlobalsHoldTheirLoadState", "ServiceGlobalsTest.RequestHeadersAppearOnlyOnceSet"})
        ExpectPassesInChild(test);
}

}  // namespace
}  // namespace exittest
