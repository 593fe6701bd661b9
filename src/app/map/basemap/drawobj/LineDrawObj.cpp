#include "app/map/basemap/drawobj/LineDrawObj.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "app/map/basemap/drawobj/LineStreamStore.h"
#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vmap/DrawProperties.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr float kSameWidth = 1e-6f;
constexpr int kLevelCount = 28;

bool Finite(const _VPointF3* p, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        if (!std::isfinite(p[i].x) || !std::isfinite(p[i].y) || !std::isfinite(p[i].z)) return false;
    }
    return true;
}

// Puts count elements of raw into a GPU buffer when keyed or when they pass
// the size kept in memory; true when buffer holds them.
template <class T>
bool ToGpu(_tavmo_vi::RenderEngine* engine, const T* raw, size_t count, bool keyed,
           std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    const size_t bytes = count * sizeof(T);
    if (!engine || !(keyed || bytes > CLineDrawObj::kMaxStreamBytes) || bytes > UINT_MAX) return false;
    buffer = engine->createBufferWithBytes(raw, static_cast<unsigned>(bytes), _tavmo_vi::eStorageModeGPU);
    return buffer != nullptr;
}

// Moves a stream to the GPU as ToGpu decides; its memory goes to the stream
// store. The vector stays when it is not moved.
template <class T>
void MoveToGpu(_tavmo_vi::RenderEngine* engine, std::vector<T>& stream, bool keyed,
               std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    if (ToGpu(engine, stream.data(), stream.size(), keyed, buffer)) CLineStreamStore::Instance().Give(stream);
}

// A stream kept in memory with over an eighth of its room unused moves into
// memory of its size (the larger block goes to the store).
template <class T>
void FitStream(std::vector<T>& stream) {
    if (stream.capacity() - stream.size() <= stream.size() / 8) return;
    std::vector<T> exact(stream.begin(), stream.end());
    CLineStreamStore::Instance().Give(stream);
    stream.swap(exact);
}

}  // namespace

unsigned int CLineDrawObj::StripLength(const std::vector<_VPointF4>& v, size_t first, size_t end) {
    return StripLength(v.data(), first, end);
}

unsigned int CLineDrawObj::StripLength(const _VPointF4* v, size_t first, size_t end) {
    for (size_t i = end; i > first; --i) {
        if (v[i - 1].w > 0.0f) return static_cast<unsigned int>(v[i - 1].w);
    }
    return 0;
}

CVertexDataLine::~CVertexDataLine() {
    for (DataKey& k : m_vecKeys) VDelete(k.pTracers);
    m_pVertexBuffer.reset();
    m_pNormalBuffer.reset();
    CLineStreamStore::Instance().Give(m_vecVertices);
    CLineStreamStore::Instance().Give(m_vecNormals);
}

tagLineDrawKey::tagLineDrawKey()
    : nColor(0),
      fWidth(0.0f),
      nStyleId(0),
      nLength(0),
      bLevelInterp(0),
      cLevel(0),
      sExtraWidth(0),
      sOption(0),
      nFirst(0),
      nCount(0) {
    std::memset(arrLevelWidth, 255, sizeof(arrLevelWidth));
}

CLineDrawObj::CLineDrawObj()
    : m_cShowLevel(0),
      m_cLevel(0),
      m_bHaloPass(1),
      m_bShareVertexData(0),
      m_pVertexData(nullptr),
      m_bRenderReady(0) {
    m_nGroupKey = 4;
    m_arrBodyKeys.SetSize(0, 5);
    m_arrArrowKeys.SetSize(0, 5);
    m_arrHaloKeys.SetSize(0, 5);
}

CLineDrawObj::~CLineDrawObj() { Release(); }

void CLineDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
}

void CLineDrawObj::FormatLineKeys(CVString& pt, CVString& tx, const CZVDBID& id, int level, float order,
                                  bool shortForm, const char* name) {
    const std::string ptSuffix = std::string(name) + "_PolyLine_pt", txSuffix = std::string(name) + "_PolyLine_tx";
    if (shortForm) {
        FormatShortKey(pt, id, order, ptSuffix.c_str());
        FormatShortKey(tx, id, order, txSuffix.c_str());
    } else {
        FormatLongKey(pt, id, level, order, ptSuffix.c_str());
        FormatLongKey(tx, id, level, order, txSuffix.c_str());
    }
}

void CLineDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (!id) return;
    FormatLineKeys(m_strPtKey, m_strTxKey, *id, level, m_fOrder, m_bShareVertexData != 0, "");
    m_cShowLevel = id->m_cGroupFirstLevel;
    m_cLevel = id->m_cReqLevel;
}

const CVString& CLineDrawObj::ShareKey() const {
    static const CVString kNone;
    return m_bShareVertexData ? m_strPtKey : kNone;
}

void CLineDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    Release();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    CVertexDataBase* data = TakeVertexData(ShareKey(), [&]() -> CVertexDataBase* {
        return CalculateData(layer, level, engine.get());
    });
    m_pVertexData = dynamic_cast<CVertexDataLine*>(data);
    if (!m_pVertexData) {
        // Foreign data under the key is handed back untouched.
        DropVertexData(ShareKey(), data);
        return;
    }
    GenerateDrawKeys(level, m_pLayer ? m_pLayer->GetSceneMode() : scene);
}

CVertexDataLine* CLineDrawObj::CalculateData(CZVDBGeoLayer* layer, unsigned int, _tavmo_vi::RenderEngine* engine) {
    CVertexDataLine* data = new CVertexDataLine();
    if (!data) return nullptr;
    bool logged = false;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    // The tile's strips are written straight into the data's streams, sized
    // once for the tile from the store's kept memory: no per-vertex growth
    // checks, no copy, and a kept stream's old elements are written over,
    // not filled first.
    size_t bound = 0;
    for (int s = 0; s < setCount && sets; ++s) {
        if (!sets[s]) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : sets[s]->GetData()) {
            const CZVDBGeoBArc* arc = dynamic_cast<const CZVDBGeoBArc*>(obj.get());
            if (arc) bound += CShapeAlgorithm::StripBound(arc->GetCount());
        }
    }
    std::vector<_VPointF4>& vertexStream = data->m_vecVertices;
    std::vector<_VPointF3>& normalStream = data->m_vecNormals;
    try {
        CLineStreamStore& store = CLineStreamStore::Instance();
        store.Take(vertexStream, bound);
        store.Take(normalStream, bound);
        vertexStream.resize(bound);
        normalStream.resize(bound);
    } catch (const std::bad_alloc&) {
        CLineStreamStore::Instance().Give(vertexStream);
        CLineStreamStore::Instance().Give(normalStream);
        CVLog::LogTag(kLogError, "LineDrawObj", "no memory for %zu strip vertices", bound);
        return data;
    }
    _VPointF4* const vertices = vertexStream.data();
    _VPointF3* const normals = normalStream.data();
    size_t used = 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        const int styleId = static_cast<int>(set->GetStyle());
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const CZVDBGeoBArc* arc = dynamic_cast<const CZVDBGeoBArc*>(obj.get());
            if (!arc || arc->GetCount() < 2) continue;
            const unsigned int count = arc->GetCount();
            const size_t first = used;
            size_t written = 0;
            if (const _VPointF3* f = arc->GetDataF()) {
                if (!Finite(f, count)) {
                    if (!logged) {
                        CVLog::LogTag(kLogWarn, "LineDrawObj", "arc with a non-finite point skipped (style %d)",
                                      styleId);
                        logged = true;
                    }
                    continue;
                }
                CShapeAlgorithm::TrangleLine(f, count, vertices + used, normals + used, written, 1, 0);
            } else if (const _VPointS3* p = arc->GetData()) {
                CShapeAlgorithm::TrangleLine(p, count, vertices + used, normals + used, written, 1, 0);
            }
            used += written;
            const size_t end = used;
            if (end == first || end > static_cast<size_t>(INT_MAX)) continue;
            CVertexDataLine::DataKey key;
            key.nFirst = static_cast<int>(first);
            key.nCount = static_cast<int>(end - first);
            key.nStyleId = styleId;
            key.nExtraWidth = static_cast<int>(arc->m_nLineAttr);
            key.nLength = StripLength(vertices, first, end);
            SetTracer(key, arc->m_cViewMask, arc->GetSceneAttr());
            data->m_vecKeys.push_back(key);
        }
    }
    data->m_vecKeys.shrink_to_fit();

    const bool keyed = !m_strPtKey.IsEmpty();
    vertexStream.resize(used);
    normalStream.resize(used);
    MoveToGpu(engine, vertexStream, keyed, data->m_pVertexBuffer);
    MoveToGpu(engine, normalStream, keyed, data->m_pNormalBuffer);
    FitStream(vertexStream);
    FitStream(normalStream);
    return data;
}

void CLineDrawObj::PlaceStreams(_tavmo_vi::RenderEngine* engine, CVertexDataLine& data, bool keyed) {
    MoveToGpu(engine, data.m_vecVertices, keyed, data.m_pVertexBuffer);
    MoveToGpu(engine, data.m_vecNormals, keyed, data.m_pNormalBuffer);
}

