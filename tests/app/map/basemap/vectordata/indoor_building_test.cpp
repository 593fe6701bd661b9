// Indoor buildings: reading description, outlines and floors from a tilegen
// unit, floor numbers, copies, and the shared reference count.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "tile_fixture.h"
#include "vi/vos/VMem.h"

namespace vd_indoorbuilding {

using namespace _tavmo_framework;

namespace {

std::vector<std::pair<float, float>> Points(const CZVDBIndoorBound& b) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < b.m_arrPoints.GetSize(); ++i) out.emplace_back(b.m_arrPoints[i].x, b.m_arrPoints[i].y);
    return out;
}

std::vector<std::pair<float, float>> ManifestBound(const cJSON* bound) {
    std::vector<std::pair<float, float>> out;
    for (const cJSON* p = cJSON_GetFirstChild(bound); p; p = cJSON_GetNext(p))
        out.emplace_back(static_cast<float>(cJSON_GetArrayItem(p, 0)->valuedouble),
                         static_cast<float>(cJSON_GetArrayItem(p, 1)->valuedouble));
    return out;
}

void ExpectBoundsMatch(const CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& bounds, const cJSON* manifest) {
    ASSERT_EQ(bounds.GetSize(), cJSON_GetArraySize(manifest));
    for (int i = 0; i < bounds.GetSize(); ++i) {
        auto got = Points(bounds[i]);
        auto want = ManifestBound(cJSON_GetArrayItem(manifest, i));
        ASSERT_EQ(got.size(), want.size()) << "bound " << i;
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_FLOAT_EQ(got[k].first, want[k].first) << "bound " << i << " point " << k;
            EXPECT_FLOAT_EQ(got[k].second, want[k].second) << "bound " << i << " point " << k;
        }
    }
}

// Reads building i of the four-layer unit into a new building (one reference).
CZVDBIndoorBuilding* ReadBuilding(CZVMDPBContex& ctx, unsigned i) {
    CZVDBIndoorBuilding* b = VNEW(CZVDBIndoorBuilding);
    ctx.SetIndoorBuilding(i);
    EXPECT_EQ(b->Read(ctx), 1);
    b->AddRef();
    return b;
}

class IndoorBuilding : public ::testing::Test {
protected:
    void SetUp() override {
        m_live = CVMem::LiveBlocks();
        m_bytes = LoadUnit("four_layers.bin");
        CVRect bound(1000, 6096, 5096, 2000);
        m_ctx.SetBound(bound);
        ASSERT_EQ(m_ctx.ParseBlockUnit(m_bytes.data(), static_cast<int>(m_bytes.size())), 1);
    }
    void TearDown() override {
        m_ctx.Release();
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }

    long m_live = 0;
    std::string m_bytes;
    CZVMDPBContex m_ctx;
};

}  // namespace

TEST_F(IndoorBuilding, ReadsDescriptionOutlinesAndFloors) {
    Manifest manifest("four_layers");
    const cJSON* mb = Manifest::At(manifest.Root(), "indoor_buildings", 0);
    CZVDBIndoorBuilding* b = ReadBuilding(m_ctx, 0);
    const CZVDBIndoorDes& des = b->GetDes();
    EXPECT_TRUE(des.m_strBuildingId.Compare(CVString("B-100")) == 0);
    EXPECT_TRUE(des.m_strDefaultFloor.Compare(CVString("F1")) == 0);
    EXPECT_TRUE(des.m_strText12.Compare(CVString("Hall")) == 0);
    EXPECT_TRUE(des.m_strFloor.IsEmpty());
    EXPECT_EQ(des.m_nExteriorStyle, 5u);
    EXPECT_EQ(des.m_nBorderStyle, 6u);
    EXPECT_EQ(des.m_nExteriorStyle2, 7u);
    EXPECT_EQ(des.m_nCenterX, 123456u);  // 12345678 / 100
    EXPECT_EQ(des.m_nCenterY, 3u);       // 300 / 100

    // Outline [200, 400, 100, 0] with origin (1000, 2000); a one-value
    // outline gives an empty bound in both lists.
    ASSERT_EQ(des.m_arrLocalOutlines.GetSize(), 2);
    EXPECT_EQ(Points(des.m_arrLocalOutlines[0]), (std::vector<std::pair<float, float>>{{1.f, 2.f}, {1.5f, 2.f}}));
    EXPECT_EQ(Points(des.m_arrOutlines[0]),
              (std::vector<std::pair<float, float>>{{1000.5f, 2001.f}, {1000.75f, 2001.f}}));
    EXPECT_EQ(des.m_arrLocalOutlines[1].m_arrPoints.GetSize(), 0);
    EXPECT_EQ(des.m_arrOutlines[1].m_arrPoints.GetSize(), 0);
    ExpectBoundsMatch(des.m_arrLocalOutlines, Manifest::Get(mb, "outlines"));
    ExpectBoundsMatch(des.m_arrOutlines, Manifest::Get(mb, "map_outlines"));
    // Exterior: an outline without points is local only.
    ExpectBoundsMatch(des.m_arrLocalExtOutlines, Manifest::Get(mb, "exterior"));
    ExpectBoundsMatch(des.m_arrExtOutlines, Manifest::Get(mb, "map_exterior"));
    EXPECT_EQ(des.m_arrLocalExtOutlines.GetSize(), 2);
    EXPECT_EQ(des.m_arrExtOutlines.GetSize(), 1);

    ASSERT_EQ(des.m_arrFloorNames.GetSize(), 3);
    EXPECT_TRUE(des.m_arrFloorNames[2].Compare(CVString("F2")) == 0);
    ASSERT_EQ(des.m_arrFloorNumbers.GetSize(), 3);
    EXPECT_EQ(des.m_arrFloorNumbers[0], -1);

    const cJSON* floors = Manifest::Get(mb, "floors");
    EXPECT_EQ(b->m_nFloorCount, cJSON_GetArraySize(floors));
    ASSERT_EQ(b->GetFloorCount(), cJSON_GetArraySize(floors));
    for (int f = 0; f < b->GetFloorCount(); ++f) {
        const cJSON* mf = cJSON_GetArrayItem(floors, f);
        CZVDBIndoorFloor* floor = b->GetFloor(f);
        EXPECT_TRUE(floor->m_strName.Compare(CVString(Manifest::Str(mf, "name").c_str())) == 0);
        EXPECT_EQ(floor->m_nNumber, static_cast<int>(Manifest::Num(mf, "number")));
        EXPECT_EQ(floor->GetDataSize(), static_cast<unsigned>(Manifest::Num(mf, "bytes")));
        if (floor->GetDataSize() == 0) continue;
        // The kept bytes are the floor's unit: it parses into its layers.
        CZVMDPBContex floorCtx;
        ASSERT_EQ(floorCtx.ParseIndoorBlockUnit(floor->GetData(), static_cast<int>(floor->GetDataSize())), 1);
        EXPECT_EQ(floorCtx.GetLayerCount(), Manifest::Size(mf, "layers"));
    }
    EXPECT_EQ(b->GetMemSize(), b->m_des.GetMemSize() + 24 * 3 + 4);
    b->Release();
}

