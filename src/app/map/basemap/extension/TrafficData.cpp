#include "app/map/basemap/extension/TrafficData.h"

#include <cmath>

#include "app/map/basemap/extension/ExtDraw.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VGeoAlgo.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {

using Link = CVArray<_VPointF3>;

Link* NewLink() { return VNew<Link>(1, __FILE__, __LINE__); }

// Index count of a keyed section of k points (see CalculateRoute).
int SectionIndices(int k, bool first, bool last) {
    if (first && last) return k >= 2 ? 12 * k - 18 : 0;
    if (first) return k == 2 ? 6 : (k > 2 ? 12 * k - 24 : 0);
    if (last) return 12 * k + 6;
    return 12 * k;
}

// A mark coordinate as an integer, truncated toward zero and held inside
// the int range (coordinates from the JSON can sum beyond it).
int ToInt(float v) {
    if (!(v == v)) return 0;
    constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
    if (v >= kLimit) return static_cast<int>(kLimit);
    if (v <= -kLimit) return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

}  // namespace

TrafficData::~TrafficData() { Release(); }

void TrafficData::ParserTrafficJSONData(const cJSON* root) {
    if (!root || !cJSON_IsArray(root)) return;
    for (const cJSON* route = cJSON_GetFirstChild(root); route; route = cJSON_GetNext(route)) {
        if (!cJSON_IsObject(route)) continue;
        const cJSON* roads = cJSON_GetObjectItem(route, "road");
        if (!cJSON_IsArray(roads) || cJSON_GetArraySize(roads) < 1) continue;
        for (const cJSON* road = cJSON_GetFirstChild(roads); road; road = cJSON_GetNext(road)) {
            if (!cJSON_IsObject(road)) continue;
            const cJSON* links = cJSON_GetObjectItem(road, "links");
            if (!cJSON_IsArray(links)) continue;
            RouteTraffic traffic;
            for (const cJSON* link = cJSON_GetFirstChild(links); link; link = cJSON_GetNext(link)) {
                if (!cJSON_IsObject(link)) continue;
                const cJSON* points = cJSON_GetObjectItem(link, "points");
                if (!cJSON_IsArray(points) || cJSON_GetArraySize(points) % 2 != 0) continue;
                const cJSON* style = cJSON_GetObjectItem(link, "style");
                if (!cJSON_IsNumber(style) || !(style->valuedouble > 0.0)) continue;
                Link* arr = NewLink();
                if (!arr) continue;
                float x = 0.0f, y = 0.0f;
                for (const cJSON* a = cJSON_GetFirstChild(points); a; a = cJSON_GetNext(a)) {
                    const cJSON* b = cJSON_GetNext(a);
                    if (!b) break;
                    if (cJSON_IsNumber(a) && cJSON_IsNumber(b)) {
                        x += static_cast<float>(a->valueint);
                        y += static_cast<float>(b->valueint);
                        arr->Add(_VPointF3{x, y, 0.0f});
                    }
                    a = b;
                }
                // A style of 2^32 or more saturates.
                const uint32_t id = style->valuedouble >= 4294967295.0 ? 0xFFFFFFFFu
                                                                       : static_cast<uint32_t>(style->valuedouble);
                // A link without a point draws nothing: it is dropped like a bad one.
                if (id == 0 || arr->GetSize() == 0 || traffic.m_arrLink.Add(arr) < 0) {
                    VDelete(arr);
                    continue;
                }
                if (traffic.m_arrStyle.Add(id) < 0) {
                    traffic.m_arrLink.RemoveAt(traffic.m_arrLink.GetSize() - 1);
                    VDelete(arr);
                }
            }
            if (m_arrRouteTraffic.Add(RouteTraffic()) < 0) {
                for (int i = 0; i < traffic.m_arrLink.GetSize(); ++i) VDelete(traffic.m_arrLink[i]);
                continue;
            }
            RouteTraffic& stored = m_arrRouteTraffic[m_arrRouteTraffic.GetSize() - 1];
            stored.m_arrLink.Swap(traffic.m_arrLink);
            stored.m_arrStyle.Swap(traffic.m_arrStyle);
        }
    }
}

int TrafficData::CopySrcData(const TrafficData& src) {
    if (src.m_arrRouteTraffic.GetSize() == 0) return 0;
    Release();
    if (!m_arrRouteTraffic.SetSize(src.m_arrRouteTraffic.GetSize())) return 0;
    for (int r = 0; r < src.m_arrRouteTraffic.GetSize(); ++r) {
        const RouteTraffic& from = src.m_arrRouteTraffic[r];
        RouteTraffic& to = m_arrRouteTraffic[r];
        for (int l = 0; l < from.m_arrLink.GetSize(); ++l) {
            if (!from.m_arrLink[l]) continue;
            Link* copy = NewLink();
            if (!copy) continue;
            *copy = *from.m_arrLink[l];
            if (to.m_arrLink.Add(copy) < 0 || to.m_arrStyle.Add(from.m_arrStyle[l]) < 0) {
                if (to.m_arrLink.GetSize() > to.m_arrStyle.GetSize()) to.m_arrLink.RemoveAt(to.m_arrLink.GetSize() - 1);
                VDelete(copy);
            }
        }
    }
    return 1;
}

