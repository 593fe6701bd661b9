#include "app/map/basemap/vmap/indoorpoi/PoiIndoorData.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/map/basemap/common/IntervePOIManager.h"
#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBIndoorBuilding.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kDefaultScene = 7;
constexpr float kPi = 3.1415927f;

int RoundHalfAway(double v) { return v < 0.0 ? static_cast<int>(v - 0.5) : static_cast<int>(v + 0.5); }

bool Near(float a, float b) { return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 1e-6; }

// The text rectangle's top left for a side (screen y grows downward).
_VPointF2 TextCorner(int side, const _VPointF2& a, float tw, float th, float gap) {
    switch (side) {
        case INDOOR_POS_BELOW: return {a.x - tw / 2.0f, a.y + gap};
        case INDOOR_POS_RIGHT: return {a.x + gap, a.y - th / 2.0f};
        case INDOOR_POS_ABOVE: return {a.x - tw / 2.0f, a.y - th - gap};
        default: return {a.x - tw - gap, a.y - th / 2.0f};
    }
}

// The mask fields of a mark that reserved r (shifted by half into the masker's space) for anchor.
void NoteMask(sIndoorPoiMark& mark, const CVRect& r, int half, const _VPointF2& anchor) {
    mark.maskOffsetX = static_cast<short>((r.left - half + r.right - half) / 2 - static_cast<int>(anchor.x));
    mark.maskOffsetY = static_cast<short>((r.top - half + r.bottom - half) / 2 - static_cast<int>(anchor.y));
    mark.maskWidth = r.right - r.left + 1;
    mark.maskHeight = r.bottom - r.top + 1;
    mark.maskRect = r;
    mark.maskAnchor = anchor;
}

}  // namespace

namespace {
// Stamps of refusals, never the same twice (0 is none).
unsigned NextStamp() {
    static std::atomic<unsigned> last{0};
    unsigned s = last.fetch_add(1, std::memory_order_relaxed) + 1;
    while (s == 0) s = last.fetch_add(1, std::memory_order_relaxed) + 1;
    return s;
}
}  // namespace

CPOIIndoorData::CPOIIndoorData() : m_stamp(NextStamp()) {}

CPOIIndoorData::~CPOIIndoorData() {
    Release();
    for (sIndoorPoiMark* mark : m_spare) _tavmo_vi::VDelete(mark);
}

_tavmo_vi::RenderCamera* CPOIIndoorData::Camera() const {
    if (m_layoutCamera) return m_layoutCamera;
    if (!m_pOwnerLayer) return nullptr;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pOwnerLayer->GetRenderEngine();
    // The controller keeps the engine and its camera for the view's life.
    return engine ? engine->m_camera.get() : nullptr;
}

int CPOIIndoorData::Scene() const {
    return m_pOwnerLayer ? static_cast<int>(m_pOwnerLayer->GetSceneMode()) : kDefaultScene;
}

CVString CPOIIndoorData::KeyOf(int x, int y, unsigned int first, unsigned int second, int style,
                               const CVString& text) {
    CVString key;
    KeyInto(key, x, y, first, second, style, text);
    return key;
}

void CPOIIndoorData::KeyInto(CVString& out, int x, int y, unsigned int first, unsigned int second, int style,
                             const CVString& text) {
    // Integers written as "%.6f" end in ".000000": written without printf.
    char head[96];
    char* at = head;
    auto put = [&at](long long v) {
        char digits[24];
        int n = 0;
        const bool negative = v < 0;
        unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative) *at++ = '-';
        while (n > 0) *at++ = digits[--n];
    };
    auto words = [&at](const char* t) {
        while (*t) *at++ = *t++;
    };
    put(x);
    words(".000000_");
    put(y);
    words(".000000_");
    put(static_cast<int>(second));
    *at++ = '_';
    put(static_cast<int>(first));
    put(style);
    *at++ = '_';
    const int headLen = static_cast<int>(at - head);
    unsigned short* buffer = out.GetBufferSetLength(headLen + text.GetLength());
    if (!buffer) {
        out.Empty();
        return;
    }
    for (int i = 0; i < headLen; ++i) buffer[i] = static_cast<unsigned char>(head[i]);
    if (text.GetLength() > 0)
        std::memcpy(buffer + headLen, text.GetCStr(), static_cast<size_t>(text.GetLength()) * sizeof(unsigned short));
}

