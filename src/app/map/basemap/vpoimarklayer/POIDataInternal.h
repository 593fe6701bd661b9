// (internal) Helpers shared by the POI layout's source files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

class CControlUI;

inline std::shared_ptr<_tavmo_vi::RenderCamera> CameraOf(CBaseLayer* layer) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = layer != nullptr ? layer->GetRenderEngine() : nullptr;
    return engine ? engine->m_camera : nullptr;
}

// The camera of layer (null for none), held in keep.
inline const _tavmo_vi::RenderCamera* CameraFor(CBaseLayer* layer, std::shared_ptr<_tavmo_vi::RenderCamera>& keep) {
    keep = CameraOf(layer);
    return keep.get();
}

// The masker flags of a mark's reservation: an owned mark (rank test on, rank
// at or above the owned rank) enters plain with the layout as owner.
inline unsigned int RuleFlags(bool owned, bool mayEvict, bool keptView, bool levelUnchanged) {
    if (owned) return 0u;
    unsigned int flags = mayEvict ? 0u : static_cast<unsigned int>(CLableMasker::MASK_STRICT);
    if (keptView && levelUnchanged) flags |= CLableMasker::MASK_SKIP_NO_MARGIN;
    return flags;
}

// Screen point of world (x, y) relative to the status centre, unwrapped.
bool ProjectPlain(CBaseLayer* layer, const CMapStatus& status, float x, float y, float& sx, float& sy);

// Half away from zero, then truncated.
inline int RoundHalfAway(float v) { return static_cast<int>(v < 0.0f ? v - 0.5f : v + 0.5f); }

// The laid-out area (the view grown by the masker's margin, moved back by
// half of it) as the edges a point rounded half away from zero lies within.
struct LayoutArea {
    int shift = 0;
    int left = 0, right = 0, low = 0, high = 0;  // [left, right) x [low, high) after the shift
    static LayoutArea Of(const CMapStatus& status, unsigned int margin) {
        LayoutArea a;
        a.shift = static_cast<int>(margin >> 1);
        const CVRect& view = status.screenRect;
        const int bottom = view.bottom + static_cast<int>(margin);
        a.left = view.left;
        a.right = view.right + static_cast<int>(margin);
        a.low = std::min(view.top, bottom);
        a.high = std::max(view.top, bottom);
        return a;
    }
    bool Holds(const _VPointF2& point) const {
        const int x = RoundHalfAway(point.x) + shift;
        const int y = RoundHalfAway(point.y) + shift;
        return x >= left && x < right && y >= low && y < high;
    }
};

// Text key of a mark's name: complex text at position 1 or 3 carries "_<pos>".
inline CVString ComplexTextKey(const tagMapDisFontStyle& font, const sPOIMark& mark) {
    return font.GetKey(mark.text, mark.isSimpleText ? 0 : static_cast<int>(mark.textPos));
}

// ASCII text (at most 127 characters) made by snprintf, as a CVString.
template <class... Args>
CVString AsciiKey(const char* format, Args... args) {
    char text[128] = {0};
    std::snprintf(text, sizeof(text), format, args...);
    return CVString(text);
}

}  // namespace _tavmo_framework

#include "app/map/basemap/vpoimarklayer/POIData.h"

namespace _tavmo_framework {

// Style records asked in one layout, by style id, level and scene, then by
// kind: a record serves the rest of the layout that asked for it (a style
// reloaded mid-layout shows from the next layout).
class StyleAnswers {
public:
    // The records of one style id at one level and scene, each asked once.
    // Valid until the next StyleAnswers::Of.
    class Entry {
    public:
        void* Of(EMAPDISSTYLE kind) {
            const unsigned int k = static_cast<unsigned int>(kind);
            if (k >= kKinds) return m_style->GetResParam(m_id, m_level, kind, m_scene);
            if ((m_asked & (1u << k)) == 0) {
                m_records[k] = m_style->GetResParam(m_id, m_level, kind, m_scene);
                m_asked |= 1u << k;
            }
            return m_records[k];
        }

