// The POI layout's building blocks: texture keys of icon and GIF styles, the
// reference rule of a mark's five keys, the mark's screen rectangles in the
// shared label masker, the loser callback, popup views from a label's
// template and the area labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "poi_test_kit.h"
#include "app/map/basemap/common/XmlPopView.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "app/map/popupui/DialogBuilder.h"
#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleInterface.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/text.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CControlUI;
using _tavmo_framework::CPOIData;
using _tavmo_framework::CZVDBGeoMPointLable;
using _tavmo_framework::CZVDBPopView;
using _tavmo_framework::CZVDBPopViewTemplete;
using _tavmo_framework::sAOIMark;
using _tavmo_framework::sArcMark;
using _tavmo_framework::sPOIMark;

namespace {

const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

using poitest::Solid;

class PoiLayer : public IVBasemappoilayerInterface {};

// A layout on a layer whose camera looks straight down on a 512 x 512 view
// (k = 1), with the shared masker empty.
class PoiData : public ::testing::Test {
protected:
    void SetUp() override {
        mapfakes::S().templates["card"] =
            "<VerticalLayout name=\"root\" pos=\"0,0,100,40\">"
            "<Label name=\"title\" text=\"Museum\" pos=\"0,0,100,20\"/>"
            "<Button name=\"go\" clickAction=\"route\" pos=\"0,0,100,20\"/>"
            "</VerticalLayout>";
        mapfakes::S().templates["hidden"] =
            "<VerticalLayout name=\"root\" visibility=\"gone\" pos=\"0,0,100,40\">"
            "<Label name=\"title\" text=\"Museum\" pos=\"0,0,100,20\"/></VerticalLayout>";
        _tavmo_framework::CControlFactory::GetInstance();  // process-wide
        style = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
        style->AddRef();
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 512, 512);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        layer = VNEW(PoiLayer);
        ASSERT_NE(layer, nullptr);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(style);
        data = VNEW(CPOIData);
        ASSERT_NE(data, nullptr);
        data->m_pOwnerLayer = layer;
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = 0;
    }
    void TearDown() override {
        CPOIData::m_LoaderMask.Clear();
        _tavmo_vi::VDelete(data);
        _tavmo_vi::VDelete(layer);
        engine.reset();
        style->Release();
        mapfakes::S().templates.clear();
    }

    // Frees the node and key storage a released layout keeps for its next fill.
    void ForgetKeptStorage() {
        ASSERT_TRUE(data->m_mapPoiShown.IsEmpty());
        ASSERT_TRUE(data->m_mapPoiDefeated.IsEmpty());
        data->m_mapPoiShown.RemoveAll();
        data->m_mapPoiDefeated.RemoveAll();
    }

    // The rectangle reserved under key (stored without the masker's inflation).
    CVRect Reserved(const char* key) const {
        for (const sMaskResult* r : CPOIData::m_LoaderMask.Results())
            if (r->key == CVString(key)) {
                return r->Rects()[0];
            }
        return CVRect(-1, -1, -1, -1);
    }
    const sMaskResult* Entry(const char* key) const {
        for (const sMaskResult* r : CPOIData::m_LoaderMask.Results())
            if (r->key == CVString(key)) return r;
        return nullptr;
    }
    // References of the group entry of key (0 also for none).
    int Refs(const char* key) {
        ImageTextrueRes* res = layer->GetImageFromGroup(CVString(key));
        return res ? res->refCount : 0;
    }
    // A placed mark under key holding one reference for each of its keys.
    sPOIMark* Placed(const char* key, unsigned rank) {
        sPOIMark* mark = VNEW(sPOIMark);
        mark->rank = rank;
        mark->alpha = 1.0f;
        mark->flags = sPOIMark::FLAG_PLACED;
        const char* names[5] = {"t", "i", "ti", "tt", "x"};
        _tavmo_framework::sMarkText* keys[5] = {&mark->textKey, &mark->iconKey, &mark->tagIconKey, &mark->tagTextKey,
                             &mark->extraIconKey};
        for (int i = 0; i < 5; ++i) {
            *keys[i] = CVString(names[i]);
            layer->AddImageToGroup(*keys[i], Solid(4, 4));
        }
        data->m_mapPoiShown.SetAt(CVString(key), mark);
        return mark;
    }

    mapfakes::FakeStyleEngine* style = nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    PoiLayer* layer = nullptr;
    CPOIData* data = nullptr;
};

