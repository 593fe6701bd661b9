// CNaviCarDrawObj: the car of the car navigation layer. It keeps the car's
// position and heading as a map status, moves it to each position the host
// reports (animated within kAnimateWithin world units, else at once),
// follows the map centre unless the car is free, projects the car onto a
// route, and draws it each frame: an enabled store image (2-D car image or
// 3-D car frames), the image the host set (SetCarImageToMap), the 3-D model,
// the speed logo or the style car icon; then the compass dial.
//
// Units: world units of the map status; angles in degrees; sizes in pixels.
//
// Threads: SetNaviCarPos on the run loop; SetCarImageToMap, ClearCarImage,
// SetAnimationGlobalSwitch on the host's thread; RunCarAnimation,
// InterpolateCarHeight, Draw and the drawing operations on the GL thread;
// GetCarRect on a click's thread. m_carStatus and the driver only under
// m_animationMutex; flags and the host's image crossing threads are
// atomics. The keys this object took in the owner's image group are listed
// under their own mutex. No lock is held while anything is called out.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/map/basemap/common/Model/ModelManager.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/BaseDrawObj.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationRoute.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/NaviDIYImageManager.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/TextureResCache.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"

// m rotated by degrees about (x, y, z); nothing for 0 degrees.
void CarRotate(_tavmo_vi::RenderMatrix& m, float degrees, float x, float y, float z);
// The same on a column-major 4 x 4 matrix (m = m * R).
void CarRotate(float* m, float degrees, float x, float y, float z);
// m = m * T(x, y, z) on all four rows (m may carry a projection, whose
// bottom row a move changes too).
void CarTranslate(float* m, float x, float y, float z);

// Whether res has its texture.
inline bool TextureReady(const ImageTextrueRes* res) { return res && res->texture; }

// The speed number font: kind 4, size 44, weight 0, style 3, halo 3,
// background 0, text and halo in colour (red 0xff4138fd, blue 0xfffc8438).
tagMapDisFontStyle CarSpeedFont(unsigned long colour);

// The elements of the speed logo.
enum NL_MAP_CarLogo_DrawTexture_Enum : int {
    NL_MAP_CARLOGO_BASE = 0,
    NL_MAP_CARLOGO_ARROW = 1,
    NL_MAP_CARLOGO_SPEED = 2,
    NL_MAP_CARLOGO_PLATE = 3,
};

// The draw parameters of one speed logo element.
struct NL_MAP_CarLogo_Draw_Param {
    ImageTextrueRes* texture = nullptr;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float offsetZ = 0.0f;
    // Divides the element's image size.
    float scale = 1.0f;
    float speed = 0.0f;
    int rotateWithHeading = 1;
    NL_MAP_CarLogo_DrawTexture_Enum type = NL_MAP_CARLOGO_BASE;
};

class CNaviCarDrawObj : public CBaseDrawObj {
public:
    // Moves up to this far (world units) are animated.
    static constexpr float kAnimateWithin = 100.0f;
    // The image group key of the host's own car image.
    static constexpr const char* kUserImageKey = "user_diy_car";

    CNaviCarDrawObj();
    ~CNaviCarDrawObj() override;

    int Draw(CBaseLayerData* data, CMapStatus& status) override;
    void SetOwnerLayer(CBaseLayer* layer) override;

    // Position and animation.
    void SetNaviCarPos(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle);
    void AddAnimation(CMapStatus& status, int type, unsigned int duration, CVBundle& bundle);
    void StopAnimation();
    void RunCarAnimation(CMapStatus& status);
    void SetAnimationGlobalSwitch(int on);
    void SetMinNaviDrawFPS(int fps);

