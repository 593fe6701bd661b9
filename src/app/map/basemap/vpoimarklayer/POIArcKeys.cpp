// Road labels' keys kept between layouts (by the labels' data) and the
// records of the positions a name was tried at.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/PoiLayerShared.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

using namespace poilayer;

bool AllLatin(const CVString& text) {
    for (int i = 0; i < text.GetLength(); ++i)
        if (text.GetAt(i) > 0xFF) return false;
    return true;
}

// The name of a merged road label: its stored units up to the first zero, at
// most the field's 22.
CVString RoadName(const CZVDBGeoMArcLable& label) {
    int n = 0;
    while (n < kRoadNameMaxLength && label.m_szName[n] != 0) ++n;
    CVString name;
    if (n > 0) name = CVString(label.m_szName, n);
    return name;
}

}  // namespace

const CPOIData::ArcKeys::Position& CPOIData::ArcKeys::Make(int index, int x, int y) {
    Position* slot = &spare;  // when the list cannot grow
    if (index >= 0 && static_cast<size_t>(index) >= positions.size()) {
        try {
            positions.resize(static_cast<size_t>(index) + 1);
        } catch (const std::bad_alloc&) {
        }
    }
    if (index >= 0 && static_cast<size_t>(index) < positions.size()) slot = &positions[static_cast<size_t>(index)];
    Position& at = *slot;
    if (at.made && at.x == x && at.y == y) return at;
    at.key.GetBuffer(labelKey.GetLength() + 24);  // room for the anchor
    at.key = labelKey;
    KeyText anchor;
    anchor.Int(x).Text("_").Int(y);
    anchor.AppendTo(at.key);
    at.hash = CVMapStringToPtr::Hash(at.key);
    at.x = x;
    at.y = y;
    // A key cut short by a failed allocation serves this layout only.
    at.made = !labelKey.IsEmpty() && at.key.GetLength() == labelKey.GetLength() + anchor.Length();
    return at;
}

void CPOIData::TakeArcKeys(CPOIData* previous) {
    if (previous != nullptr && previous != this) poilayer::TakeMemo(m_arcKeys, previous->m_arcKeys);
}

CPOIData::ArcKeys* CPOIData::KeysOf(const CZVDBGeoMArcLable& label, EMAPSTYLE style,
                                    std::unique_ptr<ArcKeys>& scratch) {
    if (!m_arcKeys) m_arcKeys.reset(new (std::nothrow) ArcKeyMemo);
    ArcKeys* keys = nullptr;
    if (m_arcKeys) {
        try {
            keys = &m_arcKeys->byLabel[label];
        } catch (const std::bad_alloc&) {
            keys = nullptr;
        }
        if (keys != nullptr) m_arcKeys->Meet(*keys);
    }
    if (keys == nullptr) {
        if (!scratch) scratch.reset(new (std::nothrow) ArcKeys);
        keys = scratch.get();
        if (keys == nullptr) return nullptr;
    }
    if (keys->styleId == label.m_nStyle && keys->mapStyle == static_cast<int>(style) &&
        SameRoadName(keys->units, label.m_szName) && !keys->labelKey.IsEmpty())
        return keys;
    keys->styleId = label.m_nStyle;
    keys->mapStyle = static_cast<int>(style);
    std::memcpy(keys->units, label.m_szName, sizeof(keys->units));
    keys->name = RoadName(label);
    KeyText head;
    head.Int(static_cast<int>(label.m_nStyle)).Text("_").Int(static_cast<int>(style));
    keys->labelKey.Empty();
    keys->labelKey.GetBuffer(head.Length() + keys->name.GetLength());  // one block for the whole key
    head.AppendTo(keys->labelKey);
    keys->labelKey += keys->name;
    keys->labelHash = CVMapStringToString::Hash(keys->labelKey);
    keys->latin = AllLatin(keys->name);
    keys->positions.clear();
    keys->spare.made = false;  // made from the old name
    keys->spare.unfit.known = false;
    keys->font.made = false;
    int units = 0;
    while (units < kRoadNameMaxLength && label.m_szName[units] != 0) ++units;
    // Keys cut short by a failed allocation serve this layout only.
    if (keys->name.GetLength() != units || keys->labelKey.GetLength() != head.Length() + units) {
        keys->mapStyle = -1;
        keys->positions.clear();
    }
    return keys;
}