size_t CPOIIndoorData::LabelHash(int x, int y, unsigned first, unsigned second, int style, const CVString& text) {
    // FNV-1a over the numbers and the text's units.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    mix(static_cast<uint32_t>(x));
    mix(static_cast<uint32_t>(y));
    mix(first);
    mix(second);
    mix(static_cast<uint32_t>(style));
    const unsigned short* t = text.GetCStr();
    for (int i = 0; i < text.GetLength(); ++i) mix(t[i]);
    return static_cast<size_t>(h);
}

int CPOIIndoorData::FloorOf(CZVDBEntiy& entity) {
    const CVString& name = entity.GetID().m_strFloor;
    for (int i = 0; i < entity.GetIndoorBuildingCount(); ++i) {
        CZVDBIndoorBuilding* b = entity.GetIndoorBuilding(i);
        if (!b) continue;
        const int n = b->GetFloorNumber(name);
        if (n != INT_MAX) return n;
    }
    if (name.IsEmpty()) return 0;
    int i = 0, sign = 1;
    if (name[0] == 'F' || name[0] == 'f') i = 1;
    else if (name[0] == 'B' || name[0] == 'b') i = 1, sign = -1;
    long v = 0;
    bool digits = false;
    for (; i < name.GetLength() && name[i] >= '0' && name[i] <= '9' && v < 10000; ++i) {
        v = v * 10 + (name[i] - '0');
        digits = true;
    }
    return digits && i == name.GetLength() ? sign * static_cast<int>(v) : 0;
}

void CPOIIndoorData::FreeMark(sIndoorPoiMark* mark) {
    if (!mark) return;
    if (m_pOwnerLayer) {
        const CVString* keys[2] = {&mark->textKey, &mark->iconKey};
        const ImageEntryRef* refs[2] = {&mark->textRef, &mark->iconRef};
        m_pOwnerLayer->ReleaseTextruesFromGroup(keys, refs, 2);
    }
    SpareMark(mark);
}

void CPOIIndoorData::Release() {
    m_fLevel = 0.0f;
    m_bLevelChanged = 1;
    m_viewLevel = -1.0f;
    std::fill(std::begin(m_keyBits), std::end(m_keyBits), uint64_t{0});
    std::fill(m_byIndex.begin(), m_byIndex.end(), nullptr);
    m_stamp = NextStamp();
    POSITION pos = m_marks.GetStartPosition();
    while (pos) {
        void* value = nullptr;
        m_marks.GetNextAssoc(pos, value);
        FreeMark(static_cast<sIndoorPoiMark*>(value));
    }
    // The nodes keep their keys' storage for the next generation.
    m_marks.Clear();
}

int CPOIIndoorData::PkDefeat(CLableMasker*, const CVString& key, int) {
    if (m_nSwitchState == SWITCH_SHOWN) return 0;
    void* value = nullptr;
    if (!m_marks.Lookup(key, value) || !value) return 0;
    auto* mark = static_cast<sIndoorPoiMark*>(value);
    if (mark->walkIndex < m_byIndex.size() && m_byIndex[mark->walkIndex] == mark) m_byIndex[mark->walkIndex] = nullptr;
    FreeMark(mark);
    m_marks.RemoveKey(key);
    return 1;
}

void CPOIIndoorData::Index(unsigned index, sIndoorPoiMark* mark) {
    if (index >= static_cast<unsigned>(kMaxSpare) * 16u) return;
    if (index >= m_byIndex.size()) m_byIndex.resize(index + 1, nullptr);
    m_byIndex[index] = mark;
    if (mark) mark->walkIndex = index;
}

namespace {
// The masker's boxes: sides ordered, grown by grow; empty boxes meet nothing.
struct OwnBox {
    int left, ylo, right, yhi;
    OwnBox(const CVRect& r, int grow)
        : left(r.left - grow),
          ylo(std::min(r.top, r.bottom) - grow),
          right(r.right + grow),
          yhi(std::max(r.top, r.bottom) + grow) {}
    bool Empty() const { return !(left < right && ylo < yhi); }
    bool Meets(const OwnBox& o) const { return left < o.right && ylo < o.yhi && right > o.left && yhi > o.ylo; }
};
}  // namespace

bool CPOIIndoorData::RefusedBy(unsigned index, const CVRect& rect, int grow, unsigned rank) const {
    const sIndoorPoiMark* m = index < m_byIndex.size() ? m_byIndex[index] : nullptr;
    if (!m || static_cast<unsigned>(m->rank) < rank) return false;
    // Its reservation (this generation owns it) refuses a weaker or equal newcomer it meets.
    const OwnBox c(rect, grow), e(m->maskRect, 0);
    return !c.Empty() && !e.Empty() && e.Meets(c);
}

