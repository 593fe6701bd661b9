#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "vi/vos/VBinPatch.h"

using namespace _tavmo_vi;

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>(rng());
    return b;
}

// A record holding the diff of old and new.
struct Patch {
    _bin_patch_data_t pd;
    Patch(const Bytes& oldData, const Bytes& newData) {
        EXPECT_EQ(0, bin_patch_init(&pd));
        EXPECT_EQ(0, bin_patch_diff(&pd, oldData.data(), static_cast<int>(oldData.size()), newData.data(),
                                    static_cast<int>(newData.size())));
    }
    ~Patch() { bin_patch_release(&pd); }
    void Rewind() { pd.ctrl.readPos = pd.diff.readPos = pd.extra.readPos = 0; }
    int Entries() const { return pd.ctrl.length / BIN_PATCH_CTRL_ENTRY; }
    int Num(int entry, int field) const {
        return bin_patch_read_num(pd.ctrl.data + entry * BIN_PATCH_CTRL_ENTRY + field * 4);
    }
};

int Apply(_bin_patch_data_t* pd, const Bytes& oldData, Bytes& out) {
    int len = static_cast<int>(out.size());
    return bin_patch_patch(pd, oldData.data(), static_cast<int>(oldData.size()), out.data(), &len) == 0 ? len : -1;
}

TEST(BinPatch, ControlNumbersAreSignAndMagnitude) {
    unsigned char buf[4];
    bin_patch_write_num(-5, buf);
    EXPECT_EQ(0x05, buf[0]);
    EXPECT_EQ(0x00, buf[1]);
    EXPECT_EQ(0x00, buf[2]);
    EXPECT_EQ(0x80, buf[3]);
    EXPECT_EQ(-5, bin_patch_read_num(buf));
    bin_patch_write_num(0x01020304, buf);
    EXPECT_EQ(0x04, buf[0]);
    EXPECT_EQ(0x01, buf[3]);
    EXPECT_EQ(0x01020304, bin_patch_read_num(buf));
}

TEST(BinPatch, IdenticalDataGivesOneEntryOfZeroDifferences) {
    Bytes data = RandomBytes(5000, 1);
    Patch p(data, data);
    ASSERT_EQ(1, p.Entries());
    EXPECT_EQ(5000, p.Num(0, 0));
    EXPECT_EQ(0, p.Num(0, 1));
    EXPECT_EQ(-5000, p.Num(0, 2));
    ASSERT_EQ(5000, p.pd.diff.length);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(0, p.pd.diff.data[i]);
    Bytes out(5000);
    EXPECT_EQ(5000, Apply(&p.pd, data, out));
    EXPECT_EQ(data, out);
}

TEST(BinPatch, EmptyOldDataGivesOneExtraEntryThatPatchRefuses) {
    Bytes empty;
    Bytes data = RandomBytes(300, 2);
    Patch p(empty, data);
    ASSERT_EQ(1, p.Entries());
    EXPECT_EQ(0, p.Num(0, 0));
    EXPECT_EQ(300, p.Num(0, 1));
    EXPECT_EQ(0, p.Num(0, 2));
    EXPECT_EQ(0, memcmp(p.pd.extra.data, data.data(), 300));
    Bytes out(300);
    const unsigned char dummy = 0;
    int len = 300;
    EXPECT_EQ(-1, bin_patch_patch(&p.pd, &dummy, 0, out.data(), &len));
}

struct RoundTrip {
    const char* name;
    Bytes oldData;
    Bytes newData;
};

