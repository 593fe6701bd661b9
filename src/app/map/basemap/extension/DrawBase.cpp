#include "app/map/basemap/extension/DrawBase.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "app/map/basemap/extension/ExtDraw.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

int LineTextureStyleId(const tagLineStyle& style) { return style.nDashStyle; }

bool ElementLineLook(CBaseLayer* layer, const CGeoElement3D& element, uint32_t& colour, int& width,
                     int& textureStyle) {
    const Attribute& a = element.m_attr;
    textureStyle = 0;
    if (a.m_nNormalStyle != 0) {
        IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
        const auto* line = style ? static_cast<const tagLineStyle*>(style->GetLineDrawParam(a.m_nNormalStyle)) : nullptr;
        if (!line) return false;
        colour = line->clrLine;
        width = line->nWeight;
        textureStyle = LineTextureStyleId(*line);
        return true;
    }
    colour = static_cast<uint32_t>(a.m_nColor);
    width = a.m_nWidth;
    return true;
}

// --- CLine ---------------------------------------------------------------------------

float CLine::GetRotateAngle(int x0, int y0, int x1, int y1, int x2, int y2) {
    auto angle = [](float dx, float dy) -> double {
        if (std::fabs(dx) < 1e-7f) return dy > 0.0f ? 90.0 : -90.0;
        return std::atan(static_cast<double>(dy / dx)) * 180.0 / 3.1415926535897;
    };
    auto d = [](int to, int from) { return static_cast<float>(static_cast<long long>(to) - from); };
    const double a = angle(d(x1, x0), d(y1, y0));
    const double b = angle(d(x2, x0), d(y2, y0));
    return static_cast<float>(a - b);
}

int CLine::AppendParts(const CGeoElement3D& element) {
    const CComplexPt3D& geo = element.m_geoPt3D;
    int added = 0;
    for (int p = 0; p < geo.GetPartSize(); ++p) {
        const CVArray<_VPoint3>* part = geo.GetPart(p);
        if (!part || part->GetSize() == 0) continue;
        int from = 0;
        if (m_arrPoint.GetSize() > 0) {
            const _VPoint3& last = m_arrPoint[m_arrPoint.GetSize() - 1];
            if ((*part)[0].x == last.x && (*part)[0].y == last.y) from = 1;
        }
        for (int i = from; i < part->GetSize(); ++i) {
            if (m_arrPoint.Add((*part)[i]) < 0) return added;
            ++added;
        }
    }
    return added;
}

void CLine::SetData(CGeoElement3D& element, CBaseLayer* layer, int continueRun) {
    if (element.m_geoPt3D.GetType() != 2) return;
    uint32_t colour = 0;
    int width = 0, textureStyle = 0;
    if (!ElementLineLook(layer, element, colour, width, textureStyle)) return;
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    if (!style) return;
    const double scale = std::pow(2.0, 18.0 - static_cast<double>(m_mapStatus.level));
    tagExtLayerDrawKey key;
    const Attribute& a = element.m_attr;
    ImageTextrueRes* main = nullptr;
    if (a.m_nNormalStyle != 0 || a.m_nColor == 0) {
        auto* mainStyle = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(textureStyle));
        const auto* focusLine = static_cast<const tagLineStyle*>(style->GetLineDrawParam(a.m_nFocusStyle));
        if (!mainStyle || !focusLine) return;
        main = layer->AddTextrueToGroup(mainStyle->strImage, mainStyle, nullptr, static_cast<EMAPSCENE>(0));
        if (!main) return;
        key.strTexture = mainStyle->strImage;
        if (auto* focus = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(LineTextureStyleId(*focusLine)))) {
            if (layer->AddTextrueToGroup(focus->strImage, focus, nullptr, static_cast<EMAPSCENE>(0)))
                key.strFocusTexture = focus->strImage;
        }
        SplitColour(0xFFFFFFFFu, key.color);
    } else {
        auto* smooth = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kSmoothTextureStyle));
        if (!smooth) return;
        main = layer->AddTextrueToGroup(smooth->strImage, smooth, nullptr, static_cast<EMAPSCENE>(0));
        if (!main) return;
        key.strTexture = key.strRecordTexture = smooth->strImage;
        if (auto* arrow = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kArrowTextureStyle))) {
            if (layer->AddTextrueToGroup(arrow->strImage, arrow, nullptr, static_cast<EMAPSCENE>(0)))
                key.strOverlayTexture = arrow->strImage;
        }
        SplitColour(colour, key.color);
    }
    element.m_attr.m_strText = key.strTexture;
    element.m_attr.m_strText2 = key.strFocusTexture;
    m_fHalfWidth = static_cast<float>(scale * width);
    m_fTextureLength = static_cast<float>(scale * main->height);
    if (!(m_fHalfWidth > 0.0f) || !std::isfinite(m_fHalfWidth) || !(m_fTextureLength > 0.0f) ||
        !std::isfinite(m_fTextureLength)) {
        CVLog::Log(kLogWarn, "CLine::SetData: element %d skipped, width or texture length not positive", a.m_nIn);
        return;
    }
    if (!continueRun && m_arrPoint.GetSize() > 0) m_arrRunStart.Add(m_arrPoint.GetSize());
    const int first = m_arrPoint.GetSize();
    const int added = AppendParts(element);
    if (added == 0) return;
    key.nElementId = a.m_nIn;
    m_nDataSize += added * 12;
    m_arrDrawKey.Add(key);
    m_arrKeyPoint.Add(first);
}

