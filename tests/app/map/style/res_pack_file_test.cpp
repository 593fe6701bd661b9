#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "app/map/style/ResPackFile.h"
#include "style_test_support.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

using styletest::Cv;

namespace {

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A pack with a hand-written head; headLength overrides the stored length.
std::string RawPack(const std::string& head, const std::string& area, int version = 1, int64_t headLength = -1) {
    const uint32_t length = headLength < 0 ? static_cast<uint32_t>(head.size()) : static_cast<uint32_t>(headLength);
    return "RS" + Le32(static_cast<uint32_t>(version)) + Le32(300) + Le32(length) + std::string(32, '0') + head + area;
}

std::string Bytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

class ResPackFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir / name;
        WriteFileBytes(path, bytes);
        return path;
    }
    std::string Read(CResPackFile& pack, const std::string& name, int size) {
        std::string out(static_cast<size_t>(size), '\0');
        if (!pack.ReadFileContent(Cv(name), reinterpret_cast<unsigned char*>(&out[0]), size)) return "<failed>";
        return out;
    }
    TempDir dir;
};

TEST_F(ResPackFileTest, PackOfStylegenLoadsAndReadsEachFile) {
    const std::string png = Bytes(1000, 1), xml = Bytes(37, 2);
    const std::string rs = dir / "map.rs";
    styletest::Pack(rs, {"a.png=" + Write("a.png", png), "t.xml=" + Write("t.xml", xml)}, 7);
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(rs)), 0);
    EXPECT_EQ(pack.GetResVersion(), 7);
    EXPECT_EQ(pack.GetPackFormat(), 300);
    EXPECT_EQ(pack.GetFileLength(Cv("a.png")), 1000);
    EXPECT_EQ(pack.GetFileLength(Cv("none.png")), -1);
    EXPECT_EQ(Read(pack, "a.png", 1000), png);
    EXPECT_EQ(Read(pack, "t.xml", 37), xml);
    EXPECT_TRUE(CResPackFile::CheckDigest(Cv(rs)));
}

TEST_F(ResPackFileTest, InvalidPacksAreRefused) {
    const std::string files = R"("files":[{"n":"a","p":0,"l":1}])";
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    } cases[] = {
        {"empty file", "", 2},
        {"one byte", "R", 2},
        {"wrong magic", "RX" + RawPack("{\"ua\":1," + files + "}", "x").substr(2), 2},
        {"ua a string", RawPack("{\"ua\":\"1\"," + files + "}", "x"), 2},
        {"ua missing", RawPack("{" + files + "}", "x"), 2},
        {"files an object", RawPack(R"({"ua":1,"files":{"n":"a","p":0,"l":1}})", "x"), 2},
        {"head not JSON", RawPack("{\"ua\":1,", "x"), 2},
        {"head of length 0", RawPack("", "x"), 2},
        {"head past the end", RawPack("{\"ua\":1," + files + "}", "x", 1, 200), 2},
        {"head above 1 MiB", RawPack("{\"ua\":1," + files + "}", "x", 1, (1 << 20) + 1), 2},
        {"empty files", RawPack(R"({"ua":1,"files":[]})", ""), 0},
    };
    for (const Case& c : cases) {
        CResPackFile pack;
        EXPECT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", c.bytes))), c.result) << c.what;
    }
    CResPackFile pack;
    EXPECT_EQ(pack.LoadResPackFile(Cv(dir / "missing.rs")), 1);
}

TEST_F(ResPackFileTest, PackCutInsideItsHeaderIsInvalid) {
    const std::string whole = RawPack(R"({"ua":1,"files":[{"n":"a","p":0,"l":1}]})", "x");
    for (size_t cut = 0; cut < CResPackFile::kHeaderLength; ++cut) {
        CResPackFile pack;
        EXPECT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", whole.substr(0, cut)))), 2) << cut;
    }
}

