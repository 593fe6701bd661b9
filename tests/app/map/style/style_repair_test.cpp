#include <gtest/gtest.h>

#include "app/map/style/StyleRepair.h"
#include "style_test_support.h"

using styletest::Cv;
using vitest::Utf8;

namespace {

std::vector<std::string> Files(CVStyleRepair& repair, int start) {
    _tavmo_vi::CVArray<CVString> list;
    list.Add(Cv("stale"));
    repair.GetFiles(list, start);
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(Utf8(list[i]));
    return out;
}

TEST(StyleRepair, EachFileIsRecordedAndOfferedOnce) {
    styletest::StyleMessages messages;
    CVStyleRepair repair;
    repair.RepairFile(1, 0, Cv("mode_1/map.sty"));
    repair.RepairFile(2, 9, Cv("mode_2/night.rs"));
    repair.RepairFile(1, 0, Cv("mode_1/map.sty"));
    const auto sent = messages.Take();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 107u);
    EXPECT_EQ(sent[0].names, std::vector<std::string>{"mode_1/map.sty"});
    EXPECT_EQ(sent[1].names, std::vector<std::string>{"mode_2/night.rs"});

    EXPECT_EQ(Files(repair, 0), (std::vector<std::string>{"mode_1/map.sty", "mode_2/night.rs"}));
    EXPECT_EQ(Files(repair, 1), std::vector<std::string>{"mode_2/night.rs"});
    EXPECT_TRUE(Files(repair, 2).empty());
    EXPECT_TRUE(Files(repair, 5).empty());
    EXPECT_TRUE(Files(repair, -1).empty());
}

TEST(StyleRepair, FileNoObserverAcceptedStaysPending) {
    CVStyleRepair repair;
    {
        styletest::StyleMessages accepting(1);
        repair.RepairFile(1, 0, Cv("a.sty"));
    }
    {
        styletest::StyleMessages refusing(0);
        repair.RepairFile(3, 2, Cv("b.rs"));
        EXPECT_EQ(refusing.Take().size(), 1u);
    }
    _tavmo_vi::CVArray<CVStyleRepair::StyleFileItem> pending;
    repair.GetPendingFiles(pending);
    ASSERT_EQ(pending.GetSize(), 1);
    EXPECT_EQ(pending[0].nThemeId, 3);
    EXPECT_EQ(pending[0].nSceneType, 2);
    EXPECT_EQ(Utf8(pending[0].strFile), "b.rs");
}

// The observer runs outside the repair lock: it may ask for the files.
TEST(StyleRepair, ObserverMayReadTheListWhileHandlingTheMessage) {
    struct Reader : _tavmo_vi::vi_map::CVMsgObserver {
        CVStyleRepair* repair = nullptr;
        std::vector<std::string> seen;
        int Update(void*, unsigned int, unsigned int, int) override {
            seen = Files(*repair, 0);
            return 1;
        }
    } reader;
    _tavmo_vi::vi_map::CVMsg::GlobalInit();
    CVStyleRepair repair;
    reader.repair = &repair;
    _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, &reader);
    repair.RepairFile(1, 0, Cv("mode_1/map.sty"));
    _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&reader);
    EXPECT_EQ(reader.seen, std::vector<std::string>{"mode_1/map.sty"});
}

}  // namespace
