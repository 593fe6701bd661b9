// (internal) Helpers the extension line objects share: the blended pipeline
// and samplers they draw with, the model matrix of a strip origin, texture
// look-up in a layer's group, the accumulated-length rules and a strip
// builder that starts a new batch before 16-bit indices would overflow.
//
// Threads: one thread at a time per builder; the draw helpers on the GL thread.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/extension/ExtDrawKey.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

// Blending on: source alpha, one minus source alpha, add, all channels.
_tavmo_vi::RenderPiplineDescriptor ExtBlendPipeline(_tavmo_vi::eKShaderType shader);
// Linear filters, the given wraps across (s) and along (t), clamp for r.
_tavmo_vi::SamplerDescriptor ExtSampler(_tavmo_vi::SamplerWrapMode s, _tavmo_vi::SamplerWrapMode t);
// Scale 1 / 2^(18 - level), translated by (ox, oy) - centre; the camera's
// MVP of it into "u_MVPMatrix" of mvp, synchronised.
void SetModelMatrix(_tavmo_vi::RenderEngine& engine, const CMapStatus& status, double ox, double oy,
                    _tavmo_vi::UniformBuffer& mvp);
// The texture of name in layer's group, attached again (a name-only point
// style) when it has none yet; null when there is none. GL thread.
std::shared_ptr<_tavmo_vi::RenderTexture> GroupTexture(CBaseLayer& layer, const _tavmo_vi::CVString& name,
                                                       const _tavmo_vi::CVString* styleName = nullptr);

// Rule A: four lengths per segment (the running length at both vertex pairs
// of each end), after one for the origin when lengths is empty; s advances.
void AppendLengthsRuleA(const _VPoint3* points, int count, double& s, _tavmo_vi::vi_map::FloatArray& lengths);
// Rule B: the lengths of the capped crop builder's vertices, joint by joint.
void AppendLengthsRuleB(const _VPoint3* points, int count, _tavmo_vi::vi_map::FloatArray& lengths);

// Builds strips into batches of at most kMaxBatchVertices vertices. Index
// ranges are recorded in the caller's running index space.
class ExtStripBuilder {
public:
    enum Kind { kFixed, kRepeat };

    ExtStripBuilder() { m_batches.emplace_back(); }

    // A run of count points (count >= 2) with the fixed or repeat builder.
    // Its indices take the running range from globalBase: the segment
    // starting at run point j at globalBase + 12 j. Runs too long for a
    // batch continue in a new one from their last point. With lengths, rule
    // A from s. The repeat builder may move points (as it does).
    void BuildRun(_VPoint3* points, int count, float textureLength, float halfWidth, Kind kind, int globalBase,
                  double* s);
    // A capped colour strip of one part; its indices take the running range
    // from globalBase onwards. With lengths, rule B normalised by its last
    // value. The number of indices added.
    int BuildCrop(_VPoint3* points, int count, float width, int globalBase, bool lengths);
    // Starts a new batch unless the current one is empty.
    void CloseBatch();

    ExtStripArrays& Current() { return m_batches.back().arrays; }
    int BatchCount() const { return static_cast<int>(m_batches.size()); }
    // All batches' lengths divided by the last length of the last batch, at most 1.0.
    void NormaliseLengths();
    float LastLength() const;
    // One length per vertex in every batch: the last length repeated, or
    // cut, so a length buffer never ends before its vertices.
    void PadLengths();
    int TotalIndices() const;
    int TotalVertices() const;
    // Uploads every non-empty batch into out (replacing it).
    void Upload(_tavmo_vi::RenderEngine& engine, bool withLengths, std::vector<ExtStripBatch>& out) const;
    void Clear() {
        m_batches.clear();
        m_batches.emplace_back();
    }

    struct Batch {
        ExtStripArrays arrays;
        std::vector<ExtIndexRange> ranges;
    };
    const std::vector<Batch>& Batches() const { return m_batches; }

private:
    // Vertices a fixed or repeat build of count points adds to the current batch.
    int RunVertices(int count) const;

    std::vector<Batch> m_batches;
};

}  // namespace _tavmo_framework
