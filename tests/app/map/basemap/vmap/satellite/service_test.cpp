// The satellite-image store against the local data service through the real
// HTTP engine and client pool: a scene of domgen.py tiles sent in 100-byte
// pieces, short replies asked again for the rest, tiles the service lacks,
// and a hostile head.
#include <cJSON.h>
#include <gtest/gtest.h>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/satellite/ZVDDDataTMP.h"
#include "sat_fakes.h"
#include "support/vitest/data_service.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"

using namespace _tavmo_framework;
using sattest::CountingStore;

namespace {

// Lines of the service log that answered a satellite request: the keys asked.
std::vector<std::vector<std::string>> ServiceDomRequests(const std::string& log) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& line : vitest::CommandLines("cat '" + log + "'")) {
        cJSON* o = cJSON_Parse(line.c_str());
        if (!o) continue;
        cJSON* l = cJSON_GetObjectItemCaseSensitive(o, "l");
        cJSON* c = cJSON_GetObjectItemCaseSensitive(o, "c");
        if (l && c) {
            std::vector<std::string> keys;
            for (int i = 0; i < cJSON_GetArraySize(c); ++i) keys.push_back(cJSON_GetArrayItem(c, i)->valuestring);
            out.push_back(keys);
        }
        cJSON_Delete(o);
    }
    return out;
}

class SatelliteService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::UnitComServer();
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kDataStorageFileClassId), &CountingStore::Create);
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    }

    void SetUp() override {
        CountingStore::Reset();
        m_scene = m_dir.Path() + "scene/";
        vitest::CommandOutput(sattest::Tool("dataservice/domgen.py") + "scene --dir '" + m_scene +
                              "' --level 18 --rect 0,768,1280,0");
        sattest::WriteAll(m_dir.Path() + "manifest.json", "{\"format\": 4000, \"units\": {}}");
        m_service = std::make_unique<vitest::DataService>(m_dir.Path(), std::vector<std::string>{"--dom", m_scene,
                                                                                                 "--chunk", "100"});
        ASSERT_GT(m_service->Port(), 0);
        ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(m_service->Host().c_str())));
        m_tmp = std::make_unique<CZVDDDataTMP>();
        m_buffer.Init(64);
        ASSERT_EQ(1, m_tmp->Init(CVString((m_dir.Path() + "dom/").c_str()), CVString(), &m_cfg, &m_buffer, &m_cache,
                                 2, 2000, 0x7FFFFFFF));
    }
    void TearDown() override {
        m_tmp.reset();
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
    }

    // The level-18 tiles of the scene's rectangle (5 x 3), south-west first.
    std::vector<CZVDBID> Scene() {
        const CVRect r(0, 768, 1280, 0);
        CVArray<CZVDBID> ids;
        CZVDDID_Query(18, &r, ids, 0);
        return std::vector<CZVDBID>(ids.GetData(), ids.GetData() + ids.GetSize());
    }
    int Ask(std::vector<CZVDBID>& ids) {
        std::vector<CZVDBID*> ptrs;
        for (CZVDBID& id : ids) ptrs.push_back(&id);
        return m_tmp->Request(ptrs.data(), int(ptrs.size()));
    }
    bool AllStored(std::vector<CZVDBID>& ids) {
        return vitest::WaitFor([&] {
            for (CZVDBID& id : ids)
                if (!m_tmp->IsExisted(&id)) return false;
            return true;
        });
    }
    // The colour domgen gave the tile.
    uint16_t SceneColour(const CZVDBID& id) {
        cJSON* m = cJSON_Parse(sattest::ReadAll(m_scene + "manifest.json").c_str());
        char key[64];
        std::snprintf(key, sizeof key, "%d_%d_%d", int(id.m_cReqLevel), id.m_nCol, id.m_nRow);
        cJSON* tile = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(m, "tiles"), key);
        cJSON* c = cJSON_GetObjectItemCaseSensitive(tile, "color");
        const int r = cJSON_GetArrayItem(c, 0)->valueint, g = cJSON_GetArrayItem(c, 1)->valueint,
                  b = cJSON_GetArrayItem(c, 2)->valueint;
        cJSON_Delete(m);
        return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    }

    sattest::TempDir m_dir;
    std::string m_scene;
    std::unique_ptr<vitest::DataService> m_service;
    CZVDEDataCfg m_cfg;
    _tavmo_vi::CZVDBBuffer m_buffer;
    CZVDDCache m_cache;
    std::unique_ptr<CZVDDDataTMP> m_tmp;
    sattest::Bus m_bus;
};

}  // namespace