// Every member of a mark, as text.
std::string Members(const sPOIMark& m) {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) { out += std::string(name) + "=" + value + " "; };
    auto num = [](double v) { return std::to_string(v); };
    add("iconKey", vitest::Utf8(m.iconKey));
    add("textKey", vitest::Utf8(m.textKey));
    add("text", vitest::Utf8(m.text));
    add("styleId", num(m.styleId));
    add("level", num(m.level));
    add("uid", num(m.uid0) + "," + num(m.uid1));
    add("position", num(m.position.x) + "," + num(m.position.y) + "," + num(m.position.z));
    add("textPos", num(m.textPos));
    add("alpha", num(m.alpha.load()));
    add("margins", num(m.iconMargin) + "," + num(m.textMargin));
    add("iconScale", num(m.iconScale));
    add("reserved", num(m.reserved0) + "," + vitest::Utf8(m.reserved1) + "," + vitest::Utf8(m.reserved2) + "," +
                        num(m.reserved3));
    add("rank", num(m.rank));
    add("clickable", num(m.clickable));
    add("objectWord", num(m.objectWord));
    add("noMask", num(m.noMask));
    add("flags", num(m.flags));
    add("layoutCentre", num(m.layoutCentre.x) + "," + num(m.layoutCentre.y));
    add("mask", num(m.maskWidth) + "," + num(m.maskHeight) + "," + num(m.maskOffsetX) + "," + num(m.maskOffsetY));
    add("tagIconKey", vitest::Utf8(m.tagIconKey));
    add("tagTextKey", vitest::Utf8(m.tagTextKey));
    add("tagText", vitest::Utf8(m.tagText));
    add("tagStyleId", num(m.tagStyleId));
    add("extra", num(m.extraIconStyleId) + "," + num(m.streetKind) + "," + num(m.extraIconPos) + "," +
                     vitest::Utf8(m.extraIconKey) + "," + num(m.extraValue));
    add("intervene", num(m.interveneType) + "," + num(m.tapMessage) + "," + num(m.uidFlag) + "," + num(m.forceShow));
    add("gif", num(m.isGif) + "," + std::to_string(reinterpret_cast<uintptr_t>(m.gifLoader.get())));
    add("simple", num(m.isSimpleText));
    add("iconAlign", num(m.iconAlign));
    add("popup", std::to_string(reinterpret_cast<uintptr_t>(m.popupView.get())));
    for (const _tavmo_framework::sMarkText* key : {&m.iconKey, &m.textKey, &m.tagIconKey, &m.tagTextKey, &m.extraIconKey})
        add("entry", std::to_string(reinterpret_cast<uintptr_t>(key->Entry().entry)) + "," +
                         num(key->Entry().group) + "," + num(key->Entry().epoch));
    return out;
}

TEST(PoiMarkCopy, MemberwiseCopyHoldsWhatAPlainCopyHolds) {
    ImageTextrueRes entries[5];
    sPOIMark m;
    _tavmo_framework::sMarkText* keys[5] = {&m.iconKey, &m.textKey, &m.tagIconKey, &m.tagTextKey, &m.extraIconKey};
    const char* names[5] = {"icon", "textkey", "tagicon", "tagtextkey", "extra"};
    for (int i = 0; i < 5; ++i) {
        *keys[i] = CVString(names[i]);
        keys[i]->NoteEntry(ImageEntryRef{&entries[i], 7u, static_cast<unsigned int>(i + 1)});
    }
    m.text = CVString("Museum");
    m.tagText = CVString("Open");
    m.reserved1 = CVString("r1");
    m.reserved2 = CVString("r2");
    unsigned int v = 1;
    for (unsigned int* field : {&m.styleId, &m.uid0, &m.uid1, &m.reserved0, &m.rank, &m.clickable, &m.objectWord,
                                &m.flags, &m.tagStyleId, &m.extraIconStyleId, &m.extraIconPos, &m.interveneType,
                                &m.extraValue, &m.tapMessage})
        *field = ++v;
    for (unsigned char* field : {&m.level, &m.noMask, &m.uidFlag, &m.isGif, &m.isSimpleText, &m.forceShow})
        *field = static_cast<unsigned char>(++v);
    m.position = _VPoint3{101, 102, 103};
    m.textPos = _tavmo_framework::POI_POS_LEFT;
    m.alpha = 0.25f;
    m.iconMargin = 5;
    m.textMargin = 6;
    m.iconScale = 1.5f;
    m.layoutCentre = _VPointF2{3.5f, 4.5f};
    m.maskWidth = 40;
    m.maskHeight = 30;
    m.maskOffsetX = -3;
    m.maskOffsetY = 7;
    m.reserved3 = 9;
    m.streetKind = 2;
    m.iconAlign = static_cast<_EIconAlignType>(2);
    m.popupView = std::make_shared<CXmlPopView>();
    const std::string all = Members(m);
    ASSERT_EQ(all, Members(sPOIMark(m)));
    EXPECT_NE(all, Members(sPOIMark()));
    const sPOIMark copy(m);
    EXPECT_EQ(Members(copy), all);
    EXPECT_TRUE(copy.text.SharesWith(m.text));
    EXPECT_EQ(copy.popupView, m.popupView);
}

TEST(PoiStyleKeys, IconAndGifKeysShareEqualStyles) {
    tagMapDisIconStyle icon;
    icon.strImage = CVString("poi");
    icon.nKind = 0;
    icon.bNinePatch = 0;
    icon.nTheme = 1;
    icon.nSence = 2;
    icon.fScale = 3.0f;  // not part of the key
    EXPECT_EQ(vitest::Utf8(icon.GetKey(nullptr)), "poi_0_0_1_2");
    const unsigned short suffix[] = {'x', 0};
    EXPECT_EQ(vitest::Utf8(icon.GetKey(suffix)), "poi_0_0_1_2x");
    icon.nKind = 5;
    icon.bNinePatch = 255;
    EXPECT_EQ(vitest::Utf8(icon.GetKey(nullptr)), "poi_5_255_1_2");

    tagMapDisGifStyle gif;
    gif.strImage = CVString("g");
    gif.nKind = 6;
    EXPECT_EQ(vitest::Utf8(gif.GetKey()), "gmap_pic_gif_6_0_0");
    gif.nTheme = 255;
    gif.nSence = 7;
    EXPECT_EQ(vitest::Utf8(gif.GetKey()), "gmap_pic_gif_6_255_7");
}

// One template and one icon style (40 x 40 white) for every id.
class OneIconStyle : public poitest::StubStyle {
public:
    int LoadXml(const CVString&, unsigned char** out, EMAPSCENE) override {
        const std::string xml = "<VerticalLayout><Control pos=\"0,0,40,30\"/></VerticalLayout>";
        *out = static_cast<unsigned char*>(CVMem::Allocate(xml.size() + 1, __FILE__, __LINE__));
        std::memcpy(*out, xml.c_str(), xml.size() + 1);
        return 1;
    }
    void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return kind == MAPDIS_ICON ? &icon : nullptr;
    }
    tagMapDisIconStyle icon;
};