const CVString& CPOIData::ArcKeys::TextKey(const tagMapDisFontStyle& style) {
    if (font.made && font.kind == style.nKind && font.size == style.nSize && font.weight == style.nWeight &&
        font.haloWidth == style.nHaloWidth && font.text == style.clrText && font.halo == style.clrHalo &&
        font.background == style.clrBackground)
        return font.key;
    font.kind = style.nKind;
    font.size = style.nSize;
    font.weight = style.nWeight;
    font.haloWidth = style.nHaloWidth;
    font.text = style.clrText;
    font.halo = style.clrHalo;
    font.background = style.clrBackground;
    const KeyText head = FontHead(style);
    font.key = FontKeyOf(head, static_cast<const unsigned short*>(name));
    // A key cut short by a failed allocation is made again next time.
    font.made = font.key.GetLength() == head.Length() + name.GetLength();
    return font.key;
}

static_assert(sizeof(_VPointF3) == 3 * sizeof(float), "lines are compared bit for bit");

uint64_t CPOIData::ArcKeys::Redigest(const _VPointF3* points, unsigned count) {
    lineDigest = LineDigest(points, count);
    lineMade = false;
    try {
        line.assign(points, points + count);
        lineMade = true;
    } catch (const std::bad_alloc&) {
        line.clear();
    }
    return lineDigest;
}

uint64_t LineDigest(const _VPointF3* points, unsigned count) {
    // Two steps a point: x and y in one word, z in the other. Each step maps
    // distinct states to distinct states, so one changed coordinate always
    // changes the digest.
    uint64_t h = 0xcbf29ce484222325ULL ^ count;
    for (unsigned i = 0; points != nullptr && i < count; ++i) {
        uint32_t x = 0, y = 0, z = 0;
        std::memcpy(&x, &points[i].x, sizeof(x));
        std::memcpy(&y, &points[i].y, sizeof(y));
        std::memcpy(&z, &points[i].z, sizeof(z));
        h = (h ^ (x | (static_cast<uint64_t>(y) << 32))) * 0x100000001b3ULL;
        h = (h ^ z) * 0x100000001b3ULL;
    }
    return h;
}

void CPOIData::ReleaseTried() {
    POSITION pos = m_mapArcTried.GetStartPosition();
    while (pos != nullptr) {
        CVString key;
        void* value = nullptr;
        m_mapArcTried.GetNextAssoc(pos, key, value);
        _tavmo_vi::VDelete(static_cast<TriedArc*>(value));
    }
    m_mapArcTried.RemoveAll();
    m_triedRound.met = 0;
}

CPOIData::TriedArc* CPOIData::RememberTried(const CVString& posKey, size_t hash, sArcMark& mark,
                                            const CMapStatus& status, uint64_t line, bool failed) {
    if (!failed && mark.glyphPos.GetSize() == 0) return nullptr;
    const ArcFit fit = ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ);
    bool found = false;
    TriedArc* tried = TriedAt(posKey, hash, found);
    if (tried == nullptr) return nullptr;
    if (found) {
        if (!m_triedRound.Meet(*tried)) return nullptr;  // the first layout of a position in a layout stands
        // A record taken over that still holds this outcome for these inputs stays as it is.
        if (tried->failed == failed && tried->SameFit(fit) &&
            (failed || (tried->glyphPos.GetSize() == mark.glyphPos.GetSize() &&
                        std::equal(&mark.glyphPos[0], &mark.glyphPos[0] + mark.glyphPos.GetSize(), &tried->glyphPos[0],
                                   [](const _VPointF3& a, const _VPointF3& b) {
                                       return a.x == b.x && a.y == b.y && a.z == b.z;
                                   }) &&
                        tried->glyphAngle.GetSize() == mark.glyphAngle.GetSize() &&
                        std::equal(&mark.glyphAngle[0], &mark.glyphAngle[0] + mark.glyphAngle.GetSize(),
                                   &tried->glyphAngle[0]))))
            return tried;
    } else {
        m_triedRound.Meet(*tried);
    }
    static_cast<ArcFit&>(*tried) = fit;
    tried->failed = failed;
    tried->glyphPos.RemoveAll();
    tried->glyphAngle.RemoveAll();
    if (!failed) {
        tried->glyphPos = std::move(mark.glyphPos);
        tried->glyphAngle = std::move(mark.glyphAngle);
        mark.glyphPos.RemoveAll();
        mark.glyphAngle.RemoveAll();
    }
    return tried;
}

