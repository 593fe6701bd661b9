// The camera label (type 1): a speed camera ahead, an icon or a round
// speed-limit text with captions, placed beside the camera, with a breathing
// copy and a pop-in on its first placement; a high-frequency camera adds a
// caption in two styles, the second revealed from left to right through the
// stencil as the car approaches (its distance measure from a host callback
// registered as ("carlabel", "camera")). A placed camera is announced to the
// collision control as map element 1 with its id.
//
// Threads: the context's tables and SetData on the map run loop; Draw and the
// approach on the GL thread (the approach map has its own lock: ClearLayer's
// Reset runs on the run loop).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {
class CLabel;
}
namespace _tavmo_vi {
class VertexBuffer;
class UniformBuffer;
}  // namespace _tavmo_vi

class CameraLabelContext : public CarLabelContext {
public:
    // The approach map keeps this many cameras (the oldest leaves first).
    static constexpr size_t kMaxApproaches = 256;

    explicit CameraLabelContext(CBaseLayer& layer);

    // "type" 1 and "level"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    // Empties the approach map.
    void Reset() override { ClearAniStartDist(); }

    int FontStyleID() const { return speedFont; }
    // The caption font of (row kind, column kind); 0 for none.
    int LabelFontStyleID(int row, int column) const;
    // Mode 2: 37 flagged, else 38; other modes the style of the number of
    // caption texts, that of none without one.
    int LabelStyleID(int flag, int mode, int texts) const;

    void SetAniStartDist(const CVString& key, int distance);
    // 0 for an unknown key.
    int GetAniStartDist(const CVString& key) const;
    void ClearAniStartDist();
    size_t ApproachCount() const;

    const int mode2Styles[2] = {38, 37};
    const int speedFont = 1;
    // The keys of the camera items its labels read, made once.
    struct CameraKeys {
        const CVString breath{"bBreath"}, highFreq{"bHighFreq"}, addDist{"add_dist"}, cameraType{"camera_type"},
            callback{"callback"}, uid{"uid"}, texts{"texts"}, speedLimit{"speed_limit"};
    };
    const CameraKeys cameraKeys;

private:
    struct Less {
        bool operator()(const CVString& a, const CVString& b) const { return a.Compare(b) < 0; }
    };
    const std::map<int, int> m_labelStyles{{0, 10}, {1, 93}, {2, 68}};
    const std::map<int, int> m_captionFonts{{0, 47}, {1, 48}, {11, 49}};
    mutable std::mutex m_lock;
    std::map<CVString, int, Less> m_approach;
    std::deque<CVString> m_order;  // keys of m_approach, oldest first
};

class CameraLabel : public CarLabel {
public:
    using DistanceFn = int (*)();
    enum DescType : int { kDescNone = -1, kDesc0 = 0, kDesc1 = 1 };
    // The most caption texts read; more than two show none.
    static constexpr int kMaxTexts = 2;
    static constexpr int kPopInMs = 1000;
    static constexpr int kApproachMs = 1000;
    static constexpr int kSpeedPointStyle = 938;
    static constexpr int kDescFonts[2] = {76, 75};
    static constexpr int kDescStyles[2] = {99, 100};

    CameraLabel(int priority, CarLabelContext& context);
    ~CameraLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }

    CVString Key() const;
    // Whether other's Key equals this one's (compared without formatting).
    bool SameKey(const CameraLabel& other) const;
    // The revealed share of description 0 (0 to 1), advancing the approach.
    float ApproachProgress();

    int maskId = 0;
    int style = 0;
    _VPoint3 position{0, 0, 0};
    CVString speedText;
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;
    _tavmo_framework::CLabel* breathLabel = nullptr;
    _tavmo_framework::CLabel* speedLabel = nullptr;
    _tavmo_framework::CLabel* descLabels[2] = {nullptr, nullptr};
    int highFreq = 0;
    DistanceFn distanceSource = nullptr;
    // The approach animation: written while drawing (GL thread), copied by
    // a successor (map run loop), so it is read and written as one.
    struct Approach {
        unsigned int start = 0;  // millisecond tick
        int from = 0;
        int current = 0;
        int to = 0;
    };
    Approach GetApproach() const;
    void SetApproach(const Approach& a);
    int targetDist = 0;
    int breath = 0;
    int cameraType = 0;
    uint64_t cameraId = 0;
    bool hasCameraId = false;
    std::vector<CVString> texts;
    unsigned int placementTime = 0;

private:
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    CameraLabelContext& Context() const { return *static_cast<CameraLabelContext*>(context); }
    int Mode(const CMapStatus& status) const { return status.naviStatus.naviState(); }
    _tavmo_framework::CLabel* NewLabel() const;
    // The callout widget; *speed (when given) its nested speed label or null.
    _tavmo_framework::CLabel* CreateLabel(int mode, _tavmo_framework::CLabel** speed = nullptr);
    _tavmo_framework::CLabel* CreateSpeedLabel();
    _tavmo_framework::CLabel* CreateDescLabel(DescType desc) const;
    bool Relocate(_tavmo_framework::CLabel* widget, int dir, int flag, int mode, DescType desc) const;
    // Relocate (flag 0, no description) and the rectangle inset by inset.
    bool RelocateFor(CMapStatus& status, _tavmo_framework::CLabel* widget, int dir, int inset, CVRect* rect) const;
    int Put(CMapStatus& status, int strict, int bounded);
    int Inherit(CMapStatus& status, const CameraLabel& previous);
    // The breathing copy and the captions of a placed camera; the map element.
    void Complete(int mode);
    void ReadItem(_tavmo_vi::CVBundle& item);
    bool InitRenderResources();
    void DrawProcessStencil(CMapStatus& status);

    // Set once the camera is a map element (cleared by the destructor, also
    // when the widget was handed to the next request).
    bool m_mapElement = false;
    mutable std::mutex m_approachLock;
    Approach m_approach;
    _tavmo_vi::RenderStates m_stencilStates;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_vertices;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_matrixUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_colourUniforms;
    int m_renderReady = 0;
};
