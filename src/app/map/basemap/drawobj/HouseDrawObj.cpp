#include "app/map/basemap/drawobj/HouseDrawObj.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using _tavmo_vi::VertexBuffer;

constexpr size_t kMaxIndexedVertices = 65536;  // 16-bit indices
constexpr int kHashedColours = 10;

std::atomic<unsigned long long> g_houseSerial{0};

bool Finite(const _VPointF3* p, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y) || !std::isfinite(p[i].z)) return false;
    }
    return true;
}

// The float points of a house region, or null (count < 3 or unusable).
const _VPointF3* HousePoints(const CZVDBGeoObj* obj, unsigned int& count) {
    const auto* region = dynamic_cast<const CZVDBGeoBRegion3D*>(obj);
    if (!region || !region->GetDataF()) return nullptr;
    count = region->GetCount();
    if (count < 3 || !Finite(region->GetDataF(), count)) return nullptr;
    return region->GetDataF();
}

template <typename T>
std::shared_ptr<VertexBuffer> Upload(_tavmo_vi::RenderEngine& engine, const std::vector<T>& v,
                                     _tavmo_vi::StorageMode mode) {
    const size_t bytes = v.size() * sizeof(T);
    if (bytes == 0 || bytes > UINT_MAX) return nullptr;
    return engine.createBufferWithBytes(v.data(), static_cast<unsigned>(bytes), mode);
}

// Whether a geo object carries the key's mask and scene attributes.
bool SameScene(const CZVDBGeoObj& obj, const CVertexDataHouse::VertexDataKey& key) {
    if (static_cast<int>(obj.m_cViewMask) != key.nMask) return false;
    const CVArray<Scene_attr>* attrs = obj.GetSceneAttr();
    const size_t n = attrs ? static_cast<size_t>(attrs->GetSize()) : 0;
    const size_t m = key.pTracers ? key.pTracers->size() : 0;
    if (n != m) return false;
    for (size_t i = 0; i < n; ++i) {
        const Scene_attr& a = (*attrs)[static_cast<int>(i)];
        const SceneTracer& t = (*key.pTracers)[i];
        if (t.nSceneAttr != a.sceneType || t.nMask != static_cast<int>(a.viewMask)) return false;
    }
    return true;
}

void ColourOf(uint32_t c, float& r, float& g, float& b, float& a) {
    r = CVColor::m_table[c & 0xFF];
    g = CVColor::m_table[(c >> 8) & 0xFF];
    b = CVColor::m_table[(c >> 16) & 0xFF];
    a = CVColor::m_table[(c >> 24) & 0xFF];
}

_tavmo_vi::RenderPiplineDescriptor HousePipeline(_tavmo_vi::eKShaderType type, _tavmo_vi::ColorWriteMask mask) {
    _tavmo_vi::RenderPiplineDescriptor d;
    d.shaderType = type;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    d.colorAttachment.destinationRGBBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    d.colorAttachment.rgbBlendOperation = _tavmo_vi::eBlendOpAdd;
    d.colorAttachment.sourceAlphaBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    d.colorAttachment.alphaBlendOperation = _tavmo_vi::eBlendOpAdd;
    d.colorAttachment.writeMask = mask;
    return d;
}

// Indexed geometry split into parts of at most 65536 vertices; indices count
// across the parts.
struct IndexedBuilder {
    std::vector<_VPointF3> vertices;
    std::vector<uint16_t> indices;
    int total = 0;  // indices of earlier parts
    std::vector<CVertexDataHouse::IndexedPart>* parts = nullptr;
    _tavmo_vi::RenderEngine* engine = nullptr;

    int Count() const { return total + static_cast<int>(indices.size()); }
    // Room for n more vertices, closing the current part when needed.
    void Reserve(size_t n) {
        if (vertices.size() + n > kMaxIndexedVertices) Flush();
    }
    void Flush() {
        if (indices.empty() || vertices.empty()) {
            vertices.clear();
            indices.clear();
            return;
        }
        CVertexDataHouse::IndexedPart part;
        part.vertices = Upload(*engine, vertices, _tavmo_vi::eStorageModeGPU);
        part.indices = Upload(*engine, indices, _tavmo_vi::eStorageModeGPU);
        part.nFirstIndex = total;
        part.nIndexCount = static_cast<int>(indices.size());
        total += part.nIndexCount;
        if (part.vertices && part.indices) parts->push_back(part);
        vertices.clear();
        indices.clear();
    }
};

}  // namespace

