// Car navigation replies: bytes as the JSON text of the host's reply to the
// layer's request, over a layer holding one route of version 1. Either the
// reply's version is taken (as many origin lists and cached routes as it
// announces, every cached route with vertex arrays of one length) or the
// route model stays as it was. The reply's "guidanceline" filled into a data
// buffer (every line style plain) gives a band with one texture pair per
// vertex and every index below the vertex count. The jam index holds at most
// 16 routes, each jam's events taken from the reply's groups keyed by that
// jam; the ambulance is placed only with a time and an ordered range, the
// forecast car shown only when the reply has one; a tap near the routes
// answers 0 or a bundle with "navi". ClearLayer then empties the model, and
// the layer's destruction gives back every block it took.
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleInterface.h"
#include "mapfakes/bare_mapbase.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    bundle = Reply();
    return 1;
}

const char kBase[] =
    "{\"version\":1,\"count\":1,\"shape_0\":[100000000,50000000,0,100020000,50000000,0],"
    "\"index_0\":[0,1],\"style_0\":[0,1,5],\"node_0\":[1,2,3,4]}";

std::vector<int> RouteModelOf(CZCarNavigationLayer& layer) {
    std::vector<int> out{layer.RouteVersion(), static_cast<int>(layer.OriginShapes().size())};
    for (const auto& r : layer.OriginShapes())
        for (const _VPoint3& p : r) out.insert(out.end(), {p.x, p.y, p.z});
    for (const auto& r : layer.OriginIndices()) out.insert(out.end(), r.begin(), r.end());
    return out;
}

int Load(CZCarNavigationLayer& layer, CMapStatus& status) {
    layer.SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    return layer.Req(status);
}

// Every line style plain: 4 px wide, opaque red.
class PlainLines : public IVStyleInterface {
public:
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetLineDrawParam(int) override { return &m_line; }

private:
    _tavmo_vi::tagLineStyle m_line{1, 0xFF0000FFu, 4, 0, 1.0f, 0, 0, 0};
};

void CheckGuidance(CZCarNavigationLayer& layer, CVBundle& reply, CMapStatus& status) {
    CZCarNavigationData d;
    d.m_pOwnerLayer = &layer;
    d.GetNaviGuidanceLineData(reply);
    d.CalculateLine(status);
    FUZZ_CHECK(d.guidanceDataset.m_elements.GetSize() <= 1);
    if (d.guidanceDataset.m_elements.GetSize() == 1)
        FUZZ_CHECK(d.guidanceDataset.m_elements[0].m_geoPt3D.GetPointCount() <= CZCarNavigationData::kMaxGuidancePoints);
    FUZZ_CHECK(d.guidanceTexCoords.GetSize() == 2 * d.guidanceVertices.GetSize());
    for (int i = 0; i < d.guidanceIndices.GetSize(); ++i)
        FUZZ_CHECK(static_cast<int>(d.guidanceIndices[i]) < d.guidanceVertices.GetSize());
    d.Release();
}

// A 1080 x 1920 view at level 18 over (1000000, 500000), one unit a pixel.
class TapMap : public BareMapbase {
public:
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        out = CVPoint(p.x - 1000000 + 540, 960 - (p.y - 500000));
        return 1;
    }
    CMapStatus GetMapStatus(int) override {
        CMapStatus s;
        s.level = 18.0f;
        s.centerX = 1000000.0;
        s.centerY = 500000.0;
        s.screenRect = CVRect(0, 0, 1080, 1920);
        s.geoBound[0] = CVPoint(1000000 - 540, 500000 - 960);
        s.geoBound[1] = CVPoint(1000000 - 540, 500000 + 960);
        s.geoBound[2] = CVPoint(1000000 + 540, 500000 + 960);
        s.geoBound[3] = CVPoint(1000000 + 540, 500000 - 960);
        return s;
    }
};

