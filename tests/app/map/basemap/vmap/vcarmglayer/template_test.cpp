// Templates filled with the host's texts, read back by python's json.loads;
// redirection to focus and reduce templates; a reply's ids and points.
#include <cstdlib>
#include <fstream>

#include "carmg_fixture.h"

namespace carmgtest {
namespace {

CVString Units(const std::vector<unsigned short>& u) {
    return CVString(u.data(), static_cast<int>(u.size()));
}
std::vector<unsigned short> Ascii(const std::string& s) {
    std::vector<unsigned short> out;
    for (char c : s) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// For each text: "bad" when json.loads refuses it, else the UTF-16 units of
// its "text" member in hexadecimal.
std::vector<std::string> PythonTexts(const std::vector<std::string>& texts) {
    const std::string dir = W().dir;
    const std::string in = dir + "/filled.txt", out = dir + "/read.txt", script = dir + "/read.py";
    {
        std::ofstream f(in, std::ios::binary);
        for (const std::string& t : texts) f << t << '\n';
        std::ofstream p(script);
        p << "import json, sys\n"
             "out = open(sys.argv[2], 'w')\n"
             "for line in open(sys.argv[1], 'rb').read().split(b'\\n')[:-1]:\n"
             "    try:\n"
             "        t = json.loads(line.decode('utf-8'))['text']\n"
             "        u = t.encode('utf-16-le', 'surrogatepass')\n"
             "        out.write(' '.join('%04x' % (u[i] | u[i + 1] << 8) for i in range(0, len(u), 2)) + '\\n')\n"
             "    except Exception:\n"
             "        out.write('bad\\n')\n";
    }
    const std::string cmd = "python3 " + script + " " + in + " " + out;
    EXPECT_EQ(0, std::system(cmd.c_str()));
    std::vector<std::string> lines;
    std::ifstream r(out);
    for (std::string line; std::getline(r, line);) lines.push_back(line);
    return lines;
}

std::string Hex(const std::vector<unsigned short>& u) {
    std::string s;
    char buf[8];
    for (size_t i = 0; i < u.size(); ++i) {
        std::snprintf(buf, sizeof(buf), "%s%04x", i ? " " : "", u[i]);
        s += buf;
    }
    return s;
}

TEST(CarMGTemplate, FilledTextsReadBackAsTheEntriesWhereTheyAreQuoted) {
    const std::vector<unsigned short> kNone;
    const struct Case {
        std::string templ;
        std::vector<std::vector<unsigned short>> entries;
        bool valid;
        std::vector<unsigned short> text;  // when valid
    } cases[] = {
        {R"({"type":1,"text":q`1`})", {Ascii("a\"b")}, true, Ascii("a\"b")},
        {R"({"type":1,"text":r`1`})", {Ascii("a\"b")}, false, kNone},
        {R"({"type":1,"text":"<r`1`>"})", {Ascii("a\"b\\")}, true, Ascii("<a\"b\\>")},
        {R"({"text":q`1`,"b":q`2`})", {Ascii("q`2`"), Ascii("zz")}, true, Ascii("q`2`")},
        {R"({"text":q`1`})", {Ascii("$&x")}, true, Ascii("$&x")},
        {R"({"text":q`1`})", {Ascii("$1$`$'$$")}, true, Ascii("$1$`$'$$")},
        {R"({"text":"r`2`r`1`q`3`"})", {Ascii("a"), Ascii("b")}, true, Ascii("baq`3`")},
        {R"({"text":"q`01`"})", {Ascii("a")}, true, Ascii("q`01`")},
        {R"({"text":q`10`})", {Ascii("1"), Ascii("2"), Ascii("3"), Ascii("4"), Ascii("5"), Ascii("6"), Ascii("7"),
                              Ascii("8"), Ascii("9"), Ascii("ten")},
         true, Ascii("ten")},
        {R"({"text":q`1`})", {{233, 0x4E2D, 127, 1}}, true, {233, 0x4E2D, 127, 1}},
        {R"({"text":q`1`})", {{'a', 0, 'b'}}, true, {'a', 0, 'b'}},
        {R"({"text":q`1`})", {{8, 9, 10, 12, 13, 0x1F, 0x20}}, true, {8, 9, 10, 12, 13, 0x1F, 0x20}},
        {R"({"text":q`1`})", {{0xD83D, 0xDE00, 'x'}}, true, {0xD83D, 0xDE00, 'x'}},
        {R"({"text":q`1`})", {kNone}, true, kNone},
    };
    std::vector<std::string> filled;
    for (const Case& c : cases) {
        CVArray<CVString> entries;
        for (const auto& e : c.entries) entries.Add(Units(e));
        filled.push_back(CarMGData::FillTemplate(c.templ, entries));
    }
    const std::vector<std::string> read = PythonTexts(filled);
    ASSERT_EQ(filled.size(), read.size());
    for (size_t i = 0; i < filled.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(c.valid ? Hex(c.text) : std::string("bad"), read[i]) << c.templ << " -> " << filled[i];
    }
}

TEST(CarMGTemplate, EntriesEscapeUnitByUnit) {
    const struct {
        std::vector<unsigned short> entry;
        std::string escaped;
    } cases[] = {
        {{233}, "\\u00e9"},        {{0x4E2D}, "\\u4e2d"},       {{127}, "\x7f"},           {{1}, "\\u0001"},
        {{0}, "\\u0000"},          {{8, 9, 10, 12, 13}, "\\b\\t\\n\\f\\r"},                {{'"', '\\'}, "\\\"\\\\"},
        {{0xFFFF, 0x80}, "\\uffff\\u0080"},                     {{'$', '&', '`'}, "$&`"},
    };
    for (const auto& c : cases) {
        const std::string got = CarMGData::EscapeEntry(Units(c.entry));
        EXPECT_EQ(c.escaped, got) << Hex(c.entry);
        EXPECT_EQ(std::string::npos, got.find('\0')) << "no 0 byte cuts the text";
    }
}

TEST(CarMGTemplate, AFilledTextPastTheBoundIsRefused) {
    CVArray<CVString> entries;
    entries.Add(CVString(std::string(64 * 1024, 'x').c_str()));
    std::string templ;
    for (int i = 0; i < 16; ++i) templ += "r`1`";
    EXPECT_EQ(16u * 64 * 1024, CarMGData::FillTemplate(templ, entries).size());
    templ += "r`1`";
    EXPECT_TRUE(CarMGData::FillTemplate(templ, entries).empty());
}

class CarMGReply : public CarMGTest {
protected:
    // The items the reply built (after one forced mask step).
    std::vector<MGData*> Build(const std::vector<Element>& elements) {
        CMapStatus s = Status();
        l = l ? l : Make();
        EXPECT_EQ(1, Load(l, Reply(elements), s));
        return Built(l)->m_items;
    }
    CarMGLayer* l = nullptr;
};

TEST_F(CarMGReply, FocusAndReduceSwitchTheTemplateOnce) {
    MGStyle& st = Style();
    st.SetPattern(20, R"({"type":3,"line":50,"focus-pattern":21,"reduce-pattern":22})");
    st.SetPattern(21, R"({"type":3,"line":51})");
    st.SetPattern(22, R"({"type":3,"styline":70})");
    st.SetPattern(23, R"({"type":3,"line":50,"focus-pattern":24})");
    st.SetPattern(24, R"({"type":3,"line":50,"focus-pattern":21})");
    st.SetPattern(25, R"({"type":3,"line":50,"focus-pattern":"21","reduce-pattern":22})");
    st.SetPattern(26, R"({"type":3,"line":50,"focus-pattern":21})");
    const struct {
        int pattern;
        bool focus, reduce;
        int line, styline;  // line -1: dropped
    } cases[] = {
        {20, false, false, 50, 0}, {20, true, false, 51, 0}, {20, false, true, 0, 70}, {20, true, true, 51, 0},
        {23, true, false, -1, 0},  {25, true, true, 0, 70},  {26, false, true, 50, 0}, {99, false, false, -1, 0},
    };
    for (const auto& c : cases) {
        Element e;
        e.pattern = c.pattern;
        e.focus = c.focus;
        e.reduce = c.reduce;
        e.points = Line(-20, 0, 20, 0);
        std::vector<MGData*> items = Build({e});
        const std::string what = std::to_string(c.pattern) + (c.focus ? " focus" : "") + (c.reduce ? " reduce" : "");
        if (c.line < 0) {
            EXPECT_TRUE(items.empty()) << what;
            continue;
        }
        ASSERT_EQ(1u, items.size()) << what;
        auto* line = dynamic_cast<CarMGData::MGLineData*>(items[0]);
        ASSERT_NE(nullptr, line) << what;
        EXPECT_EQ(c.line, line->m_line) << what;
        EXPECT_EQ(c.styline, line->m_styline) << what;
    }
}

TEST_F(CarMGReply, IdsAndPointsAreWholeValuesInRangeOrTheElementGoes) {
    Style().SetPattern(30, R"({"type":3,"line":50})");
    const double x = (kCx - 10) * 100.0, y = kCy * 100.0;
    const struct {
        double idl, idh;
        std::vector<double> points;
        bool kept;
        unsigned long long id;
        std::vector<_VPoint3> placed;
    } cases[] = {
        {4294967295.0, 1.0, {x, y, 0, x + 2000, y, 0}, true, 8589934591ull,
         {{static_cast<int>(x), static_cast<int>(y), 0}, {static_cast<int>(x) + 2000, static_cast<int>(y), 0}}},
        {7.9, 0, {x + 0.9, y - 0.9, 150.9, x + 2000, y, -150.9}, true, 7,
         {{static_cast<int>(x), static_cast<int>(y) - 1, 150}, {static_cast<int>(x) + 2000, static_cast<int>(y), -150}}},
        {1, 0, {x, y, 0, x + 2000, y}, false, 0, {}},
        {1, 0, {}, false, 0, {}},
        {1, 0, {x, y, 0, std::nan(""), y, 0}, false, 0, {}},
        {1, 0, {x, y, 0, 3e9, y, 0}, false, 0, {}},
        {4294967296.0, 0, {x, y, 0, x + 2000, y, 0}, false, 0, {}},
        {-1, 0, {x, y, 0, x + 2000, y, 0}, false, 0, {}},
        {1, std::numeric_limits<double>::infinity(), {x, y, 0, x + 2000, y, 0}, false, 0, {}},
    };
    for (const auto& c : cases) {
        Element e;
        e.pattern = 30;
        e.idl = c.idl;
        e.idh = c.idh;
        e.points = c.points;
        std::vector<MGData*> items = Build({e});
        ASSERT_EQ(c.kept ? 1u : 0u, items.size()) << c.idl << " " << c.points.size();
        if (!c.kept) continue;
        EXPECT_EQ(c.id, items[0]->m_id);
        ASSERT_EQ(c.placed.size(), items[0]->m_points.size());
        for (size_t i = 0; i < c.placed.size(); ++i) {
            EXPECT_EQ(c.placed[i].x, items[0]->m_points[i].x);
            EXPECT_EQ(c.placed[i].y, items[0]->m_points[i].y);
            EXPECT_EQ(c.placed[i].z, items[0]->m_points[i].z);
        }
    }
}

}  // namespace
}  // namespace carmgtest