void CLine::GenerateTriangleVertex() {
    if (!m_pLayer || m_arrPoint.GetSize() == 0) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return;
    m_batches.clear();
    ExtStripBuilder builder;
    // Runs in order; each key's range is recorded as its run is built.
    const int n = m_arrPoint.GetSize();
    int keyIndex = 0;
    int base = 0;
    for (int run = 0; run <= m_arrRunStart.GetSize(); ++run) {
        const int a = run == 0 ? 0 : m_arrRunStart[run - 1];
        const int b = run < m_arrRunStart.GetSize() ? m_arrRunStart[run] : n;
        if (b - a < 2) continue;
        builder.BuildRun(&m_arrPoint[a], b - a, m_fTextureLength, m_fHalfWidth, ExtStripBuilder::kFixed, base, nullptr);
        for (; keyIndex < m_arrKeyPoint.GetSize() && m_arrKeyPoint[keyIndex] < b; ++keyIndex) {
            const int p0 = std::max(m_arrKeyPoint[keyIndex], a + 1) - a;
            const int p1 = (keyIndex + 1 < m_arrKeyPoint.GetSize() ? std::min(m_arrKeyPoint[keyIndex + 1], b) : b) - a;
            if (p1 <= p0) continue;
            const int from = 12 * (p0 - 1) - (p0 >= 2 ? 6 : 0);
            m_arrDrawKey[keyIndex].nFirstIndex = base + from;
            m_arrDrawKey[keyIndex].nIndexCount = 12 * (p1 - 1) - 6 - from;
        }
        base += 12 * (b - a) - 18;
    }
    builder.Upload(*engine, false, m_batches);
    if (!m_batches.empty()) m_origin = m_batches[0].origin;
}

void CLine::DrawTriangle(CBaseLayer* layer, CMapStatus& status) {
    if (!m_pLayer || !layer || m_batches.empty()) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    if (!m_lineStates.pipeline)
        m_lineStates.pipeline = engine->createRenderPipelineWithDescriptor(ExtBlendPipeline(eKShaderPositionPureColor));
    if (!m_mvpUniform) m_mvpUniform = engine->createUniformBufferWithSize(64);
    if (!m_colorUniform) m_colorUniform = engine->createUniformBufferWithSize(16);
    if (!m_lineStates.pipeline || !m_mvpUniform || !m_colorUniform) return;
    render->setRenderStatus(m_lineStates);
    std::shared_ptr<TextureSampler> sampler = engine->createSamplerWithDescriptor(ExtSampler(eWrapRepeat, eWrapRepeat));
    IVMapbaseInterface* map = m_pLayer->GetMapControl();
    for (const ExtStripBatch& batch : m_batches) {
        if (!batch.vertexBuffer || !batch.texCoordBuffer || !batch.indexBuffer) continue;
        SetModelMatrix(*engine, status, batch.origin.x, batch.origin.y, *m_mvpUniform);
        render->setVertexBuffer(batch.vertexBuffer, 0);
        render->setVertexBuffer(batch.texCoordBuffer, 1);
        render->setVertexUniformBuffer(m_mvpUniform, 2);
        for (int k = 0; k < m_arrDrawKey.GetSize(); ++k) {
            const tagExtLayerDrawKey& key = m_arrDrawKey[k];
            std::shared_ptr<RenderTexture> texture;
            std::shared_ptr<TextureSampler> use = sampler;
            if (key.strTexture.IsEmpty()) {
                if (map) {
                    texture = map->GetDefaultTexture();
                    use = map->GetDefaultSampler();
                }
            } else {
                texture = GroupTexture(*layer, key.strTexture);
            }
            if (!texture || !use || !texture->isTextureValid()) continue;
            SingleColor_Frag_Uniforms colour{};
            std::copy(key.color, key.color + 4, colour.u_color);
            m_colorUniform->updateUniforms(&colour);
            m_colorUniform->syncUniformData();
            render->setFragmentUniformBuffer(m_colorUniform, 0);
            render->setTextureAndSampler(texture, use, 0);
            for (const auto& d : MapIndexRange(batch, key.nFirstIndex, key.nIndexCount))
                render->drawIndexedPrimitives(ePrimitiveTriangles, d.second, eIndexUInt16, batch.indexBuffer, d.first);
        }
    }
}