size_t HouseStyleKeyHash::operator()(const HouseStyleKey& key) const {
    const size_t n = key.colours.size();
    size_t h = n;
    for (size_t i = 0; i < n && i < static_cast<size_t>(kHashedColours); ++i)
        h ^= static_cast<size_t>(key.colours[i]) << i;
    return h;
}

CVertexDataHouse::CVertexDataHouse() : m_nSerial(g_houseSerial.fetch_add(1) + 1) {}

CVertexDataHouse::~CVertexDataHouse() {
    for (VertexDataKey& k : m_arrKeys) VDelete(k.pTracers);
}

uint32_t CVertexDataHouse::StyleNumber(const HouseStyleKey& key, bool& found) {
    std::lock_guard<std::mutex> lock(m_styleLock);
    auto it = m_mapStyles.find(key);
    found = it != m_mapStyles.end();
    if (found) return it->second;
    const uint32_t k = static_cast<uint32_t>(m_mapStyles.size());
    m_mapStyles.emplace(key, k);
    return k;
}

CHouseDrawObj::CHouseDrawObj()
    : m_cShowLevel(0),
      m_cDataLevel(0),
      m_pVertexData(nullptr),
      m_pColorData(nullptr),
      m_bSkipTileEdges(1),
      m_bNoDepthPass(0),
      m_bDepthPass(1) {
    m_nGroupKey = 8;
    m_nAnimMode = 1;
    m_arrDrawKeys.SetSize(0, 128);
}

CHouseDrawObj::~CHouseDrawObj() { Release(); }

void CHouseDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
    InitRenderStates();
}

void CHouseDrawObj::InitRenderStates() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_statePureSide.pipeline =
        engine->createRenderPipelineWithDescriptor(HousePipeline(_tavmo_vi::eKShaderHousePureColor, _tavmo_vi::eColorWriteAll));
    m_stateTexturedSide.pipeline = engine->createRenderPipelineWithDescriptor(
        HousePipeline(_tavmo_vi::eKShaderHouseTextureColor, _tavmo_vi::eColorWriteAll));
    m_stateTop.pipeline = engine->createRenderPipelineWithDescriptor(
        HousePipeline(_tavmo_vi::eKShaderPositionPureColor, _tavmo_vi::eColorWriteAll));
    _tavmo_vi::DepthStencilDescriptor depth;
    depth.depthCompareFunction = _tavmo_vi::eCompareLessEqual;
    depth.depthWriteEnabled = true;
    depth.stencilEnabled = false;
    depth.stencilCompareFunction = _tavmo_vi::eCompareAlways;
    depth.readMask = 255;
    depth.writeMask = 255;
    std::shared_ptr<_tavmo_vi::DepthStencilState> ds = engine->createDepthStencilWithDescriptor(depth);
    for (_tavmo_vi::RenderStates* s : {&m_stateTop, &m_statePureSide, &m_stateTexturedSide, &m_stateDepth}) {
        s->depthStencil = ds;
        s->polygonOffsetFactor = 1.0f;
        s->polygonOffsetUnits = 0.5f;
        if (s != &m_stateTop) s->cullMode = _tavmo_vi::eCullFront;
    }
    m_stateDepth.pipeline = engine->createRenderPipelineWithDescriptor(
        HousePipeline(_tavmo_vi::eKShaderPositionPureColor, _tavmo_vi::eColorWriteNone));
}

void CHouseDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    const CVRect& b = id->m_rcBound;
    IVMapbaseInterface* map = m_pLayer ? m_pLayer->GetMapControl() : nullptr;
    const int theme = map ? map->GetMapTheme() : 0;
    const int scene = m_pLayer ? static_cast<int>(m_pLayer->GetSceneMode()) : 0;
    m_strVertexKey.Format("%d_%d_%d_%d_%d_%d_%d_%d_%d_house", static_cast<int>(id->m_cDataLevel), id->m_nIdKind, b.left,
                          b.right, b.top, b.bottom, static_cast<int>(m_fOrder), theme, scene);
    m_cShowLevel = id->m_cGroupFirstLevel;
    m_cDataLevel = id->m_cReqLevel;
}

