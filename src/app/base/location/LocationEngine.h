// CLocationEngine: the location component behind IVLocationInterface. It
// observes every bus message and runs its CAppLocation's periodic step on
// message 17 of timer 1090.
//
// Threads: any thread; Update on the bus thread. SetLocOption one thread at
// a time.
#pragma once

#include <atomic>

#include "app/base/location/AppLocation.h"
#include "app/base/location/VLocationInterface.h"
#include "vi/vos/VMsg.h"

namespace _tavmo_framework {

class CLocationEngine : public IVLocationInterface, public _tavmo_vi::vi_map::CVMsgObserver {
public:
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int SetLocOption(CVBundle& options) override;
    int SetLocListener(LocListener listener) override;
    int GetLocInfo(CVBundle& out) override;
    int Coordinate_encryptEx(float x, float y, CVBundle& out, const CVString& type) override;
    // Stops the timer and the GPS.
    ~CLocationEngine() override;
    int Update(void* data, unsigned int message, unsigned int argument1, int argument2) override;
    // Message 17 with argument 1090 runs the periodic step. Always 0: the
    // message goes on to later observers.
    int MsgProc(unsigned int message, unsigned int argument1, int argument2);

    CAppLocation& App() { return m_app; }

    // Through IVLocationFactory and Release only.
    CLocationEngine();

private:
    std::atomic<int> m_nRef{0};
    CAppLocation m_app;
    int m_nServiceMode = 2;  // kept, not used
    int m_nScanSpan = 1000;  // ms
    int m_nLocType = 2;
};

}  // namespace _tavmo_framework
