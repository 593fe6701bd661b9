// CDynamicMapData: layer data of the dynamic map layer, and the way data
// enter its store: SetData applies a host bundle (scene, removals, focus uid,
// floor, service replies under "imge_ext", user marks under
// "usermap_data"); Parse files one DynamicResultMessage; ParseBlockUnitMessage
// turns block units into marks and geometry layers; CalParkTime writes a
// park start time as a text.
//
// Host blocks: each "imge_ext" element's "data" is a CVMem block the engine
// takes over and frees; it is parsed only when "len" (its byte length) is in
// 1..16 MiB. A "cb" release function from the bundle is never called.
//
// Threads: the map run loop (the layer's data pass); SetData calls the bar
// layer and the model statics holding no lock of its own.
#pragma once

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicDataManager.h"
#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

struct StreamedMarks;

class CDynamicMapData : public CBaseLayerData {
public:
    // Largest reply taken from a host block.
    static constexpr long long kMaxReplyBytes = 16LL << 20;

    CDynamicMapData() = default;
    ~CDynamicMapData() override;
    CDynamicMapData(const CDynamicMapData&) = delete;
    CDynamicMapData& operator=(const CDynamicMapData&) = delete;

    // The owning layer and the store it shares with the other buffers.
    void Init(CBaseLayer* layer, CDynamicDataManager* manager);
    void Release() override;

    // Does nothing before Init.
    void SetData(CVBundle& bundle);
    // Files one reply into the store; a reply that does not decode changes nothing.
    void Parse(const void* buffer, int length, int scene);
    // Reads the units' marks (and geometry, when layers is not null).
    void ParseBlockUnitMessage(_tavmo_vi::CVPbDynBlockUnitArray* units, CDMapMarkArray* marks,
                               CDMapGeoLayerArray* layers);
    // "已停留…" from a note holding a start time in epoch seconds.
    static void CalParkTime(CVString& note);
    // A user mark's name or note with the label renderer's line break "\".
    static CVString ShapeText(const CVString& text);

    CDynamicDataManager* GetManager() const { return m_pManager; }

    float m_fDataLevel = 0;
    int m_bRebuilt = 1;
    float m_fRotation = 0;
    float m_fOverlooking = 0;
    float m_fLevel = 0;

private:
    void ReadUnits(_tavmo_vi::CVPbDynBlockUnitArray* units, CDMapMarkArray* marks, CDMapGeoLayerArray* layers,
                   StreamedMarks* streamed);
    void ApplyUserMarks(const CVArray<CVBundle>& elements);
    void ReadGeometry(const ::_GeoLayerMessage& layer, CDMapGeoLayerArray& out);

    CDynamicDataManager* m_pManager = nullptr;
};

}  // namespace _tavmo_framework
