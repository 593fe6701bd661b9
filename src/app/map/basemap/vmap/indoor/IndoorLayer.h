// CGridIndoorLayer: the map layer of indoor floor plans (tag "indoorlayer",
// scene 7). Each request asks the data engine for the view's indoor tile
// ids (query 0x1010), fills the building buffer from a pool of tile
// containers and from at most 8 newly built tiles (a continuation is queued
// for the rest), focuses the building whose border meets the map centre,
// reads its remembered floor (command 645), tells the host over the bus
// (message 50), widens the zoom limits while a building is focused and
// swaps the buffer towards the GL thread. Host threads query and switch
// the focused building's floor (command 642).
//
// Pool: containers most recently used first. A container's count counts
// buffer references only; the pool evicts containers at 0. Containers that
// ClearLayer takes out of the pool while a buffer still references them
// wait among the orphans and go with their last reference.
//
// Threads: Req, the pool fill and the loader on the map run loop; the
// interface operations on host threads; the GL thread takes the shown
// buffer through the data control (the frame composition is the draw
// side's).
// m_focusLock (recursive) guards focusBid, currentFloor and focusDes;
// m_poolLock guards gridPool and the orphans. The two are never held
// together, and nothing is called out of the layer under either (the
// data-engine commands go out between two holds of m_focusLock).
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "app/map/basemap/vmap/indoor/IndoorAnimationMgr.h"
#include "app/map/basemap/vmap/indoor/IndoorData.h"
#include "app/map/basemap/vmap/indoor/IndoorStencilLayerDrawObj.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CGridIndoorLayer : public IVBasemapIndoorLayerInterface {
public:
    static constexpr const char* kClassId = "tavmo_map_vbaseindoorlayer_0";
    static constexpr const char* kInterfaceId = "tavmo_map_vbaseindoorlayer_control";
    static constexpr const char* kTag = "indoorlayer";
    static constexpr int kScene = 7;
    static constexpr int kQueryType = 0x1010;
    static constexpr unsigned kPoolCapacity = 40;
    static constexpr int kTilesPerRequest = 8;
    // Bus message of focus changes: first argument 1 changed, 0 no building.
    static constexpr unsigned kFocusMessage = 50;
    // Data-engine commands.
    static constexpr int kCmdSetFloor = 642;
    static constexpr int kCmdGetFloor = 645;
    static constexpr int kCmdIndoorGuide = 1304;
    // A focus that is no real building.
    static constexpr const char* kPlaceholderBid = "00000000000000000000";

    CGridIndoorLayer();
    ~CGridIndoorLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus& status) override;
    using CBaseLayer::Req;
    void ClearLayer() override;
    void SetSceneMode(EMAPSCENE) override {}

    int SwitchBaseIndoorMapFloor(CVString& floor, CVString bid) override;
    int GetFocusedBaseIndoorMapInfo(CVBundle& bundle) override;
    int IsBaseIndoorMapMode() override;
    int IsPointInFocusIDRBorder(_VDPoint& point) override;
    int IsPointInFocusIDRUpOutlines(_VDPoint& point) override;
    void RunIndoorAnimate() override { animRaiseRequest.store(1, std::memory_order_release); }
    CVString GetFocusIndoorBid() override;
    // Frame composition (GL thread): this frame's indoor objects into out.
    void GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE type) override;
    void GetCurrentBidAndFloor(CVString& bid, CVString& floor) override;

    // Pool and loader (run loop).
    int GetGridDataFromPool(CGridIndoorData* data, int ignored);
    int GetBlockFromPool(CGridIndoorData* data, CZVDBID* id);
    // Lists a new container at the front and takes the reference of the
    // buffer it goes to; evicts unreferenced containers at the tail.
    int AddGridDataToPool(GridDrawLayerMan* container);
    int LoadMapData(CGridIndoorData* data, CMapStatus& status, int max);
    // Drops a buffer's reference of container; destroys it when that was
    // the last and the pool no longer lists it. Any thread.
    void DropReference(GridDrawLayerMan* container);

    // Focus (run loop unless said).
    void AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                     CMapStatus& status);
    int AcquireFocusBaseIndoorMapID(CVArray<CZVDBIndoorBuilding*, CZVDBIndoorBuilding*&>& buildings,
                                    CZVDBIndoorDes& out, _VDPoint3& centre);
    void UpdateFocusIndoorMap(CZVDBIndoorDes& des, CMapStatus& status);
    void UpdateMapControlLimit(CGridIndoorData* data, CMapStatus& status);
    static int IsExistEffictiveID(CGridIndoorData* data);

    // A map level to the nearest whole number, halves away from zero.
    static int RoundLevel(float level) {
        return level < 0.0f ? static_cast<int>(level - 0.5f) : static_cast<int>(level + 0.5f);
    }
    // A building outline's float points as truncated integer points.
    static void RingToPoints(const CVArray<_VPointF2, _VPointF2&>& ring, std::vector<CVPoint>& points);
    static int PtInPolygon(_VDPoint& p, CVArray<_VPointF2, _VPointF2&>& points, unsigned n);
    static int PtInFifty(_VDPoint& p, CVArray<_VPointF2, _VPointF2&>& points, unsigned n);
    static double IndoorDistance(_VDPoint& a, _VDPoint& b);
    // The indoor and the normal limits.
    static MapStatusLimits IndoorLimits() { return {22, 3, 0, -45, 20037320, -20037028, 19454486, -15955043}; }

    // Frame composition steps (GL thread).
    int DrawNotFocusIndoorMap(CGridIndoorData* data, CMapStatus& status, CVString& focus, CVString& lastFocus,
                              int throwRunning);
    int SetIndoorMask(CGridIndoorData* data, CMapStatus& status, const CVString& focus, const CVString& lastFocus);
    int RunStencilAlpha(float& alpha);
    int DrawFocusIndoorMap(CGridIndoorData* data, CMapStatus& status, int dataChanged, CVString& bid,
                           CVString& floor, int throwRunning);
    int AddData2Frame(CGridIndoorData* data, CMapStatus& status, CVString& bid);
    void RunAnimations(CGridIndoorData* data, CMapStatus& status);
    void SetAnimationsData(CIndoorAnimationMgr* mgr, CMapStatus& status);
    void SetGridHouseWithExterior(CIndoorAnimation* raise, CMapStatus& status);
    void SetGridHouseFloor(CIndoorAnimation* switchAnim, CMapStatus& status);
    // Empties the frame set and the assemble list (destroys the extra
    // exterior objects of the last frame).
    void ResetFrame();
    const std::vector<CIndoorDrawObj*>& FrameObjects() const { return frameObjects; }
    CIndoorAnimationMgr* AnimationMgr() { return animMgr; }
    CRaiseIndoorAnimation* RaiseAnimation() { return raiseAnim; }
    CSwitchFloorIndoorAnimation* SwitchAnimation() { return switchAnim; }
    CThrow2FaceAnimation* ThrowAnimation() { return throwAnim; }
    CIndoorStencilLayerDrawObj* StencilObj() { return stencilObj; }
    CIndoorAssembleDrawObj* AssembleObj() { return assembleObj; }
    void SetTilted(int on) { tilted = on; }
    void SetLastLevel(float level) { lastLevel = level; }

    // For tests and the draw side.
    int PoolSize();
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> PoolSnapshot();
    int OrphanCount();
    int LimitsApplied() const { return limitsApplied.load(std::memory_order_acquire); }
    int MaskEnabled() const { return maskEnabled.load(std::memory_order_acquire); }
    int ThrowRequested() const { return animThrowRequest.load(std::memory_order_acquire); }
    unsigned StencilAlphaStart() const { return stencilAlphaStart.load(std::memory_order_acquire); }
    CGridIndoorData& Buffer(int i) { return indoorData[i]; }

    int mapStyle = 16;
    int queryType = kQueryType;
    // Draw orders of the surfaces and rooms, taken from the built tiles.
    std::atomic<float> surfaceOrder{15100.0f};
    std::atomic<float> houseOrder{15200.0f};

