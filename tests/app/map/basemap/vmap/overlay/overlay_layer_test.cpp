#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

const CVString T(const std::string& s) { return CVString(s.c_str()); }

std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// Records the items each draw hands to the drawing of their type.
class RecordingLayer : public CSDKLayer {
public:
    std::vector<std::string> drawn;

protected:
    void DrawOneMarker(CSDKLayerDataModelMarker* m, CMapStatus&, int) override { Note(m); }
    void DrawOneDot(CSDKLayerDataModelDot* m, CMapStatus&) override { Note(m); }
    void DrawOnePolyline(CSDKLayerDataModelPolyline* m, CMapStatus&) override { Note(m); }

private:
    void Note(CSDKLayerDataModelBase* m) {
        drawn.push_back(Ascii(m->id));
    }
};

struct LayerHolder {
    RecordingLayer* layer = _tavmo_vi::VNew<RecordingLayer>(1, __FILE__, __LINE__);
    LayerHolder() { layer->AddRef(); }
    ~LayerHolder() { layer->Release(); }
    RecordingLayer* operator->() { return layer; }
};

CVBundle ItemBundle(int type, const std::string& id, int z, int istop = 0) {
    CVBundle b;
    b.SetInt(T("type"), type);
    b.SetString(T("id"), T(id));
    b.SetInt(T("z_index"), z);
    b.SetInt(T("istop"), istop);
    b.SetInt(T("visibility"), 1);
    return b;
}

std::vector<std::string> Ids(CSDKLayer* layer) {
    std::vector<std::string> out;
    CVArray<CSDKLayer::ItemView> items = layer->Items();
    for (int i = 0; i < items.GetSize(); ++i) {
        out.push_back(Ascii(items[i].id));
    }
    return out;
}

int ZOf(CSDKLayer* layer, const std::string& id) {
    CVArray<CSDKLayer::ItemView> items = layer->Items();
    for (int i = 0; i < items.GetSize(); ++i)
        if (items[i].id.Compare(T(id)) == 0) return items[i].z_index;
    return -999;
}

TEST(OverlayLayerOrder, MarkersRaisedToTheTopAndStableEqualZ) {
    CMapStatus status;
    {
        LayerHolder l;
        l->AddOneItem(ItemBundle(kOverlayMarker, "m3", 3), status);
        l->AddOneItem(ItemBundle(kOverlayMarker, "m7", 7), status);
        l->AddOneItem(ItemBundle(kOverlayDot, "dot", 10), status);
        l->AddOneItem(ItemBundle(kOverlayMarker, "top", 0, 1), status);
        EXPECT_EQ(ZOf(l.layer, "top"), 8);
        EXPECT_EQ(Ids(l.layer), (std::vector<std::string>{"m3", "m7", "top", "dot"}));
        // The flag is spent: an update without it keeps the raised place's rule.
        l->UpdateOneItem(ItemBundle(kOverlayMarker, "top", 8), status);
        EXPECT_EQ(ZOf(l.layer, "top"), 8);
    }
    {
        LayerHolder l;
        l->AddOneItem(ItemBundle(kOverlayMarker, "alone", -5, 1), status);
        EXPECT_EQ(ZOf(l.layer, "alone"), 1);
    }
    {
        LayerHolder l;
        l->AddOneItem(ItemBundle(kOverlayMarker, "max", 2147483647), status);
        l->AddOneItem(ItemBundle(kOverlayMarker, "own", 4, 1), status);
        EXPECT_EQ(ZOf(l.layer, "own"), 4);
    }
    {
        LayerHolder l;
        for (const char* id : {"a", "b", "c"}) l->AddOneItem(ItemBundle(kOverlayDot, id, 5), status);
        l->UpdateOneItem(ItemBundle(kOverlayDot, "a", 5), status);
        EXPECT_EQ(Ids(l.layer), (std::vector<std::string>{"a", "b", "c"}));
        l->RemoveOneItem(ItemBundle(kOverlayDot, "b", 0));
        EXPECT_EQ(Ids(l.layer), (std::vector<std::string>{"a", "c"}));
        // Types outside 1-9 and an arc of two points change nothing.
        CVBundle arc = ItemBundle(kOverlayArc, "arc", 1);
        CVArray<double> two;
        two.Add(0);
        two.Add(1);
        arc.SetDoubleArray(T("x_array"), two);
        arc.SetDoubleArray(T("y_array"), two);
        for (const CVBundle& bad : {ItemBundle(0, "zero", 1), ItemBundle(10, "ten", 1), arc}) {
            l->AddOneItem(bad, status);
            l->UpdateOneItem(bad, status);
            l->RemoveOneItem(bad);
        }
        EXPECT_EQ(Ids(l.layer), (std::vector<std::string>{"a", "c"}));
    }
}

