// The guidance line of a data buffer (run loop, while the buffer is not
// shown), the band builder of the car-to-start line, and the two auxiliary
// bands drawn from the car in pass 2 (GL thread).
#include <cmath>
#include <cstdint>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationDrawUniforms.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "app/map/style/StyleExtension.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

namespace {

const tagLineStyle* LineStyle(IVStyleInterface* style, int id) {
    return style ? static_cast<const tagLineStyle*>(style->GetLineDrawParam(id)) : nullptr;
}

// The named point style of id (null without a style or a name).
tagMapDisIconStyle* NamedPointStyle(IVStyleInterface* style, int id) {
    auto* point = style ? static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(id)) : nullptr;
    return point && !point->strImage.IsEmpty() ? point : nullptr;
}

// The road halo's slot among the map controller's base textures.
constexpr int kRoadHaloTexture = 2;

// The colour bytes of a line style (red in the low byte) as floats 0 ... 1.
void LineColour(const tagLineStyle& line, float out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((line.clrLine >> (8 * i)) & 0xffu) / 255.0f;
}

// Whether the auxiliary bands may show: the buffer has a guidance line and
// the map stands within a level of the last request.
bool AuxiliaryShown(const CZCarNavigationData* data, float reqLevel, float level) {
    return data && data->guidanceVertices.GetSize() >= 2 && std::fabs(reqLevel - level) <= 1.0f;
}

}  // namespace

void CZCarNavigationData::ClearGuidanceGeometry() {
    guidanceVertices.RemoveAll();
    guidanceTexCoords.RemoveAll();
    guidanceIndices.RemoveAll();
    guidanceDrawKeys.RemoveAll();
}

void CZCarNavigationData::GetNaviGuidanceLineData(CVBundle& reply) {
    const CVBundle* line = reply.GetBundle(CVString("guidanceline"));
    if (!line) return;
    ClearGuidanceGeometry();
    const CVString* geo = line->GetString(CVString("geo"));
    if (!geo) return;
    CGeoElement element;
    element.m_attr.m_nType = line->GetInt(CVString("ty"));
    element.m_attr.m_nOf = line->GetInt(CVString("of"));
    element.m_attr.m_nNormalStyle = line->GetInt(CVString("nst"));
    element.m_attr.m_nFocusStyle = line->GetInt(CVString("fst"));
    if (!CComplexPt::JsonToComplexPt(*geo, element.m_geoPt)) {
        CVLog::Log(kLogWarn, "carnavi: guidance line \"geo\" not read\n");
        return;
    }
    if (element.m_geoPt.GetPointCount() > kMaxGuidancePoints) {
        CVLog::Log(kLogWarn, "carnavi: guidance line refused, %d points (at most %d)\n",
                   element.m_geoPt.GetPointCount(), kMaxGuidancePoints);
        return;
    }
    CGeoElement3D element3D;
    element3D = element;
    if (guidanceDataset.m_elements.Add(element3D) < 0) return;
    CBaseLayer* owner = m_pOwnerLayer;
    IVStyleInterface* style = owner ? owner->GetStyle() : nullptr;
    for (int id : {element.m_attr.m_nNormalStyle, element.m_attr.m_nFocusStyle}) {
        tagMapDisIconStyle* point = NamedPointStyle(style, id);
        if (point && owner->AddTextrueToGroup(point->strImage, point, nullptr, owner->GetSceneMode()))
            m_textureKeys.push_back(point->strImage);
    }
}

