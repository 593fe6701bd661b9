// CPOIIndoorData: one generation of indoor POI labels. SetData carries over
// the labels of the previous generation whose placement still holds, then
// places the rest in the shared label masker (before the base POIs); a base
// POI of higher rank later evicts a label through PkDefeat.
// Threads: SetData and PkDefeat on the map run loop (the masker's thread);
// a generation being shown is only read by the GL thread and hit tests.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

class CLableMasker;
namespace _tavmo_framework {
class CZVDBEntiy;
class CZVDBEntiySet;
class CZVDBGeoMPointLable;
}  // namespace _tavmo_framework
namespace _tavmo_vi {
class RenderCamera;
}

namespace _tavmo_framework {

// Text sides: below, right, above, left, icon only, automatic.
enum EIndoorTextPos : int { INDOOR_POS_BELOW = 0, INDOOR_POS_RIGHT, INDOOR_POS_ABOVE, INDOOR_POS_LEFT,
                            INDOOR_POS_NONE, INDOOR_POS_AUTO };

// One indoor label of a generation.
struct sIndoorPoiMark {
    CVString iconKey;
    CVString textKey;
    CVString text;
    unsigned int styleId = 0;
    unsigned char level = 0;
    unsigned int uid0 = 0;  // first identifier word
    unsigned int uid1 = 0;  // second identifier word
    int x = 0;
    int y = 0;
    int textPos = INDOOR_POS_BELOW;
    int rank = 0;
    int maskWidth = 0;
    int maskHeight = 0;
    short maskOffsetX = 0;
    short maskOffsetY = 0;
    _VPointF2 savedCentre{0.0f, 0.0f};
    CVString buildingId;
    short floor = 0;
    int onlineType = 0;
    // The rectangle last reserved (in the masker's space) and the anchor it was made for.
    CVRect maskRect;
    _VPointF2 maskAnchor{0.0f, 0.0f};
    // The icon and text entries held, found again without their keys.
    ImageEntryRef iconRef;
    ImageEntryRef textRef;
    // The label's place in the walk over the set (see CPOIIndoorData).
    unsigned walkIndex = 0;
};

class CPOIIndoorData : public CBaseLayerData {
public:
    static constexpr float kFloorHeight = 6.0f;

    CPOIIndoorData();
    ~CPOIIndoorData() override;
    CPOIIndoorData(const CPOIIndoorData&) = delete;
    CPOIIndoorData& operator=(const CPOIIndoorData&) = delete;

    int PkDefeat(CLableMasker* masker, const CVString& key, int priority) override;
    void Release() override;

    void SetData(CPOIIndoorData* previous, CZVDBEntiySet* set, const CMapStatus& status, int style, EZVDELabelType type,
                 CLableMasker* masker, const CVString& focusBid);
    void CalculatePOI(CPOIIndoorData* previous, CZVDBEntiy* entity, const CMapStatus& status, int style,
                      CLableMasker* masker, int computeNew, const CVString& focusBid);
    int POIMask(sIndoorPoiMark* mark, const _VPointF2& anchor, int& textPos, const ImageTextrueRes* icon,
                const ImageTextrueRes* text, const CMapStatus& status, CLableMasker* masker, const CVString& key,
                unsigned int rank, int keep);
    int Mask(sIndoorPoiMark* mark, const _VPointF2& anchor, const _VPointF2* points, int count, CLableMasker* masker,
             const CVString& key, unsigned int rank, int keep);

    // The label key: "x_y_second_first<style>_<text>", x and y with six decimals.
    static CVString KeyOf(int x, int y, unsigned int first, unsigned int second, int style, const CVString& text);
    // The floor number of an entity's indoor id (its building's numbering,
    // else the name read as F<n>, B<n> or <n>); 0 when unknown.
    static int FloorOf(CZVDBEntiy& entity);
    // A level to the nearest integer, halves away from zero.
    static int RoundLevel(float v) { return v < 0.0f ? static_cast<int>(v - 0.5f) : static_cast<int>(v + 0.5f); }

    // Marks by key; the generation owns them.
    CVMapStringToPtr& Marks() { return m_marks; }
    int Count() const { return m_marks.GetCount(); }

