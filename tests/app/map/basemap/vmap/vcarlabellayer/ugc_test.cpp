// The UGC event label: levels, the bar layout of its text, keeping the
// previous callout's direction, the click answer with the exact 64-bit id,
// and bad ids and texts.
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/map/basemap/vmap/vcarlabellayer/UgcLabel.h"
#include "late_styles.h"
#include "vi/com/util/crypt/VFcrypt.h"

namespace carlabeltest {
namespace {

class Ugc : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddCalloutStyles();
    }
    static std::string Item(float level, const std::string& text, const std::string& extra = "", int dx = 0,
                            int dy = 0) {
        return "{\"type\":6,\"priority\":1,\"text\":\"" + text + "\"," + Point(level, dx, dy) + extra + "}";
    }
    static std::string Reply(const std::string& items) { return "{\"labels\":[" + items + "]}"; }
    UgcLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelUgc ? static_cast<UgcLabel*>(shown[0]) : nullptr;
    }
    // A click at the screen centre of the callout; the layer's answer.
    int ClickCentre(CMapStatus& s, UgcLabel* ugc, CVBundle& result) {
        const CVRect r = ugc->label->GetRect(s);
        const CVPoint screen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        const double unit = std::pow(2.0, 18.0 - s.level);
        CVPoint p(static_cast<int>(kCx + (screen.x - kSize / 2) * unit),
                  static_cast<int>(kCy - (screen.y - kSize / 2) * unit));
        LateMap map;
        map.status = s;
        layer->SetMapControl(&map);
        layer->SetClickable(1);
        const int hit = layer->GetNearlyObjID(result, p, 10);
        layer->SetClickable(0);
        layer->SetMapControl(C());
        return hit;
    }
};

long UgcBlocks() {
    long n = 0;
    for (const char* f : {"vcarlabellayer/CarLabelData.cpp", "vcarlabellayer/UgcLabel.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

TEST_F(Ugc, ShownFromLevelNineRounded) {
    struct Case {
        float level;
        bool shown;
    } cases[] = {{8.49f, false}, {8.5f, true}, {12.0f, true}};
    for (const Case& c : cases) {
        CMapStatus s = At(c.level);
        ASSERT_EQ(1, Load(Reply(Item(c.level, "Accident")), s));
        EXPECT_EQ(c.shown, Only(s) != nullptr) << c.level;
    }
    CNaviStatus full;
    full.words[3] = 1;
    CMapStatus s = At(12.0f, 1, full);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Accident")), s));
    EXPECT_EQ(nullptr, Only(s)) << "full view";
    s = At(12.0f);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "")), s));
    EXPECT_EQ(nullptr, Only(s)) << "empty text";
}

TEST_F(Ugc, BarsLayTheIconBetweenTextRuns) {
    struct Case {
        const char* text;
        std::vector<int> kinds;  // 0 text, 1 icon
        std::vector<std::string> runs;
    } cases[] = {
        {"a|b|c", {0, 1, 0, 1, 0}, {"a", "b", "c"}},
        {"a|b", {0, 1, 0}, {"a", "b"}},
        {"a|", {0, 1}, {"a"}},
        {"|a", {0}, {"|a"}},
        {"plain", {0}, {"plain"}},
    };
    for (const Case& c : cases) {
        CMapStatus s = At(12.0f);
        ASSERT_EQ(1, Load(Reply(Item(12.0f, c.text)), s)) << c.text;
        UgcLabel* ugc = Only(s);
        ASSERT_NE(nullptr, ugc) << c.text;
        ugc->label->GetRect(s);
        const auto& rows = ugc->label->GetRows();
        ASSERT_EQ(1u, rows.size()) << c.text;
        std::vector<int> kinds;
        std::vector<std::string> runs;
        for (const _LabelContent& e : rows[0]) {
            kinds.push_back(e.kind);
            if (e.kind == _LabelContent::kText) runs.push_back(ToStd(e.text));
        }
        EXPECT_EQ(c.kinds, kinds) << c.text;
        EXPECT_EQ(c.runs, runs) << c.text;
        float dpi = C()->GetRenderEngine()->m_camera->getDpiScale();
        for (size_t i = 1; i < rows[0].size(); ++i) {
            const int gap = rows[0][i].widget->geometry().left - rows[0][i - 1].widget->geometry().right;
            EXPECT_NEAR(12.0 * dpi, gap, 1.0) << c.text << " element " << i;
        }
        if (c.kinds.size() > 1) EXPECT_EQ(ugc->label->GetAppliedStyleId(), 21);
    }
    // Night: label style 22.
    CNaviStatus night;
    night.words[6] = 1;
    CMapStatus s = At(12.0f, 1, night);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "a|b")), s));
    UgcLabel* ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    EXPECT_EQ(22, ugc->label->GetAppliedStyleId());
    // A style index without styles: none.
    night.words[6] = 2;
    s = At(12.0f, 1, night);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "a|b")), s));
    EXPECT_EQ(nullptr, Only(s));
}

