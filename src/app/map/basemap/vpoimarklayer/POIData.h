// CPOIData: one label layout of the POI mark layer. It keeps the placed and
// the fading (defeated or missed) POI marks by layout key, the area labels,
// and reserves each mark's screen box in the process-wide label masker.
//
// Texture references: each non-empty key of a mark (text, icon, tag icon,
// tag text, extra icon) holds one reference in the owner layer's texture
// group; the layout that holds the mark gives them back, in that order.
//
// Threads: a layout is built on the map run loop and drawn only after the
// data control swaps it forward. The statics are shared by every POI layer;
// the masker locks its style lists itself, the rest is run-loop only.
#pragma once

#include <atomic>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "app/map/basemap/common/IntervePOIManager.h"
#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/common/POIMark.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/LayoutRound.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

// The map style a layout is built for (the road-name groups key on it).
enum EMAPSTYLE : int {};

namespace _tavmo_vi {
class RenderCamera;
}

namespace _tavmo_framework {

class CZVDBEntiy;
class CZVDBEntiySet;
class CZVDBGeoMArcLable;
class CZVDBGeoMPointLable;
class CZVDBGeoObj;
enum class ArcPlace : unsigned;

// An area label of a layout.
struct sAOIMark {
    unsigned int uidHigh = 0;
    unsigned int uidLow = 0;
    unsigned int styleId = 0;
    float x = 0.0f;
    float y = 0.0f;
    float zero = 0.0f;
    float baseOpacity = 0.0f;     // area opacity / 255
    float opacityFactor = 0.0f;   // per level away from madeForLevel
    CVString name;
    int styleLevel = 0;           // level the font style is looked up at
    int madeForLevel = 0;
    float fontSize = 0.0f;
    float sizeFactor = 0.0f;
};

// Identity of an area label: the same area delivered by two tiles.
struct AOI_Key_t {
    unsigned int uidHigh = 0;
    unsigned int uidLow = 0;
    int x = 0;
    int y = 0;
    bool operator==(const AOI_Key_t& o) const {
        return uidHigh == o.uidHigh && uidLow == o.uidLow && x == o.x && y == o.y;
    }
};

struct AOI_Key_hash_t {
    size_t operator()(const AOI_Key_t& k) const {
        size_t h = k.uidHigh;
        h = h * 1000003u ^ k.uidLow;
        h = h * 1000003u ^ static_cast<unsigned int>(k.x);
        h = h * 1000003u ^ static_cast<unsigned int>(k.y);
        return h;
    }
};

// A label a layout placed: its kind, layout key and screen box (pixels).
struct sPlacedLabel {
    enum Kind : int { POINT = 0, ROAD = 1, AREA = 2 };
    int kind = POINT;
    CVString key;
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

class CPOIData : public CBaseLayerData {
public:
    // Ranks at or above this may be evicted by stronger labels (rank test).
    static constexpr unsigned int kOwnedRank = 23500;

    CPOIData();
    ~CPOIData() override;
    CPOIData(const CPOIData&) = delete;
    CPOIData& operator=(const CPOIData&) = delete;

    // Frees every mark, area label and reference; resets the view values.
    void Release() override;
    // The masker's loser callback: moves the placed mark under key to the
    // defeated map (alpha 0, flag 4) and gives its references back. 1 when
    // a mark moved.
    int PkDefeat(CLableMasker* masker, const CVString& key, int priority) override;
    virtual int IsExcludePOI(CZVDBGeoObj*) { return 0; }

    // Gives back the references of every mark of map, frees the marks and
    // empties the map.
    void ReleasePOI(CVMapStringToPtr& map);
    // Copies the placed marks of previous (one reference per non-empty key).
    void CopyPOIData(CPOIData* previous);
    // The placed point labels, road names and area names, each kind sorted
    // by key, projected at status through camera (area names as points).
    std::vector<sPlacedLabel> PlacedLabels(const CMapStatus& status,
                                           const std::shared_ptr<_tavmo_vi::RenderCamera>& camera) const;

    // Reference rule of a mark's five keys on the owner layer's group.
    void AddMarkRefs(const sPOIMark& mark);
    // Gives the references back in the order text, icon, tag icon, tag text,
    // extra icon; with empty set, the keys are emptied as well.
    void ReleaseMarkRefs(sPOIMark& mark, bool empty);

