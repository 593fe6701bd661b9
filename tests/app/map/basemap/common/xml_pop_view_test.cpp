// The POI popup view: building from the style's templates, placement above
// the POI's icon or text, the font style key, and the tap test.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/common/XmlPopView.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/popupui/DialogBuilder.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CControlUI;
using _tavmo_framework::kPopGone;
using _tavmo_framework::kPopVisible;
using _tavmo_framework::sPOIMark;
using _tavmo_framework::tagRECT;
using _tavmo_framework::tagSIZE;

namespace {

const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

class PopView : public ::testing::Test {
protected:
    void SetUp() override {
        mapfakes::S().templates["card"] =
            "<VerticalLayout name=\"root\">"
            "<Label name=\"title\" text=\"Museum\" pos=\"0,0,120,20\"/>"
            "<Button name=\"go\" clickAction=\"route\" pos=\"0,0,120,30\"/>"
            "</VerticalLayout>";
        mapfakes::S().templates["broken"] = "<VerticalLayout><Label></VerticalLayout>";
        style = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
        style->AddRef();
        _tavmo_framework::CControlFactory::GetInstance();  // process-wide, not a leak
        before = CVMem::LiveBlocks();
    }
    void TearDown() override {
        EXPECT_EQ(CVMem::LiveBlocks(), before);
        style->Release();
        mapfakes::S().templates.clear();
    }