TEST_F(SatelliteService, PiecesOfTheServiceReplyStoreEveryTileOnceInTheSceneColours) {
    std::vector<CZVDBID> ids = Scene();
    ASSERT_EQ(15u, ids.size());
    std::vector<CZVDBID> three(ids.begin(), ids.begin() + 3);
    ASSERT_EQ(1, Ask(three));
    ASSERT_TRUE(AllStored(three));
    // The notice follows the reply's last tile: it may come after that tile is stored.
    int posted = 0;
    EXPECT_TRUE(vitest::WaitFor([&] { return (posted += m_bus.CountAfterFlush()) >= 1; }));
    for (CZVDBID& id : three) {
        SCOPED_TRACE(id.m_nCol);
        CVString key;
        id.GetDOMCID(key);
        EXPECT_EQ(1, CountingStore::Writes()[sattest::Narrow(key)]);
        CZVDBEntiy* e = m_tmp->Query(&id);
        ASSERT_NE(nullptr, e);
        CZVDBGeoObjSet* set = e->GetData()[0]->GetData()[0];
        auto* geo = dynamic_cast<CZVDBGeoImage*>(set->m_vecObjs[0].get());
        ASSERT_TRUE(geo && geo->GetImage());
        const _tavmo_vi::VImage& image = *geo->GetImage();
        ASSERT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image.GetFormat());
        uint16_t px = 0;
        std::memcpy(&px, image.GetPixels() + (128 * 256 + 128) * 2, 2);
        const uint16_t want = SceneColour(id);
        // JPEG tiles: within one step of each channel.
        EXPECT_LE(std::abs(int(px >> 11) - int(want >> 11)), 1);
        EXPECT_LE(std::abs(int((px >> 5) & 63) - int((want >> 5) & 63)), 2);
        EXPECT_LE(std::abs(int(px & 31) - int(want & 31)), 1);
        VDelete(e);
    }
    const auto asked = ServiceDomRequests(m_dir.Path() + "service.log");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ((std::vector<std::string>{"2_0", "1_0", "0_0"}), asked[0]);
}

TEST_F(SatelliteService, ShortRepliesAreAskedAgainForTheRestAndMissingTilesStayMissing) {
    ASSERT_TRUE(m_service->Switch("dom_units=2"));
    std::vector<CZVDBID> ids = Scene();
    std::vector<CZVDBID> five(ids.begin(), ids.begin() + 5);
    ASSERT_EQ(1, Ask(five));
    ASSERT_TRUE(AllStored(five));
    const auto asked = ServiceDomRequests(m_dir.Path() + "service.log");
    ASSERT_EQ(3u, asked.size());
    EXPECT_EQ(5u, asked[0].size());
    EXPECT_EQ(3u, asked[1].size());
    EXPECT_EQ(1u, asked[2].size());
    EXPECT_EQ("0_0", asked[2][0]);

    // A tile the service has no picture for: an empty unit, nothing stored.
    ASSERT_TRUE(m_service->Switch("reset=1"));
    std::vector<CZVDBID> outside = ids;
    for (CZVDBID& id : outside) id.m_nRow += 10;
    std::vector<CZVDBID> one(outside.begin(), outside.begin() + 1);
    ASSERT_EQ(1, Ask(one));
    ASSERT_TRUE(vitest::WaitFor([&] { return ServiceDomRequests(m_dir.Path() + "service.log").size() == 4; }));
    // A head announcing more bytes than ever come: nothing of it is stored,
    // and the next request is served as usual.
    ASSERT_TRUE(m_service->Switch("dom_flag=2147483632"));
    std::vector<CZVDBID> hostile(ids.begin() + 5, ids.begin() + 8);
    ASSERT_EQ(1, Ask(hostile));
    ASSERT_TRUE(vitest::WaitFor([&] { return ServiceDomRequests(m_dir.Path() + "service.log").size() == 5; }));
    ASSERT_TRUE(m_service->Switch("reset=1"));
    std::vector<CZVDBID> last(ids.begin() + 10, ids.begin() + 11);
    ASSERT_EQ(1, Ask(last));
    ASSERT_TRUE(AllStored(last));
    EXPECT_EQ(0, m_tmp->IsExisted(&one[0]));
    for (CZVDBID& id : hostile) EXPECT_EQ(0, m_tmp->IsExisted(&id));
    EXPECT_EQ(6u, CountingStore::Writes().size());
}
