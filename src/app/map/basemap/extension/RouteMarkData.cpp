#include "app/map/basemap/extension/RouteMarkData.h"

#include <cmath>
#include <memory>

#include "app/map/basemap/extension/ExtText.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVLog;

namespace {

// The name the services give a road without one: never laid out.
bool IsUnnamedRoad(const CVString& text) {
    static const unsigned short kName[] = {0x65e0, 0x540d, 0x8def};
    if (text.GetLength() != 3) return false;
    const unsigned short* p = text;
    return p[0] == kName[0] && p[1] == kName[1] && p[2] == kName[2];
}

// A level as an int, bounded.
int LevelOf(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::max(-1000.0, std::min(1000.0, v)));
}

// Screen coordinates the clipper takes.
bool ClipRange(const _VPoint& p) { return p.x >= -32767 && p.x <= 32767 && p.y >= -32767 && p.y <= 32767; }

}  // namespace

// ---- the label source

void CRouteMarkSource::Replace(tagDataset& labels, CVArray<int>& levels) {
    CVMutexLock lock(m_lock);
    m_SrcData2D.m_elements.Swap(labels.m_elements);
    m_arrLevel.Swap(levels);
    m_iLevel = 0;
    ++m_nVersion;
}

void CRouteMarkSource::Reduce(int l) {
    CVMutexLock lock(m_lock);
    if (l == m_iLevel) return;
    const int n = m_SrcData2D.m_elements.GetSize();
    if (!m_SrcData3D.m_elements.SetSize(n)) {
        CVLog::Log(_tavmo_vi::kLogError, "route marks: no memory for the reduced labels");
        return;
    }
    for (int i = 0; i < n; ++i) {
        const CGeoElement& label = m_SrcData2D.m_elements[i];
        CGeoElement3D& out = m_SrcData3D.m_elements[i];
        out.m_attr = label.m_attr;
        // A label that does not reduce keeps no points (not those of an older set).
        if (!smooth_dp(label.m_geoPt, l, out.m_geoPt3D, 0)) out.m_geoPt3D.Clean();
    }
    m_iLevel = l;
    ++m_nVersion;
}

void CRouteMarkSource::Copy(CVArray<Reduced>& out, unsigned int& version) {
    CVMutexLock lock(m_lock);
    if (version == m_nVersion) return;
    const int n = m_SrcData3D.m_elements.GetSize();
    version = 0;
    if (!out.SetSize(n)) {
        out.RemoveAll();
        return;
    }
    version = m_nVersion;
    for (int i = 0; i < n; ++i) {
        const CGeoElement3D& e = m_SrcData3D.m_elements[i];
        out[i].text = e.m_attr.m_strText;
        const CVArray<_VPoint3>* part = e.m_geoPt3D.GetPartSize() > 0 ? e.m_geoPt3D.GetPart(0) : nullptr;
        if (part)
            out[i].points.Copy(*part);
        else
            out[i].points.RemoveAt(0, out[i].points.GetSize());
    }
}

int CRouteMarkSource::LabelCount() {
    CVMutexLock lock(m_lock);
    return m_SrcData2D.m_elements.GetSize();
}

bool CRouteMarkSource::Label(int i, CVString& text, int& level, int& points) {
    CVMutexLock lock(m_lock);
    if (i < 0 || i >= m_SrcData2D.m_elements.GetSize()) return false;
    text = m_SrcData2D.m_elements[i].m_attr.m_strText;
    level = i < m_arrLevel.GetSize() ? m_arrLevel[i] : 0;
    points = m_SrcData2D.m_elements[i].m_geoPt.GetPointCount();
    return true;
}

int CRouteMarkSource::ReducedLevel() {
    CVMutexLock lock(m_lock);
    return m_iLevel;
}

// ---- the buffer

CRouteMarkData::CRouteMarkData() = default;

CRouteMarkData::~CRouteMarkData() { Release(); }

void CRouteMarkData::Init(CBaseLayer* layer, CRouteMarkSource* source) {
    m_pOwnerLayer = layer;
    m_pSource = source ? source : &m_ownSource;
    m_nReducedVersion = 0;
}

bool CRouteMarkData::AddLabel(const CVString& text, int level, const CVArray<double>* path, tagDataset& labels,
                              CVArray<int>& levels) {
    if (labels.m_elements.GetSize() >= kMaxLabels) return false;
    CGeoElement label;
    label.m_attr.m_strText = text;
    if (path) {
        if (path->GetSize() <= 6 || path->GetSize() > kMaxPathValues) return false;
        for (int i = 0; i < path->GetSize(); ++i)
            if (!std::isfinite((*path)[i])) return false;
        if (!CComplexPt::DoubleArrToComplexPt(*path, label.m_geoPt)) return false;
    }
    if (labels.m_elements.Add(label) < 0) return false;
    if (levels.Add(level) < 0) {
        labels.m_elements.RemoveAt(labels.m_elements.GetSize() - 1);
        return false;
    }
    return true;
}

