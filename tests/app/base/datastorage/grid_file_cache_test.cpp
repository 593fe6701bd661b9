// CGridFileCache: block counts and layout (checked by gridcheck.py), eviction
// order, damaged records and pairs, refused input, the journal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/base/datastorage/GridFileCache.h"
#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/base/datastorage/GridFileJournal.h"
#include "grid_test_support.h"
#include "support/vitest/durable_steps.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CGridFileBatch;
using _tavmo_framework::CGridFileCache;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;
using gridtest::Bytes;
using gridtest::EngineLines;
using gridtest::Value;

namespace fs = std::filesystem;

namespace {

class GridFileCacheTest : public ::testing::Test {
protected:
    std::string Base() const { return dir_ / "cache"; }
    std::string Index() const { return Base() + ".idxv2"; }
    std::string Data() const { return Base() + ".datv2"; }
    std::string Journal() const { return Index() + ".jnl"; }

    int Open(int entries, int bytes) {
        return cache_.Init(CVString((Base() + ".idx").c_str()), CVString((Base() + ".dat").c_str()), entries, bytes);
    }
    int Store(const char* key, const std::string& value) {
        return cache_.AddGridMemData(CVString(key), Bytes(value), static_cast<unsigned>(value.size()));
    }
    // The value under key, or "<missing>".
    std::string Read(const char* key) {
        unsigned char* buffer = nullptr;
        unsigned int length = 0;
        if (!cache_.AskForGridMemData(CVString(key), buffer, length)) {
            EXPECT_EQ(buffer, nullptr);
            return "<missing>";
        }
        std::string out(reinterpret_cast<char*>(buffer), length);
        CVMem::Deallocate(buffer);
        return out;
    }
    std::vector<std::string> Keys() {
        CVArray<CVString> keys;
        cache_.GetGridKey(keys);
        std::vector<std::string> out;
        for (int i = 0; i < keys.GetSize(); ++i) out.push_back(vitest::Narrow(keys[i]));
        return out;
    }
    // gridcheck.py's summary; fails the test when a rule breaks.
    std::string Check() {
        int status = -1;
        std::string out = gridtest::GridCheck(Base(), &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }
    void FlipByte(const std::string& path, long long offset) {
        std::string bytes = ReadFileBytes(path);
        ASSERT_LT(offset, static_cast<long long>(bytes.size()));
        bytes[static_cast<size_t>(offset)] ^= 0x20;
        WriteFileBytes(path, bytes);
    }
    // Index entry of the newest record: the header's newest field.
    int Newest() {
        std::string index = ReadFileBytes(Index());
        int newest = -1;
        std::memcpy(&newest, index.data() + 12, 4);
        return newest;
    }
    // First block of an entry, from the index file.
    int FirstBlock(int entry) {
        std::string index = ReadFileBytes(Index());
        int block = -1;
        std::memcpy(&block, index.data() + 20 + 80 * entry + 8, 4);
        return block;
    }

    // Runs body in a child process on the pair opened anew, with files
    // limited to limit bytes (writes past it fail); the child's exit code
    // (body's result, 4 when the pair did not open).
    template <typename Body>
    int InChildWithFileLimit(int bytes, long long limit, Body body) {
        const pid_t child = fork();
        if (child < 0) return -1;
        if (child == 0) {
            CGridFileCache cache;
            if (!cache.Init(CVString((Base() + ".idx").c_str()), CVString((Base() + ".dat").c_str()), 8, bytes)) {
                _exit(4);
            }
            signal(SIGXFSZ, SIG_IGN);
            const rlimit fileLimit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            setrlimit(RLIMIT_FSIZE, &fileLimit);
            _exit(body(cache));
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    TempDir dir_;
    EngineLines lines_;
    CGridFileCache cache_;
};

TEST_F(GridFileCacheTest, RecordsTakeTheirBlocksAndPassGridcheck) {
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    // Stored largest first, so the list runs 1, 1964, 1965, 4000, 4001 bytes
    // from the newest.
    for (int n : {4001, 4000, 1965, 1964, 1}) {
        std::string key = "r" + std::to_string(n);
        ASSERT_EQ(Store(key.c_str(), Value(n, n)), 1) << n;
    }
    for (int n : {4001, 4000, 1965, 1964, 1}) EXPECT_EQ(Read(("r" + std::to_string(n)).c_str()), Value(n, n)) << n;
    EXPECT_EQ(cache_.GetCacheSize(), 20 + 80 * 8);
    EXPECT_EQ(cache_.GetGridSize(), 16 + 2048 * 8 + (12 + 72 + 1));  // the last record's block ends short
    cache_.Uninit();
    EXPECT_EQ(Check(),
              "index 20 2 8 3 2\n"
              "data 16 2 9 -1\n"
              "entry r1 1 1\n"
              "entry r1964 1964 1\n"
              "entry r1965 1965 2\n"
              "entry r4000 4000 2\n"
              "entry r4001 4001 3\n"
              "free 0\n"
              "journal clean\n");

    // Opened again from the clean stop.
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"r1", "r1964", "r1965", "r4000", "r4001"}));
    EXPECT_EQ(Read("r4001"), Value(4001, 4001));
    EXPECT_TRUE(lines_.Take().empty());
}

TEST_F(GridFileCacheTest, OldestWrittenGoesFirstAndReadsDoNotProtect) {
    ASSERT_EQ(Open(3, 64 * 1024), 1);
    for (const char* k : {"k1", "k2", "k3"}) ASSERT_EQ(Store(k, k), 1);
    EXPECT_EQ(Read("k1"), "k1");
    EXPECT_EQ(Read("k2"), "k2");
    ASSERT_EQ(Store("k4", "k4"), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"k2", "k3", "k4"}));
    ASSERT_EQ(Store("k5", "k5"), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"k3", "k4", "k5"}));
    // Storing a key again makes it the newest, with one record.
    ASSERT_EQ(Store("k3", "k3 again"), 1);
    EXPECT_EQ(Read("k3"), "k3 again");
    cache_.Uninit();
    std::string out = Check();
    EXPECT_NE(out.find("entry k3 8 1\nentry k5 2 1\nentry k4 2 1\nfree 1\n"), std::string::npos) << out;
}