void CZCarNavigationData::CalculateLine(CMapStatus& status) {
    ClearGuidanceGeometry();
    CBaseLayer* owner = m_pOwnerLayer;
    IVStyleInterface* style = owner ? owner->GetStyle() : nullptr;
    const float s = static_cast<float>(std::pow(2.0, 18.0 - status.level));
    CVArray<_VPoint3> common;
    float textureLength = 0.0f;
    float width = 0.0f;
    int indexSum = 0;
    for (int e = 0; e < guidanceDataset.m_elements.GetSize(); ++e) {
        CGeoElement3D& element = guidanceDataset.m_elements[e];
        CComplexPt3D& shape = element.m_geoPt3D;
        if (shape.GetType() != 2) continue;
        const tagLineStyle* a = LineStyle(style, element.m_attr.m_nNormalStyle);
        if (!a) return;
        tagDrawKey key;
        float colour[4];
        LineColour(*a, colour);
        key.fRed = colour[0];
        key.fGreen = colour[1];
        key.fBlue = colour[2];
        key.fAlpha = colour[3];
        width = static_cast<float>(a->nWeight) * s;
        int count = 0;
        if (a->nDashStyle == 0) {
            const int before = guidanceIndices.GetSize();
            for (int p = 0; p < shape.GetPartSize(); ++p) {
                CVArray<_VPoint3>* part = shape.GetPart(p);
                if (!part || part->GetSize() < 2) continue;
                (*part)[0] = _VPoint3{static_cast<int>(status.centerX), static_cast<int>(status.centerY),
                                      static_cast<int>(status.centerZ)};
                vi_map::ZGLCreatePolyLineCropFixedList(guidanceVertices, guidanceTexCoords, guidanceIndices,
                                                       part->GetData(), static_cast<unsigned>(part->GetSize()),
                                                       a->clrLine, width, 1);
            }
            count = guidanceIndices.GetSize() - before;
        } else {
            tagMapDisIconStyle* t1 = NamedPointStyle(style, a->nDashStyle);
            ImageTextrueRes* r1 = t1 ? owner->AddTextrueToGroup(t1->strImage, t1, nullptr, owner->GetSceneMode())
                                     : nullptr;
            if (r1) m_textureKeys.push_back(t1->strImage);
            const tagLineStyle* b = LineStyle(style, element.m_attr.m_nFocusStyle);
            if (!b) return;
            tagMapDisIconStyle* t2 = NamedPointStyle(style, b->nDashStyle);
            ImageTextrueRes* r2 = t2 ? owner->AddTextrueToGroup(t2->strImage, t2, nullptr, owner->GetSceneMode())
                                     : nullptr;
            if (r2) m_textureKeys.push_back(t2->strImage);
            if (!r1 || !r2) continue;
            element.m_strNormalIconKey = t1->strImage;
            textureLength = static_cast<float>(r1->height) * s;
            for (int p = 0; p < shape.GetPartSize(); ++p) {
                const CVArray<_VPoint3>* part = shape.GetPart(p);
                if (!part || part->GetSize() == 0) continue;
                const int n = part->GetSize();
                int first = 0;
                if (common.GetSize() > 0) {
                    const _VPoint3& last = common[common.GetSize() - 1];
                    if ((*part)[0].x == last.x && (*part)[0].y == last.y) first = 1;
                }
                count += p == 0 ? 12 * n - 18 : (first ? 12 * (n - 1) : 12 * n);
                for (int i = first; i < n; ++i)
                    if (common.Add((*part)[i]) < 0) return;
            }
            key.strTexKey = t1->strImage;
            key.strTexKey2 = t2->strImage;
            element.m_strFocusIconKey = t2->strImage;
        }
        key.nFirstVertex = indexSum;
        key.nVertexCount = count;
        indexSum += count;
        if (guidanceDrawKeys.Add(key) < 0) return;
    }
    if (common.GetSize() >= 2)
        vi_map::CreatePolyLineTextrueFixedListS(guidanceVertices, guidanceTexCoords, guidanceIndices, common.GetData(),
                                                static_cast<unsigned>(common.GetSize()), textureLength, width);
}

void CZCarNavigationLayer::CreateCarToStartPointPolyLineTextrueFixedListSF(
    CVArray<_VPointF3, _VPointF3&>& vertices, CVArray<float, float>& texCoords,
    CVArray<unsigned short, unsigned short>& indices, const _VPointF3* points, unsigned int count,
    float textureLength, float width) {
    if (!points || count != 2) return;
    if (vertices.GetSize() == 0) {
        _VPointF3 lead = points[0];
        if (vertices.Add(lead) < 0 || texCoords.Add(0.0f) < 0 || texCoords.Add(0.0f) < 0) return;
    }
    const float half = width / 2.0f;
    const float dx = points[1].x - points[0].x;
    const float dy = points[1].y - points[0].y;
    const float sq = dx * dx + dy * dy;
    float len = sq > 0.0f ? sq * SpatialUtils::FastInvSqrt(sq) : 0.0f;
    if (len < 0.00001f) len = 0.00001f;
    const float nx = -dy / len * half;
    const float ny = dx / len * half;
    const float v = textureLength != 0.0f ? len / textureLength : 0.0f;
    const int m = vertices.GetSize() + 2;
    if (m + 2 > 65536) return;
    _VPointF3 quad[4] = {{points[0].x - nx, points[0].y - ny, points[0].z},
                         {points[0].x + nx, points[0].y + ny, points[0].z},
                         {points[1].x - nx, points[1].y - ny, points[1].z},
                         {points[1].x + nx, points[1].y + ny, points[1].z}};
    const float tex[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, v, 1.0f, v};
    for (_VPointF3& q : quad) vertices.Add(q);
    for (float t : tex) texCoords.Add(t);
    for (int i : {m - 1, m - 2, m, m - 1, m, m + 1}) indices.Add(static_cast<unsigned short>(i));
}

