// Old favourite records written by python's struct, read into bundles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/map/favrite/VFavRecords.h"
#include "support/vitest/command.h"
#include "support/vitest/text.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::tagFavPathInfo;
using _tavmo_framework::tagFavPoiInfo;
using _tavmo_vi::CVString;

namespace {

std::string RecordFile(const TempDir& dir, const char* name) {
    const char* top = std::getenv("VI_SOURCE_DIR");
    const std::string script = std::string(top ? top : ".") + "/tests/app/map/favrite/make_records.py";
    EXPECT_EQ(vitest::CommandAnswer("python3 '" + script + "' '" + dir.path() + "' 2>&1"), "");
    return ReadFileBytes(dir / name);
}

std::string Json(const CVBundle& b) {
    CVString s;
    b.SerializeToString(s);
    return vitest::Utf8(s);
}

TEST(FavRecords, APlaceGivesItsBundle) {
    TempDir dir;
    const std::string bytes = RecordFile(dir, "place.bin");
    tagFavPoiInfo poi;
    EXPECT_EQ(poi.ReadGen(bytes.data(), static_cast<int>(bytes.size()) - 1), 0);
    ASSERT_EQ(poi.ReadGen(bytes.data(), static_cast<int>(bytes.size())), 264);
    CVBundle b;
    poi.GetGenBundle(b);
    EXPECT_EQ(Json(b),
              "{\"nid\":42,\"uspoiname\":\"Cafe\",\"pt\":{\"x\":12.5,\"y\":3.25},\"uscontent\":\"corner\","
              "\"npoistyle\":6,\"uspoiuid\":\"uid-1\",\"ncityid\":131,\"npoitype\":2,\"nversion\":7,"
              "\"nactiontype\":3,\"bissync\":true}");
}

TEST(FavRecords, RoutesOfBothLayoutsGiveTheirBundles) {
    TempDir dir;
    const std::string cur = RecordFile(dir, "path.bin");
    const std::string old = ReadFileBytes(dir / "pathold.bin");
    tagFavPathInfo path;
    ASSERT_EQ(path.ReadGen(cur.data(), static_cast<int>(cur.size())), 1292);
    CVBundle b;
    path.GetGenBundle(b);
    const std::string nodes =
        "\"nid\":8,\"startnode\":{\"usname\":\"Home\",\"ncityid\":131,\"x\":100,\"y\":-20,\"uid\":\"s\",\"type\":1},"
        "\"endnode\":{\"usname\":\"Work\",\"ncityid\":131,\"x\":300,\"y\":40,\"uid\":\"e\",\"type\":2},";
    const std::string ints = "\"eplankind\":2,\"ncurcityid\":131,\"nbusidx\":5,\"ndataversion\":9,\"nactiontype\":3,"
                             "\"bissync\":true}";
    EXPECT_EQ(Json(b), "{" + nodes + "\"wp\":[{\"p\":\"12.5,3.0\",\"n\":\"p1\"},{\"p\":\"1.0,2.0\",\"n\":\"p2\"}],"
                                     "\"uspathname\":\"Commute\",\"epathtype\":1," + ints);

    // The oldest layout converts: no pass points, its text kept and written.
    tagFavPathInfo conv;
    EXPECT_EQ(conv.ReadOld(old.data(), 727), 0);
    ASSERT_EQ(conv.ReadOld(old.data(), static_cast<int>(old.size())), 737);
    EXPECT_EQ(conv.text, "old text");
    conv.GetGenBundle(b);
    EXPECT_EQ(Json(b), "{" + nodes + "\"uspathname\":\"Old way\",\"epathtype\":3," + ints);
    std::vector<char> out(conv.GetSize());
    EXPECT_EQ(conv.Write(out.data(), static_cast<int>(out.size()) - 1), 0);
    ASSERT_EQ(conv.Write(out.data(), static_cast<int>(out.size())), 1292 + 9);
    EXPECT_EQ(std::string(out.data() + 1292, 9), std::string("old text\0", 9));
    tagFavPathInfo again;
    ASSERT_EQ(again.ReadGen(out.data(), static_cast<int>(out.size())), 1292);
    CVBundle b2;
    again.GetGenBundle(b2);
    EXPECT_EQ(Json(b2), Json(b));
}

}  // namespace