TEST_F(PoiData, PopupLayoutFormsTheStyleIconKey) {
    OneIconStyle icons;
    icons.icon.strImage = CVString("poi");
    icons.icon.nTheme = 1;
    icons.icon.nSence = 2;
    layer->AttachSytleMan(&icons);
    CXmlPopView view;
    ASSERT_TRUE(view.buildPopViewByTemplete(&icons, CVString(""), CVString("card"), kScene));
    sPOIMark mark;
    ASSERT_TRUE(view.EstimatePos(layer, &mark, &icons, kScene));
    EXPECT_EQ(vitest::Utf8(mark.iconKey), "poi_0_0_1_2");
    EXPECT_EQ(mark.iconKey, icons.icon.GetKey(nullptr));
    layer->ReleaseTextrueFromGroup(mark.iconKey);
    layer->AttachSytleMan(style);
}

TEST_F(PoiData, MarkReferencesFollowTheFiveKeys) {
    const long live = CVMem::LiveBlocks();
    sPOIMark* mark = Placed("a", 100);
    mark->tagTextKey.Empty();  // an empty key holds nothing
    layer->ReleaseTextrueFromGroup(CVString("tt"));
    const char* keys[] = {"t", "i", "ti", "x"};
    for (const char* k : keys) EXPECT_EQ(Refs(k), 1) << k;

    // A copy into another layout takes one reference per non-empty key.
    CPOIData* next = VNEW(CPOIData);
    next->m_pOwnerLayer = layer;
    next->CopyPOIData(data);
    ASSERT_EQ(next->m_mapPoiShown.GetCount(), 1);
    for (const char* k : keys) EXPECT_EQ(Refs(k), 2) << k;
    next->CopyPOIData(nullptr);
    EXPECT_EQ(next->m_mapPoiShown.GetCount(), 1);

    // Releasing both layouts gives every reference back once.
    next->ReleasePOI(next->m_mapPoiShown);
    for (const char* k : keys) EXPECT_EQ(Refs(k), 1) << k;
    data->Release();
    for (const char* k : keys) EXPECT_EQ(Refs(k), 0) << k;
    EXPECT_EQ(data->m_mapPoiShown.GetCount(), 0);
    // A released layout may be released again.
    data->Release();
    next->Release();
    for (const char* k : keys) EXPECT_EQ(Refs(k), 0) << k;
    _tavmo_vi::VDelete(next);
    layer->ReleaseImageRes();
    // A released layout keeps only its maps' storage and mark bodies for the next fill.
    ForgetKeptStorage();
    EXPECT_EQ(CVMem::LiveBlocks(), live);
}

// Marks of their own keys (some empty) in both maps, in numbers around the
// batches a release gives back together: a layout's release gives each held
// key back once, and leaves a copy's references alone.
TEST_F(PoiData, ReleaseGivesEveryMarkKeyBackOnce) {
    const int counts[] = {1, 31, 32, 33, 97};
    for (int n : counts) {
        SCOPED_TRACE(n);
        // Keys of shown marks (copied into another layout), then of defeated ones.
        std::vector<std::string> held[2];
        for (int i = 0; i < n; ++i) {
            sPOIMark* mark = VNEW(sPOIMark);
            mark->rank = 100;
            mark->alpha = 1.0f;
            mark->flags = sPOIMark::FLAG_PLACED;
            _tavmo_framework::sMarkText* keys[5] = {&mark->textKey, &mark->iconKey, &mark->tagIconKey,
                                                    &mark->tagTextKey, &mark->extraIconKey};
            for (int k = 0; k < 5; ++k) {
                if ((i + k) % 3 == 0) continue;
                const std::string name = std::to_string(i) + "_" + std::to_string(k);
                *keys[k] = CVString(name.c_str());
                layer->AddImageToGroup(*keys[k], Solid(4, 4));
                held[i % 2].push_back(name);
            }
            const std::string key = "m" + std::to_string(i);
            (i % 2 == 0 ? data->m_mapPoiShown : data->m_mapPoiDefeated).SetAt(CVString(key.c_str()), mark);
        }
        CPOIData* copy = VNEW(CPOIData);
        copy->m_pOwnerLayer = layer;
        copy->CopyPOIData(data);
        for (int side = 0; side < 2; ++side)
            for (const std::string& k : held[side]) ASSERT_EQ(Refs(k.c_str()), 2 - side) << k;
        copy->Release();
        for (const auto& keys : held)
            for (const std::string& k : keys) EXPECT_EQ(Refs(k.c_str()), 1) << k;
        data->Release();
        for (const auto& keys : held)
            for (const std::string& k : keys) EXPECT_EQ(Refs(k.c_str()), 0) << k;
        _tavmo_vi::VDelete(copy);
        layer->ReleaseImageRes();
    }
}