bool CRouteMarkData::ReadJson(const CVString& text, tagDataset& labels, CVArray<int>& levels) {
    cJSON* root = ParseBundleText(text);
    if (!root) return false;
    const cJSON* set = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "labelset") : nullptr;
    if (!cJSON_IsArray(set)) {
        cJSON_Delete(root);
        return false;
    }
    CVArray<double> path;
    for (const cJSON* item = cJSON_GetFirstChild(set); item; item = cJSON_GetNext(item)) {
        if (labels.m_elements.GetSize() >= kMaxLabels) {
            CVLog::Log(_tavmo_vi::kLogWarn, "route marks: label set cut at %d labels", kMaxLabels);
            break;
        }
        if (!cJSON_IsObject(item)) continue;
        const cJSON* tx = cJSON_GetObjectItem(item, "tx");
        if (!cJSON_IsString(tx) || !tx->valuestring) continue;
        const CVString name(tx->valuestring);
        if (IsUnnamedRoad(name)) continue;
        const cJSON* lv = cJSON_GetObjectItem(item, "level");
        const int level = cJSON_IsNumber(lv) ? LevelOf(lv->valuedouble) : 0;
        const cJSON* p = cJSON_GetObjectItem(item, "path");
        if (!cJSON_IsArray(p)) {
            AddLabel(name, level, nullptr, labels, levels);
            continue;
        }
        path.RemoveAt(0, path.GetSize());
        bool tooLong = false;
        for (const cJSON* v = cJSON_GetFirstChild(p); v; v = cJSON_GetNext(v)) {
            if (!cJSON_IsNumber(v)) continue;
            if (path.GetSize() >= kMaxPathValues) {
                tooLong = true;
                break;
            }
            path.Add(v->valuedouble);
        }
        if (!tooLong) AddLabel(name, level, &path, labels, levels);
    }
    cJSON_Delete(root);
    return true;
}

void CRouteMarkData::ReadNative(const CVArray<CVBundle>& set, tagDataset& labels, CVArray<int>& levels) {
    const CVString kTx("tx"), kLevel("level"), kPath("path");
    for (int i = 0; i < set.GetSize(); ++i) {
        if (labels.m_elements.GetSize() >= kMaxLabels) {
            CVLog::Log(_tavmo_vi::kLogWarn, "route marks: label set cut at %d labels", kMaxLabels);
            break;
        }
        const CVBundle& item = set[i];
        const CVString* name = item.GetString(kTx);
        if (!name || IsUnnamedRoad(*name)) continue;
        const int level = item.ContainsKey(kLevel) ? item.GetInt(kLevel) : 0;
        if (!item.ContainsKey(kPath)) {
            AddLabel(*name, level, nullptr, labels, levels);
            continue;
        }
        // A path of another type is no path of more than six values: dropped.
        if (const CVArray<double>* path = item.GetDoubleArray(kPath)) AddLabel(*name, level, path, labels, levels);
    }
}

int CRouteMarkData::SetData(CVBundle& bundle, CMapStatus&) {
    tagDataset labels;
    CVArray<int> levels;
    if (bundle.ContainsKey(CVString("render_json"))) {
        const CVString* text = bundle.GetString(CVString("render_json"));
        if (!text || !ReadJson(*text, labels, levels)) return 0;
    } else {
        const CVArray<CVBundle>* set = bundle.GetBundleArray(CVString("labelset"));
        if (!set) return 0;
        ReadNative(*set, labels, levels);
    }
    m_pSource->Replace(labels, levels);
    return m_pSource->LabelCount() > 0 ? 1 : 0;
}

void CRouteMarkData::CalculateGeoElement(CMapStatus& status) { m_pSource->Reduce(RoundLevel(status.level)); }

sArcMark* CRouteMarkData::Find(const CVString& key) const {
    void* v = nullptr;
    return m_mapArcMark.Lookup(key, v) ? static_cast<sArcMark*>(v) : nullptr;
}