TEST_F(Ugc, TheSameEventKeepsItsDirectionWhileFree) {
    CMapStatus s = At(12.0f);
    const std::string id = ",\"idh\":1,\"idl\":2";
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", id)), s));
    UgcLabel* ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    ASSERT_EQ(1, ugc->direction);
    const CVRect right = ugc->label->GetRect(s);
    const int block = Collision()->ForceMask(CVRect(right.left + 24, right.top, right.right, right.bottom), 0, 1);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", id)), s));
    ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    EXPECT_EQ(0, ugc->direction) << "direction 1 taken";
    Collision()->Remove(block);
    struct Case {
        const char* what;
        std::string id;
        int direction;
    } cases[] = {
        {"same id: kept", id, 0},
        {"another id: direction 1 first", ",\"idh\":1,\"idl\":3", 1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", id)), s));  // back to the kept place
        ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", c.id)), s));
        ugc = Only(s);
        ASSERT_NE(nullptr, ugc) << c.what;
        EXPECT_EQ(c.direction, ugc->direction) << c.what;
        if (c.direction == 1) break;
    }
}

// The texts of a callout's first row, joined by "|".
std::string RowTexts(const CLabel& callout) {
    std::string out;
    for (const _LabelContent& c : callout.GetRows()[0])
        if (c.kind == _LabelContent::kText) out += (out.empty() ? "" : "|") + ToStd(c.text);
    return out;
}

// The layer fills its two data buffers in turn: a request refilling one
// hands the widgets of its labels on to the new labels of equal data (the
// same icon, font and text), which only place them; widgets no label takes
// are destroyed with the request.
TEST_F(Ugc, WidgetsOfUnchangedItemsOutliveTheirRequest) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    const long before = UgcBlocks();
    CMapStatus s = At(12.0f);
    auto events = [](const char* first, const char* second) {
        return Reply(Item(12.0f, first, ",\"idl\":5", -150, 0) + "," + Item(12.0f, second, ",\"idl\":6", 150, 0));
    };
    auto widgets = [&](std::vector<std::string>* texts) {
        std::vector<CLabel*> out;
        for (CarLabel* l : Shown(s)) {
            CLabel* w = static_cast<UgcLabel*>(l)->label;
            out.push_back(w);
            if (texts && w) texts->push_back(RowTexts(*w));
        }
        return out;
    };
    ASSERT_EQ(1, Load(events("Jam|ahead", "Works"), s));
    const std::vector<CLabel*> first = widgets(nullptr);
    ASSERT_EQ(2u, first.size());
    ASSERT_EQ(1, Load(events("Jam|ahead", "Works"), s));
    widgets(nullptr);
    ASSERT_EQ(1, Load(events("Jam|ahead", "Works"), s));
    EXPECT_EQ(first, widgets(nullptr)) << "the first request's widgets, placed again";
    struct Case {
        const char* what;
        const char* first;
        const char* second;
    } cases[] = {
        {"texts swapped", "Works", "Jam|ahead"},
        {"a new text", "Works", "Closed"},
        {"as at first", "Jam|ahead", "Works"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, Load(events(c.first, c.second), s)) << c.what;
        std::vector<std::string> texts;
        const std::vector<CLabel*> shown = widgets(&texts);
        ASSERT_EQ(2u, shown.size()) << c.what;
        EXPECT_EQ((std::vector<std::string>{c.first, c.second}), texts) << c.what;
        // Each at its own event's point (150 px left and right of the centre).
        EXPECT_LT(shown[0]->GetRect(s).right, kSize / 2) << c.what;
        EXPECT_GT(shown[1]->GetRect(s).left, kSize / 2) << c.what;
    }
    // Empty replies fill both buffers: no widget is kept past its request.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, Load(Reply(""), s));
        EXPECT_TRUE(Shown(s).empty());
    }
    EXPECT_EQ(before, UgcBlocks());
}

