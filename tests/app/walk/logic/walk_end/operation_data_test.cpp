// Operation data of a walk, its two-level signatures (held to python's md5,
// openssl's DES-ECB, base64 and urllib's quote) and the integral uploads
// through a host component.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "app/walk/guidance/util/walk_service_hosts.h"
#include "app/walk/panodata/PanoDataEngine.h"
#include "support/walkengine/engine_peer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUrlUtility.h"
#include "walk_end_fixture.h"

using namespace walk_navi;
using namespace walkendtest;
using vitest::Utf8;

namespace {

const char kServerTime[] = "20261216053012";

// The host's integral component: keeps what it was given.
class RecordingIntegral : public IVIntegralInterface {
public:
    VHRESULT QueryInterface(const CVString&, void**) override { return V_E_NOINTERFACE; }
    int Release() override { return 1; }
    int AddRef() override { return 1; }
    int PostIntegralData(const CVBundle& request, const CVString& url) override {
        std::lock_guard<std::mutex> hold(lock);
        ++calls;
        last = request;
        lastUrl = Utf8(url);
        return answer;
    }
    std::mutex lock;
    std::atomic<int> calls{0};
    CVBundle last;
    std::string lastUrl;
    int answer = 7;
};

class WalkEndOperationData : public WalkEndTest {
protected:
    void SetUp() override {
        WalkEndTest::SetUp();
        peer.reset(new CNaviGuidanceControlPeer(guidance));
        peer->SetServerTime(kServerTime);
    }
    void TearDown() override {
        _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
        CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "");
        peer.reset();
        WalkEndTest::TearDown();
    }
    WalkCount& Count() { return CNaviEngineControlPeer::WalkCountOf(Control()->Engine()); }
    CVBundle OperationData() {
        CVBundle b;
        EXPECT_EQ(Control()->AddOperationData(b), 1);
        return b;
    }
    std::unique_ptr<CNaviGuidanceControlPeer> peer;
};

TEST_F(WalkEndOperationData, StandardUriJoinsStringValuesInOrder) {
    CVBundle b;
    b.SetString(CVString("b"), CVString("x y/&=\xc3\xbc"));
    b.SetInt(CVString("n"), 5);
    b.SetString(CVString("a"), CVString(""));
    CVString out;
    EXPECT_EQ(_tavmo_vi::CVUrlUtility::STDUri(b, out, 1), 1);
    EXPECT_EQ(Utf8(out), "b=x%20y%2F%26%3D%C3%BC&a=");
    EXPECT_EQ(_tavmo_vi::CVUrlUtility::STDUri(b, out, 0), 1);
    EXPECT_EQ(Utf8(out), "b=x y/&=\xc3\xbc&a=");
    EXPECT_EQ(_tavmo_vi::CVUrlUtility::STDUri(CVBundle(), out, 1), 1);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(WalkEndOperationData, WeightFollowsNetworkCardRtAndCheatWeight) {
    struct Row {
        int rt, card, net;
        float cheat;
        const char* wgt;
    } rows[] = {
        {1, 0, 2, 1.0f, "24"},  {0, 1, 0, 1.0f, "100"}, {0, 0, 0, 1.0f, "50"},  {1, 1, 0, 1.0f, "80"},
        {1, 1, 2, 1.0f, "48"},  {0, 1, 2, 0.5f, "30"},  {0, 1, 0, NAN, "100"},  {0, 1, 0, 1e30f, "2147483647"},
    };
    for (const Row& r : rows) {
        _NE_PhoneConfig_t phone{};
        phone.first = r.rt;
        phone.second = r.card;
        std::strcpy(phone.name, "pixel");
        NL_Guidance_SetPhoneConfig(guidance, phone);
        NL_Guidance_SetCheatWeight(guidance, r.cheat);
        peer->SetNetStatus(r.net);
        CVBundle b = OperationData();
        EXPECT_EQ(Str(b, "wgt"), r.wgt) << "rt " << r.rt << " card " << r.card << " net " << r.net;
        EXPECT_EQ(Str(b, "rt"), std::to_string(r.rt));
        EXPECT_EQ(Str(b, "card"), std::to_string(r.card));
        EXPECT_EQ(Str(b, "os"), "pixel");
    }
}

TEST_F(WalkEndOperationData, WalkFactsOnlyUpTo29Metres) {
    // Values a float holds exactly.
    _NE_Pos_t start{1048576.0, 524288.5}, dest{2097152.0, 262144.25};
    peer->SetRouteEnds(start, dest);
    ASSERT_NE(NL_Guidance_StartWalkRecord(guidance, CVString("walker")), 0);
    Count().AddNaviDist(29.25 - Count().GetNaviDist());
    CVBundle b = OperationData();
    std::vector<std::string> keys;
    for (const auto& p : Pairs(b)) keys.push_back(p.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"rptime", "durtime", "meter", "rt", "card", "wgt", "os", "sp", "ep",
                                              "open", "onroute", "speed", "rctime", "bguide"}));
    EXPECT_EQ(Str(b, "rptime"), kServerTime);
    EXPECT_EQ(Str(b, "meter"), "29");
    EXPECT_EQ(Str(b, "os"), "unknown");
    EXPECT_EQ(Str(b, "sp"), "1048576.000000,524288.500000");
    EXPECT_EQ(Str(b, "ep"), "2097152.000000,262144.250000");
    EXPECT_EQ(Str(b, "rctime"), "1500000000");
    EXPECT_EQ(Str(b, "speed"), "0.000000");
    const unsigned elapsed = V_GetTickCount() - _tavmo_framework::CVPanoDataEngine::GetRoutePlanClientTime();
    EXPECT_EQ(Str(b, "durtime"), std::to_string(elapsed / 1000));

    Count().AddNaviDist(1.0);  // 30.25
    CVBundle c = OperationData();
    EXPECT_EQ(Str(c, "meter"), "30");
    for (const char* k : {"open", "onroute", "speed", "rctime"}) EXPECT_EQ(Str(c, k), "<absent>") << k;
    EXPECT_EQ(Str(c, "bguide"), Str(b, "bguide"));
    NL_Guidance_StopWalkRecord(guidance);
}

