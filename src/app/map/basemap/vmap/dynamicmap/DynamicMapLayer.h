// CDynamicMapLayer: the dynamic map layer (tags "dynamicmap" and
// "dynamiclimit"). The base POI layer's mask step calls CaluateMask, which
// pulls the host's data through the layer data callback into the store,
// clusters the collect marks and lays out every mark in the shared label
// masker before the base POIs; SubmitMask publishes the layout, which the
// next GetShowData brings into view. Taps answer the mark's bundle ("ty"
// 5000 by default) or, in the navigation scene, the flat form "ty" 6017.
//
// Threads: CaluateMask, SubmitMask, ClearLayer and Show on the map run loop;
// Draw on the GL thread; SetFocus and hit tests on host threads (the hit
// test reads the shown buffer under the controller's layer lock).
// m_focusMutex guards the focus uid and the hit test's copy of the store's
// scene texts; nothing is called out under it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <set>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/drawobj/GIFFrameContext.h"
#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicBaseMapData.h"
#include "app/map/basemap/vmap/dynamicmap/DynamicMapData.h"
#include "vi/com/http/download/HttpDownloader.h"

namespace _tavmo_framework {
class IVLogInterface;
}

namespace _tavmo_framework {

class CDynamicMapLayer : public IVDynamicMapLayerInterface, public IHttpDownloadFinishNotify {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_vdynamicmaplayer_control";

    CDynamicMapLayer();
    ~CDynamicMapLayer() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    void Draw(CMapStatus& status, DRAW_TYPE type) override { DrawMarks(status, type); }
    void GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE type) override;
    void SetMapControl(IVMapbaseInterface* map) override;
    void OnBackGround() override;
    int Req(CMapStatus&) override { return 0; }
    using CBaseLayer::Req;
    int IsNeedLoadPrejudge(CMapStatus& status) override;
    void SetFocus(unsigned int, int, CVBundle& bundle) override;
    int GetNearlyObjID(CVBundle& out, CVPoint& pt, unsigned int) override;
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override;
    void Show(int show) override;
    void SetDataCallBackFunc(VLayerDataCallback cb) override { m_pfnDataCallBack.store(cb); }
    void SetStyleMode(EMAPSTYLEMODE mode) override;
    int CaluateMask(CMapStatus& status, CLableMasker* masker, int force) override;
    void SubmitMask() override;

    // Type 1: the geometry but buildings; other types: base POIs, clusters,
    // then marks in key order with the focused mark last. The pending-switch
    // state of the shown layout.
    int DrawMarks(CMapStatus& status, DRAW_TYPE type);
    // The focus enlarge animation: 1.0 to 1.3 over 200 ms from its first call.
    void UpdateFocusIconScaleRatio(float& scale);
    // GIF frame stepping of a mark: a context per position and level; a
    // context advances while index + 1 < count, then holds the last frame.
    void ProcessGIFFrameContext(CPoiMarkObj* mark, bool& advance, bool& animating, int& frame);
    void UpdateGIFFrame(CPoiMarkObj* mark, bool advance, bool animating, int frame);
    // Marks of another indoor floor than the one on show, above level 17.
    bool IsPoiSpecialStyle(CMapStatus& status, CPoiMarkObj* mark);
    // Reports the buffer's flagged marks not yet reported (once per uid).
    void AddStatisticsData(CDynamicMapData* data);
    void UploadStatisticData(const std::vector<CVString>& uids);
    // Tests: the usage-log component (null: none); the layer holds no reference.
    void SetLogStatistics(IVLogInterface* log) { m_pLogStatistics = log; }
    static constexpr size_t kMaxReportedUids = 10000;

    // Image URLs of marks: https, or http on loopback only; at most
    // kMaxImageUrls distinct URLs; one not yet in the image group is asked
    // for again only kRetryMs after its last request. 1 when requested.
    int DownloadImage(const CVString& url);
    // Download thread: the image is handed to the next frame (GL thread).
    void OnHttpDownloadFinished(const CVString& url, HttpDownloadType type,
                                std::shared_ptr<IHttpDownloadData> data) override;
    void OnHttpDownloadError(const CVString& url, HttpDownloadType type) override;
    // Downloads ended so far, either way (any thread).
    int DownloadsEnded() const { return m_nDownloadsEnded.load(); }
    static bool IsAllowedImageUrl(const CVString& url);
    // Tests: where DownloadImage sends its requests instead of the download
    // queue (null: the queue).
    typedef void (*ImageRequestFn)(IHttpDownloadFinishNotify* observer, const CVString& url);
    static void SetImageRequest(ImageRequestFn fn);
    static constexpr size_t kMaxImageUrls = 256;
    static constexpr long long kRetryMs = 60000;
    static constexpr unsigned kMaxImageSide = 4096;
    float GetPoiHeight(CMapStatus& status, CVString& uid, _VDPoint& pt);
    void GetCurrentFocusFloor(CVString& bid, CVString& floor);
    // The mark's rectangles in the view of the last layout.
    int GetPOIScreenRect(CPoiMarkObj* mark, CVRect& r1, CVRect& r2);

