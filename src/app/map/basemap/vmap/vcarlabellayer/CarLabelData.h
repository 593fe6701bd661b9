// CarLabelData: one data buffer of the car label layer, the labels made from
// one host reply, sorted by priority (smallest first; equal priorities in
// reply order). The list order is the drawing and click order.
//
// Threads: SetData and Release of the buffer being built on the map run loop
// while the GL thread draws the other buffer, which SetData only reads.
#pragma once

#include <vector>

#include "app/map/basemap/layer/DataControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

class CarLabelData : public CBaseLayerData {
public:
    // "limit" keeps at most this many labels.
    static constexpr int kLimit = 4;

    CarLabelData() = default;
    ~CarLabelData() override;
    CarLabelData(const CarLabelData&) = delete;
    CarLabelData& operator=(const CarLabelData&) = delete;

    // Destroys every label (their masks leave the collision control).
    void Release() override;
    // Release of labels whose group the collision control released already.
    void ReleaseForgettingMasks();
    // Each label's widget to its context's kept widgets (before a refill).
    void KeepWidgets();
    // Builds the list from reply's "labels" with the mode's contexts;
    // previous is the shown buffer. Expects an empty list.
    void SetData(CMapStatus& status, _tavmo_vi::CVBundle& reply, std::vector<CarLabelContext*>& contexts,
                 CarLabelData& previous);
    // The label of a type (null for a type without one).
    static CarLabel* CreateLabel(int type, int priority, CarLabelContext& context);

    const std::vector<CarLabel*>& Labels() const { return m_labels; }

private:
    void Insert(CarLabel* label, bool limit);
    std::vector<CarLabel*> m_labels;
};
