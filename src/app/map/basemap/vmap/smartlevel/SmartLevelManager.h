// SmartLevelManager: the process-wide smart scale-level table. The plane is
// cut into square cells of the grid parameter; each cell's table file
// ("X_<n>Y_<n>.rs_svc" in the manager's folder, ".rs_seg" while it
// downloads) lists per level the pairs of finer squares at which that level
// applies. GetScaleLevel answers from the cell's table, loading the file on
// first use and downloading a missing one in the background ("smart_level/?"
// of the vector service, request type 112); until then it answers -1. The
// controller's GetScaleLevel reaches it through the getter init installs.
//
// Downloads: one at a time, in the order asked, each bound to its request
// id (replies of other ids are ignored); a cell is asked once while its
// download waits or runs. Only statuses 200 and 206 store. A cell whose
// download failed or whose file was refused is asked again 30 s later at
// the earliest.
//
// The folder lies in the host's data root beside other data: only table
// files are ever deleted from it.
//
// Threads: GetScaleLevel on host threads, init and UpdateVersion on the
// offline data's threads, Update on the HTTP client's thread. One mutex
// (a standard mutex) guards everything below it; it is a leaf lock:
// requests are sent and cancelled after it is released.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/util/roaring/VRoaringPair.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

using _tavmo_vi::CVString;

class SmartLevelManager : public _tavmo_vi::vi_map::CVHttpEventObserver, public IVScaleLevelTable {
public:
    static constexpr int kRequestType = 112;
    static constexpr int kMissionType = 56;
    static constexpr long long kRetryMs = 30000;
    static constexpr unsigned kEventData = 1002;
    static constexpr unsigned kEventDone = 1003;

    // The one manager, created on first call; never destroyed. Null when it
    // could not be made.
    static SmartLevelManager* GetInstance();

    // Keeps the folder (created when missing), the grid parameter and the
    // table version, sets the HTTP client up and installs the manager as the
    // controllers' table: 1; 0 for an empty folder (nothing changes).
    int init(CVString directory, int gridParameter, int version);
    // Keeps the new grid parameter and version, forgets every table, stops
    // the downloads and deletes the table files of the folder.
    void UpdateVersion(int gridParameter, int version);
    // The level of (x, y), or -1 (no table yet, none applies, unconfigured).
    int GetScaleLevel(int x, int y) override;

    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

    CVString GetDirectory();
    int GetParameterVersion();
    int GetDataVersion();

    // "X_<x / grid>Y_<y / grid>", unsigned 32-bit quotients.
    static std::string CellKey(int x, int y, unsigned grid);
    // The two quotients in one word (the tables' key).
    static uint64_t CellId(int x, int y, unsigned grid) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(x) / grid) << 32) | (static_cast<uint32_t>(y) / grid);
    }
    // The level of the first entry (divisor > 0) whose bitmap holds
    // (x / divisor, y / divisor); -1 for none.
    static int findLevelInRoaringMap(int x, int y, std::vector<_tavmo_vi::RoaringMap>& table);
    // Whether name is a table file ("X_<digits>Y_<digits>.rs_svc" or ".rs_seg").
    static bool IsTableFile(const CVString& name);

    // For tests: downloads waiting or running, cells loaded, the running
    // download's request id (0: none), the client.
    int PendingDownloads();
    int LoadedCells();
    unsigned RunningRequest();
    _tavmo_vi::vi_map::CVHttpClient* Client() const { return m_pClient; }

    SmartLevelManager(const SmartLevelManager&) = delete;
    SmartLevelManager& operator=(const SmartLevelManager&) = delete;

private:
    SmartLevelManager();
    ~SmartLevelManager() override = default;

    struct Download {
        std::string key;
        CVString url;
        unsigned id = 0;
        // Of a version given up: its reply stores nothing.
        bool stale = false;
    };

    // Under m_mutex: the base address of the service, empty without a host.
    static CVString BaseAddress();
    // Under m_mutex: starts the first waiting download when none runs; the
    // URL and id to send, or false.
    bool NextLocked(CVString& url, unsigned& id);
    void Send(const CVString& url, unsigned id);
    // The running download of id ended badly: its cell waits kRetryMs.
    void Fail(unsigned id);
    int RstProc(unsigned event, void* data, int length, unsigned id);

    std::mutex m_mutex;
    CVString m_strDirectory;
    _tavmo_vi::vi_map::CVHttpClient* m_pClient = nullptr;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    IVCommonMemCacheInterface* m_pParams = nullptr;
    bool m_bObserving = false;
    unsigned m_nRequest = 0;
    unsigned m_nGrid = 0;
    int m_nVersion = 0;
    std::unordered_map<uint64_t, std::vector<_tavmo_vi::RoaringMap>> m_tables;
    // The running download (id 0: none) and those waiting.
    Download m_running;
    std::deque<Download> m_waiting;
    // Cells whose last download or file failed, with when.
    std::map<std::string, long long> m_failedAt;
};

}  // namespace _tavmo_framework

using _tavmo_framework::SmartLevelManager;
