// The glyph cache's tables: look-ups by character across the whole 16-bit
// range, the pending characters a look-up leaves out of what it asks for,
// and glyphs dropped with their atlas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "vi/com/gdi/zgl/text/font_glyph_cache.h"

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

// Characters at the edges of the table's pages and of its 64-bit pending words.
const unsigned short kEdges[] = {0x0001, 0x003F, 0x0040, 0x0041, 0x007F, 0x0080, 0x00BF, 0x00C0,
                                 0x00FF, 0x0100, 0x4E2D, 0x4E2E, 0xFF00, 0xFFFF};

glyph_info_t* Record(void* atlas) {
    auto* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
    glyph->width = 1;
    glyph->height = 1;
    glyph->atlas = atlas;
    return glyph;
}

CVString Text(const std::vector<unsigned short>& units) {
    std::vector<unsigned short> z(units);
    z.push_back(0);
    return CVString(z.data());
}

font_style_t Style() {
    font_style_t style;
    style.fontSize = 20;
    style.sdfBaseSize = 50;
    return style;
}

TEST(GlyphTable, EachCharacterFindsItsOwnGlyphAndNoOtherCharacterDoes) {
    CFontGlyph table;
    int atlas = 0;
    std::vector<glyph_info_t*> records;
    // Every other edge character cached; its neighbours in the list stay missing.
    for (size_t i = 0; i < sizeof kEdges / sizeof kEdges[0]; i += 2) {
        records.push_back(Record(&atlas));
        ASSERT_TRUE(table.insert(kEdges[i], records.back()));
    }
    EXPECT_EQ(table.size(), records.size());
    for (size_t i = 0; i < sizeof kEdges / sizeof kEdges[0]; ++i) {
        std::vector<glyph_info_t*> found;
        const bool all = table.findGlyph(Text({kEdges[i]}), found);
        ASSERT_EQ(found.size(), 1u) << std::hex << kEdges[i];
        EXPECT_EQ(found[0], i % 2 == 0 ? records[i / 2] : nullptr) << std::hex << kEdges[i];
        EXPECT_EQ(all, i % 2 == 0) << std::hex << kEdges[i];
    }
}

TEST(GlyphTable, ALookUpAppendsOneEntryPerCharacterWithBackslashesAsLineBreaks) {
    CFontGlyph table;
    int atlas = 0;
    glyph_info_t* a = Record(&atlas);
    glyph_info_t* han = Record(&atlas);
    ASSERT_TRUE(table.insert('a', a));
    ASSERT_TRUE(table.insert(0x4E2D, han));
    // A glyph under the backslash never stands for it: it always breaks the line.
    glyph_info_t* slash = Record(&atlas);
    ASSERT_TRUE(table.insert('\\', slash));

    struct Case {
        std::vector<unsigned short> text;
        std::vector<glyph_info_t*> entries;
        bool all;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{'a', '\\', 0x4E2D}, {a, kGlyphLineBreak, han}, true},
        {{'a', 'b', 'a'}, {a, nullptr, a}, false},
        {{'\\'}, {kGlyphLineBreak}, true},
        {{0x4E2E, '\\', 'a'}, {nullptr, kGlyphLineBreak, a}, false},
    };
    for (const Case& c : cases) {
        // Entries go after what the vector held already.
        std::vector<glyph_info_t*> found = {han};
        EXPECT_EQ(table.findGlyph(Text(c.text), found), c.all);
        std::vector<glyph_info_t*> expected = {han};
        expected.insert(expected.end(), c.entries.begin(), c.entries.end());
        EXPECT_EQ(found, expected);
    }
}

TEST(GlyphTable, InsertKeepsTheFirstGlyphAndRefusesNull) {
    CFontGlyph table;
    int atlas = 0;
    glyph_info_t* first = Record(&atlas);
    glyph_info_t* second = Record(&atlas);
    EXPECT_FALSE(table.insert('x', nullptr));
    EXPECT_TRUE(table.insert('x', first));
    EXPECT_FALSE(table.insert('x', second));
    std::free(second);
    std::vector<glyph_info_t*> found;
    table.findGlyph(Text({'x'}), found);
    EXPECT_EQ(found, std::vector<glyph_info_t*>{first});
    EXPECT_EQ(table.size(), 1u);
}

TEST(GlyphTable, DroppingAnAtlasFreesOnlyItsGlyphs) {
    CFontGlyph table;
    int kept = 0, dropped = 0;
    for (unsigned short c : kEdges) ASSERT_TRUE(table.insert(c, Record(c % 3 == 0 ? &dropped : &kept)));
    table.invalidCache(reinterpret_cast<CTextureAtlas*>(&dropped));
    size_t left = 0;
    for (unsigned short c : kEdges) {
        std::vector<glyph_info_t*> found;
        table.findGlyph(Text({c}), found);
        ASSERT_EQ(found.size(), 1u);
        if (c % 3 == 0) {
            EXPECT_EQ(found[0], nullptr) << std::hex << c;
        } else {
            ASSERT_NE(found[0], nullptr) << std::hex << c;
            EXPECT_EQ(found[0]->atlas, &kept);
            ++left;
        }
    }
    EXPECT_EQ(table.size(), left);
    // A character whose glyph went can take a new one.
    EXPECT_TRUE(table.insert(0x00C0, Record(&kept)));
}

TEST(GlyphCache, ALookUpAsksOnlyForCharactersNeitherCachedNorPending) {
    CFontGlyphCache cache;
    const font_style_t style = Style();
    int atlas = 0;
    ASSERT_TRUE(cache.insert(style, 'a', Record(&atlas)));
    std::vector<unsigned short> all(std::begin(kEdges), std::end(kEdges));

    // Pending edge characters in turn: each one is left out of the request,
    // and asked for again once it is no longer pending.
    for (unsigned short pending : kEdges) {
        cache.insertKey(style, pending);
        EXPECT_TRUE(cache.containsKey(style, pending));
        std::vector<glyph_info_t*> glyphs;
        CVString missing;
        std::vector<unsigned short> text = all;
        text.push_back('a');
        EXPECT_FALSE(cache.findGlyph(style, Text(text), glyphs, missing));
        EXPECT_EQ(glyphs.size(), text.size());
        std::vector<unsigned short> expected;
        for (unsigned short c : kEdges)
            if (c != pending) expected.push_back(c);
        EXPECT_TRUE(missing == Text(expected)) << std::hex << pending;
        cache.removeKey(style, pending);
        EXPECT_FALSE(cache.containsKey(style, pending));
    }

    // Every character pending: nothing to ask for, though glyphs are missing.
    cache.insertKey(style, Text(all));
    std::vector<glyph_info_t*> glyphs;
    CVString missing;
    EXPECT_FALSE(cache.findGlyph(style, Text(all), glyphs, missing));
    EXPECT_TRUE(missing.IsEmpty());
    cache.removeKey(style, Text(all));
    glyphs.clear();
    EXPECT_FALSE(cache.findGlyph(style, Text(all), glyphs, missing));
    EXPECT_TRUE(missing == Text(all));
}

}  // namespace