void CheckJamsAndMarks(CZCarNavigationLayer& layer, const CVBundle& reply) {
    const std::vector<CVString> md5 = layer.RouteMD5s();
    FUZZ_CHECK(md5.size() <= static_cast<size_t>(CZCarNavigationLayer::kMaxJamRoutes));
    for (int i = 0; i < static_cast<int>(md5.size()); ++i) {
        const std::vector<RouteJamInfo> jams = layer.Jams(i);
        if (jams.empty()) continue;
        CVString jk, uk;
        jk.Format("jam_%d", i);
        uk.Format("ugc_%d", i);
        const CVArray<double>* jam = reply.GetDoubleArray(jk);
        const CVArray<double>* ugc = reply.GetDoubleArray(uk);
        FUZZ_CHECK(jam && ugc && static_cast<int>(jams.size()) * 4 == jam->GetSize());
        size_t events = 0;
        for (size_t j = 0; j < jams.size(); ++j) {
            FUZZ_CHECK(jams[j].jamIndex == static_cast<int>((*jam)[static_cast<int>(4 * j + 2)]));
            // Each event comes from a group of the reply keyed by its jam.
            for (const JamUgcEvent& e : jams[j].ugcEvents) {
                bool found = false;
                for (int g = 0; g + 3 < ugc->GetSize() && !found; g += 4)
                    found = (*ugc)[g] == static_cast<double>(jams[j].jamIndex) &&
                            static_cast<int>((*ugc)[g + 1]) == e.vt &&
                            static_cast<int>((*ugc)[g + 2]) == e.validToShapeIndex;
                FUZZ_CHECK(found);
                ++events;
            }
        }
        FUZZ_CHECK(static_cast<int>(4 * events) <= ugc->GetSize());
    }
    const CZCarNavigationLayer::AmbulanceState a = layer.Ambulance();
    if (a.distance >= 0.0) FUZZ_CHECK(a.time > 0 && a.startIndex >= 0 && a.startIndex <= a.endIndex);
    FUZZ_CHECK(layer.ForecastCarValid() == (reply.GetBundle(CVString("fore_car")) ? 1 : 0));
}

void CheckTaps(CZCarNavigationLayer& layer) {
    TapMap map;
    layer.SetMapControl(&map);
    layer.Show(1);
    layer.SetClickable(1);
    // The filled buffer becomes the shown one, as a frame would switch it in.
    CMapStatus status = map.GetMapStatus(0);
    int waiting = 0;
    layer.DataControl().GetShowData(status, waiting);
    const CVPoint taps[3] = {CVPoint(1000000, 500000), CVPoint(1000100, 500030), CVPoint(999500, 499990)};
    for (CVPoint tap : taps) {
        CVBundle result;
        if (layer.GetNearlyObjID(result, tap, 0)) FUZZ_CHECK(result.GetBool(CVString("navi")));
        else FUZZ_CHECK(result.IsEmpty());
    }
    layer.SetMapControl(nullptr);
}

bool SameLengths(const RouteData& r) {
    const size_t n = r.shapes.size();
    return r.shapeIndices.size() == n && r.normals.size() == n && r.styles.size() == n && r.distances.size() == n &&
           r.segmentRects.size() == n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CVBundle reply;
    if (!reply.InitWithString(CVString(text.c_str()))) return 0;
    const long live = CVMem::LiveBlocks();
    {
        auto* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
        FUZZ_CHECK(layer != nullptr);
        layer->AddRef();
        layer->SetDataCallBackFunc(&Answer);
        CMapStatus status;
        status.level = 16.4f;
        status.centerX = 1000000.0;
        status.centerY = 500000.0;
        FUZZ_CHECK(Reply().InitWithString(CVString(kBase)));
        FUZZ_CHECK(Load(*layer, status) == 1);
        const std::vector<int> before = RouteModelOf(*layer);

        Reply() = reply;
        Load(*layer, status);
        const int version = reply.GetInt(CVString("version"));
        if (layer->RouteVersion() != before[0]) {
            FUZZ_CHECK(layer->RouteVersion() == version);
            const int count = reply.GetInt(CVString("count"));
            FUZZ_CHECK(count >= 0 && count <= CZCarNavigationLayer::kMaxRoutes);
            FUZZ_CHECK(static_cast<int>(layer->OriginShapes().size()) == count);
            const std::vector<int> keys = layer->CachedKeys();
            FUZZ_CHECK(!keys.empty() && keys.back() == 20);
            for (int key : keys) {
                const RouteList routes = layer->CachedRoutes(key);
                FUZZ_CHECK(static_cast<int>(routes.size()) == count);
                for (const auto& r : routes) FUZZ_CHECK(r && SameLengths(*r));
            }
        } else {
            FUZZ_CHECK(RouteModelOf(*layer) == before);
        }
        CheckJamsAndMarks(*layer, reply);
        CheckTaps(*layer);
        PlainLines lines;
        layer->AttachSytleMan(&lines);
        CheckGuidance(*layer, reply, status);
        layer->AttachSytleMan(nullptr);
        layer->ClearLayer();
        FUZZ_CHECK(layer->RouteVersion() == 0 && layer->OriginShapes().empty() && layer->CachedKeys().empty());
        FUZZ_CHECK(layer->Release() == 0);
        Reply().Clear();
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
