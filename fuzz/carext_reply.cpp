// Car extension replies: bytes as the JSON text of a reply, handed to the
// SetData of a buffer bound to a test layer (a style stand-in serving every
// style the data asks for, the OpenGL ES engine on a surfaceless 64 x 64
// surface, the view's collision control), in parking-arc mode and in plain
// mode, with and without the minimap flag. No more than three arcs and one
// label per arc; after Release every style image and its minimap variant has
// no reference left (the arcs' brand, tag and bubble icons excepted: a label
// takes one reference of its own per key, never more), no mask is left and
// the engine's live blocks are back where they were. Lines of styles 800-803
// (two with textures) get meshes whose indices stay inside their range and
// keys inside its indices. The same bytes are read as a mock layer reply:
// no list past its limit, every item from a whole group of its array, and
// the lists' memory given back by Release.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "app/map/basemap/vmap/vcarextensionlayer/MockLayer.h"
#include "host/GlSurface.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/navilabel/memory_style.h"
#include "support/fuzz_check.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSide = 64;
constexpr int kOwner = 3;
// Styles the replies name; every other id has no style.
const int kStyles[] = {375, 370, 658, 609, 442, 547, 265, 300, 566, 575, 576, 577, 578, 1038, 1039, 1056, 1057,
                       1058, 1059, 533, 534, 558, 561, 564, 565, 900, 810, 811, 772};

bool LabelOwned(int id) {
    return id == 558 || id == 561 || id == 564 || id == 565 || id == 566 || id == 1038 || id == 1039 || id == 900 ||
           id == 300 || id == 375 || id == 370 || id == 547;
}

// Point styles "i<id>"; label styles 25-28.
class StandInStyle : public navilabel::MemoryStyle {
public:
    StandInStyle() {
        for (int id : kStyles) AddPoint(id, ("i" + std::to_string(id)).c_str());
        for (int id = 25; id <= 28; ++id) AddLabel(id, 900, 0, 0, 0, 2, 2, 2, 2);
        AddLine(800, 0xFF0000FFu, 6);
        AddLine(801, 0xFF00FF00u, 8);
        AddLine(802, 0xFF0000FFu, 6, 810);
        AddLine(803, 0xFF00FF00u, 8, 811);
    }
};

class StandInLayer : public CBaseLayer {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 1; }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
};

struct World {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    StandInStyle style;
    BareMapbase map;
    bool ok = false;
    World() {
        if (!surface.Create(kSide, kSide)) return;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSide, kSide);
        ok = engine && engine->m_camera;
    }
};

World& W() {
    static World* w = new World();
    return *w;
}

CMapStatus Status(int mode, int styleIndex, float level) {
    CMapStatus s;
    s.centerX = 100000.0;
    s.centerY = 100000.0;
    s.level = level;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    s.naviStatus.words[1] = mode;
    s.naviStatus.words[6] = styleIndex;
    return s;
}

int Count(CBaseLayer& layer, const CVString& key) {
    ImageTextrueRes* e = layer.GetImageFromGroup(key);
    return e ? e->refCount : 0;
}

void CheckMeshes(const CCarExtensionData& d) {
    const auto& ranges = d.LineRanges();
    for (const CarExtLineRange& r : ranges) {
        FUZZ_CHECK(r.vertices.GetSize() <= 65535);
        FUZZ_CHECK(r.texCoords.GetSize() == 2 * r.vertices.GetSize());
        for (int i = 0; i < r.indices.GetSize(); ++i) FUZZ_CHECK(r.indices[i] < r.vertices.GetSize());
    }
    FUZZ_CHECK(d.NormalKeys().GetSize() == d.FocusKeys().GetSize());
    for (int i = 0; i < d.NormalKeys().GetSize(); ++i) {
        const tagDrawKey& k = d.NormalKeys()[i];
        if (k.nVertexCount == 0) continue;
        FUZZ_CHECK(k.nParam1 >= 0 && static_cast<size_t>(k.nParam1) < ranges.size());
        FUZZ_CHECK(k.nFirstVertex >= 0 && k.nVertexCount % 3 == 0);
        FUZZ_CHECK(k.nFirstVertex + k.nVertexCount <= ranges[k.nParam1].indices.GetSize());
    }
}