TEST(OverlayLayerOrder, RandomOperationsKeepAStableSortOfAppends) {
    CMapStatus status;
    LayerHolder l;
    struct Ref {
        std::string id;
        int z;
    };
    std::vector<Ref> ref;
    std::mt19937 rng(7);
    int next = 0;
    for (int op = 0; op < 3000; ++op) {
        const int what = static_cast<int>(rng() % 10);
        if (what < 5 || ref.empty()) {
            Ref r{"i" + std::to_string(next++), static_cast<int>(rng() % 20)};
            l->AddOneItem(ItemBundle(kOverlayDot, r.id, r.z), status);
            ref.push_back(r);
            std::stable_sort(ref.begin(), ref.end(), [](const Ref& a, const Ref& b) { return a.z < b.z; });
        } else if (what < 8) {
            Ref& r = ref[rng() % ref.size()];
            r.z = static_cast<int>(rng() % 20);
            l->UpdateOneItem(ItemBundle(kOverlayDot, r.id, r.z), status);
            std::stable_sort(ref.begin(), ref.end(), [](const Ref& a, const Ref& b) { return a.z < b.z; });
        } else {
            const size_t at = rng() % ref.size();
            l->RemoveOneItem(ItemBundle(kOverlayDot, ref[at].id, 0));
            ref.erase(ref.begin() + static_cast<long>(at));
        }
    }
    std::vector<std::string> want;
    for (const Ref& r : ref) want.push_back(r.id);
    EXPECT_EQ(Ids(l.layer), want);
}

TEST(OverlayLayerOrder, TheListGrowsByAThousand) {
    CMapStatus status;
    LayerHolder l;
    EXPECT_EQ(l->ItemCapacity(), 5000);
    for (int i = 0; i < 5001; ++i) l->AddOneItem(ItemBundle(kOverlayDot, "d" + std::to_string(i), 0), status);
    EXPECT_EQ(l->ItemCapacity(), 6000);
    EXPECT_EQ(l->Items().GetSize(), 5001);
}

TEST(OverlayLayerData, RequestsCopyTheListAndDrawsSkipHiddenItemsAndLayers) {
    CMapStatus status;
    LayerHolder l;
    l->AddOneItem(ItemBundle(kOverlayMarker, "m", 2), status);
    l->AddOneItem(ItemBundle(kOverlayDot, "d", 1), status);
    CVBundle hidden = ItemBundle(kOverlayDot, "hidden", 3);
    hidden.SetInt(T("visibility"), 0);
    l->AddOneItem(hidden, status);
    l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(l->Req(status), 1);
    l->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(l->drawn, (std::vector<std::string>{"d", "m"}));

    // The drawing reads its copies: a change waits for the next request.
    l->RemoveOneItem(ItemBundle(kOverlayDot, "d", 0));
    l->drawn.clear();
    l->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(l->drawn, (std::vector<std::string>{"d", "m"}));
    l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    EXPECT_EQ(l->Req(status), 1);
    l->drawn.clear();
    l->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(l->drawn, (std::vector<std::string>{"m"}));

    l->Show(0);
    l->drawn.clear();
    l->Draw(status, static_cast<DRAW_TYPE>(0));
    EXPECT_TRUE(l->drawn.empty());
}

TEST(OverlayLayerData, AnimationTablesFollowMarkers) {
    CMapStatus status;
    LayerHolder l;
    CVBundle bounce = ItemBundle(kOverlayMarker, "bounce", 1);
    bounce.SetInt(T("animatetype"), 3);
    l->AddOneItem(bounce, status);
    l->AddOneItem(ItemBundle(kOverlayMarker, "still", 1), status);
    int p, a, r;
    l->AnimationState(T("bounce"), &p, &a, &r);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(r, 1);
    l->AnimationState(T("still"), &p, &a, &r);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(a, -1);
    l->RemoveOneItem(ItemBundle(kOverlayMarker, "bounce", 0));
    l->AnimationState(T("bounce"), &p, &a, &r);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(r, -1);
    l->ClearLayer();
    l->AnimationState(T("still"), &p, &a, &r);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(l->Items().GetSize(), 0);
}

TEST(OverlayLayerData, FactoryAnswersOnlyItsInterface) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(IVSDKLayerFactory::CreateInstance(T("tavmo_map_vbaselayer_control"), &out), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    // Twice: the bundle keys are made at their first use and kept.
    CMapStatus status;
    for (int round = 0; round < 2; ++round) {
        const long before = CVMem::LiveBlocks();
        ASSERT_EQ(IVSDKLayerFactory::CreateInstance(T(CSDKLayer::kInterfaceId), &out), _tavmo_vi::V_S_OK);
        auto* layer = static_cast<CBaseLayer*>(out);
        static_cast<CSDKLayer*>(layer)->AddOneItem(ItemBundle(kOverlayPolyline, "line", 0), status);
        layer->Release();
        if (round == 1) EXPECT_EQ(CVMem::LiveBlocks(), before);
    }

    CVBundle big = ItemBundle(kOverlayPolyline, "big", 0);
    CVArray<double> xs, ys;
    for (int i = 0; i < 100000; ++i) {
        xs.Add(i);
        ys.Add(i % 7);
    }
    big.SetDoubleArray(T("x_array"), xs);
    big.SetDoubleArray(T("y_array"), ys);
    LayerHolder l;
    l->AddOneItem(big, status);
    l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    status.level = 18;
    EXPECT_EQ(l->Req(status), 1);
    EXPECT_EQ(l->Items().GetSize(), 1);
}