// Whichever allocation fails, a read that answers 1 holds every floor its
// count says and every outline and name; one that fails keeps nothing.
TEST_F(IndoorBuilding, OutOfMemoryFailsTheReadRatherThanKeepingFewerFloors) {
    CZVDBIndoorBuilding* whole = ReadBuilding(m_ctx, 0);
    const CZVDBIndoorDes& want = whole->GetDes();
    ASSERT_GT(whole->GetFloorCount(), 1);
    int failures = 0;
    for (long n = 1; n < 160; ++n) {
        CZVDBIndoorBuilding* b = VNEW(CZVDBIndoorBuilding);
        ASSERT_NE(b, nullptr);
        b->AddRef();
        m_ctx.SetIndoorBuilding(0);
        CVMem::SetFailAfter(n);
        const int result = b->Read(m_ctx);
        CVMem::SetFailAfter(0);
        const CZVDBIndoorDes& des = b->GetDes();
        if (result == 1) {
            EXPECT_EQ(b->m_nFloorCount, whole->GetFloorCount()) << "allocation " << n;
            ASSERT_EQ(b->GetFloorCount(), whole->GetFloorCount()) << "allocation " << n;
            for (int f = 0; f < b->GetFloorCount(); ++f)
                EXPECT_EQ(b->GetFloor(f)->GetDataSize(), whole->GetFloor(f)->GetDataSize()) << n << " floor " << f;
            EXPECT_EQ(des.m_arrOutlines.GetSize(), want.m_arrOutlines.GetSize()) << n;
            EXPECT_EQ(des.m_arrLocalOutlines[0].m_arrPoints.GetSize(), want.m_arrLocalOutlines[0].m_arrPoints.GetSize())
                << n;
            EXPECT_EQ(des.m_arrLocalExtOutlines.GetSize(), want.m_arrLocalExtOutlines.GetSize()) << n;
            EXPECT_EQ(des.m_arrFloorNames.GetSize(), want.m_arrFloorNames.GetSize()) << n;
            EXPECT_EQ(des.m_arrFloorNumbers.GetSize(), want.m_arrFloorNumbers.GetSize()) << n;
        } else {
            ++failures;
            EXPECT_EQ(result, 0) << n;
            EXPECT_EQ(b->m_nFloorCount, 0) << n;
            EXPECT_EQ(b->GetFloorCount(), 0) << n;
            EXPECT_EQ(des.m_arrLocalOutlines.GetSize() + des.m_arrOutlines.GetSize() + des.m_arrFloorNames.GetSize() +
                          des.m_arrFloorNumbers.GetSize(),
                      0)
                << n;
        }
        b->Release();
    }
    EXPECT_GT(failures, 0);
    whole->Release();
}

