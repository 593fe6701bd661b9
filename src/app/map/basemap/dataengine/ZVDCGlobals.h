// Process-wide values of the data configuration that the tile model and the
// data engines read: the data format version of the online block packages,
// whether the user's city records name offline data, and the screen type.
//
// Threads: each value is one atomic word; any thread may read or set it.
#pragma once

#include <atomic>

namespace _tavmo_framework {

// 4000 at start; 2000 or 4000 from the version file or a format notice.
extern std::atomic<int> g_FormatVersion;
// 0 at start; 1 once the offline source finds offline data in the city records.
extern std::atomic<int> g_bHasOffPackage;

class CZVDCPhone {
public:
    // 1 (low density) at start, 2 for a dense screen.
    static int GetScreenType() { return s_iPhoneScreensType.load(std::memory_order_relaxed); }
    static int SetScreenType(int type) {
        s_iPhoneScreensType.store(type, std::memory_order_relaxed);
        return 1;
    }

private:
    static std::atomic<int> s_iPhoneScreensType;
};

}  // namespace _tavmo_framework
