// Road labels' keys kept between layouts (by the labels' data).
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
    const CVString anchor = AsciiKey("%d_%d", x, y);
    at.key = labelKey;
    at.key += anchor;
    at.hash = CVMapStringToPtr::Hash(at.key);
    at.x = x;
    at.y = y;
    at.tried.known = false;
    // A key cut short by a failed allocation serves this layout only.
    at.made = !labelKey.IsEmpty() && at.key.GetLength() == labelKey.GetLength() + anchor.GetLength();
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
            keys = &m_arcKeys->byLabel[ArcLabelKey::Of(label)];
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
        std::memcmp(keys->units, label.m_szName, sizeof(keys->units)) == 0 && !keys->labelKey.IsEmpty())
        return keys;
    keys->styleId = label.m_nStyle;
    keys->mapStyle = static_cast<int>(style);
    std::memcpy(keys->units, label.m_szName, sizeof(keys->units));
    keys->name = RoadName(label);
    const CVString head = AsciiKey("%d_%d", static_cast<int>(label.m_nStyle), static_cast<int>(style));
    keys->labelKey = head;
    keys->labelKey += keys->name;
    keys->labelHash = CVMapStringToString::Hash(keys->labelKey);
    keys->latin = AllLatin(keys->name);
    keys->positions.clear();
    keys->spare.made = false;  // made from the old name
    keys->spare.tried.known = false;
    keys->font.made = false;
    int units = 0;
    while (units < kRoadNameMaxLength && label.m_szName[units] != 0) ++units;
    // Keys cut short by a failed allocation serve this layout only.
    if (keys->name.GetLength() != units || keys->labelKey.GetLength() != head.GetLength() + units) {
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
    font.key = style.GetKey(static_cast<const unsigned short*>(name));
    // A key cut short by a failed allocation is made again next time.
    font.made = font.key.GetLength() >= name.GetLength() && !font.key.IsEmpty();
    return font.key;
}

uint64_t LineDigest(const _VPointF3* points, unsigned count) {
    // Two steps a point: x and y in one word, z in the other; each step maps
    // distinct states to distinct states.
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

}  // namespace _tavmo_framework