void CLine::Clear() {
    m_arrDrawKey.RemoveAll();
    m_arrPoint.RemoveAll();
    m_arrRunStart.RemoveAll();
    m_arrKeyPoint.RemoveAll();
    m_nDataSize = 0;
    m_batches.clear();
}

// --- CDashLine -------------------------------------------------------------------------

void PlaceDashes(const CVArray<_VPoint3>& points, const CVArray<int>& runStarts, float q, std::vector<ExtDash>& dashes,
                 std::vector<std::pair<int, int>>& runBreaks, size_t maxDashes) {
    const int n = points.GetSize();
    if (n < 2 || !(q > 0.0f) || !std::isfinite(q)) return;
    auto f = [](const _VPoint3& p) { return _VPointF3{static_cast<float>(p.x), static_cast<float>(p.y), 0.0f}; };
    _VPointF3 s = f(points[0]);
    bool full = false;
    for (int i = 0; i + 1 < n && !full; ++i) {
        if (i > 0) {
            int run = -1;
            for (int k = 0; k < runStarts.GetSize(); ++k) {
                if (runStarts[k] == i + 1) {
                    run = k;
                    break;
                }
            }
            if (run >= 0) {
                runBreaks.emplace_back(static_cast<int>(dashes.size() * 2), run + 1);
                s = f(points[i + 1]);
                continue;
            }
        }
        const _VPointF3 e = f(points[i + 1]);
        const float dx = e.x - s.x, dy = e.y - s.y;
        const float l = std::sqrt(dx * dx + dy * dy);
        if (!(l >= q / 2.0f)) {
            s = e;
            continue;
        }
        // The smallest c >= 1 with c * q >= l, minus one; beyond the cap
        // the count only matters as "too many".
        const double guess = std::ceil(static_cast<double>(l) / q);
        long long count = static_cast<long long>(maxDashes) + 1;
        if (guess <= static_cast<double>(maxDashes) + 2.0) {
            long long c = guess < 1.0 ? 1 : static_cast<long long>(guess);
            while (c > 1 && static_cast<float>(c - 1) * q >= l) --c;
            while (static_cast<float>(c) * q < l) ++c;
            const long long k0 = c - 1;
            const float r = l - static_cast<float>(k0) * q;
            count = r >= q / 10.0f ? k0 + 1 : k0;
        }
        if (dashes.size() + static_cast<size_t>(count) > maxDashes) {
            count = static_cast<long long>(maxDashes - dashes.size());
            full = true;
        }
        const float ux = dx * q / l, uy = dy * q / l;
        for (long long j = 0; j < count; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(count);
            ExtDash d;
            d.p1 = {s.x + dx * t, s.y + dy * t, 0.0f};
            d.p2 = {d.p1.x + ux, d.p1.y + uy, 0.0f};
            dashes.push_back(d);
        }
        s = e;
    }
    if (full) CVLog::Log(kLogWarn, "CDashLine: more than %zu dashes, the rest left out", maxDashes);
}