// Road names with their own text keys (some empty) in the three road-name
// maps, in numbers around the batches a release gives back together: each
// held key goes back once.
TEST_F(PoiData, ReleaseGivesEveryRoadNameKeyBackOnce) {
    const int counts[] = {1, 31, 32, 33, 97};
    for (int n : counts) {
        SCOPED_TRACE(n);
        std::vector<std::string> held;
        CVMapStringToPtr* maps[3] = {&data->m_mapArcShown, &data->m_mapArcMissed, &data->m_mapArcHidden};
        for (int i = 0; i < n; ++i) {
            sArcMark* mark = VNEW(sArcMark);
            if (i % 4 != 3) {
                const std::string name = "road_" + std::to_string(i);
                mark->textKey = CVString(name.c_str());
                layer->AddImageToGroup(mark->textKey, Solid(4, 4));
                held.push_back(name);
            }
            const std::string key = "p" + std::to_string(i);
            maps[i % 3]->SetAt(CVString(key.c_str()), mark);
        }
        for (const std::string& k : held) ASSERT_EQ(Refs(k.c_str()), 1) << k;
        data->Release();
        for (const std::string& k : held) EXPECT_EQ(Refs(k.c_str()), 0) << k;
        for (CVMapStringToPtr* map : maps) EXPECT_EQ(map->GetCount(), 0);
        layer->ReleaseImageRes();
    }
}

struct GeometryCase {
    const char* name;
    int iconW, iconH;   // 0: no icon
    int textW, textH;   // 0: no text
    int tagW, tagH;     // tag text only; 0: none
    unsigned textPos;
    int align;
    unsigned short margin;
    bool placed;
    CVRect rect;        // relative to the point (100, 100)
};

const GeometryCase kGeometryCases[] = {
    {"below", 40, 40, 60, 20, 0, 0, 0, 0, 4, true, CVRect(-32, -22, 32, 42)},
    {"left", 40, 40, 60, 20, 0, 0, 3, 0, 4, true, CVRect(-82, -22, 22, 22)},
    {"right", 40, 40, 60, 20, 0, 0, 1, 0, 4, true, CVRect(-22, -22, 82, 22)},
    {"above with tag", 40, 40, 60, 20, 50, 30, 2, 0, 4, true, CVRect(-32, -72, 32, 22)},
    {"text only", 0, 0, 60, 20, 50, 30, 0, 0, 4, true, CVRect(-32, -12, 32, 42)},
    {"icon only", 40, 40, 0, 0, 0, 0, 0, 0, 4, true, CVRect(-22, -22, 22, 22)},
    {"position 4", 40, 40, 60, 20, 0, 0, 4, 0, 4, true, CVRect(-22, -22, 22, 22)},
    {"corner 104", 40, 40, 0, 0, 0, 0, 104, 0, 4, true, CVRect(-2, -2, 42, 42)},
    {"corner 101", 40, 40, 0, 0, 0, 0, 101, 0, 4, true, CVRect(-2, -42, 42, 2)},
    {"corner with text", 40, 40, 60, 20, 0, 0, 104, 0, 4, false, CVRect()},
    {"corner 109", 40, 40, 0, 0, 0, 0, 109, 0, 4, false, CVRect()},
    {"position 5", 40, 40, 60, 20, 0, 0, 5, 0, 4, false, CVRect()},
    {"position 6", 40, 40, 60, 20, 0, 0, 6, 0, 4, false, CVRect()},
    {"nothing", 0, 0, 0, 0, 0, 0, 0, 0, 4, false, CVRect()},
    {"margin 1", 40, 40, 0, 0, 0, 0, 0, 0, 1, true, CVRect(-20, -20, 20, 20)},
    {"margin 6", 40, 40, 0, 0, 0, 0, 0, 0, 6, true, CVRect(-24, -24, 24, 24)},
    {"aligned down", 40, 40, 0, 0, 0, 0, 0, 1, 4, true, CVRect(-22, -2, 22, 42)},
    {"aligned up-right", 40, 40, 0, 0, 0, 0, 0, 4, 4, true, CVRect(-2, -42, 42, 2)},
    {"aligned 3", 40, 40, 0, 0, 0, 0, 0, 3, 4, true, CVRect(-22, -22, 22, 22)},
};

// A geometry case's textures (null where the case has none) and mark.
struct GeometryInput {
    explicit GeometryInput(const GeometryCase& c) {
        iconRes.width = c.iconW;
        iconRes.height = c.iconH;
        textRes.width = c.textW;
        textRes.height = c.textH;
        tagRes.width = c.tagW;
        tagRes.height = c.tagH;
        icon = c.iconW ? &iconRes : nullptr;
        text = c.textW ? &textRes : nullptr;
        tag = c.tagW ? &tagRes : nullptr;
        mark.textPos = static_cast<_tavmo_framework::EPOIPOS>(c.textPos);
        mark.iconAlign = static_cast<_EIconAlignType>(c.align);
        mark.iconMargin = c.margin;
        mark.textMargin = c.margin;
        mark.rank = 100;
    }
    GeometryInput(const GeometryInput&) = delete;
    GeometryInput& operator=(const GeometryInput&) = delete;
    ImageTextrueRes iconRes, textRes, tagRes;
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* text = nullptr;
    ImageTextrueRes* tag = nullptr;
    sPOIMark mark;
};