    float m_fLevel = 0.0f;
    int m_bLevelChanged = 0;
    float m_fRotation = 0.0f;
    float m_fOverlooking = 0.0f;

private:
    // The styles and icon of the style id the labels walked share (the
    // labels of an object set share one); refreshed when the id changes.
    struct StyleRun {
        bool known = false;
        unsigned styleId = 0;
        CVString keptIconName;  // the icon of the layer's scene, which carried labels must still show
        tagMapDisIconStyle* icon = nullptr;
        tagMapDisFontStyle* font = nullptr;
        CVString fontPrefix;
        ImageTextrueRes* iconRes = nullptr;  // held while the run lasts
        ImageEntryRef iconRef;
    };
    // A label of the first pass still to be placed anew, with what that pass worked out.
    struct Pending {
        const CZVDBGeoMPointLable* label = nullptr;
        const CVString* buildingId = nullptr;
        short floor = 0;
        _VPointF2 anchor{0.0f, 0.0f};
        size_t labelHash = 0;
        unsigned index = 0;
    };
    // The size of a label's text entry as a pass found it, so that the next
    // pass asks the masker about a label it refused before it makes the
    // label's key or takes its text.
    struct TextNote {
        unsigned stamp = 0;  // valid while equal to the generation's
        CVString prefix;     // the font's key prefix
        CVString text;
        size_t hash = 0;  // the text entry's key hash
        unsigned width = 0, height = 0;
        unsigned epoch = 0;    // the group's size epoch when the size was read
        bool refused = false;  // the masker refused the label
        // Per side asked: the walk index of a label of the generation that
        // refused it (kNoHint: none known, kNoOwnRefuser: none found).
        unsigned hint[4] = {kNoHint, kNoHint, kNoHint, kNoHint};
    };
    static constexpr unsigned kNoHint = ~0u;
    static constexpr unsigned kNoOwnRefuser = ~0u - 1;
    // New placement of a label (the second pass, or the only one without a
    // previous generation); index is its place in the walk over the set.
    void PlaceNew(const CZVDBGeoMPointLable& label, const _VPointF2& anchor, size_t labelHash, unsigned index,
                  short floor, const CVString& buildingId, const CMapStatus& status, CLableMasker* masker,
                  StyleRun& run);
    void PlacePending(const CMapStatus& status, CLableMasker* masker);
    // The note of index in the notes this pass uses, valid for text under the run's font; null otherwise.
    TextNote* NoteFor(unsigned index, const CVString& text, const StyleRun& run);
    // Notes the size of the text entry just taken (under m_textKey) for index; null when out of range.
    TextNote* NoteText(unsigned index, const CVString& text, const StyleRun& run, const ImageTextrueRes* res,
                       unsigned epoch);
    // POIMask with the text's size given (hasText false: none); without a key the masker is only asked.
    int SidesMask(sIndoorPoiMark* mark, const _VPointF2& anchor, int& textPos, const ImageTextrueRes* icon,
                  bool hasText, unsigned textW, unsigned textH, const CMapStatus& status, CLableMasker* masker,
                  const CVString* key, unsigned rank, int keep);
    // What the intervened-POI manager makes of a label.
    struct Asked {
        unsigned styleId, rank;
        int x, y;
        unsigned uid0, uid1;
    };
    // Asks the manager (which holds something) about label; false when it hides it, the text in m_askedText.
    bool Ask(const CZVDBGeoMPointLable& label, int level, Asked& asked);
    // Whether the standing mark of walk index refuses rect (grown by grow) at rank.
    bool RefusedBy(unsigned index, const CVRect& rect, int grow, unsigned rank) const;
    // The walk index of a standing mark that refuses rect at rank, else kNoOwnRefuser.
    unsigned RefuserOf(const CVRect& rect, int grow, unsigned rank) const;
    // Marks by walk index: mark goes in (null: the slot of index empties).
    void Index(unsigned index, sIndoorPoiMark* mark);
    int MaskKeyed(sIndoorPoiMark* mark, const _VPointF2& anchor, const _VPointF2* points, int count,
                  CLableMasker* masker, const CVString* key, unsigned rank, int keep);
    // A hash of what the label's key is made of (no string made).
    static size_t LabelHash(int x, int y, unsigned first, unsigned second, int style, const CVString& text);
    // Whether this generation may hold the key of labelHash (a hit is checked on the key).
    static size_t KeyBit(size_t labelHash) { return (labelHash ^ (labelHash >> 29)) & (kKeyBits - 1); }
    bool MayHold(size_t labelHash) const {
        return (m_keyBits[KeyBit(labelHash) / 64] >> (KeyBit(labelHash) % 64)) & 1u;
    }
    void NoteKey(size_t labelHash) { m_keyBits[KeyBit(labelHash) / 64] |= uint64_t{1} << (KeyBit(labelHash) % 64); }
    void UseStyle(StyleRun& run, unsigned styleId, unsigned level);
    void EndStyle(StyleRun& run);
    // Texture references of the mark given back, the record kept for reuse.
    void FreeMark(sIndoorPoiMark* mark);
    // A record as made: a kept one (its strings keep their buffers) or a new one; null when out of memory.
    sIndoorPoiMark* NewMark();
    void SpareMark(sIndoorPoiMark* mark);
    // The carried-over copy of old placed again with its side; 1 when placed.
    int CarryOver(const sIndoorPoiMark& old, const _VPointF2& anchor, bool sameLayout, const CMapStatus& status,
                  CLableMasker* masker, const CVString& key, size_t hash, size_t labelHash, unsigned index, int scene);
    // Writes KeyOf's key into out, reusing its buffer.
    static void KeyInto(CVString& out, int x, int y, unsigned int first, unsigned int second, int style,
                        const CVString& text);
    // Whether previous was laid out for exactly this view (its rectangles then still hold).
    bool SameLayout(const CPOIIndoorData& previous) const;
    _tavmo_vi::RenderCamera* Camera() const;
    int Scene() const;

