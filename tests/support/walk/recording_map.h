// A map controller that records what the walk map controls ask of it and
// forwards the layer operations to a real controller (G14's, with mapfakes
// layers). The map status is kept here (so tests see exactly the status
// handed over, without the real controller's limits) unless forwardStatus
// is set.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "support/mapfakes/bare_mapbase.h"

namespace walktest {

class RecordingMap : public BareMapbase {
public:
    explicit RecordingMap(CVMapControl* real) : m_real(real) {}

    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }
    // Calls whose text begins with prefix.
    std::vector<std::string> Calls(const std::string& prefix) {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<std::string> out;
        for (const auto& c : m_calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }
    CMapStatus Status() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_status;
    }
    void SetStatus(const CMapStatus& s) {
        std::lock_guard<std::mutex> l(m_lock);
        m_status = s;
    }
    struct LastSet {
        int animation = -1;
        unsigned duration = 0;
    };
    LastSet Last() {
        std::lock_guard<std::mutex> l(m_lock);
        return m_last;
    }
    CVMapControl* Real() const { return m_real; }
    bool forwardStatus = false;
    bool quiet = false;  // no call list (many calls)
    int scrAnswer = 1;   // answer of the point conversions
    _VDPoint scrGeo{0, 0};

    // Status
    CMapStatus GetMapStatus(int atEnd) override {
        if (forwardStatus) return m_real->GetMapStatus(atEnd);
        std::lock_guard<std::mutex> l(m_lock);
        return m_status;
    }
    void SetMapStatus(CMapStatus& s, int animation, unsigned int duration, int x) override {
        Log("SetMapStatus:" + std::to_string(animation) + "," + std::to_string(duration));
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_last.animation = animation;
            m_last.duration = duration;
            if (!forwardStatus) m_status = s;
        }
        if (forwardStatus) m_real->SetMapStatus(s, animation, duration, x);
    }
    void SetMapStatusLimits(MapStatusLimits& limits) override {
        Log("SetMapStatusLimits:" + std::to_string(limits.maxLevel) + "," + std::to_string(limits.minOverlook));
        m_real->SetMapStatusLimits(limits);
    }
    void DragMap(CVPoint a, CVPoint b, unsigned int s, unsigned int t, int all) override {
        Log("DragMap:" + std::to_string(all));
        (void)a, (void)b, (void)s, (void)t;
    }
    float GetZoomToBound(CVRect bound, CVRect view) override {
        Log("GetZoomToBound:" + std::to_string(bound.left) + "," + std::to_string(bound.top) + "," +
            std::to_string(bound.right) + "," + std::to_string(bound.bottom));
        (void)view;
        return 15.5f;
    }
    int IsRunning() override { return m_real->IsRunning(); }
    void OnResize(int w, int h) override { Log("OnResize:" + std::to_string(w) + "," + std::to_string(h)); }

    // Layers
    unsigned long AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE t, unsigned int i, CVString tag) override {
        unsigned long h = m_real->AddLayer(cb, t, i, tag);
        Log("AddLayer:" + Str(tag) + ":" + std::to_string(t) + "," + std::to_string(i), h);
        return h;
    }
    unsigned long InsertNavigationLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE t, unsigned int i,
                                          CVString tag) override {
        unsigned long h = m_real->InsertNavigationLayerAt(pos, cb, t, i, tag);
        Log("InsertNavigationLayerAt:" + std::to_string(pos) + ":" + Str(tag) + ":" + std::to_string(t) + "," +
                std::to_string(i),
            h);
        return h;
    }
    unsigned long InsertWalkNaviLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE t, unsigned int i,
                                        CVString tag) override {
        unsigned long h = m_real->InsertWalkNaviLayerAt(pos, cb, t, i, tag);
        Log("InsertWalkNaviLayerAt:" + std::to_string(pos) + ":" + Str(tag) + ":" + std::to_string(t) + "," +
                std::to_string(i),
            h);
        return h;
    }
    unsigned long InsertLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE t, unsigned int i,
                                CVString tag) override {
        Log("InsertLayerAt:" + std::to_string(pos) + ":" + Str(tag));
        return m_real->InsertLayerAt(pos, cb, t, i, tag);
    }
    void ShowLayers(unsigned long h, int show) override {
        Log("ShowLayers:" + Name(h) + ":" + std::to_string(show));
        m_real->ShowLayers(h, show);
    }
    int LayersIsShow(unsigned long h) override {
        Log("LayersIsShow:" + Name(h));
        return m_real->LayersIsShow(h);
    }
    void SetLayersClickable(unsigned long h, int c) override {
        Log("SetLayersClickable:" + Name(h) + ":" + std::to_string(c));
        m_real->SetLayersClickable(h, c);
    }
    void UpdataLayers(unsigned long h) override {
        Log("UpdataLayers:" + Name(h));
        m_real->UpdataLayers(h);
    }
    void UpdataBaseLayers() override { Log("UpdataBaseLayers"); }
    void ShowWalkNaviLayer(int show) override {
        Log("ShowWalkNaviLayer:" + std::to_string(show));
        m_real->ShowWalkNaviLayer(show);
    }
    int RemoveLayer(unsigned long h) override {
        Log("RemoveLayer:" + Name(h));
        return m_real->RemoveLayer(h);
    }
    void ClearLayer(unsigned long h) override {
        Log("ClearLayer:" + Name(h));
        m_real->ClearLayer(h);
    }
    int GetLayerPos(unsigned long h) override { return m_real->GetLayerPos(h); }
    void SetFocus(unsigned long h, unsigned int a, int b, CVBundle& bundle) override {
        Log("SetFocus:" + Name(h) + ":" + std::to_string(a) + "," + std::to_string(b));
        m_real->SetFocus(h, a, b, bundle);
    }

    // Points and view
    int ScrPtToGeoPoint(CVPoint p, _VDPoint& out) override {
        Log("ScrPtToGeoPoint:" + std::to_string(p.x) + "," + std::to_string(p.y));
        out = _VDPoint{scrGeo.x + p.x, scrGeo.y + p.y};
        return scrAnswer;
    }
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        Log("GeoPointToScrpt:" + std::to_string(p.x) + "," + std::to_string(p.y));
        out = CVPoint(p.x / 100, p.y / 100);
        return scrAnswer;
    }
    using IVMapbaseInterface::GeoPointToScrpt;
    int GeoPointToScrptForWalkAR(_VDPoint p, _VDPoint& out) override {
        Log("GeoPointToScrptForWalkAR");
        out = _VDPoint{p.x / 3.0, -p.y / 3.0};
        return scrAnswer;
    }
    void SaveScreenToLocal(CVString& path, CVBundle*) override { Log("SaveScreenToLocal:" + Str(path)); }
    void OnPause() override { Log("OnPause"); }
    void OnResume() override { Log("OnResume"); }
    void ResetImageRes() override { Log("ResetImageRes"); }
    int OnRecordRemove(int id, int b) override {
        Log("OnRecordRemove:" + std::to_string(id) + "," + std::to_string(b));
        return 7;
    }
    int OnRecordImport(int a, int b) override {
        Log("OnRecordImport:" + std::to_string(a) + "," + std::to_string(b));
        return 6;
    }
    void ShowSatelliteMap(int a, int b) override { Log("ShowSatelliteMap:" + std::to_string(a) + "," + std::to_string(b)); }
    void SetDrawHouseHeightEnable(int e) override {
        Log("SetDrawHouseHeightEnable:" + std::to_string(e));
        m_real->SetDrawHouseHeightEnable(e);
    }
    int GetDrawHouseHeightEnable() override { return m_real->GetDrawHouseHeightEnable(); }
    void SetBgkColor(_VColor& c) override { Log("SetBgkColor:" + std::to_string(c.r)); }
    void ResetBgkColor() override { Log("ResetBgkColor"); }
    void UpdateMapStatusImmediately() override { Log("UpdateMapStatusImmediately"); }
    void SetWalkSmallMode(int on) override {
        Log("SetWalkSmallMode:" + std::to_string(on));
        m_real->SetWalkSmallMode(on);
    }
    int IsWalkSmallMode() override { return m_real->IsWalkSmallMode(); }

    // The tag a handle was made with, or the number for others.
    std::string Name(unsigned long h) {
        std::lock_guard<std::mutex> l(m_lock);
        for (const auto& n : m_names)
            if (n.first == h) return n.second;
        return std::to_string(h);
    }

private:
    static std::string Str(const CVString& s) {
        std::string out;
        for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
        return out;
    }
    void Log(const std::string& call, unsigned long made = 0) {
        std::lock_guard<std::mutex> l(m_lock);
        if (made) {
            // "Kind:...:tag:..." -> remember the tag by handle.
            std::string tag;
            const std::string rest = call.substr(call.find(':') + 1);
            if (call.compare(0, 9, "AddLayer:") == 0)
                tag = rest.substr(0, rest.find(':'));
            else
                tag = rest.substr(rest.find(':') + 1, rest.find(':', rest.find(':') + 1) - rest.find(':') - 1);
            m_names.push_back({made, tag});
        }
        if (!quiet) m_calls.push_back(call);
    }

    CVMapControl* m_real;
    std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::pair<unsigned long, std::string>> m_names;
    CMapStatus m_status;
    LastSet m_last;
};

}  // namespace walktest
