// CLogManager: the usage-record manager. Its record and head utilities:
// the shape of one record, the head's validity, and the cleaning of records
// before they leave the device.
//
// Threads: any thread (the utilities keep no state).
#pragma once

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CLogManager {
public:
    // Clears record and fills it from one AddLog call: "tm" (seconds, with the
    // milliseconds as fraction), "lt", "lv", "net", "act", the cache's
    // "abtest", "sesid", "rolde" and "resid" when set (cache may be null),
    // and "ActParam" (the parameters' own "ActParam" bundle when they hold
    // one) when parameters were given. 1.
    static int BuildRecord(IVCommonMemCacheInterface* cache, _ELogType type, _ELogLevel level, long long timeMs,
                           const CVString& net, const CVString& action, const CVBundle* parameters,
                           CVBundle& record);
    // 1 when head holds "pd", "os", "sv", "ov", "sw", "sh", "mb", "ver",
    // "cuid" and a non-empty string "channel"; the valid head then carries
    // "channel" as "ch" and loses "path" and "test_url". An invalid head is
    // left as it was.
    static int IsHeadInfoValid(CVBundle& head);
    // 1 when both heads hold the same string "sv".
    static int CompareFileHead(const CVBundle& a, const CVBundle& b);
    // Drops "lv" from every record. 1.
    static int RemoveNoUseKey(CVArray<CVBundle>& records);
};

}  // namespace _tavmo_framework
