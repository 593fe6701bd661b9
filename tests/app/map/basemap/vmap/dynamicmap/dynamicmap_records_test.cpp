#include <cstring>

#include "dynamicmap_world.h"
#include "vi/com/util/crypt/VFcrypt.h"

using namespace dmap_world;

namespace {

// A bytes record as the message glue leaves it (the bytes stay the caller's).
_tavmo_vi::_pb_map_bytes BytesOf(std::vector<unsigned char>& bytes) {
    _tavmo_vi::_pb_map_bytes rec;
    rec.length = static_cast<int32_t>(bytes.size());
    rec.data = bytes.empty() ? nullptr : bytes.data();
    return rec;
}

std::vector<unsigned char> Letters(int n) {
    std::vector<unsigned char> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<unsigned char>(i % 2 ? 0 : 'a' + (i / 2) % 26));
    return v;
}

TEST(DMapRecords, TextsKeepAtMost22UnitsUpToTheFirstZeroAndNoLoneHighSurrogate) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int units;
    };
    std::vector<unsigned char> three = {'x', 0, 'y'};
    std::vector<unsigned char> zero = {'a', 0, 0, 0, 'b', 0};
    std::vector<unsigned char> surrogate = Letters(44);
    surrogate[42] = 0x3D;
    surrogate[43] = 0xD8;  // unit 22 is a high surrogate
    const Case cases[] = {
        {"44 bytes", Letters(44), 22}, {"45 bytes", Letters(45), 22}, {"46 bytes", Letters(46), 22},
        {"100 bytes", Letters(100), 22}, {"3 bytes", three, 2},       {"embedded zero", zero, 1},
        {"high surrogate last", surrogate, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> bytes = c.bytes;
        _tavmo_vi::_pb_map_bytes rec = BytesOf(bytes);
        const CVString text = DMPBTool::DecodeMarker(&rec);
        EXPECT_EQ(text.GetLength(), c.units);
        if (c.units > 0) EXPECT_EQ(text.GetAt(0), bytes[0]);
    }
    std::vector<unsigned char> odd = {'x', 0, 'y'};
    _tavmo_vi::_pb_map_bytes rec = BytesOf(odd);
    EXPECT_EQ(DMPBTool::DecodeMarker(&rec).GetAt(1), 'y');  // the odd byte is a unit of its own
    EXPECT_TRUE(DMPBTool::DecodeMarker(nullptr).IsEmpty());
    std::vector<unsigned char> none;
    rec = BytesOf(none);
    EXPECT_TRUE(DMPBTool::DecodeMarker(&rec).IsEmpty());
}

TEST(DMapRecords, CodeKeeps31BytesAndSceneWithoutField9GivesZero) {
    for (int n : {31, 40}) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> code(static_cast<size_t>(n), 'c');
        _tavmo_vi::_pb_map_bytes rec = BytesOf(code);
        _tavmo_vi::CVPbDynSceneArray scenes;
        ::_SceneMessage scene;
        memset(&scene, 0, sizeof(scene));
        scene.has_scene_type = true;
        scene.scene_type = 4;
        scenes.Add(scene);
        ::_PoiMessage poi;
        memset(&poi, 0, sizeof(poi));
        poi.data9.arg = &rec;
        poi.scene.arg = &scenes;
        sDMapPoiMarkData mark;
        mark.m_strUid = CVString("kept");
        DMPBTool::PB2Obj(poi, mark);
        EXPECT_EQ(mark.m_strCode.GetLength(), 31);
        ASSERT_EQ(mark.m_arrScene.GetSize(), 1);
        EXPECT_EQ(mark.m_arrScene[0].sceneId, 4);
        EXPECT_EQ(mark.m_arrScene[0].textPos, 0);
        EXPECT_EQ(Utf8(mark.m_strUid), "kept");  // no id leaves the uid
        EXPECT_EQ(mark.m_nStat1, 0xffff);
    }
}

TEST(DMapRecords, NewMarkHasTheConstructionDefaults) {
    sDMapPoiMarkData* m = NewMark();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_nExtValue, 5000);
    EXPECT_EQ(m->m_nStat1, 0xffff);
    EXPECT_EQ(m->m_nStat2, 0xffff);
    EXPECT_EQ(m->m_nType, 0);
    EXPECT_TRUE(m->m_strUid.IsEmpty());
    FreeMark(m);
}

}  // namespace
