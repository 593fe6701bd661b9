// VDurableFile: a replaced file is synced before its rename and its folder
// after, so a power cut (the file cut to what was synced) leaves the new
// file whole; failures leave the old file and no temporary one.
#include <gtest/gtest.h>

#include <string>

#include "support/vitest/durable_steps.h"
#include "temp_dir.h"
#include "vi/vos/VDurableFile.h"
#include "vi/vos/VFile.h"

using _tavmo_vi::CVString;
using _tavmo_vi::EVDurableStep;

namespace {

CVString Cv(const std::string& s) { return CVString(s.c_str()); }

TEST(DurableFile, ReplacedFileSurvivesAPowerCutWhole) {
    TempDir dir;
    const std::string path = dir / "settings.cfg";
    WriteFileBytes(path, "old content");
    vitest::DurableSteps steps;
    const std::string text = "new content, longer than the old";
    const void* parts[] = {text.data(), "!"};
    const unsigned int sizes[] = {static_cast<unsigned int>(text.size()), 1};
    ASSERT_TRUE(VWriteFileDurably(Cv(path), Cv(path + ".tmp"), parts, sizes, 2));
    // Sync of the new file, the rename, then the folder.
    const std::vector<vitest::DurableSteps::Step> seen = steps.Steps();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].step, EVDurableStep::kSyncFile);
    EXPECT_EQ(seen[0].path, path + ".tmp");
    EXPECT_EQ(seen[1].step, EVDurableStep::kRename);
    EXPECT_EQ(seen[1].path, path);
    EXPECT_EQ(seen[2].step, EVDurableStep::kSyncFolder);
    EXPECT_EQ(seen[2].path, dir.path());
    steps.CutPower(path);
    EXPECT_FALSE(steps.CutFailed());
    EXPECT_EQ(ReadFileBytes(path), text + "!");
}

TEST(DurableFile, FailedStepsLeaveTheOldFileAndNoTemporaryOne) {
    TempDir dir;
    const std::string path = dir / "settings.cfg";
    WriteFileBytes(path, "old content");
    const void* parts[] = {"new"};
    const unsigned int sizes[] = {3};
    // The temporary file cannot be made (its folder is missing).
    EXPECT_FALSE(VWriteFileDurably(Cv(path), Cv(dir / "missing/settings.tmp"), parts, sizes, 1));
    // The rename cannot replace a folder.
    ASSERT_TRUE(CVFile::CreateDirectory(Cv(dir / "folder")));
    EXPECT_FALSE(VWriteFileDurably(Cv(dir / "folder"), Cv(path + ".tmp"), parts, sizes, 1));
    EXPECT_FALSE(CVFile::IsFileExist(Cv(path + ".tmp")));
    EXPECT_EQ(ReadFileBytes(path), "old content");
    EXPECT_FALSE(VSyncFile(Cv(dir / "absent")));
    EXPECT_FALSE(VSyncFile(CVString()));
}

}  // namespace
