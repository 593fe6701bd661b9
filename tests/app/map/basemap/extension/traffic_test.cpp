// Traffic colouring: the "traffic" JSON reader, joined links, section keys,
// the rounded level, colours along one strip, bad input and copies.
#include <gtest/gtest.h>

#include <string>

#include "ext_fixture.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace exttest {
namespace {

// Roads of text (an empty object when it does not parse).
void Parse(TrafficData& t, const std::string& text) {
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    t.ParserTrafficJSONData(root);
    cJSON_Delete(root);
}

// One road of links "[points]" with styles.
std::string Road(const std::vector<std::pair<std::string, int>>& links) {
    std::string s = "[{\"road\":[{\"links\":[";
    for (size_t i = 0; i < links.size(); ++i)
        s += (i ? "," : "") + std::string("{\"points\":[") + links[i].first + "],\"style\":" +
             std::to_string(links[i].second) + "}";
    return s + "]}]}]";
}

TEST(TrafficJson, LinksAreDecodedAsRunningOffsets) {
    TrafficData t;
    Parse(t, "[{\"road\":[{\"links\":[{\"points\":[500,300,12,-4,6,1],\"style\":3},{\"points\":[518,297,4,0],"
             "\"style\":1}]}]}]");
    ASSERT_EQ(1, t.Roads().GetSize());
    ASSERT_EQ(2, t.Roads()[0].m_arrLink.GetSize());
    EXPECT_EQ(3, t.Roads()[0].m_arrLink[0]->GetSize());
    EXPECT_EQ(2, t.Roads()[0].m_arrLink[1]->GetSize());
    EXPECT_EQ(3u, t.Roads()[0].m_arrStyle[0]);

    TrafficData u;
    Parse(u, Road({{"100,200,10,0,0,10", 1}}));
    const CVArray<_VPointF3>& p = *u.Roads()[0].m_arrLink[0];
    ASSERT_EQ(3, p.GetSize());
    const float want[3][2] = {{100, 200}, {110, 200}, {110, 210}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(want[i][0], p[i].x) << i;
        EXPECT_EQ(want[i][1], p[i].y) << i;
    }
}

TEST(TrafficJson, BadLinksAndRootsAreDropped) {
    struct Case {
        const char* name;
        std::string text;
        int roads;
        int links;
    };
    const Case cases[] = {
        {"odd points", Road({{"1,2,3", 1}}), 1, 0},
        {"no points", Road({{"", 1}}), 1, 0},
        {"style 0", Road({{"1,2,3,4", 0}}), 1, 0},
        {"negative style", Road({{"1,2,3,4", -3}}), 1, 0},
        {"strings among points", "[{\"road\":[{\"links\":[{\"points\":[\"a\",2,3,4],\"style\":1}]}]}]", 1, 1},
        {"style a string", "[{\"road\":[{\"links\":[{\"points\":[1,2],\"style\":\"2\"}]}]}]", 1, 0},
        {"points missing", "[{\"road\":[{\"links\":[{\"style\":2}]}]}]", 1, 0},
        {"root an object", "{\"road\":[]}", 0, 0},
        {"empty root", "[]", 0, 0},
        {"empty road", "[{\"road\":[]}]", 0, 0},
        {"road without links", "[{\"road\":[{\"x\":1}, 5]}]", 0, 0},
        {"truncated", "[{\"road\":[{\"links\":[{\"points\":[1,2", 0, 0},
    };
    for (const Case& c : cases) {
        TrafficData t;
        Parse(t, c.text);
        EXPECT_EQ(c.roads, t.Roads().GetSize()) << c.name;
        if (t.Roads().GetSize() == 1) {
            EXPECT_EQ(c.links, t.Roads()[0].m_arrLink.GetSize()) << c.name;
        }
    }
    // A pair with a string moves nothing: only (3, 4) is kept.
    TrafficData t;
    Parse(t, "[{\"road\":[{\"links\":[{\"points\":[\"a\",2,3,4],\"style\":1}]}]}]");
    ASSERT_EQ(1, t.Roads()[0].m_arrLink[0]->GetSize());
    EXPECT_EQ(3.0f, (*t.Roads()[0].m_arrLink[0])[0].x);
}

TEST(TrafficJson, ReleaseAndCopiesBringTheBlockCountBack) {
    const long before = _tavmo_vi::CVMem::LiveBlocksOfThread();
    {
        TrafficData t, copy;
        Parse(t, Road({{"0,0,10,0", 1}, {"10,0,0,10", 2}}));
        EXPECT_EQ(0, copy.CopySrcData(TrafficData())) << "nothing to copy";
        ASSERT_EQ(1, copy.CopySrcData(t));
        ASSERT_EQ(2, copy.Roads()[0].m_arrLink.GetSize());
        EXPECT_EQ(2, copy.Roads()[0].m_arrLink[1]->GetSize());
        EXPECT_NE(t.Roads()[0].m_arrLink[0], copy.Roads()[0].m_arrLink[0]) << "own point arrays";
        Parse(t, "[]");
        t.Release();
        EXPECT_EQ(0, t.Roads().GetSize());
    }
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocksOfThread());
}

TEST(TrafficJson, JunctionPointsAreRemovedOnce) {
    TrafficData t;
    Parse(t, Road({{"0,0,10,0", 1}, {"10,0,0,10", 2}, {"10,10", 3}, {"10,10,5,0", 1}}));
    t.RemoveSamePoint();
    const auto& links = t.Roads()[0].m_arrLink;
    EXPECT_EQ(2, links[0]->GetSize());
    EXPECT_EQ(1, links[1]->GetSize());
    EXPECT_EQ(0, links[2]->GetSize()) << "a one-point link equal to the junction becomes empty";
    EXPECT_EQ(1, links[3]->GetSize());
}

