#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vi/vos/VFile.h"

namespace {

// A fresh directory under the system temp dir, removed afterwards.
class VFileDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vfileXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        root = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + root).c_str()); }
    CVString Path(const char* rel) const { return CVString((root + "/" + rel).c_str()); }
    bool Exists(const char* rel) const {
        struct stat st;
        return stat((root + "/" + rel).c_str(), &st) == 0;
    }

    std::string root;
};

TEST_F(VFileDir, WriteSeekReadRoundTrip) {
    CVFile f;
    ASSERT_TRUE(f.Open(Path("a.dat"), 4100));
    const char text[] = "0123456789abcdef";
    EXPECT_EQ(16u, f.Write(text, 16));
    EXPECT_EQ(16, f.GetLength());
    EXPECT_EQ(4, f.Seek(4, CVFile::begin));
    char buf[8] = {0};
    EXPECT_EQ(4u, f.Read(buf, 4));
    EXPECT_STREQ("4567", buf);
    // Write right after a read, then read after a seek from the end.
    EXPECT_EQ(2u, f.Write("XY", 2));
    EXPECT_EQ(12, f.Seek(-4, CVFile::end));
    EXPECT_EQ(4u, f.Read(buf, 8)) << "short read at the end";
    EXPECT_EQ(0, std::memcmp(buf, "cdef", 4));
    EXPECT_EQ(0, f.Seek(0, CVFile::begin));
    char all[17] = {0};
    EXPECT_EQ(16u, f.Read(all, 16));
    EXPECT_STREQ("01234567XYabcdef", all);
    EXPECT_EQ(-1, f.Seek(-1, CVFile::begin));
    f.Close();
    EXPECT_EQ(16, CVFile::GetFileLength(Path("a.dat")));
}

TEST_F(VFileDir, ReadModesFailOnMissingFileWithoutCreatingIt) {
    CVFile f;
    for (unsigned mode : {1u, 4u, 0x8001u}) {
        EXPECT_FALSE(f.Open(Path("missing.dat"), mode)) << mode;
        EXPECT_FALSE(f.IsOpened());
        EXPECT_FALSE(Exists("missing.dat")) << mode;
    }
    EXPECT_EQ(-1, CVFile::GetFileLength(Path("missing.dat")));
    EXPECT_EQ(0u, f.Read(nullptr, 4));
}

TEST_F(VFileDir, ModeFourKeepsContentsAndCreateModeTruncates) {
    {
        CVFile f;
        ASSERT_TRUE(f.Open(Path("s.dat"), 4096));
        f.Write("long old snapshot", 17);
    }
    {
        CVFile f;
        ASSERT_TRUE(f.Open(Path("s.dat"), 4));
        EXPECT_EQ(0, f.Seek(0, CVFile::current)) << "starts at position 0";
        f.Write("new", 3);
    }
    EXPECT_EQ(17, CVFile::GetFileLength(Path("s.dat")));
    {
        CVFile f;
        ASSERT_TRUE(f.Open(Path("s.dat"), 0x8001));
        char buf[18] = {0};
        f.Read(buf, 17);
        EXPECT_STREQ("newg old snapshot", buf) << "the old tail stays";
        EXPECT_EQ(0u, f.Write("x", 1)) << "read-only";
    }
    {
        CVFile f;
        ASSERT_TRUE(f.Open(Path("s.dat"), 4096));
    }
    EXPECT_EQ(0, CVFile::GetFileLength(Path("s.dat")));
}

TEST_F(VFileDir, ReadAtLeavesThePositionAndIsFileAtFollowsThePath) {
    {
        CVFile w;
        ASSERT_TRUE(w.Open(Path("r.dat"), 0x1000));
        ASSERT_EQ(10u, w.Write("0123456789", 10));
    }
    CVFile f;
    ASSERT_TRUE(f.Open(Path("r.dat"), 1));
    EXPECT_EQ(2, f.Seek(2, CVFile::begin));
    char buf[8] = {0};
    EXPECT_EQ(3u, f.ReadAt(buf, 3, 6));
    EXPECT_STREQ("678", buf);
    EXPECT_EQ(2, f.GetPosition()) << "the position does not move";
    EXPECT_EQ(2u, f.Read(buf, 2));
    EXPECT_EQ(0, std::memcmp(buf, "23", 2));
    EXPECT_EQ(2u, f.ReadAt(buf, 8, 8)) << "short at the end";
    EXPECT_EQ(0u, f.ReadAt(buf, 4, 10));
    EXPECT_EQ(0u, f.ReadAt(buf, 4, -1));

    long long length = -1;
    EXPECT_TRUE(f.IsFileAt(Path("r.dat"), &length));
    EXPECT_EQ(10, length);
    // Another file renamed over the path, then none at all.
    {
        CVFile w;
        ASSERT_TRUE(w.Open(Path("s.dat"), 0x1000));
        ASSERT_EQ(4u, w.Write("abcd", 4));
    }
    ASSERT_TRUE(CVFile::Rename(Path("s.dat"), Path("r.dat")));
    EXPECT_FALSE(f.IsFileAt(Path("r.dat"), &length));
    EXPECT_EQ(3u, f.ReadAt(buf, 3, 0)) << "the open file is still read";
    EXPECT_EQ(0, std::memcmp(buf, "012", 3));
    ASSERT_TRUE(CVFile::Remove(Path("r.dat")));
    EXPECT_FALSE(f.IsFileAt(Path("r.dat"), nullptr));
    f.Close();
    EXPECT_FALSE(f.IsFileAt(Path("s.dat"), nullptr));
    EXPECT_EQ(0u, f.ReadAt(buf, 1, 0));
}