    // Route projection: (vertex where the nearest segment begins, fraction
    // 0 ... 1) within the window of the car's shape indices; (0, 0) when
    // nothing can be projected.
    std::pair<int, float> ProjectPosition(_VPointF3 point, const std::shared_ptr<_tavmo_framework::RouteData>& route,
                                          const _tavmo_framework::VVector<int>& indices);
    std::pair<int, float> ProjectCarPosition(const std::shared_ptr<_tavmo_framework::RouteData>& route,
                                             const _tavmo_framework::VVector<int>& indices);
    // The car stands on the route's height at its projection.
    void InterpolateCarHeight(const std::shared_ptr<_tavmo_framework::RouteData>& route,
                              const _tavmo_framework::VVector<int>& indices);
    // The car's screen square (left, top = y + half, right, bottom); empty
    // without a map control or a screen point.
    CVRect GetCarRect();

    // The host's car image: 1 when it decoded; bad arguments clear it.
    int SetCarImageToMap(unsigned int width, unsigned int height, unsigned char* data, unsigned int length,
                         unsigned int format);
    int ClearCarImage();
    // Gives back every texture this object holds in the owner's group.
    void ClearResCache();
    // Forgets the owner and the car's status.
    void Release();

    // Set by the layer before each Draw (GL thread).
    void SetDrawTypes(const std::vector<int>& types) { m_drawTypes = types; }
    void SetXRay(float alpha, float factor, float units) {
        m_xrayAlpha = alpha;
        m_xrayOffsetFactor = factor;
        m_xrayOffsetUnits = units;
    }

    // Drawing (GL thread).
    void InitRenderResources();
    void DrawTexture(const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, const _VPointF3* positions,
                     const _VPointF2* texCoords, unsigned int count, float alpha, const float* mvp);
    void DrawTexture(CMapStatus& status, ImageTextrueRes* res, float scale, const float* mvp);
    void DrawCar(CMapStatus& status);
    int DrawModelCar(CMapStatus& status);
    ImageTextrueRes* GetCarTextureRes(CMapStatus& status);
    int Use3DTextureRes(CMapStatus& status);
    ImageTextrueRes* GetDIYCarTextureRes(CMapStatus& status);

    // Speed logo and compass (GL thread).
    void SetCarLogoStatus();
    void GetCarLogoDrawTextureParam(CMapStatus& status, NL_MAP_CarLogo_Draw_Param& param);
    int GetCarLogoTextrueRes(CMapStatus& status, ImageTextrueRes*& res, NL_MAP_CarLogo_DrawTexture_Enum type);
    // base: the frame's TurnedMvp, made here when null.
    void DrawPointByTexture(CMapStatus& status, const NL_MAP_CarLogo_Draw_Param& param, const float* base = nullptr);
    void DrawCarSpeedByTexture(CMapStatus& status, const NL_MAP_CarLogo_Draw_Param& param, const float* base = nullptr);
    int DrawDynamicCarLogo(CMapStatus& status);
    void DrawCompass(CMapStatus& status);
    ImageTextrueRes* GetCompassTextTextureRes(int styleId, const CVString& text);

