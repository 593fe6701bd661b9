#include "app/map/style/VStyle.h"

#include <utility>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {

namespace {

// Only ever set: one navigation preload per process.
std::atomic<bool> g_bNaviPreloaded{false};

class ReadGuard {
public:
    explicit ReadGuard(CVSharedLock* lock) : m_lock(lock) { m_lock->ReadLock(); }
    ~ReadGuard() { m_lock->ReadUnlock(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    CVSharedLock* m_lock;
};

}  // namespace

CVStyle::CVStyle() {
    m_customMutex.Create();
    for (int t = 0; t < MapStyleSence::Count; ++t) {
        if (GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(t))->bFollowTheme) m_nFollowMask |= 1u << t;
    }
}

CVStyle::~CVStyle() {
    m_bCustomEnable.store(0);
    m_pManager.store(nullptr);
    m_pLock.store(nullptr);
    m_bInited.store(0);
}

VHRESULT CVStyle::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != kInterfaceId) return V_E_NOTIMPL;
    AddRef();
    *out = this;
    return V_S_OK;
}

int CVStyle::AddRef() { return m_nRefCount.fetch_add(1, std::memory_order_acq_rel) + 1; }

int CVStyle::Release() {
    const int left = m_nRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) VDelete(this);
    return left;
}

int CVStyle::SetTheme(int id) {
    if (id == m_nThemeId.load(std::memory_order_acquire)) return 1;
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    if (!manager || !manager->IsExists(id)) return 0;
    m_nThemeId.store(id, std::memory_order_release);
    return 1;
}

void CVStyle::SetMapSence(EMAPSCENE scene) { m_eMapSence.store(static_cast<int>(scene), std::memory_order_release); }

int CVStyle::GetMapSceneAttr() {
    const int theme = m_nThemeId.load(std::memory_order_acquire);
    const int scene = m_eMapSence.load(std::memory_order_acquire);
    if (theme == 1 && (scene == 22 || scene == 23)) return 4;
    if (scene == 3) return 6;
    if (scene == 4) return 7;
    switch (theme) {
        case 14:
            return 1;
        case 3:
            return 3;
        case 6:
            return 5;
        default:
            return 0;
    }
}

void CVStyle::InitResParam(const CVString& styleDirectory, const CVString& indoorDirectory, int density,
                           unsigned int number, float scale) {
    CVStyleManager* manager = CVStyleManager::Manager();
    if (!manager) return;
    m_pLock.store(&manager->GetLock(), std::memory_order_release);
    m_pManager.store(manager, std::memory_order_release);
    if (styleDirectory.IsEmpty() || indoorDirectory.IsEmpty()) return;
    manager->Init(styleDirectory, indoorDirectory, density, number, scale);
    manager->GetTaskQueue().PushTask(std::make_shared<CCheckInitTask>(this), nullptr);
}

void CVStyle::PostInitState(int inited) {
    int posted = m_nPostedState.load(std::memory_order_acquire);
    while (posted != inited) {
        if (m_nPostedState.compare_exchange_weak(posted, inited, std::memory_order_acq_rel)) {
            vi_map::CVMsg::PostMessage(CVStyleManager::kStyleMessage, kInitMessageCode, 0, nullptr);
            return;
        }
    }
}

int CVStyle::CheckStyleInit() {
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    if (!manager) return 0;
    CVSharedLock* lock = m_pLock.load(std::memory_order_acquire);
    if (!m_bInited.load(std::memory_order_acquire)) {
        const long long now = V_GetTickCountLL();
        const long long last = m_nLastInitTry.load(std::memory_order_acquire);
        if (last >= 0 && now - last < kInitRetryMs) return 0;
        lock->WriteLock();
        int inited = m_bInited.load(std::memory_order_acquire);
        if (!inited) {
            m_pBaseTheme = manager->GetTheme(1);
            if (m_pBaseTheme) {
                if (m_nThemeId.load(std::memory_order_acquire) == 1) {
                    m_pCurTheme = m_pBaseTheme;
                    m_pBaseTheme->CheckLoad(MapStyleSence::Map);
                } else {
                    m_pCurTheme = manager->GetTheme(m_nThemeId.load(std::memory_order_acquire));
                    if (!m_pCurTheme) {
                        m_nThemeId.store(1, std::memory_order_release);
                        m_pCurTheme = m_pBaseTheme;
                    }
                }
            }
            m_nCurThemeId.store(m_pCurTheme ? m_pCurTheme->GetThemeId() : 0, std::memory_order_release);
            inited = m_pCurTheme && m_pBaseTheme ? 1 : 0;
            m_nLastInitTry.store(inited ? -1 : now, std::memory_order_release);
            m_bInited.store(inited, std::memory_order_release);
        }
        lock->WriteUnlock();
        PostInitState(inited);
        if (!inited) return 0;
    }

    const int wanted = m_nThemeId.load(std::memory_order_acquire);
    if (m_nCurThemeId.load(std::memory_order_acquire) != wanted) {
        std::shared_ptr<CVStyleTheme> dropped;
        lock->WriteLock();
        const int id = m_nThemeId.load(std::memory_order_acquire);
        if (m_pCurTheme && id != m_pCurTheme->GetThemeId()) {
            std::shared_ptr<CVStyleTheme> candidate = id == 1 ? m_pBaseTheme : manager->GetTheme(id);
            if (candidate) {
                dropped = std::move(m_pCurTheme);
                m_pCurTheme = std::move(candidate);
                m_nCurThemeId.store(id, std::memory_order_release);
            } else {
                m_nThemeId.store(m_pCurTheme->GetThemeId(), std::memory_order_release);
            }
        }
        lock->WriteUnlock();
    }

    manager->PollUpdate();
    return m_bInited.load(std::memory_order_acquire);
}