void CLineDrawObj::GenerateDrawKeys(unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData || !m_pLayer) return;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    const std::vector<CVertexDataLine::DataKey>& keys = m_pVertexData->m_vecKeys;
    size_t i = 0;
    while (i < keys.size()) {
        const CVertexDataLine::DataKey& first = keys[i];
        size_t j = i + 1;
        while (j < keys.size() && keys[j].nStyleId == first.nStyleId && keys[j].nMask == first.nMask) ++j;
        const CVertexDataLine::DataKey* begin = keys.data() + i;
        const CVertexDataLine::DataKey* end = keys.data() + j;
        i = j;
        const int mask = GetSceneTracer(first.nMask, first.pTracers);
        if (!IsLevelVisible(mask, m_cShowLevel, m_cLevel)) continue;
        const auto* line = static_cast<const tagMapDisLineStyle*>(
            style->GetResParam(static_cast<unsigned int>(first.nStyleId), level, MAPDIS_LINE, scene));
        if (!line || line->nKind != MAPDIS_LINE) continue;
        if (line->nWidth == 1) {
            GenerateSimpleLineKeys(begin, end, line, level, scene);
            continue;
        }
        auto* icon = static_cast<tagMapDisIconStyle*>(
            style->GetResParam(static_cast<unsigned int>(first.nStyleId), level, MAPDIS_ARROW, scene));
        if (icon && icon->nKind == MAPDIS_ARROW) GenerateArrowKeys(begin, end, line, icon, level, scene);
        GeneratePolyLineKeys(begin, end, line, level, scene);
    }
}

void CLineDrawObj::GenerateSimpleLineKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                                          const tagMapDisLineStyle* line, unsigned int, EMAPSCENE) {
    if (!first || !end || first >= end || !line) return;
    const CVertexDataLine::DataKey& last = end[-1];
    tagDrawKey key;
    const uint32_t c = line->clrLine;
    key.fRed = CVColor::m_table[c & 0xFF];
    key.fGreen = CVColor::m_table[(c >> 8) & 0xFF];
    key.fBlue = CVColor::m_table[(c >> 16) & 0xFF];
    key.fAlpha = CVColor::m_table[(c >> 24) & 0xFF];
    key.fWidth = static_cast<float>(line->nWidth);
    key.nStyleId = first->nStyleId;
    key.sParam1 = 0;
    key.nFirstVertex = first->nFirst;
    key.nVertexCount = last.nFirst + last.nCount - first->nFirst;
    m_arrSimpleKeys.Add(key);
}

bool CLineDrawObj::AppendWithTexture(CVArray<tagLineDrawKey, tagLineDrawKey&>& keys, tagLineDrawKey& key,
                                     tagMapDisStyle* style, EMAPSCENE scene) {
    if (!key.strTexKey.IsEmpty()) {
        if (!m_pLayer || !m_pLayer->AddTextrueToGroup(key.strTexKey, style, nullptr, scene)) return false;
    }
    if (keys.Add(key) >= 0) return true;
    if (!key.strTexKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(key.strTexKey);
    return false;
}

const tagMapDisLineStyle* CLineDrawObj::TakeSetTexture(unsigned int styleId, unsigned int level, EMAPSCENE scene,
                                                        CVString& name) {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    if (!style) return nullptr;
    const auto* line = static_cast<const tagMapDisLineStyle*>(style->GetResParam(styleId, level, MAPDIS_LINE, scene));
    if (!line || line->nKind != MAPDIS_LINE || line->nWidth <= 1) return nullptr;
    name = line->strImage;
    tagMapDisIconStyle image;
    image.nKind = MAPDIS_ICON;
    image.strImage = name;
    image.nOne = 1;
    return m_pLayer->AddTextrueToGroup(name, &image, nullptr, scene) ? line : nullptr;
}

void CLineDrawObj::CalculateTexturedSets(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                         const SetWalk& walk) {
    Release();
    m_bShareVertexData = 0;
    m_pVertexData = new CVertexDataLine();
    if (!m_pVertexData || !m_pLayer) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        CVString name;
        const tagMapDisLineStyle* line = TakeSetTexture(set->GetStyle(), level, scene, name);
        if (!line) continue;
        tagMapDisIconStyle image;
        image.nKind = MAPDIS_ICON;
        image.strImage = name;
        image.nOne = 1;
        tagLineDrawKey key;
        key.nStyleId = static_cast<int>(set->GetStyle());
        key.cLevel = static_cast<uint8_t>(level);
        key.strTexKey = name;
        key.nFirst = static_cast<int>(m_pVertexData->m_vecVertices.size());
        if (!walk(*set, *line, key, image)) m_pLayer->ReleaseTextrueFromGroup(name);
    }
    MoveOwnDataToGpu();
}

bool CLineDrawObj::IsObjectVisible(CZVDBGeoObj& obj) const {
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    const int mask = style ? obj.GetViewMaskBySceneType(style->GetMapSceneAttr()) : obj.m_cViewMask;
    return IsLevelVisible(mask, m_cShowLevel, m_cLevel);
}

