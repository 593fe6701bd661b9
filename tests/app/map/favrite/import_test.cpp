// The import of the old caches through a reader, into a real database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/base/datastorage/VDataStorage.h"
#include "app/comserver/VComServer.h"
#include "app/map/favrite/VFavAdapter.h"
#include "app/map/favrite/VFavrite.h"
#include "support/vitest/command.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_framework::CVFavLegacyReader;
using _tavmo_framework::CVFavrite;
using _tavmo_framework::FavDataType;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

// Caches held in memory, as a reader of the real files would give them.
class MemoryReader : public CVFavLegacyReader {
public:
    struct Cache {
        std::vector<std::string> values;
        int format = 0;
    };
    std::map<std::string, Cache> caches;

    bool ReadCache(const CVString&, const char* cache, std::vector<std::string>& values, int& format) override {
        auto it = caches.find(cache);
        if (it == caches.end()) return false;
        values = it->second.values;
        format = it->second.format;
        return true;
    }
    bool DeleteCache(const CVString&, const char* cache) override { return caches.erase(cache) == 1; }
};

std::string Records(const TempDir& dir, const char* name) {
    const char* top = std::getenv("VI_SOURCE_DIR");
    const std::string script = std::string(top ? top : ".") + "/tests/app/map/favrite/make_records.py";
    EXPECT_EQ(vitest::CommandAnswer("python3 '" + script + "' '" + dir.path() + "' 2>&1"), "");
    return ReadFileBytes(dir / name);
}

std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A store whose second text write fails.
class SecondWriteFails : public CVDataStorage {
public:
    using CVDataStorage::SetKey;
    int SetKey(const CVString& key, const CVString& value) override {
        return ++writes == 2 ? 0 : CVDataStorage::SetKey(key, value);
    }
    int writes = 0;
};

struct Component {
    explicit Component(CVFavrite* made) : fav(made) { fav->AddRef(); }
    ~Component() { fav->Release(); }
    int Load(const TempDir& dir, FavDataType type, CVFavLegacyReader* reader) {
        fav->SetType(type);
        fav->SetLegacyReader(reader);
        return fav->Load(CVString((dir.path() + "/").c_str()), CVString("fav"), CVString("fifo"), 0, 2000, 1);
    }
    std::vector<CVBundle> Values() {
        CVArray<CVString> keys;
        fav->GetAll(keys);
        std::vector<CVBundle> out;
        for (int i = 0; i < keys.GetSize(); ++i) {
            CVBundle b;
            EXPECT_EQ(fav->GetValue(keys[i], b), 1);
            EXPECT_EQ(b.GetBundle(CVString("Fav_Sync"))->GetStringOr(CVString("addtimesec")), keys[i]);
            out.push_back(b);
        }
        return out;
    }
    CVFavrite* fav;
};

TEST(FavImport, EachOldFavouriteArrivesOnceWithItsType) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    TempDir dir;
    MemoryReader reader;
    reader.caches["favpoicache"].values = {Records(dir, "place.bin")};
    reader.caches["fav_poi"].values = {Utf16("{\"Fav_Sync\":{\"nid\":5,\"addtimesec\":\"1\"},\"Fav_Type\":1}")};
    reader.caches["favpathcache"].values = {ReadFileBytes(dir / "pathold.bin")};
    reader.caches["fav_route"].values = {};
    {
        Component places(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__));
        ASSERT_EQ(places.Load(dir, _tavmo_framework::FavDataTypePoi, &reader), 1);
        ASSERT_EQ(places.Load(dir, _tavmo_framework::FavDataTypePoi, &reader), 1);
        const std::vector<CVBundle> got = places.Values();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].GetInt(CVString("Fav_Type")), 1);
        EXPECT_EQ(got[0].GetBundle(CVString("Fav_Sync"))->GetInt(CVString("nid")), 42);
        EXPECT_EQ(got[1].GetBundle(CVString("Fav_Sync"))->GetInt(CVString("nid")), 5);
    }
    EXPECT_EQ(reader.caches.count("favpoicache") + reader.caches.count("fav_poi"), 0u);
    TempDir routesDir;
    Component routes(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__));
    ASSERT_EQ(routes.Load(routesDir, _tavmo_framework::FavDataTypePath, &reader), 1);
    const std::vector<CVBundle> got = routes.Values();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].GetInt(CVString("Fav_Type")), 4 + 3);
    EXPECT_EQ(got[0].GetBundle(CVString("Fav_Sync"))->GetInt(CVString("epathtype")), 3);
    EXPECT_TRUE(reader.caches.empty());
}

TEST(FavImport, AFailedWriteKeepsNoImportedRowAndTheCaches) {
    TempDir dir;
    const std::string place = Records(dir, "place.bin");
    MemoryReader reader;
    reader.caches["favpoicache"].values = {place, place, place};
    auto* store = _tavmo_vi::VNew<SecondWriteFails>(1, __FILE__, __LINE__);
    ASSERT_EQ(store->Instance(CVString("sqlite")), 1);
    store->AddRef();
    Component fav(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__, store));
    ASSERT_EQ(fav.Load(dir, _tavmo_framework::FavDataTypePoi, &reader), 1);
    EXPECT_TRUE(fav.Values().empty());
    EXPECT_EQ(vitest::CommandAnswer("sqlite3 '" + dir / "fav.sdb" + "' 'select count(*) from fav'"), "0");
    EXPECT_EQ(reader.caches.count("favpoicache"), 1u);
}

TEST(FavImport, WithoutAReaderTheCacheFilesStayAsTheyAre) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    TempDir dir;
    const char* files[] = {"favpoicache.idx", "favpoicache.dat", "fav_poi.idx", "fav_poi.dat"};
    for (const char* f : files) WriteFileBytes(dir / f, std::string("old ") + f);
    Component fav(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__));
    ASSERT_EQ(fav.Load(dir, _tavmo_framework::FavDataTypePoi, nullptr), 1);
    for (const char* f : files) EXPECT_EQ(ReadFileBytes(dir / f), std::string("old ") + f) << f;
    EXPECT_TRUE(fav.Values().empty());
}

}  // namespace