private:
    IVMapDataengineInterface* Engine() const { return static_cast<IVMapDataengineInterface*>(m_pDataEngine); }
    // Req step 6: the load of the building buffer.
    int Load(CMapStatus& status, int code);
    // Under m_poolLock: the orphans at 0 into doomed.
    void SweepOrphans(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed);
    static void DestroyAll(CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& doomed);
    void ClearFocus();
    void PostFocus(unsigned arg);
    // Message 50 (0) unless it was the last news; (1) when the focus or its
    // floor differs from the last news.
    void NoFocusNews();
    void FocusNews(const CVString& bid, const CVString& floor);
    // SwapBuffers unless building holds just the tiles handed over last.
    void HandOver(CGridIndoorData& building);
    // Releases ready and building buffers when ClearLayer asked (run loop).
    void ApplyClear();

    CGridIndoorData indoorData[3];
    unsigned poolCapacity = kPoolCapacity;
    CVMutex m_poolLock;  // recursive; guards gridPool and m_orphans
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> gridPool;
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*> m_orphans;

    CVMutex m_focusLock;  // recursive; guards focusBid, currentFloor, focusDes
    CVString focusBid;
    CVString currentFloor;
    CZVDBIndoorDes focusDes;

    std::atomic<int> limitsApplied{0};
    std::atomic<int> maskEnabled{0};
    std::atomic<unsigned> stencilAlphaStart{0};
    std::atomic<int> animThrowRequest{0};
    std::atomic<int> animRaiseRequest{0};
    std::atomic<int> m_clearPending{0};
    // The last message 50 (-1 none yet) and the focus it told; run loop only.
    int m_posted = -1;
    CVString m_postedBid;
    CVString m_postedFloor;
    // The tiles of the buffer handed over last (the ready or the shown one
    // still references them); run loop only.
    std::vector<GridDrawLayerMan*> m_handedOver;
    int m_handedOverMissing = 0;  // its missing ids
    bool m_handedOverAny = false;
    // A failing id query or floor command was logged; run loop only.
    bool m_idSetFailed = false;
    bool m_floorFailed = false;
    CIndoorStencilLayerDrawObj* stencilObj = nullptr;
    CIndoorAssembleDrawObj* assembleObj = nullptr;

    // Frame composition state: GL thread only.
    // Frame insertion: obj takes option (when given) and joins the set once.
    void Insert(CIndoorDrawObj* obj, const IndoorDrawOptions* option);
    void InsertGridExteriorsData(CVArray<CIndoorDrawObj*, CIndoorDrawObj*>& list, CMapStatus& status,
                                 IndoorDrawExteriorsOptions& option, float order);
    void InsertGridSurfaceData(CVArray<CIndoorDrawObj*, CIndoorDrawObj*>& list, CMapStatus& status,
                               IndoorDrawSurfaceOptions& option);
    void InsertFloorData(CVArray<CIndoorDrawObj*, CIndoorDrawObj*>& list, CMapStatus& status,
                         IndoorDrawSurface3DOptions& option);
    std::vector<CIndoorDrawObj*> frameObjects;  // in insertion order, each once
    unsigned m_frameMark = 1;                   // this frame's mark (never 0)
    CIndoorAnimationMgr* animMgr = nullptr;
    CRaiseIndoorAnimation* raiseAnim = nullptr;
    CSwitchFloorIndoorAnimation* switchAnim = nullptr;
    CThrow2FaceAnimation* throwAnim = nullptr;
    float exteriorOrder = 0.0f;
    int tilted = 0;
    int needRedraw = 0;
    int stencilFadeIn = 1;
    float lastLevel = 0.0f;
    CVString lastFocusBid;
    CVString otherFocusBid;
    CVString m_frameFocus, m_frameFloor, m_frameLastFocus;  // a frame's copies
    int animRaiseActive = 0;
    CVString animRaiseBid;
    CVString animSwitchBid;
    // ClearLayer asked the GL side to stop a throw.
    std::atomic<int> m_stopThrow{0};
    // Scratch lists of the compositions, kept for their storage.
    CVArray<CIndoorDrawObj*, CIndoorDrawObj*> m_ext, m_surf, m_rooms, m_borders, m_s0, m_s2;
};

}  // namespace _tavmo_framework

using _tavmo_framework::CGridIndoorLayer;
