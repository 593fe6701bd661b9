#include "app/map/basemap/vmap/overlay/OverlayLineDraw.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/basemap/vmap/overlay/OverlayDrawUtil.h"
#include "app/map/basemap/vmap/overlay/OverlayLineVertexBuilder.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;

// What every variant sets up: the render and the scale.
struct OverlayLineFrame {
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render;
    double s = 1.0;
};

namespace {

std::atomic<bool> g_perSegment{false};

const CColor kLineWhite{1.f, 1.f, 1.f, 1.f};


// The list entry named by index; an index that names no loaded texture
// takes the last loaded one (null for an empty list).
ImageTextrueRes* PickTexture(const std::vector<ImageTextrueRes*>& list, double index) {
    const int i = OverlayTrunc(index);
    if (i >= 0 && static_cast<size_t>(i) < list.size() && list[static_cast<size_t>(i)])
        return list[static_cast<size_t>(i)];
    for (size_t k = list.size(); k > 0; --k)
        if (list[k - 1]) return list[k - 1];
    return nullptr;
}

ImageTextrueRes* FirstTexture(const std::vector<ImageTextrueRes*>& list) {
    for (ImageTextrueRes* t : list)
        if (t) return t;
    return nullptr;
}

int LoadedCount(const std::vector<ImageTextrueRes*>& list) {
    return static_cast<int>(std::count_if(list.begin(), list.end(), [](ImageTextrueRes* t) { return t != nullptr; }));
}

// One strip of a run variant: its points [first, first + count) of the line.
struct StripPiece {
    int first = 0;
    VertexArray positions;
    FloatArray tex;
    IndexArray indices;
};

// The line's float points cut into strips of at most kOverlayStripPoints
// points sharing their boundary points. Positions are moved to the line's
// first point; repeating v runs on from strip to strip.
std::vector<StripPiece> BuildStrips(const CVArray<_VDPoint3>& line, bool repeat, float repeatLength, float width,
                                    int useWidth) {
    std::vector<StripPiece> pieces;
    const int n = line.GetSize();
    if (n < 2) return pieces;
    CVArray<_VPointF3, _VPointF3&> pts;
    for (int i = 0; i < n; ++i) {
        _VPointF3 p{static_cast<float>(line[i].x), static_cast<float>(line[i].y), 0.f};
        pts.Add(p);
    }
    float vOffset = 0.f;
    for (int a = 0; a + 1 < n; a += kOverlayStripPoints - 1) {
        const int count = std::min(kOverlayStripPoints, n - a);
        StripPiece piece;
        piece.first = a;
        if (repeat)
            CreatePolyLineTextrueRepeatListS2F(piece.positions, piece.tex, piece.indices, pts.GetData() + a,
                                               static_cast<unsigned>(count), repeatLength, width, useWidth);
        else
            CreatePolyLineCropFixedListF(piece.positions, piece.tex, piece.indices, pts.GetData() + a,
                                         static_cast<unsigned>(count), width);
        const int vertices = piece.positions.GetSize();
        if (vertices < 2 || piece.tex.GetSize() != 2 * vertices) break;
        // Vertex 0 is the strip's own origin and is never indexed.
        const float dx = pts[a].x - pts[0].x, dy = pts[a].y - pts[0].y;
        for (int v = 1; v < vertices; ++v) {
            piece.positions[v].x += dx;
            piece.positions[v].y += dy;
            if (repeat) piece.tex[2 * v + 1] += vOffset;
        }
        if (repeat) vOffset = piece.tex[2 * vertices - 1];
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

// A strip's positions (x, y, 0: 12 bytes each) and texture pairs to
// buffers 0 and 1.
void BindStrip(RenderEngine& engine, Render& render, const StripPiece& piece) {
    static_assert(sizeof(_VPointF3) == 12, "packed positions");
    render.setVertexBuffer(engine.createBufferWithBytes(piece.positions.GetData(),
                                                        static_cast<unsigned>(piece.positions.GetSize() * 12),
                                                        eStorageModeGPU),
                           0);
    render.setVertexBuffer(engine.createBufferWithBytes(piece.tex.GetData(),
                                                        static_cast<unsigned>(piece.tex.GetSize() * 4), eStorageModeGPU),
                           1);
}

// The part of a run's index range [first, first + count) of the whole
// line that falls in piece, as piece-local first index and count. A strip
// from point a holds the line's indices from 12a on, less the six that
// fill the joint at its end point.
bool PieceRange(const StripPiece& piece, int first, int count, int& localFirst, int& localCount) {
    const long long base = 12LL * piece.first;
    const long long size = piece.indices.GetSize();
    const long long lo = std::max<long long>(first, base) - base;
    const long long hi = std::min<long long>(static_cast<long long>(first) + count - base, size);
    if (first < 0 || count <= 0 || hi <= lo) return false;
    localFirst = static_cast<int>(lo);
    localCount = static_cast<int>(hi - lo);
    return true;
}

}  // namespace

void SetOverlayLinePerSegmentUploads(bool perSegment) { g_perSegment.store(perSegment); }
bool OverlayLinePerSegmentUploads() { return g_perSegment.load(); }

std::shared_ptr<Render> CSDKLayer::DrawRender(std::shared_ptr<RenderEngine>& engine) {
    engine = GetRenderEngine();
    if (!engine || !m_matrixUniforms || !m_colourUniforms) return nullptr;
    return engine->getRender();
}

void CSDKLayer::SetColour(Render& render, float r, float g, float b, float a) {
    OverlayWriteColour(*m_colourUniforms, r, g, b, a);
    render.setFragmentUniformBuffer(m_colourUniforms, 0);
}

ImageTextrueRes* CSDKLayer::GraphicTexture(CSDKLayerDataModelGraphicImageBase* item, int index) {
    if (index >= item->texture_hashcodes.GetSize()) return nullptr;
    return TextureOfHash(index < 0 ? item->image_hashcode : item->texture_hashcodes[index]);
}

std::vector<ImageTextrueRes*> CSDKLayer::LineTextures(CSDKLayerDataModelGraphicImageBase* item, bool stopAtFailure) {
    std::vector<ImageTextrueRes*> list;
    for (int i = 0; i < item->texture_hashcodes.GetSize(); ++i) {
        ImageTextrueRes* t = GraphicTexture(item, i);
        if (!t && stopAtFailure) break;
        list.push_back(t);
    }
    return list;
}

void CSDKLayer::DrawOnePolyline(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    if (!item || !GetRenderEngine() || item->draw_points.GetSize() == 0) return;
    const CVRect view = OverlayViewRect(status);
    if (!IsIntersect(&item->bound_rect, &view) && item->lineDirectionCross180 == 0) return;
    if (item->dotline != 0) {
        if (item->has_texture_list)
            DrawOnePolylineDottedMultiTexture(item, status);
        else
            DrawOnePolylineDottedSingleTexture(item, status);
    } else if (item->has_texture_list) {
        if (item->lineJoinType == 3)
            DrawOnePolylineFulledMultiTexture(item, status);
        else
            DrawOnePolylineFulledMultiTextureAndJoin(item, status);
    } else {
        DrawOnePolylineFulledSingleTexture(item, status);
    }
}

bool CSDKLayer::BeginLine(CSDKLayerDataModelPolyline* item, CMapStatus& status, const _VDPoint3& origin,
                          OverlayLineFrame& f) {
    f.render = DrawRender(f.engine);
    if (!f.render) return false;
    f.s = OverlayScale(status);
    if (!(f.s > 0.0) || !std::isfinite(f.s)) return false;
    const float k = static_cast<float>(1.0 / f.s);
    f.render->setRenderStatus(m_textureStates);
    const _VPointF3 anchor{static_cast<float>(origin.x + item->location_x),
                           static_cast<float>(origin.y + item->location_y), 0.f};
    const _VPointF3 t = CalculateTranslatePoint(anchor, item->lineDirectionCross180, status);
    RenderMatrix m;
    m.setTranslatef(t.x * k, t.y * k, 0.f);
    m.setScalef(k, k, k);
    OverlayWriteMatrix(*f.engine, *m_matrixUniforms, m);
    f.render->setVertexUniformBuffer(m_matrixUniforms, 2);
    SetColour(*f.render, 1.f, 1.f, 1.f, 1.f);
    return true;
}

void CSDKLayer::DrawOnePolylineDottedSingleTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    const CVArray<_VDPoint3>& pts = item->draw_points;
    if (pts.GetSize() == 0) return;
    OverlayLineFrame f;
    if (!BeginLine(item, status, pts[0], f)) return;
    ImageTextrueRes* res = GraphicTexture(item, -1);
    if (!res) return;
    f.render->setTextureAndSampler(res->texture, OverlaySampler(*f.engine, eWrapRepeat, eWrapRepeat), 0);
    if (item->custom == 0) SetColour(*f.render, item->color.red, item->color.green, item->color.blue, item->color.alpha);
    double texV = 0.0;
    OverlayTriangleBatch batch(*f.engine, *f.render);
    for (int i = 0; i + 1 < pts.GetSize(); ++i) {
        PointArray corners;
        TexCoordArray tex;
        ShortIndexArray indices;
        CreateDashPolyLineVertexList(corners, tex, indices, pts[0], pts.GetData() + i, 2, f.s * res->textureWidth,
                                     f.s * item->width, 1, texV);
        batch.Add(corners, tex, indices);
        batch.Flush();
    }
}

namespace {

// The textured wide line of count segments into batches: one draw per
// change of key (texture and colour), or per segment when the switch says
// so. segmentOf(j, quad, record) gives segment j's four corners and record;
// it is asked for each segment once, in order.
template <class SegmentOf, class KeyOf, class Apply>
void DrawJoinedSegments(OverlayLineFrame& f, int count, SegmentOf segmentOf, float width, int joinType, int capType,
                        KeyOf keyOf, Apply apply) {
    if (count <= 0) return;
    const bool perSegment = OverlayLinePerSegmentUploads();
    OverlayTriangleBatch batch(*f.engine, *f.render);
    LineVertexBuilder builder(static_cast<unsigned>(count), width, static_cast<unsigned>(joinType),
                              static_cast<unsigned>(capType));
    // Segments j and j + 1, alternating between the two slots.
    _VDPoint3 quads[2][4];
    _RectTpye records[2];
    segmentOf(0, quads[0], records[0]);
    bool haveKey = false;
    decltype(keyOf(0)) key{};
    for (int j = 0; j < count; ++j) {
        const int cur = j % 2, next = 1 - cur;
        const bool last = j + 1 == count;
        if (!last) segmentOf(j + 1, quads[next], records[next]);
        const auto k = keyOf(j);
        if (!haveKey || !(k == key)) {
            batch.Flush();
            apply(k);
            key = k;
            haveKey = true;
        }
        builder.Build(static_cast<unsigned>(j), quads[cur], records[cur], last ? nullptr : quads[next],
                      last ? nullptr : &records[next], batch.BeginPiece());
        batch.EndPiece();
        if (perSegment) batch.Flush();
    }
    batch.Flush();
}

// Each strip bound once; each run's index range drawn from it after
// bindRun(r) set its texture and colour.
template <class BindRun>
void DrawRuns(OverlayLineFrame& f, const std::vector<StripPiece>& pieces, const CSDKLayerDataModelPolyline* item,
              BindRun bindRun) {
    for (const StripPiece& piece : pieces) {
        BindStrip(*f.engine, *f.render, piece);
        std::shared_ptr<VertexBuffer> indices = f.engine->createBufferWithBytes(
            piece.indices.GetData(), static_cast<unsigned>(piece.indices.GetSize() * 2), eStorageModeGPU);
        if (!indices) continue;
        for (int r = 0; r < item->draw_runs.GetSize() && r < item->draw_keys.GetSize(); ++r) {
            int first = 0, count = 0;
            if (!PieceRange(piece, item->draw_keys[r].nFirstIndex, item->draw_keys[r].nIndexCount, first, count))
                continue;
            bindRun(r);
            f.render->drawIndexedPrimitives(ePrimitiveTriangles, count, eIndexUInt16, indices, first);
        }
    }
}

struct SegmentKey {
    ImageTextrueRes* texture = nullptr;
    CColor colour;
    bool operator==(const SegmentKey& o) const {
        return texture == o.texture && colour.red == o.colour.red && colour.green == o.colour.green &&
               colour.blue == o.colour.blue && colour.alpha == o.colour.alpha;
    }
};

}  // namespace

void CSDKLayer::DrawOnePolylineFulledSingleTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    const CVArray<_VDPoint3>& pts = item->draw_points;
    if (pts.GetSize() == 0) return;
    OverlayLineFrame f;
    if (!BeginLine(item, status, pts[0], f)) return;
    const bool useDefault = item->image_hashcode.IsEmpty();
    std::shared_ptr<RenderTexture> texture;
    double width = f.s * item->width;
    if (useDefault) {
        IVMapbaseInterface* control = GetMapControl();
        texture = control ? control->GetDefaultTexture() : nullptr;
        if (!texture) return;
        f.render->setTextureAndSampler(texture, OverlaySampler(*f.engine, eWrapClampToEdge, eWrapClampToEdge), 0);
    } else {
        ImageTextrueRes* res = GraphicTexture(item, -1);
        if (!res) return;
        f.render->setTextureAndSampler(res->texture, OverlaySampler(*f.engine, eWrapClampToEdge, eWrapRepeat), 0);
        // The texture's height is the line's width unless keep says width.
        if (item->keep != 1) width = f.s * OverlayTextureHeight(*res);
    }
    const CColor colour = item->custom == 0 ? item->color : kLineWhite;
    Render& render = *f.render;
    // Each segment's quad as it is needed: no array of the line's quads.
    auto segmentOf = [&](int j, _VDPoint3* quad, _RectTpye& record) {
        SegmentQuad(pts[j], pts[j + 1], pts[0], width, quad, record);
    };
    DrawJoinedSegments(
        f, pts.GetSize() - 1, segmentOf, static_cast<float>(width), item->lineJoinType, item->lineCapType,
        [](int) { return 0; }, [&](int) { SetColour(render, colour.red, colour.green, colour.blue, colour.alpha); });
}