void CPOIData::TakeTried(CPOIData* previous) {
    if (previous == nullptr || previous == this || previous->m_mapArcTried.IsEmpty() || !m_mapArcTried.IsEmpty())
        return;
    m_mapArcTried.Swap(previous->m_mapArcTried);
    m_triedRound = previous->m_triedRound;  // the records' count goes with them
    m_triedRound.Next(static_cast<size_t>(m_mapArcTried.GetCount()), [this](unsigned int last) {
        POSITION pos = m_mapArcTried.GetStartPosition();
        while (pos != nullptr) {
            CVString key;
            void* value = nullptr;
            m_mapArcTried.GetNextAssoc(pos, key, value);
            auto* tried = static_cast<TriedArc*>(value);
            if (tried != nullptr && tried->stamp == last) continue;
            _tavmo_vi::VDelete(tried);
            m_mapArcTried.RemoveKey(key);
        }
    });
}

CPOIData::Tried CPOIData::ReuseTried(CPOIData* previous, const CVString& posKey, size_t hash, sArcMark& mark,
                                     const CMapStatus& status, uint64_t line, TriedArc** own) {
    void* value = nullptr;
    if (own != nullptr) *own = nullptr;
    if (m_mapArcTried.Lookup(posKey, hash, value) && value != nullptr) {
        if (own != nullptr) *own = static_cast<TriedArc*>(value);
    } else {
        // Records previous kept while this layout already held its own.
        if (previous == nullptr || previous == this || previous->m_mapArcTried.IsEmpty() ||
            !previous->m_mapArcTried.Lookup(posKey, hash, value) || value == nullptr)
            return Tried::kNone;
    }
    const TriedArc& tried = *static_cast<const TriedArc*>(value);
    // The position key holds the style, the name and the rounded anchor.
    if (!tried.SameFit(ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ)))
        return Tried::kNone;
    if (tried.failed) return Tried::kFailed;
    if (own != nullptr && *own != nullptr) {
        // This layout's record lends its arrays; mark's go to it meanwhile.
        mark.glyphPos.Swap((*own)->glyphPos);
        mark.glyphAngle.Swap((*own)->glyphAngle);
        return Tried::kLent;
    }
    mark.glyphPos = tried.glyphPos;
    mark.glyphAngle = tried.glyphAngle;
    return mark.glyphPos.GetSize() == tried.glyphPos.GetSize() &&
                   mark.glyphAngle.GetSize() == tried.glyphAngle.GetSize()
               ? Tried::kGlyphs
               : Tried::kNone;
}

void CPOIData::GiveBackTried(TriedArc& own, sArcMark& mark) {
    own.glyphPos.Swap(mark.glyphPos);
    own.glyphAngle.Swap(mark.glyphAngle);
}

void CPOIData::KeepPlaced(const CVString& posKey, size_t hash, const sArcMark& mark, const CMapStatus& status,
                          uint64_t line, TriedArc* lent) {
    TriedArc* tried = lent;
    if (tried == nullptr) {
        bool found = false;
        tried = TriedAt(posKey, hash, found);
        if (tried == nullptr) return;
        if (found && tried->stamp == m_triedRound.stamp) return;  // the first layout of a position in a layout stands
        static_cast<ArcFit&>(*tried) =
            ArcFit::Of(line, status, mark.fontSize, mark.anchorX, mark.anchorY, mark.anchorZ);
        tried->failed = false;
    }
    // A lent record holds the mark's old arrays meanwhile: it gets the placed glyphs back.
    m_triedRound.Meet(*tried);
    tried->refusedBox = -1;
    tried->glyphPos = mark.glyphPos;
    tried->glyphAngle = mark.glyphAngle;
    if (tried->glyphPos.GetSize() != mark.glyphPos.GetSize() ||
        tried->glyphAngle.GetSize() != mark.glyphAngle.GetSize())
        ForgetTried(posKey, hash);  // no memory for the copy
}

CPOIData::TriedArc* CPOIData::TriedAt(const CVString& posKey, size_t hash, bool& found) {
    void* value = nullptr;
    found = m_mapArcTried.Lookup(posKey, hash, value) && value != nullptr;
    if (found) return static_cast<TriedArc*>(value);
    TriedArc* tried = VNEW(TriedArc);
    if (tried == nullptr) return nullptr;
    if (!m_mapArcTried.SetAt(posKey, hash, tried)) {
        _tavmo_vi::VDelete(tried);
        return nullptr;
    }
    return tried;
}

void CPOIData::ForgetTried(const CVString& posKey, size_t hash) {
    void* value = nullptr;
    if (m_mapArcTried.IsEmpty() || !m_mapArcTried.Lookup(posKey, hash, value)) return;
    _tavmo_vi::VDelete(static_cast<TriedArc*>(value));
    m_mapArcTried.RemoveKey(posKey);
}
}  // namespace _tavmo_framework