    CVMapStringToPtr m_marks{10};
    // Records of marks freed, reused by the next generations (at most kMaxSpare).
    static constexpr int kMaxSpare = 4096;
    std::vector<sIndoorPoiMark*> m_spare;
    // The view this generation was laid out for.
    double m_viewX = 0.0, m_viewY = 0.0;
    float m_viewLevel = -1.0f;
    // The owner's camera while SetData runs.
    _tavmo_vi::RenderCamera* m_layoutCamera = nullptr;
    // The first pass's labels left for the second (entries reused, their keys' buffers kept).
    std::vector<Pending> m_pending;
    size_t m_pendingCount = 0;
    bool m_recordPending = false;
    // Scratch of the layout pass (the run loop's): the key and text key being built.
    CVString m_key;
    CVString m_textKey;
    CVString m_askedText;
    // The style value of the keys and the masker's border of the last SetData.
    int m_keyStyle = 0;
    unsigned m_viewOffset = 0;
    CVRect m_viewRect;
    // A bit for the label hash of each key placed since Release (none dropped on eviction).
    static constexpr size_t kKeyBits = 8192;
    uint64_t m_keyBits[kKeyBits / 64] = {};
    // Text notes by the label's place in the walk, valid under this
    // generation's stamp (unique among all generations; Release takes a new
    // one). A pass reads and renews the previous generation's notes in place
    // and takes them over.
    std::vector<TextNote> m_notes;
    unsigned m_stamp = 0;
    unsigned m_visit = 0;
    CPOIIndoorData* m_notesFrom = nullptr;  // while SetData runs
    CVRect m_lastRect;                      // the last rectangle Mask made
    // The standing marks by walk index (null where none).
    std::vector<sIndoorPoiMark*> m_byIndex;
    // While the masker is asked about a noted label: its note and the side asked next.
    TextNote* m_asking = nullptr;
    int m_askSide = 0;
    bool m_findRefusers = false;  // a calm view: refusers are looked for among the standing marks
    // The styles SetData's passes share (m_runShared while it runs).
    StyleRun m_run;
    bool m_runShared = false;
    CBaseLayer::ImageSizeMoves m_sizeMoves;
};

}  // namespace _tavmo_framework