void CSDKLayer::DrawOnePolylineDottedMultiTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    const CVArray<_VDPoint3>& pts = item->draw_points;
    if (pts.GetSize() == 0) return;
    OverlayLineFrame f;
    if (!BeginLine(item, status, pts[0], f)) return;
    const std::vector<ImageTextrueRes*> list = LineTextures(item, true);
    if (list.empty()) return;
    const int T = item->texture_hashcodes.GetSize();
    const std::vector<StripPiece> pieces =
        BuildStrips(pts, true, static_cast<float>(f.s * OverlayTextureHeight(*list[0])), static_cast<float>(f.s * item->width),
                    item->keep == 1 ? 1 : 0);
    std::shared_ptr<TextureSampler> sampler = OverlaySampler(*f.engine, eWrapClampToEdge, eWrapRepeat);
    DrawRuns(f, pieces, item, [&](int r) {
        double index = 0;
        if (item->customlist == 1) {
            index = T - 1;
            if (item->focus != 0 && r < item->run_textures.GetSize()) index = item->run_textures[r];
        }
        f.render->setTextureAndSampler(PickTexture(list, index)->texture, sampler, 0);
        if (item->customlist == 0 && r < item->run_colors.GetSize()) {
            const CColor& c = item->run_colors[r];
            SetColour(*f.render, c.red, c.green, c.blue, c.alpha);
        }
    });
}