    mapfakes::FakeStyleEngine* style = nullptr;
    long before = 0;
};

TEST_F(PopView, BuildsFromTheStyleTemplate) {
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(style, CVString("id7"), CVString("card"), kScene));
    ASSERT_NE(view.GetRoot(), nullptr);
    EXPECT_STREQ(view.GetRoot()->GetClass(), "VerticalLayoutUI");
    EXPECT_EQ(vitest::Utf8(view.GetTemplateId()), "id7");
    CControlUI* title = view.findViewByName(CVString("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(vitest::Utf8(title->GetText()), "Museum");
    EXPECT_NE(view.findViewByName(CVString("go")), nullptr);
    // A new build drops the old tree.
    EXPECT_FALSE(view.buildPopViewByTemplete(style, CVString("x"), CVString("unknown"), kScene));
    EXPECT_EQ(view.GetRoot(), nullptr);
    EXPECT_EQ(view.findViewByName(CVString("title")), nullptr);
    EXPECT_FALSE(view.buildPopViewByTemplete(style, CVString("x"), CVString("broken"), kScene));
    EXPECT_FALSE(view.buildPopViewByTemplete(nullptr, CVString("x"), CVString("card"), kScene));
    ASSERT_TRUE(view.buildPopViewByTemplete(style, CVString("id7"), CVString("card"), kScene));
    view.Reset();
    EXPECT_EQ(view.GetRoot(), nullptr);
    EXPECT_TRUE(view.GetTemplateName().IsEmpty());
}

struct AnchorCase {
    const char* name;
    int iconHeight;  // -1: none
    int textHeight;  // -1: none
    int anchor;
    int lowerEdge;  // f + g
};

TEST(PopViewPlacement, LowerEdgeByIconAnchorOrTextHeight) {
    const AnchorCase cases[] = {
        {"icon anchor 0", 40, -1, 0, 20}, {"icon anchor 2", 40, -1, 2, 40}, {"icon anchor 1", 40, -1, 1, 0},
        {"icon anchor 3", 40, -1, 3, 20}, {"icon anchor 5", 40, -1, 5, 0},  {"icon anchor 7", 40, -1, 7, 40},
        {"icon wins", 40, 30, 2, 40},     {"text only", -1, 30, 2, 15},     {"nothing", -1, -1, 2, 0},
    };
    for (const AnchorCase& c : cases) {
        int g = -1, f = -1;
        CXmlPopView::AnchorOffsets(c.iconHeight, c.textHeight, 1.0f, c.anchor, g, f);
        EXPECT_EQ(f + g, c.lowerEdge) << c.name;
    }
    int g = 0, f = 0;
    CXmlPopView::AnchorOffsets(41, -1, 1.0f, 0, g, f);
    EXPECT_EQ(g, 20);  // truncated
    CXmlPopView::AnchorOffsets(40, -1, 2.0f, 0, g, f);
    EXPECT_EQ(g, 40);  // scaled
}

TEST(PopViewPlacement, TreeSitsAboveThePointCentred) {
    _tavmo_framework::CDialogBuilder builder;
    CControlUI* root = builder.Create("<HorizontalLayout><Control pos=\"0,0,120,50\"/></HorizontalLayout>");
    ASSERT_NE(root, nullptr);
    CBaseLayer* layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
    const tagSIZE size = root->EstimateSize(layer, nullptr, kScene, tagSIZE{0, 0});
    ASSERT_EQ(size.cx, 120);
    root->SetPos(nullptr, kScene, tagRECT{0, 0, size.cx, size.cy}, false);
    CXmlPopView::PlaceAbovePoint(root, size.cx, size.cy, 20, 0);
    EXPECT_EQ(root->GetPos().left, -60);
    EXPECT_EQ(root->GetPos().right, 60);
    EXPECT_EQ(root->GetPos().bottom, 20);
    EXPECT_EQ(root->GetPos().top, 70);
    _tavmo_vi::VDelete(layer);
    _tavmo_vi::VDelete(root);
}

// The text key is the style's identity (kind, the three colours, size,
// weight, halo width; bytes unsigned) with the text, as the one-argument
// key, and "_<layout>" for layouts 1 and 3.
TEST(FontStyleKey, TextKeyIsTheStyleKeyWithTheLayout) {
    tagMapDisFontStyle font;
    font.nKind = 4;
    font.nSize = 24;
    font.clrText = 0xFF112233u;
    font.clrHalo = 0xFF000000u;
    font.clrBackground = 0;
    font.nWeight = 200;  // above 127: never a minus sign
    font.nStyle = 3;     // not part of the key
    font.nHaloWidth = 2;
    const struct {
        const char* text;
        int layout;
        const char* key;
    } cases[] = {
        {"Ab", 1, "4_4279312947_4278190080_0_24_200_2Ab_1"},
        {"Ab", 3, "4_4279312947_4278190080_0_24_200_2Ab_3"},
        {"Ab", 2, "4_4279312947_4278190080_0_24_200_2Ab"},
        {"Caf\xC3\xA9", 0, "4_4279312947_4278190080_0_24_200_2Caf\xC3\xA9"},
    };
    for (const auto& c : cases) {
        const CVString text(c.text);
        EXPECT_EQ(vitest::Utf8(font.GetKey(text, c.layout)), c.key) << c.text << " " << c.layout;
    }
    const CVString ab("Ab");
    EXPECT_EQ(vitest::Utf8(font.GetKey(ab, 0)), vitest::Utf8(font.GetKey(static_cast<const unsigned short*>(ab))))
        << "the same key as the one-argument form";
}

TEST_F(PopView, NothingWithoutRenderEngineOrRoot) {
    auto* layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
    {
        sPOIMark mark;
        CMapStatus status;
        CVString action("keep");
        CXmlPopView empty;
        EXPECT_TRUE(empty.EstimatePos(layer, &mark, style, kScene));
        EXPECT_FALSE(empty.Draw(status, layer, &mark));
        EXPECT_FALSE(empty.PopControlUIClicked(layer, &mark, _tavmo_vi::CVPoint(1, 1), action));
        CXmlPopView view;
        ASSERT_TRUE(view.buildPopViewByTemplete(style, CVString("id"), CVString("card"), kScene));
        EXPECT_FALSE(view.EstimatePos(layer, &mark, style, kScene));
        EXPECT_FALSE(view.Draw(status, layer, &mark));
        EXPECT_FALSE(view.PopControlUIClicked(layer, &mark, _tavmo_vi::CVPoint(1, 1), action));
        EXPECT_FALSE(view.PopControlUIClicked(nullptr, &mark, _tavmo_vi::CVPoint(1, 1), action));
        EXPECT_EQ(vitest::Utf8(action), "keep");
    }
    _tavmo_vi::VDelete(layer);
}

// The card laid out as the view does, centred at x = 0 with its lower edge
// 20 above the point; origin (200, 300), scale 1. On screen the title
// covers x 140..260, y 230..250 and the button y 250..280.
TEST_F(PopView, TapsReportTheHitControlsAction) {
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(style, CVString("id"), CVString("card"), kScene));
    CControlUI* root = view.GetRoot();
    auto* layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
    const tagSIZE size = root->EstimateSize(layer, style, kScene, tagSIZE{0, 0});
    ASSERT_EQ(size.cy, 50);
    root->SetPos(style, kScene, tagRECT{0, 0, size.cx, size.cy}, false);
    CXmlPopView::PlaceAbovePoint(root, size.cx, size.cy, 20, 0);
    const _tavmo_vi::_VPointF2 origin{200.0f, 300.0f};
    CVString action("keep");
    EXPECT_TRUE(CXmlPopView::PopControlUIClicked(root, origin, _tavmo_vi::CVPoint(200, 270), 1.0f, action));
    EXPECT_EQ(vitest::Utf8(action), "route");
    action = "keep";
    EXPECT_FALSE(CXmlPopView::PopControlUIClicked(root, origin, _tavmo_vi::CVPoint(200, 240), 1.0f, action));
    EXPECT_FALSE(CXmlPopView::PopControlUIClicked(root, origin, _tavmo_vi::CVPoint(100, 270), 1.0f, action));
    EXPECT_EQ(vitest::Utf8(action), "keep");
    view.findViewByName(CVString("title"))->SetInterceptClick(1);
    EXPECT_TRUE(CXmlPopView::PopControlUIClicked(root, origin, _tavmo_vi::CVPoint(200, 240), 1.0f, action));
    EXPECT_TRUE(action.IsEmpty());
    root->setVisibility(kPopGone);
    action = "keep";
    EXPECT_FALSE(CXmlPopView::PopControlUIClicked(root, origin, _tavmo_vi::CVPoint(200, 270), 1.0f, action));
    EXPECT_EQ(vitest::Utf8(action), "keep");
    _tavmo_vi::VDelete(layer);
}

}  // namespace
