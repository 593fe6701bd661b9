// CRouteMarkData: road names laid along the route of an extension layer.
// SetData reads the bundle's "labelset" (inside "render_json" or as a bundle
// array) into the layer's label source; CalculateGeoElement reduces the
// labels' paths for the rounded level; CalculateArcMask lays each label out
// on the screen as an arc mark keyed "<index><text>", copying the layout of
// the previous buffer while the level is the same and the old layout still
// finds its place in the POI layer's label masker (with the masker boxes the
// previous buffer entered, while the view is unchanged).
//
// The label source belongs to one layer: its three buffers share it, a
// buffer made alone has its own. It has its own lock, held only while the
// labels are read, written or copied (no call out under it).
//
// Threads: SetData, CalculateGeoElement, CalculateArcMask and Release run on
// the layer's loading thread (the map run loop); the GL thread only reads the
// arc marks of the shown buffer.
#pragma once

#include <memory>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VTempl.h"

class CBaseLayer;

namespace _tavmo_vi {
class RenderCamera;
}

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
    int ArcMarkCount() const { return m_marks.GetSize(); }
    // Every arc mark in layout order (GL thread, shown buffer).
    template <class F>
    void ForEachArcMark(F f) const {
        for (int i = 0; i < m_marks.GetSize(); ++i) f(m_marks[i]);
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

    struct RouteMark;
    // Everything the screen boxes of a laid-out name depend on besides the
    // name itself: the camera, the centre, the tilt and the masker's offset.
    struct MaskView {
        float modelView[16] = {};
        float projection[16] = {};
        int viewport[4] = {};
        int type = 0;
        float distance = 0.0f;
        float dpiScale = 0.0f;
        double centerX = 0.0;
        double centerY = 0.0;
        float overlooking = 0.0f;
        float level = 0.0f;
        unsigned int offset = 0;
        bool valid = false;

        void Take(const _tavmo_vi::RenderCamera& camera, const CMapStatus& status, unsigned int maskOffset);
        bool Same(const MaskView& o) const;
    };

    // The labels' keys "<index><text>" and, for each, the nearest earlier
    // label with the same key (-1: none), for the reduced labels.
    void MakeKeys();
    // Enters a kept name in the shared masker: the boxes previous recorded
    // when the view is unchanged, else those of its layout now.
    bool MaskKept(RouteMark* mark, const RouteMark* old, bool sameView, CMapStatus& status,
                  const std::shared_ptr<_tavmo_vi::RenderCamera>& camera);
    // Keeps the boxes the masker took for mark last.
    static void RecordBoxes(RouteMark* mark);
    // A spare mark (new when none is kept); GiveBack keeps one for later.
    RouteMark* TakeMark();
    void GiveBack(RouteMark* mark);
    void FreeMarks();

    CVArray<sArcMark*> m_marks;     // laid out, in label order (owned RouteMarks)
    CVArray<RouteMark*> m_byLabel;  // per label index of the last layout: its mark or null
    CVArray<RouteMark*> m_spare;    // released marks kept for the next layout (owned)
    MaskView m_view;                // of the last layout
    CRouteMarkSource m_ownSource;
    CRouteMarkSource* m_pSource = &m_ownSource;
    // Scratch of CalculateArcMask, kept between steps: the reduced labels
    // (as of m_nReducedVersion), their keys and the screen points.
    CVArray<CRouteMarkSource::Reduced> m_reduced;
    unsigned int m_nReducedVersion = 0;
    unsigned int m_nKeysVersion = 0;
    CVArray<CVString> m_keys;
    CVArray<int> m_sameKey;
    CVArray<_VPoint> m_screen;
    CVArray<_VPoint> m_clipped;
    int m_nFresh = 0;
    int m_nReused = 0;
};

}  // namespace _tavmo_framework