unsigned CPOIIndoorData::RefuserOf(const CVRect& rect, int grow, unsigned rank) const {
    for (size_t i = 0; i < m_byIndex.size(); ++i)
        if (m_byIndex[i] && RefusedBy(static_cast<unsigned>(i), rect, grow, rank)) return static_cast<unsigned>(i);
    return kNoOwnRefuser;
}

void CPOIIndoorData::SetData(CPOIIndoorData* previous, CZVDBEntiySet* set, const CMapStatus& status, int style,
                             EZVDELabelType type, CLableMasker* masker, const CVString& focusBid) {
    if (!set || !masker || !m_pOwnerLayer || !Camera()) return;
    if (type != ZVDE_LABEL_ALL) return;
    // The far band of a tilted view takes no labels: a copy of the status with its top moved down.
    CMapStatus view = status;
    const double height = static_cast<double>(status.screenRect.bottom - status.screenRect.top);
    view.screenRect.top = static_cast<int>(
        (1.0 - std::cos(static_cast<double>(kPi) * static_cast<double>(status.overlooking) / 180.0)) * height * 0.5);
    m_viewX = status.centerX;
    m_viewY = status.centerY;
    m_viewLevel = status.level;
    m_viewRect = status.screenRect;
    m_viewOffset = masker->m_nOffset;
    m_keyStyle = style;
    m_visit = 0;
    m_notesFrom = previous;
    // Turned or tilted since the previous generation: no label keeps its
    // placement, so the first pass would place nothing.
    if (previous && !(Near(m_fRotation, previous->m_fRotation) && Near(m_fOverlooking, previous->m_fOverlooking)))
        previous = nullptr;
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    // The camera is the controller's for the view's life: asked once for the pass.
    m_layoutCamera = Camera();
    m_runShared = true;
    if (previous) {
        // The first pass carries labels over and notes the rest (with their anchors and keys),
        // which the second then places anew in the same order.
        m_recordPending = true;
        m_pendingCount = 0;
        for (int i = 0; i < entities.GetSize(); ++i)
            if (entities[i]) CalculatePOI(previous, entities[i], view, style, masker, 0, focusBid);
        m_recordPending = false;
        m_findRefusers = true;
        PlacePending(view, masker);
        m_findRefusers = false;
    } else {
        for (int i = 0; i < entities.GetSize(); ++i)
            if (entities[i]) CalculatePOI(nullptr, entities[i], view, style, masker, 1, focusBid);
    }
    // The notes read, renewed in place, are this generation's now.
    if (m_notesFrom) std::swap(m_notes, m_notesFrom->m_notes);
    m_notesFrom = nullptr;
    EndStyle(m_run);
    m_runShared = false;
    m_layoutCamera = nullptr;
}

bool CPOIIndoorData::SameLayout(const CPOIIndoorData& previous) const {
    return previous.m_viewLevel == m_viewLevel && previous.m_viewX == m_viewX && previous.m_viewY == m_viewY &&
           previous.m_fRotation == m_fRotation && previous.m_fOverlooking == m_fOverlooking &&
           previous.m_viewRect == m_viewRect && previous.m_viewOffset == m_viewOffset &&
           previous.m_keyStyle == m_keyStyle;
}

void CPOIIndoorData::UseStyle(StyleRun& run, unsigned styleId, unsigned level) {
    if (run.known && run.styleId == styleId) return;
    EndStyle(run);
    run.known = true;
    run.styleId = styleId;
    IVStyleInterface* styles = m_pOwnerLayer ? m_pOwnerLayer->GetStyle() : nullptr;
    if (!styles) return;
    const auto scene = static_cast<EMAPSCENE>(kDefaultScene);
    run.icon = static_cast<tagMapDisIconStyle*>(styles->GetResParam(styleId, level, MAPDIS_ICON, scene));
    auto* kept = Scene() == kDefaultScene
                     ? run.icon
                     : static_cast<tagMapDisIconStyle*>(
                           styles->GetResParam(styleId, level, MAPDIS_ICON, static_cast<EMAPSCENE>(Scene())));
    if (kept) run.keptIconName = kept->strImage;
    run.font = static_cast<tagMapDisFontStyle*>(styles->GetResParam(styleId, level, MAPDIS_FONT, scene));
    if (run.font) run.fontPrefix = run.font->GetKey(static_cast<const unsigned short*>(nullptr));
    // Adaptive icons are drawn by no one here: their labels reserve nothing.
    if (run.icon && !run.icon->bNinePatch && !run.icon->strImage.IsEmpty())
        run.iconRes = m_pOwnerLayer->AddTextrueToGroup(run.icon->strImage, run.icon, nullptr, scene, &run.iconRef);
}