    // Inspection.
    CMapStatus CarStatus();
    int AnimationRunning();
    _VSize CarSize() const {
        return _VSize{m_carWidth.load(std::memory_order_acquire), m_carHeight.load(std::memory_order_acquire)};
    }
    int DrawFpsSwitch() const { return m_drawFpsSwitch.load(std::memory_order_acquire); }
    int NoUserImage() const { return m_noUserImage.load(std::memory_order_acquire); }
    std::shared_ptr<_tavmo_vi::VImage> HostImage() const { return std::atomic_load(&m_hostImage); }
    int CarFree() const { return m_carFree.load(std::memory_order_acquire); }
    // GL thread: what the last frame chose.
    int Car3D() const { return m_car3D; }
    int DiyImageInUse() const { return m_diyImageInUse; }
    float FrameResidual() const { return m_frameResidual; }
    const CVString& UserImageKey() const { return m_userImageKey; }
    int CarLogoStatus() const { return m_carLogoStatus; }
    float SpeedLimit() const { return m_speedLimit; }
    double Speed() const { return m_speed; }
    // The image group keys this object holds a reference on.
    std::vector<CVString> HeldKeys();
    TextureResCache& TexCache() { return m_texCache; }
    _tavmo_framework::ModelManager& Models() { return m_modelManager; }
    // The base size the model was drawn at last (before the division by its extent).
    float ModelSize() const { return m_modelSize; }

private:
    // The texture a text key answered, valid while neither the owner's
    // image group lost an entry nor ClearResCache ran since (GL thread).
    struct TextSlot {
        ImageTextrueRes* res = nullptr;
        unsigned int groupEpoch = 0;
        unsigned int generation = 0;
    };
    ImageTextrueRes* SlotTexture(CBaseLayer* owner, const TextSlot& slot);
    void FillSlot(CBaseLayer* owner, TextSlot& slot, ImageTextrueRes* res);
    // The texture cache's answer for a style id, kept in a slot on the same
    // terms: a frame asks the cache only when the id or the slot changed.
    struct StyleSlot {
        int styleId = 0;
        TextSlot slot;
    };
    enum StyleSlotUse { kSlotBase, kSlotArrow, kSlotPlate, kSlotDial, kStyleSlots };
    ImageTextrueRes* StyleTexture(CBaseLayer* owner, StyleSlotUse use, int styleId);
    // A key taken in the owner's group: an image (with the one it shows), a
    // compass letter or a speed number.
    enum HeldKind { kHeldImage, kHeldLetter, kHeldSpeed };
    struct Held {
        CVString key;
        std::shared_ptr<_tavmo_vi::VImage> image;
        HeldKind kind;
    };
    // The ready texture of image under key (added once, attached again when
    // the image changed); null when none can be made.
    ImageTextrueRes* HeldImageTexture(CBaseLayer* owner, const CVString& key,
                                      const std::shared_ptr<_tavmo_vi::VImage>& image);
    // The ready texture of text in style under key; a speed number gives
    // back the one it replaces. Null (nothing kept) when none can be made.
    ImageTextrueRes* HeldTextTexture(CBaseLayer* owner, const CVString& key, tagMapDisStyle* style,
                                     const CVString& text, HeldKind kind);
    void ReleaseHeld(const CVString& key);
    // Translate to the car in the frame's model space (s = 2^(18 - level)).
    void CarTranslation(const CMapStatus& status, const CMapStatus& car, _tavmo_vi::RenderMatrix& m);
    // out = P * V * T(car) of the frame: the quads right-multiply their
    // rotations and offsets onto it. False without a camera.
    bool CarMvp(const CMapStatus& status, float* out);
    // CarMvp turned with the map (its rotation, then its tilt): the logo's
    // and the compass's quads and the flat car start from it.
    bool TurnedMvp(const CMapStatus& status, float* out);
    double LevelScale(float level);
    void SetCarSize(int w, int h);
    // Hands the car's position and drawn size to the view's collision control.
    void PublishCar(const CMapStatus& car);