template <class Item>
void CheckMockList(const CVBundle& reply, const char* key, int group, const CVArray<Item>& list) {
    const CVArray<double>* v = reply.GetDoubleArray(CVString(key));
    const int groups = v && v->GetSize() % group == 0 ? v->GetSize() / group : 0;
    FUZZ_CHECK(list.GetSize() <= groups && list.GetSize() <= MockLayerData::kMaxItems);
}

void RunMock(const CVBundle& reply) {
    MockLayerData d;
    CVBundle r = reply;
    d.SetData(r);
    CheckMockList(reply, "ps", 5, d.worldPoints);
    CheckMockList(reply, "ls", 6, d.worldLines);
    CheckMockList(reply, "sps", 4, d.screenPoints);
    CheckMockList(reply, "sls", 6, d.screenLines);
    d.Release();
    FUZZ_CHECK(d.worldPoints.GetSize() + d.worldLines.GetSize() + d.screenPoints.GetSize() +
                   d.screenLines.GetSize() ==
               0);
}

// One layer and collision control for a run of replies into two buffers.
void Run(const CVBundle& reply) {
    World& w = W();
    CollisionControl collision;
    collision.SetShowRect(CVRect(0, 0, kSide, kSide));
    auto* layer = VNew<StandInLayer>(1, __FILE__, __LINE__);
    FUZZ_CHECK(layer != nullptr);
    layer->AddRef();
    layer->SetRenderEngine(w.engine);
    layer->AttachSytleMan(&w.style);
    layer->SetMapControl(&w.map);
    layer->SetCollisionControl(&collision, kOwner);
    layer->SetTag(CVString("carpkg"));
    {
        CCarExtensionData a, b;
        a.m_pOwnerLayer = b.m_pOwnerLayer = layer;
        const struct {
            int mode, styleIndex, minimap;
            float level;
        } steps[] = {{1, 0, 0, 18.0f}, {1, 1, 1, 18.1f}, {0, 0, 0, 17.6f}, {2, 1, 1, 18.4f}};
        CCarExtensionData* shown = &b;
        CCarExtensionData* spare = &a;
        for (const auto& s : steps) {
            CVBundle r = reply;
            CMapStatus status = Status(s.mode, s.styleIndex, s.level);
            spare->Release();
            spare->SetData(r, status, shown->Arcs(), shown->ArcLabels(), s.minimap);
            FUZZ_CHECK(spare->Arcs().size() <= 3);
            FUZZ_CHECK(spare->ArcLabels().size() == spare->Arcs().size());
            FUZZ_CHECK(spare->GetData()->m_elements.GetSize() == spare->Elements().GetSize());
            CheckMeshes(*spare);
            std::swap(shown, spare);
        }
        a.Release();
        b.Release();
        FUZZ_CHECK(collision.GetMaskRects(kOwner).empty());
        for (const auto& p : w.style.points) {
            const CVString& key = p.second.strImage;
            CVString mini("minimap_");
            mini += key;
            const int n = Count(*layer, key);
            FUZZ_CHECK(LabelOwned(p.first) ? n <= 1 : n == 0);
            FUZZ_CHECK(Count(*layer, mini) == 0);
        }
        FUZZ_CHECK(a.FastArrival().styleId == -1 && b.FastArrival().styleId == -1);
    }
    layer->SetMapControl(nullptr);
    layer->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FUZZ_CHECK(W().ok);
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle reply;
    if (!reply.InitWithString(CVString(text.c_str()))) return 0;
    static const bool warm = [] {
        // Caches that fill once (label layouts, text metrics).
        CVBundle seed;
        seed.InitWithString(CVString("{\"dataset\":[{\"geo\":\"{\\\"type\\\":1,\\\"parts\\\":[[10000000,10000000]]}\","
                                     "\"nst\":300,\"ty\":4,\"pkgarcinfo\":{\"pkgarcname\":\"a\",\"pkgarctag\":\"b\"}}]}"));
        Run(seed);
        return true;
    }();
    (void)warm;
    const long live = CVMem::LiveBlocks();
    Run(reply);
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    RunMock(reply);
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