void CPOIIndoorData::EndStyle(StyleRun& run) {
    if (run.iconRes && run.icon) m_pOwnerLayer->ReleaseTextrueFromGroup(run.icon->strImage, run.iconRef);
    run.known = false;
    run.keptIconName.Empty();
    run.icon = nullptr;
    run.font = nullptr;
    run.iconRes = nullptr;
    run.iconRef = ImageEntryRef();
}

sIndoorPoiMark* CPOIIndoorData::NewMark() {
    if (m_spare.empty()) return _tavmo_vi::VNew<sIndoorPoiMark>(1, __FILE__, __LINE__);
    sIndoorPoiMark* mark = m_spare.back();
    m_spare.pop_back();
    // Every field as made, the strings keeping their buffers.
    for (CVString* t : {&mark->iconKey, &mark->textKey, &mark->text, &mark->buildingId})
        if (!t->IsEmpty()) t->GetBufferSetLength(0);
    mark->styleId = 0;
    mark->level = 0;
    mark->uid0 = mark->uid1 = 0;
    mark->x = mark->y = 0;
    mark->textPos = INDOOR_POS_BELOW;
    mark->rank = 0;
    mark->maskWidth = mark->maskHeight = 0;
    mark->maskOffsetX = mark->maskOffsetY = 0;
    mark->savedCentre = _VPointF2{0.0f, 0.0f};
    mark->floor = 0;
    mark->onlineType = 0;
    mark->maskRect = CVRect();
    mark->maskAnchor = _VPointF2{0.0f, 0.0f};
    mark->iconRef = mark->textRef = ImageEntryRef();
    mark->walkIndex = 0;
    return mark;
}

void CPOIIndoorData::SpareMark(sIndoorPoiMark* mark) {
    if (!mark) return;
    if (m_spare.size() < static_cast<size_t>(kMaxSpare)) {
        m_spare.push_back(mark);
        return;
    }
    _tavmo_vi::VDelete(mark);
}

int CPOIIndoorData::CarryOver(const sIndoorPoiMark& old, const _VPointF2& anchor, bool sameLayout,
                              const CMapStatus& status, CLableMasker* masker, const CVString& key, size_t hash,
                              size_t labelHash, unsigned index, int scene) {
    sIndoorPoiMark* mark = NewMark();
    if (!mark) return 0;
    *mark = old;
    const auto sceneMode = static_cast<EMAPSCENE>(scene);
    ImageTextrueRes* iconRes =
        mark->iconKey.IsEmpty() ? nullptr
                                : m_pOwnerLayer->AddTextrueToGroup(mark->iconKey, nullptr, nullptr, sceneMode, &mark->iconRef);
    if (!iconRes) mark->iconKey.Empty();
    ImageTextrueRes* textRes = (mark->text.IsEmpty() || mark->textKey.IsEmpty())
                                   ? nullptr
                                   : m_pOwnerLayer->AddTextrueToGroup(mark->textKey, nullptr, nullptr, sceneMode,
                                                                      &mark->textRef);
    if (!textRes) mark->textKey.Empty();
    int pos = mark->textPos;
    int placed = 0;
    if (sameLayout && anchor.x == old.maskAnchor.x && anchor.y == old.maskAnchor.y && (iconRes || textRes)) {
        // The same view: the rectangle reserved last time, exact (no clearance).
        placed = masker->Emplace(key, mark->maskRect, static_cast<unsigned>(mark->rank), 0, this, 0, 0);
    } else {
        placed = POIMask(mark, anchor, pos, iconRes, textRes, status, masker, key, static_cast<unsigned>(mark->rank), 1);
    }
    if (placed) {
        mark->textPos = pos;
        if (m_marks.SetAt(key, hash, mark)) {
            NoteKey(labelHash);
            Index(index, mark);
            return 1;
        }
    }
    FreeMark(mark);
    return 0;
}

