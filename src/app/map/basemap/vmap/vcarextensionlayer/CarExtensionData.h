// CCarExtensionData: one buffer of the car extension layer. SetData turns a
// host reply bundle into geometry elements and the 3D dataset the layer
// draws, registers the point elements' textures in the layer's texture group
// (icons reserve their screen place in the collision control), places up to
// three parking-arc callouts (CLabel) in "carpkg" mode and picks the side of
// the fast-arrival icon. Release gives back every texture reference SetData
// took and frees the labels.
//
// Units: reply coordinates are world units x 100; the 3D dataset, arc and
// fast-arrival positions are whole world units; rectangles are screen pixels.
// Threads: SetData and Release on the map run loop, on the buffer the GL
// thread does not draw; the shown buffer's lists are only read.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/drawobj/DrawObj.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/style/StyleInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

enum ENUM_NAVI_PKG_ICON_TYPE : int32_t { kPkgIconOrdinary = 0, kPkgIconSecondClass = 1 };

// One parking place as read from a "pkgarcinfo" bundle.
struct PKGArcSourceInfo {
    int index = 0;
    int styleId = 0;
    int x = 0;
    int y = 0;
    CVString name;
    tagMapDisFontStyle* nameFont = nullptr;
    CVString cost;
    tagMapDisFontStyle* costFont = nullptr;
    CVString tag;
    tagMapDisFontStyle* tagFont = nullptr;
    CVString business;
    tagMapDisFontStyle* businessFont = nullptr;
    int brand = 0;
    int hasTag = 0;
    int dataSource = 0;
    int secondClass = 0;
};

// One placed arc.
struct PKGArcDrawInfo {
    int styleId = 0;
    CVString icon1Key;
    int icon1Style = 3;
    CVString icon2Key;
    int icon2Style = 0;
    CVString icon3Key;
    int icon3Style = 566;
    tagMapDisFontStyle* nameFont = nullptr;
    CVString name, nameKey;
    tagMapDisFontStyle* costFont = nullptr;
    CVString cost, costKey;
    tagMapDisFontStyle* tagFont = nullptr;
    CVString tag, tagKey;
    tagMapDisFontStyle* businessFont = nullptr;
    CVString business, businessKey;
    int x = 0;
    int y = 0;
    LabelDirection direction = kLabelDirLeftTop;
    float level = 0.0f;
    int index = 0;
    int hasTag = 0;
    ENUM_NAVI_PKG_ICON_TYPE iconType = kPkgIconOrdinary;
};

// The one icon drawn beside the tagged parking place.
struct PKGArcFastArrivalDraw {
    CVString textureKey;
    int styleId = -1;
    int x = 0;
    int y = 0;
    int elementIndex = -1;
    int side = 0;  // 0 right of the place, 1 left
};

using PKGArcSources = std::vector<std::pair<CVString, PKGArcSourceInfo>>;
using PKGArcList = std::vector<std::pair<CVString, PKGArcDrawInfo>>;
using PKGLabelList = std::vector<std::pair<CVString, CLabel*>>;

// One mesh range of the lines: vertices relative to its first vertex (the
// origin, used by no triangle), two texture coordinates per vertex, 16-bit
// indices that never reach past its own vertices.
struct CarExtLineRange {
    _tavmo_vi::vi_map::VertexArray vertices;
    _tavmo_vi::vi_map::FloatArray texCoords;
    _tavmo_vi::vi_map::IndexArray indices;
};

class CCarExtensionData : public CBaseLayerData {
public:
    // Entries of "dataset" read from one reply; the rest are dropped.
    static constexpr int kMaxEntries = 4096;
    static constexpr int kMaxArcs = 3;

    CCarExtensionData();
    ~CCarExtensionData() override;
    CCarExtensionData(const CCarExtensionData&) = delete;
    CCarExtensionData& operator=(const CCarExtensionData&) = delete;

    void Release() override;
    CDataset3D* GetData() { return &m_dataset; }

    void SetData(CVBundle& reply, CMapStatus& status, const PKGArcList& shownArcs, const PKGLabelList& shownLabels,
                 int minimap);

    void ParsePKGArcInfo(CMapStatus& status, const CVBundle* info, PKGArcSources& sources, CGeoElement& element);
    int PutPKGArcNew(CMapStatus& status, PKGArcSourceInfo& source);
    int InheritPKGArcNew(CMapStatus& status, CVString& key, PKGArcDrawInfo& arc, CLabel* shownLabel);
    CLabel* CreatePKGLabel(PKGArcDrawInfo& arc);
    int RelocatePKGLabel(CLabel* label, int styleIndex, ENUM_NAVI_PKG_ICON_TYPE type, LabelDirection direction,
                         _VPoint3 position);
    int CollisionTest(CMapStatus& status, CVRect& rect, LabelDirection direction);
    // The older bubble placement; nothing in the engine calls it.
    int PutPKGArc(CMapStatus& status, PKGArcSourceInfo& source);
    int InheritPKGArc(CMapStatus& status, PKGArcDrawInfo& arc);
    void CreateFastArrivalLabel(CMapStatus& status, const CVBundle* info, CGeoElement& element);
    void CalculateLine(CMapStatus& status);
    // Appends one polyline's strip to the three arrays (the colour is not
    // used); caps != 0 adds square caps.
    void ZGLCreatePolyLineCropFixedList(_tavmo_vi::vi_map::VertexArray& vertices,
                                        _tavmo_vi::vi_map::FloatArray& texCoords,
                                        _tavmo_vi::vi_map::IndexArray& indices, _VPointF3* points, unsigned count,
                                        unsigned colour, float width, int caps);