void CLineDrawObj::MoveOwnDataToGpu() {
    if (!m_pVertexData) return;
    CVertexDataLine& d = *m_pVertexData;
    d.m_vecKeys.shrink_to_fit();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || d.m_vecVertices.empty() || d.m_vecNormals.empty()) return;
    MoveToGpu(engine.get(), d.m_vecVertices, true, d.m_pVertexBuffer);
    MoveToGpu(engine.get(), d.m_vecNormals, true, d.m_pNormalBuffer);
}

void CLineDrawObj::FormatTextureKey(CVString& key, const tagMapDisLineStyle& line) {
    CVString tail;
    tail.Format("_%u_%d_%d", static_cast<unsigned>(line.nReserved2), static_cast<int>(line.nTheme),
                static_cast<int>(line.nSence));
    key = line.strImage;
    key += tail;
}

void CLineDrawObj::FormatIconKey(CVString& key, const tagMapDisIconStyle& icon) {
    CVString tail;
    tail.Format("_%u_%d_%d_%d", static_cast<unsigned>(icon.nReserved2), static_cast<int>(icon.bNinePatch),
                static_cast<int>(icon.nTheme), static_cast<int>(icon.nSence));
    key = icon.strImage;
    key += tail;
}

void CLineDrawObj::GeneratePolyLineKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                                        const tagMapDisLineStyle* line, unsigned int level, EMAPSCENE scene) {
    if (!first || !end || first >= end || !line || !m_pLayer) return;
    const bool halo = (line->nFlagsA & 0x01) != 0;
    const bool capped = !halo && (line->nFlagsA & 0x10) != 0;
    const bool pattern = !halo && !capped;
    const uint8_t option = line->nFlagsB;
    const uint8_t levelWidth = halo ? line->nValue4 : line->nWidth;
    const float capW = static_cast<float>(line->nValue20) * 0.5f;
    const float lineW = static_cast<float>(levelWidth) * 0.5f;

    tagLineDrawKey proto;
    proto.nColor = line->clrLine;
    proto.nStyleId = first->nStyleId;
    proto.cLevel = static_cast<uint8_t>(level);
    proto.arrLevelWidth[level < kLevelCount ? level : kLevelCount - 1] = levelWidth;
    proto.bLevelInterp = 1;
    CVString texKey;
    if (halo) {
        proto.sOption = (option & 0x03) == 0x03 ? 3 : 1;
    } else if (capped) {
        proto.sOption = (option & 0x01) ? 3 : 1;
    } else {
        FormatTextureKey(texKey, *line);
        tagMapDisIconStyle image;
        image.nKind = MAPDIS_ICON;
        image.nSence = static_cast<uint8_t>(scene);
        image.strImage = line->strImage;
        image.nOne = 1;
        if (!m_pLayer->AddTextrueToGroup(texKey, &image, nullptr, scene)) return;
        proto.strTexName = line->strImage;
        proto.strTexKey = texKey;
        proto.sOption = (option & 0x10) ? 2 : 0;
    }
    const bool neverMerge = pattern && proto.sOption == 2;
    const int appendedFrom = m_arrBodyKeys.GetSize();

    auto start = [&](const CVertexDataLine::DataKey& d) {
        tagLineDrawKey k = proto;
        k.nFirst = d.nFirst;
        k.nCount = d.nCount;
        k.fWidth = d.nExtraWidth ? capW : lineW;
        k.sExtraWidth = static_cast<short>(d.nExtraWidth);
        k.nLength = d.nLength;
        return k;
    };
    auto flush = [&](tagLineDrawKey& k) {
        if (k.nCount != 0) AppendWithTexture(m_arrBodyKeys, k, nullptr, scene);
    };
    tagLineDrawKey current = start(*first);
    for (const CVertexDataLine::DataKey* d = first + 1; d < end; ++d) {
        const float w = d->nExtraWidth ? capW : lineW;
        const bool merge = !neverMerge && std::fabs(current.fWidth - w) <= kSameWidth &&
                           static_cast<int>(current.sExtraWidth) == d->nExtraWidth;
        if (merge) {
            current.nCount += d->nCount;
            continue;
        }
        flush(current);
        current = start(*d);
    }
    flush(current);

    if (halo) {
        for (int i = appendedFrom; i < m_arrBodyKeys.GetSize(); ++i) {
            tagLineDrawKey k = m_arrBodyKeys[i];
            k.nColor = line->nValue2;
            m_arrHaloKeys.Add(k);
        }
    }
    if (pattern) m_pLayer->ReleaseTextrueFromGroup(texKey);
}

