#include "app/map/basemap/extension/ExtDraw.h"

#include <algorithm>
#include <cmath>

#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

RenderPiplineDescriptor ExtBlendPipeline(eKShaderType shader) {
    // The attachment's defaults are the factors, operations and mask wanted.
    RenderPiplineDescriptor d;
    d.shaderType = shader;
    d.colorAttachment.blendingEnabled = true;
    return d;
}

SamplerDescriptor ExtSampler(SamplerWrapMode s, SamplerWrapMode t) {
    SamplerDescriptor d;
    d.magFilter = eMagFilterLinear;
    d.minFilter = eMinFilterLinear;
    d.wrapS = s;
    d.wrapT = t;
    d.wrapR = eWrapClampToEdge;
    return d;
}

void SetModelMatrix(RenderEngine& engine, const CMapStatus& status, double ox, double oy, UniformBuffer& mvp) {
    const float s = static_cast<float>(1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    RenderMatrix model;
    model.setScalef(s, s, s);
    model.setTranslatef(static_cast<float>(ox - status.centerX), static_cast<float>(oy - status.centerY), 0.0f);
    MVPMatrix_Uniforms u{};
    if (engine.m_camera) engine.m_camera->getMVPMatrix(model, u.u_MVPMatrix);
    mvp.updateUniforms(&u);
    mvp.syncUniformData();
}

std::shared_ptr<RenderTexture> GroupTexture(CBaseLayer& layer, const CVString& name, const CVString* styleName) {
    if (name.IsEmpty()) return nullptr;
    ImageTextrueRes* res = layer.GetImageFromGroup(name);
    if (!res) return nullptr;
    if (!res->texture) {
        tagMapDisIconStyle style;
        style.nKind = MAPDIS_ICON;
        style.strImage = styleName ? *styleName : name;
        style.nOne = 1;
        res = layer.AttachTextrueToGroup(name, &style, nullptr, static_cast<EMAPSCENE>(0));
        if (!res) return nullptr;
    }
    return res->texture;
}

void AppendLengthsRuleA(const _VPoint3* points, int count, double& s, FloatArray& lengths) {
    if (lengths.GetSize() == 0) lengths.Add(static_cast<float>(s));
    for (int i = 0; i + 1 < count; ++i) {
        lengths.Add(static_cast<float>(s));
        lengths.Add(static_cast<float>(s));
        const float dx = static_cast<float>(points[i + 1].x) - static_cast<float>(points[i].x);
        const float dy = static_cast<float>(points[i + 1].y) - static_cast<float>(points[i].y);
        s += std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
        lengths.Add(static_cast<float>(s));
        lengths.Add(static_cast<float>(s));
    }
}

void AppendLengthsRuleB(const _VPoint3* p, int count, FloatArray& lengths) {
    if (count < 2) return;
    auto dist = [&](int a, int b) {
        const double dx = static_cast<double>(p[b].x) - p[a].x, dy = static_cast<double>(p[b].y) - p[a].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    auto heading = [](double dx, double dy, double length) {
        double c = length > 0.0 ? dx / length : 1.0;
        c = std::max(-1.0, std::min(1.0, c));
        const double a = std::acos(c);
        return dy < 0.0 ? 2.0 * M_PI - a : a;
    };
    if (lengths.GetSize() == 0) lengths.Add(0.0f);
    for (int k = 0; k < 4; ++k) lengths.Add(0.0f);
    double h = dist(0, 1);
    int counter = 1;
    for (int i = 1; i + 1 < count; ++i) {
        const double back = heading(static_cast<double>(p[i - 1].x) - p[i].x, static_cast<double>(p[i - 1].y) - p[i].y,
                                    dist(i - 1, i));
        const double seg = dist(i, i + 1);
        const double fwd = heading(static_cast<double>(p[i + 1].x) - p[i].x, static_cast<double>(p[i + 1].y) - p[i].y,
                                   seg);
        const double d = back - fwd;
        const bool gentle = (d >= M_PI / 2 && d <= 3 * M_PI / 2) || (d >= -3 * M_PI / 2 && d <= -M_PI / 2);
        if (gentle) {
            lengths.Add(static_cast<float>(h + seg));
            lengths.Add(static_cast<float>(h + seg));
            counter += 1;
        } else {
            lengths.Add(static_cast<float>(h));
            lengths.Add(static_cast<float>(h));
            lengths.Add(static_cast<float>(h + seg));
            lengths.Add(static_cast<float>(h + seg));
            counter += 2;
        }
        h += seg;
    }
    const int tail = counter % 2 ? 6 : 4;
    for (int k = 0; k < tail; ++k) lengths.Add(static_cast<float>(h));
}

// --- ExtStripBuilder ---------------------------------------------------------------------

int ExtStripBuilder::RunVertices(int count) const {
    return 4 * (count - 1) + (m_batches.back().arrays.vertices.GetSize() == 0 ? 1 : 0);
}

void ExtStripBuilder::CloseBatch() {
    if (m_batches.back().arrays.vertices.GetSize() > 0) m_batches.emplace_back();
}

void ExtStripBuilder::BuildRun(_VPoint3* points, int count, float textureLength, float halfWidth, Kind kind,
                               int globalBase, double* s) {
    int start = 0;  // run point the next chunk starts at
    while (count - start >= 2) {
        ExtStripArrays& a = Current();
        const int room = kMaxBatchVertices - a.vertices.GetSize();
        int n = count - start;
        if (RunVertices(n) > room) {
            // As many points as fit; a full batch first makes room.
            n = (room - (a.vertices.GetSize() == 0 ? 1 : 0)) / 4 + 1;
            if (n < 2) {
                CloseBatch();
                continue;
            }
        }
        const int indicesBefore = a.indices.GetSize();
        const int verticesBefore = a.vertices.GetSize();
        if (kind == kRepeat)
            CreatePolyLineTextrueRepeatListS(a.vertices, a.texCoords, a.indices, points + start,
                                             static_cast<unsigned>(n), textureLength, halfWidth);
        else
            CreatePolyLineTextrueFixedListS(a.vertices, a.texCoords, a.indices, points + start,
                                            static_cast<unsigned>(n), textureLength, halfWidth);
        const int added = a.indices.GetSize() - indicesBefore;
        if (added == 0 && a.vertices.GetSize() == verticesBefore) {
            // Nothing built (a bad length or no memory): this run ends here.
            if (verticesBefore == 0) return;
            CloseBatch();
            continue;
        }
        m_batches.back().ranges.push_back({globalBase + 12 * start, indicesBefore, added});
        if (s) AppendLengthsRuleA(points + start, n, *s, a.lengths);
        start += n - 1;
        if (start < count - 1) CloseBatch();
    }
}

int ExtStripBuilder::BuildCrop(_VPoint3* points, int count, float width, int globalBase, bool lengths) {
    if (count < 1) return 0;
    // Parts longer than this go in chunks that share their end points.
    constexpr int kChunk = 4096;
    int total = 0;
    for (int start = 0; start < count;) {
        const int n = std::min(kChunk, count - start);
        for (int attempt = 0; attempt < 2; ++attempt) {
            ExtStripArrays& a = Current();
            const int indicesBefore = a.indices.GetSize();
            const int verticesBefore = a.vertices.GetSize();
            const int lengthsBefore = a.lengths.GetSize();
            ZGLCreatePolyLineCropFixedList(a.vertices, a.texCoords, a.indices, points + start, static_cast<unsigned>(n),
                                           0u, width, 1);
            const int added = a.indices.GetSize() - indicesBefore;
            if (a.vertices.GetSize() == verticesBefore) {
                if (attempt == 0 && verticesBefore > 0) {
                    CloseBatch();
                    continue;
                }
                return total;
            }
            m_batches.back().ranges.push_back({globalBase + total, indicesBefore, added});
            total += added;
            if (lengths) {
                if (n > 1) {
                    AppendLengthsRuleB(points + start, n, a.lengths);
                    const float last = a.lengths.GetSize() > lengthsBefore ? a.lengths[a.lengths.GetSize() - 1] : 0.0f;
                    if (last > 0.0f) {
                        for (int i = lengthsBefore; i < a.lengths.GetSize(); ++i) a.lengths[i] /= last;
                    }
                }
                // One length per vertex, whatever the builder made.
                while (a.lengths.GetSize() < a.vertices.GetSize())
                    a.lengths.Add(a.lengths.GetSize() > 0 ? a.lengths[a.lengths.GetSize() - 1] : 0.0f);
                if (a.lengths.GetSize() > a.vertices.GetSize()) a.lengths.SetSize(a.vertices.GetSize());
            }
            break;
        }
        if (start + n >= count) break;
        start += n - 1;
    }
    return total;
}

void ExtStripBuilder::NormaliseLengths() {
    const float last = LastLength();
    if (!(last > 0.0f)) return;
    for (Batch& p : m_batches) {
        for (int i = 0; i < p.arrays.lengths.GetSize(); ++i) p.arrays.lengths[i] = std::min(1.0f, p.arrays.lengths[i] / last);
    }
}

void ExtStripBuilder::PadLengths() {
    for (Batch& p : m_batches) {
        FloatArray& l = p.arrays.lengths;
        const int n = p.arrays.vertices.GetSize();
        while (l.GetSize() < n) {
            if (l.Add(l.GetSize() > 0 ? l[l.GetSize() - 1] : 0.0f) < 0) break;
        }
        if (l.GetSize() > n) l.SetSize(n);
    }
}

float ExtStripBuilder::LastLength() const {
    for (auto it = m_batches.rbegin(); it != m_batches.rend(); ++it) {
        if (it->arrays.lengths.GetSize() > 0) return it->arrays.lengths[it->arrays.lengths.GetSize() - 1];
    }
    return 0.0f;
}

int ExtStripBuilder::TotalIndices() const {
    int n = 0;
    for (const Batch& p : m_batches) n += p.arrays.indices.GetSize();
    return n;
}

int ExtStripBuilder::TotalVertices() const {
    int n = 0;
    for (const Batch& p : m_batches) n += p.arrays.vertices.GetSize();
    return n;
}

void ExtStripBuilder::Upload(RenderEngine& engine, bool withLengths, std::vector<ExtStripBatch>& out) const {
    out.clear();
    for (const Batch& p : m_batches) {
        if (p.arrays.vertices.GetSize() == 0) continue;
        ExtStripBatch batch;
        UploadBatch(engine, p.arrays, withLengths, batch);
        batch.ranges = p.ranges;
        out.push_back(std::move(batch));
    }
}

}  // namespace _tavmo_framework