TEST_F(PoiData, MaskReservesTheMergedRectangles) {
    for (const GeometryCase& c : kGeometryCases) {
        CPOIData::m_LoaderMask.Clear();
        GeometryInput in(c);
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        const int placed = data->POIMask(status, point, &in.mark, in.icon, in.text, nullptr, in.tag,
                                         CVString(c.name), 1, 0);
        EXPECT_EQ(placed, c.placed ? 1 : 0) << c.name;
        if (!c.placed) {
            EXPECT_TRUE(CPOIData::m_LoaderMask.Results().empty()) << c.name;
            continue;
        }
        const CVRect got = Reserved(c.name);
        EXPECT_EQ(got, CVRect(c.rect.left + 100, c.rect.top + 100, c.rect.right + 100, c.rect.bottom + 100))
            << c.name << ": " << got.left - 100 << "," << got.top - 100 << "," << got.right - 100 << ","
            << got.bottom - 100;
        ASSERT_NE(Entry(c.name), nullptr);
        EXPECT_NE(Entry(c.name)->margin, 0) << c.name << ": a tested mark is inflated";
        EXPECT_EQ(Entry(c.name)->owner, nullptr) << c.name;
    }

    // Size and offset of the first case, and of a masker margin of 8.
    ImageTextrueRes icon, text;
    icon.width = icon.height = 40;
    text.width = 60;
    text.height = 20;
    for (unsigned offset : {0u, 8u}) {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_LoaderMask.m_nOffset = offset;
        sPOIMark mark;
        mark.iconMargin = mark.textMargin = 4;
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        ASSERT_EQ(data->POIMask(status, point, &mark, &icon, &text, nullptr, nullptr, CVString("m"), 1, 0), 1);
        EXPECT_EQ(mark.maskWidth, 65);
        EXPECT_EQ(mark.maskHeight, 65);
        EXPECT_EQ(mark.maskOffsetX, 0);
        EXPECT_EQ(mark.maskOffsetY, 10);
        const int s = static_cast<int>(offset / 2);
        EXPECT_EQ(Reserved("m"), CVRect(68 + s, 78 + s, 132 + s, 142 + s)) << offset;
    }
}

// On a tilted view the scale changes from row to row: an aligned icon is
// sized with the scale at the label's point, and its box grows by the margin
// at the scale of the row the box moved to.
TEST_F(PoiData, AlignedBoxOnATiltedViewGrowsAtItsOwnRow) {
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 45.0f, 0.0f, 1.0f, false);
    CMapStatus status;
    status.overlooking = 45.0f;
    const _tavmo_vi::RenderCamera& camera = *engine->m_camera;
    auto scale = [&](float x, float y) {
        return camera.get2DScale(_VPoint{static_cast<int>(x), static_cast<int>(y)}, status.overlooking) *
               camera.getDpiScale();
    };
    struct Case {
        const char* name;
        int align;
        float dy;  // the box's move in half icon heights
    } cases[] = {{"down", 1, 1.0f}, {"up", 2, -1.0f}};
    for (const Case& c : cases) {
        CPOIData::m_LoaderMask.Clear();
        ImageTextrueRes icon;
        icon.width = icon.height = 40;
        sPOIMark mark;
        mark.iconAlign = static_cast<_EIconAlignType>(c.align);
        mark.iconMargin = 200;
        mark.rank = 100;
        _VPointF2 point{256.0f, 200.0f};
        const float k0 = scale(point.x, point.y);
        const float y1 = point.y + c.dy * 20.0f * k0;
        const float k1 = scale(point.x, y1);
        const int grow = static_cast<int>(200.0f * k1 - 2.0f * k1);
        ASSERT_NE(grow, static_cast<int>(200.0f * k0 - 2.0f * k0)) << c.name << ": rows of one scale";
        ASSERT_EQ(data->POIMask(status, point, &mark, &icon, nullptr, nullptr, nullptr, CVString(c.name), 1, 0), 1);
        const CVRect box(static_cast<int>(std::ceil(256.0f - 20.0f * k0)), static_cast<int>(std::ceil(y1 - 20.0f * k0)),
                         static_cast<int>(256.0f + 20.0f * k0), static_cast<int>(y1 + 20.0f * k0));
        EXPECT_EQ(Reserved(c.name), CVRect(box.left - grow, box.top - grow, box.right + grow, box.bottom + grow))
            << c.name;
    }
}

TEST_F(PoiData, VisiblePopupJoinsTheMaskAndAnUnbuiltOneDoesNot) {
    ImageTextrueRes icon;
    icon.width = icon.height = 40;
    struct Case {
        const char* name;
        const char* layout;  // nullptr: no view
        CVRect rect;
    };
    const Case cases[] = {
        {"no view", nullptr, CVRect(78, 78, 122, 122)},
        {"visible", "card", CVRect(48, 58, 152, 122)},  // 100 x 40 resting on the point
        {"gone root", "hidden", CVRect(78, 78, 122, 122)},
        {"unknown layout", "nope", CVRect(78, 78, 122, 122)},
    };
    for (const Case& c : cases) {
        CPOIData::m_LoaderMask.Clear();
        sPOIMark mark;
        mark.iconMargin = 4;
        CZVDBGeoMPointLable label;
        if (c.layout) {
            label.m_pPopViewTemplete = VNEW(CZVDBPopViewTemplete);
            label.m_pPopViewTemplete->m_strTempleteName = CVString(c.layout);
            data->BuildPOIMarkXmlPopup(&mark, &label);
        }
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        ASSERT_EQ(data->POIMask(status, point, &mark, &icon, nullptr, nullptr, nullptr, CVString(c.name), 1, 0), 1);
        EXPECT_EQ(Reserved(c.name), c.rect) << c.name;
        data->ReleaseMarkRefs(mark, true);
    }
}

