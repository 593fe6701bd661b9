// CVStyleManager: the process-wide owner of the style system's shared state:
// the style root and indoor directories, the screen density and display
// scale, the themes by id (held weakly), the one reader-writer lock of all
// style data, 25 reload marks, the retired scenes, a one-worker task queue
// and the repair list. It observes bus message 65289: (13, 0), (14, 0) and
// (109, 0) queue the merge of downloaded ".rs_svc" packs, (113, 0) offers
// pending repair files again.
//
// Locks, in order: m_lock (style data) before m_retiredMutex (the retired
// list, held only to append or take it out); the repair's mutex is never
// held with either. GetTheme runs under the caller's write lock; lookups hold
// m_lock for reading; ChangePath, CheckUpdate (and PollUpdate) and the
// disposal task take it for writing. CheckUpdate and PollUpdate are called
// holding no part of m_lock.
//
// A record pointer a lookup answers serves the frame that asked for it: a
// reload retires the scene and destroys it after a 3000 ms grace, so draw
// objects copy what they keep longer.
//
// Threads: host threads call Init, ChangePath, UpdateMapStyle, GetMissionFiles
// and IsExists (Init calls must not overlap); the bus thread calls Update;
// the tasks run on the manager's one worker. Never destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "app/map/style/StyleRepair.h"
#include "app/map/style/StyleSence.h"
#include "app/map/style/StyleTheme.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VSharedLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {

class CVStyleManager : public vi_map::CVMsgObserver {
public:
    enum {
        kStyleMessage = 65289,
        kThemeMerge = 13,
        kIndoorMerge = 14,
        kUniversalMerge = 109,
        kOfferPending = 113,
        kMergeDone = 1,
        kPathChanged = 2,
    };
    static constexpr int kIndoorMask = 128;
    static constexpr int kUniversalMask = 2097152;
    static constexpr int kAllButIndoorMask = -129;
    // A retired scene lives at least this long after the last offlining.
    static constexpr long long kRetireDelayMs = 3000;

    static CVStyleManager* Manager();

    // 0 when a directory is empty; a second call goes to ChangePath.
    int Init(const CVString& styleDirectory, const CVString& indoorDirectory, int density, unsigned int unused,
             float scale);
    int ChangePath(const CVString& styleDirectory, const CVString& indoorDirectory, int density, float scale);
    // Call holding m_lock for writing. Empty when the theme has no directory.
    std::shared_ptr<CVStyleTheme> GetTheme(int id);
    bool IsExists(int id);
    // Marks scene type n for reload for every bit n (0-24) of mask; false.
    bool UpdateMapStyle(int mask);
    bool IsHaveUpdated() const { return m_nMarks.load(std::memory_order_acquire) != 0; }
    // The reload mark of one scene type.
    bool IsMarked(int type) const {
        return type >= 0 && type < MapStyleSence::Count &&
               (m_nMarks.load(std::memory_order_acquire) & (1u << type)) != 0;
    }
    // Hands retired scenes older than the grace to the worker, then takes the
    // marked scene types offline; true when marks were processed.
    bool CheckUpdate() {
        if (IsHaveUpdated() || IsRetiredDue()) return ProcessUpdate();
        return false;
    }
    // CheckUpdate for the lookup path: marks are seen at once; retired scenes
    // are looked at (a clock read) once every kRetiredPollCalls calls of a
    // thread, so lookups during a grace stay as cheap as outside one.
    bool PollUpdate() {
        if (IsHaveUpdated()) return ProcessUpdate();
        if (!m_bHasRetired.load(std::memory_order_acquire)) return false;
        if (++m_tRetiredPolls < kRetiredPollCalls) return false;
        m_tRetiredPolls = 0;
        return IsRetiredDue() && ProcessUpdate();
    }
    static constexpr unsigned kRetiredPollCalls = 64;
    int GetMissionFiles(CVArray<CVString>& list, int start);
    int Update(void* pointer, unsigned int id, unsigned int first, int second) override;

