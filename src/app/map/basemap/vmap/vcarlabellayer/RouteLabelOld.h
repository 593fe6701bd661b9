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
    int SlightLabelStyleID(int breath, int styleIndex, int recommended, int direction) const;

    // How often the context asked the layer for new data.
    int AskedAgain() const { return m_asked; }

private:
    std::map<int, unsigned int> m_lastAsk;
    int m_asked = 0;
};

class RouteLabelOld : public CarLabel {
public:
    RouteLabelOld(int priority, CarLabelContext& context);
    ~RouteLabelOld() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { maskIds.clear(); }

    CVString Key() const { return routelabel::RouteKey(routeIndex); }
    bool Plan(int styleIndex, int recommended, const CVString& content, std::vector<routelabel::Step>& out);
    _tavmo_framework::CLabel* CreateLabel(int styleIndex, int recommended, const CVString& content);
    int Relocate(_tavmo_framework::CLabel* callout, int styleIndex, int recommended, int direction, _VPoint3 anchor,
                 int breath) const;
    int CollisionTest(CMapStatus& status, const CVRect& rect, int direction);
    int CollisionTestSlight(CMapStatus& status, const CVRect& rect, int direction);
    std::vector<CVRect> GetRects(CMapStatus& status, _tavmo_framework::CLabel* callout) const;
    int CalculatePlace(CMapStatus& status, int relaxed);
    int Put(CMapStatus& status);
    int Inherit(CMapStatus& status, const RouteLabelOld& previous);
    bool ContentUpdate(const RouteLabelOld& previous) const;

    std::vector<int> maskIds;
    int routeIndex = -1;
    int labelIndex = -1;
    int highlightIndex = -1;
    int currentRoute = -1;
    int breath = 0;
    std::vector<_VPoint3> points;
    int labelKind = -1;
    CVString content;
    int scene = -1;
    _VPoint3 anchor{0, 0, 0};
    int direction = -1;
    int naviMode = 0;
    _tavmo_framework::CLabel* callout = nullptr;
    _tavmo_framework::CLabel* breathCallout = nullptr;

private:
    RouteLabelOldContext& Context() const { return *static_cast<RouteLabelOldContext*>(context); }
    int Recommended() const { return labelKind == 0 ? 1 : 0; }
    bool Reserve(const CVRect& rect);
    void MakeBreathCallout(int styleIndex);
};
