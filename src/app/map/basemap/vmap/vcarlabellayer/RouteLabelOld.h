// The older route labels (type 12): route callouts at the candidate points
// each reply item carries. A route whose callout finds no place is reported
// degraded in the next request (the host then sends a shorter one); one the
// host cannot shorten further ("degradeExceed") is reported once as
// exceeded. The request also carries the screen's world bound.
//
// Threads: the context and the placement on the map run loop; Draw on the GL
// thread.
#pragma once

#include <map>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"

class RouteLabelOldContext : public CarLabelContext, public routelabel::RouteLabelShared {
public:
    // A failing route asks for new data at most this often.
    static constexpr unsigned int kAskAgainMs = 1000;
    // Candidate points of one item are cut at this many.
    static constexpr size_t kMaxPoints = 4096;

    explicit RouteLabelOldContext(CBaseLayer& layer);

    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override;
    int Update(_tavmo_vi::CVBundle& item) override;

    // Sets the record; a nonzero value asks the layer for new data (at most
    // once a kAskAgainMs per route). 0.
    int SetDegrade(int route, int value);
    void SetExceed(int route, int value);
    // Asks the layer for new data.
    void AskAgain();

    int LabelStyleID(int styleIndex, int recommended, int direction) const;
    // The breathing copy takes the callout's style.
    int NormalLabelStyle(int, int styleIndex, int recommended, int direction) const override {
        return LabelStyleID(styleIndex, recommended, direction);
    }

    // How often the context asked the layer for new data.
    int AskedAgain() const { return m_asked; }

private:
    std::map<int, unsigned int> m_lastAsk;
    int m_asked = 0;
};

class RouteLabelOld : public RouteCalloutLabel {
public:
    RouteLabelOld(int priority, CarLabelContext& context);

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;

    int CollisionTest(CMapStatus& status, const CVRect& rect, int direction);
    std::vector<CVRect> GetRects(CMapStatus& status, _tavmo_framework::CLabel* callout) const;
    int CalculatePlace(CMapStatus& status, int relaxed);
    int Put(CMapStatus& status);
    int Inherit(CMapStatus& status, const RouteLabelOld& previous);
    bool ContentUpdate(const RouteLabelOld& previous) const;

    std::vector<_VPoint3> points;

private:
    RouteLabelOldContext& Context() const { return *static_cast<RouteLabelOldContext*>(context); }
};
