// Route icon replies: bytes as the JSON text of the host's reply to one label
// pass, over a layer on a 512 x 512 camera at level 18 with a collision
// control and a label masker. Every placed icon comes from a parsed element
// (no more icons than incidents, cameras, sites, lights and points parsed)
// and holds exactly one reservation of the layer, as does every lead point
// mark and destination name; every road-name arc ("version", "route_count",
// "shape_%d", "name_%d", "index_%d") has one point and one angle per glyph
// and one reservation per glyph, and its key holds one texture reference;
// every jam with pieces has one draw info and one key list, its keys running
// on from 0 inside its index count; ClearLayer leaves the layer no
// reservation, and the layer's destruction gives back every block.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "support/fuzz_check.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kView = 512;
constexpr int kOwner = 3;

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

// Every style id is a 4 x 4 icon made in memory.
class AnyIcon : public IVStyleInterface {
public:
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    AnyIcon() {
        icon.nKind = 0;
        icon.nOne = 1;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (kind != MAPDIS_FONT || (id != 60347 && id != 60348)) return nullptr;
        font.nKind = MAPDIS_FONT;
        font.nId = id;
        font.nSize = 16;
        return &font;
    }
    void* GetPointDrawParam(int id) override {
        icon.nId = id;
        icon.strImage.Format("icon%d", id & 7);
        return &icon;
    }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        if (!image) image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 4, 4);
        image->AllocPixels();
        std::memset(image->GetPixels(), 200, 4 * 4 * 4);
        return 1;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;
};

int Count(const CVBundle& b, const char* key) {
    const CVArray<CVBundle>* a = b.GetBundleArray(CVString(key));
    return a ? a->GetSize() : 0;
}

std::shared_ptr<_tavmo_vi::RenderEngine>& Engine() {
    static auto* e = new std::shared_ptr<_tavmo_vi::RenderEngine>(
        _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView));
    return *e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle reply;
    if (!reply.InitWithString(CVString(text.c_str()))) return 0;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = Engine();
    FUZZ_CHECK(engine && engine->m_camera);
    // Printable text measures without a host: 0.6 x 16 px a unit.
    static const bool measured = [] {
        for (unsigned short c = 32; c < 127; ++c)
            _tavmo_vi::vi_map::FontSizeCache::GetInstance()->InsertChar(c, 16, 0, {9.6f, 16.0f});
        return true;
    }();
    (void)measured;
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
    const long live = CVMem::LiveBlocks();
    {
        AnyIcon style;
        _tavmo_framework::CollisionControl cc;
        CLableMasker masker;
        auto* layer = VNew<CRouteIconLayer>(1, __FILE__, __LINE__);
        FUZZ_CHECK(layer != nullptr);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetDataCallBackFunc(&Answer);
        layer->SetCollisionControl(&cc, kOwner);
        CMapStatus status;
        status.level = reply.ContainsKey(CVString("level")) ? 14.0f + (reply.GetInt(CVString("level")) & 7) : 18.0f;
        status.centerX = 1000000.0;
        status.centerY = 500000.0;
        const int half = static_cast<int>(kView * std::pow(2.0, 18.0 - status.level));
        status.geoBound[0] = CVPoint(1000000 - half, 500000 - half);
        status.geoBound[1] = CVPoint(1000000 - half, 500000 + half);
        status.geoBound[2] = CVPoint(1000000 + half, 500000 + half);
        status.geoBound[3] = CVPoint(1000000 + half, 500000 - half);
        status.screenRect = CVRect(0, 0, kView, kView);
        status.naviStatus.words[1] = 1 + (reply.GetInt(CVString("mode")) & 3);
        Reply() = reply;
        // A route count out of bounds refuses the reply (the shown buffer
        // stays, empty here); every other reply makes a pass.
        const int routes = reply.GetInt(CVString("route_count"));
        const bool refused =
            reply.GetInt(CVString("version")) != 0 && (routes < 0 || routes > RouteNameCache::kMaxRoutes);
        FUZZ_CHECK(layer->CaluateMask(status, &masker, 1) == (refused ? 0 : 1));
        int flag = 0;
        CRouteIconData* shown = nullptr;
        {
            CVMutexLock lock(layer->DataControl().Mutex());
            shown = static_cast<CRouteIconData*>(layer->DataControl().GetShowData(status, flag));
        }
        FUZZ_CHECK(shown != nullptr);
        const int points = static_cast<int>(layer->Entrances().size() + layer->Exits().size());
        const int parsed = static_cast<int>(layer->Incidents().size()) + Count(reply, "camera") +
                           Count(reply, "emphasizing_camera") + Count(reply, "Construction") + Count(reply, "light") +
                           points;
        const int placed = static_cast<int>(shown->icons.size() + shown->dripIcons.size());
        FUZZ_CHECK(placed <= parsed);
        int glyphs = 0;
        for (const auto& entry : shown->routeNameArcs) {
            const _tavmo_framework::sArcMark& arc = entry.second;
            FUZZ_CHECK(arc.textKey.Compare(entry.first) == 0);
            FUZZ_CHECK(arc.glyphPos.GetSize() == arc.text.GetLength());
            FUZZ_CHECK(arc.glyphAngle.GetSize() == arc.text.GetLength());
            const ImageTextrueRes* res = layer->GetImageFromGroup(entry.first);
            FUZZ_CHECK(res != nullptr && res->refCount == 1);
            glyphs += arc.glyphPos.GetSize();
        }
        FUZZ_CHECK(layer->DestNames().size() <= 1 && shown->destNameDrawInfos.size() <= layer->DestNames().size());
        const int marks = static_cast<int>(shown->destNameDrawInfos.size()) +
                          !shown->leadPointName.textureKey.IsEmpty() + !shown->leadPointPopup.imageKey.IsEmpty() +
                          !shown->leadPointLabel.bubbleKey.IsEmpty();
        FUZZ_CHECK(static_cast<int>(cc.GetMaskRects(kOwner).size()) == placed + glyphs + marks);
        size_t withPieces = 0;
        for (const TrafficJamRoad& j : layer->JamRoads()) withPieces += j.roads.empty() ? 0 : 1;
        FUZZ_CHECK(shown->jamRoadDrawInfos.size() == withPieces && shown->jamDrawKeys.size() == withPieces);
        for (size_t i = 0; i < withPieces; ++i) {
            const TrafficJamRoadDrawInfo& info = shown->jamRoadDrawInfos[i];
            const unsigned bytes = info.indexType == _tavmo_vi::eIndexUInt32 ? 4u : 2u;
            const long long indices = info.indexBuffer ? info.indexBuffer->getBufferLength() / bytes : 0;
            long long end = 0;
            for (const tagDrawKey& k : shown->jamDrawKeys[i]) {
                FUZZ_CHECK(k.nFirstVertex == end && k.nVertexCount > 0);
                end += k.nVertexCount;
            }
            FUZZ_CHECK(end == indices);
        }
        layer->ClearLayer();
        FUZZ_CHECK(cc.GetMaskRects(kOwner).empty());
        layer->SetCollisionControl(nullptr, 0);
        FUZZ_CHECK(layer->Release() == 0);
        Reply().Clear();
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