bool CHouseDrawObj::SetStyle(CZVDBGeoObjSet& set, unsigned int level, tagMapDisSurface3DStyle& out) const {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return false;
    const auto* record = static_cast<const tagMapDisSurface3DStyle*>(
        style->GetResParam(set.GetStyle(), level, MAPDIS_SURFACE3D, m_pLayer->GetSceneMode()));
    if (!record || record->nKind != MAPDIS_SURFACE3D) return false;
    out = *record;
    out.fRatio = 1.0f;
    return true;
}

template <typename Count, typename Build>
void CHouseDrawObj::GroupRegions(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level, int kind,
                                 Count count, Build build) {
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        tagMapDisSurface3DStyle style;
        if (!set || set->GetData().empty() || !SetStyle(*set, level, style)) continue;
        CVertexDataHouse::VertexDataKey key;
        key.nStart = count();
        key.nStyleId = static_cast<int>(set->GetStyle());
        key.nKind = kind;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            if (!obj) continue;
            SetTracer(key, obj->m_cViewMask, obj->GetSceneAttr());
            break;
        }
        auto close = [&]() {
            key.nCount = count() - key.nStart;
            if (key.nCount > 0) {
                data.m_arrKeys.push_back(key);
            } else {
                VDelete(key.pTracers);
            }
            key.pTracers = nullptr;
        };
        const float minHeight = static_cast<float>(static_cast<uint16_t>(style.nValue2));
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            unsigned int n = 0;
            const _VPointF3* points = obj ? HousePoints(obj.get(), n) : nullptr;
            if (!points || minHeight > points[0].z) continue;
            if (!SameScene(*obj, key)) {
                close();
                key.nStart = count();
                key.nMask = 0;
                SetTracer(key, obj->m_cViewMask, obj->GetSceneAttr());
            }
            build(points, n, style);
        }
        close();
    }
}

void CHouseDrawObj::CalculateSideFaceData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    std::vector<_VPointF3> walls;
    std::vector<_VPointF2> tex;
    _tavmo_vi::vi_map::VertexArray v;
    _tavmo_vi::vi_map::TexArray t;
    auto count = [&]() { return static_cast<int>(walls.size()); };
    GroupRegions(data, layer, level, CVertexDataHouse::kWalls, count,
                 [&](const _VPointF3* points, unsigned int n, const tagMapDisSurface3DStyle& style) {
                     if (walls.size() > static_cast<size_t>(INT_MAX / 12)) return;
                     v.SetSize(0);
                     t.SetSize(0);
                     _tavmo_vi::vi_map::ZGLCreatePolyHouseSideListFWithTexture(
                         v, t, const_cast<_VPointF3*>(points), n, static_cast<uint16_t>(style.nValue2), style.fRatio,
                         m_bSkipTileEdges);
                     if (v.GetSize() != t.GetSize()) return;
                     for (int i = 0; i < v.GetSize(); ++i) {
                         walls.push_back(v[i]);
                         tex.push_back(t[i]);
                     }
                 });
    data.m_pWallVertices = Upload(*engine, walls, _tavmo_vi::eStorageModeMemory);
    data.m_pWallTexCoords = Upload(*engine, tex, _tavmo_vi::eStorageModeGPU);
}

void CHouseDrawObj::CalculateTopFaceData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    IndexedBuilder b;
    b.parts = &data.m_arrTops;
    b.engine = engine.get();
    _tavmo_vi::vi_map::VertexArray v;
    _tavmo_vi::vi_map::IndexArray idx;
    GroupRegions(data, layer, level, CVertexDataHouse::kTops, [&]() { return b.Count(); },
                 [&](const _VPointF3* points, unsigned int n, const tagMapDisSurface3DStyle& style) {
                     v.SetSize(0);
                     idx.SetSize(0);
                     _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(v, idx, const_cast<_VPointF3*>(points), n,
                                                                  static_cast<uint16_t>(style.nValue2), style.fRatio);
                     if (v.GetSize() == 0 || idx.GetSize() == 0) return;
                     b.Reserve(static_cast<size_t>(v.GetSize()));
                     const size_t base = b.vertices.size();
                     for (int i = 0; i < v.GetSize(); ++i) b.vertices.push_back(v[i]);
                     for (int i = 0; i < idx.GetSize(); ++i)
                         b.indices.push_back(static_cast<uint16_t>(base + idx[i]));
                 });
    b.Flush();
}

