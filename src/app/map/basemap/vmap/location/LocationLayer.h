// CLocationLayer: the map layer of the user's location (layers tagged
// "location"). Each request pulls the marks from the host through the data
// callback (bundle key "data", one bundle per mark), hands them to the ready
// buffer of its two-buffer data control and answers 1 when they changed
// enough to need a frame and one is on screen. Each frame draws, per mark,
// the heading fan (grown in and out over 500 ms when the map tilts), the
// accuracy circle (grown over 800 ms at its first frame), the direction icon
// and the focus icon (pulsing to 0.7 and back over 3 s after every
// BeginLocationAnimation), or the host's own images at the first mark. A tap
// answers the first mark within the tolerance ("ty" 18).
//
// Animation state is the layer's own, so two views never disturb each other.
// Times are V_GetTickCount milliseconds, compared by unsigned difference.
//
// Threads: Req on the map run loop; Draw on the GL thread; SetLocationData,
// ClearLocationData and BeginLocationAnimation under the controller's draw
// lock (which Draw runs under too), or on the GL thread between frames;
// SetDataCallBackFunc on any thread. The data callback is called with no
// lock of the layer held.
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/location/LocationData.h"
#include "vi/com/render/render_matrix.h"

namespace _tavmo_framework {

// One custom image of the host; name is also its key in the image group.
struct LocationImage {
    std::shared_ptr<_tavmo_vi::VImage> image;
    CVString name;
    int rotation = 0;  // not 0: turns with the mark's heading
};

// A quad the layer drew, for observers (tests).
struct LocationQuad {
    enum Kind { kFan, kDirection, kFocus, kImage };
    Kind kind = kFan;
    int mark = 0;          // index of the mark
    float scale = 1.0f;    // 1 for unscaled quads
    bool turned = false;   // turned by 360 - direction about the vertical axis
    float angle = 0.0f;    // that turn in degrees (0 when not turned)
    unsigned width = 0;    // image size in pixels
    unsigned height = 0;
};

class CLocationLayer : public IVLocationlayerInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vlocationlayer_control";
    static constexpr const char* kClassId = "tavmo_map_vlocationlayer_0";
    static constexpr unsigned int kPulseMs = 1500;  // each half of the pulse
    static constexpr unsigned int kFanMs = 500;
    static constexpr unsigned int kGrowMs = 800;
    // The answer of a hit ("ty").
    static constexpr int kHitType = 18;
    // Largest side of a host image in pixels.
    static constexpr int kMaxImageSide = 4096;

    // Told of every quad drawn, on the GL thread while the layer draws.
    class QuadObserver {
    public:
        virtual ~QuadObserver() = default;
        virtual void OnQuad(const LocationQuad& quad) = 0;
    };

    CLocationLayer();
    ~CLocationLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override;
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle& out, CVPoint& point, unsigned int tolerance) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    // A null callback keeps the one stored.
    void SetDataCallBackFunc(VLayerDataCallback callback) override;
    // Replaces the custom images by those of "imagedata"; 1. Every pixel
    // block ("imgbin") given is freed, used or not.
    int SetLocationData(CVBundle& bundle) override;
    int ClearLocationData() override;
    int BeginLocationAnimation() override;

    // How many marks are on the screen of status (0 without a render engine).
    int IsValidLocationInfo(LocationEntries& entries, CMapStatus& status);
    // 0 when entries count as the last changed marks (first entry compared:
    // same position, radius within 1, heading within 5 degrees), else keeps
    // a copy of them and answers 1.
    int HasLocationChanged(LocationEntries& entries);
    // Copies width x height x 4 bytes of pixels into a new premultiplied
    // image of image's size and stores it in the image group under its name.
    // The caller frees pixels.
    void CreateLocationImageTexture(LocationImage& image, const unsigned char* pixels);

    int ImageCount() const { return m_locationImages.GetSize(); }
    void SetQuadObserver(QuadObserver* observer) { m_observer = observer; }

private:
    // IsValidLocationInfo with the engine at hand.
    int CountVisible(LocationEntries& entries, const CMapStatus& status, _tavmo_vi::RenderEngine& engine);
    // The marks of the callback's bundle.
    static void ReadMarks(const CVBundle& bundle, LocationEntries& out);
    float FanScale(const CMapStatus& status);
    float PulseScale();
    void DrawFanLocationParam(tagLocationDrawParam& e, CMapStatus& status, float scale, int mark);
    void DrawAreaLocationParam(tagLocationDrawParam& e, CMapStatus& status);
    void DrawPointLocationParam(tagLocationDrawParam& e, CMapStatus& status, int mark);
    void DrawLocationImage(tagLocationDrawParam& e, CMapStatus& status, int mark);
    // The resource under the mark's key k with its texture, attached from
    // the point style when it has none; null when either fails.
    ImageTextrueRes* IconRes(const tagLocationDrawParam& e, int k, const CVString& key, int styleId);
    // Draws the icon quad of res at the mark, scaled and turned as asked.
    void DrawQuad(ImageTextrueRes& res, const tagLocationDrawParam& e, const CMapStatus& status,
                  LocationQuad& quad);
    bool MakeAreaStates(_tavmo_vi::RenderEngine& engine);

    std::atomic<VLayerDataCallback> m_dataCallback{nullptr};
    CLocationData m_locationData[3];
    LocationEntries m_lastLocation;  // run loop only
    void* m_callbackContext = nullptr;
    CVArray<LocationImage, LocationImage&> m_locationImages;
    std::atomic<int> m_animationArmed{1};
    // GL thread only: the area's render states and the animation state.
    _tavmo_vi::RenderStates m_areaRenderStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_areaMvpUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_areaColorUniforms;
    _tavmo_vi::RenderMatrix m_matrix;
    // What every step of one Draw shares: the clock reading (ms), the
    // engine (held by Draw while it runs) and map units per level unit.
    struct FrameValues {
        unsigned int now = 0;
        _tavmo_vi::RenderEngine* engine = nullptr;
        float unit = 1.0f;
        float viewProjection[16] = {};  // the camera's projection times view
    } m_frame;
    int m_isPause = 1;
    unsigned int m_animationBeginTime = 0;
    int m_isFirstDrawArea = 1;
    unsigned int m_drawAreaBeginTime = 0;
    unsigned int m_fanAnimaBeginTime = 0;
    float m_fanRation = 0.0f;
    int m_isGrowth = 1;
    float m_lastOverlooking = 0.0f;
    bool m_missingAreaLogged = false;  // run loop only
    QuadObserver* m_observer = nullptr;
};

}  // namespace _tavmo_framework