inline int CVStyle::Ready() {
    if (m_bInited.load(std::memory_order_acquire) &&
        m_nCurThemeId.load(std::memory_order_acquire) == m_nThemeId.load(std::memory_order_acquire)) {
        m_pManager.load(std::memory_order_acquire)->PollUpdate();
        return 1;
    }
    return CheckStyleInit();
}

int CVStyle::IsStyleInited() { return m_bInited.load(std::memory_order_acquire); }

void CVStyle::PreLoadStyle() {
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    if (!manager || m_bHasNavi.load(std::memory_order_acquire)) return;
    if (g_bNaviPreloaded.exchange(true, std::memory_order_acq_rel)) return;
    manager->GetTaskQueue().PushTask(std::make_shared<CCheckInitNaviTask>(this), nullptr);
}

int CVStyle::CheckNaviStyleInit() {
    if (m_bHasNavi.load(std::memory_order_acquire)) return 1;
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    if (!manager) return 0;
    CVSharedLock* lock = m_pLock.load(std::memory_order_acquire);
    lock->WriteLock();
    if (!m_pNaviTheme) m_pNaviTheme = manager->GetTheme(14);
    CVStyleTheme* navi = m_pNaviTheme.get();
    m_bHasNavi.store(navi != nullptr, std::memory_order_release);
    lock->WriteUnlock();
    if (!navi) return 0;
    // Loaded as lookups load: under the read lock, so no offlining overlaps.
    ReadGuard guard(lock);
    const int day = navi->CheckLoad(MapStyleSence::Day);
    const int overview = navi->CheckLoad(MapStyleSence::MapViewAllDay);
    return day || overview ? 1 : 0;
}

int CVStyle::InitCustomStyle(const CVString& path1, const CVString& path2, int& changed) {
    changed = 0;
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    if (!manager) return 0;
    CVMutexLock serial(m_customMutex);
    if (path1 == m_strCustomPath1 && path2 == m_strCustomPath2) return 1;
    CVStyleSence* raw = VNew<CVStyleSence>(1, __FILE__, __LINE__, MapStyleSence::Map);
    if (!raw) return 0;
    std::shared_ptr<CVStyleSence> sence(raw, [](CVStyleSence* s) { VDelete(s); });
    if (!sence->Load(path1, path2, manager->GetScale(), manager->GetDensity())) return 0;
    changed = 1;
    m_strCustomPath1 = path1;
    m_strCustomPath2 = path2;
    CVSharedLock* lock = m_pLock.load(std::memory_order_acquire);
    lock->WriteLock();
    m_pCustomSence.swap(sence);
    lock->WriteUnlock();
    return 1;
}

void CVStyle::SetCustomStyleEnable(int enable) { m_bCustomEnable.store(enable, std::memory_order_release); }

int CVStyle::GetCustomStyleEnable() const { return m_bCustomEnable.load(std::memory_order_acquire); }

bool CVStyle::UpdateMapStyle(int mask) {
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    return manager ? manager->UpdateMapStyle(mask) : false;
}

int CVStyle::GetMissionFiles(CVArray<CVString>& list, int start) {
    CVStyleManager* manager = m_pManager.load(std::memory_order_acquire);
    return manager ? manager->GetMissionFiles(list, start) : 0;
}

void CVStyle::GetTextureSize(unsigned int width, unsigned int height, unsigned int* outWidth,
                             unsigned int* outHeight) {
    if (outWidth) *outWidth = V_NextPowerOfTwo(width);
    if (outHeight) *outHeight = V_NextPowerOfTwo(height);
}

