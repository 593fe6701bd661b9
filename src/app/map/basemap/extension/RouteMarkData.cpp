#include "app/map/basemap/extension/RouteMarkData.h"

#include <cmath>
#include <cstring>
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

// A laid-out name and the boxes the masker took for it (in the view of its
// buffer's layout).
struct CRouteMarkData::RouteMark : sArcMark {
    CVArray<CVRect> boxes;
};

namespace {

// How the names enter the shared masker: above every owned rank (nothing
// pushes them out but a forced label above them), under no style of their own.
constexpr unsigned int kMaskPriority = 200000;
constexpr unsigned int kMaskStyle = static_cast<unsigned int>(-1);
static_assert(kMaskPriority >= CPOIData::kOwnedRank, "the kept boxes are entered without flags");

// Released marks a buffer keeps for its next layout.
constexpr int kMaxSpareMarks = 512;

}  // namespace

void CRouteMarkData::MaskView::Take(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status,
                                    unsigned int maskOffset) {
    std::memcpy(modelView, camera.getModelViewMatrix(), sizeof(modelView));
    std::memcpy(projection, camera.getProjectionMatrix(), sizeof(projection));
    std::memcpy(viewport, camera.getViewport(), sizeof(viewport));
    type = static_cast<int>(camera.getProjectionType());
    distance = camera.getCameraDistance();
    dpiScale = camera.getDpiScale();
    centerX = status.centerX;
    centerY = status.centerY;
    overlooking = status.overlooking;
    level = status.level;
    offset = maskOffset;
    valid = true;
}

bool CRouteMarkData::MaskView::Same(const MaskView& o) const {
    // Bitwise: equal inputs give equal boxes.
    return valid && o.valid && std::memcmp(modelView, o.modelView, sizeof(modelView)) == 0 &&
           std::memcmp(projection, o.projection, sizeof(projection)) == 0 &&
           std::memcmp(viewport, o.viewport, sizeof(viewport)) == 0 && type == o.type &&
           std::memcmp(&distance, &o.distance, sizeof(distance)) == 0 &&
           std::memcmp(&dpiScale, &o.dpiScale, sizeof(dpiScale)) == 0 &&
           std::memcmp(&centerX, &o.centerX, sizeof(centerX)) == 0 &&
           std::memcmp(&centerY, &o.centerY, sizeof(centerY)) == 0 &&
           std::memcmp(&overlooking, &o.overlooking, sizeof(overlooking)) == 0 &&
           std::memcmp(&level, &o.level, sizeof(level)) == 0 && offset == o.offset;
}

CRouteMarkData::CRouteMarkData() = default;

CRouteMarkData::~CRouteMarkData() {
    Release();
    FreeMarks();
}

void CRouteMarkData::Init(CBaseLayer* layer, CRouteMarkSource* source) {
    m_pOwnerLayer = layer;
    m_pSource = source ? source : &m_ownSource;
    m_nReducedVersion = 0;
    m_nKeysVersion = 0;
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
    for (int i = 0; i < m_marks.GetSize(); ++i)
        if (m_marks[i]->textKey == key) return m_marks[i];
    return nullptr;
}

void CRouteMarkData::MakeKeys() {
    m_nKeysVersion = 0;
    const int n = m_reduced.GetSize();
    if (!m_keys.SetSize(n) || !m_sameKey.SetSize(n)) {
        CVLog::Log(_tavmo_vi::kLogError, "route marks: no memory for %d keys", n);
        m_keys.RemoveAll();
        m_sameKey.RemoveAll();
        return;
    }
    // "1" + "1A" and "11" + "A" are one key: the later label waits for the earlier.
    CVMapStringToInt last;
    for (int i = 0; i < n; ++i) {
        CVString& key = m_keys[i];
        key.Format("%d", i);
        key += m_reduced[i].text;
        int earlier = -1;
        m_sameKey[i] = last.Lookup(key, earlier) ? earlier : -1;
        last.SetAt(key, i);
    }
    m_nKeysVersion = m_nReducedVersion;
}

CRouteMarkData::RouteMark* CRouteMarkData::TakeMark() {
    if (m_spare.GetSize() > 0) {
        RouteMark* mark = m_spare[m_spare.GetSize() - 1];
        m_spare.RemoveAt(m_spare.GetSize() - 1);
        return mark;
    }
    return _tavmo_vi::VNew<RouteMark>(1, __FILE__, __LINE__);
}

void CRouteMarkData::GiveBack(RouteMark* mark) {
    if (m_spare.GetSize() >= kMaxSpareMarks || m_spare.Add(mark) < 0) _tavmo_vi::VDelete(mark);
}

void CRouteMarkData::FreeMarks() {
    for (int i = 0; i < m_spare.GetSize(); ++i) _tavmo_vi::VDelete(m_spare[i]);
    m_spare.RemoveAll();
}

void CRouteMarkData::RecordBoxes(RouteMark* mark) {
    const sMaskResult* entered = CPOIData::m_LoaderMask.LastAdded();
    if (!entered || !mark->boxes.SetSize(entered->rectCount)) {
        mark->boxes.RemoveAt(0, mark->boxes.GetSize());
        return;
    }
    const CVRect* rects = entered->Rects();
    for (int k = 0; k < mark->boxes.GetSize(); ++k) mark->boxes[k] = rects[k];
}

