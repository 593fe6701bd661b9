// Text shared between copies of a POI mark: copies read the same characters,
// and a change through any holder leaves every other holder as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/map/basemap/common/POIMark.h"
#include "support/vitest/text.h"

using _tavmo_framework::sMarkText;
using _tavmo_framework::sPOIMark;

namespace {

std::string U8(const sMarkText& t) { return vitest::Utf8(t.Get()); }

TEST(MarkText, CopiesShareUntilOneOfThemChanges) {
    struct Case {
        const char* name;
        std::function<void(sMarkText&)> change;
        std::string changed;  // the changed holder's text afterwards
    };
    const std::vector<Case> cases = {
        {"assigned a CVString", [](sMarkText& t) { t = CVString("Bakery"); }, "Bakery"},
        {"assigned a moved CVString",
         [](sMarkText& t) {
             CVString s("Mill");
             t = std::move(s);
         },
         "Mill"},
        {"edited in place", [](sMarkText& t) { t.Edit() += "_2"; }, "Museum_2"},
        {"emptied", [](sMarkText& t) { t.Empty(); }, ""},
        {"assigned an empty CVString", [](sMarkText& t) { t = CVString(); }, ""},
        {"assigned another holder", [](sMarkText& t) { t = sMarkText(CVString("Park")); }, "Park"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int changeCopy = 0; changeCopy < 2; ++changeCopy) {
            sMarkText first;
            first = CVString("Museum");
            sMarkText second = first;
            EXPECT_TRUE(second.SharesWith(first));
            sMarkText& changed = changeCopy ? second : first;
            const sMarkText& kept = changeCopy ? first : second;
            c.change(changed);
            EXPECT_EQ(U8(changed), c.changed);
            EXPECT_EQ(U8(kept), "Museum");
            EXPECT_FALSE(changed.SharesWith(kept));
        }
    }
}

TEST(MarkText, SoleHolderEditsItsOwnCharactersAndMovesHandThemOver) {
    sMarkText t(CVString("Cafe"));
    t.Edit() += "s";
    EXPECT_EQ(U8(t), "Cafes");
    EXPECT_EQ(V_wcslen(static_cast<const unsigned short*>(t)), 5u);
    sMarkText moved(std::move(t));
    EXPECT_TRUE(t.IsEmpty());  // NOLINT(bugprone-use-after-move): a moved holder is empty
    EXPECT_EQ(U8(moved), "Cafes");
    const sMarkText& same = moved;
    moved = same;  // assigning itself keeps the text
    EXPECT_EQ(U8(moved), "Cafes");
    EXPECT_EQ(moved.GetLength(), 5);

    sMarkText empty;
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_FALSE(empty.SharesWith(sMarkText()));
    EXPECT_TRUE(empty == sMarkText());
    EXPECT_TRUE(sMarkText(CVString("a")) == CVString("a"));
    EXPECT_TRUE(sMarkText(CVString("a")) != sMarkText(CVString("b")));
}

TEST(MarkText, ACopiedMarkKeepsItsKeysWhenTheOriginalChanges) {
    sPOIMark before;
    before.text = CVString("Station");
    before.iconKey = CVString("icon_1");
    before.textKey = CVString("font_Station");
    before.tagText = CVString("open");
    sPOIMark after = before;
    EXPECT_TRUE(after.text.SharesWith(before.text));
    EXPECT_TRUE(after.iconKey.SharesWith(before.iconKey));

    before.text.Edit() += " North";
    before.iconKey.Empty();
    before.textKey = CVString("font_Station North");
    before.tagText = CVString("closed");
    EXPECT_EQ(U8(after.text), "Station");
    EXPECT_EQ(U8(after.iconKey), "icon_1");
    EXPECT_EQ(U8(after.textKey), "font_Station");
    EXPECT_EQ(U8(after.tagText), "open");

    // And the other way round: the copy changes, the original stays.
    after.textKey.Edit() += "_1";
    EXPECT_EQ(U8(before.textKey), "font_Station North");
    EXPECT_EQ(U8(after.textKey), "font_Station_1");
}

// The group entry noted on a key goes with its text: copies and moves carry
// it, any change of the text (shared or sole holder) forgets it.
TEST(MarkText, ANotedEntryStaysOnlyWithItsText) {
    ImageTextrueRes entry;
    const ImageEntryRef noted{&entry, 7, 3};
    auto named = [&](const sMarkText& t) { return t.Entry().entry == &entry && t.Entry().epoch == 3; };
    struct Case {
        const char* name;
        std::function<void(sMarkText&)> change;
        bool kept;  // whether the changed holder still names the entry
    };
    const std::vector<Case> cases = {
        {"assigned a CVString",
         [](sMarkText& t) {
             const CVString s("Bakery");
             t = s;
         },
         false},
        {"assigned the same CVString",
         [](sMarkText& t) {
             const CVString s("pin_1");
             t = s;
         },
         false},
        {"assigned a moved CVString",
         [](sMarkText& t) {
             CVString s("Mill");
             t = std::move(s);
         },
         false},
        {"edited in place", [](sMarkText& t) { t.Edit() += "_2"; }, false},
        {"emptied", [](sMarkText& t) { t.Empty(); }, false},
        {"assigned a holder without one", [](sMarkText& t) { t = sMarkText(CVString("Park")); }, false},
        {"assigned a copy of itself", [](sMarkText& t) { t = sMarkText(t); }, true},
        {"moved out and back", [](sMarkText& t) { t = sMarkText(std::move(t)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int shared = 0; shared < 2; ++shared) {
            sMarkText key(CVString("pin_1"));
            key.NoteEntry(noted);
            sMarkText copy;
            if (shared) copy = key;
            EXPECT_EQ(shared != 0, named(copy));
            c.change(key);
            EXPECT_EQ(c.kept, named(key));
            EXPECT_EQ(shared != 0, named(copy)) << "another holder keeps its own";
        }
    }
    sMarkText from(CVString("pin_1"));
    from.NoteEntry(noted);
    sMarkText to(std::move(from));
    EXPECT_TRUE(named(to));
    EXPECT_FALSE(named(from));  // NOLINT(bugprone-use-after-move): a moved holder is empty
    sMarkText empty;
    empty.NoteEntry(noted);
    EXPECT_FALSE(named(empty)) << "an empty key names nothing";
}

// One thread copies and drops holders of a text while another reads and
// copies it: counts stay whole (run under ThreadSanitizer too).
TEST(MarkText, CopiesOnTwoThreadsLeaveTheTextWhole) {
    sMarkText shared(CVString("Harbour"));
    const sMarkText original = shared;
    auto churn = [&original](std::vector<std::string>* seen) {
        for (int i = 0; i < 2000; ++i) {
            sMarkText copy = original;
            sMarkText other;
            other = copy;
            if (i % 500 == 0) seen->push_back(U8(other));
            other.Edit() += "!";  // copies on write: the original is never touched
        }
    };
    std::vector<std::string> a, b;
    std::thread t1(churn, &a);
    churn(&b);
    t1.join();
    EXPECT_EQ(U8(original), "Harbour");
    EXPECT_EQ(U8(shared), "Harbour");
    EXPECT_TRUE(shared.SharesWith(original));
    for (const std::vector<std::string>* v : {&a, &b})
        for (const std::string& s : *v) EXPECT_EQ(s, "Harbour");
}

}  // namespace