void CLineDrawObj::GenerateArrowKeys(const CVertexDataLine::DataKey* first, const CVertexDataLine::DataKey* end,
                                     const tagMapDisLineStyle* line, tagMapDisIconStyle* icon, unsigned int level,
                                     EMAPSCENE scene) {
    if (!first || !end || first >= end || !line || !icon || !m_pLayer) return;
    CVString iconKey;
    FormatIconKey(iconKey, *icon);
    ImageTextrueRes* res = m_pLayer->AddTextrueToGroup(iconKey, icon, nullptr, scene);
    if (!res) return;
    const float texW = static_cast<float>(res->width) * 0.5f;
    const float capW = static_cast<float>(line->nValue20) * 0.5f;
    for (const CVertexDataLine::DataKey* d = first; d < end; ++d) {
        tagLineDrawKey k;
        k.nColor = static_cast<uint32_t>(icon->nArrowValue);
        k.nStyleId = first->nStyleId;
        k.strTexKey = iconKey;
        k.cLevel = static_cast<uint8_t>(level);
        k.bLevelInterp = 0;
        k.sOption = 2;
        k.nFirst = d->nFirst;
        k.nCount = d->nCount;
        k.sExtraWidth = static_cast<short>(d->nExtraWidth);
        k.fWidth = d->nExtraWidth ? capW : texW;
        k.nLength = d->nLength;
        AppendWithTexture(m_arrArrowKeys, k, icon, scene);
    }
    m_pLayer->ReleaseTextrueFromGroup(iconKey);
}

void CLineDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(ShareKey(), data);
    m_pVertexData = nullptr;
    for (auto* keys : {&m_arrBodyKeys, &m_arrArrowKeys, &m_arrHaloKeys}) {
        if (m_pLayer) {
            for (int i = 0; i < keys->GetSize(); ++i) {
                m_pLayer->ReleaseTextrueFromGroup((*keys)[i].strTexKey);
                m_pLayer->ReleaseTextrueFromGroup((*keys)[i].strTexKey2);
            }
        }
        keys->RemoveAll();
    }
    m_arrSimpleKeys.RemoveAll();
}

// Drawing.

namespace {

constexpr int kDefaultLineTexture = 1;
constexpr int kHaloTexture = 2;
constexpr float kNoWidth = 1e-6f;

CVMapControl* Controller(CBaseLayer* layer) {
    return layer ? dynamic_cast<CVMapControl*>(layer->GetMapControl()) : nullptr;
}

// The colour word premultiplied by its alpha, as four floats.
void Premultiplied(uint32_t c, float* out) {
    const float a = CVColor::m_table[(c >> 24) & 0xFF];
    ColorHelper::FillColorArray(out, CVColor::m_table[c & 0xFF] * a, CVColor::m_table[(c >> 8) & 0xFF] * a,
                                CVColor::m_table[(c >> 16) & 0xFF] * a, a);
}

float Pow2(float e) { return std::pow(2.0f, e); }

}  // namespace

float CLineDrawObj::GetLineWidth(tagLineDrawKey& key, const CMapStatus& status, float scale) {
    const float w = key.fWidth * scale;
    if (key.sExtraWidth != 0) return static_cast<float>(key.sExtraWidth / 20.0 + w);
    if (!key.bLevelInterp) return w;
    // The same level, scale and level widths give the same answer; widths
    // still to be looked up (255) are never kept.
    tagLineDrawKey::WidthMemo& memo = key.widthMemo;
    uint32_t levelBits, scaleBits;
    std::memcpy(&levelBits, &status.level, sizeof levelBits);
    std::memcpy(&scaleBits, &scale, sizeof scaleBits);
    if (memo.valid && memo.level == levelBits && memo.scale == scaleBits &&
        key.arrLevelWidth[memo.lo] == memo.loWidth && key.arrLevelWidth[memo.hi] == memo.hiWidth)
        return memo.result;
    const int top = static_cast<int>(std::ceil(status.level));
    const int hi = std::min(std::max(top, 0), kLevelCount - 1);
    const int lo = std::min(std::max(top - 1, 0), kLevelCount - 1);
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    auto levelWidth = [&](int i) {
        if (key.arrLevelWidth[i] == 255) {
            const tagMapDisLineStyle* line =
                style ? static_cast<const tagMapDisLineStyle*>(style->GetResParam(
                            static_cast<unsigned int>(key.nStyleId), static_cast<unsigned int>(i), MAPDIS_LINE,
                            m_pLayer->GetSceneMode()))
                      : nullptr;
            key.arrLevelWidth[i] = line ? ((line->nFlagsA & 0x01) ? line->nValue4 : line->nWidth) : 0;
        }
        return static_cast<float>(key.arrLevelWidth[i]) * 0.5f;
    };
    const float wl = levelWidth(lo), wh = levelWidth(hi);
    float r = wl;
    if (wl != wh && hi != lo) r = wl + (wh - wl) * (status.level - static_cast<float>(lo)) / static_cast<float>(hi - lo);
    r *= scale;
    if (key.arrLevelWidth[lo] != 255 && key.arrLevelWidth[hi] != 255) {
        memo.valid = true;
        memo.level = levelBits;
        memo.scale = scaleBits;
        memo.result = r;
        memo.lo = static_cast<uint8_t>(lo);
        memo.hi = static_cast<uint8_t>(hi);
        memo.loWidth = key.arrLevelWidth[lo];
        memo.hiWidth = key.arrLevelWidth[hi];
    }
    return r;
}

