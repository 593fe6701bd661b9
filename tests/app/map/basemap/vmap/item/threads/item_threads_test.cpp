#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/item/item_support.h"

using namespace itemtest;

namespace {

int g_threadsLayer = 0;

CVBundle NumberedItem(int i, int key) {
    CVBundle b = Item("n" + std::to_string(i % 40), key, 4, 4);
    SetData(b, PixelBytes(4, 4, key));
    if (i % 7 == 0) {
        CVBundle delay;
        delay.SetInt(K("delay_type"), 2);
        delay.SetInt(K("delay_time"), 0);
        b.SetBundle(K("delay"), delay);
    }
    return b;
}

// The run loop adds, updates and removes while the GL thread copies the
// list, fetches the images of the copies, sets start times and removes the
// items whose delay ran out, as the item layer does.
TEST(ItemControlThreads, RunLoopAndDrawingShareTheControl) {
    RecordingOwner owner;
    CItemUIDataControl control(&g_threadsLayer, &owner);
    owner.control = &control;
    // The bundle keys are made at their first use and kept.
    control.AddItemData(AddBundle({NumberedItem(0, 0)}, &g_threadsLayer));
    control.UnInit();

    std::atomic<bool> started{false}, done{false};
    std::atomic<long> copies{0};
    std::thread drawing([&] {
        started = true;
        unsigned tick = 1;
        while (!done.load()) {
            CVArray<tagItemDrawParam> items;
            void* context = nullptr;
            if (!control.GetItemDrawDataCallBack(items, context)) continue;
            for (tagItemDrawParam& it : items) {
                if (std::shared_ptr<_tavmo_vi::VImage> image = control.GetImgRes(it.img_ids[0])) {
                    EXPECT_EQ(image->GetPixels()[0], static_cast<unsigned char>(it.imgindex));
                }
                control.SetItemDataAnimationStartTime(it.name, ++tick);
                if (it.delay_type == 2) control.RemoveItem(it.name, it.itemaddr);
            }
            ++copies;
        }
    });
    while (!started.load()) std::this_thread::yield();
    for (int i = 0; i < 10000; ++i) {
        if (i == 1) {
            // The drawing has copied a list at least once before the rest runs.
            while (copies.load() == 0) std::this_thread::yield();
        }
        const int key = i % 16;
        switch (i % 4) {
            case 0:
            case 1:
                control.AddItemData(AddBundle({NumberedItem(i, key)}, &g_threadsLayer));
                break;
            case 2:
                control.AddItemData(AddBundle({NumberedItem(i, (key + 5) % 16)}, &g_threadsLayer, "update"));
                break;
            default:
                if (i % 8 == 3) {
                    control.RemoveItem(K("n" + std::to_string(i % 40)), &g_threadsLayer);
                } else {
                    CVBundle removal;
                    removal.SetString(K("id"), K("n" + std::to_string((i + 1) % 40)));
                    removal.SetHandle(K("itemaddr"), &g_threadsLayer);
                    control.RemoveItemWithAnimation(removal);
                }
                break;
        }
    }
    done = true;
    drawing.join();
    EXPECT_EQ(LiveHostBlocks(), 0);

    control.UnInit();
    int images = -1;
    size_t bytes = 1;
    control.GetImgCacheSize(images, bytes);
    EXPECT_EQ(images, 0);
    EXPECT_EQ(bytes, 0u);
}

}  // namespace