TEST_F(WalkEndOperationData, SignaturesMatchThePythonSigner) {
    // The private level over a host bundle.
    CVBundle host;
    host.SetString(CVString("cuid"), CVString("c u/\xc3\xbc"));
    host.SetString(CVString("opntype"), CVString("7"));
    CVString sign, des;
    ASSERT_EQ(Control()->GetNormalWalkPrivateSignDes(host, sign, des), 1);
    Oracle p = Sign(Pairs(host), kAppKey, kPrivateTemplate, kServerTime);
    ASSERT_FALSE(p.sign.empty()) << "python signer";
    EXPECT_EQ(p.key, "P5#tK30!");
    EXPECT_EQ(Utf8(sign), p.sign);
    EXPECT_EQ(Utf8(des), p.des);

    // Both levels: the operation data signed privately, its cipher as
    // "keycontent", then the host bundle with the operation key.
    CVBundle outer(host);
    ASSERT_EQ(NL_Guidance_GetOperationDataSignDes(guidance, outer, sign, des), 1);
    Oracle inner = Sign(Pairs(OperationData()), kAppKey, kPrivateTemplate, kServerTime);
    auto pairs = Pairs(host);
    pairs.push_back({"keycontent", inner.des});
    Oracle o = Sign(pairs, kAppKey, kOperationDesKey);
    EXPECT_EQ(Str(outer, "keycontent"), inner.des);
    EXPECT_EQ(Utf8(sign), o.sign);
    EXPECT_EQ(Utf8(des), o.des);
    CVString sign2, des2;
    CVBundle again(host);
    ASSERT_EQ(NL_Guidance_GetNormalWalkSignDes(guidance, again, sign2, des2), 1);
    EXPECT_EQ(Utf8(sign2), o.sign);
}

