// The UGC event label (type 6): a road event that users reported, a callout
// of text parts with the event icon between them ("|" separates the parts),
// placed by the shared placement pass; a click answers the event's 64-bit id.
//
// Threads: SetData on the map run loop, Draw on the GL thread,
// GetNearlyObjID on the caller's, each on a buffer no longer being filled.
#pragma once

#include <cstdint>
#include <map>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class UgcLabelContext : public CarLabelContext {
public:
    explicit UgcLabelContext(CBaseLayer& layer);

    // "type" 6 and "level"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;

    // The styles of a day/night style index; 0 for an index without styles.
    int LabelStyle(int styleIndex) const { return Find(m_labelStyles, styleIndex); }
    int IconStyle(int styleIndex) const { return Find(m_iconStyles, styleIndex); }
    int TextStyle(int styleIndex) const { return Find(m_textStyles, styleIndex); }

private:
    static int Find(const std::map<int, int>& table, int key) {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    const std::map<int, int> m_labelStyles{{0, 21}, {1, 22}};
    const std::map<int, int> m_iconStyles{{0, 729}, {1, 722}};
    const std::map<int, int> m_textStyles{{0, 6}, {1, 7}};
};

class UgcLabel : public CarLabel {
public:
    static constexpr int kSpacing = 12;
    // The most text units an event text keeps.
    static constexpr int kMaxText = 1024;

    UgcLabel(int priority, CarLabelContext& context);
    ~UgcLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { maskId = 0; }

    uint64_t EventId() const { return (static_cast<uint64_t>(idHigh) << 32) | idLow; }

    int maskId = 0;
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    CVString text;
    _VPoint3 anchor{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;

private:
    const UgcLabelContext& Context() const { return *static_cast<UgcLabelContext*>(context); }
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the style and text, or a new one.
    _tavmo_framework::CLabel* CreateLabel(int styleIndex);
    bool Relocate(_tavmo_framework::CLabel* widget, int styleIndex, int dir) const;
    // Relocate and the adjusted rectangle for the status.
    bool RelocateFor(CMapStatus& status, _tavmo_framework::CLabel* widget, int dir, CVRect* rect) const;
    int Put(CMapStatus& status, int strict);
    int Inherit(CMapStatus& status, const UgcLabel& previous);
    // "idh" and "idl"; false (id 0, one log line) for a value present that is
    // no 32-bit word.
    bool ReadId(const _tavmo_vi::CVBundle& item);
};