TEST_F(IndoorBuilding, BuildingWithoutDescriptionListsFallsBackToItsFloors) {
    CZVDBIndoorBuilding* b = ReadBuilding(m_ctx, 1);
    EXPECT_TRUE(b->GetDes().m_strDefaultFloor.IsEmpty());
    EXPECT_EQ(b->GetDes().m_arrOutlines.GetSize(), 0);
    EXPECT_EQ(b->GetFloorNumber(CVString("G")), 1);
    EXPECT_EQ(b->GetFloorNumber(CVString("F1")), INT_MAX);
    EXPECT_EQ(b->GetMaxFloorNumber(), 1);
    b->Release();

    // Past the last building: the default message, nothing read.
    CZVDBIndoorBuilding* none = ReadBuilding(m_ctx, 2);
    EXPECT_EQ(none->GetFloorCount(), 0);
    EXPECT_TRUE(none->GetDes().m_strBuildingId.IsEmpty());
    none->Release();
}

TEST(IndoorFloorNumbers, DisplayNumbersFromListsOrFloors) {
    struct Case {
        const char* name;
        std::vector<const char*> names;
        std::vector<int> numbers;
        std::vector<std::pair<const char*, int>> floors;
        std::vector<std::pair<const char*, int>> expect;  // name, display number
        int max;
    } cases[] = {
        {"lists", {"B1", "F1", "F2"}, {-1, 0, 1}, {}, {{"B1", -1}, {"F1", 1}, {"F2", 2}, {"F9", INT_MAX}}, 2},
        {"below ground only", {"B2", "B1"}, {-2, -1}, {}, {{"B2", -2}, {"B1", -1}}, 1},
        {"names without numbers", {"B1", "F1"}, {}, {{"L0", 0}, {"L-1", -1}, {"L3", 3}},
         {{"L0", 1}, {"L-1", -1}, {"L3", 4}, {"B1", INT_MAX}}, 4},
        {"lists of different lengths", {"A", "B"}, {5}, {{"A", 2}}, {{"A", 3}, {"B", INT_MAX}}, 6},
        {"nothing", {}, {}, {}, {{"F1", INT_MAX}}, 1},
        {"lists win over floors", {"F1"}, {0}, {{"F1", 7}}, {{"F1", 1}}, 1},
        {"largest number does not overflow", {"T", "U"}, {INT_MAX, INT_MAX - 1}, {},
         {{"T", INT_MAX}, {"U", INT_MAX}}, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZVDBIndoorBuilding b;
        for (const char* n : c.names) {
            CVString s(n);
            b.m_des.m_arrFloorNames.Add(s);
        }
        for (int n : c.numbers) b.m_des.m_arrFloorNumbers.Add(n);
        for (const auto& f : c.floors) {
            CZVDBIndoorFloor floor;
            floor.m_strName = CVString(f.first);
            floor.m_nNumber = f.second;
            b.m_arrFloors.Add(floor);
        }
        for (const auto& e : c.expect) EXPECT_EQ(b.GetFloorNumber(CVString(e.first)), e.second) << e.first;
        EXPECT_EQ(b.GetMaxFloorNumber(), c.max);
    }
}

TEST_F(IndoorBuilding, CopiesShareFloorDataButNotReferences) {
    CZVDBIndoorBuilding* b = ReadBuilding(m_ctx, 0);
    b->AddRef();
    {
        CZVDBIndoorBuilding copy(*b);
        EXPECT_EQ(copy.GetRefCount(), 0);
        EXPECT_EQ(copy.m_nFloorCount, 3);
        ASSERT_EQ(copy.GetFloorCount(), 3);
        EXPECT_EQ(copy.GetFloor(0)->m_pData.get(), b->GetFloor(0)->m_pData.get());
        EXPECT_EQ(copy.GetDes().m_arrOutlines.GetSize(), 2);
        CZVDBIndoorBuilding assigned;
        assigned = copy;
        EXPECT_EQ(assigned.GetFloor(1)->GetData(), b->GetFloor(1)->GetData());
        EXPECT_EQ(assigned.GetMaxFloorNumber(), 2);
        // Releasing a floor frees the shared storage for every copy.
        assigned.GetFloor(0)->Release();
        EXPECT_EQ(b->GetFloor(0)->GetDataSize(), 0u);
        EXPECT_EQ(b->GetFloor(0)->m_nNumber, -1);  // the copy's own fields only
    }
    EXPECT_EQ(b->GetRefCount(), 2);
    b->Release();
    b->Release();
}

TEST_F(IndoorBuilding, SharedBuildingReleasedFromTwoThreadsIsDestroyedOnce) {
    for (int round = 0; round < 50; ++round) {
        const long start = CVMem::LiveBlocks();
        CZVDBIndoorBuilding* b = VNEW(CZVDBIndoorBuilding);
        m_ctx.SetIndoorBuilding(0);
        b->Read(m_ctx);
        auto* e1 = VNEW(CZVDBEntiy);
        auto* e2 = VNEW(CZVDBEntiy);
        ASSERT_EQ(e1->SetIndoorBuilding(b), 1);
        ASSERT_EQ(e2->SetIndoorBuilding(b), 1);
        std::thread t1([e1] { VDelete(e1); });
        std::thread t2([e2] { VDelete(e2); });
        t1.join();
        t2.join();
        ASSERT_EQ(CVMem::LiveBlocks(), start) << "round " << round;
    }
}

}  // namespace vd_indoorbuilding