    private:
        friend class StyleAnswers;
        static constexpr unsigned int kKinds = 7;  // MAPDIS_ICON .. MAPDIS_GIF
        IVStyleInterface* m_style = nullptr;       // null: never asked
        unsigned int m_id = 0;
        unsigned int m_level = 0;
        EMAPSCENE m_scene = static_cast<EMAPSCENE>(0);
        unsigned int m_asked = 0;  // bit per kind
        void* m_records[kKinds] = {};
    };
    Entry& Of(IVStyleInterface& style, unsigned int id, unsigned int level, EMAPSCENE scene) {
        const unsigned int hash =
            id * 0x9E3779B1u ^ level * 0x85EBCA77u ^ static_cast<unsigned int>(scene) * 0x27D4EB2Fu;
        Entry& e = m_entries[(hash >> 16) % kEntries];
        if (e.m_style != &style || e.m_id != id || e.m_level != level || e.m_scene != scene) {
            e.m_style = &style;
            e.m_id = id;
            e.m_level = level;
            e.m_scene = scene;
            e.m_asked = 0;
        }
        return e;
    }

private:
    static constexpr unsigned int kEntries = 64;
    Entry m_entries[kEntries];
};

// A road label's keys and what they are made from: the label's style, the
// map style and the stored name; each position's key with its hash, made
// for the position's whole map units.
struct CPOIData::ArcKeys {
    unsigned int styleId = 0;
    int mapStyle = -1;
    unsigned short units[kRoadNameUnits] = {};
    CVString name;
    bool latin = true;  // every unit of name at most U+00FF
    CVString labelKey;
    size_t labelHash = 0;  // of labelKey, as the string maps hash it
    struct Position {
        int x = 0;
        int y = 0;
        bool made = false;
        CVString key;
        size_t hash = 0;
        // What the last layout of the position met, standing for the same
        // line (its digest), level, density, font size and anchor: the name
        // does not fit along the line there, or the masker refused the box
        // refusedBox of the glyphs kept (the city frame's budget, 3x the
        // naive frame, needs it).
        struct Tried {
            bool known = false;
            bool failed = false;
            int refusedBox = -1;
            uint64_t line = 0;
            float level = 0.0f, dpiScale = 0.0f, x = 0.0f, y = 0.0f, z = 0.0f;
            int fontSize = 0;
            CVArray<_VPointF3> glyphPos;
            CVArray<float> glyphAngle;
            bool Holds(uint64_t l, const CMapStatus& s, int size, const RoadLabPos& p) const {
                return known && line == l && level == s.level && dpiScale == s.dpiScale && fontSize == size &&
                       x == p.x && y == p.y && z == p.z;
            }
            void Note(uint64_t l, const CMapStatus& s, int size, const RoadLabPos& p) {
                known = true;
                line = l;
                level = s.level;
                dpiScale = s.dpiScale;
                fontSize = size;
                x = p.x;
                y = p.y;
                z = p.z;
            }
        };
        mutable Tried tried;
    };
    std::vector<Position> positions;
    Position spare;          // for a position the list has no room for
    unsigned int stamp = 0;  // the layout that met it last
    // FontKey of name in the font of the fields beside it.
    struct Font {
        bool made = false;
        uint8_t kind = 0, size = 0, weight = 0, haloWidth = 0;
        unsigned long text = 0, halo = 0, background = 0;
        CVString key;
    };
    Font font;
    // style.GetKey(name), made again when a field of style it reads differs.
    const CVString& TextKey(const tagMapDisFontStyle& style);
    // The key of the position at index with anchor (x, y).
    const Position& At(int index, int x, int y) {
        if (index >= 0 && static_cast<size_t>(index) < positions.size()) {
            const Position& at = positions[static_cast<size_t>(index)];
            if (at.made && at.x == x && at.y == y) return at;
        }
        return Make(index, x, y);
    }
    const Position& Make(int index, int x, int y);
};

// The road labels' keys by the labels' data: style, name, point count and
// first point. Labels of one key share their keys, which check what they
// are made from before they serve.
struct CPOIData::ArcLabelKey {
    uint32_t style = 0;
    uint32_t count = 0;
    uint32_t x = 0, y = 0;  // the first point's bits
    unsigned short units[kRoadNameUnits] = {};
    static ArcLabelKey Of(const CZVDBGeoMArcLable& label) {
        ArcLabelKey k;
        k.style = label.m_nStyle;
        k.count = label.m_nCount;
        if (label.m_pData != nullptr && label.m_nCount > 0) {
            std::memcpy(&k.x, &label.m_pData[0], sizeof(k.x));
            std::memcpy(&k.y, &label.m_pData[1], sizeof(k.y));
        }
        std::memcpy(k.units, label.m_szName, sizeof(k.units));
        return k;
    }
    bool operator==(const ArcLabelKey& o) const {
        return style == o.style && count == o.count && x == o.x && y == o.y &&
               std::memcmp(units, o.units, sizeof(units)) == 0;
    }
    struct Hash {
        size_t operator()(const ArcLabelKey& k) const {
            uint64_t h = (uint64_t{k.style} << 32 | k.count) * 0x9E3779B97F4A7C15ull;
            h = (h ^ (uint64_t{k.x} << 32 | k.y)) * 0xC2B2AE3D27D4EB4Full;
            for (unsigned short u : k.units) h = (h ^ u) * 0x100000001B3ull;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
};

struct CPOIData::ArcKeyMemo : poilayer::LayoutRound {
    std::unordered_map<ArcLabelKey, ArcKeys, ArcLabelKey::Hash> byLabel;
};

// Digest of a polyline's coordinates (their bit patterns).
uint64_t LineDigest(const _VPointF3* points, unsigned count);

// Where a road-name position lies: outside the laid-out area (the view
// grown by the masker's margin, moved back by half of it) or not projected,
// inside it and in the view, inside it out of the view.
enum class ArcPlace : unsigned { kOutside, kInView, kInArea };

// The styles a mark's textures come from; any may be null.
struct CPOIData::MarkStyles {
    tagMapDisIconStyle* icon = nullptr;
    tagMapDisFontStyle* font = nullptr;
    tagMapDisGifStyle* gif = nullptr;
    tagMapDisIconStyle* tagIcon = nullptr;
    tagMapDisFontStyle* tagFont = nullptr;
    tagMapDisIconStyle* extraIcon = nullptr;
};

// What POIMask reads of a mark besides its textures.
struct CPOIData::MaskShape {
    const CControlUI* popup = nullptr;  // a visible popup
    unsigned int textPos = 0;
    _EIconAlignType iconAlign = _EIconAlignType(0);
    unsigned short iconMargin = 0;
    unsigned short textMargin = 0;
};

// A mark's rectangle in mask space and its anchor there.
struct CPOIData::MaskBox {
    CVRect rect;
    int anchorX = 0;
    int anchorY = 0;
};

// What SetPOIMarkVale reads of a point label besides its name: its own
// values, and its first tag and scene entry of the scene read. A short name
// is kept here as well, beside the note's other values (nameLength -1: the
// name is too long, only the note's values hold it).
struct LabelInputs {
    static constexpr int kNameUnits = 24;
    int nameLength = -1;
    unsigned short name[kNameUnits] = {};
    uint32_t style = 0, uidHigh = 0, uidLow = 0;
    int32_t x = 0, y = 0;
    uint32_t rank = 0;
    uint32_t textPos = 0, noMask = 0;
    int32_t value10 = 0;
    uint32_t timeId = 0, intervene = 0;
    int32_t ugc = 0;
    uint32_t value25 = 0, value27 = 0, value29 = 0;
    bool tagFound = false;
    uint32_t tagStyle = 0;
    CVString tagText;
    bool attrFound = false;
    PoiScene_attr attr;
};

// A point label's new mark the masker refused: its keys and shape, with what
// they came from. While the label's values, the level, scene and style stay,
// the box is made from the sizes of the textures under the keys (read again
// once one of them left the group or changed size) and asked of the masker
// before any texture is taken (the budgets of the layout after a pan and of
// the city frame).
struct CPOIData::Refusal {
    bool stands = false;
    unsigned int serial = 0;  // the note's factsSerial
    unsigned char anchorTextPos = 0;
    int level = 0;
    unsigned int truncated = 0;
    EMAPSCENE scene = static_cast<EMAPSCENE>(0);
    const IVStyleInterface* styles = nullptr;
    MaskShape shape;
    bool nineGrid = false;
    int nine[4] = {0, 0, 0, 0};  // the icon style's signed nine-grid insets
    sMarkText keys[4];           // icon, text, tag icon, tag text
    // The textures' sizes (two a key) and the keys' hashes, read at sizeEpoch.
    bool sized = false;
    unsigned int sizeEpoch = 0;
    unsigned int sizes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    size_t hashes[4] = {0, 0, 0, 0};
};

// What a layout learnt of one point label: its values and its layout key,
// which serve while the label's inputs stay, and a refusal of its new mark.
struct CPOIData::LabelNote {
    unsigned int stamp = 0;  // the last layout that met the label
    // local holds the label's values while the label still holds inputs
    // (and local.text its name) for the layout's scene attribute, read
    // with the street setting factsStreet; factsSerial moves whenever they
    // are read again, and keyedSerial is the serial the layout key was last
    // checked against.
    bool facts = false;
    int factsStreet = 0;
    unsigned int factsSerial = 0;
    unsigned int keyedSerial = 0;
    int x = 0;
    int y = 0;
    int style = 0;
    unsigned int extraIconStyleId = 0;
    unsigned int extraIconPos = 0;
    int textPos = 0;
    bool keyed = false;
    size_t keyHash = 0;  // CVMapStringToPtr::Hash(key)
    CVString key;
    sMarkText text;
    LabelInputs inputs;
    sPOIMark local;
    Refusal refusal;
};

// Within one SetData: the layout it inherits from (the creating pass is
// handed none), the rank order of the label sets, worked out once, and the
// style records of both passes.
struct CPOIData::FrameMemo {
    CPOIData* previous = nullptr;
    bool ranked = false;
    const void* points = nullptr;
    const void* roads = nullptr;
    size_t pointCount = 0;
    size_t roadCount = 0;
    std::vector<int> pointRanks;
    std::vector<int> roadRanks;
    // The pass's camera (its view stands over the pass); null outside the
    // label loop.
    const _tavmo_vi::RenderCamera* camera = nullptr;
    StyleAnswers styles;
};

// A point label's identity in the data: its place, style and uid. Labels
// of one key (the same label in two tiles) share a note, which holds only
// what it checks against the label's inputs before it serves.
struct CPOIData::NoteKey {
    int32_t x = 0, y = 0;
    uint32_t style = 0, uidHigh = 0, uidLow = 0;
    static NoteKey Of(const CZVDBGeoMPointLable& label) {
        return NoteKey{label.m_nX, label.m_nY, label.m_nStyle, label.m_nUidHigh, label.m_nUidLow};
    }
    bool operator==(const NoteKey& o) const {
        return x == o.x && y == o.y && style == o.style && uidHigh == o.uidHigh && uidLow == o.uidLow;
    }
    struct Hash {
        size_t operator()(const NoteKey& k) const {
            uint64_t h = static_cast<uint32_t>(k.x) * 0x9E3779B97F4A7C15ull;
            h = (h ^ static_cast<uint32_t>(k.y)) * 0xC2B2AE3D27D4EB4Full;
            h = (h ^ k.style) * 0x165667B19E3779F9ull;
            h = (h ^ k.uidHigh) * 0x9E3779B97F4A7C15ull;
            h = (h ^ k.uidLow) * 0xC2B2AE3D27D4EB4Full;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
};

// The notes kept between layouts (the budget of the layout after a pan),
// by the labels' data keys.
struct CPOIData::LabelNotes : poilayer::LayoutRound {
    std::unordered_map<NoteKey, LabelNote, NoteKey::Hash> byLabel;
};

// What stays the same over one pass of point labels.
struct CPOIData::PassFacts {
    int level = 0;
    EMAPSCENE scene = static_cast<EMAPSCENE>(0);
    int sceneAttr = 0;
    StyleAnswers* frameStyles = nullptr;  // the SetData's, else null
    const _tavmo_vi::RenderCamera* camera = nullptr;  // the layer's, alive for the pass
    // The visibility tests of the pass's view: its tilt gives every row a 2D
    // scale of 1, and the laid-out area.
    bool flat = false;
    LayoutArea area;
    // The group's size moves, read once while its size epoch stands.
    mutable CBaseLayer::ImageSizeMoves sizeMoves;
    // Style records of a pass outside a SetData (FrameMemo keeps a SetData's).
    mutable StyleAnswers styles;
    // The style records this pass answers from: its SetData's, else its own.
    StyleAnswers& Styles() const { return frameStyles != nullptr ? *frameStyles : styles; }
};

// Sets the owner's pass facts for its lifetime (an outer scope's stay).
class CPOIData::PassScope {
public:
    PassScope(CPOIData* owner, const CMapStatus& status);
    ~PassScope() { m_owner->m_pass = m_outer; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    CPOIData* m_owner;
    const PassFacts* m_outer;
    PassFacts m_facts;
    std::shared_ptr<_tavmo_vi::RenderCamera> m_camera;  // held for the pass
};

// The group entries of a mark's keys (null: not attached this layout).
struct CPOIData::MarkTextures {
    ImageTextrueRes* icon = nullptr;
    ImageTextrueRes* text = nullptr;
    ImageTextrueRes* tagIcon = nullptr;
    ImageTextrueRes* tagText = nullptr;
    ImageTextrueRes* extraIcon = nullptr;
};

}  // namespace _tavmo_framework