void CHouseDrawObj::CalculateLineData(CVertexDataHouse& data, CZVDBGeoLayer* layer, unsigned int level) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    IndexedBuilder b;
    b.parts = &data.m_arrOutlines;
    b.engine = engine.get();
    auto onEdge = [](const _VPointF3& p, const _VPointF3& q) {
        const int px = static_cast<int>(p.x), qx = static_cast<int>(q.x);
        const int py = static_cast<int>(p.y), qy = static_cast<int>(q.y);
        return (px == qx && (px == 0 || px == 1024)) || (py == qy && (py == 0 || py == 1024));
    };
    GroupRegions(data, layer, level, CVertexDataHouse::kOutlines, [&]() { return b.Count(); },
                 [&](const _VPointF3* points, unsigned int m, const tagMapDisSurface3DStyle& style) {
                     b.Reserve(m);
                     const uint16_t base = static_cast<uint16_t>(b.vertices.size());
                     const float scale = style.fRatio;
                     const bool scaled = scale > 0.0f && std::fabs(scale - 1.0f) > 1e-6f;
                     for (unsigned int i = 0; i < m; ++i) {
                         _VPointF3 p = points[i];
                         if (scaled) p.z *= scale;
                         b.vertices.push_back(p);
                     }
                     auto segment = [&](unsigned int i, unsigned int j) {
                         const bool skip = m_bSkipTileEdges && onEdge(points[i], points[j]);
                         b.indices.push_back(skip ? 0 : static_cast<uint16_t>(base + i));
                         b.indices.push_back(skip ? 0 : static_cast<uint16_t>(base + j));
                     };
                     for (unsigned int i = 1; i < m; ++i) segment(i - 1, i);
                     segment(m - 1, 0);
                 });
    b.Flush();
}

void CHouseDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    Release();
    if (level < kMinLevel || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !layer) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer->GetData(sets);
    bool styled = false;
    for (int s = 0; s < setCount && sets && !styled; ++s) {
        tagMapDisSurface3DStyle style;
        styled = sets[s] && SetStyle(*sets[s], level, style);
    }
    if (!styled) return;
    CVertexDataBase* data = TakeVertexData(m_strVertexKey, [&]() -> CVertexDataBase* {
        CVertexDataHouse* built = new CVertexDataHouse();
        if (!built) return nullptr;
        CalculateSideFaceData(*built, layer, level);
        CalculateTopFaceData(*built, layer, level);
        CalculateLineData(*built, layer, level);
        if (!m_strVertexKey.IsEmpty() && !built->m_pWallVertices) {
            delete built;
            return nullptr;
        }
        return built;
    });
    m_pVertexData = dynamic_cast<CVertexDataHouse*>(data);
    if (!m_pVertexData) {
        DropVertexData(m_strVertexKey, data);
        return;
    }
    GenerateDrawKeys(layer, level);
}

