// Templates built into control trees: classes by element name, skipped
// elements, attachment, attribute order, failures and no leaks.
#include <gtest/gtest.h>

#include <string>

#include "app/map/popupui/ContainerUI.h"
#include "app/map/popupui/DialogBuilder.h"
#include "app/map/popupui/LabelUI.h"
#include "popup_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using popup_test::Str;

namespace {

struct Built {
    CControlUI* root = nullptr;
    ~Built() { _tavmo_vi::VDelete(root); }
};

CControlUI* Build(const char* xml) {
    CDialogBuilder builder;
    return builder.Create(xml);
}

class Builder : public ::testing::Test {
protected:
    void SetUp() override {
        CControlFactory::GetInstance();  // the process-wide factory is not a leak
        before = CVMem::LiveBlocks();
    }
    void TearDown() override { EXPECT_EQ(CVMem::LiveBlocks(), before) << "blocks leaked"; }
    long before = 0;
};

TEST_F(Builder, VerticalLayoutWithLabelAndButton) {
    Built b;
    b.root = Build(
        "<VerticalLayout name=\"root\" childpadding=\"4\">"
        "<Label name=\"title\" text=\"Caf\xC3\xA9\" fontSize=\"18\"/>"
        "<Button name=\"go\" clickAction=\"open\" text=\"Go\"/>"
        "</VerticalLayout>");
    ASSERT_NE(b.root, nullptr);
    EXPECT_STREQ(b.root->GetClass(), "VerticalLayoutUI");
    auto* box = static_cast<CContainerUI*>(b.root->GetInterface("Container"));
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetCount(), 2);
    EXPECT_STREQ(box->GetItemAt(0)->GetClass(), "LabelUI");
    EXPECT_STREQ(box->GetItemAt(1)->GetClass(), "ButtonUI");
    EXPECT_EQ(box->GetChildPadding(), 4);
    EXPECT_EQ(Str(box->GetItemAt(0)->GetText()), "Caf\xC3\xA9");
    EXPECT_EQ(static_cast<CLabelUI*>(box->GetItemAt(0))->GetFontSize(), 18);
    CControlUI* go = b.root->findViewByName(CVString("go"));
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(Str(go->GetClickAction()), "open");
}

TEST_F(Builder, UnknownAndSkippedElementsGoWithTheirContent) {
    Built b;
    b.root = Build(
        "<HorizontalLayout>"
        "<label text=\"lower case\"><Label/></label>"
        "<Style><Label name=\"styled\"/></Style>"
        "<Include><Button/></Include>"
        "<Image/><Font/><Default/><Import/>"
        "<ImageView name=\"icon\" bkimage=\"poi.png\"/>"
        "<Container><Control name=\"deep\"/><Style><Label/></Style></Container>"
        "</HorizontalLayout>");
    ASSERT_NE(b.root, nullptr);
    auto* box = static_cast<CContainerUI*>(b.root->GetInterface("Container"));
    ASSERT_EQ(box->GetCount(), 2);
    EXPECT_STREQ(box->GetItemAt(0)->GetClass(), "ImageViewUI");
    EXPECT_EQ(Str(box->GetItemAt(0)->GetBkImage().name), "poi.png");
    auto* inner = static_cast<CContainerUI*>(box->GetItemAt(1)->GetInterface("Container"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetCount(), 1);
    EXPECT_EQ(b.root->findViewByName(CVString("styled")), nullptr);
    EXPECT_NE(b.root->findViewByName(CVString("deep")), nullptr);
}

TEST_F(Builder, ChildUnderALabelEndsItsLevel) {
    Built b;
    b.root = Build("<VerticalLayout><Label name=\"l\"><Button name=\"b\"/><Button/></Label><Button/></VerticalLayout>");
    ASSERT_NE(b.root, nullptr);
    auto* box = static_cast<CContainerUI*>(b.root->GetInterface("Container"));
    ASSERT_EQ(box->GetCount(), 2);  // the label itself is kept, its children are not
    EXPECT_EQ(Str(box->GetItemAt(0)->GetName()), "l");
    EXPECT_EQ(b.root->findViewByName(CVString("b")), nullptr);

    Built direct;
    direct.root = Build("<Label name=\"only\"><Label/></Label>");
    ASSERT_NE(direct.root, nullptr);
    EXPECT_EQ(Str(direct.root->GetName()), "only");
}

TEST_F(Builder, FirstOfTwoTopLevelElementsReturned) {
    Built b;
    b.root = Build("<Label name=\"first\"/><Button name=\"second\"/>");
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(Str(b.root->GetName()), "first");

    Built skipped;
    skipped.root = Build("<Unknown><Label/></Unknown><Button name=\"next\"/>");
    ASSERT_NE(skipped.root, nullptr);
    EXPECT_EQ(Str(skipped.root->GetName()), "next");
}

// Attributes come after the children are attached: a layout's child
// padding set in the template is seen by nothing earlier, and a child's
// "visible" reaches it after the parent's own visibility propagated.
TEST_F(Builder, AttributesApplyInDocumentOrderAfterChildren) {
    Built b;
    b.root =
        Build("<HorizontalLayout visible=\"false\"><Label name=\"x\" width=\"5\" width=\"9\"/></HorizontalLayout>");
    ASSERT_NE(b.root, nullptr);
    CControlUI* x = b.root->findViewByName(CVString("x"));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->GetFixedWidth(), 9);
    EXPECT_FALSE(x->IsVisible());  // the parent's flag propagated to its child
}