TEST_F(WalkEndOperationData, AfterTheWalkSignsTheKeptTexts) {
    ASSERT_NE(NL_Guidance_StartWalkRecord(guidance, CVString("walker")), 0);
    CVString sign, des;
    ASSERT_EQ(NL_GetOperationDataSignDes(CVBundle(), sign, des), 1);
    Oracle empty = Sign({{"rptime", ""}, {"keycontent", ""}}, kAppKey, kOperationDesKey);
    EXPECT_EQ(empty.text, "rptime=&keycontent=");
    EXPECT_EQ(Utf8(sign), empty.sign);
    EXPECT_EQ(Utf8(des), empty.des);

    CVString privateSign, privateDes;
    ASSERT_EQ(Control()->GetOperationPrivateSignDes(privateSign, privateDes), 1);
    NL_Guidance_StopWalkRecord(guidance);
    CVBundle host;
    host.SetString(CVString("cuid"), CVString("abc"));
    ASSERT_EQ(NL_GetOperationDataSignDes(host, sign, des), 1);
    Oracle kept = Sign({{"cuid", "abc"}, {"rptime", kServerTime}, {"keycontent", Utf8(privateDes)}}, kAppKey,
                       kOperationDesKey);
    EXPECT_EQ(Utf8(sign), kept.sign);
    EXPECT_EQ(Utf8(des), kept.des);
}

TEST_F(WalkEndOperationData, NothingSignedWithoutItsInputs) {
    const CVString keep("untouched");
    auto untouched = [&](int result, const CVString& s, const CVString& d) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Utf8(s), "untouched");
        EXPECT_EQ(Utf8(d), "untouched");
    };
    CVBundle full;
    full.SetString(CVString("cuid"), CVString("abc"));
    {
        SCOPED_TRACE("empty bundle, server time 123");
        peer->SetServerTime("123");
        CVBundle empty;
        CVString s(keep), d(keep);
        untouched(Control()->GetNormalWalkPrivateSignDes(empty, s, d), s, d);
    }
    {
        SCOPED_TRACE("server time of 4 characters");
        peer->SetServerTime("1234");
        CVString s(keep), d(keep);
        untouched(Control()->GetNormalWalkPrivateSignDes(full, s, d), s, d);
        CVBundle outer(full);
        untouched(Control()->GetOperationDataSignDes(outer, s, d), s, d);
        EXPECT_EQ(Str(outer, "keycontent"), "<absent>");
    }
    peer->SetServerTime(kServerTime);
    for (auto key : {_tavmo_vi::VSK_WALK_APP_KEY, _tavmo_vi::VSK_WALK_PRIVATE_DES_TEMPLATE}) {
        SCOPED_TRACE(key);
        CVStartupDefaults::ResetKey(key);
        CVString s(keep), d(keep);
        untouched(Control()->GetNormalWalkPrivateSignDes(full, s, d), s, d);
        CVBundle outer(full);
        untouched(NL_Guidance_GetOperationDataSignDes(guidance, outer, s, d), s, d);
        ASSERT_TRUE(CVStartupDefaults::SetKey(key, key == _tavmo_vi::VSK_WALK_APP_KEY ? kAppKey : kPrivateTemplate));
    }
    {
        SCOPED_TRACE("no operation DES key");
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_OPERATION_DES_KEY);
        CVString s(keep), d(keep);
        untouched(NL_GetOperationDataSignDes(full, s, d), s, d);
    }
    {
        SCOPED_TRACE("a control without engine");
        void* bare = nullptr;
        ASSERT_EQ(NL_Guidance_Create(&bare), 0);
        CVString s(keep), d(keep);
        untouched(static_cast<CNaviGuidanceControl*>(bare)->GetNormalWalkPrivateSignDes(full, s, d), s, d);
        CVBundle b;
        EXPECT_EQ(static_cast<CNaviGuidanceControl*>(bare)->AddOperationData(b), 0);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(NL_Guidance_StartWalkRecord(bare, CVString("x")), 0);
        EXPECT_EQ(NL_Guidance_StopWalkRecord(bare), 0);
        NL_Guidance_Release(bare);
    }
    CVString s(keep), d(keep);
    untouched(NL_Guidance_GetOperationDataSignDes(nullptr, full, s, d), s, d);
    EXPECT_EQ(NL_Guidance_StartWalkRecord(nullptr, CVString("x")), 0);
    EXPECT_EQ(NL_Guidance_StopWalkRecord(nullptr), 0);
}

