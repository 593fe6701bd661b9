// CRouteMarkData: road names laid along the route of an extension layer.
// SetData reads the bundle's "labelset" (inside "render_json" or as a bundle
// array) into the layer's label source; CalculateGeoElement reduces the
// labels' paths for the rounded level; CalculateArcMask lays each label out
// on the screen as an arc mark keyed "<index><text>", copying the layout of
// the previous buffer while the level is the same and the old layout still
// finds its place in the POI layer's label masker.
//
// The label source belongs to one layer: its three buffers share it, a
// buffer made alone has its own. It has its own lock, held only while the
// labels are read, written or copied (no call out under it).
//
// Threads: SetData, CalculateGeoElement, CalculateArcMask and Release run on
// the layer's loading thread (the map run loop); the GL thread only reads the
// arc marks of the shown buffer.
#pragma once

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VTempl.h"

class CBaseLayer;

namespace _tavmo_framework {

struct sArcMark;

// Draws a road name of layer glyph by glyph along its glyph points with the
// layer's texture renderer (GL thread); matrix is scratch.
void DrawRouteArc(CBaseLayer& layer, sArcMark* mark, CMapStatus& status, _tavmo_vi::RenderMatrix& matrix);

// The labels a layer read and their reduction for one level.
class CRouteMarkSource {
public:
    CRouteMarkSource() { m_lock.Create(nullptr, 0); }

    // One reduced label, as the layout takes it.
    struct Reduced {
        CVString text;
        CVArray<_VPoint3> points;  // map units
    };

    // Replaces the labels (texts, levels, paths in hundredths of a map unit).
    void Replace(tagDataset& labels, CVArray<int>& levels);
    // Reduces the labels for level l unless that was done already.
    void Reduce(int l);
    // The reduced labels, copied unless version already names them; version
    // becomes that of the copy.
    void Copy(CVArray<Reduced>& out, unsigned int& version);

    int LabelCount();
    // Label i's text, level and point count (tests); false past the end.
    bool Label(int i, CVString& text, int& level, int& points);
    int ReducedLevel();

private:
    CVMutex m_lock;  // guards everything below; nothing is called out under it
    tagDataset m_SrcData2D;
    CVArray<int> m_arrLevel;
    CDataset3D m_SrcData3D;
    int m_iLevel = 0;  // 0: not reduced
    unsigned int m_nVersion = 1;  // of the reduced labels
};

class CRouteMarkData : public CBaseLayerData {
public:
    // Font style of the labels.
    static constexpr unsigned int kLabelStyle = 60347;
    // Largest label set and path read from a bundle.
    static constexpr int kMaxLabels = 4096;
    static constexpr int kMaxPathValues = 2 * 65536 + 5;

    CRouteMarkData();
    ~CRouteMarkData() override;
    CRouteMarkData(const CRouteMarkData&) = delete;
    CRouteMarkData& operator=(const CRouteMarkData&) = delete;

    // Binds the buffer to its layer and the layer's label source (null: its own).
    void Init(CBaseLayer* layer, CRouteMarkSource* source);
    // Reads the label set; 1 when at least one label was read. Without a
    // label set (or with one that is no array or does not parse) 0, and the
    // labels read before stay.
    int SetData(CVBundle& bundle, CMapStatus& status);
    void CalculateGeoElement(CMapStatus& status);
    // Lays the labels out into this buffer's arc marks; previous (another
    // buffer of the layer, may be null) lends its layouts.
    void CalculateArcMask(CRouteMarkData* previous, CMapStatus& status);
    // Frees every arc mark and its texture reference.
    void Release() override;

    // The arc mark under key, or null.
    sArcMark* Find(const CVString& key) const;
    int ArcMarkCount() const { return m_mapArcMark.GetCount(); }
    // Every arc mark (GL thread, shown buffer).
    template <class F>
    void ForEachArcMark(F f) const {
        for (POSITION pos = m_mapArcMark.GetStartPosition(); pos;) {
            CVString key;
            void* v = nullptr;
            m_mapArcMark.GetNextAssoc(pos, key, v);
            if (v) f(static_cast<sArcMark*>(v));
        }
    }
    CRouteMarkSource& Source() { return *m_pSource; }
    // Of the last CalculateArcMask: marks laid out afresh and copied.
    int FreshLayouts() const { return m_nFresh; }
    int ReusedLayouts() const { return m_nReused; }

private:
    bool ReadJson(const CVString& text, tagDataset& labels, CVArray<int>& levels);
    void ReadNative(const CVArray<CVBundle>& set, tagDataset& labels, CVArray<int>& levels);
    // The label of one item; false when it is dropped.
    static bool AddLabel(const CVString& text, int level, const CVArray<double>* path, tagDataset& labels,
                         CVArray<int>& levels);

    CVMapStringToPtr m_mapArcMark{10};  // key -> sArcMark (owned)
    CRouteMarkSource m_ownSource;
    CRouteMarkSource* m_pSource = &m_ownSource;
    // Scratch of CalculateArcMask, kept between steps: the reduced labels
    // (as of m_nReducedVersion) and the screen points.
    CVArray<CRouteMarkSource::Reduced> m_reduced;
    unsigned int m_nReducedVersion = 0;
    CVArray<_VPoint> m_screen;
    CVArray<_VPoint> m_clipped;
    int m_nFresh = 0;
    int m_nReused = 0;
};

}  // namespace _tavmo_framework