void CLineDrawObj::TileMatrix(const _VDPoint& origin, unsigned int objectLevel, const CMapStatus& status,
                              _tavmo_vi::RenderMatrix& matrix) {
    const float s = Pow2(18.0f - status.level);
    const double x = WrapOriginX(origin.x, status.centerX);
    matrix.loadIdentity();
    matrix.setTranslatef(static_cast<float>((static_cast<int>(x) - status.centerX) / s),
                         static_cast<float>((static_cast<int>(origin.y) - status.centerY) / s), 0.0f);
    const float e = Pow2(status.level - static_cast<float>(objectLevel));
    matrix.setScalef(e, e, e);
}

_tavmo_vi::RenderMatrix& CLineDrawObj::DrawModel() {
    thread_local _tavmo_vi::RenderMatrix model;
    return model;
}

void CLineDrawObj::TransfromMatirx(CMapStatus& status, _tavmo_vi::RenderMatrix& matrix) {
    TileMatrix(m_ptOrigin, m_nLevel, status, matrix);
}

_tavmo_vi::RenderPiplineDescriptor CLineDrawObj::LinePipeline(_tavmo_vi::eKShaderType type) {
    _tavmo_vi::RenderPiplineDescriptor pipeline;
    pipeline.shaderType = type;
    pipeline.colorAttachment.blendingEnabled = true;
    pipeline.colorAttachment.sourceRGBBlendFactor = _tavmo_vi::eBlendOne;
    pipeline.colorAttachment.destinationRGBBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    pipeline.colorAttachment.rgbBlendOperation = _tavmo_vi::eBlendOpAdd;
    pipeline.colorAttachment.sourceAlphaBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    pipeline.colorAttachment.destinationAlphaBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    pipeline.colorAttachment.alphaBlendOperation = _tavmo_vi::eBlendOpAdd;
    pipeline.colorAttachment.writeMask = _tavmo_vi::eColorWriteAll;
    return pipeline;
}

void CLineDrawObj::InitRenderStatus() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_stLineStates.pipeline = engine->createRenderPipelineWithDescriptor(LinePipeline(_tavmo_vi::eKShaderVectorLine));
    m_stTextureStates.pipeline =
        engine->createRenderPipelineWithDescriptor(LinePipeline(_tavmo_vi::eKShaderVectorLineTexture));

    _tavmo_vi::DepthStencilDescriptor depth;
    depth.depthCompareFunction = m_bDepthTest ? _tavmo_vi::eCompareLess : _tavmo_vi::eCompareAlways;
    depth.depthWriteEnabled = !m_bNoDepthWrite;
    depth.stencilEnabled = false;
    depth.stencilCompareFunction = _tavmo_vi::eCompareAlways;
    depth.readMask = 255;
    depth.writeMask = 255;
    m_stLineStates.depthStencil = engine->createDepthStencilWithDescriptor(depth);
    m_stTextureStates.depthStencil = m_stLineStates.depthStencil;
    if (m_bDepthTest) {
        m_stLineStates.polygonOffsetFactor = -0.0f;
        m_stTextureStates.polygonOffsetFactor = -0.0f;
    }
    engine->createUniformBufferWithType(_tavmo_vi::eKShaderVectorLine, m_pLineVertUniforms, m_pLineFragUniforms);
    engine->createUniformBufferWithType(_tavmo_vi::eKShaderVectorLineTexture, m_pTexVertUniforms,
                                        m_pTexFragUniforms);
    m_bRenderReady = 1;
}

void CLineDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pVertexData) return;
    if (!m_bRenderReady) InitRenderStatus();
    if (!m_bRenderReady) return;
    if (m_bHaloPass) {
        DrawSimpleRoad(status);
        DrawGridRoadHalo(status);
    } else {
        DrawGridRoad(status);
    }
}

int CLineDrawObj::BindStreams(_tavmo_vi::Render& render, const CVertexDataLine& d, bool gpuOnly) {
    int vertices = 0;
    if (d.m_pVertexBuffer) {
        render.setVertexBuffer(d.m_pVertexBuffer, 0);
        vertices = static_cast<int>(d.m_pVertexBuffer->getBufferLength() / sizeof(_VPointF4));
    } else {
        const size_t bytes = d.m_vecVertices.size() * sizeof(_VPointF4);
        if (gpuOnly || bytes == 0 || bytes > kMaxStreamBytes) return -1;
        render.setVertexBytes(d.m_vecVertices.data(), static_cast<unsigned>(bytes), 0);
        vertices = static_cast<int>(d.m_vecVertices.size());
    }
    if (d.m_pNormalBuffer) {
        render.setVertexBuffer(d.m_pNormalBuffer, 1);
    } else {
        const size_t bytes = d.m_vecNormals.size() * sizeof(_VPointF3);
        if (gpuOnly || bytes == 0 || bytes > kMaxStreamBytes) return -1;
        render.setVertexBytes(d.m_vecNormals.data(), static_cast<unsigned>(bytes), 1);
    }
    return vertices;
}

