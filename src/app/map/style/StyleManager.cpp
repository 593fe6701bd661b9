#include "app/map/style/StyleManager.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "app/map/style/ResPackFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

CVStyleManager* CVStyleManager::m_gManager = nullptr;
std::once_flag CVStyleManager::m_gOnceFlag;

CVStyleManager* CVStyleManager::Manager() {
    // Never destroyed: placement over a CVMem block (the constructor is private).
    std::call_once(m_gOnceFlag, [] {
        void* block = CVMem::Allocate(sizeof(CVStyleManager), __FILE__, __LINE__);
        if (block) m_gManager = new (block) CVStyleManager();
        // Its worker runs tasks that read the scene tables and names made at
        // start-up; stop it at exit before those are destroyed.
        if (m_gManager) std::atexit([] { m_gManager->m_taskQueue.Exit(); });
    });
    return m_gManager;
}

CVStyleManager::CVStyleManager() : m_taskQueue(false), m_themes(10) {
}

CVStyleManager::~CVStyleManager() {
    vi_map::CVMsg::DetachAllMsgsObserver(this);
    m_taskQueue.Exit();
}

int CVStyleManager::Init(const CVString& styleDirectory, const CVString& indoorDirectory, int density, unsigned int,
                         float scale) {
    if (styleDirectory.IsEmpty() || indoorDirectory.IsEmpty()) return 0;
    if (m_bInit) return ChangePath(styleDirectory, indoorDirectory, density, scale);
    m_strStyleDir = styleDirectory;
    m_strIndoorDir = indoorDirectory;
    m_fScale = scale;
    m_nDensity = density;
    vi_map::CVMsg::AttachMsgObserver(kStyleMessage, this);
    m_taskQueue.PushTask(std::make_shared<CCheckMergeAllResFileTask>(styleDirectory, indoorDirectory), nullptr);
    m_bInit = true;
    return 1;
}

int CVStyleManager::ChangePath(const CVString& styleDirectory, const CVString& indoorDirectory, int density,
                               float scale) {
    if (styleDirectory == m_strStyleDir && indoorDirectory == m_strIndoorDir) {
        m_nDensity = density;
        m_fScale = scale;
        return 1;
    }
    // The new directories take effect for themes set up from now on; themes
    // still held elsewhere keep the directory they were made with.
    std::unordered_map<int, std::weak_ptr<CVStyleTheme>> dropped;
    m_lock.WriteLock();
    m_strStyleDir = styleDirectory;
    m_strIndoorDir = indoorDirectory;
    m_nDensity = density;
    m_fScale = scale;
    dropped.swap(m_themes);
    m_lock.WriteUnlock();
    vi_map::CVMsg::PostMessage(kStyleMessage, kThemeMerge, kPathChanged, nullptr);
    return 1;
}

std::shared_ptr<CVStyleTheme> CVStyleManager::GetTheme(int id) {
    auto it = m_themes.find(id);
    if (it != m_themes.end()) {
        std::shared_ptr<CVStyleTheme> theme = it->second.lock();
        if (theme) return theme;
    }
    CVStyleTheme* raw = VNew<CVStyleTheme>(1, __FILE__, __LINE__);
    if (!raw) return std::shared_ptr<CVStyleTheme>();
    std::shared_ptr<CVStyleTheme> theme(raw, [](CVStyleTheme* t) { VDelete(t); });
    if (!theme->Init(this, id)) return std::shared_ptr<CVStyleTheme>();
    m_themes[id] = theme;
    return theme;
}

bool CVStyleManager::IsExists(int id) { return CVStyleTheme::IsExists(m_strStyleDir, id) != 0; }

bool CVStyleManager::UpdateMapStyle(int mask) {
    m_nMarks.fetch_or(static_cast<uint32_t>(mask) & kAllMarks, std::memory_order_acq_rel);
    return false;
}

bool CVStyleManager::ProcessUpdate() {
    std::vector<CVStyleSence*> expired;
    if (IsRetiredDue()) {
        std::lock_guard<std::mutex> lock(m_retiredMutex);
        if (!m_retired.empty() && IsRetiredDue()) {
            expired.swap(m_retired);
            m_bHasRetired.store(false, std::memory_order_release);
        }
    }
    if (!expired.empty()) {
        // Destroyed under the write lock: no lookup is inside a retired scene.
        CVSharedLock* lock = &m_lock;
        m_taskQueue.PushTask(std::make_shared<CVTaskFn>(std::string(),
                                                        [lock, expired]() {
                                                            lock->WriteLock();
                                                            for (CVStyleSence* s : expired) VDelete(s);
                                                            lock->WriteUnlock();
                                                        }),
                             nullptr);
    }
    if (!IsHaveUpdated()) return false;
    // One thread takes the marks offline; the others do not queue behind it
    // for the write lock, their lookups simply read before or after it.
    if (m_bTakingOffline.exchange(true, std::memory_order_acquire)) return false;
    m_lock.WriteLock();
    if (!IsHaveUpdated()) {
        m_lock.WriteUnlock();
        m_bTakingOffline.store(false, std::memory_order_release);
        return false;
    }
    for (int t = 0; t < MapStyleSence::Count; ++t) {
        const uint32_t bit = 1u << t;
        if (!(m_nMarks.fetch_and(~bit, std::memory_order_acq_rel) & bit)) continue;
        std::vector<CVStyleSence*> removed;
        for (auto& entry : m_themes) {
            std::shared_ptr<CVStyleTheme> theme = entry.second.lock();
            if (!theme) continue;
            m_nLastOfflineTime.store(V_GetTickCountLL(), std::memory_order_release);
            CVStyleSence* sence = theme->OfflineSence(static_cast<MapStyleSence::Type>(t));
            if (sence) removed.push_back(sence);
        }
        if (!removed.empty()) {
            std::lock_guard<std::mutex> lock(m_retiredMutex);
            m_retired.insert(m_retired.end(), removed.begin(), removed.end());
            m_bHasRetired.store(true, std::memory_order_release);
        }
    }
    m_lock.WriteUnlock();
    m_bTakingOffline.store(false, std::memory_order_release);
    return true;
}