void CDashLine::SetData(CGeoElement3D& element, CBaseLayer* layer, int continueRun, double startDistance,
                        double totalLength) {
    if (element.m_geoPt3D.GetType() != 2) return;
    m_dTotalLength = totalLength;
    uint32_t colour = 0;
    int width = 0, textureStyle = 0;
    if (!ElementLineLook(layer, element, colour, width, textureStyle)) return;
    float rgba[4];
    SplitColour(colour, rgba);
    const double scale = std::pow(2.0, 18.0 - static_cast<double>(m_mapStatus.level));
    const float m = static_cast<float>(scale) * static_cast<float>(width) * 1.5f;
    const float half = static_cast<float>(static_cast<double>(m) * 1.2);
    const float length = static_cast<float>(2.0 * static_cast<double>(m) * 1.2);
    // A dash length of 0 would never end the dash count.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        CVLog::Log(kLogWarn, "CDashLine::SetData: element %d skipped, dash length %g", element.m_attr.m_nIn,
                   static_cast<double>(length));
        return;
    }
    IVStyleInterface* style = layer ? layer->GetStyle() : nullptr;
    auto* dash = style ? static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kDashTextureStyle)) : nullptr;
    if (!dash || !layer->AddTextrueToGroup(dash->strImage, dash, nullptr, static_cast<EMAPSCENE>(0))) return;
    element.m_attr.m_strText = dash->strImage;
    if (!continueRun) {
        m_arrRunStart.Add(m_arrPoint.GetSize());
        m_arrRunDistance.Add(startDistance);
    }
    if (m_arrPoint.GetSize() == 0) m_arrRunDistance.Add(startDistance);
    m_fHalfWidth = half;
    m_fTextureLength = length;
    if (AppendParts(element) == 0) return;
    m_dashKey = tagExtLayerDrawKey();
    std::copy(rgba, rgba + 4, m_dashKey.color);
    m_dashKey.strTexture = dash->strImage;
}

void CDashLine::GenerateTriangleVertex() {
    if (!m_pLayer || m_arrPoint.GetSize() == 0) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine) return;
    const float q = m_fTextureLength;
    std::vector<ExtDash> dashes;
    std::vector<std::pair<int, int>> breaks;
    PlaceDashes(m_arrPoint, m_arrRunStart, q, dashes, breaks, kMaxDashes);
    // Dash-point index -> route distance; the first value entered stays.
    std::unordered_map<int, double> runDistance(10);
    if (m_arrRunDistance.GetSize() > 0) runDistance.emplace(0, m_arrRunDistance[0]);
    for (const auto& b : breaks) {
        if (b.second < m_arrRunDistance.GetSize()) runDistance.emplace(b.first, m_arrRunDistance[b.second]);
    }
    const double inv = 1.0 / m_dTotalLength;
    m_batches.clear();
    m_progress.clear();
    m_nDashes = dashes.size();
    const _VPointF3 first = {static_cast<float>(m_arrPoint[0].x), static_cast<float>(m_arrPoint[0].y),
                             static_cast<float>(m_arrPoint[0].z)};
    double p = 0.0, v = 0.0;
    size_t next = 0;
    do {
        // One batch: its origin, then up to kDashesPerBatch dashes.
        ExtStripArrays a;
        std::vector<float> progress;
        const _VPointF3 origin = next == 0 ? first : dashes[next].p1;
        {
            _VPointF3 v = _VPointF3{origin.x, origin.y, next == 0 ? origin.z : 0.0f};
            a.vertices.Add(v);
        }
        a.texCoords.Add(0.0f);
        a.texCoords.Add(0.0f);
        progress.push_back(0.0f);
        const size_t end = std::min(dashes.size(), next + static_cast<size_t>(kDashesPerBatch));
        for (; next < end; ++next) {
            const ExtDash& d = dashes[next];
            auto it = runDistance.find(static_cast<int>(next * 2));
            if (it != runDistance.end()) p = it->second * inv;
            const unsigned short b = static_cast<unsigned short>(a.vertices.GetSize());
            const double dx = static_cast<double>(d.p2.x) - d.p1.x, dy = static_cast<double>(d.p2.y) - d.p1.y;
            const double len = std::sqrt(dx * dx + dy * dy);
            progress.push_back(static_cast<float>(p));
            progress.push_back(static_cast<float>(p));
            p += len * inv;
            const float ox = static_cast<float>(-dy / len) * m_fHalfWidth;
            const float oy = static_cast<float>(dx / len) * m_fHalfWidth;
            for (unsigned short i : {static_cast<unsigned short>(b + 1), b, static_cast<unsigned short>(b + 2),
                                     static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                     static_cast<unsigned short>(b + 3)})
                a.indices.Add(i);
            const float vf = static_cast<float>(v);
            for (float t : {0.0f, vf, 1.0f, vf}) a.texCoords.Add(t);
            {
            _VPointF3 v = _VPointF3{d.p1.x - ox - origin.x, d.p1.y - oy - origin.y, 0.0f};
            a.vertices.Add(v);
        }
            {
            _VPointF3 v = _VPointF3{d.p1.x + ox - origin.x, d.p1.y + oy - origin.y, 0.0f};
            a.vertices.Add(v);
        }
            v += len / q;
            const float vn = static_cast<float>(v);
            progress.push_back(static_cast<float>(p));
            progress.push_back(static_cast<float>(p));
            for (float t : {0.0f, vn, 1.0f, vn}) a.texCoords.Add(t);
            {
            _VPointF3 v = _VPointF3{d.p2.x - ox - origin.x, d.p2.y - oy - origin.y, 0.0f};
            a.vertices.Add(v);
        }
            {
            _VPointF3 v = _VPointF3{d.p2.x + ox - origin.x, d.p2.y + oy - origin.y, 0.0f};
            a.vertices.Add(v);
        }
        }
        for (float& x : progress) x = std::min(x, 1.0f);
        for (float x : progress) a.lengths.Add(x);
        ExtStripBatch batch;
        UploadBatch(*engine, a, true, batch);
        batch.ranges.push_back({0, 0, batch.indexCount});
        m_progress.insert(m_progress.end(), progress.begin(), progress.end());
        m_batches.push_back(std::move(batch));
    } while (next < dashes.size());
    m_origin = m_batches.front().origin;
}