    // A mark's box relative to its projected point, worked out from the
    // texture sizes, text position, icon alignment, margins and the scale.
    struct MaskOffsets {
        float shift[2];    // the icon alignment's move of the point
        int grow;          // the margin's growth at the scale
        unsigned short margin;
        bool refused;      // such a mark is never masked
        // Corners as in OffsetsOf, lanes x, y, x, y: near = (P + near[0]) +
        // near[1] (the icon or text box, the text block); far = (near +
        // far[0]) + far[1].
        float near[2][4];
        float far[2][4];
    };

    // What stays the same over one pass of point labels, and the scope that
    // sets it for this layout (a pass holds one while it places marks).
    struct PassFacts;
    class PassScope;

    // Screen geometry of a mark reserved in m_LoaderMask; 1 when placed.
    int POIMask(CMapStatus& status, _VPointF2& point, sPOIMark* mark, ImageTextrueRes* icon, ImageTextrueRes* text,
                ImageTextrueRes* tagIcon, ImageTextrueRes* tagText, const CVString& key, int needsTest,
                unsigned int styleId);
    static void AdjustPOICenter(_VPointF2& point, _EIconAlignType align, const ImageTextrueRes* icon, float k);

    // Popup views from a label's template.
    int BuildPOIMarkXmlPopup(sPOIMark* mark, const CZVDBGeoMPointLable* label);
    int SetPOIMarkXmlPopup(sPOIMark* mark, const CZVDBGeoMPointLable* label);

    // Records an area label once per layout.
    void CalculateAOI(CZVDBGeoMPointLable* label, CMapStatus& status, EMAPSTYLE style);

    // Point-label placement. pass 0 only inherits marks of previous (may be
    // null), any other pass creates the marks still missing. Marks that win
    // their place land in m_mapPoiShown; a mark that loses leaves nothing.
    void CalculatePOI(CPOIData* previous, CIntervePOIManager* manager, CZVDBEntiy* entity, CMapStatus& status,
                      EMAPSTYLE style, int pass, int intervened);
    void CalculatePOINew(CPOIData* previous, CZVDBGeoObj* object, CIntervePOIManager* manager, CMapStatus& status,
                         EMAPSTYLE style, int pass, int checkIntervention);
    // An added intervened mark (the manager keeps it; the layout places a copy).
    void CalculateInterAddPOI(CPOIData* previous, sPOIMark* interveneMark, CMapStatus& status, EMAPSTYLE style,
                              int pass);
    void SetPOIMarkVale(sPOIMark* mark, CZVDBGeoMPointLable* label);
    // As above, for the scene attribute a pass read once.
    void SetPOIMarkVale(sPOIMark* mark, CZVDBGeoMPointLable* label, int sceneAttr);
    static int CanInherit(const sPOIMark* previous, unsigned int styleId, int level, const CVString& textKey,
                          const CVString& iconKey, const CVString& tagTextKey, const CVString& tagIconKey,
                          const CVString& extraIconKey);
    // Attaches the mark's textures, masks it and stores it under key: 1 when
    // it stands; 0 with every reference it held given back (the caller frees
    // the mark).
    int AddPOI(CMapStatus& status, _VPointF2& screenPoint, sPOIMark* mark, unsigned char anchorTextPos,
               tagMapDisIconStyle* icon, tagMapDisFontStyle* font, tagMapDisGifStyle* gif, const CVString& key,
               EMAPSCENE scene, int, unsigned int styleId);
    // Re-keys complex text after its position may have moved.
    void RemoveUnsedPoiKey(sPOIMark* mark, tagMapDisFontStyle* font, EMAPSCENE scene);
    int PtInWinBound(const CMapStatus& status, float x, float y);
    int PtInMaskBound(const CMapStatus& status, float x, float y);

    // Fading marks of previous: placed marks whose labels left the data and
    // defeated marks still fading, while they stay on screen.
    void CalculateMissPOI(CPOIData* previous, CMapStatus& status);
    // Masks the marks AddPOI stored unmasked (postpone setting). A mark that
    // no longer projects, fails the scale test or loses its place is removed
    // with its references; 1 when none was dropped.
    int POIPostposeMask(CMapStatus& status);