bool CRouteMarkData::MaskKept(RouteMark* mark, const RouteMark* old, bool sameView, CMapStatus& status,
                              const std::shared_ptr<_tavmo_vi::RenderCamera>& camera) {
    if (sameView && old->boxes.GetSize() > 0) {
        // The boxes CPOIData::ArcMask would work out again, entered as it enters them.
        static const CVString kNoKey;
        if (!CPOIData::m_LoaderMask.Emplace(kNoKey, old->boxes, kMaskPriority, 1, nullptr, 0, kMaskStyle))
            return false;
        // Without a full copy the next step works them out again.
        mark->boxes.Copy(old->boxes);
        if (mark->boxes.GetSize() != old->boxes.GetSize()) mark->boxes.RemoveAt(0, mark->boxes.GetSize());
        return true;
    }
    if (!CPOIData::ArcMask(const_cast<RouteMark*>(old), status, camera, kMaskStyle, 1, kMaskPriority, 0, 1))
        return false;
    RecordBoxes(mark);
    return true;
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
    if (m_nKeysVersion != m_nReducedVersion || m_keys.GetSize() != m_reduced.GetSize()) MakeKeys();
    const int labels = m_keys.GetSize() == m_reduced.GetSize() ? m_reduced.GetSize() : 0;
    if (!m_byLabel.SetSize(labels)) return;
    for (int i = 0; i < labels; ++i) m_byLabel[i] = nullptr;
    if (previous == this) previous = nullptr;
    // Names still laid out from an earlier step stay as they are; their
    // boxes may be of another view.
    const bool had = m_marks.GetSize() > 0;
    for (int i = 0; i < m_marks.GetSize(); ++i) {
        CVArray<CVRect>& boxes = static_cast<RouteMark*>(m_marks[i])->boxes;
        boxes.RemoveAt(0, boxes.GetSize());
    }
    m_view.Take(*camera, status, CPOIData::m_LoaderMask.m_nOffset);
    const bool sameView = previous && previous->m_view.Same(m_view);

    const _VDPoint3 origin{status.centerX, status.centerY, 0.0};
    const bool arc = status.overlooking < -45.0f;
    const _VRect rect{status.screenRect.left, status.screenRect.top, status.screenRect.right,
                      status.screenRect.bottom};
    CVArray<_VPoint>& screen = m_screen;
    CVArray<_VPoint>& clipped = m_clipped;
    for (int i = 0; i < labels; ++i) {
        const CRouteMarkSource::Reduced& label = m_reduced[i];
        const int n = label.points.GetSize();
        if (label.text.IsEmpty() || n == 0) continue;
        const CVString& key = m_keys[i];
        if (sArcMark* laid = had ? Find(key) : nullptr) {
            m_byLabel[i] = static_cast<RouteMark*>(laid);
            continue;
        }
        bool taken = false;
        for (int j = m_sameKey[i]; j >= 0 && !taken; j = m_sameKey[j]) taken = m_byLabel[j] != nullptr;
        if (taken) continue;
        RouteMark* mark = TakeMark();
        if (!mark) break;

        // The previous layout at the same level is kept while it still finds
        // its place; the path is projected only for a fresh layout.
        ImageTextrueRes* texture = nullptr;
        bool reused = false;
        const RouteMark* old = previous && i < previous->m_byLabel.GetSize() ? previous->m_byLabel[i] : nullptr;
        if (old && old->textKey == key) {
            texture = layer->AddTextrueToGroup(old->textKey, nullptr, nullptr, scene);
            if (texture && status.level == old->level && MaskKept(mark, old, sameView, status, camera)) {
                static_cast<sArcMark&>(*mark) = *old;
                reused = true;
            }
        }
        if (!reused) {
            static_cast<sArcMark&>(*mark) = sArcMark();
            mark->text = label.text;
            int kept = 0;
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
                GiveBack(mark);
                continue;
            }
            if (!texture) texture = layer->AddTextrueToGroup(key, font, &label.text, scene);
            if (!texture) {
                GiveBack(mark);
                continue;
            }
            mark->styleId = kLabelStyle;
            mark->fontSize = font->nSize;
            mark->level = status.level;
            mark->textKey = key;
            if (!CPOIData::CalculateArcMask(mark, texture, clipped.GetData(), static_cast<unsigned>(kept), status,
                                            camera, 1, kMaskPriority, kMaskStyle)) {
                GiveBack(mark);
                layer->ReleaseTextrueFromGroup(key);
                continue;
            }
            RecordBoxes(mark);
            mark->auxA = 0.0f;
        }
        if (m_marks.Add(mark) < 0) {
            GiveBack(mark);
            layer->ReleaseTextrueFromGroup(key);
            continue;
        }
        m_byLabel[i] = mark;
        if (reused)
            ++m_nReused;
        else
            ++m_nFresh;
        CPOIData::m_arrExtraLabel.SetAt(label.text, key);
    }
}

void CRouteMarkData::Release() {
    for (int i = 0; i < m_marks.GetSize(); ++i) {
        auto* mark = static_cast<RouteMark*>(m_marks[i]);
        if (m_pOwnerLayer && !mark->textKey.IsEmpty()) m_pOwnerLayer->ReleaseTextrueFromGroup(mark->textKey);
        GiveBack(mark);
    }
    m_marks.RemoveAt(0, m_marks.GetSize());
    for (int i = 0; i < m_byLabel.GetSize(); ++i) m_byLabel[i] = nullptr;
    m_view.valid = false;
}

}  // namespace _tavmo_framework