    std::atomic<int> m_animationSwitch{1};
    std::shared_ptr<_tavmo_vi::VImage> m_userImage;  // GL thread
    std::shared_ptr<const std::vector<std::shared_ptr<_tavmo_vi::VImage>>> m_diyFrames;  // GL thread
    CVString m_userImageKey{kUserImageKey};                                           // GL thread
    float m_frameResidual = 0.0f;
    int m_car3D = 0;
    int m_diyImageInUse = 0;
    _tavmo_framework::ModelManager m_modelManager;
    // Car inputs, copied from the data buffer at each Draw (GL thread).
    int m_gps = 1;
    double m_speed = 0.0;
    int m_carLogoStatus = 0;
    unsigned int m_carLogoStatusTick = 0;
    std::atomic<int> m_drawFpsSwitch{1};
    float m_speedLimit = 99999.0f;
    int m_speedHide = 0;
    int m_compassHide = 0;
    int m_carHide = 0;
    int m_vdrMode = 0;
    int m_useIpoCar = 0;
    std::atomic<int> m_noUserImage{1};
    // The host's own image (SetCarImageToMap), drawn under kUserImageKey.
    std::shared_ptr<_tavmo_vi::VImage> m_hostImage;  // atomic_load / atomic_store
    tagMapDisFontStyle m_speedFontRed;
    tagMapDisFontStyle m_speedFontBlue;
    TextureResCache m_texCache;
    std::vector<int> m_drawTypes;
    float m_xrayAlpha = 0.3f;
    float m_xrayOffsetFactor = -7.0f;
    float m_xrayOffsetUnits = -7.0f;
    std::atomic<int> m_carFree{0};
    std::atomic<int> m_carWidth{0};
    std::atomic<int> m_carHeight{0};
    _tavmo_vi::RenderStates m_plainStates;
    _tavmo_vi::RenderStates m_hiddenStates;
    _tavmo_vi::RenderStates m_visibleStates;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvpUniforms;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_alphaTestUniforms;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_sampler;
    int m_renderReady = 0;
    std::mutex m_heldMutex;
    std::vector<Held> m_held;
    // GL thread: the car's status of the frame, the 3-D model's matrix, the
    // frame key of the 3-D car frame in use and the keys drawn under.
    CMapStatus m_frameCar;
    _tavmo_vi::RenderMatrix m_model;
    CVString m_frameKey;
    int m_frameKeyIndex = -1;
    const CVString m_hostKey{kUserImageKey};
    float m_modelSize = 0.0f;
    // The speed number drawn last (its key and text) and the compass letters.
    int m_speedValue = -1;
    int m_speedRed = -1;
    CVString m_speedKey;
    CVString m_speedText;
    struct Letter {
        int styleId = 0;
        CVString text;
        CVString key;
        TextSlot slot;
    };
    Letter m_letters[8];
    TextSlot m_speedSlot;
    StyleSlot m_styleSlots[kStyleSlots];
    // The model of this store version that came back empty, and when: it is
    // asked for again once the store moves or the model cache's retry time
    // passed (seen within kModelMissCheckFrames frames).
    static constexpr unsigned int kModelMissCheckFrames = 8;
    bool m_modelMissed = false;
    unsigned int m_modelMissVersion = 0;
    unsigned int m_modelMissFrames = 0;
    long long m_modelMissAt = 0;
    // TurnedMvp of the frame being drawn.
    float m_frameTurned[16] = {0};
    bool m_frameTurnedValid = false;
    // The store as last read (GL thread), read again when its version moved:
    // a frame then asks the store nothing (the car frame's 1.3x budget).
    struct StoreView {
        bool read = false;
        unsigned int version = 0;
        int carImageFlag = 0;
        int car3DFlag = 0;
        std::shared_ptr<const NaviDIYImageManager::ImageList> carImages;
        std::shared_ptr<const NaviDIYImageManager::ImageList> car3DImages;
        ModelData model;
    };
    const StoreView& Store();
    StoreView m_store;
    // Moves on with every ClearResCache: text slots of an older one are stale.
    std::atomic<unsigned int> m_heldGeneration{0};
    // 2^(18 - level) of the last level asked.
    float m_scaleLevel = -1000.0f;
    double m_scale = 1.0;
    // The owner's engine and render during a Draw (empty outside one).
    std::shared_ptr<_tavmo_vi::RenderEngine> FrameEngine();
    std::shared_ptr<_tavmo_vi::RenderEngine> m_frameEngine;
    std::shared_ptr<_tavmo_vi::Render> m_frameRender;
    // The camera's P * V and the stamp it was taken at.
    float m_pv[16] = {0};
    unsigned long long m_pvStamp = 0;
    bool m_pvValid = false;
};