void CRouteMarkData::CalculateArcMask(CRouteMarkData* previous, CMapStatus& status) {
    m_nFresh = m_nReused = 0;
    CBaseLayer* layer = m_pOwnerLayer;
    if (!layer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::RenderCamera> camera = engine ? engine->m_camera : nullptr;
    if (!camera) return;
    const int l = RoundLevel(status.level);
    IVStyleInterface* styles = layer->GetStyle();
    auto* font = styles ? static_cast<tagMapDisFontStyle*>(styles->GetResParam(
                              kLabelStyle, static_cast<unsigned int>(std::max(0, l)), MAPDIS_FONT, layer->GetSceneMode()))
                        : nullptr;
    if (!font) return;
    const EMAPSCENE scene = static_cast<EMAPSCENE>(0);
    m_pSource->Copy(m_reduced, m_nReducedVersion);
    const _VDPoint3 origin{status.centerX, status.centerY, 0.0};
    const bool arc = status.overlooking < -45.0f;
    const _VRect rect{status.screenRect.left, status.screenRect.top, status.screenRect.right,
                      status.screenRect.bottom};
    CVArray<_VPoint>& screen = m_screen;
    CVArray<_VPoint>& clipped = m_clipped;
    for (int i = 0; i < m_reduced.GetSize(); ++i) {
        const CRouteMarkSource::Reduced& label = m_reduced[i];
        const int n = label.points.GetSize();
        if (label.text.IsEmpty() || n == 0) continue;
        CVString key;
        key.Format("%d", i);
        key += label.text;
        if (Find(key)) continue;
        auto* mark = _tavmo_vi::VNew<sArcMark>(1, __FILE__, __LINE__);
        if (!mark) break;
        mark->text = label.text;

        // The previous layout at the same level is kept while it still finds
        // its place; the path is projected only for a fresh layout.
        ImageTextrueRes* texture = nullptr;
        bool reused = false;
        if (sArcMark* old = previous && previous != this ? previous->Find(key) : nullptr) {
            texture = layer->AddTextrueToGroup(old->textKey, nullptr, nullptr, scene);
            if (texture && status.level == old->level &&
                CPOIData::ArcMask(old, status, camera, 1, 200000, 1, 0, 1)) {
                *mark = *old;
                reused = true;
            }
        }
        int kept = 0;
        if (!reused) {
            int count = n;
            const bool room =
                (screen.GetSize() >= n || screen.SetSize(n)) && (clipped.GetSize() >= 2 * n || clipped.SetSize(2 * n));
            const bool projected =
                room && (arc ? camera->world2ScreenArcEx(screen.GetData(), label.points.GetData(), count, origin)
                             : camera->world2ScreenEx(screen.GetData(), label.points.GetData(), n, origin));
            if (projected && count >= 2 && count <= n) {
                // The clipper refuses points beyond its range: the run that starts in it.
                int inRange = 0;
                while (inRange < count && ClipRange(screen[inRange])) ++inRange;
                kept = GDIClipPolylineSubpixel(rect, screen.GetData(), clipped.GetData(), inRange);
            }
            if (kept < 2) {
                if (texture) layer->ReleaseTextrueFromGroup(key);
                _tavmo_vi::VDelete(mark);
                continue;
            }
            if (!texture) texture = layer->AddTextrueToGroup(key, font, &label.text, scene);
            if (!texture) {
                _tavmo_vi::VDelete(mark);
                continue;
            }
            mark->styleId = kLabelStyle;
            mark->fontSize = font->nSize;
            mark->level = status.level;
            mark->textKey = key;
            if (!CPOIData::CalculateArcMask(mark, texture, clipped.GetData(), static_cast<unsigned>(kept), status,
                                            camera, 1, 200000, static_cast<unsigned int>(-1))) {
                _tavmo_vi::VDelete(mark);
                layer->ReleaseTextrueFromGroup(key);
                continue;
            }
            mark->auxA = 0.0f;
        }
        if (!m_mapArcMark.SetAt(key, mark)) {
            _tavmo_vi::VDelete(mark);
            layer->ReleaseTextrueFromGroup(key);
            continue;
        }
        if (reused)
            ++m_nReused;
        else
            ++m_nFresh;
        CPOIData::m_arrExtraLabel.SetAt(label.text, key);
    }
}

void CRouteMarkData::Release() {
    for (POSITION pos = m_mapArcMark.GetStartPosition(); pos;) {
        CVString key;
        void* v = nullptr;
        m_mapArcMark.GetNextAssoc(pos, key, v);
        auto* mark = static_cast<sArcMark*>(v);
        if (!mark) continue;
        if (m_pOwnerLayer && !mark->textKey.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
        _tavmo_vi::VDelete(mark);
    }
    m_mapArcMark.RemoveAll();
}

}  // namespace _tavmo_framework