    // The layout in a buffer of the data control (0 shown, 1 ready, 2 building).
    CDynamicMapData* Buffer(int i) {
        return static_cast<CDynamicMapData*>(m_dataControl.GetBufferData(static_cast<EDATACONTROLTYPE>(i)));
    }
    CDynamicBaseMapData* GeoBuffer(int i) {
        return static_cast<CDynamicBaseMapData*>(m_geoDataControl.GetBufferData(static_cast<EDATACONTROLTYPE>(i)));
    }
    CDynamicDataManager& Manager() { return m_dataManager; }
    size_t GifContextCount() const { return m_mapGifFrameContext.size(); }
    CVString FocusUid();
    int NeedRefresh() const { return m_bNeedRefresh.load(); }
    int MaskPending() const { return m_bMaskPending; }
    bool FocusScaleAnimating() const { return m_bFocusScaleAnimating.load(); }
    void* m_pCallBackUserData = nullptr;

private:
    // Clears the 3D model highlights.
    static void ClearModelFocus();
    // Rebuilds the geometry into its building buffer and publishes it.
    void RebuildGeometry(const CVString& focus, CMapStatus& status, int flag);
    // Draws one mark of the mark pass (alpha, GIF steps, focus scale).
    void DrawMark(CMapStatus& status, CPoiMarkObj* mark, bool focused);

    std::atomic<VLayerDataCallback> m_pfnDataCallBack{nullptr};
    CDynamicDataManager m_dataManager;
    CDynamicMapData m_arrMapData[3];
    CDynamicBaseMapData m_arrBaseMapData[3];
    CDataControl m_geoDataControl;
    std::atomic<int> m_bNeedRefresh{0};
    int m_bMaskPending = 0;
    CVString m_strFocusUid;
    // The view, and the store's scene, "ud" and "qid" texts, as the last
    // layout saw them, for hit tests on host threads (both belong to the run loop).
    int m_nHitScene = 0;
    CMapStatus m_hitStatus;
    CVString m_strHitUd;
    CVString m_strHitQid;
    CVMutex m_focusMutex;
    std::atomic<bool> m_bFocusScaleAnimating{false};
    unsigned int m_nFocusScaleStartTick = 0;
    // GL thread; OnBackGround only raises m_bGifReset, applied by the next frame.
    // Keyed by the mark's x and y times 100 and its level (no text is made per frame).
    struct GifKey {
        long long x = 0;
        long long y = 0;
        int level = 0;
        bool operator==(const GifKey& o) const { return x == o.x && y == o.y && level == o.level; }
    };
    struct GifKeyHash {
        size_t operator()(const GifKey& k) const {
            uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
            h ^= static_cast<uint64_t>(k.y) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
            h ^= static_cast<uint64_t>(static_cast<unsigned>(k.level)) + (h << 6) + (h >> 2);
            return static_cast<size_t>(h);
        }
    };
    std::unordered_map<GifKey, GIFFrameContext, GifKeyHash> m_mapGifFrameContext;
    // A context's lastTick after OnBackGround: frame 0 again when its mark is
    // drawn in that pass, else dropped at the pass's end.
    static constexpr int64_t kGifRestart = INT64_MIN;
    std::atomic<bool> m_bGifReset{false};
    // Holds the engine and texture renderer during the mark pass (GL thread).
    CPoiMarkBatch m_markRefs;
    // m_statMutex guards the reported uids (oldest first in the queue).
    CVMutex m_statMutex;
    std::set<CVString> m_setReportedUid;
    std::deque<CVString> m_queReportedUid;
    IVLogInterface* m_pLogStatistics = nullptr;
    // m_downloadMutex guards both: URLs asked for (last request tick) and
    // images finished but not yet in the group. Nothing is called under it.
    CVMutex m_downloadMutex;
    std::map<CVString, long long> m_mapImageRequest;
    std::vector<std::pair<CVString, std::shared_ptr<_tavmo_vi::VImage>>> m_arrFinishedImage;
    // Moves finished images into the image group (GL thread).
    void ApplyFinishedImages();
    std::atomic<int> m_nDownloadsEnded{0};
    bool m_bOwnLog = false;
};

}  // namespace _tavmo_framework