TEST_F(ResPackFileTest, HugeHeadLengthIsRefusedBeforeAnyAllocation) {
    const std::string path = Write("p.rs", RawPack(R"({"ua":1,"files":[]})", "", 1, 0x7FFFFFF0));
    // Whichever allocation fails, the head's is never tried (it would answer 3).
    for (long n = 1; n <= 20; ++n) {
        CResPackFile pack;
        CVMem::SetFailAfter(n);
        const int result = pack.LoadResPackFile(Cv(path));
        CVMem::SetFailAfter(0);
        EXPECT_TRUE(result == 1 || result == 2) << n << ": " << result;
    }
    CResPackFile pack;
    EXPECT_EQ(pack.LoadResPackFile(Cv(path)), 2);
}

TEST_F(ResPackFileTest, EmptyFilesLoadWithoutEntries) {
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", RawPack(R"({"ua":1,"files":[]})", "")))), 0);
    EXPECT_EQ(pack.GetFileLength(Cv("a")), -1);
    EXPECT_EQ(pack.GetFileLength(Cv("")), -1);
}

TEST_F(ResPackFileTest, InvalidElementsKeepTheirPositionAndGetNoName) {
    const std::string head =
        R"({"ua":2,"files":[{"n":"a","p":0,"l":4},{"n":"b","p":4},{"n":"c","p":4,"l":2},{"p":6,"l":1,"n":7}]})";
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", RawPack(head, "abcdefg")))), 0);
    EXPECT_EQ(pack.GetFileLength(Cv("a")), 4);
    EXPECT_EQ(pack.GetFileLength(Cv("b")), -1);
    EXPECT_EQ(pack.GetFileLength(Cv("c")), 2);
    EXPECT_EQ(Read(pack, "c", 2), "ef");
}

TEST_F(ResPackFileTest, RepeatedNameReadsTheLaterFile) {
    const std::string head = R"({"ua":1,"files":[{"n":"a","p":0,"l":2},{"n":"a","p":2,"l":3}]})";
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", RawPack(head, "xxyyy")))), 0);
    EXPECT_EQ(pack.GetFileLength(Cv("a")), 3);
    EXPECT_EQ(Read(pack, "a", 3), "yyy");
}

TEST_F(ResPackFileTest, ShortBufferReadsItsSizeAndKeepsTheLength) {
    const std::string head = R"({"ua":1,"files":[{"n":"a","p":0,"l":4}]})";
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(Write("p.rs", RawPack(head, "wxyz")))), 0);
    unsigned char buf[5] = {0, 0, 0, 0, 0};
    EXPECT_EQ(pack.ReadFileContent(Cv("a"), buf, 3), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), std::string("wxy") + '\0');
    EXPECT_EQ(pack.GetFileLength(Cv("a")), 4);
    EXPECT_EQ(Read(pack, "a", 4), "wxyz");

    EXPECT_EQ(pack.ReadFileContentNoChange(Cv("a"), buf, 5), 0);
    EXPECT_EQ(pack.ReadFileContentNoChange(Cv("a"), buf, 3), 1);
    EXPECT_EQ(pack.GetFileLength(Cv("a")), 4);
    EXPECT_EQ(pack.ReadFileContent(Cv("b"), buf, 3), 0);
}

TEST_F(ResPackFileTest, EntryOutsideTheFileReadsNothing) {
    const std::string head =
        R"({"ua":1,"files":[{"n":"past","p":2,"l":3},{"n":"neg","p":-1,"l":2},{"n":"ok","p":0,"l":4}]})";
    const std::string path = Write("p.rs", RawPack(head, "abcd"));
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(path)), 0);
    unsigned char buf[8];
    EXPECT_EQ(pack.ReadFileContent(Cv("past"), buf, 3), 0);
    EXPECT_EQ(pack.ReadFileContent(Cv("past"), buf, 1), 0);
    EXPECT_EQ(pack.ReadFileContentNoChange(Cv("past"), buf, 1), 0);
    EXPECT_EQ(pack.ReadFileContent(Cv("neg"), buf, 2), 0);
    EXPECT_EQ(Read(pack, "ok", 4), "abcd");
    // A pack that went away reads nothing.
    ASSERT_TRUE(CVFile::Remove(Cv(path)));
    EXPECT_EQ(pack.ReadFileContent(Cv("ok"), buf, 4), 0);
}