TEST_F(PoiData, StrongerLabelEvictsAnOwnedMark) {
    data->SetRankTest(true);
    ImageTextrueRes icon;
    icon.width = icon.height = 40;
    struct Case {
        unsigned rank;
        bool owned;
    };
    for (const Case& c : {Case{23500, true}, Case{23499, false}}) {
        CPOIData::m_LoaderMask.Clear();
        sPOIMark* mark = Placed("p", c.rank);
        mark->iconMargin = 4;
        // Another holder of each key: a second release would show.
        const char* keys[] = {"t", "i", "ti", "tt", "x"};
        for (const char* k : keys) layer->AddImageToGroup(CVString(k), Solid(4, 4));
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        ASSERT_EQ(data->POIMask(status, point, mark, &icon, nullptr, nullptr, nullptr, CVString("p"), 1, 0), 1);
        ASSERT_NE(Entry("p"), nullptr);
        EXPECT_EQ(Entry("p")->owner, c.owned ? static_cast<CMapPoiOwner*>(data) : nullptr) << c.rank;
        const int won = CPOIData::m_LoaderMask.Emplace(CVString("strong"), CVRect(90, 90, 110, 110), 90000, 0,
                                                       nullptr, 0, 0);
        EXPECT_EQ(won, c.owned ? 1 : 0) << c.rank;
        if (c.owned) {
            EXPECT_EQ(Entry("p"), nullptr);
            EXPECT_EQ(data->m_mapPoiShown.GetCount(), 0);
            void* moved = nullptr;
            ASSERT_TRUE(data->m_mapPoiDefeated.Lookup(CVString("p"), moved));
            ASSERT_EQ(moved, mark);
            EXPECT_EQ(mark->alpha.load(), 0.0f);
            EXPECT_EQ(mark->flags, static_cast<unsigned>(sPOIMark::FLAG_DEFEATED));
            EXPECT_TRUE(mark->textKey.IsEmpty());
            EXPECT_TRUE(mark->extraIconKey.IsEmpty());
            for (const char* k : keys) EXPECT_EQ(Refs(k), 1) << k << ": released once";
        } else {
            EXPECT_NE(Entry("p"), nullptr);
            EXPECT_EQ(data->m_mapPoiShown.GetCount(), 1);
        }
        data->Release();
        for (const char* k : keys) {
            EXPECT_EQ(Refs(k), 1) << k;
            layer->ReleaseTextrueFromGroup(CVString(k));
        }
    }
    // A mark still fading under the same key gives way, its references back.
    layer->ReleaseImageRes();
    ForgetKeptStorage();
    const long live = CVMem::LiveBlocks();
    sPOIMark* fading = VNEW(sPOIMark);
    fading->iconKey = CVString("old");
    layer->AddImageToGroup(fading->iconKey, Solid(4, 4));
    data->m_mapPoiDefeated.SetAt(CVString("r"), fading);
    sPOIMark* evicted = Placed("r", 30000);
    EXPECT_EQ(data->PkDefeat(&CPOIData::m_LoaderMask, CVString("r"), 0), 1);
    void* now = nullptr;
    ASSERT_TRUE(data->m_mapPoiDefeated.Lookup(CVString("r"), now));
    EXPECT_EQ(now, evicted);
    EXPECT_EQ(Refs("old"), 0);
    data->Release();
    layer->ReleaseImageRes();
    ForgetKeptStorage();
    EXPECT_EQ(CVMem::LiveBlocks(), live);

    // Unknown key, or a layout whose masking word is 0: nothing changes.
    sPOIMark* mark = Placed("q", 30000);
    EXPECT_EQ(data->PkDefeat(&CPOIData::m_LoaderMask, CVString("unknown"), 0), 0);
    data->m_nSwitchState = 0;
    EXPECT_EQ(data->PkDefeat(&CPOIData::m_LoaderMask, CVString("q"), 0), 0);
    EXPECT_EQ(mark->flags, static_cast<unsigned>(sPOIMark::FLAG_PLACED));
    EXPECT_EQ(Refs("t"), 1);
    EXPECT_EQ(data->m_mapPoiShown.GetCount(), 1);
    EXPECT_EQ(data->m_mapPoiDefeated.GetCount(), 0);
}

TEST_F(PoiData, KeptViewPassesOverKeptMarksWhileTheLevelStays) {
    ImageTextrueRes icon;
    icon.width = icon.height = 40;
    // Outside a layout pass, and inside one.
    for (bool pass : {false, true}) {
        for (int levelChanged : {0, 1}) {
            CPOIData::m_LoaderMask.Clear();
            CMapStatus status;
            std::unique_ptr<CPOIData::PassScope> scope;
            if (pass) scope.reset(new CPOIData::PassScope(data, status));
            data->m_bLevelChanged = levelChanged;
            sPOIMark a, b;
            a.flags = b.flags = sPOIMark::FLAG_VIEW_KEPT | sPOIMark::FLAG_PLACED;
            a.iconMargin = b.iconMargin = 4;
            a.rank = b.rank = 100;
            _VPointF2 pa{100.0f, 100.0f}, pb{110.0f, 100.0f};
            ASSERT_EQ(data->POIMask(status, pa, &a, &icon, nullptr, nullptr, nullptr, CVString("a"), 0, 0), 1);
            EXPECT_EQ(Entry("a")->margin, 0) << "kept marks enter without inflation";
            EXPECT_EQ(data->POIMask(status, pb, &b, &icon, nullptr, nullptr, nullptr, CVString("b"), 0, 0),
                      levelChanged ? 0 : 1)
                << levelChanged << (pass ? " in a pass" : "");
        }
    }
}

