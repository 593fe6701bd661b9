#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/map/basemap/offline/ZVMDMerge.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "app/map/basemap/offline/offline_support.h"

using namespace _tavmo_framework;

namespace {

// Merges run one after another while two threads cancel: one the merge's own
// path, one another path. Each merge ends whole (a package whose digest
// holds) or cancelled (no output), and the state is idle after each.
TEST(MergeCancelThreads, CancelsRaceTheMergeCleanly) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    ASSERT_NE(nullptr, src);
    datacfgtest::ScratchDir dir;
    datacfgtest::WriteFile(dir.File("city.dat"),
                           datacfgtest::ReadFile(std::string(src) + "/fuzz/support/patch_merge_old.dat"));
    datacfgtest::WriteFile(dir.File("city.dat_svc"),
                           datacfgtest::ReadFile(std::string(src) + "/fuzz/corpus/patch_merge/names_changed"));
    const CVString oldPath(dir.File("city.dat").c_str()), patchPath(dir.File("city.dat_svc").c_str()),
        outPath(dir.File("city.dat.tmp").c_str()), otherPath(dir.File("other.dat").c_str());

    std::atomic<bool> done{false};
    auto canceller = [&](const CVString& path) {
        while (!done.load()) {
            CancelMapMerge(path);
            std::this_thread::yield();
        }
    };
    std::thread own(canceller, oldPath);
    std::thread other(canceller, otherPath);
    int whole = 0, cancelled = 0;
    for (int i = 0; i < 40; ++i) {
        int result = HandleBasemapMerge(oldPath, patchPath, outPath, nullptr);
        if (result == 1) {
            ++whole;
            EXPECT_EQ(1, CheckPackageDigest(outPath));
        } else {
            ++cancelled;
            EXPECT_EQ(2, result);
            EXPECT_FALSE(CVFile::IsFileExist(outPath));
        }
    }
    done = true;
    own.join();
    other.join();
    EXPECT_EQ(40, whole + cancelled);
    EXPECT_EQ(kZVMDMergeIdle, g_MapMergeState.load());
    // Without a canceller the merge runs whole.
    EXPECT_EQ(1, HandleBasemapMerge(oldPath, patchPath, outPath, nullptr));
}

}  // namespace