// ---- auxiliary bands (GL thread) ----

ImageTextrueRes* CZCarNavigationLayer::CarToStartTexture(CZCarNavigationData& data) {
    const CVString own(kCarToStartImage);
    tagMapDisIconStyle* point = nullptr;
    if (data.carToStartKey.IsEmpty()) {
        // One group reference per fill, given back by the buffer's Release.
        ImageTextrueRes* image = GetImageFromGroup(own);
        if (TextureReady(image)) {
            if (AddTextrueToGroup(own, nullptr, nullptr, GetSceneMode())) data.carToStartKey = own;
        } else if ((point = NamedPointStyle(GetStyle(), kCarToStartStyle)) != nullptr) {
            if (AddTextrueToGroup(point->strImage, point, nullptr, GetSceneMode()))
                data.carToStartKey = point->strImage;
        }
        if (data.carToStartKey.IsEmpty()) return nullptr;
    }
    ImageTextrueRes* res = GetImageFromGroup(data.carToStartKey);
    if (res && !res->texture && data.carToStartKey.Compare(own) != 0) {
        if (!point) point = NamedPointStyle(GetStyle(), kCarToStartStyle);
        if (point && point->strImage.Compare(data.carToStartKey) == 0)
            res = AttachTextrueToGroup(point->strImage, point, nullptr, GetSceneMode());
    }
    return TextureReady(res) ? res : nullptr;
}

int CZCarNavigationLayer::DrawAuxiliaryBand(const CMapStatus& status, const CVArray<_VPointF3, _VPointF3&>& vertices,
                                            const CVArray<float, float>& texCoords,
                                            const CVArray<unsigned short, unsigned short>& indices,
                                            const std::shared_ptr<RenderTexture>& texture, const float colour[3]) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->getRender() || !m_renderReady || !texture || indices.GetSize() == 0 ||
        texCoords.GetSize() != 2 * vertices.GetSize())
        return 0;
    auto positions = engine->createBufferWithBytes(
        vertices.GetData(), static_cast<unsigned>(vertices.GetSize() * sizeof(_VPointF3)), eStorageModeMemory);
    auto coords = engine->createBufferWithBytes(
        texCoords.GetData(), static_cast<unsigned>(texCoords.GetSize() * sizeof(float)), eStorageModeMemory);
    auto list = engine->createBufferWithBytes(
        indices.GetData(), static_cast<unsigned>(indices.GetSize() * sizeof(unsigned short)), eStorageModeMemory);
    if (!positions || !coords || !list) return 0;
    const float s = static_cast<float>(std::pow(2.0, 18.0 - status.level));
    m_model.loadIdentity();
    m_model.setScalef(1.0f / s, 1.0f / s, 1.0f / s);
    carnavi_draw::WriteMatrix(*engine, *m_mvpUniform, m_model);
    carnavi_draw::WriteColour(*m_colourUniform, colour[0], colour[1], colour[2], 1.0f);
    Render& render = *engine->getRender();
    render.setRenderStatus(m_states[kOverlay]);
    render.setStencilReferenceValue(128);
    render.setVertexBuffer(positions, 0);
    render.setVertexBuffer(coords, 1);
    render.setVertexUniformBuffer(m_mvpUniform, 2);
    render.setFragmentUniformBuffer(m_colourUniform, 0);
    render.setTextureAndSampler(texture, m_routeSampler, 0);
    render.drawIndexedPrimitivesInRange(ePrimitiveTriangles, indices.GetSize(), eIndexUInt16, list, 0, 0,
                                        static_cast<unsigned>(vertices.GetSize() - 1));
    return 1;
}

