// Shared pieces of the dynamic map data suites: fixture replies, a store
// with its data object, a recording "barlayer" and a map control that finds
// it by tag.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/drawobj/ModelDrawObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace dmap_world {

using namespace _tavmo_framework;

inline std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(DYNAMICMAP_FIXTURE_DIR) + "/" + name + ".bin", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string Utf8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(s.GetLength()) * 3 + 1, 0);
    CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return buf.data();
}

// Records SetAOIBorderFilter calls.
class RecordingBarLayer : public IVBarLayerInterface {
public:
    void SetAOIBorderFilter(CVString const& uid, int flag) override { calls.emplace_back(Utf8(uid), flag); }
    std::vector<std::pair<std::string, int>> calls;
};

class TaggedMap : public BareMapbase {
public:
    unsigned long GetLayerIDByTag(CVString const& tag) override {
        if (bar && tag.Compare(CVString("barlayer")) == 0) return reinterpret_cast<unsigned long>(bar);
        return static_cast<unsigned long>(-1);
    }
    CBaseLayer* bar = nullptr;
};

class OwnerLayer : public CLayerDefaults {};

// A store and one data object on it; every test ends with the live blocks
// it began with (rank styles are cleared on both sides).
class DMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        CDynamicDataManager::ClearRankStyles();
        CModelDrawObj::SetSearchFocusUid(CVString());
        m_live = CVMem::LiveBlocks();
        store = new CDynamicDataManager();
        data.Init(&owner, store);
    }
    void TearDown() override {
        delete store;
        owner.SetMapControl(nullptr);
        CDynamicDataManager::ClearRankStyles();
        CModelDrawObj::SetSearchFocusUid(CVString());
        _tavmo_vi::CVTestClock::Reset();
        EXPECT_EQ(CVMem::LiveBlocks(), m_live);
    }
    void ParseFixture(const std::string& name, int scene) {
        const std::string bytes = Fixture(name);
        ASSERT_FALSE(bytes.empty()) << name;
        data.Parse(bytes.data(), static_cast<int>(bytes.size()), scene);
    }
    // Marks GetAllData gives for the key.
    std::vector<sDMapPoiMarkData*> All(const char* key = "") {
        CDMapMarkArray out;
        store->GetAllData(CVString(key), out);
        std::vector<sDMapPoiMarkData*> v;
        for (int i = 0; i < out.GetSize(); ++i) v.push_back(out[i]);
        return v;
    }
    CDMapMarkArray* Block(const char* name) {
        void* value = nullptr;
        return store->m_mapMarks.Lookup(CVString(name), value) ? static_cast<CDMapMarkArray*>(value) : nullptr;
    }
    // A user-mark element of "usermap_data".
    static CVBundle UserMark(int type, const char* uid = "", const char* name = "n") {
        CVBundle b;
        b.SetInt("usermap_type", type);
        b.SetInt("x", 10);
        b.SetInt("y", 20);
        if (uid[0]) b.SetString("uid", CVString(uid));
        b.SetString("name", CVString(name));
        return b;
    }
    static sDMapPoiMarkData* Mark(int type, const char* uid = "", const char* name = "") {
        sDMapPoiMarkData* m = NewMark();
        m->m_nType = type;
        m->m_strUid = CVString(uid);
        m->m_strName = CVString(name);
        return m;
    }

    long m_live = 0;
    OwnerLayer owner;
    CDynamicDataManager* store = nullptr;
    CDynamicMapData data;
};

}  // namespace dmap_world