void TrafficData::RemoveSamePoint() {
    for (int r = 0; r < m_arrRouteTraffic.GetSize(); ++r) {
        RouteTraffic& road = m_arrRouteTraffic[r];
        if (road.m_arrLink.GetSize() == 0 || !road.m_arrLink[0]) continue;
        _VPointF3 last = {0.0f, 0.0f, 0.0f};
        if (road.m_arrLink[0]->GetSize() > 0) last = (*road.m_arrLink[0])[road.m_arrLink[0]->GetSize() - 1];
        for (int l = 1; l < road.m_arrLink.GetSize(); ++l) {
            Link* link = road.m_arrLink[l];
            if (!link) continue;
            if (link->GetSize() > 0) {
                const _VPointF3& f = (*link)[0];
                if (std::fabs(static_cast<double>(f.x - last.x)) < 1e-6 &&
                    std::fabs(static_cast<double>(f.y - last.y)) < 1e-6 &&
                    std::fabs(static_cast<double>(f.z - last.z)) < 1e-6)
                    link->RemoveAt(0);
            }
            if (link->GetSize() > 0) last = (*link)[link->GetSize() - 1];
        }
    }
}

void TrafficData::CalculateRoute(CMapStatus& status) {
    if (!m_pBaseLayer) return;
    std::shared_ptr<RenderEngine> engine = m_pBaseLayer->GetRenderEngine();
    if (!engine) return;
    ReleaseData();
    RemoveSamePoint();
    const float level = status.level;
    const int l = level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
    const double scale = std::pow(2.0, 18.0 - l);
    // A density of 0 gives a step of 0: no smoothing.
    const float tolerance = std::min(2.0f, static_cast<float>(1.0 / (scale / static_cast<double>(status.dpiScale))));
    // The origin: the first point of the first road that has one.
    bool haveOrigin = false;
    for (int r = 0; r < m_arrRouteTraffic.GetSize() && !haveOrigin; ++r) {
        const RouteTraffic& road = m_arrRouteTraffic[r];
        for (int k = 0; k < road.m_arrLink.GetSize() && !haveOrigin; ++k) {
            if (road.m_arrLink[k] && road.m_arrLink[k]->GetSize() > 0) {
                const _VPointF3& p = (*road.m_arrLink[k])[0];
                m_origin[0] = p.x;
                m_origin[1] = p.y;
                m_origin[2] = p.z;
                haveOrigin = true;
            }
        }
    }
    if (!haveOrigin) return;
    IVStyleInterface* style = m_pBaseLayer->GetStyle();
    const EMAPSCENE scene = m_pBaseLayer->GetSceneMode();
    ExtStripBuilder builder;
    int global = 0;
    for (int r = 0; r < m_arrRouteTraffic.GetSize(); ++r) {
        const RouteTraffic& road = m_arrRouteTraffic[r];
        CVArray<tagMarkPoint> marks, smoothed;
        CVArray<uint32_t> styles;
        for (int k = 0; k < road.m_arrLink.GetSize(); ++k) {
            const Link* link = road.m_arrLink[k];
            if (!link || link->GetSize() == 0) continue;
            for (int i = 0; i < link->GetSize(); ++i) {
                const _VPointF3& p = (*link)[i];
                marks.Add(tagMarkPoint{p.x - m_origin[0], p.y - m_origin[1], p.z - m_origin[2],
                                       i == link->GetSize() - 1 ? 1 : 0});
            }
            styles.Add(road.m_arrStyle[k]);
        }
        const CVArray<tagMarkPoint>& use = BerzierSoomthSimpleLine(marks, smoothed, tolerance) ? smoothed : marks;
        const int n = use.GetSize();
        if (n < 2) continue;
        CVArray<_VPoint3> points;
        CVArray<int> ends;
        if (!points.SetSize(n)) continue;
        for (int i = 0; i < n; ++i) {
            points[i] = _VPoint3{ToInt(use[i].x), ToInt(use[i].y), ToInt(use[i].z)};
            if (use[i].flag == 1) ends.Add(i);
        }
        if (ends.GetSize() > 0 && ends[ends.GetSize() - 1] < n - 1) ends[ends.GetSize() - 1] = n - 1;
        int offset = global;
        int previous = -1;
        float textureHeight = 1.0f;
        for (int i = 0; i < ends.GetSize(); ++i) {
            if (i >= styles.GetSize() || !style) break;
            const auto* line = static_cast<const tagMapDisLineStyle*>(
                style->GetResParam(styles[i], static_cast<unsigned>(l), MAPDIS_LINE, scene));
            if (!line) continue;
            const CVString image = line->strImage.IsEmpty() ? line->strImage2 : line->strImage;
            tagMapDisIconStyle named;
            named.nKind = MAPDIS_ICON;
            named.strImage = image;
            named.nOne = 1;
            ImageTextrueRes* res = m_pBaseLayer->AddTextrueToGroup(image, &named, nullptr, scene);
            if (!res) continue;
            const int count =
                SectionIndices(ends[i] - previous, previous == -1, i == ends.GetSize() - 1);
            tagExtLayerDrawKey key;
            SplitColour(line->clrLine, key.color);
            key.strTexture = image;
            key.fValue = static_cast<float>(res->width);
            key.nFirstIndex = offset;
            key.nIndexCount = count;
            m_arrDrawKey.Add(key);
            offset += count;
            previous = ends[i];
            textureHeight = static_cast<float>(res->height);
        }
        const float imageWidth = m_arrDrawKey.GetSize() > 0 ? m_arrDrawKey[0].fValue : 1.0f;
        builder.BuildRun(points.GetData(), n, textureHeight * static_cast<float>(scale),
                         0.5f * static_cast<float>(scale) * imageWidth, ExtStripBuilder::kRepeat, global, nullptr);
        global += 12 * n - 18;
    }
    m_nIndexTotal = builder.TotalIndices();
    builder.Upload(*engine, false, m_batches);
}