TEST_F(PoiData, PopupFromTheLabelTemplate) {
    struct Case {
        const char* name;
        const char* text;
        int visibility;
        const char* expectText;
        int expectVisibility;
    };
    const Case cases[] = {
        {"default text", "@Default@", -1, "Museum", 0},
        {"new text", "X", -1, "X", 0},
        {"hidden", "@Default@", 2, "Museum", 2},
    };
    for (const Case& c : cases) {
        CZVDBGeoMPointLable label;
        label.m_pPopViewTemplete = VNEW(CZVDBPopViewTemplete);
        CZVDBPopViewTemplete& tpl = *label.m_pPopViewTemplete;
        tpl.m_strTempleteName = CVString("card");
        tpl.m_strPopViewId = CVString("second");
        CZVDBPopView title;
        title.m_strName = CVString("title");
        title.m_strText = CVString(c.text);
        title.m_nVisibility = c.visibility;
        tpl.m_arrViews.Add(title);
        CZVDBPopView missing;
        missing.m_strName = CVString("nowhere");
        missing.m_strText = CVString("ignored");
        tpl.m_arrViews.Add(missing);
        sPOIMark mark;
        ASSERT_EQ(data->BuildPOIMarkXmlPopup(&mark, &label), 1) << c.name;
        ASSERT_TRUE(mark.popupView);
        EXPECT_EQ(vitest::Utf8(mark.popupView->GetTemplateId()), "second");
        CControlUI* control = mark.popupView->findViewByName(CVString("title"));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(vitest::Utf8(control->GetText()), c.expectText) << c.name;
        EXPECT_EQ(control->getVisibility(), c.expectVisibility) << c.name;
        EXPECT_EQ(vitest::Utf8(mark.popupView->findViewByName(CVString("go"))->GetClickAction()), "route");
        // Refreshing the same view applies the overrides again and keeps it.
        CXmlPopView* before = mark.popupView.get();
        EXPECT_EQ(data->SetPOIMarkXmlPopup(&mark, &label), 1);
        EXPECT_EQ(mark.popupView.get(), before);
    }

    // Failures: no template, no name, unknown layout, a path as name.
    sPOIMark mark;
    CZVDBGeoMPointLable bare;
    EXPECT_EQ(data->BuildPOIMarkXmlPopup(&mark, &bare), 0);
    EXPECT_EQ(data->SetPOIMarkXmlPopup(&mark, &bare), 0);
    EXPECT_FALSE(mark.popupView);
    CZVDBGeoMPointLable label;
    label.m_pPopViewTemplete = VNEW(CZVDBPopViewTemplete);
    EXPECT_EQ(data->BuildPOIMarkXmlPopup(&mark, &label), 0);
    EXPECT_FALSE(mark.popupView);
    label.m_pPopViewTemplete->m_strTempleteName = CVString("nope");
    EXPECT_EQ(data->BuildPOIMarkXmlPopup(&mark, &label), 0);
    ASSERT_TRUE(mark.popupView);
    EXPECT_EQ(mark.popupView->GetRoot(), nullptr);
    EXPECT_TRUE(mark.popupView->GetTemplateName().IsEmpty());
    for (const char* path : {"../x", "a/b", "a\\b", "x..y"}) {
        mapfakes::S().templates[path] = mapfakes::S().templates["card"];
        label.m_pPopViewTemplete->m_strTempleteName = CVString(path);
        EXPECT_EQ(data->BuildPOIMarkXmlPopup(&mark, &label), 0) << path;
        EXPECT_FALSE(mark.popupView) << path;
    }
}

TEST_F(PoiData, AreaLabelsRecordedOncePerArea) {
    CMapStatus status;
    status.level = 16.5f;
    CZVDBGeoMPointLable label;
    label.m_nUidHigh = 7;
    label.m_nUidLow = 9;
    label.m_nX = 1000;
    label.m_nY = 2000;
    label.m_nStyle = 42;
    label.m_strName = CVString("Park");
    label.m_nAoiOpacity = 255;
    label.m_fAoiParamA = 0.8f;
    label.m_nAoiValue = 15;
    label.m_fAoiValue = 12.0f;
    label.m_fAoiParamB = 1.5f;
    const long live = CVMem::LiveBlocks();
    data->CalculateAOI(&label, status, static_cast<EMAPSTYLE>(0));
    data->CalculateAOI(&label, status, static_cast<EMAPSTYLE>(0));  // the same area from another tile
    label.m_nX = 1500;
    data->CalculateAOI(&label, status, static_cast<EMAPSTYLE>(0));  // same UID elsewhere
    data->CalculateAOI(nullptr, status, static_cast<EMAPSTYLE>(0));
    ASSERT_EQ(data->GetAllAoiMark().size(), 2u);
    const sAOIMark& a = *data->GetAllAoiMark()[0];
    EXPECT_EQ(a.uidHigh, 7u);
    EXPECT_EQ(a.uidLow, 9u);
    EXPECT_EQ(a.styleId, 42u);
    EXPECT_EQ(a.x, 1000.0f);
    EXPECT_EQ(a.y, 2000.0f);
    EXPECT_EQ(a.baseOpacity, 1.0f);
    EXPECT_EQ(a.opacityFactor, 0.8f);
    EXPECT_EQ(vitest::Utf8(a.name), "Park");
    EXPECT_EQ(a.styleLevel, 17);
    EXPECT_EQ(a.madeForLevel, 15);
    EXPECT_EQ(a.fontSize, 12.0f);
    EXPECT_EQ(a.sizeFactor, 1.5f);
    data->Release();
    EXPECT_TRUE(data->GetAllAoiMark().empty());
    EXPECT_TRUE(data->m_setAoiKey.empty());
    EXPECT_EQ(CVMem::LiveBlocks(), live);
    data->CalculateAOI(&label, status, static_cast<EMAPSTYLE>(0));
    EXPECT_EQ(data->GetAllAoiMark().size(), 1u);
}

