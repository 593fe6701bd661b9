#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/vitest/text.h"
#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_vi;

namespace {

// Builds archives with Python's zipfile. Each entry is "kind:name:data":
// d directory, f deflated file, s stored file, l symbolic link (data = target).
const char kZipScript[] = R"PY(
import sys, zipfile
zf = zipfile.ZipFile(sys.argv[1], 'w')
for spec in sys.argv[2:]:
    kind, name, data = spec.split(':', 2)
    if kind == 'd':
        zf.writestr(name, '')
        continue
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    if kind == 'l':
        info.external_attr = 0o120777 << 16
    else:
        info.external_attr = 0o644 << 16
        info.compress_type = zipfile.ZIP_DEFLATED if kind == 'f' else zipfile.ZIP_STORED
    zf.writestr(info, data)
zf.close()
)PY";

using vitest::Utf8;

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class Unzip : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(dir_ / "mkzip.py", kZipScript);
        dest_ = dir_ / "dest";
        outside_ = dir_ / "outside";
        mkdir(outside_.c_str(), 0755);
    }

    std::string MakeZip(const std::vector<std::string>& entries) {
        std::string zip = dir_ / ("archive" + std::to_string(++count_) + ".zip");
        std::string cmd = "python3 '" + (dir_ / "mkzip.py") + "' '" + zip + "'";
        for (const std::string& e : entries) cmd += " '" + e + "'";
        int status = 0;
        RunCommand(cmd, &status);
        EXPECT_EQ(0, status) << cmd;
        return zip;
    }

    bool Extract(const std::string& zip, CVArray<CVString>& files) {
        return UnzipExtract(CVString(zip.c_str()), CVString(dest_.c_str()), files);
    }

    // Every path under dest and outside, for "nothing was written" checks.
    std::string Listing() {
        return RunCommand("cd '" + dir_.path() + "' && find dest outside 2>/dev/null | sort");
    }

    TempDir dir_;
    std::string dest_;
    std::string outside_;
    int count_ = 0;
};

TEST_F(Unzip, ListsOnlyFilesAndReplacesExistingOnes) {
    std::string zip = MakeZip({"d:a/:", "f:a/b.txt:new text", "s:top.bin:raw"});
    mkdir(dest_.c_str(), 0755);
    mkdir((dest_ + "/a").c_str(), 0755);
    WriteFileBytes(dest_ + "/a/b.txt", "an older and longer text");

    CVArray<CVString> files;
    files.Add(CVString("kept"));
    ASSERT_TRUE(Extract(zip, files));
    ASSERT_EQ(3, files.GetSize());
    EXPECT_EQ("kept", Utf8(files[0]));
    EXPECT_EQ(dest_ + "/a/b.txt", Utf8(files[1]));
    EXPECT_EQ(dest_ + "/top.bin", Utf8(files[2]));
    EXPECT_EQ("new text", ReadFileBytes(dest_ + "/a/b.txt"));
    EXPECT_EQ("raw", ReadFileBytes(dest_ + "/top.bin"));
}

TEST_F(Unzip, DestinationWithTrailingSlashJoinsWithOneSeparator) {
    std::string zip = MakeZip({"f:x.txt:1"});
    CVArray<CVString> files;
    ASSERT_TRUE(UnzipExtract(CVString(zip.c_str()), CVString((dest_ + "/").c_str()), files));
    ASSERT_EQ(1, files.GetSize());
    EXPECT_EQ(dest_ + "/x.txt", Utf8(files[0]));
}

TEST_F(Unzip, ListedPathNamesTheFileWhenTheStoredNameIsNotUtf8) {
    std::string zip = MakeZip({"s:n_X_m.txt:legacy name"});
    std::string bytes = ReadFileBytes(zip);
    for (size_t at; (at = bytes.find("n_X_m.txt")) != std::string::npos;) bytes[at + 2] = '\xAF';
    WriteFileBytes(zip, bytes);

    CVArray<CVString> files;
    ASSERT_TRUE(Extract(zip, files));
    ASSERT_EQ(1, files.GetSize());
    EXPECT_EQ(0xAF, files[0][files[0].GetLength() - 7]);
    EXPECT_EQ("legacy name", ReadFileBytes(Utf8(files[0])));
}

TEST_F(Unzip, EntriesLeavingTheDestinationRefuseTheWholeArchive) {
    const std::vector<std::vector<std::string>> archives = {
        {"f:ok.txt:fine", "f:../evil:bad"},
        {"f:ok.txt:fine", "f:a/../../evil:bad"},
        {"f:/tmp/vi_unzip_abs_evil:bad"},
        {"f:a\\..\\..\\evil:bad"},
        {"f:ok.txt:fine", "l:link:/etc/passwd"},
        {"l:outlink:../outside", "f:outlink/evil:bad"},
    };
    for (const auto& entries : archives) {
        SCOPED_TRACE(entries.back());
        std::string zip = MakeZip(entries);
        CVArray<CVString> files;
        files.Add(CVString("kept"));
        EXPECT_FALSE(Extract(zip, files));
        ASSERT_EQ(1, files.GetSize());
        EXPECT_EQ("outside\n", Listing());  // nothing written, not even ok.txt
        EXPECT_FALSE(Exists(dir_ / "evil"));
        EXPECT_FALSE(Exists("/tmp/vi_unzip_abs_evil"));
    }
}

TEST_F(Unzip, ExistingLinksUnderTheDestinationAreNotFollowed) {
    mkdir(dest_.c_str(), 0755);
    ASSERT_EQ(0, symlink(outside_.c_str(), (dest_ + "/a").c_str()));
    WriteFileBytes(outside_ + "/target.txt", "outside data");
    ASSERT_EQ(0, symlink((outside_ + "/target.txt").c_str(), (dest_ + "/leaf.txt").c_str()));

    // A directory that is a link to the outside: refused.
    CVArray<CVString> files;
    EXPECT_FALSE(Extract(MakeZip({"f:a/b.txt:bad"}), files));
    EXPECT_FALSE(Exists(outside_ + "/b.txt"));
    EXPECT_EQ(0, files.GetSize());

    // A file that is a link: the link itself is replaced, its target untouched.
    ASSERT_TRUE(Extract(MakeZip({"f:leaf.txt:inside data"}), files));
    EXPECT_EQ("outside data", ReadFileBytes(outside_ + "/target.txt"));
    struct stat st;
    ASSERT_EQ(0, lstat((dest_ + "/leaf.txt").c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ("inside data", ReadFileBytes(dest_ + "/leaf.txt"));
}

TEST_F(Unzip, MissingOrDamagedArchivesFail) {
    CVArray<CVString> files;
    files.Add(CVString("kept"));
    EXPECT_FALSE(Extract(dir_ / "missing.zip", files));
    WriteFileBytes(dir_ / "junk.zip", "this is not a zip archive at all");
    EXPECT_FALSE(Extract(dir_ / "junk.zip", files));
    EXPECT_EQ(1, files.GetSize());

    // A stored entry whose bytes no longer match its CRC-32.
    std::string zip = MakeZip({"s:data.txt:0123456789abcdef"});
    std::string bytes = ReadFileBytes(zip);
    size_t at = bytes.find("0123456789abcdef");
    ASSERT_NE(std::string::npos, at);
    bytes[at + 3] = 'X';
    WriteFileBytes(zip, bytes);
    EXPECT_FALSE(Extract(zip, files));
    EXPECT_EQ(1, files.GetSize());
    EXPECT_FALSE(Exists(dest_ + "/data.txt"));  // no damaged file left behind
}

}  // namespace