CVertexDataHouseColor* CHouseDrawObj::NewColorData(CZVDBGeoLayer* layer, unsigned int level) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    const std::shared_ptr<VertexBuffer>& walls = m_pVertexData->m_pWallVertices;
    const unsigned length = walls ? walls->getBufferLength() / 12 * 4 : 0;
    auto* colours = new CVertexDataHouseColor();
    if (!colours) return nullptr;
    if (!engine || length == 0) return colours;
    colours->m_pColors = engine->createBufferWithLength(length, _tavmo_vi::eStorageModeMemory);
    auto* out = colours->m_pColors ? static_cast<uint32_t*>(colours->m_pColors->getBufferData()) : nullptr;
    auto* in = static_cast<_VPointF3*>(walls->getBufferData());
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!out || !in || !style) return colours;
    std::memset(out, 0, length);
    const int vertices = static_cast<int>(length / 4);
    (void)layer;
    // Every wall run lit once, before anyone else can see the record.
    for (const CVertexDataHouse::VertexDataKey& k : m_pVertexData->m_arrKeys) {
        if (k.nKind != CVertexDataHouse::kWalls || k.nStart < 0 || k.nCount > vertices - k.nStart) continue;
        const auto* record = static_cast<const tagMapDisSurface3DStyle*>(style->GetResParam(
            static_cast<unsigned>(k.nStyleId), level, MAPDIS_SURFACE3D, m_pLayer->GetSceneMode()));
        if (!record || record->nKind != MAPDIS_SURFACE3D) continue;
        for (int g = k.nStart; g + 6 <= k.nStart + k.nCount; g += 6) {
            const uint32_t c = _tavmo_vi::vi_map::CalculateLightColor(static_cast<unsigned>(record->nValue8), in[g],
                                                                      in[g + 1], 0.85f);
            for (int i = 0; i < 6; ++i) out[g + i] = c;
        }
    }
    return colours;
}

int CHouseDrawObj::CreateColorArrayIfNeeded(CZVDBGeoLayer* layer, unsigned int level) {
    if (!m_pVertexData || !m_pLayer) return 0;
    if (m_strVertexKey.IsEmpty()) {
        m_pColorData = NewColorData(layer, level);
        return m_pColorData ? 1 : 0;
    }
    HouseStyleKey key;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        tagMapDisSurface3DStyle style;
        if (sets[s] && SetStyle(*sets[s], level, style)) key.colours.push_back(static_cast<uint32_t>(style.nValue8));
    }
    bool found = false;
    const uint32_t k = m_pVertexData->StyleNumber(key, found);
    IVMapbaseInterface* map = m_pLayer->GetMapControl();
    CVString tail;
    tail.Format("_%llu_%u_%d_%d", m_pVertexData->m_nSerial, k, map ? map->GetMapTheme() : 0,
                static_cast<int>(m_pLayer->GetSceneMode()));
    m_strColorKey = m_strVertexKey;
    m_strColorKey += tail;
    if (found) {
        if (CVertexDataBase* cached = m_pLayer->RetainVertexData(m_strColorKey)) {
            m_pColorData = dynamic_cast<CVertexDataHouseColor*>(cached);
            if (m_pColorData) return 0;
            m_pLayer->ReleaseVertexData(m_strColorKey);
            m_strColorKey.Empty();
            return 0;
        }
    }
    CVertexDataHouseColor* fresh = NewColorData(layer, level);
    if (!fresh) {
        m_strColorKey.Empty();
        return 0;
    }
    CVertexDataBase* stored = m_pLayer->AddVertexData(m_strColorKey, fresh);
    m_pColorData = dynamic_cast<CVertexDataHouseColor*>(stored);
    if (!m_pColorData) {
        if (stored) m_pLayer->ReleaseVertexData(m_strColorKey);
        m_strColorKey.Empty();
        return 0;
    }
    return stored == fresh ? 1 : 0;
}