void* CVStyle::GetResParam(unsigned int key1, unsigned int key2, EMAPDISSTYLE kind, EMAPSCENE scene) {
    if (!Ready()) return nullptr;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    const bool follow = Follows(type);
    if (follow) {
        if (CVStyleSence* custom = Custom()) {
            int found = 1;
            return custom->GetResParam(key1, key2, kind, found, 0);
        }
    }
    MapStyleSence::Type outType = MapStyleSence::Map;
    int more = 1;
    if (!follow) return m_pBaseTheme ? m_pBaseTheme->GetResParam(key1, key2, kind, type, outType, more, 0) : nullptr;
    if (!m_pCurTheme) return nullptr;
    void* record = m_pCurTheme->GetResParam(key1, key2, kind, type, outType, more, 0);
    if (record || !more || !m_pBaseTheme || m_pBaseTheme == m_pCurTheme) return record;
    MapStyleSence::Type baseOut = MapStyleSence::Map;
    return m_pBaseTheme->GetResParam(key1, key2, kind, outType, baseOut, more, 0);
}

tagCOLOR4F CVStyle::GetBackGroundColorByLevel(EMAPSCENE scene, unsigned int level) {
    tagCOLOR4F colour = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!Ready()) return colour;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) {
        if (custom->GetBackgroundColorByLevel(level, colour)) return colour;
    }
    if (m_pCurTheme) colour = m_pCurTheme->GetBackgroundColorByLevel(type, level);
    return colour;
}

void* CVStyle::CurrentThenBase(void* (CVStyleTheme::*get)(int), int id) {
    if (!Ready()) return nullptr;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (!m_pCurTheme) return nullptr;
    void* record = (m_pCurTheme.get()->*get)(id);
    if (!record && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) record = (m_pBaseTheme.get()->*get)(id);
    return record;
}

void* CVStyle::GetPointDrawParam(int id) { return CurrentThenBase(&CVStyleTheme::GetPointDrawParam, id); }
void* CVStyle::GetLabelDesParam(int id) { return CurrentThenBase(&CVStyleTheme::GetLabelDesParam, id); }
void* CVStyle::GetLineDrawParam(int id) { return CurrentThenBase(&CVStyleTheme::GetLineDrawParam, id); }
void* CVStyle::GetSurfaceDrawParam(int id) { return CurrentThenBase(&CVStyleTheme::GetSurfaceDrawParam, id); }
void* CVStyle::GetTextDrawParam(int id) { return CurrentThenBase(&CVStyleTheme::GetTextDrawParam, id); }
void* CVStyle::GetFontDrawParam(int id) { return CurrentThenBase(&CVStyleTheme::GetFontDrawParam, id); }
void* CVStyle::GetSceneDesParam(int id) { return CurrentThenBase(&CVStyleTheme::GetSceneDesParam, id); }
void* CVStyle::GetModelDesParam(int id) { return CurrentThenBase(&CVStyleTheme::GetModelDesParam, id); }

void* CVStyle::GetUniversalFontDrawParam(int id) {
    if (!Ready()) return nullptr;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (!m_pCurTheme) return nullptr;
    void* record = m_pCurTheme->GetUniversalFontDrawParam(id);
    if (!record && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) record = m_pBaseTheme->GetFontDrawParam(id);
    return record;
}

void* CVStyle::GetUniversalPointDrawParam(int id, int background) {
    if (!Ready()) return nullptr;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    return m_pCurTheme ? m_pCurTheme->GetUniversalPointDrawParam(id, background) : nullptr;
}

std::string CVStyle::GetPatternDesParam(int id) {
    if (!Ready()) return std::string();
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (!m_pCurTheme) return std::string();
    std::string pattern = m_pCurTheme->GetPatternDesParam(id);
    if (pattern.empty() && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) pattern = m_pBaseTheme->GetPatternDesParam(id);
    return pattern;
}

int CVStyle::GetHemDataDefaultImage(unsigned char*& data, int& length) {
    if (!Ready()) return 0;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (!m_pCurTheme) return 0;
    int result = m_pCurTheme->GetHemDataDefaultImage(data, length);
    if (!result && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) result = m_pBaseTheme->GetHemDataDefaultImage(data, length);
    return result;
}

int CVStyle::GetDomDataDefaultImage(unsigned char*& data, int& length) {
    if (!Ready()) return 0;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (!m_pCurTheme) return 0;
    int result = m_pCurTheme->GetDomDataDefaultImage(data, length);
    if (!result && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) result = m_pBaseTheme->GetDomDataDefaultImage(data, length);
    return result;
}