void CPOIIndoorData::CalculatePOI(CPOIIndoorData* previous, CZVDBEntiy* entity, const CMapStatus& status, int style,
                                  CLableMasker* masker, int computeNew, const CVString& focusBid) {
    _tavmo_vi::RenderCamera* camera = Camera();
    if (!entity || !camera || !masker || !m_pOwnerLayer) return;
    const int L = RoundLevel(status.level);
    CZVDBGeoLayer* layer = nullptr;
    if (!entity->GetLabel(ZVDB_LAYER_POINT_LABEL, layer) || !layer) return;
    const CZVDBID& id = entity->GetID();
    const int floor = FloorOf(*entity);
    const float z = (!id.m_strBuildingID.IsEmpty() && id.m_strBuildingID == focusBid && floor > 1)
                        ? static_cast<float>(floor - 1) * kFloorHeight
                        : 0.0f;
    const int M = static_cast<int>(masker->m_nOffset);
    CVRect view = status.screenRect;
    view.right += M;
    view.bottom += M;
    const int scene = Scene();
    CIntervePOIManager& intervene = CPOIData::m_intervePOIManager;
    const bool sameLayout = previous && SameLayout(*previous);
    // SetData's passes share one run over the styles (the level and scene stay).
    StyleRun own;
    StyleRun& run = m_runShared ? m_run : own;
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        if (!sets[s]) continue;
        for (const auto& object : sets[s]->GetData()) {
            auto* label = dynamic_cast<CZVDBGeoMPointLable*>(object.get());
            if (!label) continue;
            const unsigned index = m_visit++;
            float sx = 0.0f, sy = 0.0f;
            if (!camera->world2Screen(static_cast<float>(label->m_nX - status.centerX),
                                      static_cast<float>(label->m_nY - status.centerY), z, sx, sy))
                continue;
            const _VPointF2 anchor{sx, sy};
            const _VPoint P{RoundHalfAway(sx), RoundHalfAway(sy)};
            const float k = camera->get2DScale(P, status.overlooking);
            if (RoundHalfAway((static_cast<double>(k) - 0.5) * 10.0) <= 0) continue;
            if (!view.PtInRect(P.x + M / 2, P.y + M / 2)) continue;

            unsigned int first = 0, second = 0;
            label->GetUID(first, second);
            const size_t labelHash = LabelHash(label->m_nX, label->m_nY, first, second, style, label->m_strName);
            if (computeNew) {
                PlaceNew(*label, anchor, labelHash, index, static_cast<short>(floor), id.m_strBuildingID, status,
                         masker, run);
                continue;
            }
            // The key is made only when the previous generation may hold it.
            size_t hash = 0;
            sIndoorPoiMark* old = nullptr;
            if (previous->MayHold(labelHash)) {
                KeyInto(m_key, label->m_nX, label->m_nY, first, second, style, label->m_strName);
                hash = CVMapStringToPtr::Hash(m_key);
                void* oldValue = nullptr;
                if (!(MayHold(labelHash) && m_marks.HasKey(m_key, hash)) &&
                    previous->m_marks.Lookup(m_key, hash, oldValue))
                    old = static_cast<sIndoorPoiMark*>(oldValue);
            }
            if (old) {
                // The style id the intervened-POI manager gives the label (a hidden label goes).
                Asked asked{label->m_nStyle, label->m_nRank, label->m_nX, label->m_nY, first, second};
                if (!intervene.IsEmpty() && !Ask(*label, L, asked)) continue;
                const unsigned styleId = asked.styleId;
                UseStyle(run, styleId, static_cast<unsigned>(L));
                bool same = Near(m_fRotation, previous->m_fRotation) && Near(m_fOverlooking, previous->m_fOverlooking);
                if (same && !Near(m_fOverlooking, 0.0f)) {
                    float oy = 0.0f, ox = 0.0f, cy = 0.0f, cx = 0.0f;
                    const bool a = camera->world2Screen(static_cast<float>(old->savedCentre.x - status.centerX),
                                                        static_cast<float>(old->savedCentre.y - status.centerY), z,
                                                        ox, oy);
                    const bool b = camera->world2Screen(0.0f, 0.0f, z, cx, cy);
                    same = a && b && std::fabs(oy - cy) <= 150.0f;
                }
                if (same && run.keptIconName == old->iconKey && old->styleId == styleId &&
                    CarryOver(*old, anchor, sameLayout, status, masker, m_key, hash, labelHash, index, scene))
                    continue;
            }
            // The second pass tries it anew with what was worked out here.
            if (!m_recordPending) continue;
            if (m_pendingCount == m_pending.size()) m_pending.emplace_back();
            Pending& p = m_pending[m_pendingCount++];
            p.label = label;
            p.buildingId = &id.m_strBuildingID;
            p.floor = static_cast<short>(floor);
            p.anchor = anchor;
            p.labelHash = labelHash;
            p.index = index;
        }
    }
    if (!m_runShared) EndStyle(own);
}

