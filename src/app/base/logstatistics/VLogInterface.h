// The log statistics component "tavmo_base_logstatistics_0": its interface,
// the usage-log types, levels and upload types every producer of usage
// records shares. Producers hold an IVLogInterface from the registry and
// call AddLog; records of a type outside the table below are refused.
//
// Threads: any thread.
#pragma once

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

using _tavmo_vi::CVBundle;

inline constexpr char kLogStatisticsClassId[] = "tavmo_base_logstatistics_0";
inline constexpr char kLogStatisticsInterfaceId[] = "tavmo_base_log_statistics_control";

// Usage-log types. A group (or alias) code stands for several types in
// filter and strategy calls; a record always carries a single type.
enum _ELogType : int {
    LOG_GROUP_1000 = 1000,  // 1100, 1200, 1300
    LOG_TYPE_1100 = 1100,   // long-link exception reports of the host bridge
    LOG_TYPE_1200 = 1200,   // upload-redirect notices, dynamic map layer
    LOG_TYPE_1300 = 1300,   // always accepted and always timely
    LOG_GROUP_2000 = 2000,  // 2110 and the 2200 group; switches the performance monitor
    LOG_ALIAS_2100 = 2100,  // 2110 in filter and strategy calls
    LOG_TYPE_2110 = 2110,
    LOG_GROUP_2200 = 2200,  // 2210, 2220, 2230, 2240
    LOG_TYPE_2210 = 2210,   // performance monitor aggregates
    LOG_TYPE_2220 = 2220,
    LOG_TYPE_2230 = 2230,
    LOG_TYPE_2240 = 2240,  // long-link logins
    LOG_TYPE_2250 = 2250,
    LOG_TYPE_2260 = 2260,
    LOG_TYPE_2270 = 2270,  // offline map import
    LOG_TYPE_2280 = 2280,  // monitor records of the platform layer
    LOG_TYPE_2290 = 2290,
    LOG_TYPE_3000 = 3000,
};

enum _ELogLevel : int {
    LOG_LEVEL_1 = 1,
    LOG_LEVEL_2 = 2,
};

enum _ELogUploadType : int {
    LOG_UPLOAD_NORMAL = 1,        // in a data file posted over HTTP
    LOG_UPLOAD_TIMELY = 2,        // over the long link, with the head
    LOG_UPLOAD_TIMELY_LIGHT = 3,  // as 2; sent alone it carries only the head's version
};

// Sees every accepted record's action and parameters (may be null), on the
// log worker thread.
typedef int (*ZAVELogCallBack)(void* userData, const CVString& action, const CVBundle* parameters);

// Slots in this order; the implementing class adds its destructor after them.
class IVLogInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // Start-up from the parameter cache's "logstatistics" bundle.
    virtual int Init() { return 0; }
    virtual int Init(const CVString& /*path*/, const CVBundle& /*params*/) { return 0; }
    // Writes the in-memory lists to their files.
    virtual int Save() { return 0; }
    // Queues one record (time in ms); 1 before the record is looked at.
    virtual int AddLog(_ELogType /*type*/, _ELogLevel /*level*/, long long /*timeMs*/, const CVString& /*net*/,
                       const CVString& /*action*/, const CVBundle* /*parameters*/, int /*offline*/) {
        return 0;
    }
    virtual int SetZAVELogCallBack(ZAVELogCallBack /*callback*/, void* /*userData*/) { return 0; }

protected:
    ~IVLogInterface() = default;
};

}  // namespace _tavmo_framework
