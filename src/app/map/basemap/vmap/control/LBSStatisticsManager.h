// CLBSStatisticsManager: the usage statistics poster of one map controller:
// a map-load report when the controller is initialised and a feature report
// when the indoor base map is switched on, each one GET request that nobody
// reads the reply of.
//
// Reports are off until the host enables them (SetUsageStatsEnabled) and go
// only to the service hosts it sets (empty by default): https, or http on
// loopback. A feature report without a signature is not sent. Addresses are
// never logged with their query.
//
// Threads: Init and UnInit by the controller (host thread, destructor);
// PostStatInfo from host threads or the map run loop. m_lock guards the
// held set and is released before any call out; the settings lock is a
// leaf. A send keeps the set it took (the pool reference and the lent
// client): a second Init or UnInit meanwhile gives them back only once the
// send is done.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {
class CVHttpClient;
}
}  // namespace _tavmo_vi
namespace _tavmo_framework {
class IVCommonMemCacheInterface;
class IVHttpClientPoolInterface;
}  // namespace _tavmo_framework

enum EN_STATINFO_TYPE : int { STATINFO_CUSTOMMAP = 0, STATINFO_INDOORMAP = 1 };

class CLBSStatisticsManager {
public:
    static constexpr const char* kMapLoadPath = "/imap/sdk/tj?qt=vmap";
    static constexpr const char* kFeaturePath = "/sdkproxy/lbs_androidsdk/statistics/v1/";
    static constexpr unsigned int kTimeOutMs = 10000;

    CLBSStatisticsManager() = default;
    virtual ~CLBSStatisticsManager() = default;
    CLBSStatisticsManager(const CLBSStatisticsManager&) = delete;
    CLBSStatisticsManager& operator=(const CLBSStatisticsManager&) = delete;

    // Takes the pool, a client from it (10 s time-out) and the common
    // parameter cache; a missing one is skipped.
    void Init();
    // Releases the cache; returns the client and releases the pool when both
    // exist.
    void UnInit();
    // The map-load report.
    virtual void PostStatInfo();
    // The feature report: "qt=custommap" (0), "qt=indoormap" (1), "qt=" else.
    virtual void PostStatInfo(EN_STATINFO_TYPE type);

    // Process-wide settings: reports on (non-zero) or off (0, the default);
    // the hosts of the map client service and the SDK proxy service, as
    // "https://host[:port]" ("http://" only on loopback), empty by default.
    static void SetUsageStatsEnabled(int enabled);
    static int IsUsageStatsEnabled();
    static void SetServiceHosts(const CVString& mapHost, const CVString& sdkHost);

    // Whether host is a usable service host (see SetServiceHosts).
    static bool IsAcceptedHost(const CVString& host);

    // Tests: called on the sending thread once a send has taken its client,
    // before the request is made (null: none).
    void SetSendHookForTest(std::function<void()> hook);

private:
    // The report's address when reports are on and the host accepted; else
    // false.
    static bool Address(bool mapHost, CVString& out);
    void Send(CVString& url);

    struct Held {
        _tavmo_framework::IVCommonMemCacheInterface* cache = nullptr;
        _tavmo_framework::IVHttpClientPoolInterface* pool = nullptr;
        _tavmo_vi::vi_map::CVHttpClient* client = nullptr;
    };
    using HeldRef = std::shared_ptr<const Held>;
    // The set as one shared reference: the last holder drops it (outside
    // m_lock) with Drop.
    static HeldRef Share(const Held& held);
    // Replaces the held set; the former one.
    HeldRef Swap(HeldRef next);
    // Releases the cache; returns the client and releases the pool when
    // both exist.
    static void Drop(const Held& held);
    // The cache with a reference the caller drops, or null.
    _tavmo_framework::IVCommonMemCacheInterface* RetainCache();

    std::mutex m_lock;
    HeldRef m_held;  // m_lock
    std::function<void()> m_sendHookForTest;  // m_lock
};
