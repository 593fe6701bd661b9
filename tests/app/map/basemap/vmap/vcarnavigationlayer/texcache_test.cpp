// The style texture cache of the car navigation layer: hits without a style
// query, the references it takes and gives back, the diagnostics log lines of
// its misses, and the upload of the log once misses have stood for 1000 ms.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/vcarnavigationlayer/TextureResCache.h"
#include "carnavi_fixture.h"
#include "icon_styles.h"
#include "support/vitest/process_tmp.h"
#include "vi/com/http/VHttpClient.h"

using namespace carnavitest;

namespace {

namespace fs = std::filesystem;

// Icon styles: 393 and 394 name drawn images, 77 an image that is not there.
class CacheStyles : public IconStyles {
public:
    CacheStyles() {
        for (int id : {393, 394}) {
            WriteImage("tc" + std::to_string(id) + ".png");
            Add(id, "tc" + std::to_string(id) + ".png");
        }
        Add(77, "tcmissing.png");
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TexCache : public CarNavi {
protected:
    void SetUp() override {
        CarNavi::SetUp();
        root = vitest::ProcessTempDir() + "/texcache_root";
        fs::remove_all(root);
        fs::create_directories(root);
        FileLogger::setStorageRoot(root);
        g_DiagStyleLogger.clear();
        TextureResCache::_diag.reset();
        layer->AttachSytleMan(&styles);
    }
    void TearDown() override {
        layer->ClearResCache();
        layer->AttachSytleMan(nullptr);
        TextureResCache::_diag.reset();
        CarNavi::TearDown();
    }
    int Refs(const char* key) {
        ImageTextrueRes* e = layer->GetImageFromGroup(CVString(key));
        return e ? e->refCount : 0;
    }
    // The logger does not flush each line; a change of storage root closes
    // its file (the next line appends to it again).
    std::string Log() {
        FileLogger::setStorageRoot(root + "/elsewhere");
        (void)g_DiagStyleLogger.filePath();
        FileLogger::setStorageRoot(root);
        return ReadFile(LogPath());
    }
    std::string LogPath() const { return root + "/NaviEngineLog/Map/d-routestyle.log"; }

    std::string root;
    CacheStyles styles;
};

}  // namespace

TEST_F(TexCache, CachedIdAsksTheStyleOnceAndClearGivesItsReferenceBack) {
    TextureResCache& cache = layer->TexCache();
    ImageTextrueRes* first = cache.get(393);
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(first->texture) << "a ready texture";
    EXPECT_EQ(first, cache.get(393));
    EXPECT_EQ(1, styles.asked[393]) << "a hit asks no style";
    EXPECT_EQ(1, Refs("tc393.png")) << "one reference per cached id, not per get";
    ASSERT_NE(nullptr, cache.get(394));
    EXPECT_EQ(2, cache.size());
    layer->ClearResCache();
    EXPECT_EQ(0, cache.size());
    EXPECT_EQ(0, Refs("tc393.png"));
    EXPECT_EQ(0, Refs("tc394.png"));
    EXPECT_NE(std::string::npos, Log().find("[clear:93]: clear res cache\n")) << Log();
    // Asked again after the clear.
    ASSERT_NE(nullptr, cache.get(393));
    EXPECT_EQ(2, styles.asked[393]);
}

TEST_F(TexCache, MissesAnswerNullWriteTheirLineAndKeepNoReference) {
    const struct {
        int id;
        const char* key;
        const char* line;
    } rows[] = {
        {4242, nullptr, "[get:57]: get style failed: 4242\n"},
        {77, "tcmissing.png", "[get:65]: add texture failed: 77 tcmissing.png\n"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(nullptr, layer->TexCache().get(r.id)) << r.id;
        EXPECT_NE(std::string::npos, Log().find(r.line)) << r.id << "\n" << Log();
        if (r.key) EXPECT_EQ(0, Refs(r.key)) << r.id << ": a failure keeps no reference";
    }
    EXPECT_EQ(0, layer->TexCache().size());
    EXPECT_TRUE(TextureResCache::_diag.isPending());
    // A hit stops the standing failure.
    ASSERT_NE(nullptr, layer->TexCache().get(393));
    EXPECT_FALSE(TextureResCache::_diag.isPending());
}

TEST_F(TexCache, WithoutOwnerOrStyleNothingIsAskedLoggedOrCounted) {
    TextureResCache orphan;
    EXPECT_EQ(nullptr, orphan.get(4242));
    layer->AttachSytleMan(nullptr);
    EXPECT_EQ(nullptr, layer->TexCache().get(4242));
    EXPECT_EQ(0, styles.asked[4242]);
    EXPECT_FALSE(fs::exists(LogPath()));
    EXPECT_FALSE(TextureResCache::_diag.isPending());
}

TEST_F(TexCache, ALaterCacheKeepsTheLog) {
    EXPECT_EQ(nullptr, layer->TexCache().get(4242));
    ASSERT_TRUE(fs::exists(LogPath()));
    TextureResCache second(layer);
    TextureResCache third;
    EXPECT_NE(std::string::npos, Log().find("get style failed: 4242"))
        << "only the process's first cache clears the log";
}

TEST_F(TexCache, AChangeOfOwnerClearsTheCache) {
    TextureResCache cache(layer);
    ASSERT_NE(nullptr, cache.get(393));
    EXPECT_EQ(1, Refs("tc393.png"));
    cache.setOwnerLayer(nullptr);
    EXPECT_EQ(0, Refs("tc393.png"));
    EXPECT_EQ(0, cache.size());
    EXPECT_EQ(nullptr, cache.get(393));
}

TEST_F(TexCache, MissesStandingASecondUploadTheLogOnce) {
    // The uploader's client needs the socket thread of the process.
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    EXPECT_EQ(nullptr, layer->TexCache().get(4242));
    // The report task clears its id only after the upload call returns.
    ASSERT_TRUE(
        vitest::WaitFor([] { return TextureResCache::_diag.isReported() && !TextureResCache::_diag.isPending(); }));
    EXPECT_EQ(nullptr, layer->TexCache().get(4243)) << "after the report nothing more is armed";
    EXPECT_FALSE(TextureResCache::_diag.isPending());
    // The log left for the upload directory beside its record of type and
    // sub-type (no address is set, so it waits there).
    const std::string dir = root + "/NaviEngineLog/uf/";
    std::vector<std::string> files;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file()) files.push_back(ReadFile(e.path().string()));
    ASSERT_EQ(2u, files.size());
    if (files[0].find("4242") == std::string::npos) std::swap(files[0], files[1]);
    EXPECT_NE(std::string::npos, files[0].find("get style failed: 4242")) << files[0];
    EXPECT_EQ("99\nNEMAP-STY-MISS\n", files[1]);
    EXPECT_EQ(std::string::npos, Log().find("4242")) << "the next line starts a new file";
}

namespace {

// One reply's speed texture (red above 500, the layer's limit).
void SpeedReply(CZCarNavigationData& data, double speed) {
    data.speed = speed;
    data.CreateCarLogoSpeedNumTextureRes(500);
}

std::string SpeedKey(int v) { return "carspeed_" + std::to_string(v) + "_blue"; }

}  // namespace

TEST_F(TexCache, SpeedTexturesKeepTwentyKeysAndReleaseTheOldestOnce) {
    CZCarNavigationData data;
    data.m_pOwnerLayer = layer;
    data.speedKeys = &layer->SpeedKeys();
    for (int v = 0; v < 20; ++v) SpeedReply(data, v);
    ASSERT_EQ(20u, layer->SpeedKeys().Keys().size());
    for (int v = 0; v < 20; ++v) EXPECT_EQ(1, Refs(SpeedKey(v).c_str())) << v;
    // A repeated speed moves its key to the front and takes nothing.
    SpeedReply(data, 5);
    EXPECT_EQ(1, Refs(SpeedKey(5).c_str()));
    EXPECT_EQ(1, Refs(SpeedKey(0).c_str())) << "key 0 still held";
    EXPECT_TRUE(layer->SpeedKeys().Keys().front() == CVString(SpeedKey(5).c_str()));
    // The 21st speed drops the oldest key, once.
    SpeedReply(data, 20);
    EXPECT_EQ(0, Refs(SpeedKey(0).c_str()));
    EXPECT_EQ(1, Refs(SpeedKey(20).c_str()));
    EXPECT_EQ(20u, layer->SpeedKeys().Keys().size());
    SpeedReply(data, 20);
    EXPECT_EQ(1, Refs(SpeedKey(20).c_str()));
    EXPECT_EQ(1, Refs(SpeedKey(1).c_str())) << "a repeated speed releases nothing";
    data.Release();
    EXPECT_TRUE(layer->SpeedKeys().Keys().empty());
    for (int v = 1; v <= 20; ++v) EXPECT_EQ(0, Refs(SpeedKey(v).c_str())) << v;
}

TEST_F(TexCache, SpeedKeysAreRedAboveTheLimitAndZeroOutOfRange) {
    const struct {
        double speed;
        const char* key;
    } rows[] = {
        {501.0, "carspeed_501_red"}, {500.0, "carspeed_500_blue"}, {1001.0, "carspeed_0_blue"},
        {-3.0, "carspeed_0_blue"},   {1e300, "carspeed_0_blue"},   {std::nan(""), "carspeed_0_blue"},
    };
    CZCarNavigationData data;
    data.m_pOwnerLayer = layer;
    data.speedKeys = &layer->SpeedKeys();
    for (const auto& r : rows) {
        SpeedReply(data, r.speed);
        EXPECT_TRUE(layer->SpeedKeys().Keys().front() == CVString(r.key)) << r.speed << " " << r.key;
        EXPECT_EQ(1, Refs(r.key)) << r.key;
    }
    data.Release();
}