int CZCarNavigationLayer::DrawCarToRouteStartLine(CMapStatus status) {
    CZCarNavigationData* data = m_drawData;
    if (!AuxiliaryShown(data, m_reqLevel, status.level) || !GetMapControl() || !m_car) return 0;
    const double* start = data->freeCarPosition;
    if (std::fabs(start[0]) < 0.00001 && std::fabs(start[1]) < 0.00001) return 0;
    const CMapStatus car = m_car->CarStatus();
    const _VPointF3 line[2] = {{static_cast<float>(car.centerX - status.centerX),
                                static_cast<float>(car.centerY - status.centerY), static_cast<float>(car.centerZ)},
                               {static_cast<float>(start[0] - status.centerX),
                                static_cast<float>(start[1] - status.centerY), static_cast<float>(start[2])}};
    if (std::hypot(static_cast<double>(line[1].x) - line[0].x, static_cast<double>(line[1].y) - line[0].y) > 10000.0)
        return 0;
    ImageTextrueRes* res = CarToStartTexture(*data);
    if (!res) return 0;
    const float s = static_cast<float>(std::pow(2.0, 18.0 - status.level));
    CVArray<_VPointF3, _VPointF3&> vertices;
    CVArray<float, float> texCoords;
    CVArray<unsigned short, unsigned short> indices;
    // 12 pixels wide, the texture repeating every 68.
    CreateCarToStartPointPolyLineTextrueFixedListSF(vertices, texCoords, indices, line, 2,
                                                    12.0f * s * 5.666666666666667f, 12.0f * s);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    return DrawAuxiliaryBand(status, vertices, texCoords, indices, res->texture, white);
}

int CZCarNavigationLayer::DrawStartToEndPointLine(CMapStatus status) {
    CZCarNavigationData* data = m_drawData;
    if (!AuxiliaryShown(data, m_reqLevel, status.level) || !m_car) return 0;
    const CMapStatus car = m_car->CarStatus();
    _VPointF3 line[2] = {{static_cast<float>(car.centerX - status.centerX),
                          static_cast<float>(car.centerY - status.centerY), static_cast<float>(car.centerZ)},
                         {}};
    IVStyleInterface* style = GetStyle();
    const tagLineStyle* lineStyle = nullptr;
    bool hasEnd = false;
    for (int e = 0; e < data->guidanceDataset.m_elements.GetSize(); ++e) {
        CComplexPt3D& shape = data->guidanceDataset.m_elements[e].m_geoPt3D;
        if (shape.GetType() != 2) continue;
        lineStyle = LineStyle(style, data->guidanceDataset.m_elements[e].m_attr.m_nNormalStyle);
        for (int p = 0; p < shape.GetPartSize(); ++p) {
            const CVArray<_VPoint3>* part = shape.GetPart(p);
            if (!part || part->GetSize() == 0) continue;
            const _VPoint3& last = (*part)[part->GetSize() - 1];
            line[1] = _VPointF3{static_cast<float>(last.x - status.centerX),
                                static_cast<float>(last.y - status.centerY), static_cast<float>(last.z)};
            hasEnd = true;
        }
    }
    if (!lineStyle || !hasEnd) return 0;
    auto* control = dynamic_cast<CVMapControl*>(GetMapControl());
    std::shared_ptr<RenderTexture> halo = control ? control->BaseTexture(kRoadHaloTexture) : nullptr;
    if (!halo) return 0;
    float colour[4];
    LineColour(*lineStyle, colour);
    const float width = static_cast<float>(lineStyle->nWeight) * static_cast<float>(std::pow(2.0, 18.0 - status.level));
    CVArray<_VPointF3, _VPointF3&> vertices;
    CVArray<float, float> texCoords;
    CVArray<unsigned short, unsigned short> indices;
    vi_map::ZGLCreatePolyLineCropListF(vertices, texCoords, indices, line, 2, lineStyle->clrLine, width);
    return DrawAuxiliaryBand(status, vertices, texCoords, indices, halo, colour);
}