void CPOIIndoorData::PlaceNew(const CZVDBGeoMPointLable& label, const _VPointF2& anchor, size_t labelHash,
                              unsigned index, short floor, const CVString& buildingId, const CMapStatus& status,
                              CLableMasker* masker, StyleRun& run) {
    const int L = RoundLevel(status.level);
    unsigned int first = 0, second = 0;
    label.GetUID(first, second);
    // The key is made for the masker; its hash for a look-up.
    bool keyMade = false;
    auto makeKey = [&] {
        if (!keyMade) KeyInto(m_key, label.m_nX, label.m_nY, first, second, m_keyStyle, label.m_strName);
        keyMade = true;
    };
    if (MayHold(labelHash)) {
        makeKey();
        if (m_marks.HasKey(m_key)) return;
    }
    // What the intervened-POI manager may rewrite (nothing when it holds nothing).
    Asked asked{label.m_nStyle, label.m_nRank, label.m_nX, label.m_nY, first, second};
    const CVString* text = &label.m_strName;
    const bool intervened = !CPOIData::m_intervePOIManager.IsEmpty();
    if (intervened) {
        if (!Ask(label, L, asked)) return;
        text = &m_askedText;
    }
    const unsigned styleId = asked.styleId;
    UseStyle(run, styleId, static_cast<unsigned>(L));
    // Adaptive icons are drawn by no one here: they reserve nothing.
    if (run.icon && run.icon->bNinePatch) return;
    const int rank = static_cast<int>(asked.rank & 0xFFFFu);
    const int textPos = label.m_cTextPos;
    int pos = textPos < 0 || textPos > INDOOR_POS_AUTO ? INDOOR_POS_AUTO : textPos;
    const bool wantText = !text->IsEmpty() && run.font;
    TextNote* note = wantText && !intervened ? NoteFor(index, *text, run) : nullptr;
    if (note && note->refused) {
        // Refused last pass and its sizes known: the masker is asked before the key or the text entry is made.
        int side = pos;
        m_asking = note;
        m_askSide = 0;
        const int fits = SidesMask(nullptr, anchor, side, run.iconRes, true, note->width, note->height, status, masker,
                                   nullptr, static_cast<unsigned>(rank), 0);
        m_asking = nullptr;
        if (!fits) return;
    }
    const unsigned sizeEpoch = m_pOwnerLayer->ImageSizeEpoch();
    ImageTextrueRes* textRes = nullptr;
    ImageEntryRef textRef;
    if (wantText) {
        m_textKey = run.fontPrefix;
        m_textKey += *text;
        textRes = m_pOwnerLayer->AddTextrueToGroup(m_textKey, run.font, text, static_cast<EMAPSCENE>(kDefaultScene),
                                                   &textRef);
    }
    if (textRes && !note && !intervened) note = NoteText(index, *text, run, textRes, sizeEpoch);
    makeKey();
    sIndoorPoiMark* mark = nullptr;
    const int ok =
        POIMask(nullptr, anchor, pos, run.iconRes, textRes, status, masker, m_key, static_cast<unsigned>(rank), 0);
    if (note) note->refused = ok == 0;
    if (ok) mark = NewMark();
    if (!mark) {
        if (textRes) m_pOwnerLayer->ReleaseTextrueFromGroup(m_textKey, textRef);
        return;
    }
    mark->styleId = styleId;
    mark->x = asked.x;
    mark->y = asked.y;
    mark->uid0 = asked.uid0;
    mark->uid1 = asked.uid1;
    mark->rank = rank;
    mark->text = *text;
    mark->floor = floor;
    mark->buildingId = buildingId;
    mark->level = static_cast<unsigned char>(L);
    mark->textPos = pos;
    // The rectangle reserved is the last one made.
    NoteMask(*mark, m_lastRect, static_cast<int>(masker->m_nOffset / 2u), anchor);
    mark->savedCentre = _VPointF2{static_cast<float>(status.centerX), static_cast<float>(status.centerY)};
    if (textRes) {
        mark->textKey = m_textKey;
        mark->textRef = textRef;
    }
    if (run.iconRes) {
        mark->iconRef = run.iconRef;
        if (m_pOwnerLayer->AddTextrueToGroup(run.icon->strImage, run.icon, nullptr,
                                             static_cast<EMAPSCENE>(kDefaultScene), &mark->iconRef))
            mark->iconKey = run.icon->strImage;
    }
    if (m_marks.SetAt(m_key, CVMapStringToPtr::Hash(m_key), mark)) {
        NoteKey(labelHash);
        Index(index, mark);
        return;
    }
    FreeMark(mark);
}

