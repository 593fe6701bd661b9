// The my-location marks: tagLocationDrawParam (one mark: position, heading,
// accuracy radius, the icon keys and point-style ids, the area colour and
// the prebuilt accuracy circle) and CLocationData, one buffer of the
// location layer's data control. SetData copies the marks a request read and
// makes them ready to draw: icon textures referenced in the owner layer's
// texture group under their style keys, the circle built as a vertex buffer
// (map units, a 147-vertex triangle list), the colour ids resolved.
//
// Threads: SetData and Release on the map run loop under the data control's
// mutex, while the buffer is not the shown one; the shown buffer is read on
// the GL thread only.
#pragma once

#include <memory>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

// One location mark. Copies share the circle buffer and the icon image.
struct tagLocationDrawParam {
    int x = 0;  // map units
    int y = 0;
    int z = 0;
    float direction = 0.0f;  // degrees; -1: host images are not turned
    float radius = 0.0f;     // accuracy radius in map units; 0: no circle
    CVString name;
    CVString locNormalKey;
    int locNormalStyleId = 0;
    CVString locFocusKey;
    int locFocusStyleId = 0;
    CVString arrowNormalKey;
    int arrowNormalStyleId = 0;
    CVString arrowFocusKey;
    int arrowFocusStyleId = 0;
    int fanStyleId = 0;
    CVString fanKey;
    // A line-style id as read; its colour (red in the low byte) once
    // areaResolved is set.
    unsigned int areaColor = 0;
    unsigned int lineColor = 0;
    bool areaResolved = false;
    // Bit i: the i-th key (normal, focus, arrow, arrow focus, fan) holds a
    // reference in the owner's texture group, given back by Release.
    unsigned char heldKeys = 0;
    // Where each held reference was taken: the drawing finds the entry
    // without looking its key up while the group still names it.
    ImageEntryRef keyRefs[5];
    std::shared_ptr<_tavmo_vi::VertexBuffer> circleBuffer;
    std::shared_ptr<_tavmo_vi::VImage> locIconImage;
};

using LocationEntries = CVArray<tagLocationDrawParam, tagLocationDrawParam&>;

// Defaults of the keys a mark bundle leaves out.
struct LocationDefaults {
    static constexpr const char* kName = "Location";
    static constexpr const char* kLocNormalKey = "NormalLoc";
    static constexpr int kLocNormalStyleId = 26;
    static constexpr const char* kLocFocusKey = "FocusLoc";
    static constexpr int kLocFocusStyleId = 27;
    static constexpr const char* kArrowNormalKey = "NormalLocArrow";
    static constexpr int kArrowNormalStyleId = -1;
    static constexpr const char* kArrowFocusKey = "FocusLocArrow";
    static constexpr int kArrowFocusStyleId = -1;
    static constexpr int kFanStyleId = 0;
    static constexpr const char* kFanKey = "iconFanKey";
    static constexpr unsigned int kAreaStyleId = 69;
    static constexpr unsigned int kLineStyleId = 71;
};

class CLocationData : public CBaseLayerData {
public:
    // Points of the accuracy circle (the last on the first) and the vertices
    // of its triangle fan around point 0.
    static constexpr int kCirclePoints = 51;
    static constexpr int kCircleVertices = 147;

    CLocationData() = default;
    ~CLocationData() override;
    CLocationData(const CLocationData&) = delete;
    CLocationData& operator=(const CLocationData&) = delete;

    void SetOwner(CBaseLayer* layer) { m_pOwnerLayer = layer; }
    LocationEntries* GetData() { return &m_entries; }
    // Replaces the marks by copies of entries and prepares them; nothing
    // without an owner layer holding a render engine. The status is not read.
    void SetData(LocationEntries& entries, CMapStatus& status);
    // Gives back the texture references of every mark and empties the marks.
    void Release() override;

private:
    void ResolveKeys(tagLocationDrawParam& e);
    void BuildCircle(tagLocationDrawParam& e, _tavmo_vi::RenderEngine& engine);

    LocationEntries m_entries;
};

}  // namespace _tavmo_framework