void CSDKLayer::DrawOnePolylineFulledMultiTexture(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    const CVArray<_VDPoint3>& pts = item->draw_points;
    if (pts.GetSize() == 0) return;
    OverlayLineFrame f;
    if (!BeginLine(item, status, pts[0], f)) return;
    const std::vector<StripPiece> pieces = BuildStrips(pts, false, 1.f, static_cast<float>(f.s * item->width), 0);
    const std::vector<ImageTextrueRes*> list = LineTextures(item, false);
    const int loaded = LoadedCount(list);
    if (loaded == 0) return;
    std::shared_ptr<RenderTexture> plain;
    if (loaded == 1) {
        IVMapbaseInterface* control = GetMapControl();
        plain = control ? control->GetDefaultTexture() : nullptr;
        if (!plain) return;
    }
    DrawRuns(f, pieces, item, [&](int r) {
        if (plain) {
            f.render->setTextureAndSampler(plain, OverlaySampler(*f.engine, eWrapClampToEdge, eWrapClampToEdge), 0);
            const CColor c = r < item->run_colors.GetSize() ? item->run_colors[r] : kLineWhite;
            SetColour(*f.render, c.red, c.green, c.blue, c.alpha);
        } else {
            const double index = r < item->run_textures.GetSize() ? item->run_textures[r] : -1.0;
            f.render->setTextureAndSampler(PickTexture(list, index)->texture,
                                           OverlaySampler(*f.engine, eWrapClampToEdge, eWrapRepeat), 0);
        }
    });
}