    const CVString& GetStyleDir() const { return m_strStyleDir; }
    const CVString& GetIndoorDir() const { return m_strIndoorDir; }
    int GetDensity() const { return m_nDensity; }
    float GetScale() const { return m_fScale; }
    CVSharedLock& GetLock() { return m_lock; }
    CVSerialQueue& GetTaskQueue() { return m_taskQueue; }
    CVStyleRepair& GetRepair() { return m_repair; }
    bool IsInitialised() const { return m_bInit; }

    // The merges of the tasks, over the packs of scene types 0-24 (with and
    // without "diff") of every "mode_" directory of dir; true when one moved.
    static bool MergeThemePacks(const CVString& dir);
    // The pack of one scene type in dir; true when it moved.
    static bool MergePack(const CVString& dir, const CVString& packName);

private:
    CVStyleManager();
    ~CVStyleManager() override;
    // CheckUpdate past its first look.
    bool ProcessUpdate();
    // Retired scenes wait and the grace since the last offlining has passed.
    bool IsRetiredDue() const {
        return m_bHasRetired.load(std::memory_order_acquire) &&
               V_GetTickCountLL() - m_nLastOfflineTime.load(std::memory_order_acquire) > kRetireDelayMs;
    }
    // The calling thread's PollUpdate calls since it last looked at the clock.
    static inline thread_local unsigned m_tRetiredPolls = 0;

    static CVStyleManager* m_gManager;
    static std::once_flag m_gOnceFlag;

    bool m_bInit = false;
    int m_nDensity = 0;
    float m_fScale = 1.0f;
    CVString m_strStyleDir;
    CVString m_strIndoorDir;
    CVSharedLock m_lock;
    // Bit n: scene type n is marked for reload.
    static constexpr uint32_t kAllMarks = (1u << MapStyleSence::Count) - 1u;
    std::atomic<uint32_t> m_nMarks{0};
    CVSerialQueue m_taskQueue;
    std::unordered_map<int, std::weak_ptr<CVStyleTheme>> m_themes;
    CVStyleRepair m_repair;
    std::atomic<long long> m_nLastOfflineTime{0};
    std::mutex m_retiredMutex;
    std::vector<CVStyleSence*> m_retired;
    std::atomic<bool> m_bHasRetired{false};  // m_retired is not empty (set and cleared under m_retiredMutex)
    std::atomic<bool> m_bTakingOffline{false};  // a thread is in ProcessUpdate's marked part
};

// Merges the theme packs of the style root, marks all scene types but 7 and
// posts (13, 1).
class CMergeResFileTask : public CVTask {
public:
    explicit CMergeResFileTask(const CVString& styleDir) : m_strStyleDir(styleDir) {}
    void Main() override;

private:
    CVString m_strStyleDir;
};

// Merges the indoor pack, marks scene type 7 and posts (14, 1).
class CMergeIDRResFileTask : public CVTask {
public:
    explicit CMergeIDRResFileTask(const CVString& indoorDir) : m_strIndoorDir(indoorDir) {}
    void Main() override;

private:
    CVString m_strIndoorDir;
};

// Merges the universal pack, marks scene type 21 and posts (109, 1).
class CMergeUniverResFileTask : public CVTask {
public:
    explicit CMergeUniverResFileTask(const CVString& styleDir) : m_strStyleDir(styleDir) {}
    void Main() override;

private:
    CVString m_strStyleDir;
};

// The start-up merge of the theme and indoor packs; posts (13, 1) only when a
// pack moved, and marks nothing.
class CCheckMergeAllResFileTask : public CVTask {
public:
    CCheckMergeAllResFileTask(const CVString& styleDir, const CVString& indoorDir)
        : m_strStyleDir(styleDir), m_strIndoorDir(indoorDir) {}
    void Main() override;

private:
    CVString m_strStyleDir;
    CVString m_strIndoorDir;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CCheckMergeAllResFileTask;
using _tavmo_vi::CMergeIDRResFileTask;
using _tavmo_vi::CMergeResFileTask;
using _tavmo_vi::CMergeUniverResFileTask;
using _tavmo_vi::CVStyleManager;