void CHouseDrawObj::GenerateDrawKeys(CZVDBGeoLayer* layer, unsigned int level) {
    if (!m_pVertexData || !m_pLayer) return;
    CreateColorArrayIfNeeded(layer, level);
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    int counts[3] = {0, 0, 0};
    for (const CVertexDataHouse::VertexDataKey& k : m_pVertexData->m_arrKeys) {
        if (!IsLevelVisible(GetSceneTracer(k.nMask, k.pTracers), m_cShowLevel, m_cDataLevel)) continue;
        const auto* record = static_cast<const tagMapDisSurface3DStyle*>(
            style->GetResParam(static_cast<unsigned>(k.nStyleId), level, MAPDIS_SURFACE3D, scene));
        if (!record || record->nKind != MAPDIS_SURFACE3D) continue;
        if (k.nKind < CVertexDataHouse::kWalls || k.nKind > CVertexDataHouse::kOutlines) continue;
        static const int kColourField[3] = {8, 7, 6};
        const int32_t colour = kColourField[k.nKind] == 8   ? record->nValue8
                               : kColourField[k.nKind] == 7 ? record->nValue7
                                                            : record->nValue6;
        tagHouseDrawObjKey key;
        ColourOf(static_cast<uint32_t>(colour), key.fRed, key.fGreen, key.fBlue, key.fAlpha);
        key.nStart = k.nStart;
        key.nCount = k.nCount;
        if (k.nKind == CVertexDataHouse::kWalls) {
            key.strTexture = record->strImage;
            key.nScene = static_cast<int>(scene);
            key.nStyleId = k.nStyleId;
            key.nLevel = level;
            if (!key.strTexture.IsEmpty()) {
                // One more reference to the stored image, or the image loaded
                // (scene 25: the style's current one) and stored, under the
                // group's lock.
                tagMapDisIconStyle image;
                image.nKind = MAPDIS_ICON;
                image.strImage = key.strTexture;
                image.nOne = 1;
                key.bTextureRef =
                    m_pLayer->AddTextrueToGroup(key.strTexture, &image, nullptr, static_cast<EMAPSCENE>(25)) != nullptr;
            }
        }
        if (m_arrDrawKeys.Add(key) < 0) {
            if (key.bTextureRef) m_pLayer->ReleaseTextrueFromGroup(key.strTexture);
            continue;
        }
        ++counts[k.nKind];
    }
    if (counts[0] == counts[1] && counts[1] == counts[2]) return;
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        if (m_arrDrawKeys[i].bTextureRef) m_pLayer->ReleaseTextrueFromGroup(m_arrDrawKeys[i].strTexture);
    }
    m_arrDrawKeys.RemoveAll();
}

void CHouseDrawObj::Release() {
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        if (m_arrDrawKeys[i].bTextureRef && m_pLayer) m_pLayer->ReleaseTextrueFromGroup(m_arrDrawKeys[i].strTexture);
    }
    m_arrDrawKeys.RemoveAll();
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(m_strVertexKey, data);
    m_pVertexData = nullptr;
    CVertexDataBase* colours = m_pColorData;
    DropVertexData(m_strColorKey, colours);
    m_pColorData = nullptr;
}

bool CHouseDrawObj::HeightDisabled() const {
    auto* base = dynamic_cast<IVBasemaplayerInterface*>(m_pLayer);
    return base && base->GetDrawHouseHeightEnable() == 0;
}

float CHouseDrawObj::AnimationFactor() const {
    const float p = m_pLayer->GetHouseProgress();
    return m_pLayer->GetHouseAnimDir() == 1 ? p : 1.0f - p;
}

void CHouseDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!m_pLayer) return;
    IVMapbaseInterface* map = m_pLayer->GetMapControl();
    if (map && map->IsWalkSmallMode()) return;
    const float p = m_pLayer->GetHouseProgress();
    if (std::fabs(p - 1.0f) <= 1e-6f && status.level < 18.0f) return;
    if (!m_pVertexData || !m_pColorData || m_arrDrawKeys.GetSize() == 0) return;
    if (m_bDepthPass) {
        if (std::fabs(p - 1.0f) > 1e-7f && map) map->Update(39, 102, 0);
        DrawHouseDeep(status, type);
    } else {
        DrawHouse(status, type);
    }
}

void CHouseDrawObj::WriteMatrix(const CMapStatus& status, float h) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    const double s = 1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level));
    const double x = WrapOriginX(m_ptOrigin.x, status.centerX);
    _tavmo_vi::RenderMatrix model;
    model.loadIdentity();
    model.setTranslatef(static_cast<float>((x - status.centerX) * s),
                        static_cast<float>((m_ptOrigin.y - status.centerY) * s), 0.0f);
    const float z = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - static_cast<double>(m_nLevel)));
    model.setScalef(z, z, h * z);
    _tavmo_vi::MVPMatrix_Uniforms mvp{};
    if (engine && engine->m_camera) engine->m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
    m_ubMVP->updateUniforms(&mvp);
    m_ubMVP->syncUniformData();
}