int TrafficData::Draw(CMapStatus& status, DRAW_TYPE) {
    if (m_arrDrawKey.GetSize() == 0 || !m_pBaseLayer) return 0;
    std::shared_ptr<RenderEngine> engine = m_pBaseLayer->GetRenderEngine();
    if (!engine) return 0;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !engine->m_camera) return 1;
    if (!m_renderStates.pipeline)
        m_renderStates.pipeline = engine->createRenderPipelineWithDescriptor(ExtBlendPipeline(eKShaderPositionTexture));
    if (!m_mvpUniform) m_mvpUniform = engine->createUniformBufferWithSize(64);
    if (!m_renderStates.pipeline || !m_mvpUniform) return 1;
    render->setRenderStatus(m_renderStates);
    std::shared_ptr<TextureSampler> sampler =
        engine->createSamplerWithDescriptor(ExtSampler(eWrapClampToEdge, eWrapRepeat));
    for (const ExtStripBatch& batch : m_batches) {
        if (!batch.vertexBuffer || !batch.texCoordBuffer || !batch.indexBuffer) continue;
        SetModelMatrix(*engine, status, static_cast<double>(m_origin[0]) + batch.origin.x,
                       static_cast<double>(m_origin[1]) + batch.origin.y, *m_mvpUniform);
        render->setVertexBuffer(batch.vertexBuffer, 0);
        render->setVertexBuffer(batch.texCoordBuffer, 1);
        render->setVertexUniformBuffer(m_mvpUniform, 2);
        for (int k = 0; k < m_arrDrawKey.GetSize(); ++k) {
            const tagExtLayerDrawKey& key = m_arrDrawKey[k];
            std::vector<std::pair<int, int>> draws = MapIndexRange(batch, key.nFirstIndex, key.nIndexCount);
            if (draws.empty()) continue;
            ImageTextrueRes* res = m_pBaseLayer->GetImageFromGroup(key.strTexture);
            if (!res) continue;
            std::shared_ptr<RenderTexture> texture = res->texture;
            if (!texture) {
                ImageTextrueRes* attached = m_pBaseLayer->AttachImageToGroup(key.strTexture, res->image, false);
                texture = attached ? attached->texture : nullptr;
            }
            if (!texture || !texture->isTextureValid()) continue;
            render->setTextureAndSampler(texture, sampler, 0);
            for (const auto& d : draws)
                render->drawIndexedPrimitives(ePrimitiveTriangles, d.second, eIndexUInt16, batch.indexBuffer, d.first);
        }
    }
    return 1;
}

void TrafficData::Release() {
    for (int r = 0; r < m_arrRouteTraffic.GetSize(); ++r) {
        RouteTraffic& road = m_arrRouteTraffic[r];
        for (int l = 0; l < road.m_arrLink.GetSize(); ++l) VDelete(road.m_arrLink[l]);
        road.m_arrLink.RemoveAll();
        road.m_arrStyle.RemoveAll();
    }
    m_arrRouteTraffic.RemoveAll();
    ReleaseData();
}

void TrafficData::ReleaseData() {
    m_batches.clear();
    m_arrDrawKey.RemoveAll();
    m_arrPoint.RemoveAll();
    m_nIndexTotal = 0;
}

}  // namespace _tavmo_framework