    // The layout of one view (mode 0: point labels, road names and added
    // intervened POIs by rank, inheriting then creating; 1: point labels
    // only; 16: road names only). Run-loop thread only.
    void SetData(CPOIData* previous, CIntervePOIManager* manager, CZVDBEntiySet* entitySet, CMapStatus& status,
                 EMAPSTYLE style, EZVDELabelType labelType, int secondPass, int, int intervened);
    // One rank-ordered pass (0 inherits, 1 creates). The label sets of the
    // first entities that have them are sorted in place.
    void CalculateNew(CPOIData* previous, CIntervePOIManager* manager, CVArray<CZVDBEntiy*>* entities,
                      CMapStatus& status, EMAPSTYLE style, int pass, int intervened);

    // Road names. pass 0 carries marks of previous over, else creates.
    void CalculateArc(CPOIData* previous, CZVDBEntiy* entity, CMapStatus& status, EMAPSTYLE style, int pass);
    void CalculateArcNew(CPOIData* previous, CZVDBGeoObj* label, CMapStatus& status, EMAPSTYLE style, int pass);
    // Glyph positions, angles and reading direction of a mark whose text,
    // font size, anchor and isLatin are set; 1 on success.
    int CalculateArcCoorTexture(sArcMark* mark, _VPointF3* points, unsigned count, CMapStatus& status,
                                int wideTurns);
    // The glyph positions and angles of CalculateArcCoorTexture alone (no
    // reading direction); they depend on the line, anchor, text, font size,
    // level and dpi only. 1 on success, 0 when the name does not fit, -1 when
    // memory ran out.
    int ArcGlyphs(sArcMark* mark, _VPointF3* points, unsigned count, const CMapStatus& status, int wideTurns);
    // g glyphs along P from P[0]; 1 when all were placed.
    static int ArcCoorTextrue(sArcMark* mark, _VDPoint3* points, unsigned count, int glyphs, float advance,
                              float offset, int wideTurns);
    static int UniquePoint(_VDPoint3* points, int count, float epsilon);
    static int UniquePoint(_VPointF3* points, int count, float epsilon);
    int CalculateArcTextDirection(sArcMark* mark, CMapStatus& status);
    static int CanInherit(const sArcMark* previous, unsigned int styleId, float level, const CVString& styleKey);
    int AddARC(CMapStatus& status, sArcMark* mark, CZVDBGeoMArcLable* label, tagMapDisFontStyle* font,
               const CVString& key, EMAPSCENE scene, int isNew);
    static int ArcMask(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                       unsigned int maskStyleId, int mayDisplace, unsigned int priority, int viewKept, int zoomChange);
    static int CalculateArcBound(sArcMark* mark, CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera,
                                 CVArray<CVRect>& rects);

    // Carry-over of road names between layouts.
    void CopyArcData(CPOIData* previous);
    void CalculateMissARC(CPOIData* previous, CMapStatus& status);
    void InheritArcTextDirection(CPOIData* previous);

    // Names along another layer's screen polyline (points of -1 break it),
    // masked before the base labels. Run-loop thread only.
    static int CalculateArcMask(sArcMark* mark, ImageTextrueRes* texture, _VPoint* points, unsigned count,
                                CMapStatus& status, std::shared_ptr<_tavmo_vi::RenderCamera> camera, int relaxed,
                                unsigned int priority, unsigned int maskStyleId);
    static int CalculateMask(sArcMark* mark, float length, _VPoint* points, unsigned count, CMapStatus& status,
                             std::shared_ptr<_tavmo_vi::RenderCamera> camera, int relaxed, unsigned int priority,
                             unsigned int maskStyleId);

    void SetRankTest(bool on) { m_bRankTest = on; }
    void SetPostposeMask(int value) { m_nPostposeMask = value; }
    int GetPostposeMask() const { return m_nPostposeMask; }
    const std::vector<sAOIMark*>& GetAllAoiMark() const { return m_vecAoiMark; }

    float m_fLevel = 0.0f;
    float m_fChangeLevel = 0.0f;
    float m_fRotation = 0.0f;
    float m_fOverlooking = 0.0f;
    CVMapStringToPtr m_mapArcShown{10};
    CVMapStringToPtr m_mapPoiShown{10};
    CVMapStringToPtr m_mapPoiDefeated{10};
    CVMapStringToPtr m_mapArcMissed{10};
    int m_bNoInherit = 0;
    int m_bLevelChanged = 1;
    int m_bKeepMissed = 0;
    CMapStatus m_status;
    std::vector<sAOIMark*> m_vecAoiMark;
    std::unordered_set<AOI_Key_t, AOI_Key_hash_t> m_setAoiKey{10};
    CVMapStringToPtr m_mapArcHidden{10};
    CVMapStringToString m_mapArcShownPos{10};
    bool m_bRankTest = false;
    int m_nPostposeMask = 0;