int CVStyleManager::GetMissionFiles(CVArray<CVString>& list, int start) {
    m_repair.GetFiles(list, start);
    return list.GetSize();
}

int CVStyleManager::Update(void*, unsigned int id, unsigned int first, int second) {
    if (id != kStyleMessage || second != 0) return 0;
    if (first != kThemeMerge && first != kIndoorMerge && first != kUniversalMerge && first != kOfferPending)
        return 0;
    if (first == kOfferPending) {
        m_repair.OfferPending();
        return 1;
    }
    // ChangePath replaces the directories under the write lock.
    m_lock.ReadLock();
    const CVString styleDir = m_strStyleDir;
    const CVString indoorDir = m_strIndoorDir;
    m_lock.ReadUnlock();
    std::shared_ptr<CVTask> task;
    if (first == kThemeMerge) task = std::make_shared<CMergeResFileTask>(styleDir);
    if (first == kIndoorMerge) task = std::make_shared<CMergeIDRResFileTask>(indoorDir);
    if (first == kUniversalMerge) task = std::make_shared<CMergeUniverResFileTask>(styleDir);
    m_taskQueue.PushTask(std::move(task), nullptr);
    return 1;
}

bool CVStyleManager::MergePack(const CVString& dir, const CVString& packName) {
    const CVString base = dir + packName;
    const CVString svc = base + s_mapStyleResFileNameExt_Svc;
    if (!CVFile::IsFileExist(svc)) return false;
    // A copy the download never verified (left by a crash) is not taken.
    if (!CResPackFile::CheckDigest(svc)) {
        CVString text("style pack digest mismatch, not merged: ");
        text += svc;
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", &text);
        return false;
    }
    return CResPackFile::Merger2RsFiles(base + s_mapStyleResFileNameExt, svc, base + s_mapStyleResFileNameExt_New) ==
           1;
}

bool CVStyleManager::MergeThemePacks(const CVString& dir) {
    bool merged = false;
    CVArray<CVString> names;
    CVFile::GetSubDirs(dir, names);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (names[i].Find(CVString("mode_")) != 0) continue;
        const CVString themeDir = dir + names[i] + CVString("/");
        for (int t = 0; t < MapStyleSence::Count; ++t) {
            if (MergePack(themeDir, GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(t))->strPackName))
                merged = true;
        }
        for (int t = 0; t < MapStyleSence::Count; ++t) {
            const CVString diff = GetMapStyleSenceOption(static_cast<MapStyleSence::Type>(t))->strPackName +
                                  s_mapStyleResExtendName;
            if (MergePack(themeDir, diff)) merged = true;
        }
    }
    return merged;
}

void CMergeResFileTask::Main() {
    CVStyleManager::MergeThemePacks(m_strStyleDir);
    CVStyleManager::Manager()->UpdateMapStyle(CVStyleManager::kAllButIndoorMask);
    vi_map::CVMsg::PostMessage(CVStyleManager::kStyleMessage, CVStyleManager::kThemeMerge, CVStyleManager::kMergeDone,
                               nullptr);
}

void CMergeIDRResFileTask::Main() {
    CVStyleManager::MergePack(m_strIndoorDir, GetMapStyleSenceOption(MapStyleSence::IndoorMap)->strPackName);
    CVStyleManager::Manager()->UpdateMapStyle(CVStyleManager::kIndoorMask);
    vi_map::CVMsg::PostMessage(CVStyleManager::kStyleMessage, CVStyleManager::kIndoorMerge,
                               CVStyleManager::kMergeDone, nullptr);
}

void CMergeUniverResFileTask::Main() {
    CVStyleManager::MergePack(m_strStyleDir, GetMapStyleSenceOption(MapStyleSence::Universal)->strPackName);
    CVStyleManager::Manager()->UpdateMapStyle(CVStyleManager::kUniversalMask);
    vi_map::CVMsg::PostMessage(CVStyleManager::kStyleMessage, CVStyleManager::kUniversalMerge,
                               CVStyleManager::kMergeDone, nullptr);
}

void CCheckMergeAllResFileTask::Main() {
    bool merged = CVStyleManager::MergeThemePacks(m_strStyleDir);
    if (CVStyleManager::MergePack(m_strIndoorDir, GetMapStyleSenceOption(MapStyleSence::IndoorMap)->strPackName))
        merged = true;
    if (merged) {
        vi_map::CVMsg::PostMessage(CVStyleManager::kStyleMessage, CVStyleManager::kThemeMerge,
                                   CVStyleManager::kMergeDone, nullptr);
    }
}

}  // namespace _tavmo_vi
