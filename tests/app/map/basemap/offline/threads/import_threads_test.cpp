#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/offline/ZVMDOfflineImport.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "app/map/basemap/offline/offline_support.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using datacfgtest::ReadFile;
using datacfgtest::WriteFile;

namespace {

// Passes over a downloaded patch race cancels from another thread (as the
// download client's thread asks them), then the import is destroyed while
// its worker runs. After each pass no merge output is left, and the package
// in use is the old one or a whole package whose digest holds.
TEST(ImportThreads, CancelsAndDestructionRaceThePasses) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    ASSERT_NE(nullptr, src);
    datacfgtest::ScratchDir root;
    for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import"}) mkdir(root.File(d).c_str(), 0755);
    ASSERT_TRUE(datacfgtest::Citygen("userdat --json " +
                                     datacfgtest::Quote("[{\"li\":5,\"si\":5,\"lp\":\"city\",\"sp\":\"city\","
                                                        "\"ln\":\"c\",\"sn\":\"c\",\"ld\":4,\"lv\":3,\"lr\":100,"
                                                        "\"bl\":0,\"bt\":10,\"br\":10,\"bb\":0}]") +
                                     " --out " + datacfgtest::Quote(root.File("vmp"))));
    const std::string old = ReadFile(std::string(src) + "/fuzz/support/patch_merge_old.dat");
    const std::string patch = ReadFile(std::string(src) + "/fuzz/corpus/patch_merge/names_changed");
    CZVDEDataCfg cfg;
    CVString d1(root.File("cfg/").c_str()), d2(root.File("style/").c_str()), d3(root.File("idr/").c_str()),
        d4(root.File("vmp/h/").c_str()), d5(root.File("tmp/").c_str());
    ASSERT_EQ(1, cfg.Init(d1, d2, d3, d4, d5));
    const CVString data(root.File("vmp/").c_str()), import(root.File("import/").c_str());

    std::atomic<bool> done{false};
    std::unique_ptr<CZVMDOfflineImport> importer(new CZVMDOfflineImport());
    ASSERT_EQ(1, importer->Init(data, import, &cfg, nullptr, nullptr, nullptr));
    std::thread canceller([&] {
        while (!done.load()) {
            importer->OnUsrcityImportCancel(CVString("city"));
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 20; ++i) {
        WriteFile(root.File("vmp/city.dat"), old);
        WriteFile(root.File("vmp/city.dat_svc"), patch);
        importer->OnUsrcityImportDat(0, 0);
        EXPECT_FALSE(Exists(root.File("vmp/city.dat.tmp"))) << i;
        const std::string now = ReadFile(root.File("vmp/city.dat"));
        EXPECT_TRUE(now == old || CheckPackageDigest(CVString(root.File("vmp/city.dat").c_str()))) << i;
    }
    // The worker runs a pass while the import goes.
    WriteFile(root.File("vmp/city.dat_svc"), patch);
    importer->OnUsrcityImport(0, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    done = true;
    canceller.join();
    importer.reset();
    EXPECT_FALSE(Exists(root.File("vmp/city.dat.tmp")));
}

}  // namespace
