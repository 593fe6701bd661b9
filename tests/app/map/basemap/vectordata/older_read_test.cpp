// The older raw binary tile format: entity blocks written by
// data/older/make_older_blocks.py, and the raw record of each geo class.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "host/Image.h"

namespace vd_olderread {

using namespace _tavmo_framework;

namespace {

std::string Block(const char* name) {
    std::ifstream in(std::string(VECTORDATA_SOURCE_DATA_DIR) + "/older/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Utf8(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(static_cast<char>(s.GetAt(i)));
    return out;
}

std::string Name(const unsigned short* units) {
    std::string out;
    for (int i = 0; i < kRoadNameUnits && units[i]; ++i) out.push_back(static_cast<char>(units[i]));
    return out;
}

int ReadEntity(CZVDBEntiy& e, const std::string& bytes, unsigned version = 1000) {
    return e.Read(bytes.data(), static_cast<unsigned>(bytes.size()), version);
}

// Restores the screen type a test changed.
struct ScreenType {
    explicit ScreenType(int t) { CZVDCPhone::SetScreenType(t); }
    ~ScreenType() { CZVDCPhone::SetScreenType(1); }
};

template <class T>
T* At(CZVDBGeoObjSet* set, size_t i) {
    return i < set->GetData().size() ? dynamic_cast<T*>(set->GetData()[i].get()) : nullptr;
}

TEST(OlderEntity, TwoLayersReadEveryRecordAtItsPosition) {
    ScreenType screen(1);
    const std::string bytes = Block("two_layers.bin");
    CZVDBEntiy e;
    ASSERT_EQ(ReadEntity(e, bytes), static_cast<int>(bytes.size()));
    ASSERT_EQ(e.GetSize(), 2);
    CZVDBGeoLayer* regions = e.GetData()[0];
    CZVDBGeoLayer* pois = e.GetData()[1];
    EXPECT_EQ(regions->m_nType, 7);
    EXPECT_EQ(pois->m_nType, 3);
    ASSERT_EQ(regions->GetSize(), 2);
    ASSERT_EQ(pois->GetSize(), 1);
    EXPECT_EQ(regions->GetData()[0]->GetStyle(), 70u);
    EXPECT_EQ(regions->GetData()[1]->GetStyle(), 71u);
    EXPECT_EQ(regions->GetData()[0]->GetType(), 7);

    auto* r1 = At<CZVDBGeoBRegion2D>(regions->GetData()[0], 0);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r1->m_cViewMask, 0x80);
    ASSERT_EQ(r1->GetCount(), 3);  // closed by a copy of the first point
    EXPECT_EQ(r1->GetData()[1].x, 3);
    EXPECT_EQ(r1->GetData()[2].y, 2);
    auto* r2 = At<CZVDBGeoBRegion2D>(regions->GetData()[1], 0);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(r2->GetCount(), 4);  // already closed

    CZVDBGeoObjSet* labels = pois->GetData()[0];
    EXPECT_EQ(labels->GetStyle(), 30u);
    ASSERT_EQ(labels->GetData().size(), 2u);  // the label with text position 255 is left out
    auto* alpha = At<CZVDBGeoMPointLable>(labels, 0);
    auto* gamma = At<CZVDBGeoMPointLable>(labels, 1);
    ASSERT_TRUE(alpha && gamma);
    EXPECT_EQ(alpha->m_nX, 1000);
    EXPECT_EQ(alpha->m_nY, -2000);
    EXPECT_EQ(alpha->m_nUidLow, 11u);
    EXPECT_EQ(alpha->m_nUidHigh, 12u);
    EXPECT_EQ(alpha->m_nRank, 300);
    EXPECT_EQ(alpha->m_nStyle, 30u);
    EXPECT_EQ(Utf8(alpha->m_strName), "Alpha");
    EXPECT_EQ(Utf8(gamma->m_strName), "Gamma");
    EXPECT_EQ(gamma->m_nX, -7);
    EXPECT_EQ(gamma->m_cViewMask, 0x7F);

    // A deep copy holds the same records.
    CZVDBEntiy copy(e);
    ASSERT_EQ(copy.GetSize(), 2);
    auto* r1c = At<CZVDBGeoBRegion2D>(copy.GetData()[0]->GetData()[0], 0);
    ASSERT_NE(r1c, nullptr);
    ASSERT_EQ(r1c->GetCount(), 3);
    EXPECT_EQ(std::memcmp(r1c->GetData(), r1->GetData(), 18), 0);
}

TEST(OlderEntity, ScreenTypePicksTheTextPositionNibble) {
    const std::string bytes = Block("two_layers.bin");
    // Byte 19 of Alpha is 0x9A, of Gamma 0xCB.
    const struct {
        int screen;
        int alpha;
        int gamma;
    } cases[] = {{1, 2, 3}, {2, 1, 4}};
    for (const auto& c : cases) {
        ScreenType screen(c.screen);
        CZVDBEntiy e;
        ASSERT_EQ(ReadEntity(e, bytes), static_cast<int>(bytes.size()));
        CZVDBGeoObjSet* labels = e.GetData()[1]->GetData()[0];
        ASSERT_EQ(labels->GetData().size(), 2u);
        EXPECT_EQ(At<CZVDBGeoMPointLable>(labels, 0)->m_cTextPos, c.alpha) << c.screen;
        EXPECT_EQ(At<CZVDBGeoMPointLable>(labels, 1)->m_cTextPos, c.gamma) << c.screen;
    }
}

TEST(OlderEntity, BlocksAndTheirResults) {
    const struct {
        const char* file;
        bool ok;
        int layers;
    } cases[] = {
        {"one_zero.bin", true, 0},        {"empty_area.bin", true, 1},  {"empty_area_3.bin", false, 0},
        {"type6.bin", false, 0},          {"short_record.bin", false, 0}, {"raised.bin", true, 1},
        {"road_labels.bin", true, 4},
    };
    for (const auto& c : cases) {
        const std::string bytes = Block(c.file);
        ASSERT_FALSE(bytes.empty()) << c.file;
        CZVDBEntiy e;
        // Something to release first.
        ASSERT_EQ(ReadEntity(e, Block("two_layers.bin")), 167);
        EXPECT_EQ(ReadEntity(e, bytes), c.ok ? static_cast<int>(bytes.size()) : 0) << c.file;
        EXPECT_EQ(e.GetSize(), c.layers) << c.file;
    }
    CZVDBEntiy e;
    EXPECT_EQ(e.Read(nullptr, 4, 1000), 0);
    EXPECT_EQ(e.Read("x", 0, 1000), 0);
}

TEST(OlderEntity, EveryTruncationFailsCleanly) {
    const std::string bytes = Block("road_labels.bin");
    for (size_t n = 1; n < bytes.size(); ++n) {
        CZVDBEntiy e;
        const int got = e.Read(bytes.data(), static_cast<unsigned>(n), 1000);
        EXPECT_TRUE(got == 0 || got == static_cast<int>(n)) << n;
        if (got == 0) {
            EXPECT_EQ(e.GetSize(), 0) << n;
        }
    }
}

TEST(OlderEntity, RoadLabelsTakeTheirPiecesFromTheBlock) {
    const std::string bytes = Block("road_labels.bin");
    CZVDBEntiy e;
    ASSERT_EQ(ReadEntity(e, bytes), static_cast<int>(bytes.size()));
    auto* label = At<CZVDBGeoBArcLable>(e.GetData()[1]->GetData()[0], 0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(Name(label->m_szName), "Main Street");
    EXPECT_EQ(label->m_nRank, 9);
    EXPECT_EQ(label->m_cViewMask, 0xF0);
    EXPECT_EQ(label->m_pRawDir, nullptr);
    ASSERT_EQ(label->m_arrArcs.size(), 2u);
    ASSERT_EQ(label->m_arrArcs[1]->GetCount(), 3);
    EXPECT_EQ(label->m_arrArcs[1]->GetData()[2].x, 150);
    EXPECT_EQ(label->m_arrArcs[1]->GetData()[2].y, 80);

    auto* label3 = At<CZVDBGeoBArc3DLable>(e.GetData()[3]->GetData()[0], 0);
    ASSERT_NE(label3, nullptr);
    EXPECT_EQ(Name(label3->m_szName), "Bridge");
    ASSERT_EQ(label3->m_arrArcs.size(), 1u);
    ASSERT_EQ(label3->m_arrArcs[0]->GetCount(), 2);
    EXPECT_EQ(label3->m_arrArcs[0]->GetData()[1].z, 6);  // pieces keep their heights

    // A directory entry pointing past the block releases the label.
    CZVDBGeoBArcLable lone;
    const std::string rec = std::string("\xff\x01\x00\x01", 4) + "N\0" + std::string("\xf0\x00\x00\x00\x05\x00", 6);
    ASSERT_EQ(lone.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_EQ(lone.Attach(bytes.data(), static_cast<unsigned>(bytes.size())), 0);
    EXPECT_EQ(lone.m_nArcCount, 0);
    EXPECT_EQ(lone.m_pRawDir, nullptr);
}

TEST(OlderRecords, RoadLabelRecordNeedsItsDirectory) {
    CZVDBGeoBArcLable label;
    EXPECT_EQ(label.Read(nullptr, 0, 0), 0);
    // Piece count 3 needs 4 + 18 bytes.
    const std::string shortRec = std::string("\x01\x02\x00\x03", 4) + std::string(17, '\0');
    EXPECT_EQ(label.Read(shortRec.data(), static_cast<unsigned>(shortRec.size()), 0), 0);
    const std::string negative = std::string("\x01\x02\x00\xff", 4) + std::string(20, '\0');
    EXPECT_EQ(label.Read(negative.data(), static_cast<unsigned>(negative.size()), 0), 0);
    // A name longer than 22 units is cut.
    std::string longName = std::string("\x01\x02\x00\x00", 4);
    for (int i = 0; i < 30; ++i) longName += std::string("a\0", 2);
    ASSERT_EQ(label.Read(longName.data(), static_cast<unsigned>(longName.size()), 0),
              static_cast<int>(longName.size()));
    EXPECT_EQ(Name(label.m_szName), std::string(22, 'a'));
    EXPECT_EQ(label.Attach(longName.data(), static_cast<unsigned>(longName.size())), 0);  // no pieces named
}

TEST(OlderRecords, PoiLabelNeedsVersion1000And20Bytes) {
    ScreenType screen(1);
    std::string rec(20, '\0');
    rec[0] = 1;
    rec[19] = 0x08;
    rec += std::string("N\0a\0m\0e\0", 8);
    CZVDBGeoMPointLable label;
    EXPECT_EQ(label.Read(rec.data(), static_cast<unsigned>(rec.size()), 1000), static_cast<int>(rec.size()));
    EXPECT_EQ(label.m_cTextPos, 0);
    EXPECT_EQ(Utf8(label.m_strName), "Name");
    EXPECT_EQ(label.Read(rec.data(), static_cast<unsigned>(rec.size()), 999), 0);
    EXPECT_EQ(label.m_cTextPos, 255);
    EXPECT_TRUE(label.m_strName.IsEmpty());
    EXPECT_EQ(label.Read(rec.data(), 19, 1000), 0);
    // At most 22 units of name.
    std::string longer = rec.substr(0, 20);
    for (int i = 0; i < 30; ++i) longer += std::string("z\0", 2);
    ASSERT_EQ(label.Read(longer.data(), static_cast<unsigned>(longer.size()), 1000),
              static_cast<int>(longer.size()));
    EXPECT_EQ(Utf8(label.m_strName), std::string(22, 'z'));
}

TEST(OlderRecords, FlatAndRaisedRegions) {
    const std::string nine("\x05\x01\x00\x02\x00\x03\x00\x04\x00", 9);
    CZVDBGeoBRegion2D flat;
    ASSERT_EQ(flat.Read(nine.data(), 9, 0), 9);
    EXPECT_EQ(flat.GetCount(), 3);
    EXPECT_EQ(flat.GetLength(), 18u);
    EXPECT_EQ(flat.m_cViewMask, 5);
    // One trailing byte is not consumed; no point at all gives 0.
    EXPECT_EQ(flat.Read((nine + "x").data(), 10, 0), 9);
    EXPECT_EQ(flat.Read(nine.data(), 4, 0), 0);
    EXPECT_EQ(flat.GetCount(), 0);

    CZVDBGeoBRegion3D raised;
    const std::string rec = std::string("\x0c\x00", 2) + nine;
    ASSERT_EQ(raised.Read(rec.data(), static_cast<unsigned>(rec.size()), 0), static_cast<int>(rec.size()));
    EXPECT_EQ(raised.m_nHeight, 12);
    ASSERT_EQ(raised.GetCount(), 3);
    EXPECT_EQ(raised.GetData()[2].z, 12);
    EXPECT_EQ(raised.Read((rec + "x").data(), static_cast<unsigned>(rec.size() + 1), 0), 0);
    EXPECT_EQ(raised.GetCount(), 0);
}

TEST(OlderRecords, ArcRecordsAndPackedBuffers) {
    CZVDBGeoBArc arc;
    const std::string rec("\x07\x01\x00\xfe\xff\x03\x00\x04\x00\xaa", 10);
    ASSERT_EQ(arc.Read(rec.data(), 10, 0), 9);
    ASSERT_EQ(arc.GetCount(), 2);
    EXPECT_EQ(arc.GetData()[0].y, -2);
    EXPECT_EQ(arc.m_cViewMask, 7);

    const struct {
        const char* what;
        std::string buf;
        int result;
        int count;
        int lastZ;
    } cases[] = {
        {"flat", std::string("\x00\x00\x01\x00\x02\x00\x03\x00\x04\x00", 10), 10, 2, 0},
        {"heights", std::string("\x02\x00\x01\x00\x02\x00\x03\x00\x04\x00\xe8\x03\x2d\x01", 14), 14, 2, 3},
        {"negative height", std::string("\x01\x00\x01\x00\x02\x00\x9b\xff", 8), 8, 1, -1},
        {"count mismatch", std::string("\x03\x00\x01\x00\x02\x00\x03\x00\x04\x00\xe8\x03\x2d\x01", 14), 0, 0, 0},
        {"short", std::string("\x00\x00\x01\x00\x02", 5), 0, 0, 0},
    };
    for (const auto& c : cases) {
        CZVDBGeoBArc a;
        EXPECT_EQ(a.Parser(c.buf.data(), static_cast<unsigned>(c.buf.size())), c.result) << c.what;
        EXPECT_EQ(a.GetCount(), c.count) << c.what;
        if (c.count) {
            EXPECT_EQ(a.GetData()[c.count - 1].z, c.lastZ) << c.what;
        }
    }

    CZVDBGeoBArc3D a3;
    const std::string rec3("\x01\x01\x00\x02\x00\x03\x00\x04\x00\x05\x00\x06\x00", 13);
    ASSERT_EQ(a3.Init(rec3.data(), 13), 13);
    ASSERT_EQ(a3.GetCount(), 2);
    EXPECT_EQ(a3.GetData()[1].z, 6);
    ASSERT_EQ(a3.Read(rec3.data(), 13, 0), 13);
    EXPECT_EQ(a3.GetData()[1].z, 0);
    EXPECT_EQ(a3.Read(nullptr, 13, 0), 0);
}

TEST(OlderRecords, ImageRecordAnswersThePictureSize) {
    char tmpl[] = "/tmp/older_png_XXXXXX";
    int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0);
    close(fd);
    host::Image img;
    img.width = 3;
    img.height = 2;
    img.rgba.assign(3 * 2 * 4, 0x80);
    ASSERT_TRUE(host::WritePng(tmpl, img));
    std::ifstream in(tmpl, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    unlink(tmpl);
    const std::string png = ss.str();
    std::string rec(9, '\0');
    rec[0] = 3;
    rec[1] = 5;
    const uint32_t typeLength = (static_cast<uint32_t>(png.size()) << 4) | 2;
    std::memcpy(&rec[5], &typeLength, 4);
    rec += png;
    CZVDBGeoImage image;
    const int got = image.Read(rec.data(), static_cast<unsigned>(rec.size()), 0);
    ASSERT_NE(image.GetImage(), nullptr);
    EXPECT_EQ(got, static_cast<int>(image.GetImage()->GetWidth() * image.GetImage()->GetHeight() *
                                    image.GetImage()->GetBytesPerPixel()));
    EXPECT_EQ(image.GetImage()->GetWidth(), 3u);
    EXPECT_EQ(image.m_nParamA, 5);
    EXPECT_EQ(image.GetImageType(), 2);
    // Data longer than the record, or no picture: 0 and no picture.
    EXPECT_EQ(image.Read(rec.data(), static_cast<unsigned>(rec.size() - 1), 0), 0);
    EXPECT_EQ(image.GetImage(), nullptr);
    EXPECT_EQ(image.Read(rec.data(), 8, 0), 0);
}

TEST(OlderEntity, ThreadsReadBlocksAtOnce) {
    const std::string bytes = Block("road_labels.bin");
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&bytes, &ok, t] {
            for (int i = 0; i < 200; ++i) {
                CZVDBEntiy e;
                if (ReadEntity(e, bytes) == static_cast<int>(bytes.size()) && e.GetSize() == 4) ++ok[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int n : ok) EXPECT_EQ(n, 200);
}

}  // namespace

}  // namespace vd_olderread