// A marker of hash with a 4 x 4 block (pixels false: the hash alone).
CVBundle ImageMarker(const std::string& id, const std::string& hash, std::vector<unsigned char>* pixels) {
    CVBundle b = ItemBundle(kOverlayMarker, id, 0);
    CVBundle info;
    if (pixels) {
        info.SetHandle(T("image_data"), pixels->data());
        info.SetLong(T("image_data_len"), static_cast<long long>(pixels->size()));
    }
    info.SetInt(T("image_width"), 4);
    info.SetInt(T("image_height"), 4);
    b.SetBundle(T("image_info"), info);
    b.SetString(T("image_hashcode"), T(hash));
    return b;
}

// Each item gives back the references it took, no more: one refused its
// image gives nothing back when another holds the hash later.
TEST(OverlayLayerImages, ReleasesGiveBackWhatEachItemTook) {
    CMapStatus status;
    std::vector<unsigned char> px(64, 0xFF), other(64, 0x10);
    LayerHolder l;
    l->AddOneItem(ImageMarker("refused", "x", nullptr), status);
    EXPECT_EQ(l->GroupRefCount(T("x")), -1);
    l->AddOneItem(ImageMarker("holder", "x", &px), status);
    EXPECT_EQ(l->GroupRefCount(T("x")), 1);
    l->RemoveOneItem(ItemBundle(kOverlayMarker, "refused", 0));
    EXPECT_EQ(l->GroupRefCount(T("x")), 1);
    EXPECT_TRUE(l->HasImage(T("x")));
    // An update that finds no item gives back what it took; one that keeps
    // the hash keeps the count.
    l->UpdateOneItem(ImageMarker("nobody", "x", &other), status);
    EXPECT_EQ(l->GroupRefCount(T("x")), 1);
    l->UpdateOneItem(ImageMarker("holder", "x", &other), status);
    EXPECT_EQ(l->GroupRefCount(T("x")), 1);
    // Icons: the one without pixels is skipped and not given back.
    CVBundle icons = ItemBundle(kOverlayMarker, "icons", 0);
    CVArray<CVBundle> list;
    for (int i = 0; i < 3; ++i) {
        CVBundle e;
        e.SetString(T("image_hashcode"), T(i == 1 ? "x" : "icon" + std::to_string(i)));
        if (i != 1) {
            e.SetHandle(T("image_data"), px.data());
            e.SetLong(T("image_data_len"), 64);
        }
        e.SetInt(T("image_width"), 4);
        e.SetInt(T("image_height"), 4);
        list.Add(e);
    }
    icons.SetBundleArray(T("icons"), list);
    l->AddOneItem(icons, status);
    EXPECT_EQ(l->GroupRefCount(T("icon0")), 1);
    EXPECT_EQ(l->GroupRefCount(T("icon2")), 1);
    EXPECT_EQ(l->GroupRefCount(T("x")), 2) << "a known hash needs no pixels";
    l->RemoveOneItem(ItemBundle(kOverlayMarker, "icons", 0));
    EXPECT_EQ(l->GroupRefCount(T("icon0")), 0);
    EXPECT_FALSE(l->HasImage(T("icon0")));
    EXPECT_EQ(l->GroupRefCount(T("x")), 1);
    l->ClearLayer();
    EXPECT_EQ(l->GroupRefCount(T("x")), 0);
    EXPECT_EQ(l->ImageCount(), 0);
}

TEST(OverlayLayerData, TranslatePointsByOneWorldWidth) {
    CMapStatus status;
    status.centerX = -5;
    status.centerY = 10;
    _VPointF3 p{100.f, 20.f, 7.f};
    _VPointF3 west = CSDKLayer::CalculateTranslatePoint(p, 1, status);
    EXPECT_FLOAT_EQ(west.x, static_cast<float>(105.0 - 40074348.0));
    EXPECT_FLOAT_EQ(west.y, 10.f);
    EXPECT_EQ(west.z, 0.f);
    EXPECT_FLOAT_EQ(CSDKLayer::CalculateTranslatePoint(p, 2, status).x, 105.f);
    status.centerX = 0;
    EXPECT_FLOAT_EQ(CSDKLayer::CalculateTranslatePoint(p, 1, status).x, 100.f);
    status.centerX = 5;
    EXPECT_FLOAT_EQ(CSDKLayer::CalculateTranslatePoint(p, 2, status).x, static_cast<float>(95.0 + 40074348.0));
}

}  // namespace
