// The layers as components: ids, tags and the data callback.
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

int g_otherCalls = 0;
int OtherHost(CVBundle&, unsigned long, void*&) {
    ++g_otherCalls;
    return 0;
}

TEST_F(CarExtLayerTest, ComponentIdsAnswerTheirInterfaceAndRefuseOthersLeavingNothing) {
    struct Case {
        const char* cls;
        const char* iid;
        VHRESULT status;
    };
    const Case cases[] = {
        {CCarExtensionLayer::kClassId, CCarExtensionLayer::kInterfaceId, 0},
        {CCruiseLayer::kClassId, CCruiseLayer::kInterfaceId, 0},
        {CCarExtensionLayer::kClassId, CCruiseLayer::kInterfaceId, V_E_NOTIMPL},
        {CCruiseLayer::kClassId, CCarExtensionLayer::kInterfaceId, V_E_NOTIMPL},
        {CCarExtensionLayer::kClassId, "tavmo_map_vcarlabellayer_control", V_E_NOTIMPL},
        {CCruiseLayer::kClassId, "", V_E_NOTIMPL},
    };
    for (const Case& c : cases) {
        const long before = CVMem::LiveBlocks();
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(c.status, CVComServer::ComCreateInstance(CVString(c.cls), CVString(c.iid), &out))
            << c.cls << " " << c.iid;
        if (c.status == 0) {
            ASSERT_NE(nullptr, out);
            auto* layer = static_cast<CBaseLayer*>(out);
            EXPECT_NE(nullptr, dynamic_cast<CCarExtensionLayer*>(layer));
            layer->Release();
        } else {
            EXPECT_EQ(nullptr, out);
        }
        EXPECT_EQ(before, CVMem::LiveBlocks()) << c.cls << " " << c.iid;
    }
}

TEST_F(CarExtLayerTest, TagsSelectTheirModesExactly) {
    CCarExtensionLayer* l = Make("");
    ASSERT_NE(nullptr, l);
    const std::pair<const char*, int> cases[] = {{"carpkg", 0},      {"carnavinode", 1}, {"cartrack", 2},
                                                 {"routecruise", 3}, {"CarPkg", -1},     {"poi", -1}};
    for (const auto& c : cases) {
        l->SetTag(CVString(c.first));
        EXPECT_EQ(c.second, l->TagMode()) << c.first;
        EXPECT_EQ(c.first, Utf8(l->GetTag()));
    }
}

TEST_F(CarExtLayerTest, ANullCallbackKeepsTheOneSetBefore) {
    CCarExtensionLayer* l = Make("cartrack");
    ASSERT_NE(nullptr, l);
    l->SetDataCallBackFunc(&OtherHost);
    l->SetDataCallBackFunc(nullptr);
    g_otherCalls = 0;
    CMapStatus s = At(18.0f);
    EXPECT_EQ(1, Request(l, s));
    EXPECT_EQ(1, g_otherCalls);
}

}  // namespace
}  // namespace carextlayertest