// The pack stays open between reads: every read must still see the file
// its path names at that moment.
TEST_F(ResPackFileTest, ReadsFollowTheFileAtThePath) {
    const std::string head = R"({"ua":1,"files":[{"n":"a","p":0,"l":4}]})";
    const std::string path = Write("p.rs", RawPack(head, "wxyz"));
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(path)), 0);
    EXPECT_EQ(Read(pack, "a", 4), "wxyz");
    unsigned char buf[4];
    struct Step {
        const char* what;
        std::string area;  // "" removes the pack
        bool renamed;      // written beside and renamed over the path, else rewritten in place
        std::string read;
    } steps[] = {
        {"rewritten in place", "WXYZ", false, "WXYZ"},
        {"renamed over", "1234", true, "1234"},
        {"shorter file renamed over", "12", true, "<failed>"},
        {"removed", "", false, "<failed>"},
        {"back again", "abcd", false, "abcd"},
        {"renamed over again", "efgh", true, "efgh"},
    };
    for (const Step& step : steps) {
        if (step.area.empty()) {
            ASSERT_TRUE(CVFile::Remove(Cv(path))) << step.what;
        } else if (step.renamed) {
            ASSERT_TRUE(CVFile::Rename(Cv(Write("next.rs", RawPack(head, step.area))), Cv(path))) << step.what;
        } else {
            Write("p.rs", RawPack(head, step.area));
        }
        EXPECT_EQ(Read(pack, "a", 4), step.read) << step.what;
        EXPECT_EQ(pack.ReadFileContentNoChange(Cv("a"), buf, 2), step.read == "<failed>" ? 0 : 1) << step.what;
    }
    // A new load reads its own file.
    ASSERT_EQ(pack.LoadResPackFile(Cv(Write("q.rs", RawPack(head, "qqqq")))), 0);
    EXPECT_EQ(Read(pack, "a", 4), "qqqq");
}

// A failed load of another path leaves the loaded pack exactly as it was:
// its path, its table, its version and format.
TEST_F(ResPackFileTest, FailedLoadOfASecondPathKeepsTheLoadedPack) {
    const std::string head = R"({"ua":1,"files":[{"n":"a","p":0,"l":4}]})";
    const std::string good = Write("good.rs", RawPack(head, "wxyz", 7));
    const std::string other = R"({"ua":1,"files":[{"n":"a","p":2,"l":2}]})";
    struct Case {
        const char* what;
        std::string bytes;  // empty: no file at the path
        int result;
    } cases[] = {
        {"no file", "", CResPackFile::kNoFile},
        {"wrong magic", "RX" + RawPack(other, "abcd", 9).substr(2), CResPackFile::kInvalid},
        {"head not JSON", RawPack("{\"ua\":1,", "abcdefgh", 9), CResPackFile::kInvalid},
        {"head past the end", RawPack(other, "ab", 9, 4000), CResPackFile::kInvalid},
        {"files not a list", RawPack(R"({"ua":1,"files":{}})", "abcdefgh", 9), CResPackFile::kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CResPackFile pack;
        ASSERT_EQ(pack.LoadResPackFile(Cv(good)), CResPackFile::kLoaded);
        const std::string second = dir / "second.rs";
        std::remove(second.c_str());
        if (!c.bytes.empty()) Write("second.rs", c.bytes);
        EXPECT_EQ(pack.LoadResPackFile(Cv(second)), c.result);
        EXPECT_EQ(pack.GetResVersion(), 7);
        EXPECT_EQ(pack.GetPackFormat(), 300);
        EXPECT_EQ(pack.GetFileCount(), 1);
        EXPECT_EQ(pack.GetFileLength(Cv("a")), 4);
        EXPECT_EQ(pack.GetPackLength(), static_cast<long long>(RawPack(head, "wxyz", 7).size()));
        EXPECT_EQ(Read(pack, "a", 4), "wxyz");
    }
}

TEST_F(ResPackFileTest, ThreadsReadWhileThePackIsReplaced) {
    const std::string head = R"({"ua":1,"files":[{"n":"a","p":0,"l":4}]})";
    const std::string path = Write("p.rs", RawPack(head, "0000"));
    CResPackFile pack;
    ASSERT_EQ(pack.LoadResPackFile(Cv(path)), 0);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            unsigned char buf[4];
            while (!done.load()) {
                // Renames are atomic: every read finds a whole pack.
                if (!pack.ReadFileContent(Cv("a"), buf, 4) || buf[0] != buf[3]) bad.fetch_add(1);
            }
        });
    }
    for (int i = 1; i <= 40; ++i) {
        const std::string area(4, static_cast<char>('0' + i % 10));
        EXPECT_TRUE(CVFile::Rename(Cv(Write("next.rs", RawPack(head, area))), Cv(path)));
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Read(pack, "a", 4), "0000");
}

