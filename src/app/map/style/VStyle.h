// CVStyle: the style component ("tavmo_map_style_engine"). It holds no style
// data: every component of the process shares the one CVStyleManager and
// keeps shared references to the themes it reads: the base theme (1), the
// current theme (SetTheme's id), the navigation theme (14, held only to keep
// it loaded) and an optional custom scene consulted first while enabled.
//
// Lookups call CheckStyleInit, then read under the manager's lock held for
// reading; only CheckStyleInit, CheckNaviStyleInit and InitCustomStyle take it
// for writing, and never while a read lock of the same thread is held.
// A failed initialisation is tried again at most once a second; message
// 65289 (114, 0) is posted when the initialised state is first known and
// again each time it changes.
//
// Threads: any thread. The counts, flags and ids are atomics; the theme and
// scene references change only under the write lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/map/style/StyleInterface.h"
#include "app/map/style/StyleManager.h"
#include "app/map/style/StyleSence.h"
#include "app/map/style/StyleTheme.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VSharedLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_vi {

class CVStyle final : public IVStyleInterface {
public:
    static constexpr const char* kInterfaceId = "tavmo_map_style_engine";
    static constexpr const char* kClassId = "tavmo_map_style_0";
    enum { kInitMessageCode = 114 };
    // The least time between two failed initialisation attempts.
    static constexpr long long kInitRetryMs = 1000;

    CVStyle();
    ~CVStyle();

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int SetTheme(int id) override;
    void SetMapSence(EMAPSCENE scene) override;
    void InitResParam(const CVString& styleDirectory, const CVString& indoorDirectory, int density,
                      unsigned int number, float scale) override;
    int InitCustomStyle(const CVString& path1, const CVString& path2, int& changed) override;
    void SetCustomStyleEnable(int enable) override;
    int GetCustomStyleEnable() const override;
    bool UpdateMapStyle(int mask) override;
    void* GetResParam(unsigned int key1, unsigned int key2, EMAPDISSTYLE kind, EMAPSCENE scene) override;
    tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE scene, unsigned int level) override;
    int GetHemDataDefaultImage(unsigned char*& data, int& length) override;
    int GetDomDataDefaultImage(unsigned char*& data, int& length) override;
    void GetTextureSize(unsigned int width, unsigned int height, unsigned int* outWidth,
                        unsigned int* outHeight) override;
    int LoadXml(const CVString& name, unsigned char** out, EMAPSCENE scene) override;
    bool DecodeImageSize(const CVString& name, int& width, int& height, EMAPSCENE scene) override;
    int LoadImage(const CVString& name, std::shared_ptr<VImage>& out, EMAPSCENE scene) override;
    int LoadGIFImage(tagMapDisGifStyle* style, EMAPSCENE scene) override;
    std::shared_ptr<GIF_Loader> GetGifLoader(const CVString& name, EMAPSCENE scene) override;
    void ReleaseUnusedGIF(EMAPSCENE scene) override;
    bool LoadData(const CVString& name, std::vector<unsigned char>& out) override;
    void* GetPointDrawParam(int id) override;
    void* GetUniversalPointDrawParam(int id, int background) override;
    void* GetLabelDesParam(int id) override;
    void* GetLineDrawParam(int id) override;
    void* GetSurfaceDrawParam(int id) override;
    void* GetTextDrawParam(int id) override;
    void* GetFontDrawParam(int id) override;
    void* GetSceneDesParam(int id) override;
    void* GetModelDesParam(int id) override;
    std::string GetPatternDesParam(int id) override;
    void* GetUniversalFontDrawParam(int id) override;
    int CheckStyleInit() override;
    void PreLoadStyle() override;
    int GetMapSceneAttr() override;
    int GetMissionFiles(CVArray<CVString>& list, int start) override;
    int IsStyleInited() override;

    // Loads theme 14 with its scenes 8 and 10; 1 when held and loaded.
    int CheckNaviStyleInit();
    MapStyleSence::Type GetSenceType(EMAPSCENE scene) const {
        int e = static_cast<int>(scene);
        if (e == kStoredSence) e = m_eMapSence.load(std::memory_order_acquire);
        if (e < 2 || e > 24) return MapStyleSence::Map;
        if (e == MapStyleSence::FootMap) return MapStyleSence::Traffic;
        if (e == MapStyleSence::Traffic) return MapStyleSence::FootMap;
        return static_cast<MapStyleSence::Type>(e);
    }

private:
    // Lookups of the draw-parameter group: current theme, then base.
    void* CurrentThenBase(void* (CVStyleTheme::*get)(int), int id);
    // "By theme flag": the current theme with type, then base with type 0;
    // a type that does not follow the theme asks the base theme only.
    template <typename Ask>
    auto ByThemeFlag(MapStyleSence::Type type, Ask ask) -> decltype(ask(static_cast<CVStyleTheme*>(nullptr),
                                                                        MapStyleSence::Map));
    // Scene 25: the scene SetMapSence stored.
    static constexpr int kStoredSence = 25;
    // The custom scene while enabled, else null. Call holding the lock.
    CVStyleSence* Custom() const {
        return m_bCustomEnable.load(std::memory_order_acquire) ? m_pCustomSence.get() : nullptr;
    }
    // Scene type t (0-24) follows the theme.
    bool Follows(MapStyleSence::Type t) const { return (m_nFollowMask >> t) & 1u; }
    // CheckStyleInit as lookups call it: initialised with the wanted theme
    // current, only the manager's poll.
    int Ready();
    // Posts 65289 (114, 0) when the initialised state differs from the last posted one.
    void PostInitState(int inited);

    std::atomic<int> m_eMapSence{0};
    std::atomic<int> m_nThemeId{1};
    std::atomic<int> m_bCustomEnable{0};
    CVString m_strCustomPath1;
    CVString m_strCustomPath2;
    std::atomic<CVStyleManager*> m_pManager{nullptr};
    std::shared_ptr<CVStyleTheme> m_pBaseTheme;
    std::shared_ptr<CVStyleTheme> m_pCurTheme;
    std::shared_ptr<CVStyleTheme> m_pNaviTheme;
    std::shared_ptr<CVStyleSence> m_pCustomSence;
    std::atomic<CVSharedLock*> m_pLock{nullptr};
    std::atomic<int> m_nRefCount{0};
    std::atomic<int> m_bInited{0};
    // The current theme's id (0: none), readable without the lock.
    std::atomic<int> m_nCurThemeId{0};
    std::atomic<bool> m_bHasNavi{false};
    // Tick of the last failed attempt; -1 before the first.
    std::atomic<long long> m_nLastInitTry{-1};
    // The initialised state last posted; -1 before the first post.
    std::atomic<int> m_nPostedState{-1};
    // Serialises InitCustomStyle's path check and load (never held with the style lock).
    CVMutex m_customMutex;
    // Bit t: scene type t follows the theme (from the scene options).
    uint32_t m_nFollowMask = 0;
};

// Runs a component's CheckStyleInit on the manager's queue.
class CCheckInitTask : public CVTask {
public:
    explicit CCheckInitTask(CVStyle* style);
    ~CCheckInitTask() override;
    void Main() override;

private:
    CVStyle* m_pStyle;
};

// Runs a component's CheckNaviStyleInit on the manager's queue.
class CCheckInitNaviTask : public CVTask {
public:
    explicit CCheckInitNaviTask(CVStyle* style);
    ~CCheckInitNaviTask() override;
    void Main() override;

private:
    CVStyle* m_pStyle;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CCheckInitNaviTask;
using _tavmo_vi::CCheckInitTask;
using _tavmo_vi::CVStyle;