void CHouseDrawObj::DrawIndexed(_tavmo_vi::Render& render, const std::vector<CVertexDataHouse::IndexedPart>& parts,
                                _tavmo_vi::PrimitiveMode mode, int start, int count) {
    const int end = start + count;
    for (const CVertexDataHouse::IndexedPart& part : parts) {
        const int from = std::max(start, part.nFirstIndex);
        const int to = std::min(end, part.nFirstIndex + part.nIndexCount);
        if (from >= to) continue;
        render.setVertexBuffer(part.vertices, 0);
        DrawInChunks(from - part.nFirstIndex, to - from, [&](int first, int n) {
            render.drawIndexedPrimitives(mode, n, _tavmo_vi::eIndexUInt16, part.indices, first);
        });
    }
}

void CHouseDrawObj::DrawHouseDeep(CMapStatus& status, DRAW_TYPE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || HeightDisabled()) return;
    const int n = m_arrDrawKeys.GetSize() / 3;
    m_stateDepth.cullMode = _tavmo_vi::eCullFront;
    render->setRenderStatus(m_stateDepth);
    if (!m_ubMVP) m_ubMVP = engine->createUniformBufferWithSize(64);
    if (!m_ubColor) m_ubColor = engine->createUniformBufferWithSize(16);
    if (!m_ubMVP || !m_ubColor) return;
    _tavmo_vi::SingleColor_Frag_Uniforms white{};
    ColorHelper::FillColorArray(white.u_color, 1.0f, 1.0f, 1.0f, 1.0f);
    m_ubColor->updateUniforms(&white);
    m_ubColor->syncUniformData();
    WriteMatrix(status, m_nAnimMode == 1 ? AnimationFactor() : 1.0f);
    render->setVertexUniformBuffer(m_ubMVP, 1);
    render->setFragmentUniformBuffer(m_ubColor, 0);
    if (m_pVertexData->m_pWallVertices) {
        render->setVertexBuffer(m_pVertexData->m_pWallVertices, 0);
        const int walls = static_cast<int>(m_pVertexData->m_pWallVertices->getBufferLength() / 12);
        for (int i = 0; i < n; ++i) {
            const tagHouseDrawObjKey& k = m_arrDrawKeys[i];
            if (k.nStart < 0 || k.nCount <= 0 || k.nCount > walls - k.nStart) continue;
            DrawInChunks(k.nStart, k.nCount, [&](int first, int c) {
                render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, first, c);
            });
        }
    }
    m_stateDepth.cullMode = _tavmo_vi::eCullNone;
    render->setRenderStatus(m_stateDepth);
    render->setVertexUniformBuffer(m_ubMVP, 1);
    render->setFragmentUniformBuffer(m_ubColor, 0);
    for (int i = n; i < 2 * n; ++i)
        DrawIndexed(*render, m_pVertexData->m_arrTops, _tavmo_vi::ePrimitiveTriangles, m_arrDrawKeys[i].nStart,
                    m_arrDrawKeys[i].nCount);
    for (int i = 2 * n; i < 3 * n; ++i)
        DrawIndexed(*render, m_pVertexData->m_arrOutlines, _tavmo_vi::ePrimitiveLines, m_arrDrawKeys[i].nStart,
                    m_arrDrawKeys[i].nCount);
}

