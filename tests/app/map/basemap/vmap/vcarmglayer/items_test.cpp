// Items from their JSON descriptions: kinds, identity keys, POI and line
// members, label backgrounds, margins and contents.
#include "carmg_fixture.h"

namespace carmgtest {
namespace {

class CarMGItems : public CarMGTest {
protected:
    void TearDown() override {
        for (MGData* i : made) MGData::Destroy(i);
        made.clear();
        CarMGTest::TearDown();
    }
    MGData* Keep(MGData* item) {
        if (item) made.push_back(item);
        return item;
    }
    std::vector<MGData*> made;
};

TEST_F(CarMGItems, KeysNameKindIdFocusMembersAndPoints) {
    CarMGLayer* l = Make();
    struct Case {
        const char* json;
        std::vector<_VPoint3> points;
        int focus;
        const char* key;
    } cases[] = {
        {R"({"type":1,"image":12,"font":3,"text":"A","text-aligns":[4,12]})", {{100, 200, 0}}, 0,
         "1_7_0_12_3_(A)_(4|12|)_(100,200,0|)"},
        {R"({"type":1})", {{-5, 6, -7}, {1, 2, 3}}, 1, "1_7_1_0_0_()_()_(-5,6,-7|1,2,3|)"},
        {R"({"type":3,"line":5})", {{100, 200, 0}}, 1, "3_7_1_5_0"},
        {R"({"type":3,"line":"5","styline":9})", {{100, 200, 0}}, 0, "3_7_0_0_9"},
        {R"({"type":2,"backgrounds":[{"label":10,"aligns":[5]}],"contents":[[{"type":1,"image":5},)"
         R"({"type":1,"font":3,"text":"ab"}]]})",
         {{1, 2, 3}}, 0, "2_7_0_row_0(i:5,t:3_ab,),_(1,2,3|)"},
        {R"({"type":2,"backgrounds":[{"label":10,"aligns":[5]}],"contents":[[{"type":2,"spacer":4},)"
         R"({"type":3,"background":90,"contents":[[{"type":1,"image":12}]]}],[{"type":1,"image":5}]]})",
         {{1, 2, 3}}, 0, "2_7_0_row_0(s:4,l:90(row_0(i:12,),),),row_1(i:5,),_(1,2,3|)"},
    };
    for (const Case& c : cases) {
        MGData* item = Keep(Item(l, c.json, c.points, 7, c.focus));
        ASSERT_NE(nullptr, item) << c.json;
        EXPECT_EQ(c.key, item->m_key) << c.json;
    }
}

TEST_F(CarMGItems, EqualDescriptionsGiveEqualKeysAndAnyChangeAnother) {
    CarMGLayer* l = Make();
    const std::string poi = R"({"type":1,"image":12,"font":5,"text":"x"})";
    const std::string base = Keep(Item(l, poi))->m_key;
    EXPECT_EQ(base, Keep(Item(l, poi))->m_key);
    EXPECT_NE(base, Keep(Item(l, poi, {{100, 200, 0}}, 7, 1))->m_key) << "focus";
    EXPECT_NE(base, Keep(Item(l, poi, {{100, 201, 0}}))->m_key) << "a point";
    EXPECT_NE(base, Keep(Item(l, R"({"type":1,"image":12,"font":5,"text":"y"})"))->m_key) << "a member";
}

TEST_F(CarMGItems, OnlyANumberTypeOfOneToThreeMakesAnItem) {
    CarMGLayer* l = Make();
    for (const char* json : {R"({"image":12})", R"({"type":"1"})", R"({"type":0})", R"({"type":4})", R"([1])", "3"})
        EXPECT_EQ(nullptr, Keep(Item(l, json))) << json;
    EXPECT_EQ(nullptr, MGData::Create(*l, 0, 0, 0, 0, 0, 0, 0, "", {{0, 0, 0}}, nullptr));
    const struct {
        const char* json;
        int type;
    } kinds[] = {{R"({"type":1})", 1}, {R"({"type":3})", 3}, {R"({"type":1.9})", 1}};
    for (const auto& k : kinds) {
        MGData* item = Keep(Item(l, k.json));
        ASSERT_NE(nullptr, item) << k.json;
        EXPECT_EQ(k.type, item->m_type);
    }
}

TEST_F(CarMGItems, PoiMembersFallBackToTheirDefaults) {
    CarMGLayer* l = Make();
    auto* full = dynamic_cast<CarMGData::MGPoiData*>(Keep(Item(
        l, R"({"type":1,"image":12,"image-align":5,"image-scale":2,"text":"t","text-aligns":[4,"x",12],"font":5})")));
    ASSERT_NE(nullptr, full);
    EXPECT_EQ(12, full->m_image);
    EXPECT_EQ(5, full->m_imageAlign);
    EXPECT_FLOAT_EQ(2.0f, full->m_imageScale);
    EXPECT_EQ("t", full->m_text);
    EXPECT_EQ((std::vector<int>{4, 12}), full->m_textAligns);
    EXPECT_EQ(5, full->m_font);
    auto* wrong = dynamic_cast<CarMGData::MGPoiData*>(
        Keep(Item(l, R"({"type":1,"image":"12","image-scale":"2","text":4,"text-aligns":4,"font":null})")));
    ASSERT_NE(nullptr, wrong);
    EXPECT_EQ(0, wrong->m_image);
    EXPECT_FLOAT_EQ(1.0f, wrong->m_imageScale);
    EXPECT_EQ("", wrong->m_text);
    EXPECT_TRUE(wrong->m_textAligns.empty());
    EXPECT_EQ(0, wrong->m_font);
}

TEST_F(CarMGItems, BackgroundsGiveTheDirectionsTheirAlignsConvertTo) {
    CarMGLayer* l = Make();
    const std::string contents = R"(,"contents":[[{"type":1,"image":12}]]})";
    const struct {
        const char* backgrounds;
        std::map<LabelDirection, int> directions;  // empty: no item
    } cases[] = {
        {R"([{"label":9,"aligns":[5,99,7]}])", {{kLabelDirRightTop, 9}}},
        {R"([{"label":9,"aligns":[5]},{"label":10,"aligns":[5,15]}])",
         {{kLabelDirRightTop, 10}, {kLabelDirLeftBottom, 10}}},
        {R"([{"label":9,"aligns":[13,"7",7]},{"label":8,"aligns":[7]}])",
         {{kLabelDirLeftTop, 9}, {kLabelDirRightBottom, 8}}},
        {R"([{"label":9,"aligns":[5]},{"label":"8","aligns":[7]},{"label":8,"aligns":[13]}])",
         {{kLabelDirRightTop, 9}}},
        {R"([{"label":9,"aligns":[6]}])", {}},
        {R"([{"label":9,"aligns":[]}])", {}},
        {R"({"label":9,"aligns":[5]})", {}},
    };
    for (const auto& c : cases) {
        const std::string json = std::string(R"({"type":2,"backgrounds":)") + c.backgrounds + contents;
        auto* item = dynamic_cast<CarMGData::MGLabelData*>(Keep(Item(l, json)));
        if (c.directions.empty()) {
            EXPECT_EQ(nullptr, item) << c.backgrounds;
            continue;
        }
        ASSERT_NE(nullptr, item) << c.backgrounds;
        EXPECT_EQ(c.directions, item->m_directions) << c.backgrounds;
        EXPECT_NE(nullptr, item->m_label);
    }
    const struct {
        int align;
        int direction;
    } conversions[] = {{13, 0}, {5, 1}, {15, 2}, {7, 3}, {4, -1}, {0, -1}, {14, -1}};
    for (const auto& c : conversions)
        EXPECT_EQ(c.direction, CarMGData::MGLabelData::ConvertDirection(c.align)) << c.align;
}

TEST_F(CarMGItems, MarginsOfOneTwoOrFourNumbers) {
    const struct {
        const char* json;
        CVRect margin;
    } cases[] = {
        {R"({"margin":[3]})", CVRect(3, 3, 3, 3)},         {R"({"margin":[4,2]})", CVRect(4, 2, 4, 2)},
        {R"({"margin":[1,2,3,4]})", CVRect(1, 2, 3, 4)},   {R"({"margin":[1,2,3]})", CVRect()},
        {R"({"margin":[1,"2"]})", CVRect()},               {R"({"margin":4})", CVRect()},
        {R"({})", CVRect()},
    };
    for (const auto& c : cases) {
        cJSON* j = cJSON_Parse(c.json);
        EXPECT_EQ(c.margin, CarMGData::MGLabelData::LoadMargin(j)) << c.json;
        cJSON_Delete(j);
    }
}

TEST_F(CarMGItems, AnyFaultInTheContentsDropsTheLabel) {
    CarMGLayer* l = Make();
    const std::string head = R"({"type":2,"backgrounds":[{"label":10,"aligns":[5]}])";
    for (const char* tail : {
             R"(})",                                                     // no contents
             R"(,"contents":[]})",                                       // no rows
             R"(,"contents":[[]]})",                                     // an empty row
             R"(,"contents":[[{"type":1,"image":"5"}]]})",               // a string image
             R"(,"contents":[[{"type":1,"image":999}]]})",               // an unknown icon
             R"(,"contents":[[{"type":1,"text":"a"}]]})",                // a text without font
             R"(,"contents":[[{"type":2}]]})",                           // a spacer without size
             R"(,"contents":[[{"type":3,"background":90}]]})",           // a nested label without contents
             R"(,"contents":[[{"type":5}]]})",                           // an unknown type
             R"(,"contents":[[{"image":5}]]})",                          // no type
             R"(,"contents":[[{"type":1,"image":5}]],"margin":[1,2,3]})"  // an ignored margin: kept
         }) {
        const bool kept = std::string(tail).find("margin") != std::string::npos;
        MGData* item = Keep(Item(l, head + tail));
        EXPECT_EQ(kept, item != nullptr) << tail;
    }
}

}  // namespace
}  // namespace carmgtest