// The click answer's id keys for (high, low): "in", "idh", "idl" and the
// words that "ud" decodes to.
void ExpectIds(const CVBundle& r, unsigned int high, unsigned int low) {
    EXPECT_EQ(static_cast<double>((static_cast<uint64_t>(high) << 32) | low), r.GetDouble(CVString("in")));
    EXPECT_EQ(static_cast<double>(high), r.GetDouble(CVString("idh")));
    EXPECT_EQ(static_cast<double>(low), r.GetDouble(CVString("idl")));
    const CVString* ud = r.GetString(CVString("ud"));
    ASSERT_NE(nullptr, ud);
    unsigned int h = 0, l = 0;
    EXPECT_EQ(8, _tavmo_vi::FcryptUidCodec_decode(ToStd(*ud).c_str(), h, l));
    EXPECT_EQ(high, h);
    EXPECT_EQ(low, l);
}

TEST_F(Ugc, ClickAnswersTheExactId) {
    CMapStatus s = At(12.0f);
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", ",\"idh\":1,\"idl\":2")), s));
    UgcLabel* ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    CVBundle r;
    ASSERT_EQ(1, ClickCentre(s, ugc, r));
    EXPECT_EQ(6016, r.GetInt(CVString("ty")));
    EXPECT_EQ(4294967298.0, r.GetDouble(CVString("in")));
    EXPECT_EQ(0.0, r.GetDouble(CVString("dis")));
    EXPECT_TRUE(r.GetBool(CVString("navi")));
    ExpectIds(r, 1, 2);
    // Far from the callout: no hit.
    CVPoint far(static_cast<int>(kCx) + 100000, static_cast<int>(kCy));
    CVBundle miss;
    layer->SetClickable(1);
    EXPECT_EQ(0, layer->GetNearlyObjID(miss, far, 10));
    layer->SetClickable(0);
    // Large ids stay exact (the codec takes the high word modulo 2^32 - 1).
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam", ",\"idh\":4294967294,\"idl\":4294967295")), s));
    ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    CVBundle top;
    ASSERT_EQ(1, ClickCentre(s, ugc, top));
    ExpectIds(top, 0xFFFFFFFEu, 0xFFFFFFFFu);
    // Id 0 is never hit.
    ASSERT_EQ(1, Load(Reply(Item(12.0f, "Jam")), s));
    ugc = Only(s);
    ASSERT_NE(nullptr, ugc);
    CVBundle none;
    EXPECT_EQ(0, ClickCentre(s, ugc, none));
}

TEST_F(Ugc, BadIdsAndTexts) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    const long before = UgcBlocks();
    CMapStatus s = At(12.0f);
    std::string longText(UgcLabel::kMaxText + 1, 'x');
    struct Case {
        const char* what;
        std::function<void(CVBundle&)> edit;
        bool shown;
    } cases[] = {
        {"idh -1", [](CVBundle& b) { b.SetDouble(CVString("idh"), -1.0); }, true},
        {"idl NaN", [](CVBundle& b) { b.SetDouble(CVString("idl"), std::nan("")); }, true},
        {"idh 2^32", [](CVBundle& b) { b.SetDouble(CVString("idh"), 4294967296.0); }, true},
        {"idl text", [](CVBundle& b) { b.SetString(CVString("idl"), CVString("2")); }, true},
        {"text too long", [&](CVBundle& b) { b.SetString(CVString("text"), CVString(longText.c_str())); }, false},
    };
    for (const Case& c : cases) {
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString(Reply(Item(12.0f, "Jam", ",\"idh\":1,\"idl\":2")).c_str())));
        c.edit((*reply.GetBundleArray(CVString("labels")))[0]);
        CVLogCapture::Clear();
        Host().SetBundle(reply);
        ASSERT_EQ(1, Request(layer, s)) << c.what;
        EXPECT_EQ(1u, CVLogCapture::Records().size()) << c.what;
        UgcLabel* ugc = Only(s);
        ASSERT_EQ(c.shown, ugc != nullptr) << c.what;
        if (!ugc) continue;
        EXPECT_EQ(0u, ugc->EventId()) << c.what;
        CVBundle r;
        EXPECT_EQ(0, ClickCentre(s, ugc, r)) << c.what << ": no id, never hit";
    }
    layer->ClearLayer();
    EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    EXPECT_EQ(before, UgcBlocks());
}

}  // namespace
}  // namespace carlabeltest