void CHouseDrawObj::DrawWalls(_tavmo_vi::Render& render, int first, int n, bool textured, float f,
                              const CMapStatus&) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    const CVertexDataHouse& d = *m_pVertexData;
    const int walls = static_cast<int>(d.m_pWallVertices->getBufferLength() / 12);
    bool bound = false;
    _tavmo_vi::HousePureColor_Frag_Uniforms alpha{};
    for (int i = first; i < first + n; ++i) {
        const tagHouseDrawObjKey& k = m_arrDrawKeys[i];
        const bool isTextured = !k.strTexture.IsEmpty() && d.m_pWallTexCoords;
        if (isTextured != textured || k.nStart < 0 || k.nCount <= 0 || k.nCount > walls - k.nStart) continue;
        if (!bound) {
            render.setRenderStatus(textured ? m_stateTexturedSide : m_statePureSide);
            render.setVertexBuffer(d.m_pWallVertices, 0);
            render.setVertexBuffer(m_pColorData->m_pColors, 1);
            if (textured) render.setVertexBuffer(d.m_pWallTexCoords, 2);
            render.setVertexUniformBuffer(m_ubMVP, textured ? 3 : 2);
            bound = true;
        }
        alpha.u_fColorAlpha = k.fAlpha * f;
        m_ubAlpha->updateUniforms(&alpha);
        m_ubAlpha->syncUniformData();
        render.setFragmentUniformBuffer(m_ubAlpha, 0);
        if (textured) {
            IVStyleInterface* style = m_pLayer->GetStyle();
            if (!style || !style->GetResParam(static_cast<unsigned>(k.nStyleId), k.nLevel, MAPDIS_SURFACE3D,
                                              m_pLayer->GetSceneMode()))
                continue;
            ImageTextrueRes* res = m_pLayer->GetImageFromGroup(k.strTexture);
            if (!res) continue;
            if (!res->texture) res = m_pLayer->AttachImageToGroup(k.strTexture, res->image, false);
            if (!res || !res->texture || !res->texture->isTextureValid()) continue;
            _tavmo_vi::SamplerDescriptor sd;
            sd.magFilter = _tavmo_vi::eMagFilterLinear;
            sd.minFilter = _tavmo_vi::eMinFilterLinear;
            sd.wrapS = _tavmo_vi::eWrapRepeat;
            sd.wrapT = _tavmo_vi::eWrapRepeat;
            sd.wrapR = _tavmo_vi::eWrapClampToEdge;
            render.setTextureAndSampler(res->texture, engine->createSamplerWithDescriptor(sd), 0);
        }
        DrawInChunks(k.nStart, k.nCount,
                     [&](int s, int c) { render.drawPrimitves(_tavmo_vi::ePrimitiveTriangles, s, c); });
    }
}

void CHouseDrawObj::DrawColoured(_tavmo_vi::Render& render, const std::vector<CVertexDataHouse::IndexedPart>& parts,
                                 _tavmo_vi::PrimitiveMode mode, int first, int n, float f) {
    render.setVertexUniformBuffer(m_ubMVP, 1);
    _tavmo_vi::SingleColor_Frag_Uniforms colour{};
    for (int i = first; i < first + n; ++i) {
        const tagHouseDrawObjKey& k = m_arrDrawKeys[i];
        ColorHelper::FillColorArray(colour.u_color, k.fRed, k.fGreen, k.fBlue,
                                    m_nAnimMode == 1 ? k.fAlpha * f : k.fAlpha);
        m_ubColor->updateUniforms(&colour);
        m_ubColor->syncUniformData();
        render.setFragmentUniformBuffer(m_ubColor, 0);
        DrawIndexed(render, parts, mode, k.nStart, k.nCount);
    }
}

void CHouseDrawObj::DrawHouse(CMapStatus& status, DRAW_TYPE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return;
    if (!m_ubAlpha) m_ubAlpha = engine->createUniformBufferWithSize(4);
    if (!m_ubMVP) m_ubMVP = engine->createUniformBufferWithSize(64);
    if (!m_ubColor) m_ubColor = engine->createUniformBufferWithSize(16);
    if (!m_ubAlpha || !m_ubMVP || !m_ubColor) return;
    const int n = m_arrDrawKeys.GetSize() / 3;
    float h = 0.0f;
    const float f = AnimationFactor();
    if (HeightDisabled()) {
        m_pLayer->SetHouseProgress(1.0f);
    } else {
        h = f;
        WriteMatrix(status, h);
        if (m_pVertexData->m_pWallVertices && m_pColorData->m_pColors) {
            DrawWalls(*render, 0, n, true, f, status);
            DrawWalls(*render, 0, n, false, f, status);
        }
    }
    m_stateTop.polygonOffsetFactor = 1.0f;
    m_stateTop.polygonOffsetUnits = 0.5f;
    render->setRenderStatus(m_stateTop);
    WriteMatrix(status, h);
    DrawColoured(*render, m_pVertexData->m_arrTops, _tavmo_vi::ePrimitiveTriangles, n, n, f);
    m_stateTop.polygonOffsetFactor = 0.0f;
    m_stateTop.polygonOffsetUnits = 0.0f;
    render->setRenderStatus(m_stateTop);
    DrawColoured(*render, m_pVertexData->m_arrOutlines, _tavmo_vi::ePrimitiveLines, 2 * n, n, f);
}

}  // namespace _tavmo_framework