class Traffic : public ::testing::Test {
protected:
    void SetUp() override {
        w = World::Get();
        ASSERT_NE(nullptr, w);
        ASSERT_NE(nullptr, w->view) << "world: " << w->error;
        t.SetBaseLayer(w->layer);
    }
    World* w = nullptr;
    TrafficData t;
};

TEST_F(Traffic, SectionKeysFollowTheLinkEnds) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> counts;
    };
    // Density 0: a smoothing step of 0, so the marks stay as they are.
    const Case cases[] = {
        {"4, 3 and 5 points", Road({{"0,0,100,0,100,0,100,0", 5001}, {"300,0,100,0,100,0", 5002},
                                    {"500,0,100,0,100,0,100,0,100,0", 5001}}),
         {24, 24, 54}},
        {"one link of two points", Road({{"0,0,100,0", 5001}}), {6}},
        {"one link of three points", Road({{"0,0,100,0,100,0", 5001}}), {18}},
    };
    for (const Case& c : cases) {
        t.Release();
        Parse(t, c.text);
        CMapStatus s = World::Status(0, 0, 15.0f);
        s.dpiScale = 0.0f;
        t.CalculateRoute(s);
        ASSERT_EQ(static_cast<int>(c.counts.size()), t.Keys().GetSize()) << c.name;
        int first = 0;
        for (size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(c.counts[i], t.Keys()[static_cast<int>(i)].nIndexCount) << c.name << " key " << i;
            EXPECT_EQ(first, t.Keys()[static_cast<int>(i)].nFirstIndex) << c.name << " key " << i;
            first += c.counts[i];
        }
        EXPECT_EQ(first, t.IndexTotal()) << c.name << ": the keys cover the builder's indices";
    }
}

TEST_F(Traffic, HalfLevelsRoundAwayFromZero) {
    // 5003 exists up to level 10 only; 5001 at every level.
    Parse(t, Road({{"0,0,100,0", 5003}, {"100,0,100,0", 5001}}));
    CMapStatus low = World::Status(0, 0, 10.4f);
    t.CalculateRoute(low);
    EXPECT_EQ(2, t.Keys().GetSize()) << "10.4 rounds to 10";
    CMapStatus half = World::Status(0, 0, 10.5f);
    t.CalculateRoute(half);
    ASSERT_EQ(1, t.Keys().GetSize()) << "10.5 rounds to 11: the first link's style is missing there";
    EXPECT_EQ(12 * 3 - 18, t.Keys()[0].nIndexCount) << "its points go to the next keyed section";
}

TEST_F(Traffic, TwoStylesShowTheirColoursAlongOneStrip) {
    // Level 18: one unit per pixel; the strip is 8 px wide (the image width).
    Parse(t, Road({{"-100,0,100,0", 5001}, {"0,0,100,0", 5002}}));
    CMapStatus s = World::Status(0, 0, 18.0f);
    t.CalculateRoute(s);
    ASSERT_EQ(2, t.Keys().GetSize());
    const host::Image img = w->Frame([&](CMapStatus&) {
        CMapStatus at = World::Status(0, 0, 18.0f);
        EXPECT_EQ(1, t.Draw(at, static_cast<DRAW_TYPE>(0)));
    });
    EXPECT_GT(Count(img, kMid + 40, kMid + 125, kMid + 110, kMid + 131, 0xFF0000FFu), 200) << "red on the first link";
    EXPECT_GT(Count(img, kMid + 146, kMid + 125, kMid + 216, kMid + 131, 0x00FF00FFu), 200) << "green on the second";
    EXPECT_EQ(0, Count(img, kMid + 146, kMid + 125, kMid + 216, kMid + 131, 0xFF0000FFu));
    for (const IndexedDraw& d : w->engine->render->draws) EXPECT_LE(static_cast<unsigned>(d.first + d.count), d.bufferIndices);
}

TEST_F(Traffic, PointsBeyondTheIntRangeAreHeldInside) {
    // Offsets sum past 2^31 from the origin; the strip is still built.
    Parse(t, Road({{"-2000000000,0,2000000000,0,2000000000,0", 5001}}));
    CMapStatus s = World::Status(0, 0, 18.0f);
    s.dpiScale = 0.0f;
    t.CalculateRoute(s);
    ASSERT_EQ(1, t.Keys().GetSize());
    EXPECT_EQ(18, t.IndexTotal());
}

TEST_F(Traffic, NothingToDrawAnswersZero) {
    CMapStatus s = World::Status(0, 0, 18.0f);
    EXPECT_EQ(0, t.Draw(s, static_cast<DRAW_TYPE>(0)));
    Parse(t, "[{\"road\":[{\"links\":[{\"points\":[1,2],\"style\":77}]}]}]");
    t.CalculateRoute(s);
    EXPECT_EQ(0, t.Keys().GetSize()) << "no such style";
    EXPECT_EQ(0, t.Draw(s, static_cast<DRAW_TYPE>(0)));
    TrafficData loose;  // no layer
    Parse(loose, Road({{"0,0,100,0", 5001}}));
    loose.CalculateRoute(s);
    EXPECT_EQ(0, loose.Draw(s, static_cast<DRAW_TYPE>(0)));
}

}  // namespace
}  // namespace exttest