TEST_F(ResPackFileTest, MergeMovesOnlyAValidServerCopyOverTheTarget) {
    const std::string target = Write("map.rs_new", "old target");
    const std::string valid = RawPack(R"({"ua":1,"files":[]})", "", 5);
    std::string svc = Write("map.rs_svc", valid);
    EXPECT_EQ(CResPackFile::Merger2RsFiles(CVString(), Cv(svc), Cv(target)), 0);
    EXPECT_EQ(ReadFileBytes(target), "old target");

    svc = Write("map.rs_svc", "RS broken");
    EXPECT_EQ(CResPackFile::Merger2RsFiles(Cv(dir / "map.rs"), Cv(svc), Cv(target)), 0);
    EXPECT_EQ(ReadFileBytes(target), "old target");
    EXPECT_EQ(ReadFileBytes(svc), "RS broken");

    svc = Write("map.rs_svc", valid);
    EXPECT_EQ(CResPackFile::Merger2RsFiles(Cv(dir / "map.rs"), Cv(svc), Cv(target)), 1);
    EXPECT_EQ(ReadFileBytes(target), valid);
    EXPECT_FALSE(CVFile::IsFileExist(Cv(svc)));
}

TEST_F(ResPackFileTest, DigestOfLargePackCoversThreeSamples) {
    const std::string rs = dir / "big.rs";
    const std::string data = Bytes(CResPackFile::kWholeDigestLimit, 3);
    styletest::Pack(rs, {"d.bin=" + Write("d.bin", data)});
    std::string bytes = ReadFileBytes(rs);
    ASSERT_GT(bytes.size(), static_cast<size_t>(CResPackFile::kWholeDigestLimit));
    ASSERT_TRUE(CResPackFile::CheckDigest(Cv(rs)));

    // A byte between the samples is not covered; one inside a sample is.
    std::string changed = bytes;
    changed[CResPackFile::kHeaderLength + CResPackFile::kDigestSample + 10] ^= 1;
    EXPECT_TRUE(CResPackFile::CheckDigest(Cv(Write("c1.rs", changed))));
    changed = bytes;
    changed[bytes.size() / 2 + 10] ^= 1;
    EXPECT_FALSE(CResPackFile::CheckDigest(Cv(Write("c2.rs", changed))));
    changed = bytes;
    changed[bytes.size() - 1] ^= 1;
    EXPECT_FALSE(CResPackFile::CheckDigest(Cv(Write("c3.rs", changed))));

    // A small pack is digested whole.
    const std::string small = dir / "small.rs";
    styletest::Pack(small, {"d.bin=" + Write("s.bin", Bytes(5000, 4))});
    bytes = ReadFileBytes(small);
    ASSERT_TRUE(CResPackFile::CheckDigest(Cv(small)));
    bytes[bytes.size() - 2000] ^= 1;
    EXPECT_FALSE(CResPackFile::CheckDigest(Cv(Write("c4.rs", bytes))));
    EXPECT_FALSE(CResPackFile::CheckDigest(Cv(Write("c5.rs", bytes.substr(0, 46)))));
}

}  // namespace
