#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/datacfg/ZVDCStyleRes.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "datacfg_support.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

// A pack of exactly size bytes: "RS", version, format, head length 0, the
// body digest from hashlib (whole up to 1048622 bytes, else three samples of
// 204800), then a patterned body. digest: "right", "wrong" or "upper".
void Pack(const std::string& path, long size, int version, int format, const std::string& digest) {
    const std::string script =
        "import hashlib,struct,sys\n"
        "p,n,v,f,d=sys.argv[1],int(sys.argv[2]),int(sys.argv[3]),int(sys.argv[4]),sys.argv[5]\n"
        "body=bytes((i*7+3)%251 for i in range(max(n-46,0)))\n"
        "if n<=1048622: h=hashlib.md5(body).hexdigest()\n"
        "else:\n"
        "  s=b'RS'+b'\\0'*44+body; S=204800\n"
        "  h=hashlib.md5(s[46:46+S]+s[n//2:n//2+S]+s[n-S:]).hexdigest()\n"
        "if d=='wrong': h='0'*32\n"
        "if d=='upper': h=h.upper()\n"
        "head=b'RS'+struct.pack('<III',v,f,0)+h.encode()\n"
        "open(p,'wb').write((head+body)[:n])\n";
    const std::string cmd = "python3 -c " + Quote(script) + " " + Quote(path) + " " + std::to_string(size) + " " +
                            std::to_string(version) + " " + std::to_string(format) + " " + digest;
    ASSERT_EQ(0, std::system(cmd.c_str()));
}

// A style scene whose head carries version (field 1 of head, field 1 of scene).
std::string StyleResWithHead(int version) { return std::string("\x0a\x02\x08", 3) + static_cast<char>(version); }
// A scene without head: just a level (field 2, empty).
std::string StyleWithoutHead() { return std::string("\x12\x00", 2); }

TEST(StyleReadVersion, HeadDecidesVersion) {
    ScratchDir dir;
    WriteFile(dir.File("a.sty"), StyleResWithHead(5));
    WriteFile(dir.File("b.sty"), StyleWithoutHead());
    WriteFile(dir.File("c.sty"), std::string("\x0a\x05\x08", 3));  // cut short
    int version = -1;
    EXPECT_EQ(1, CZVDCStyle::ReadVersion(CVString(dir.File("a.sty").c_str()), version));
    EXPECT_EQ(5, version);
    version = -1;
    EXPECT_EQ(0, CZVDCStyle::ReadVersion(CVString(dir.File("b.sty").c_str()), version));
    EXPECT_EQ(0, CZVDCStyle::ReadVersion(CVString(dir.File("c.sty").c_str()), version));
    EXPECT_EQ(0, CZVDCStyle::ReadVersion(CVString(dir.File("none.sty").c_str()), version));
    EXPECT_EQ(-1, version);
}

TEST(MapResReadVersion, AllFourBytesOrNothing) {
    ScratchDir dir;
    Pack(dir.File("p.rs"), 100, 7, 300, "right");
    WriteFile(dir.File("short.rs"), std::string("RS\x07\x00\x00\x00\x00\x00\x00", 9));
    int version = -1;
    EXPECT_EQ(1, CZVDCMapRes::ReadVersion(CVString(dir.File("p.rs").c_str()), version));
    EXPECT_EQ(7, version);
    version = -1;
    EXPECT_EQ(0, CZVDCMapRes::ReadVersion(CVString(dir.File("short.rs").c_str()), version));
    EXPECT_EQ(0, CZVDCMapRes::ReadVersion(CVString(dir.File("none.rs").c_str()), version));
    EXPECT_EQ(-1, version);
}

TEST(MapResUpdate, FormatByTypeThenDigest) {
    struct Case {
        const char* what;
        int type;
        long size;
        int format;
        const char* digest;
        int expected;
        bool stays;
    } cases[] = {
        {"map pack", 14, 300, 300, "right", 1, true},
        {"map pack of indoor format", 14, 300, 1, "right", 0, false},
        {"wrong digest", 14, 300, 300, "wrong", 0, false},
        {"upper-case digest", 14, 300, 300, "upper", 0, false},
        {"indoor pack", 36, 300, 1, "right", 1, true},
        {"indoor pack of map format", 36, 300, 300, "right", 0, false},
        {"universal, any format", 55, 300, 77, "right", 1, true},
        {"universal, wrong digest", 55, 300, 77, "wrong", 0, false},
        {"header only", 14, 46, 300, "right", 0, true},
        {"whole digest limit", 14, 1048622, 300, "right", 1, true},
        {"three samples", 14, 1048623, 300, "right", 1, true},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        Pack(dir.File("map.rs_svc"), c.size, 3, c.format, c.digest);
        CResConfig config;
        config.type = c.type;
        config.name = "map";
        config.directory = dir.Dir();
        CZVDCMapRes res;
        ASSERT_EQ(1, res.Init(config));
        EXPECT_EQ(c.expected, res.Update()) << c.what;
        EXPECT_EQ(c.stays, Exists(dir.File("map.rs_svc"))) << c.what;
    }
    CZVDCMapRes res;
    EXPECT_EQ(0, res.Init(CResConfig()));
}

class StyleUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        CStyleConfig config;
        config.type = 4;
        config.directory = m_dir.Dir();
        config.name = "map";
        ASSERT_EQ(1, m_style.Init(config));
        WriteFile(m_dir.File("map.sty"), StyleResWithHead(3));
    }
    int LiveVersion() {
        int v = -1;
        CZVDCStyle::ReadVersion(CVString(m_dir.File("map.sty").c_str()), v);
        return v;
    }
    ScratchDir m_dir;
    CZVDCStyle m_style;
};

TEST_F(StyleUpdate, BrokenCopyIsDeletedLiveStyleStays) {
    const std::string whole = StyleResWithHead(5);
    WriteFile(m_dir.File("map.sty_svc"), whole.substr(0, whole.size() / 2));
    EXPECT_EQ(0, m_style.Update());
    EXPECT_FALSE(Exists(m_dir.File("map.sty_svc")));
    EXPECT_EQ(3, LiveVersion());
    WriteFile(m_dir.File("map.sty_svc"), StyleWithoutHead());
    EXPECT_EQ(0, m_style.Update());
    EXPECT_EQ(3, LiveVersion());
}

TEST_F(StyleUpdate, SoundCopyReplacesLiveStyle) {
    EXPECT_EQ(0, m_style.Update());  // no copy
    EXPECT_EQ(3, LiveVersion());
    WriteFile(m_dir.File("map.sty_svc"), StyleResWithHead(5));
    EXPECT_EQ(1, m_style.Update());
    EXPECT_EQ(5, LiveVersion());
    EXPECT_FALSE(Exists(m_dir.File("map.sty_svc")));
}

TEST(DOMStyle, SatelliteMissionAndUpdate) {
    ScratchDir dir;
    CZVDCDOMStyle dom;
    EXPECT_EQ(0, dom.Init(CVString()));
    ASSERT_EQ(1, dom.Init(dir.Dir()));
    CZVDBMission mission;
    mission.m_strUrl = "x";
    EXPECT_EQ(1, dom.GetMission(mission, 1, 2));
    EXPECT_EQ(6, mission.m_nType);
    EXPECT_TRUE(mission.m_strName == CVString("satellitestyle"));
    EXPECT_TRUE(mission.m_strUrl.IsEmpty());
    WriteFile(dir.File("satellitestyle.sty"), StyleResWithHead(1));
    WriteFile(dir.File("satellitestyle.sty_svc"), "junk");
    EXPECT_EQ(0, dom.Update());
    EXPECT_EQ(StyleResWithHead(1), ReadFile(dir.File("satellitestyle.sty")));
    WriteFile(dir.File("satellitestyle.sty_svc"), StyleResWithHead(2));
    EXPECT_EQ(1, dom.Update());
    EXPECT_EQ(StyleResWithHead(2), ReadFile(dir.File("satellitestyle.sty")));
}

TEST(MapResUnfinished, ServerCopyDroppedVersionRecorded) {
    ScratchDir conf;
    ScratchDir dir;
    CZVDCVersion version;
    ASSERT_EQ(1, version.Init(conf.Dir(), dir.Dir()));
    Pack(dir.File("ResPackIndoorMap.rs"), 100, 6, 1, "right");
    Pack(dir.File("ResPackIndoorMap.rs_svc"), 100, 9, 1, "right");
    CResConfig config;
    config.type = 36;
    config.name = "ResPackIndoorMap";
    config.directory = dir.Dir();
    CZVDCMapRes res;
    ASSERT_EQ(1, res.Init(config));
    res.CheckUnFinishProcess(version);
    EXPECT_FALSE(Exists(dir.File("ResPackIndoorMap.rs_svc")));
    EXPECT_EQ(6, version.local.idrresver);
    CZVDCVersion reloaded;
    ASSERT_EQ(1, reloaded.Init(conf.Dir(), dir.Dir()));
    EXPECT_EQ(6, reloaded.local.idrresver);
}

}  // namespace
