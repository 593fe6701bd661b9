// Intervened POIs: which marks are kept, which tile labels they hide or
// rewrite, what is listed for placement, and the text key of a mark.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/map/basemap/common/IntervePOIManager.h"
#include "support/masker/label_walk.h"

using _tavmo_framework::CIntervePOIManager;
using _tavmo_framework::GetPoiKey;
using _tavmo_framework::sPOIMark;

namespace {

sPOIMark Mark(unsigned type, unsigned uid0, unsigned uid1 = 2, unsigned char flag = 0, const char* text = "poi") {
    sPOIMark m;
    m.interveneType = type;
    m.uid0 = uid0;
    m.uid1 = uid1;
    m.uidFlag = flag;
    m.text = text;
    return m;
}

int Suppress(CIntervePOIManager& manager, sPOIMark& m) {
    int suppress = 0;
    manager.GetIntervePOIData(&m, suppress);
    return suppress;
}

std::vector<sPOIMark*> Listed(CIntervePOIManager& manager) {
    std::vector<sPOIMark*> out;
    manager.GetAllAddPOIMark(out);
    return out;
}

TEST(IntervePOIManager, FirstMarkOfAKeyWins) {
    CIntervePOIManager manager;
    sPOIMark a = Mark(1, 7, 2, 0, "first"), b = Mark(1, 7, 2, 0, "second");
    manager.SetIntervePOIData(&a);
    manager.SetIntervePOIData(&b);
    auto listed = Listed(manager);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->text.Compare(CVString("first")), 0);
    EXPECT_NE(listed[0], &a);  // a copy
}

TEST(IntervePOIManager, FlagByteIsPartOfTheKey) {
    CIntervePOIManager manager;
    sPOIMark add = Mark(1, 7, 2, 1);
    manager.SetIntervePOIData(&add);
    sPOIMark other = Mark(0, 7, 2, 0), same = Mark(0, 7, 2, 1);
    EXPECT_EQ(Suppress(manager, other), 0);
    EXPECT_EQ(Suppress(manager, same), 1);
}

TEST(IntervePOIManager, HideRewriteAndAdd) {
    CIntervePOIManager manager;
    sPOIMark hide = Mark(3, 1), change = Mark(2, 2, 2, 0, "new name");
    change.rank = 77;
    change.gifLoader = std::shared_ptr<_tavmo_vi::GIF_Loader>();
    manager.SetIntervePOIData(&hide);
    manager.SetIntervePOIData(&change);

    sPOIMark hidden = Mark(0, 1);
    EXPECT_EQ(Suppress(manager, hidden), 1);

    sPOIMark rewritten = Mark(0, 2, 2, 0, "old name");
    EXPECT_EQ(Suppress(manager, rewritten), 0);
    EXPECT_EQ(rewritten.text.Compare(CVString("new name")), 0);
    EXPECT_EQ(rewritten.rank, 77u);
    EXPECT_EQ(rewritten.interveneType, 2u);

    // A type-1 mark of that key as well: rewritten, then suppressed.
    sPOIMark add = Mark(1, 2);
    manager.SetIntervePOIData(&add);
    sPOIMark both = Mark(0, 2, 2, 0, "old name");
    EXPECT_EQ(Suppress(manager, both), 1);
    EXPECT_EQ(both.text.Compare(CVString("new name")), 0);

    // Marks that are interventions themselves are never shown as tile labels.
    sPOIMark intervention = Mark(5, 9);
    EXPECT_EQ(Suppress(manager, intervention), 1);
}

TEST(IntervePOIManager, RecommendedOnlyInSceneOneAndIgnoredTypes) {
    CIntervePOIManager manager;
    sPOIMark rec = Mark(4, 3), ignored = Mark(8, 4);
    manager.SetIntervePOIData(&rec);
    manager.SetIntervePOIData(&ignored);
    EXPECT_TRUE(Listed(manager).empty());
    manager.SetRecommendPOIScene(RECOMMEND_POI_SCENE(1));
    EXPECT_EQ(Listed(manager).size(), 1u);
    sPOIMark tile = Mark(0, 3), tile8 = Mark(0, 4);
    EXPECT_EQ(Suppress(manager, tile), 0);
    EXPECT_EQ(Suppress(manager, tile8), 0);
}

TEST(IntervePOIManager, ForcedAddListsWithTopRankAndClearKeepsScene) {
    CIntervePOIManager manager;
    sPOIMark forced = Mark(1, 5);
    forced.forceShow = 1;
    forced.rank = 3;
    sPOIMark plain = Mark(3, 6);
    const long before = CVMem::LiveBlocks();
    manager.SetIntervePOIData(&forced);
    manager.SetIntervePOIData(&plain);
    manager.SetRecommendPOIScene(RECOMMEND_POI_SCENE(1));
    auto listed = Listed(manager);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->rank, 999999u);
    EXPECT_EQ(forced.rank, 3u);
    EXPECT_EQ(manager.Clear(), before);
    EXPECT_TRUE(Listed(manager).empty());
    EXPECT_EQ(manager.GetRecommendPOIScene(), 1);
}

TEST(POIMark, NewMarkHasDefaultsAndCopiesShareReferences) {
    EXPECT_EQ(VNew<sPOIMark>(0, __FILE__, __LINE__), nullptr);
    sPOIMark* m = VNew<sPOIMark>(1, __FILE__, __LINE__);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->extraIconPos, 2u);
    EXPECT_EQ(m->iconMargin, 0);
    EXPECT_EQ(m->rank, 0u);
    EXPECT_TRUE(m->text.IsEmpty());
    EXPECT_EQ(m->gifLoader, nullptr);
    auto loader = std::shared_ptr<_tavmo_vi::GIF_Loader>(reinterpret_cast<_tavmo_vi::GIF_Loader*>(m), [](auto*) {});
    m->gifLoader = loader;
    {
        sPOIMark copy(*m);
        EXPECT_EQ(loader.use_count(), 3);
        sPOIMark& alias = copy;
        copy = alias;
        EXPECT_EQ(loader.use_count(), 3);
    }
    EXPECT_EQ(loader.use_count(), 2);
    VDelete(m);
    EXPECT_EQ(loader.use_count(), 1);
}

struct KeyCase {
    int x, y;
    unsigned char level;
    const char* text;
    const char* key;
};

TEST(GetPoiKey, FormatsHundredthsInSixtyFourBits) {
    const KeyCase cases[] = {
        {7, 3, 15, "Cafe", "_x=700,y=300_level=15Cafe"},
        {-7, 3, 15, "Cafe", "_x=-700,y=300_level=15Cafe"},
        {30000000, 3, 15, "Cafe", "_x=3000000000,y=300_level=15Cafe"},
        {0, -30000000, 0, "", "_x=0,y=-3000000000_level=0"},
    };
    for (const KeyCase& c : cases) {
        sPOIMark m;
        m.position = _VPoint3{c.x, c.y, 0};
        m.level = c.level;
        m.text = c.text;
        EXPECT_EQ(label_walk::Ascii(GetPoiKey(&m)), c.key);
    }
    EXPECT_TRUE(GetPoiKey(nullptr).IsEmpty());
}

}  // namespace