    // Read access for the layer and tests.
    const CVArray<CGeoElement>& Elements() const { return m_elements; }
    const PKGArcList& Arcs() const { return m_arcs; }
    const PKGLabelList& ArcLabels() const { return m_arcLabels; }
    const PKGArcFastArrivalDraw& FastArrival() const { return m_fastArrival; }
    int DefaultFocusIndex() const { return m_nDefaultFocus; }
    float LineLevel() const { return m_fLineLevel; }
    // The line meshes; a draw key's nParam1 names its range.
    const std::vector<CarExtLineRange>& LineRanges() const { return m_lineRanges; }
    const CVArray<tagDrawKey>& NormalKeys() const { return m_normalKeys; }
    const CVArray<tagDrawKey>& FocusKeys() const { return m_focusKeys; }
    const CVArray<int>& VertexMarks() const { return m_vertexMarks; }
    // Points of one line piece at most: a piece's strip fits one range.
    static constexpr int kPiecePoints = 16000;
    // The key of a place: its name and "_<style index>_<x>_<y>".
    static CVString SourceKey(const CMapStatus& status, const PKGArcSourceInfo& source);
    // The simplification level of a build: level rounded, at most 17 when
    // more than 15000 points come.
    static int LineBuildLevel(float level, int totalPoints);

private:
    struct BubbleTextures;
    // Fills one element from one "dataset" entry; false drops the entry.
    bool ReadEntry(CMapStatus& status, const CVBundle& entry, int count, PKGArcSources& sources,
                   CGeoElement& element);
    void RegisterPointTextures(CMapStatus& status, CGeoElement3D& element, int n, int minimap, bool madian);
    void SelectArcs(CMapStatus& status, const PKGArcList& shownArcs, const PKGLabelList& shownLabels,
                    PKGArcSources& sources);
    void InheritPass(CMapStatus& status, const PKGArcList& shown, const PKGLabelList& labels,
                     const PKGArcSources& sources, bool secondClass);
    void PlacePass(CMapStatus& status, PKGArcSources& sources, bool secondClass);
    void FillArc(CMapStatus& status, const PKGArcSourceInfo& source, PKGArcDrawInfo& arc) const;
    bool ArcGuards();
    bool HasArc(const CVString& key) const;
    // Gives back the arcs' texture keys, empties the arcs and frees the labels.
    void ReleaseArcs();
    void BubbleRects(const CMapStatus& status, const PKGArcDrawInfo& arc, const BubbleTextures& t, float sx, float sy,
                     CVRect* out) const;
    // The screen point of a world position (whole units); false off screen.
    bool ProjectOnScreen(CMapStatus& status, int x, int y, float& sx, float& sy);
    bool AddBubbleTextures(CMapStatus& status, const PKGArcDrawInfo& arc, BubbleTextures& out);
    void GiveBack(const CVString& key);
    // AddTextrueToGroup, the reference noted for Release when taken.
    ImageTextrueRes* Hold(const CVString& key, tagMapDisStyle* style, const CVString* text);
    int LabelStyle(int iconType, int styleIndex);
    // The meshes and keys of the dataset's lines (after the dataset is built).
    void BuildLineMeshes(CMapStatus& status);
    // Frees the meshes and keys and gives back the line textures.
    void ReleaseLines();
    // Builds a line's points piece by piece into ranges with room, appending
    // a normal and a focus key per piece.
    template <typename Point, typename Build>
    void BuildPieces(std::vector<Point>& points, const tagDrawKey& normal, const tagDrawKey& focus, Build build);
    tagMapDisFontStyle* OpenStatusFont(int key);

    CVArray<CGeoElement> m_elements;
    CDataset3D m_dataset;
    float m_fLineLevel = 0.0f;
    PKGArcList m_arcs;
    PKGLabelList m_arcLabels;
    tagMapDisFontStyle m_nameFont[2];
    tagMapDisFontStyle m_costFont[2];
    tagMapDisFontStyle m_tagFont[2];
    std::map<int, tagMapDisFontStyle> m_openStatusFonts;
    std::map<int, int> m_labelStyles;
    PKGArcFastArrivalDraw m_fastArrival;
    int m_nDefaultFocus = -1;
    int m_nUnreadGeo = 0;  // entries of the reply being read whose "geo" did not parse
    // The texture references the point elements took, given back by Release.
    std::vector<CVString> m_heldKeys;
    std::vector<CarExtLineRange> m_lineRanges;
    CVArray<tagDrawKey> m_normalKeys;
    CVArray<tagDrawKey> m_focusKeys;
    CVArray<int> m_vertexMarks;
    // The texture references the line build took.
    std::vector<CVString> m_lineKeys;
};

}  // namespace _tavmo_framework