void CLineDrawObj::ApplyOffset(_tavmo_vi::RenderStates& states, CMapStatus& status) const {
    if (m_bDepthTest)
        states.polygonOffsetUnits =
            DrawProperties::GetPolygonOffsetUnit(&status) * static_cast<float>(DrawProperties::GetOrderForRoadLines());
}

void CLineDrawObj::DrawSimpleRoad(CMapStatus& status) {
    if (m_arrSimpleKeys.GetSize() == 0 || !m_pVertexData || !m_pLineVertUniforms || !m_pLineFragUniforms) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera) return;
    _tavmo_vi::RenderMatrix& model = DrawModel();
    TransfromMatirx(status, model);
    ApplyOffset(m_stLineStates, status);
    render->setRenderStatus(m_stLineStates);
    const int vertices = BindStreams(*render, *m_pVertexData, false);
    if (vertices < 0) return;
    _tavmo_vi::VectorLine_Vert_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    vert.u_line_width = 0.5f / Pow2(status.level - static_cast<float>(m_nLevel));
    m_pLineVertUniforms->updateUniforms(&vert);
    m_pLineVertUniforms->syncUniformData();
    render->setVertexUniformBuffer(m_pLineVertUniforms, 2);
    _tavmo_vi::SingleColor_Frag_Uniforms frag{};
    for (int i = 0; i < m_arrSimpleKeys.GetSize(); ++i) {
        const tagDrawKey& k = m_arrSimpleKeys[i];
        ColorHelper::FillColorArray(frag.u_color, k.fRed, k.fGreen, k.fBlue, k.fAlpha);
        m_pLineFragUniforms->updateUniforms(&frag);
        m_pLineFragUniforms->syncUniformData();
        render->setFragmentUniformBuffer(m_pLineFragUniforms, 0);
        if (!RunFits(k.nFirstVertex, k.nVertexCount, vertices)) continue;
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, k.nFirstVertex, k.nVertexCount);
    }
}

void CLineDrawObj::TextureRecords(CMapStatus& status, const _tavmo_vi::RenderMatrix& model,
                                  _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                                  _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag, float& glToPixel,
                                  float& widthScale) const {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    glToPixel = Pow2(std::round(status.level) - static_cast<float>(m_nLevel));
    widthScale = 1.0f / Pow2(status.level - static_cast<float>(m_nLevel));
    vert.u_gl_to_pixel = glToPixel;
    vert.u_tex_height = 1.0f;
    frag.u_max_repeat_count = 1.0f;
}

void CLineDrawObj::DrawTextured(_tavmo_vi::Render& render, const tagLineDrawKey& key,
                                _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                                _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag) {
    if (!RunFits(key.nFirst, key.nCount, m_nBoundVertices)) return;
    vert.u_option = key.sOption;
    frag.u_option = key.sOption;
    m_pTexVertUniforms->updateUniforms(&vert);
    m_pTexVertUniforms->syncUniformData();
    m_pTexFragUniforms->updateUniforms(&frag);
    m_pTexFragUniforms->syncUniformData();
    render.setVertexUniformBuffer(m_pTexVertUniforms, 2);
    render.setFragmentUniformBuffer(m_pTexFragUniforms, 0);
    render.drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, key.nFirst, key.nCount);
}

void CLineDrawObj::DrawGridRoad(CMapStatus& status) {
    if ((m_arrBodyKeys.GetSize() == 0 && m_arrArrowKeys.GetSize() == 0) || !m_pVertexData) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_pTexVertUniforms || !m_pTexFragUniforms) return;
    _tavmo_vi::RenderMatrix& model = DrawModel();
    TransfromMatirx(status, model);
    ApplyOffset(m_stTextureStates, status);
    render->setRenderStatus(m_stTextureStates);
    m_nBoundVertices = BindStreams(*render, *m_pVertexData, false);
    if (m_nBoundVertices < 0) return;
    CVMapControl* control = Controller(m_pLayer);
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = control ? control->BaseTexture(kDefaultLineTexture) : nullptr;
    std::shared_ptr<_tavmo_vi::TextureSampler> sampler =
        control ? control->BaseSampler(kDefaultLineTexture) : nullptr;
    _tavmo_vi::VectorLineTexture_Vert_Uniforms vert{};
    _tavmo_vi::VectorLineTexture_Frag_Uniforms frag{};
    float glToPixel = 1.0f, widthScale = 1.0f;
    TextureRecords(status, model, vert, frag, glToPixel, widthScale);
    for (int i = 0; i < m_arrBodyKeys.GetSize(); ++i) {
        tagLineDrawKey& key = m_arrBodyKeys[i];
        if (!key.strTexKey.IsEmpty()) {
            DrawTextureLineWithDrawKey(status, key, vert, frag, glToPixel, widthScale);
            continue;
        }
        if (!texture || !sampler) continue;
        render->setTextureAndSampler(texture, sampler, 0);
        vert.u_line_width = GetLineWidth(key, status, widthScale);
        Premultiplied(key.nColor, frag.u_color);
        DrawTextured(*render, key, vert, frag);
    }
    for (int i = 0; i < m_arrArrowKeys.GetSize(); ++i)
        DrawTextureLineWithDrawKey(status, m_arrArrowKeys[i], vert, frag, glToPixel, widthScale);
}