TEST_F(GridFileCacheTest, RecordNeedingBlocksEvictsFromTheOldEnd) {
    ASSERT_EQ(Open(8, 3 * 2048), 1);
    ASSERT_EQ(Store("a", Value(1, 100)), 1);
    ASSERT_EQ(Store("b", Value(2, 100)), 1);
    ASSERT_EQ(Store("c", Value(3, 100)), 1);
    ASSERT_EQ(Store("d", Value(4, 3000)), 1);  // two blocks: "a" and "b" go
    EXPECT_EQ(Keys(), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(Read("c"), Value(3, 100));
    // Replacing a record when only its own blocks make room.
    ASSERT_EQ(Store("d", Value(5, 4000)), 1);
    EXPECT_EQ(Read("d"), Value(5, 4000));
    cache_.Uninit();
    Check();
}

TEST_F(GridFileCacheTest, DamagedRecordFailsItsReadAndGoesAlone) {
    struct Case {
        const char* name;
        int payloadOffset;  // in the 4000-byte record; -1: the first block's next field
    };
    const Case cases[] = {{"first window", 0}, {"outside the windows", 1000}, {"middle window", 2000},
                          {"last byte", 3999}, {"block header", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        ASSERT_EQ(cache_.CleanGridData(), 1);
        ASSERT_EQ(Store("before", Value(1, 3000)), 1);
        ASSERT_EQ(Store("hit", Value(2, 4000)), 1);
        const int first = FirstBlock(Newest());
        ASSERT_EQ(Store("after", Value(3, 50)), 1);
        cache_.Uninit();
        // The record's blocks follow each other: payload byte p sits in its
        // first block below 1964, in the second after.
        long long at = 16 + 2048LL * first;
        if (c.payloadOffset < 0) at += 4;
        else if (c.payloadOffset < 1964) at += 84 + c.payloadOffset;
        else at += 2048 + 12 + (c.payloadOffset - 1964);
        FlipByte(Data(), at);

        ASSERT_EQ(Open(8, 64 * 1024), 1);
        EXPECT_EQ(Read("hit"), "<missing>");
        EXPECT_EQ(cache_.IsExistGridDataCache(CVString("hit")), 0);
        EXPECT_EQ(Read("before"), Value(1, 3000));
        EXPECT_EQ(Read("after"), Value(3, 50));
        cache_.Uninit();
        Check();
    }
}

// Every record carries its whole-record check: a flag in its first block's
// kind byte says so, so a zeroed fold is no way around it. Records written
// before the flag (fold set) or before the fold (fold 0) still read.
TEST_F(GridFileCacheTest, WholeRecordCheckCannotBeSwitchedOffByItsFold) {
    struct Case {
        const char* name;
        bool clearFlag;      // as written before the flag existed
        bool zeroFold;       // the reserved word zeroed
        bool changeByte40;   // outside the three checksum windows of 328 bytes
        bool readable;
    };
    const Case cases[] = {
        {"as written", false, false, false, true},
        {"fold zeroed, byte 40 changed", false, true, true, false},
        {"fold zeroed alone", false, true, false, false},
        {"without the flag, byte 40 changed", true, false, true, false},
        {"without the flag", true, false, false, true},
        {"without flag and fold", true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        ASSERT_EQ(cache_.CleanGridData(), 1);
        ASSERT_EQ(Store("hit", Value(2, 328)), 1);
        const long long block = 16 + 2048LL * FirstBlock(Newest());
        ASSERT_EQ(Store("after", Value(3, 50)), 1);
        cache_.Uninit();
        std::string bytes = ReadFileBytes(Data());
        ASSERT_EQ(static_cast<unsigned char>(bytes[static_cast<size_t>(block)]), 0x80u);
        if (c.clearFlag) bytes[static_cast<size_t>(block)] = 0;
        if (c.zeroFold) bytes[static_cast<size_t>(block + 2)] = bytes[static_cast<size_t>(block + 3)] = 0;
        if (c.changeByte40) bytes[static_cast<size_t>(block + 84 + 40)] ^= 0x20;
        WriteFileBytes(Data(), bytes);

        ASSERT_EQ(Open(8, 64 * 1024), 1);
        EXPECT_EQ(Read("hit"), c.readable ? Value(2, 328) : "<missing>");
        EXPECT_EQ(Read("after"), Value(3, 50));
        cache_.Uninit();
        Check();
    }
}

TEST_F(GridFileCacheTest, GarbageIndexIsKeptAsBadAndTheCacheStartsEmpty) {
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    ASSERT_EQ(Store("k", "value"), 1);
    cache_.Uninit();
    WriteFileBytes(Index(), Value(7, 700));
    lines_.Take();

    ASSERT_EQ(Open(8, 64 * 1024), 1);
    EXPECT_TRUE(EngineLines::Has(lines_.Take(), "resetFileCache: index header"));
    EXPECT_TRUE(fs::exists(Index() + ".bad"));
    EXPECT_TRUE(fs::exists(Data() + ".bad"));
    EXPECT_EQ(ReadFileBytes(Index() + ".bad"), Value(7, 700));
    EXPECT_TRUE(Keys().empty());
    ASSERT_EQ(Store("k2", "works"), 1);
    EXPECT_EQ(Read("k2"), "works");
    cache_.Uninit();
    Check();
}

TEST_F(GridFileCacheTest, OtherVersionOrEntryCountRecreatesThePair) {
    struct Case {
        const char* name;
        int versionField;  // written into the index header; 0 keeps it
        int entries;       // given to the second Init
        const char* check;
    };
    const Case cases[] = {{"version 1", 1, 8, "index version"}, {"another E", 0, 9, "index entry count"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        ASSERT_EQ(cache_.CleanGridData(), 1);
        ASSERT_EQ(Store("k", "value"), 1);
        cache_.Uninit();
        if (c.versionField) {
            std::string index = ReadFileBytes(Index());
            std::memcpy(&index[4], &c.versionField, 4);
            WriteFileBytes(Index(), index);
        }
        lines_.Take();
        ASSERT_EQ(Open(c.entries, 64 * 1024), 1);
        EXPECT_TRUE(EngineLines::Has(lines_.Take(), std::string("resetFileCache: ") + c.check));
        EXPECT_TRUE(Keys().empty());
        EXPECT_FALSE(fs::exists(Index() + ".bad"));
        EXPECT_EQ(cache_.GetCacheSize(), 20 + 80 * c.entries);
        cache_.Uninit();
        Check();
    }
}

TEST_F(GridFileCacheTest, InitDeletesFilesWithoutTheSuffix) {
    WriteFileBytes(Base() + ".idx", "old index");
    WriteFileBytes(Base() + ".dat", "old data");
    ASSERT_EQ(Open(4, 8192), 1);
    EXPECT_FALSE(fs::exists(Base() + ".idx"));
    EXPECT_FALSE(fs::exists(Base() + ".dat"));
    EXPECT_TRUE(fs::exists(Index()));
    EXPECT_TRUE(fs::exists(Data()));
}

TEST_F(GridFileCacheTest, RecordLargerThanTheFileIsRefusedAlone) {
    ASSERT_EQ(Open(8, 4096), 1);
    ASSERT_EQ(Store("small", Value(1, 100)), 1);
    EXPECT_EQ(Store("big", Value(2, 4001)), 0);  // three blocks, two allowed
    EXPECT_TRUE(EngineLines::Has(lines_.Take(), "exceeds the data file"));
    EXPECT_EQ(Read("small"), Value(1, 100));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"small"}));
    cache_.Uninit();
    Check();
}

TEST_F(GridFileCacheTest, KeyOfThirtyTwoUnitsIsRefusedAndWritesNothing) {
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    ASSERT_EQ(Store(std::string(31, 'x').c_str(), "fits"), 1);
    const std::string index = ReadFileBytes(Index()), data = ReadFileBytes(Data()),
                      journal = ReadFileBytes(Journal());
    EXPECT_EQ(Store(std::string(32, 'y').c_str(), "too long"), 0);
    EXPECT_EQ(Store("", "empty key"), 0);
    EXPECT_EQ(cache_.AddGridMemData(CVString("k"), nullptr, 4), 0);
    EXPECT_EQ(cache_.AddGridMemData(CVString("k"), Bytes("x"), 0), 0);
    EXPECT_EQ(ReadFileBytes(Index()), index);
    EXPECT_EQ(ReadFileBytes(Data()), data);
    EXPECT_EQ(ReadFileBytes(Journal()), journal);
    EXPECT_EQ(Read(std::string(31, 'x').c_str()), "fits");
}

TEST_F(GridFileCacheTest, OneEntryRefusesEveryStore) {
    ASSERT_EQ(Open(1, 64 * 1024), 1);
    EXPECT_EQ(Store("k", "v"), 0);
    EXPECT_EQ(cache_.GetGridKeyCount(), 0);
    EXPECT_EQ(Open(0, 64 * 1024), 0);
}

TEST_F(GridFileCacheTest, CleanGridDataEmptiesBothFiles) {
    ASSERT_EQ(Open(4, 64 * 1024), 1);
    ASSERT_EQ(Store("a", Value(1, 5000)), 1);
    ASSERT_EQ(cache_.CleanGridData(), 1);
    EXPECT_EQ(cache_.GetGridKeyCount(), 0);
    EXPECT_EQ(cache_.GetGridSize(), 16);
    ASSERT_EQ(Store("b", "after"), 1);
    EXPECT_EQ(Read("b"), "after");
    cache_.Uninit();
    Check();
}

// The state the files and journal hold while the cache is open, as a copy
// in another directory, is what an unclean stop leaves.
TEST_F(GridFileCacheTest, UncleanStopRebuildsTheFreeChain) {
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(Store(("k" + std::to_string(i)).c_str(), Value(i, 2500)), 1);
    cache_.RemoveAtGridData(CVString("k1"));
    TempDir copy;
    for (const std::string& p : {Index(), Data(), Journal()}) {
        fs::copy_file(p, copy.path() + "/" + fs::path(p).filename().string());
    }
    cache_.Uninit();
    // A write that died after taking the free chain's head: its first block
    // shows a record being written.
    std::string data = ReadFileBytes(copy / "cache.datv2");
    int firstFree = -1;
    std::memcpy(&firstFree, data.data() + 12, 4);
    ASSERT_GE(firstFree, 0);
    data[16 + 2048 * firstFree] = 0;
    data[16 + 2048 * firstFree + 1] = 2;
    WriteFileBytes(copy / "cache.datv2", data);

    CGridFileCache other;
    ASSERT_EQ(other.Init(CVString((copy / "cache.idx").c_str()), CVString((copy / "cache.dat").c_str()), 8, 64 * 1024), 1);
    EXPECT_EQ(other.GetGridKeyCount(), 3);
    unsigned char* buffer = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(other.AskForGridMemData(CVString("k3"), buffer, length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), Value(3, 2500));
    CVMem::Deallocate(buffer);
    other.Uninit();
    int status = -1;
    std::string out = gridtest::GridCheck(copy / "cache", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("free 2\n"), std::string::npos) << out;
    EXPECT_TRUE(lines_.Take().empty());
}

// A write's blocks go into free space, then one journal record carries every
// other change: a complete record gives the new state, a torn one the old
// (and the written blocks return to the free chain).
TEST_F(GridFileCacheTest, JournalRecordDecidesBetweenTheStatesAroundAWrite) {
    using namespace _tavmo_framework::gridfile;
    for (bool torn : {false, true}) {
        SCOPED_TRACE(torn ? "torn" : "complete");
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        ASSERT_EQ(cache_.CleanGridData(), 1);
        ASSERT_EQ(Store("old", Value(1, 3000)), 1);
        ASSERT_EQ(Store("gone", Value(3, 3000)), 1);
        cache_.RemoveAtGridData(CVString("gone"));
        const std::string indexBefore = ReadFileBytes(Index()), dataBefore = ReadFileBytes(Data());
        ASSERT_EQ(Store("new", Value(2, 3000)), 1);  // in the blocks "gone" left
        const std::string indexAfter = ReadFileBytes(Index());
        std::string data = ReadFileBytes(Data());
        const int first = FirstBlock(Newest());
        cache_.Uninit();

        // The pair as the write left it before its journal record: old
        // index and data header, the new blocks written, the first one
        // marked unfinished.
        const std::string firstHeader = data.substr(16 + 2048 * first, 12);
        const std::string headerAfter = data.substr(0, 16);
        std::memcpy(&data[0], dataBefore.data(), 16);
        data[16 + 2048 * first + 1] = 2;
        WriteFileBytes(Index(), indexBefore);
        WriteFileBytes(Data(), data);
        CGridJournal journal;
        ASSERT_TRUE(journal.Open(CVString(Journal().c_str())));
        CGridRedo redo;
        redo.Add(kRedoIndex, 0, indexAfter.data(), static_cast<uint32_t>(indexAfter.size()));
        redo.Add(kRedoData, 0, headerAfter.data(), 16);
        redo.Add(kRedoData, 16 + 2048 * first, firstHeader.data(), 12);
        ASSERT_TRUE(journal.Write(kJournalRedo, 8, 32, redo.Record()));
        journal.Close();
        if (torn) {
            std::string j = ReadFileBytes(Journal());
            j.resize(j.size() - 10);
            WriteFileBytes(Journal(), j);
        }
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        if (torn) {
            EXPECT_EQ(Keys(), std::vector<std::string>{"old"});
        } else {
            EXPECT_EQ(Keys(), (std::vector<std::string>{"new", "old"}));
            EXPECT_EQ(Read("new"), Value(2, 3000));
        }
        EXPECT_EQ(Read("old"), Value(1, 3000));
        cache_.Uninit();
        std::string out = Check();
        EXPECT_NE(out.find(torn ? "free 2\n" : "free 0\n"), std::string::npos) << out;
    }
}

// A batch's changes reach the files in its commit alone: the files as they
// stand before it (what a process killed then leaves) open as the state
// before the batch; the commit brings all of it, the blocks the batch freed
// and took again included.
TEST_F(GridFileCacheTest, BatchCommitsWholeOrLeavesThePairAsBefore) {
    ASSERT_EQ(Open(8, 16 * 2048), 1);
    ASSERT_EQ(Store("a", Value(1, 5000)), 1);  // 3 blocks
    ASSERT_EQ(Store("b", Value(2, 5000)), 1);  // 3
    ASSERT_EQ(Store("c", Value(3, 3000)), 1);  // 2
    const std::string index = ReadFileBytes(Index()), data = ReadFileBytes(Data()), journal = ReadFileBytes(Journal());
    TempDir copy;
    {
        CGridFileBatch batch;
        ASSERT_EQ(Store("a", Value(11, 9000)), 1);  // 5 new blocks; a's 3 freed
        cache_.RemoveAtGridData(CVString("b"));
        ASSERT_EQ(Store("d", Value(4, 12000)), 1);  // 6: the blocks of b and a
        ASSERT_EQ(Store("e", Value(5, 100)), 1);
        EXPECT_EQ(Keys(), (std::vector<std::string>{"a", "c", "d", "e"}));
        EXPECT_EQ(ReadFileBytes(Index()), index);
        EXPECT_EQ(ReadFileBytes(Data()), data);
        EXPECT_EQ(ReadFileBytes(Journal()), journal);
        for (const std::string& p : {Index(), Data(), Journal()}) {
            fs::copy_file(p, copy.path() + "/" + fs::path(p).filename().string());
        }
        EXPECT_TRUE(batch.Commit());
    }
    // a in blocks 8-12, d in 3-5 and 0-2 (b's, then a's), e in 13 (a
    // batch writes whole blocks).
    EXPECT_EQ(cache_.GetGridSize(), 16 + 2048 * 14);
    cache_.Uninit();
    EXPECT_NE(Check().find("free 0\n"), std::string::npos);
    ASSERT_EQ(Open(8, 16 * 2048), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a", "c", "d", "e"}));
    EXPECT_EQ(Read("a"), Value(11, 9000));
    EXPECT_EQ(Read("c"), Value(3, 3000));
    EXPECT_EQ(Read("d"), Value(4, 12000));
    EXPECT_EQ(Read("e"), Value(5, 100));

    // Killed before the commit: as before the batch.
    CGridFileCache other;
    ASSERT_EQ(other.Init(CVString((copy / "cache.idx").c_str()), CVString((copy / "cache.dat").c_str()), 8, 16 * 2048), 1);
    EXPECT_EQ(other.GetGridKeyCount(), 3);
    for (auto [key, seed, length] : {std::tuple{"a", 1, 5000}, std::tuple{"b", 2, 5000}, std::tuple{"c", 3, 3000}}) {
        unsigned char* buffer = nullptr;
        unsigned int n = 0;
        ASSERT_EQ(other.AskForGridMemData(CVString(key), buffer, n), 1) << key;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), Value(seed, length)) << key;
        CVMem::Deallocate(buffer);
    }
    other.Uninit();
    int status = -1;
    const std::string out = gridtest::GridCheck(copy / "cache", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(lines_.Take().empty());
}

// A batch record in blocks another record of the batch freed must not reach
// them before the journal record is complete: a batch whose journal record
// cannot be written (the file size limit stops it) leaves the freed record
// whole.
TEST_F(GridFileCacheTest, BatchRecordInFreedBlocksWaitsForTheJournal) {
    ASSERT_EQ(Open(8, 16 * 2048), 1);
    ASSERT_EQ(Store("a", Value(1, 9000)), 1);  // blocks 0-4: the whole data file
    cache_.Uninit();
    const long long dataBytes = static_cast<long long>(ReadFileBytes(Data()).size());
    ASSERT_LT(dataBytes, 5 * 2048);  // the journal record carries five whole blocks
    // Writes inside the data file still go through; the journal record (the
    // new record's five blocks and more) cannot grow that far.
    const int result = InChildWithFileLimit(16 * 2048, dataBytes, [](CGridFileCache& cache) {
        CGridFileBatch batch;
        cache.RemoveAtGridData(CVString("a"));
        const std::string c = Value(2, 9000);
        if (!cache.AddGridMemData(CVString("c"), Bytes(c), static_cast<unsigned>(c.size()))) return 5;
        return batch.Commit() ? 2 : 3;
    });
    ASSERT_EQ(result, 3) << "the batch's commit was to fail";
    ASSERT_EQ(Open(8, 16 * 2048), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Read("a"), Value(1, 9000));
    cache_.Uninit();
    Check();
}

// Each commit reaches the disk in order, once per commit (a batch is one):
// its journal record is synced before the files it changes, and those
// before the journal is emptied. Files replaced whole (a clean) are synced
// before their rename and the folder after.
TEST_F(GridFileCacheTest, CommitsReachTheDiskInOrderOncePerCommit) {
    using _tavmo_vi::EVDurableStep;
    ASSERT_EQ(Open(8, 64 * 1024), 1);
    vitest::DurableSteps steps;
    {
        CGridFileBatch batch;
        for (const char* k : {"a", "b", "c"}) ASSERT_EQ(Store(k, Value(1, 3000)), 1);
        ASSERT_TRUE(batch.Commit());
    }
    ASSERT_EQ(Store("d", Value(2, 100)), 1);
    EXPECT_EQ(steps.Count(EVDurableStep::kSyncFile, Journal()), 2);
    EXPECT_EQ(steps.Count(EVDurableStep::kSyncFile, Index()), 2);
    const std::vector<vitest::DurableSteps::Step> seen = steps.Steps();
    int journalSyncs = 0;
    for (const vitest::DurableSteps::Step& s : seen) {
        if (s.path == Journal()) ++journalSyncs;
        // The files a commit changes follow its journal record.
        if (s.path == Index()) {
            EXPECT_GT(journalSyncs, 0);
        }
    }
    steps.Clear();
    ASSERT_EQ(cache_.CleanGridData(), 1);
    for (const std::string& file : {Index(), Data()}) {
        EXPECT_EQ(steps.Count(EVDurableStep::kRename, file), 1) << file;
        EXPECT_EQ(steps.DurableSize(file), static_cast<long long>(ReadFileBytes(file).size())) << file;
    }
    cache_.Uninit();
}

// Replacing a key when only its own blocks make room: the removal of the
// old record and the new record go in one journal record, so a store that
// fails half-way (here: the file size limit stops the new blocks) leaves the
// old record, never no record.
TEST_F(GridFileCacheTest, ReplacingAKeyInItsOwnBlocksKeepsItWhenTheStoreFails) {
    ASSERT_EQ(Open(8, 8 * 2048), 1);
    ASSERT_EQ(Store("a", Value(1, 9000)), 1);  // 5 of the 8 blocks
    cache_.Uninit();
    const long long dataBytes = static_cast<long long>(ReadFileBytes(Data()).size());
    // 7 blocks: only the 3 blocks the file may grow by and a's own 5 make room.
    const int result = InChildWithFileLimit(8 * 2048, dataBytes, [](CGridFileCache& cache) {
        const std::string bigger = Value(2, 14000);
        return cache.AddGridMemData(CVString("a"), Bytes(bigger), static_cast<unsigned>(bigger.size())) ? 2 : 3;
    });
    ASSERT_EQ(result, 3) << "the store was to fail";
    ASSERT_EQ(Open(8, 8 * 2048), 1);
    EXPECT_EQ(Keys(), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Read("a"), Value(1, 9000));
    // Without the limit the same store succeeds.
    EXPECT_EQ(Store("a", Value(2, 14000)), 1);
    EXPECT_EQ(Read("a"), Value(2, 14000));
    cache_.Uninit();
    Check();
}

// What a batch gathered meets the cache's other callers: a read of a
// gathered record and a write from another thread commit it first; a clean
// drops it and the batch says so; a cache that goes first commits it.
TEST_F(GridFileCacheTest, BatchChangesMeetOtherCallers) {
    enum class Meet { kRead, kOtherThread, kClean, kCacheGoes };
    for (Meet meet : {Meet::kRead, Meet::kOtherThread, Meet::kClean, Meet::kCacheGoes}) {
        SCOPED_TRACE(static_cast<int>(meet));
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        ASSERT_EQ(cache_.CleanGridData(), 1);
        ASSERT_EQ(Store("old", Value(1, 3000)), 1);
        const std::string data = ReadFileBytes(Data());
        CGridFileBatch batch;
        ASSERT_EQ(Store("new", Value(2, 3000)), 1);
        EXPECT_EQ(ReadFileBytes(Data()), data);
        bool committed = true;
        std::vector<std::string> keys = {"new", "old"};
        switch (meet) {
            case Meet::kRead:
                EXPECT_EQ(Read("new"), Value(2, 3000));
                EXPECT_NE(ReadFileBytes(Data()), data);
                break;
            case Meet::kOtherThread:
                std::thread([&] { EXPECT_EQ(Store("other", Value(3, 10)), 1); }).join();
                keys = {"new", "old", "other"};
                break;
            case Meet::kClean:
                ASSERT_EQ(cache_.CleanGridData(), 1);
                committed = false;
                keys = {};
                break;
            case Meet::kCacheGoes:
                cache_.Uninit();
                ASSERT_EQ(Open(8, 64 * 1024), 1);
                break;
        }
        EXPECT_EQ(batch.Commit(), committed);
        cache_.Uninit();
        ASSERT_EQ(Open(8, 64 * 1024), 1);
        EXPECT_EQ(Keys(), keys);
        if (committed) {
            EXPECT_EQ(Read("new"), Value(2, 3000));
        }
        cache_.Uninit();
        Check();
    }
    // A batch that outlives its cache.
    CGridFileBatch batch;
    {
        CGridFileCache gone;
        ASSERT_EQ(gone.Init(CVString((Base() + "g.idx").c_str()), CVString((Base() + "g.dat").c_str()), 4, 64 * 1024), 1);
        const std::string v = Value(7, 100);
        ASSERT_EQ(gone.AddGridMemData(CVString("k"), Bytes(v), 100), 1);
    }
    EXPECT_TRUE(batch.Commit());
    CGridFileCache again;
    ASSERT_EQ(again.Init(CVString((Base() + "g.idx").c_str()), CVString((Base() + "g.dat").c_str()), 4, 64 * 1024), 1);
    EXPECT_EQ(again.IsExistGridDataCache(CVString("k")), 1);
}

TEST(GridFileCacheMemory, EveryBlockIsReleased) {
    TempDir dir;
    const long before = CVMem::LiveBlocks();
    {
        CGridFileCache cache;
        ASSERT_EQ(cache.Init(CVString((dir / "m.idx").c_str()), CVString((dir / "m.dat").c_str()), 4, 64 * 1024), 1);
        for (int i = 0; i < 6; ++i) {
            const std::string v = Value(i, 1000 * i + 1);
            ASSERT_EQ(cache.AddGridMemData(CVString(std::to_string(i).c_str()), Bytes(v), static_cast<unsigned>(v.size())), 1);
        }
        unsigned char* buffer = nullptr;
        unsigned int length = 0;
        ASSERT_EQ(cache.AskForGridMemData(CVString("5"), buffer, length), 1);
        CVMem::Deallocate(buffer);
        cache.RemoveAtGridData(CVString("4"));
        cache.Uninit();
        ASSERT_EQ(cache.Init(CVString((dir / "m.idx").c_str()), CVString((dir / "m.dat").c_str()), 4, 64 * 1024), 1);
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

}  // namespace