TEST_F(WalkEndOperationData, KeysOfTheWrongFormAreRefused) {
    struct Row {
        _tavmo_vi::VStartupKey key;
        const char* value;
        bool ok;
    } rows[] = {
        {_tavmo_vi::VSK_WALK_APP_KEY, "0123456789ABCDEF0123456789abcdef", false},
        {_tavmo_vi::VSK_WALK_APP_KEY, "0123456789abcdef", false},
        {_tavmo_vi::VSK_WALK_OPERATION_DES_KEY, "Op3r-ey9", false},
        {_tavmo_vi::VSK_WALK_OPERATION_DES_KEY, "Op3rKey", false},
        {_tavmo_vi::VSK_WALK_PRIVATE_DES_TEMPLATE, "Pv#tK3y!!", false},
        {_tavmo_vi::VSK_WALK_OPERATION_BASE, "https://ops.example.com", true},
        {_tavmo_vi::VSK_WALK_OPERATION_BASE, "https://ops example.com", false},
    };
    for (const Row& r : rows) EXPECT_EQ(CVStartupDefaults::SetKey(r.key, r.value), r.ok) << r.value;
}

class WalkEndIntegral : public WalkEndOperationData {
protected:
    void SetUp() override {
        WalkEndOperationData::SetUp();
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_OPERATION_BASE, "http://127.0.0.1:8"));
    }
    RecordingIntegral component;
};

TEST_F(WalkEndIntegral, RequestIdsRunUpTo65534ThenStartAgain) {
    unsigned id = 0;
    ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString(), CVBundle(), id), 7);
    ASSERT_GE(id, 4096u);
    ASSERT_LE(id, 65534u);
    EXPECT_EQ(Str(component.last, "reqid"), std::to_string(id));
    unsigned previous = id;
    bool wrapped = false;
    for (int i = 0; i < 61440 && !wrapped; ++i) {
        NL_UploadOperationIntegral(&component, 0, CVString(), CVBundle(), id);
        if (previous == 65534u) {
            EXPECT_EQ(id, 4096u);
            wrapped = true;
        } else {
            ASSERT_EQ(id, previous + 1);
        }
        previous = id;
    }
    EXPECT_TRUE(wrapped);
    NL_UploadOperationIntegral(&component, 0, CVString(), CVBundle(), id);
    EXPECT_EQ(id, 4097u);

    // Two threads never get one id.
    std::vector<unsigned> a(3000), b(3000);
    auto run = [this](std::vector<unsigned>& out) {
        for (unsigned& v : out) NL_UploadOperationIntegral(&component, 0, CVString(), CVBundle(), v);
    };
    std::thread t1(run, std::ref(a)), t2(run, std::ref(b));
    t1.join();
    t2.join();
    std::set<unsigned> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 6000u);
}

TEST_F(WalkEndIntegral, UserKeyOnlyWhenTheBundleHasNone) {
    struct Row {
        const char* existing;  // null: none
        const char* userKey;
        const char* sent;
    } rows[] = {{"kept", "new", "kept"}, {nullptr, "new", "new"}, {nullptr, "", "<absent>"}, {"", "new", ""}};
    for (const Row& r : rows) {
        CVBundle b;
        b.SetString(CVString("cuid"), CVString("abc"));
        if (r.existing) b.SetString(CVString("zquss"), CVString(r.existing));
        unsigned id = 0;
        ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString(r.userKey), b, id), 7);
        EXPECT_EQ(Str(component.last, "zquss"), r.sent) << r.userKey;
        EXPECT_EQ(Str(component.last, "cuid"), "abc");
    }
}

TEST_F(WalkEndIntegral, SendsTheTextsOfTheLastWalkRecord) {
    unsigned id = 0;
    ASSERT_NE(NL_Guidance_StartWalkRecord(guidance, CVString("walker")), 0);
    ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString("user"), CVBundle(), id), 7);
    EXPECT_EQ(component.lastUrl, "http://127.0.0.1:8/navi/save");
    EXPECT_EQ(Str(component.last, "keycontent"), "");
    EXPECT_EQ(Str(component.last, "rptime"), "");

    CVString privateSign, privateDes;
    ASSERT_EQ(Control()->GetOperationPrivateSignDes(privateSign, privateDes), 1);
    NL_Guidance_StopWalkRecord(guidance);
    peer->SetServerTime("20990101000000");  // a later plan does not change the kept texts
    ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString("user"), CVBundle(), id), 7);
    EXPECT_FALSE(privateDes.IsEmpty());
    EXPECT_EQ(Str(component.last, "keycontent"), Utf8(privateDes));
    EXPECT_EQ(Str(component.last, "rptime"), kServerTime);
    std::vector<std::string> keys;
    for (const auto& p : Pairs(component.last)) keys.push_back(p.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"keycontent", "rptime", "zquss", "reqid"}));

    ASSERT_NE(NL_Guidance_StartWalkRecord(guidance, CVString("walker")), 0);
    ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString("user"), CVBundle(), id), 7);
    EXPECT_EQ(Str(component.last, "keycontent"), "");
    NL_Guidance_StopWalkRecord(guidance);
}

