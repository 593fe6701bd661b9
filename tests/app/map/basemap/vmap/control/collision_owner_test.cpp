// The collision control of a registry-made view and the owner ids that its
// layers get along the draw list.
#include <gtest/gtest.h>

#include <set>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/mapfakes/mapfakes.h"

using _tavmo_framework::CollisionControl;

namespace {

// Distinct layers of the draw list, in order of their first entry.
std::vector<CBaseLayer*> DrawLayers(CVMapControl* c) {
    std::vector<CBaseLayer*> out;
    std::set<CBaseLayer*> seen;
    auto draw = c->DrawListSnapshot();
    for (int i = 0; i < draw.GetSize(); ++i)
        if (draw[i].layer && seen.insert(draw[i].layer).second) out.push_back(draw[i].layer);
    return out;
}

void Drop(IVMapbaseInterface* c) {
    while (c->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

TEST(CollisionOwners, LayersAreNumberedAlongTheDrawListAndRenumberedOnInsertion) {
    CVMapControl* c = mapfakes::MakeView(256);
    ASSERT_NE(nullptr, c);
    CollisionControl* cc = c->GetCollisionControl();
    ASSERT_NE(nullptr, cc);
    std::vector<CBaseLayer*> layers = DrawLayers(c);
    ASSERT_GE(layers.size(), 3u);
    for (int i = 0; i < static_cast<int>(layers.size()); ++i) {
        EXPECT_EQ(layers[static_cast<size_t>(i)]->GetCollisionOwner(), i + 1);
        EXPECT_EQ(layers[static_cast<size_t>(i)]->GetCollisionControl(), cc);
    }
    CBaseLayer* first = layers[0];
    CBaseLayer* second = layers[1];
    CBaseLayer* third = layers[2];
    // A new view: every layer after the first lays out; each releases its
    // own id and reserves.
    EXPECT_EQ(cc->NeedUpdate(first->GetCollisionOwner()), 0);
    EXPECT_EQ(cc->NeedUpdate(third->GetCollisionOwner()), 1);
    for (CBaseLayer* l : {first, second, third}) {
        cc->Release(l->GetCollisionOwner());
        cc->ForceMask(CVRect(0, 0, 10, 10), l->GetCollisionOwner(), 1);
    }
    EXPECT_EQ(cc->NeedUpdate(third->GetCollisionOwner()), 0);
    EXPECT_EQ(cc->GetCollisionRects().size(), 3u);

    const unsigned long added =
        c->InsertLayerAt(1, nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("inserted"));
    ASSERT_NE(0ul, added);
    CBaseLayer* inserted = reinterpret_cast<CBaseLayer*>(added);
    EXPECT_EQ(first->GetCollisionOwner(), 1);
    EXPECT_EQ(inserted->GetCollisionOwner(), 2);
    EXPECT_EQ(second->GetCollisionOwner(), 3);
    EXPECT_EQ(third->GetCollisionOwner(), 4);
    // The masks from the first renumbered id on are gone; those layers lay out again.
    EXPECT_EQ(cc->NeedUpdate(third->GetCollisionOwner()), 1);
    EXPECT_EQ(cc->NeedUpdate(second->GetCollisionOwner()), 1);
    EXPECT_EQ(cc->NeedUpdate(first->GetCollisionOwner()), 0);
    EXPECT_EQ(cc->GetCollisionRects().size(), 1u);
    EXPECT_EQ(cc->GetMaskRects(1).size(), 1u);

    // Removing the inserted layer numbers the others back.
    c->RemoveLayer(added);
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([] {}, "sync");
    for (int i = 0; i < 500 && second->GetCollisionOwner() != 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(second->GetCollisionOwner(), 2);
    EXPECT_EQ(third->GetCollisionOwner(), 3);
    Drop(c);
}

TEST(CollisionOwners, EveryViewHasItsOwnControl) {
    CVMapControl* a = mapfakes::MakeView(128);
    ASSERT_NE(nullptr, a);
    IVMapbaseInterface* d = a->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* b = static_cast<CVMapControl*>(d);
    EXPECT_NE(a->GetCollisionControl(), nullptr);
    EXPECT_NE(b->GetCollisionControl(), nullptr);
    EXPECT_NE(a->GetCollisionControl(), b->GetCollisionControl());
    EXPECT_EQ(DrawLayers(b).front()->GetCollisionControl(), b->GetCollisionControl());
    Drop(d);
    Drop(a);
}

}  // namespace
