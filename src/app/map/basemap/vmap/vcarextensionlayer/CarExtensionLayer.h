// CCarExtensionLayer: host-supplied points of the car-navigation view
// (parking places with their arc callouts and the fast-arrival icon, route
// nodes, track and cruise points), drawn as screen-facing icons with texts;
// one focused element; taps answered with the element, arc or icon hit. The
// tag chooses the use (kTagModes). Two CCarExtensionData buffers in the data
// control; the layer owns a cruise car whose position it reports.
//
// Units: element points and taps in whole world units; sizes in pixels.
// Threads: Req on the map run loop (the host is asked with no lock held; a
// good reply fills the spare buffer under the data-control lock); Draw on the
// GL thread; SetTag, SetDataCallBackFunc, SetFocus, ClearLayer,
// GetNearlyObjID and SetCruiseCarPos on the host's threads. Lock order: the
// data-control lock, then m_focusLock, then m_drawnLock (a leaf).
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/layer/GeoElement.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {
class CCruiseCarDrawObj;
}

// The car extension family's operations, with their default bodies.
class IVCarExtensionlayerInterface : public CLayerDefaults {
public:
    virtual void SetCruiseCarPos(CMapStatus&, int, unsigned int, CVBundle&) {}
    virtual int GetNavigationLayerCarPosition(CMapStatus&, _VPointF3&) { return 0; }
};

namespace _tavmo_framework {

// 1 for the second-class parking style 547, 0 for any other.
int GetPkgArcInfoStyleID2IconType(const int& styleId);

class CCarExtensionLayer : public IVCarExtensionlayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vcarextensionlayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vcarextensionlayer_control";
    enum TagMode { kTagNone = -1, kTagParking = 0, kTagNaviNode = 1, kTagTrack = 2, kTagRouteCruise = 3 };

    CCarExtensionLayer();
    ~CCarExtensionLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int index, int value, CVBundle& out) override;
    int GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void SetDataCallBackFunc(VLayerDataCallback fn) override;
    void SetTag(const CVString& tag) override;
    void SetCruiseCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle) override;
    int GetNavigationLayerCarPosition(CMapStatus& status, _VPointF3& point) override;

    // Drawing (GL thread).
    void DrawPointGeoElement(CGeoElement3D& element, CMapStatus& status, CGeoElement3D& focus, int highlight);
    void DrawPointGeoText(CGeoElement3D& element, CMapStatus& status);
    void DrawPKGArc(CMapStatus& status, const PKGLabelList& labels);
    void DrawFastArrivalLabel(CMapStatus& status, const PKGArcFastArrivalDraw& record);

    // Taps; status: the current map status.
    int CheckLabelClickEvent(const CMapStatus& status, const CVPoint& point, CVBundle& result);
    int CheckFastArrivalClickEvent(const CMapStatus& status, const CVPoint& point, CVBundle& result);
    static int PointInRect(const CVRect& rect, const _VPoint& p);

    // Inspection.
    int TagMode() const { return m_tagMode.load(std::memory_order_acquire); }
    int FocusState() const { return m_focusState.load(std::memory_order_acquire); }
    unsigned int FocusIndex() const { return m_focusIndex.load(std::memory_order_acquire); }
    CGeoElement3D FocusElement();
    CCruiseCarDrawObj* CruiseCar() const { return m_cruiseCar; }
    // The icon centre offset the last frame wrote for element i (0: none).
    int IconCentreOffset(int i);
    CMapStatus DrawnStatus();

protected:
    // What the last frame drew, for the taps: its status, the icon centre
    // offsets of the shown buffer's elements and the arc callouts' boxes.
    struct DrawnSnapshot {
        CMapStatus status;
        bool drawn = false;
        unsigned int generation = 0;  // of the buffer drawn
        std::vector<int> offsets;
        std::vector<std::pair<CVString, CVRect>> arcRects;
    };
    DrawnSnapshot Drawn();
    // hit(shown buffer, a translator of the drawn status, the snapshot) under
    // the data-control lock; 0 without a shown buffer.
    template <class Hit>
    int OnShown(Hit hit);
    // The frame's working copy (GL thread), published by PublishFrame.
    void BeginFrame(CMapStatus& status, CCarExtensionData* shown);
    // The offset of the element drawn now (m_drawIndex; none for -1).
    void SetIconOffset(int offset);
    void PublishFrame();
    // Quad w x h from (x0, y0) at the anchor with the billboard transform,
    // extra z-rotation (degrees) after it when turn is set, then a shift.
    void DrawBillboard(CMapStatus& status, double x, double y, ImageTextrueRes* res, float w, float h, float x0,
                       float y0, bool turn = false, float turnDegrees = 0.0f, float shiftX = 0.0f, float shiftY = 0.0f);
    // The projection of (x, y) with the GL camera; false off the screen rectangle.
    bool ProjectOnScreen(CMapStatus& status, double x, double y);
    // visit(point) for every point of every part, in order, up to the first
    // that does not project onto the screen rectangle.
    template <class Visit>
    void ForEachShownPoint(CGeoElement3D& element, CMapStatus& status, Visit visit) {
        for (int p = 0; p < element.m_geoPt3D.GetPartSize(); ++p) {
            const CVArray<_VPoint3>* part = element.m_geoPt3D.GetPart(p);
            if (!part) continue;
            for (int k = 0; k < part->GetSize(); ++k) {
                if (!ProjectOnScreen(status, (*part)[k].x, (*part)[k].y)) return;
                visit((*part)[k]);
            }
        }
    }
    // The icon resource of key with a texture, attached from style id when needed.
    ImageTextrueRes* IconTexture(const CVString& key, int styleId);
    CCarExtensionData* ShownBuffer();
    unsigned int GenerationOf(const CCarExtensionData* buffer) const;
    void ClearFocus();

    std::atomic<VLayerDataCallback> m_callback{nullptr};
    CGeoElement3D m_focusElement;
    CVMutex m_focusLock;  // guards m_focusElement
    std::atomic<unsigned int> m_focusIndex{0};
    std::atomic<int> m_focusState{0};
    CCarExtensionData m_buffers[2];
    void* m_callbackContext = nullptr;
    int m_typeSwitches[4] = {0, 0, 0, 0};
    std::atomic<int> m_tagMode{kTagNone};
    CCruiseCarDrawObj* m_cruiseCar = nullptr;  // owned
    int m_iconTextFlag = 0;                    // GL thread
    // Moves on with each reply a buffer takes (under the data-control lock).
    std::atomic<unsigned int> m_generation[2] = {{0}, {0}};
    unsigned int m_nextGeneration = 0;  // run loop, under the data-control lock
    // GL thread: the frame being drawn.
    DrawnSnapshot m_frame;
    int m_drawIndex = -1;
    // The last frame's, under m_drawnLock.
    CVMutex m_drawnLock;
    DrawnSnapshot m_drawn;
};

}  // namespace _tavmo_framework