bool CPOIIndoorData::Ask(const CZVDBGeoMPointLable& label, int level, Asked& asked) {
    sPOIMark probe;
    probe.styleId = label.m_nStyle;
    probe.level = static_cast<unsigned char>(level);
    probe.position = _VPoint3{label.m_nX, label.m_nY, 0};
    probe.uid0 = asked.uid0;
    probe.uid1 = asked.uid1;
    probe.rank = label.m_nRank;
    probe.text = label.m_strName;
    int suppress = 0;
    CPOIData::m_intervePOIManager.GetIntervePOIData(&probe, suppress);
    if (suppress) return false;
    asked = Asked{probe.styleId, probe.rank, probe.position.x, probe.position.y, probe.uid0, probe.uid1};
    m_askedText = probe.text.Get();
    return true;
}

CPOIIndoorData::TextNote* CPOIIndoorData::NoteFor(unsigned index, const CVString& text, const StyleRun& run) {
    if (!m_notesFrom || index >= m_notesFrom->m_notes.size()) return nullptr;
    TextNote& n = m_notesFrom->m_notes[index];
    if (n.stamp != m_notesFrom->m_stamp || n.text != text || n.prefix != run.fontPrefix) return nullptr;
    // The entry under the key has neither left nor changed size since.
    unsigned epoch = n.epoch;
    if (!m_pOwnerLayer->ImageSizesKept(m_sizeMoves, &epoch, &n.hash, 1)) return nullptr;
    n.epoch = epoch;
    n.stamp = m_stamp;
    return &n;
}

CPOIIndoorData::TextNote* CPOIIndoorData::NoteText(unsigned index, const CVString& text, const StyleRun& run,
                                                   const ImageTextrueRes* res, unsigned epoch) {
    // Where this pass reads notes (taken over at its end).
    std::vector<TextNote>& notes = m_notesFrom ? m_notesFrom->m_notes : m_notes;
    if (index >= static_cast<unsigned>(kMaxSpare) * 16u) return nullptr;  // more labels than any view shows
    if (index >= notes.size()) notes.resize(index + 1);
    TextNote& n = notes[index];
    n.stamp = m_stamp;
    n.prefix = run.fontPrefix;
    n.text = text;
    n.hash = CVMapStringToPtr::Hash(m_textKey);
    n.width = res->width;
    n.height = res->height;
    n.epoch = epoch;
    std::fill(std::begin(n.hint), std::end(n.hint), kNoHint);
    return &n;
}

void CPOIIndoorData::PlacePending(const CMapStatus& status, CLableMasker* masker) {
    StyleRun own;
    StyleRun& run = m_runShared ? m_run : own;
    for (size_t i = 0; i < m_pendingCount; ++i) {
        const Pending& p = m_pending[i];
        PlaceNew(*p.label, p.anchor, p.labelHash, p.index, p.floor, *p.buildingId, status, masker, run);
    }
    if (!m_runShared) EndStyle(own);
    m_pendingCount = 0;
}

int CPOIIndoorData::POIMask(sIndoorPoiMark* mark, const _VPointF2& anchor, int& textPos, const ImageTextrueRes* icon,
                            const ImageTextrueRes* text, const CMapStatus& status, CLableMasker* masker,
                            const CVString& key, unsigned int rank, int keep) {
    return SidesMask(mark, anchor, textPos, icon, text != nullptr, text ? text->width : 0u, text ? text->height : 0u,
                     status, masker, &key, rank, keep);
}