// The masker's scene style lists, set as the map controller sets them.
TEST_F(PoiData, SceneStyleListsDecideWhichStylesTakePart) {
    ImageTextrueRes icon;
    icon.width = icon.height = 10;
    struct Case {
        std::vector<unsigned> excluded, allowed;
        unsigned styleId;
        int placed;
    };
    const Case cases[] = {
        {{42}, {}, 42, 0}, {{42}, {}, 43, 1}, {{}, {43}, 44, 0}, {{}, {43}, 43, 1}, {{43}, {43}, 43, 0}, {{}, {}, 42, 1},
    };
    for (const Case& c : cases) {
        CPOIData::m_LoaderMask.Clear();
        std::vector<unsigned> excluded = c.excluded, allowed = c.allowed;
        _tavmo_framework::SetSceneStylelistImpl(excluded, allowed);
        sPOIMark mark;
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        EXPECT_EQ(data->POIMask(status, point, &mark, &icon, nullptr, nullptr, nullptr, CVString("s"), 1, c.styleId),
                  c.placed)
            << c.styleId;
    }

}

// A style engine that describes navigation scene 5: style 42 excluded.
class SceneStyle : public OneIconStyle {
public:
    SceneStyle() {
        scene.nId = 5;
        scene.vecBlackList.Add(42u);
    }
    void* GetSceneDesParam(int id) override { return id == scene.nId ? &scene : nullptr; }
    _tavmo_vi::tagSceneDes scene;
};

TEST_F(PoiData, ControllerSetsTheNavigationSceneStyles) {
    ImageTextrueRes icon;
    icon.width = icon.height = 10;
    SceneStyle sceneStyle;
    CVMapControl* control = VNEW(CVMapControl);
    ASSERT_NE(control, nullptr);
    control->SetStyleForTest(&sceneStyle);
    auto placed = [&](unsigned styleId) {
        CPOIData::m_LoaderMask.Clear();
        sPOIMark mark;
        CMapStatus status;
        _VPointF2 point{100.0f, 100.0f};
        return data->POIMask(status, point, &mark, &icon, nullptr, nullptr, nullptr, CVString("s"), 1, styleId);
    };
    struct Case {
        int state, scene;
        int answer;
        int placed42;
    };
    // A change of the scene word sets the lists; state 1 or scenes 5 and 6 ask the style.
    const Case cases[] = {
        {1, 5, 1, 0}, {0, 0, 0, 1}, {0, 5, 1, 0}, {0, 6, 0, 1}, {1, 3, 0, 1}, {2, 5, 1, 0},
    };
    for (const Case& c : cases) {
        CNaviStatus navi;
        navi.words[1] = c.state;
        navi.words[12] = c.scene;
        control->SetNaviStatus(navi);
        EXPECT_EQ(placed(42), c.placed42) << c.state << "/" << c.scene;
        EXPECT_EQ(placed(43), 1);
        EXPECT_EQ(control->SetSceneStylelist(), c.answer) << c.state << "/" << c.scene;
    }
    control->SetStyleForTest(nullptr);
    EXPECT_EQ(control->SetSceneStylelist(), 0);
    EXPECT_EQ(placed(42), 1);
    _tavmo_vi::VDelete(control);
}

// Labels keep off the navigation routes the controller hands over.
TEST_F(PoiData, NavigationRoutesKeepLabelsOff) {
    CMapStatus status;
    status.centerX = 0.0;
    status.centerY = 0.0;
    status.screenRect = CVRect(0, 0, 512, 512);
    status.geoBound[0] = CVPoint(-1000, 1000);
    status.geoBound[1] = CVPoint(1000, 1000);
    status.geoBound[2] = CVPoint(1000, -1000);
    status.geoBound[3] = CVPoint(-1000, -1000);
    float sx = 0.0f, sy = 0.0f;
    ASSERT_TRUE(engine->m_camera->world2Screen(0.0f, 0.0f, 0.0f, sx, sy));

    // The caller keeps its route: the masker takes a copy.
    CVArray<_VPointF3, _VPointF3&> route;
    _VPointF3 a{-300.0f, 0.0f, 0.0f}, b{300.0f, 0.0f, 0.0f};
    route.Add(a);
    route.Add(b);
    CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*> routes;
    routes.Add(&route);
    CVArray<unsigned int, unsigned int> ids;
    ids.Add(7u);
    CVMapControl* control = VNEW(CVMapControl);
    ASSERT_NE(control, nullptr);
    control->SetNaviRoutes(routes, ids, 20.0f);
    _tavmo_vi::VDelete(control);
    CPOIData::m_LoaderMask.BuildNaviRoutesGrid(status, engine->m_camera);

    ImageTextrueRes icon;
    icon.width = icon.height = 10;
    struct Case {
        float dy;
        unsigned styleId;
        int placed;
    };
    for (const Case& c : {Case{0.0f, 1, 0}, Case{0.0f, 7, 1}, Case{-150.0f, 1, 1}}) {
        CPOIData::m_LoaderMask.Clear();
        sPOIMark mark;
        _VPointF2 point{sx, sy + c.dy};
        EXPECT_EQ(data->POIMask(status, point, &mark, &icon, nullptr, nullptr, nullptr, CVString("r"), 1, c.styleId),
                  c.placed)
            << c.dy << " " << c.styleId;
    }
    CVArray<CVArray<_VPointF3, _VPointF3&>*, CVArray<_VPointF3, _VPointF3&>*> noRoutes;
    CVArray<unsigned int, unsigned int> noIds;
    _tavmo_framework::SetNaviRoutesImpl(noRoutes, noIds, 0.0f);
    CPOIData::m_LoaderMask.BuildNaviRoutesGrid(status, engine->m_camera);
}

}  // namespace