TEST_F(VFileDir, UnknownModesAreRefused) {
    CVFile f;
    for (unsigned mode : {0u, 2u, 3u, 5u, 8u, 0x1001u, 0x2000u}) {
        EXPECT_FALSE(f.Open(Path("m.dat"), mode)) << mode;
    }
    EXPECT_FALSE(Exists("m.dat"));
    EXPECT_FALSE(f.Open(CVString(root.c_str()), 1)) << "a directory is no file";
}

TEST_F(VFileDir, DirectoriesListingRenameRemoveAndStamps) {
    EXPECT_TRUE(CVFile::CreateDirectory(Path("x/y/z")));
    EXPECT_TRUE(CVFile::IsDirectoryExist(Path("x/y/z")));
    EXPECT_TRUE(CVFile::CreateDirectory(Path("x/y/z/"))) << "existing directory";
    EXPECT_FALSE(CVFile::IsFileExist(Path("x/y")));
    for (const char* n : {"x/b.dat", "x/a.dat", "x/c.tmp", "x/ .dat"}) {
        CVFile f;
        ASSERT_TRUE(f.Open(Path(n), 4096));
    }
    CVArray<CVString> names;
    names.Add(CVString("kept"));
    EXPECT_EQ(3, CVFile::GetDir(Path("x"), CVString(".dat"), names));
    ASSERT_EQ(4, names.GetSize());
    EXPECT_TRUE(names[0] == "kept");
    EXPECT_TRUE(names[1] == " .dat");
    EXPECT_TRUE(names[2] == "a.dat");
    EXPECT_TRUE(names[3] == "b.dat");
    CVArray<CVString> all;
    EXPECT_EQ(4, CVFile::GetDir(Path("x"), CVString(), all)) << "directories are not listed";
    EXPECT_EQ(0, CVFile::GetDir(Path("nothing"), CVString(), all));

    // Sub-directories: sorted, appended, a link to a directory not followed.
    ASSERT_TRUE(CVFile::CreateDirectory(Path("x/mode_b")));
    ASSERT_TRUE(CVFile::CreateDirectory(Path("x/mode_a")));
    ASSERT_EQ(0, symlink((root + "/x/mode_a").c_str(), (root + "/x/mode_link").c_str()));
    CVArray<CVString> dirs;
    dirs.Add(CVString("kept"));
    EXPECT_EQ(3, CVFile::GetSubDirs(Path("x"), dirs));
    ASSERT_EQ(4, dirs.GetSize());
    EXPECT_TRUE(dirs[0] == "kept");
    EXPECT_TRUE(dirs[1] == "mode_a");
    EXPECT_TRUE(dirs[2] == "mode_b");
    EXPECT_TRUE(dirs[3] == "y");
    EXPECT_EQ(0, CVFile::GetSubDirs(Path("nothing"), dirs));
    EXPECT_EQ(0, CVFile::GetSubDirs(Path("x/b.dat"), dirs)) << "a file has no sub-directories";
    EXPECT_EQ(4, CVFile::GetDir(Path("x"), CVString(), all)) << "still only the files";

    EXPECT_TRUE(CVFile::Rename(Path("x/a.dat"), Path("x/b.dat")));
    EXPECT_FALSE(CVFile::IsFileExist(Path("x/a.dat")));
    EXPECT_TRUE(CVFile::IsFileExist(Path("x/b.dat")));
    EXPECT_FALSE(CVFile::Rename(Path("x/a.dat"), Path("x/d.dat")));

    unsigned t1 = 0, t2 = 0, t3 = 0;
    EXPECT_EQ(1, CVFile::GetTimeStamp1970Seconds(Path("x/b.dat"), t1, t2, t3));
    long long now = static_cast<long long>(time(nullptr));
    EXPECT_LE(std::llabs(static_cast<long long>(t1) - now), 5);
    EXPECT_EQ(0, CVFile::GetTimeStamp1970Seconds(Path("x/none"), t1, t2, t3));

    EXPECT_TRUE(CVFile::Remove(Path("x/b.dat")));
    EXPECT_FALSE(CVFile::Remove(Path("x/b.dat")));
    EXPECT_EQ(1, CVFile::InitFileSystem());
}

TEST_F(VFileDir, NonAsciiPathsAreUtf8OnDisk) {
    const char16_t name[] = u"\u5730\u56fe.dat";
    CVString path = CVString((root + "/").c_str()) + CVString(name);
    CVFile f;
    ASSERT_TRUE(f.Open(path, 4100));
    f.Close();
    EXPECT_TRUE(Exists("\xe5\x9c\xb0\xe5\x9b\xbe.dat"));
}

}  // namespace