void CLineDrawObj::DrawTextureLineWithDrawKey(CMapStatus& status, tagLineDrawKey& key,
                                              _tavmo_vi::VectorLineTexture_Vert_Uniforms& vert,
                                              _tavmo_vi::VectorLineTexture_Frag_Uniforms& frag, float glToPixel,
                                              float widthScale) {
    if (!m_pLayer || !m_pTexVertUniforms || !m_pTexFragUniforms) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return;
    ImageTextrueRes* res = m_pLayer->GetImageFromGroup(key.strTexKey);
    if (!res) return;
    if (!res->texture) {
        tagMapDisIconStyle image;
        image.nKind = MAPDIS_ICON;
        image.strImage = key.strTexName;
        image.nOne = 1;
        res = m_pLayer->AttachTextrueToGroup(key.strTexKey, &image, nullptr, m_pLayer->GetSceneMode());
    }
    if (!res || !res->texture || !res->texture->isTextureValid()) return;
    const float texHeight = static_cast<float>(res->texture->getHeight());
    if (!(texHeight > 0.0f)) return;
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = _tavmo_vi::eMinFilterLinear;
    sd.wrapS = _tavmo_vi::eWrapClampToEdge;
    sd.wrapT = _tavmo_vi::eWrapRepeat;
    render->setTextureAndSampler(res->texture, engine->createSamplerWithDescriptor(sd), 0);
    const float width = GetLineWidth(key, status, widthScale);
    if (std::fabs(width) <= kNoWidth) return;
    if (key.sOption == 2) {
        const float repeats = std::floor(static_cast<float>(key.nLength) * glToPixel / texHeight);
        if (repeats < 1.0f) return;
        frag.u_max_repeat_count = repeats;
    }
    ColorHelper::FillColorArray(frag.u_color, 1.0f, 1.0f, 1.0f, 1.0f);
    vert.u_line_width = width;
    vert.u_tex_height = texHeight;
    DrawTextured(*render, key, vert, frag);
}

void CLineDrawObj::DrawGridRoadHalo(CMapStatus& status) {
    if (!m_pLayer || m_pLayer->GetHaloSwitch() || m_arrHaloKeys.GetSize() == 0 || !m_pVertexData ||
        !m_pVertexData->m_pVertexBuffer || !m_pVertexData->m_pNormalBuffer)
        return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !m_pTexVertUniforms || !m_pTexFragUniforms) return;
    CVMapControl* control = Controller(m_pLayer);
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = control ? control->BaseTexture(kHaloTexture) : nullptr;
    std::shared_ptr<_tavmo_vi::TextureSampler> sampler = control ? control->BaseSampler(kHaloTexture) : nullptr;
    if (!texture || !sampler) return;
    _tavmo_vi::RenderMatrix& model = DrawModel();
    TransfromMatirx(status, model);
    ApplyOffset(m_stTextureStates, status);
    render->setRenderStatus(m_stTextureStates);
    m_nBoundVertices = BindStreams(*render, *m_pVertexData, true);
    if (m_nBoundVertices < 0) return;
    render->setTextureAndSampler(texture, sampler, 0);
    _tavmo_vi::VectorLineTexture_Vert_Uniforms vert{};
    _tavmo_vi::VectorLineTexture_Frag_Uniforms frag{};
    float glToPixel = 1.0f, widthScale = 1.0f;
    TextureRecords(status, model, vert, frag, glToPixel, widthScale);
    for (int i = 0; i < m_arrHaloKeys.GetSize(); ++i) {
        tagLineDrawKey& key = m_arrHaloKeys[i];
        vert.u_line_width = GetLineWidth(key, status, widthScale);
        Premultiplied(key.nColor, frag.u_color);
        DrawTextured(*render, key, vert, frag);
    }
}

}  // namespace _tavmo_framework