std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> cases;
    Bytes base = RandomBytes(64 * 1024, 3);
    Bytes inserted = base;
    Bytes insert = RandomBytes(777, 4);
    inserted.insert(inserted.begin() + 20000, insert.begin(), insert.end());
    cases.push_back({"insertion", base, inserted});
    Bytes removed = base;
    removed.erase(removed.begin() + 1000, removed.begin() + 9000);
    cases.push_back({"deletion", base, removed});
    Bytes moved(base.begin() + 32768, base.end());
    moved.insert(moved.end(), base.begin(), base.begin() + 32768);
    cases.push_back({"swapped halves", base, moved});
    cases.push_back({"unrelated", RandomBytes(4000, 5), RandomBytes(6000, 6)});
    Bytes text(20000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<unsigned char>("abcab"[i % 5]);
    Bytes text2 = text;
    for (size_t i = 0; i < text2.size(); i += 97) text2[i] = 'z';
    cases.push_back({"repetitive", text, text2});
    cases.push_back({"one byte", Bytes{7}, Bytes{8, 7}});
    return cases;
}

TEST(BinPatch, DiffThenPatchRebuildsTheNewData) {
    for (const RoundTrip& c : RoundTrips()) {
        SCOPED_TRACE(c.name);
        Patch p(c.oldData, c.newData);
        Bytes out(c.newData.size() + 10, 0xAA);
        ASSERT_EQ(static_cast<int>(c.newData.size()), Apply(&p.pd, c.oldData, out));
        out.resize(c.newData.size());
        EXPECT_EQ(c.newData, out);
    }
}

TEST(BinPatch, PatchRefusesWrongOldLengthShortOutputAndASecondRunWithoutRewind) {
    Bytes oldData = RandomBytes(1000, 7);
    Bytes newData = oldData;
    newData[10] ^= 1;
    Patch p(oldData, newData);

    Bytes shorter(oldData.begin(), oldData.end() - 1);
    Bytes out(1000, 0xAA);
    EXPECT_EQ(-1, Apply(&p.pd, shorter, out));

    Bytes small(999, 0xAA);
    EXPECT_EQ(-1, Apply(&p.pd, oldData, small));
    EXPECT_EQ(Bytes(999, 0xAA), small);  // nothing written

    EXPECT_EQ(1000, Apply(&p.pd, oldData, out));
    EXPECT_EQ(newData, out);
    EXPECT_EQ(-1, Apply(&p.pd, oldData, out));  // read positions were not rewound
    p.Rewind();
    EXPECT_EQ(1000, Apply(&p.pd, oldData, out));
}