    // Shared by every POI layout of the process.
    static CLableMasker m_LoaderMask;
    static CIntervePOIManager m_intervePOIManager;
    static CVMapStringToString m_arrExtraLabel;
    static int m_isOpenStreet;
    // Written on the GL thread, read by the layout on the run loop.
    static std::atomic<int> m_bPausePOI;
    static int m_bHaveInitLoaderMask;

private:
    struct MarkTextures;
    struct MarkStyles;
    struct FrameMemo;

    // What one SetData's first pass worked out for its second; null outside.
    FrameMemo* m_frame = nullptr;
    // What stays the same over one pass of point labels; null outside.
    const PassFacts* m_pass = nullptr;
    // Where the road-name position (x, y) lies on the screen.
    ArcPlace ArcPlaceOf(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, float x, float y) const;
    // Road labels' keys, handed on to the layout that inherits from this one
    // (the dense city frame's budget, 3x the naive frame, needs them).
    struct ArcKeys;
    struct ArcLabelKey;
    struct ArcKeyMemo;
    std::unique_ptr<ArcKeyMemo> m_arcKeys;
    // The keys of label (name, label key), made afresh when what they are made
    // of changed; scratch, made then, when there is no memory for the memo;
    // null when there is none for either.
    ArcKeys* KeysOf(const CZVDBGeoMArcLable& label, EMAPSTYLE style, std::unique_ptr<ArcKeys>& scratch);
    // Takes previous's road-label keys over while this layout holds none.
    void TakeArcKeys(CPOIData* previous);
    // The walk over a road label's positions (CalculateArcNew's; level is
    // the rounded level).
    void WalkArc(CPOIData* previous, CZVDBGeoMArcLable* label, CMapStatus& status, EMAPSTYLE style, int pass,
                 int level);

    struct MaskShape;
    struct MaskBox;
    struct Refusal;
    struct LabelNote;
    struct NoteKey;
    struct LabelNotes;

    // What layouts learnt of the point labels, handed on to the layout that
    // inherits from this one; null until the first note.
    std::unique_ptr<LabelNotes> m_notes;

