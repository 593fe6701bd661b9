#include "app/map/basemap/LineDrawObj.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "app/map/basemap/ShapeAlgorithm.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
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

// The w of the last vertex of [first, end) with w > 0, truncated; 0 if none.
unsigned int StripLength(const std::vector<_VPointF4>& v, size_t first, size_t end) {
    for (size_t i = end; i > first; --i) {
        if (v[i - 1].w > 0.0f) return static_cast<unsigned int>(v[i - 1].w);
    }
    return 0;
}

// Moves a stream into a GPU buffer and releases its memory; the vector stays
// when no buffer can be made.
template <class T>
void MoveToGpu(_tavmo_vi::RenderEngine& engine, std::vector<T>& stream,
               std::shared_ptr<_tavmo_vi::VertexBuffer>& buffer) {
    const size_t bytes = stream.size() * sizeof(T);
    if (bytes > UINT_MAX) return;
    buffer = engine.createBufferWithBytes(stream.data(), static_cast<unsigned>(bytes), _tavmo_vi::eStorageModeGPU);
    if (buffer) std::vector<T>().swap(stream);
}

}  // namespace

CVertexDataLine::~CVertexDataLine() {
    for (DataKey& k : m_vecKeys) VDelete(k.pTracers);
    m_pVertexBuffer.reset();
    m_pNormalBuffer.reset();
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

void CLineDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (!id) return;
    if (m_bShareVertexData) {
        FormatShortKey(m_strPtKey, *id, m_fOrder, "_PolyLine_pt");
        FormatShortKey(m_strTxKey, *id, m_fOrder, "_PolyLine_tx");
    } else {
        FormatLongKey(m_strPtKey, *id, level, m_fOrder, "_PolyLine_pt");
        FormatLongKey(m_strTxKey, *id, level, m_fOrder, "_PolyLine_tx");
    }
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
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        const int styleId = static_cast<int>(set->GetStyle());
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const CZVDBGeoBArc* arc = dynamic_cast<const CZVDBGeoBArc*>(obj.get());
            if (!arc || arc->GetCount() < 2) continue;
            const unsigned int count = arc->GetCount();
            const size_t first = data->m_vecVertices.size();
            if (const _VPointF3* f = arc->GetDataF()) {
                if (!Finite(f, count)) {
                    if (!logged) {
                        CVLog::LogTag(kLogWarn, "LineDrawObj", "arc with a non-finite point skipped (style %d)",
                                      styleId);
                        logged = true;
                    }
                    continue;
                }
                CShapeAlgorithm::TrangleLine(f, count, data->m_vecVertices, data->m_vecNormals, 1, 0);
            } else if (const _VPointS3* p = arc->GetData()) {
                CShapeAlgorithm::TrangleLine(p, count, data->m_vecVertices, data->m_vecNormals, 1, 0);
            }
            const size_t end = data->m_vecVertices.size();
            if (end == first || end > static_cast<size_t>(INT_MAX)) continue;
            CVertexDataLine::DataKey key;
            key.nFirst = static_cast<int>(first);
            key.nCount = static_cast<int>(end - first);
            key.nStyleId = styleId;
            key.nExtraWidth = static_cast<int>(arc->m_nLineAttr);
            key.nLength = StripLength(data->m_vecVertices, first, end);
            SetTracer(key, arc->m_cViewMask, arc->GetSceneAttr());
            data->m_vecKeys.push_back(key);
        }
    }
    data->m_vecKeys.shrink_to_fit();

    if (engine) {
        const bool keyed = !m_strPtKey.IsEmpty();
        if (keyed || data->m_vecVertices.size() * sizeof(_VPointF4) > kMaxStreamBytes)
            MoveToGpu(*engine, data->m_vecVertices, data->m_pVertexBuffer);
        if (keyed || data->m_vecNormals.size() * sizeof(_VPointF3) > kMaxStreamBytes)
            MoveToGpu(*engine, data->m_vecNormals, data->m_pNormalBuffer);
    }
    return data;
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

void CLineDrawObj::Draw(CMapStatus&, DRAW_TYPE) {}

}  // namespace _tavmo_framework