void CDashLine::DrawTriangle(CBaseLayer* layer, CMapStatus& status, float progress) {
    if (!m_pLayer || !layer || m_batches.empty()) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    if (!m_dashStates.pipeline)
        m_dashStates.pipeline =
            engine->createRenderPipelineWithDescriptor(ExtBlendPipeline(eKShaderPositionTextureColorSegment));
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !m_dashStates.pipeline) return;
    if (!m_mvpUniform) m_mvpUniform = engine->createUniformBufferWithSize(64);
    if (!m_colorUniform) m_colorUniform = engine->createUniformBufferWithSize(32);
    if (!m_mvpUniform || !m_colorUniform) return;
    std::shared_ptr<RenderTexture> texture = GroupTexture(*layer, m_dashKey.strTexture);
    if (!texture || !texture->isTextureValid()) return;
    render->setRenderStatus(m_dashStates);
    PostionTextureColorSegment_Frag_Uniforms frag{};
    frag.u_accuLengthScale = progress;
    std::fill(frag.u_color, frag.u_color + 4, 1.0f);
    m_colorUniform->updateUniforms(&frag);
    m_colorUniform->syncUniformData();
    std::shared_ptr<TextureSampler> sampler =
        engine->createSamplerWithDescriptor(ExtSampler(eWrapClampToEdge, eWrapRepeat));
    for (const ExtStripBatch& batch : m_batches) {
        if (!batch.vertexBuffer || !batch.texCoordBuffer || !batch.indexBuffer || !batch.lengthBuffer) continue;
        SetModelMatrix(*engine, status, batch.origin.x, batch.origin.y, *m_mvpUniform);
        render->setVertexBuffer(batch.vertexBuffer, 0);
        render->setVertexBuffer(batch.texCoordBuffer, 1);
        render->setVertexBuffer(batch.lengthBuffer, 2);
        render->setVertexUniformBuffer(m_mvpUniform, 3);
        render->setFragmentUniformBuffer(m_colorUniform, 0);
        render->setTextureAndSampler(texture, sampler, 0);
        render->drawIndexedPrimitives(ePrimitiveTriangles, static_cast<int>(batch.indexBuffer->getBufferLength() / 2),
                                      eIndexUInt16, batch.indexBuffer, 0);
    }
}

void CDashLine::Clear() {
    CLine::Clear();
    m_arrRunDistance.RemoveAll();
    m_progress.clear();
    m_nDashes = 0;
}

}  // namespace _tavmo_framework