template <typename Ask>
auto CVStyle::ByThemeFlag(MapStyleSence::Type type, Ask ask)
    -> decltype(ask(static_cast<CVStyleTheme*>(nullptr), MapStyleSence::Map)) {
    using Result = decltype(ask(static_cast<CVStyleTheme*>(nullptr), MapStyleSence::Map));
    if (!Follows(type)) return m_pBaseTheme ? ask(m_pBaseTheme.get(), type) : Result();
    Result result = m_pCurTheme ? ask(m_pCurTheme.get(), type) : Result();
    if (!result && m_pBaseTheme && m_pBaseTheme != m_pCurTheme) result = ask(m_pBaseTheme.get(), MapStyleSence::Map);
    return result;
}

int CVStyle::LoadXml(const CVString& name, unsigned char** out, EMAPSCENE scene) {
    if (!Ready()) return 0;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    return ByThemeFlag(type, [&](CVStyleTheme* t, MapStyleSence::Type at) { return t->LoadXml(name, at, out); });
}

bool CVStyle::DecodeImageSize(const CVString& name, int& width, int& height, EMAPSCENE scene) {
    if (!Ready()) return false;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    return ByThemeFlag(type, [&](CVStyleTheme* t, MapStyleSence::Type at) {
        return t->DecodeImageSize(name, width, height, at) != 0;
    });
}

int CVStyle::LoadImage(const CVString& name, std::shared_ptr<VImage>& out, EMAPSCENE scene) {
    if (!Ready()) return 0;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) {
        if (custom->LoadImage(name, out)) return 1;
    }
    return ByThemeFlag(type, [&](CVStyleTheme* t, MapStyleSence::Type at) { return t->LoadImage(name, at, out); })
               ? 1
               : 0;
}

int CVStyle::LoadGIFImage(tagMapDisGifStyle* style, EMAPSCENE scene) {
    if (!Ready()) return 0;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) {
        const int result = custom->LoadGIFImage(style);
        if (result) return result;
    }
    return ByThemeFlag(type, [&](CVStyleTheme* t, MapStyleSence::Type at) { return t->LoadGIFImage(style, at); });
}

std::shared_ptr<GIF_Loader> CVStyle::GetGifLoader(const CVString& name, EMAPSCENE scene) {
    if (!CheckStyleInit() || name.IsEmpty()) return std::shared_ptr<GIF_Loader>();
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) {
        std::shared_ptr<GIF_Loader> loader = custom->GetGifLoader(name);
        if (loader) return loader;
    }
    return ByThemeFlag(type, [&](CVStyleTheme* t, MapStyleSence::Type at) { return t->GetGifLoader(name, at); });
}

void CVStyle::ReleaseUnusedGIF(EMAPSCENE scene) {
    if (!Ready()) return;
    const MapStyleSence::Type type = GetSenceType(scene);
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) custom->ReleaseUnusedGIF();
    CVStyleTheme* theme = Follows(type) ? m_pCurTheme.get() : m_pBaseTheme.get();
    if (theme) theme->ReleaseUnusedGIF(type);
}

bool CVStyle::LoadData(const CVString& name, std::vector<unsigned char>& out) {
    if (!Ready()) return false;
    ReadGuard guard(m_pLock.load(std::memory_order_acquire));
    if (CVStyleSence* custom = Custom()) {
        if (custom->LoadData(name, out)) return true;
    }
    if (m_pCurTheme && m_pCurTheme->LoadData(name, MapStyleSence::Map, out)) return true;
    return m_pBaseTheme && m_pBaseTheme != m_pCurTheme && m_pBaseTheme->LoadData(name, MapStyleSence::Map, out);
}

CCheckInitTask::CCheckInitTask(CVStyle* style) : m_pStyle(style) { m_pStyle->AddRef(); }

CCheckInitTask::~CCheckInitTask() { m_pStyle->Release(); }

void CCheckInitTask::Main() { m_pStyle->CheckStyleInit(); }

CCheckInitNaviTask::CCheckInitNaviTask(CVStyle* style) : m_pStyle(style) { m_pStyle->AddRef(); }

CCheckInitNaviTask::~CCheckInitNaviTask() { m_pStyle->Release(); }

void CCheckInitNaviTask::Main() { m_pStyle->CheckNaviStyleInit(); }

}  // namespace _tavmo_vi

VHRESULT IVStyleFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVStyle::kInterfaceId) return V_E_NOTIMPL;
    CVStyle* style = VNew<CVStyle>(1, __FILE__, __LINE__);
    if (!style) return V_E_NOTIMPL;
    const VHRESULT status = style->QueryInterface(iid, out);
    if (status != V_S_OK) {
        VDelete(style);
        *out = nullptr;
    }
    return status;
}