void CSDKLayer::DrawOnePolylineFulledMultiTextureAndJoin(CSDKLayerDataModelPolyline* item, CMapStatus& status) {
    if (item->runs.GetSize() == 0 || item->runs[0].GetSize() == 0) return;
    const _VDPoint3 origin = item->runs[0][0];
    OverlayLineFrame f;
    if (!BeginLine(item, status, origin, f)) return;
    const std::vector<ImageTextrueRes*> list = LineTextures(item, false);
    ImageTextrueRes* first = FirstTexture(list);
    if (!first) return;
    f.render->setTextureAndSampler(first->texture, OverlaySampler(*f.engine, eWrapRepeat, eWrapRepeat), 0);
    const double width = item->keep == 1 ? f.s * item->width : f.s * OverlayTextureHeight(*first);
    const unsigned level = static_cast<unsigned>(std::max(0, OverlayTrunc(status.level)));
    PointArray corners;
    SegmentArray records;
    std::vector<double> slots;
    for (int r = 0; r < item->runs.GetSize(); ++r) {
        PointArray run(item->runs[r]);
        SmoothPoints(run, level);
        const double slot =
            item->customlist == 1 ? (r < item->run_textures.GetSize() ? item->run_textures[r] : -1.0) : r;
        for (int i = 0; i + 1 < run.GetSize(); ++i) {
            const int before = records.GetSize();
            CreatePolyLineVertexList(corners, records, origin, run.GetData() + i, 2, width);
            if (records.GetSize() > before) slots.push_back(slot);
        }
    }
    Render& render = *f.render;
    auto keyOf = [&](int j) {
        SegmentKey k;
        const double slot = slots[static_cast<size_t>(j)];
        if (item->customlist == 1) {
            k.texture = PickTexture(list, slot);
            k.colour = kLineWhite;
        } else {
            k.texture = first;
            const int s = OverlayTrunc(slot);
            k.colour = s >= 0 && s < item->run_colors.GetSize() ? item->run_colors[s] : kLineWhite;
        }
        return k;
    };
    auto apply = [&](const SegmentKey& k) {
        render.setTextureAndSampler(k.texture->texture, OverlaySampler(*f.engine, eWrapRepeat, eWrapRepeat), 0);
        SetColour(render, k.colour.red, k.colour.green, k.colour.blue, k.colour.alpha);
    };
    const int count = records.GetSize();
    if (corners.GetSize() != 4 * count) return;
    auto segmentOf = [&](int j, _VDPoint3* quad, _RectTpye& record) {
        std::copy(corners.GetData() + 4 * j, corners.GetData() + 4 * j + 4, quad);
        record = records[j];
    };
    DrawJoinedSegments(f, count, segmentOf, static_cast<float>(width), item->lineJoinType, item->lineCapType, keyOf,
                       apply);
}

}  // namespace _tavmo_framework