struct FailCase {
    const char* name;
    const char* xml;
    const char* error;
};

TEST_F(Builder, FailuresGiveNoControlAndKeepTheMessage) {
    const FailCase cases[] = {
        {"parse error", "<VerticalLayout><Label></Button></VerticalLayout>", "Unmatched closing tag"},
        {"not markup", "templates/popup.xml", ""},
        {"only unknown", "<Nothing><Label/></Nothing>", ""},
        {"only comment", "<!-- no elements at all -->", ""},
        {"too short", "<Label/>", ""},
    };
    for (const FailCase& c : cases) {
        CDialogBuilder builder;
        EXPECT_EQ(builder.Create(c.xml), nullptr) << c.name;
        char message[100];
        builder.GetLastErrorMessage(message, sizeof(message));
        EXPECT_STREQ(message, c.error) << c.name;
    }
    CDialogBuilder builder;
    EXPECT_EQ(builder.Create(STRINGorID(nullptr)), nullptr);
}

TEST_F(Builder, DeepTemplatesRefused) {
    std::string xml;
    for (int i = 0; i < 65; ++i) xml += "<Container>";
    for (int i = 0; i < 65; ++i) xml += "</Container>";
    EXPECT_EQ(Build(xml.c_str()), nullptr);
    Built ok;
    ok.root = Build(xml.substr(11, xml.size() - 11 - 12).c_str());
    EXPECT_NE(ok.root, nullptr);
}

class CustomControl : public CControlUI {
public:
    const char* GetClass() const override { return "CustomUI"; }
};

class Callback : public IDialogBuilderCallback {
public:
    CControlUI* CreateControl(const char* name) override {
        asked += std::string(name) + ";";
        if (std::string(name) == "Custom") return _tavmo_vi::VNew<CustomControl>(1, __FILE__, __LINE__);
        return nullptr;
    }
    std::string asked;
};

TEST_F(Builder, CallbackMakesWhatTheFactoryDoesNot) {
    Callback callback;
    CDialogBuilder builder;
    Built b;
    b.root = builder.Create("<VerticalLayout><Custom/><Other/><Label/></VerticalLayout>", nullptr, &callback);
    ASSERT_NE(b.root, nullptr);
    auto* box = static_cast<CContainerUI*>(b.root->GetInterface("Container"));
    ASSERT_EQ(box->GetCount(), 2);
    EXPECT_STREQ(box->GetItemAt(0)->GetClass(), "CustomUI");
    EXPECT_EQ(callback.asked, "Custom;Other;");
}

CControlUI* MakeCustom() { return _tavmo_vi::VNew<CustomControl>(1, __FILE__, __LINE__); }

TEST(ControlFactory, RegisteredNamesAndFirstRegistrationStays) {
    CControlFactory* factory = CControlFactory::GetInstance();
    ASSERT_EQ(factory, CControlFactory::GetInstance());
    for (const char* name : {"CControlUI", "CContainerUI", "CButtonUI", "CLabelUI", "CImageViewUI",
                             "CHorizontalLayoutUI", "CVerticalLayoutUI"}) {
        CControlUI* c = factory->CreateControl(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(std::string("C") + c->GetClass(), name);
        _tavmo_vi::VDelete(c);
    }
    EXPECT_EQ(factory->CreateControl("CLabelui"), nullptr);
    factory->RegistControl("CLabelUI", &MakeCustom);
    CControlUI* label = factory->CreateControl("CLabelUI");
    EXPECT_STREQ(label->GetClass(), "LabelUI");
    _tavmo_vi::VDelete(label);
    factory->RegistControl("CCustomUI", &MakeCustom);
    CControlUI* custom = factory->CreateControl("CCustomUI");
    EXPECT_STREQ(custom->GetClass(), "CustomUI");
    _tavmo_vi::VDelete(custom);
}

}  // namespace