TEST_F(WalkEndIntegral, WalkUploadSendsTheDataInPlain) {
    component.answer = 12;
    CVBundle b;
    b.SetString(CVString("cuid"), CVString("abc"));
    CVString text;
    ASSERT_EQ(NL_Guidance_UploadWalkNavIntegral(guidance, &component, text, b), 12);
    EXPECT_EQ(component.lastUrl, "http://127.0.0.1:8/interfaces/ksf/save");
    Oracle inner = Sign(Pairs(OperationData()), kAppKey, kPrivateTemplate, kServerTime);
    EXPECT_EQ(Str(component.last, "keycontent"), inner.des);
    EXPECT_EQ(Str(component.last, "cuid"), "abc");
    EXPECT_EQ(Str(component.last, "rptime"), kServerTime);
    EXPECT_EQ(Str(component.last, "wgt"), "100");
    EXPECT_NE(Str(component.last, "meter"), "<absent>");
}

TEST_F(WalkEndIntegral, NewDomainUsesTheClientBase) {
    ASSERT_EQ(CWalkServiceHosts::SetHost(CWalkServiceHosts::kNewer, "http://127.0.0.1:9"), 1);
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);
    unsigned id = 0;
    ASSERT_EQ(NL_UploadOperationIntegral(&component, 0, CVString(), CVBundle(), id), 7);
    EXPECT_EQ(component.lastUrl, "http://127.0.0.1:9/opn/zt/navi/save");
    CVBundle b;
    CVString text;
    ASSERT_EQ(NL_Guidance_UploadWalkNavIntegral(guidance, &component, text, b), 7);
    EXPECT_EQ(component.lastUrl, "http://127.0.0.1:9/opn/zt/interfaces/ksf/save");
}

TEST_F(WalkEndIntegral, NoUsableBaseOrComponentAsksNobody) {
    struct Row {
        const char* base;  // null: none set
    } rows[] = {{nullptr}, {"http://ops.example.com"}, {"ftp://127.0.0.1"}};
    for (const Row& r : rows) {
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_OPERATION_BASE);
        if (r.base) {
            ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_OPERATION_BASE, r.base));
        }
        unsigned id = 0;
        CVBundle b;
        CVString text;
        EXPECT_EQ(NL_UploadOperationIntegral(&component, 0, CVString("u"), CVBundle(), id), 0);
        EXPECT_EQ(NL_Guidance_UploadWalkNavIntegral(guidance, &component, text, b), 0);
        EXPECT_TRUE(b.IsEmpty());
    }
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(1);  // no client base set
    unsigned id = 0;
    EXPECT_EQ(NL_UploadOperationIntegral(&component, 0, CVString("u"), CVBundle(), id), 0);
    EXPECT_EQ(component.calls.load(), 0);

    CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_OPERATION_BASE, "http://127.0.0.1:8");
    _tavmo_vi::vi_map::CVHttpClient::SetNewDomainEnable(0);
    CVBundle b;
    CVString text;
    EXPECT_EQ(NL_UploadOperationIntegral(nullptr, 0, CVString("u"), CVBundle(), id), 0);
    EXPECT_EQ(NL_Guidance_UploadWalkNavIntegral(guidance, nullptr, text, b), 0);
    EXPECT_EQ(NL_Guidance_UploadWalkNavIntegral(nullptr, &component, text, b), 0);
    CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_APP_KEY);
    EXPECT_EQ(NL_Guidance_UploadWalkNavIntegral(guidance, &component, text, b), 0) << "nothing signed";
    EXPECT_EQ(component.calls.load(), 0);
}

}  // namespace