int CPOIIndoorData::SidesMask(sIndoorPoiMark* mark, const _VPointF2& anchor, int& textPos, const ImageTextrueRes* icon,
                              bool hasText, unsigned textW, unsigned textH, const CMapStatus& status,
                              CLableMasker* masker, const CVString* key, unsigned rank, int keep) {
    _tavmo_vi::RenderCamera* camera = Camera();
    if ((!icon && !hasText) || !masker || !camera) return 0;
    const _VPoint at{static_cast<int>(anchor.x), static_cast<int>(anchor.y)};
    const float k = camera->get2DScale(at, status.overlooking) * camera->getDpiScale();
    const float W = icon ? static_cast<float>(icon->width) * k : 0.0f;
    const float H = icon ? static_cast<float>(icon->height) * k : 0.0f;
    const float TW = hasText ? static_cast<float>(textW) * k : 0.0f;
    const float TH = hasText ? static_cast<float>(textH) * k : 0.0f;
    if (!icon) {
        const _VPointF2 pts[2] = {{anchor.x - TW / 2.0f, anchor.y - TH / 2.0f}, {anchor.x + TW / 2.0f, anchor.y + TH / 2.0f}};
        return MaskKeyed(mark, anchor, pts, 2, masker, key, rank, keep);
    }
    const float G = 1.3f * static_cast<float>(std::max(icon->width, icon->height) / 2u);
    const _VPointF2 i0{anchor.x - W / 2.0f, anchor.y - H / 2.0f};
    const _VPointF2 i1{i0.x + W, i0.y + H};
    if (!hasText || textPos == INDOOR_POS_NONE) {
        const _VPointF2 pts[2] = {i0, i1};
        return MaskKeyed(mark, anchor, pts, 2, masker, key, rank, keep);
    }
    auto tryside = [&](int side, int flag) {
        const _VPointF2 t0 = TextCorner(side, anchor, TW, TH, G);
        const _VPointF2 pts[4] = {i0, i1, t0, {t0.x + TW, t0.y + TH}};
        return MaskKeyed(mark, anchor, pts, 4, masker, key, rank, flag);
    };
    if (textPos >= INDOOR_POS_BELOW && textPos <= INDOOR_POS_LEFT) {
        if (tryside(textPos, keep)) return 1;
        if (keep || m_bLevelChanged == 0) return 0;
    } else if (textPos != INDOOR_POS_AUTO) {
        return 0;
    }
    static const int kOrder[4] = {INDOOR_POS_BELOW, INDOOR_POS_ABOVE, INDOOR_POS_RIGHT, INDOOR_POS_LEFT};
    for (int side : kOrder) {
        if (tryside(side, 0)) {
            textPos = side;
            return 1;
        }
    }
    return 0;
}

int CPOIIndoorData::Mask(sIndoorPoiMark* mark, const _VPointF2& anchor, const _VPointF2* points, int count,
                         CLableMasker* masker, const CVString& key, unsigned int rank, int keep) {
    return MaskKeyed(mark, anchor, points, count, masker, &key, rank, keep);
}

int CPOIIndoorData::MaskKeyed(sIndoorPoiMark* mark, const _VPointF2& anchor, const _VPointF2* points, int count,
                              CLableMasker* masker, const CVString* key, unsigned int rank, int keep) {
    if (!points || !masker) return 0;
    CVRect r(static_cast<int>(std::ceil(points[0].x)), static_cast<int>(std::ceil(points[0].y)),
             static_cast<int>(points[0].x), static_cast<int>(points[0].y));
    for (int i = 0; i < count; ++i) {
        const int x = static_cast<int>(points[i].x), y = static_cast<int>(points[i].y);
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x);
        r.bottom = std::max(r.bottom, y);
    }
    const int half = static_cast<int>(masker->m_nOffset / 2u);
    r.left += half;
    r.right += half;
    r.top += half;
    r.bottom += half;
    if (mark) NoteMask(*mark, r, half, anchor);
    m_lastRect = r;
    if (key) return masker->Emplace(*key, r, rank, keep ? 0 : 1, this, 0, 0);
    // Only asked: a standing label of this generation that refused this side before refuses it still.
    const int grow = keep ? 0 : 4;  // the masker's clearance for a masked newcomer
    const int side = m_askSide++;
    unsigned* hint = m_asking && side < 4 ? &m_asking->hint[side] : nullptr;
    if (hint && *hint < kNoOwnRefuser && RefusedBy(*hint, r, grow, rank)) return 0;
    const int ok = masker->Admits(r, rank, keep ? 0 : 1, this, 0, 0);
    if (!ok && hint && m_findRefusers && *hint != kNoOwnRefuser) *hint = RefuserOf(r, grow, rank);
    return ok;
}

}  // namespace _tavmo_framework