// A serialized patch with the given control entries and streams.
Bytes Serialized(int oldSize, int newSize, const std::vector<int>& ctrl, const Bytes& diff, const Bytes& extra) {
    Bytes b(20 + ctrl.size() * 4);
    auto put = [&](size_t at, int v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(static_cast<unsigned>(v) >> (8 * i));
    };
    put(0, oldSize);
    put(4, newSize);
    put(8, static_cast<int>(ctrl.size() * 4));
    put(12, static_cast<int>(diff.size()));
    put(16, static_cast<int>(extra.size()));
    for (size_t i = 0; i < ctrl.size(); ++i) bin_patch_write_num(ctrl[i], &b[20 + i * 4]);
    b.insert(b.end(), diff.begin(), diff.end());
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

TEST(BinPatch, DamagedPatchesAreRefused) {
    Bytes oldData = {1, 2, 3, 4};
    Bytes out(4);
    _bin_patch_data_t pd;

    // A well-formed patch for reference: 2 diff bytes, 2 extra bytes.
    Bytes good = Serialized(4, 4, {2, 2, 0}, {0, 0}, {9, 9});
    ASSERT_EQ(static_cast<int>(good.size()), bin_patch_reserialize(&pd, good.data(), static_cast<int>(good.size())));
    EXPECT_EQ(4, Apply(&pd, oldData, out));
    EXPECT_EQ((Bytes{1, 2, 9, 9}), out);
    bin_patch_release(&pd);

    // Header lengths beyond the input.
    Bytes cut(good.begin(), good.end() - 1);
    EXPECT_EQ(-1, bin_patch_reserialize(&pd, cut.data(), static_cast<int>(cut.size())));
    EXPECT_EQ(nullptr, pd.ctrl.data);
    EXPECT_EQ(-1, bin_patch_reserialize(&pd, good.data(), 19));
    Bytes huge = good;
    huge[14] = 0x7f;  // diff length far beyond the input
    EXPECT_EQ(-1, bin_patch_reserialize(&pd, huge.data(), static_cast<int>(huge.size())));

    // Negative copy counts.
    for (const std::vector<int>& ctrl : {std::vector<int>{-2, 2, 0}, std::vector<int>{2, -2, 0}}) {
        Bytes bad = Serialized(4, 4, ctrl, {0, 0}, {9, 9});
        ASSERT_GT(bin_patch_reserialize(&pd, bad.data(), static_cast<int>(bad.size())), 0);
        EXPECT_EQ(-1, Apply(&pd, oldData, out));
        bin_patch_release(&pd);
    }

    // Entries that write past the new size, or read past a stream.
    for (const Bytes& bad : {Serialized(4, 4, {3, 2, 0}, {0, 0, 0}, {9, 9}), Serialized(4, 4, {2, 2, 0}, {0}, {9, 9}),
                             Serialized(4, 4, {2, 2}, {0, 0}, {9, 9})}) {
        ASSERT_GT(bin_patch_reserialize(&pd, bad.data(), static_cast<int>(bad.size())), 0);
        EXPECT_EQ(-1, Apply(&pd, oldData, out));
        bin_patch_release(&pd);
    }
}

TEST(BinPatch, OriginFormatReadsEightByteNumbers) {
    Bytes oldData = {10, 20, 30, 40};
    _bin_patch_data_t pd;
    ASSERT_EQ(0, bin_patch_init(&pd));
    pd.oldSize = 4;
    pd.newSize = 4;
    // (2, 2, -1) then... a single entry covers the whole output.
    unsigned char entry[24] = {0};
    entry[0] = 2;
    entry[8] = 2;
    entry[16] = 1;
    entry[23] = 0x80;
    entry[5] = 0xFF;  // ignored bytes
    const unsigned char diff[2] = {1, 1};
    const unsigned char extra[2] = {7, 8};
    memcpy(pd.ctrl.data, entry, 24);
    pd.ctrl.length = 24;
    memcpy(pd.diff.data, diff, 2);
    pd.diff.length = 2;
    memcpy(pd.extra.data, extra, 2);
    pd.extra.length = 2;
    Bytes out(4);
    int len = 4;
    EXPECT_EQ(0, bin_patch_patch_origin(&pd, oldData.data(), 4, out.data(), &len));
    EXPECT_EQ((Bytes{11, 21, 7, 8}), out);
    bin_patch_release(&pd);
}

TEST(BinPatch, CompressedPatchOfOneMebibyteRebuildsExactlyAndIsPlainZlib) {
    const int size = 1 << 20;
    Bytes oldData = RandomBytes(size, 11);
    Bytes newData = oldData;
    std::mt19937 rng(12);
    for (int i = 0; i < 200; ++i) newData[rng() % size] ^= static_cast<unsigned char>(1 + rng() % 255);
    Bytes block = RandomBytes(3000, 13);
    newData.insert(newData.begin() + 500000, block.begin(), block.end());
    newData.erase(newData.begin() + 800000, newData.begin() + 802000);

    int capacity = 20 + 12 * 1024 + static_cast<int>(newData.size());
    Bytes patch(static_cast<size_t>(capacity));
    int patchLen = capacity;
    int rc = bin_patch_diff_ex(patch.data(), &patchLen, oldData.data(), size, newData.data(),
                               static_cast<int>(newData.size()));
    ASSERT_GT(rc, 0);
    EXPECT_EQ(rc, patchLen);
    EXPECT_LT(patchLen, 64 * 1024);

    Bytes out(newData.size());
    int outLen = static_cast<int>(out.size());
    EXPECT_EQ(static_cast<int>(newData.size()),
              bin_patch_patch_ex(patch.data(), patchLen, oldData.data(), size, out.data(), &outLen));
    EXPECT_TRUE(out == newData);

    // Python's zlib reads it, and the header inside matches the sizes.
    TempDir dir;
    std::string file = dir / "patch.z";
    WriteFileBytes(file, std::string(patch.begin(), patch.begin() + patchLen));
    int status = 0;
    std::string report = RunCommand(
        "python3 -c \"import sys,zlib,struct; d=zlib.decompress(open(sys.argv[1],'rb').read()); "
        "h=struct.unpack('<5i', d[:20]); print(h[0], h[1], 20+h[2]+h[3]+h[4]==len(d))\" '" + file + "'",
        &status);
    EXPECT_EQ(0, status);
    EXPECT_EQ(std::to_string(size) + " " + std::to_string(newData.size()) + " True\n", report);

    // The differ refuses an output buffer that is too small.
    int shortLen = patchLen - 1;
    EXPECT_EQ(-1, bin_patch_diff_ex(patch.data(), &shortLen, oldData.data(), size, newData.data(),
                                    static_cast<int>(newData.size())));
    EXPECT_EQ(patchLen - 1, shortLen);
}

// A patch that packs far below its unpacked size (new data of one repeated
// byte from a one-byte old) unpacks beyond three times the inputs.
TEST(BinPatch, CompressedPatchThatPacksTightlyStillApplies) {
    for (int newLen : {74, 4096, 1 << 20}) {
        Bytes oldData = {0xff};
        Bytes newData(static_cast<size_t>(newLen), 'i');
        Bytes patch(static_cast<size_t>(newLen) + 1024);
        int patchLen = static_cast<int>(patch.size());
        ASSERT_GT(bin_patch_diff_ex(patch.data(), &patchLen, oldData.data(), 1, newData.data(), newLen), 0);
        ASSERT_LT(patchLen, newLen / 3 + 64);
        Bytes out(static_cast<size_t>(newLen));
        int outLen = newLen;
        EXPECT_EQ(newLen, bin_patch_patch_ex(patch.data(), patchLen, oldData.data(), 1, out.data(), &outLen)) << newLen;
        EXPECT_TRUE(out == newData) << newLen;
    }
}

TEST(BinPatch, CompressedPatchRefusesDataThatIsNotZlib) {
    Bytes oldData = RandomBytes(100, 14);
    Bytes junk = RandomBytes(64, 15);
    junk[0] = 0x00;
    Bytes out(100);
    int len = 100;
    EXPECT_EQ(-1, bin_patch_patch_ex(junk.data(), 64, oldData.data(), 100, out.data(), &len));
}

TEST(BinPatch, SerializeRoundTripsAndChecksCapacity) {
    Bytes oldData = RandomBytes(3000, 16);
    Bytes newData = oldData;
    newData[100] = 1;
    Patch p(oldData, newData);
    int need = 20 + p.pd.ctrl.length + p.pd.diff.length + p.pd.extra.length;
    Bytes buf(static_cast<size_t>(need));
    int len = need - 1;
    EXPECT_EQ(-1, bin_patch_serialize(&p.pd, buf.data(), &len));
    len = need;
    ASSERT_EQ(need, bin_patch_serialize(&p.pd, buf.data(), &len));
    _bin_patch_data_t back;
    ASSERT_EQ(need, bin_patch_reserialize(&back, buf.data(), need));
    Bytes out(3000);
    EXPECT_EQ(3000, Apply(&back, oldData, out));
    EXPECT_EQ(newData, out);
    bin_patch_release(&back);

    bin_patch_reset(&p.pd);
    EXPECT_EQ(0, p.pd.ctrl.length);
    EXPECT_NE(nullptr, p.pd.ctrl.data);
}

}  // namespace
