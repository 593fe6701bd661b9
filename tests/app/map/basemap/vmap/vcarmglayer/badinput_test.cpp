// Bad replies: deep nesting, hostile entries, points not finite, very many
// elements. Each element is dropped or placed; nothing escapes; the items'
// memory is back after ClearLayer.
#include "carmg_fixture.h"

namespace carmgtest {
namespace {

constexpr int kNestP = 60, kEchoP = 61, kManyPoiP = 62, kManyLineP = 63;

// A label whose contents nest depth labels deep.
std::string Nested(int depth) {
    std::string inner = R"([[{"type":1,"image":12}]])";
    for (int i = 0; i < depth; ++i) inner = R"([[{"type":3,"background":90,"contents":)" + inner + "}]]";
    return R"({"type":2,"backgrounds":[{"label":10,"aligns":[5]}],"contents":)" + inner + "}";
}

long ItemBlocks() {
    return CVMem::LiveBlocksFrom("vcarmglayer/CarMGData.cpp") + CVMem::LiveBlocksFrom("navi/LabelControl.cpp");
}

class CarMGBadInput : public CarMGTest {};

TEST_F(CarMGBadInput, NestingStopsAtEightLevels) {
    CarMGLayer* l = Make();
    const struct {
        int depth;
        bool kept;
    } cases[] = {{1, true}, {8, true}, {9, false}, {100, false}};
    for (const auto& c : cases) {
        MGData* item = Item(l, Nested(c.depth), {{static_cast<int>(kCx * 100), static_cast<int>(kCy * 100), 0}});
        EXPECT_EQ(c.kept, item != nullptr) << c.depth;
        MGData::Destroy(item);
    }
}

TEST_F(CarMGBadInput, HostileRepliesAreDroppedOrPlacedAndTheMemoryComesBack) {
    ASSERT_TRUE(CVMem::KeepsLiveTable());
    MGStyle& st = Style();
    st.SetPattern(kNestP, Nested(100));
    st.SetPattern(kEchoP, R"({"type":1,"font":5,"text":q`1`,"image":q`2`})");
    st.SetPattern(kManyPoiP, R"({"type":1,"font":5,"text":"r`1`"})");
    st.SetPattern(kManyLineP, R"({"type":3,"line":50})");
    std::vector<Element> elements;
    Element nest;
    nest.pattern = kNestP;
    nest.points = At(0, 0);
    elements.push_back(nest);
    for (const char* text : {"$`", "$'$&$1$$", "\x01\x1f\x7f", "q`2`", "\"}", "\\u0000"}) {
        Element e;
        e.pattern = kEchoP;
        e.contents = {text, "12"};
        e.points = At(0, 0);
        elements.push_back(e);
    }
    Element nan;
    nan.pattern = kManyLineP;
    nan.points = {std::nan(""), 0, 0, 1, 1, 1};
    elements.push_back(nan);
    for (int i = 0; i < 10000; ++i) {
        Element e;
        e.pattern = i % 2 ? kManyPoiP : kManyLineP;
        e.contents = {std::to_string(i)};
        e.points = i % 2 ? At((i % 97) * 5 - 240, (i % 89) * 5 - 220) : Line(5000 + i, 0, 6000 + i, 0);
        e.idl = i;
        elements.push_back(e);
    }
    const CVBundle reply = Reply(elements);
    CarMGLayer* l = Make();
    CMapStatus s = Status();
    const long before = ItemBlocks();
    for (int round = 0; round < 2; ++round) {
        EXPECT_NO_THROW(EXPECT_EQ(1, Load(l, reply, s)));
        CarMGData* built = Built(l);
        EXPECT_GT(built->m_items.size(), 10u) << "the free places are taken";
        EXPECT_LT(built->m_items.size(), 5000u) << "lines out of view and colliding texts dropped";
        for (const MGData* m : built->m_items) EXPECT_NE(CarMGData::MGData::kLine, m->m_type);
        Frame(l, s);
        l->ClearLayer();
        EXPECT_EQ(before, ItemBlocks()) << round;
    }
}

}  // namespace
}  // namespace carmgtest