    static MaskShape ShapeOf(const sPOIMark& mark);
    // The mask box of a mark of shape at point (moved to the icon's centre);
    // false where POIMask refuses before masking.
    bool MaskBoxOf(const CMapStatus& status, _VPointF2& point, const MaskShape& shape, const ImageTextrueRes* icon,
                   const ImageTextrueRes* text, const ImageTextrueRes* tagIcon, const ImageTextrueRes* tagText,
                   MaskBox& box) const;
    // A popup's corners as offsets: (P + lanes[0]) + lanes[1], lanes x, y, x, y.
    struct PopupCorners {
        float lanes[2][4];
    };
    // Offsets of a mark of shape with the scale k; a popup's corners go to
    // popup (may be null).
    static void OffsetsOf(float k, const MaskShape& shape, const ImageTextrueRes* icon, const ImageTextrueRes* text,
                          const ImageTextrueRes* tagIcon, const ImageTextrueRes* tagText, MaskOffsets& out,
                          PopupCorners* popup);
    // MaskBoxOf's end: moves point by offsets and makes the box there.
    static bool PlaceBox(const MaskOffsets& offsets, const PopupCorners* popup, const _tavmo_vi::RenderCamera& camera,
                         bool flat, float angle, _VPointF2& point, MaskBox& box);
    // The box of offsets at point (already moved); grow is the margin's growth.
    static void BoxOf(const MaskOffsets& offsets, const PopupCorners* popup, const _VPointF2& point, int grow,
                      MaskBox& box);
    void MaskRules(unsigned int priority, int mayEvict, int keptView, CMapPoiOwner*& owner, unsigned int& flags);
    // Records the box in mark and reserves it.
    int Reserve(const MaskBox& box, sPOIMark* mark, unsigned int styleId, const CVString& key, int mayEvict,
                unsigned int priority, int keptView);
    // Takes previous's notes when this layout has none yet, and sizes the
    // shown and defeated maps' tables for the keys previous showed.
    void TakeNotes(CPOIData* previous);
    // The note of label's data key, made when missing; null without memory.
    LabelNote* NoteAt(const CZVDBGeoMPointLable& label);
    // Whether label lies in the pass's laid-out area, and its point there.
    static bool LabelInView(const PassFacts& facts, const CMapStatus& status, const CZVDBGeoMPointLable& label,
                            _VPointF2& point);
    // Makes note's layout key stand for local.
    static void Keyed(LabelNote& note, const sPOIMark& local, EMAPSTYLE style, int textPos);
    // Whether the new mark of local (note's values) would be refused again,
    // by note's refusal; false when that does not stand.
    bool StillRefused(LabelNote& note, const sPOIMark& local, const CMapStatus& status, _VPointF2 point,
                      unsigned char anchorTextPos, int level, EMAPSCENE scene);
    // Keeps the keys (their references given back) and shape of a refused
    // new mark in m_noting.
    void NoteRefusal(sPOIMark& mark, const MarkStyles& styles, const MarkTextures& tex);
    // The note AddPOI keeps a refusal in (null: none).
    LabelNote* m_noting = nullptr;
    // Screen point of a world point relative to the status centre, x wrapped
    // once around the globe; false when it does not project.
    bool ProjectLabel(const CMapStatus& status, int x, int y, _VPointF2& out) const;
    // The 2D scale at the rounded point reaches 0.55.
    bool ScaleVisible(const CMapStatus& status, const _VPointF2& point) const;
    // ProjectLabel and ScaleVisible with the camera at hand.
    static bool ProjectWith(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, int x, int y,
                            _VPointF2& out);
    static bool ScaleWith(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, const _VPointF2& point);
    // Inside the view grown by half the masker margin on every side.
    bool InLayoutArea(const CMapStatus& status, const _VPointF2& point) const;
    // PtInWinBound and PtInMaskBound of a point already on the screen.
    static int ScreenInWinBound(const CMapStatus& status, float sx, float sy);
    int ScreenInMaskBound(const CMapStatus& status, float sx, float sy) const;
    EMAPSCENE LayoutScene() const;
    // The style's record for the key (within a layout pass, the layout's first answer).
    void* Style(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE scene) const;
    // Inherits previous's mark under key or creates one from the label values
    // of local; the shared tail of point and intervened placement. hash is
    // key's CVMapStringToPtr::Hash; shown is previous's mark under key when
    // the caller found it; note, the label's, keeps a refusal of a new mark.
    void PlaceMark(CPOIData* previous, const sPOIMark& local, const CZVDBGeoMPointLable* label,
                   CMapStatus& status, _VPointF2& point, const CVString& key, size_t hash, bool create,
                   unsigned char anchorTextPos, int level, EMAPSCENE scene, LabelNote* note,
                   const sPOIMark* shown = nullptr);
    void KeepViewFlags(CPOIData* previous, sPOIMark* mark, const CMapStatus& status) const;
    // reuse: the mark already holds its keys' references (postponed pass).
    // false when a GIF icon has no loader.
    bool AttachTextures(sPOIMark* mark, const MarkStyles& styles, EMAPSCENE scene, bool reuse, MarkTextures& out);
    int MaskPlaced(CMapStatus& status, _VPointF2& point, sPOIMark* mark, const MarkStyles& styles,
                   const MarkTextures& tex, unsigned char anchorTextPos, const CVString& key, int needsTest,
                   unsigned int styleId, EMAPSCENE scene);
    void DropMark(sPOIMark* mark);
    // Gives back each arc mark's text reference, frees the marks, empties map.
    void ReleaseArcs(CVMapStringToPtr& map);
    // One reference for a copied mark's text key (emptied when none is had).
    void TakeTextRef(sArcMark& copy);
    // Stores an arc mark, freeing one that held the key before.
    void StoreArc(CVMapStringToPtr& map, const CVString& key, sArcMark* mark);
    void StoreArc(CVMapStringToPtr& map, const CVString& key, size_t hash, sArcMark* mark);  // hash: of key
    // AddARC: the name's texture taken and its boxes masked; 1 when placed.
    // On a refusal *refusedBox (when given) gets a box the masker refuses (-1: none found).
    int PlaceArc(CMapStatus& status, sArcMark* mark, tagMapDisFontStyle* font, EMAPSCENE scene,
                 int* refusedBox = nullptr);
    // The index of a box of mark (box, or the first when box is -1) that a
    // standing entry of the masker refuses under ArcMask's rules (may
    // displace, no mask style); -1 when none does.
    static int RefusedArcBox(sArcMark* mark, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderCamera>& camera,
                             unsigned int priority, int viewKept, int zoomChange, int box);
};

}  // namespace _tavmo_framework
