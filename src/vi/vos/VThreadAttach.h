// Attaches the calling thread to the host's Java VM for the life of the
// object, through the attach service that the Android adapters install at
// library load (vsi/android/VAndroidLoad.h). Without a service, or when the
// service cannot attach, nothing happens and IsAttached answers false. A
// thread that was attached already stays attached afterwards.
//
// The portable core reaches the VM only through this seam, so that it never
// includes the adapters: run loops attach for the whole Run, queue workers
// when their queue asks for it.
//
// Threads: an object is made and destroyed on one thread, the one it
// attaches. VSetThreadAttachService: any thread; the service it names must
// outlive every thread that may attach (a static object).
#pragma once

namespace _tavmo_vi {

struct VThreadAttachService {
    // Attaches the calling thread; true when the thread is attached after
    // the call, *detach true when this call attached it.
    bool (*attach)(bool* detach);
    // Detaches the calling thread (only after attach set *detach).
    void (*detach)();
};

// Installs the service (null: none).
void VSetThreadAttachService(const VThreadAttachService* service);

class CVThreadAttach {
public:
    // With want set, attaches through the installed service.
    explicit CVThreadAttach(bool want = true);
    // Detaches when the constructor attached.
    ~CVThreadAttach();
    CVThreadAttach(const CVThreadAttach&) = delete;
    CVThreadAttach& operator=(const CVThreadAttach&) = delete;

    bool IsAttached() const { return m_bAttached; }

private:
    void (*m_detach)();  // set when the constructor attached the thread
    bool m_bAttached;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVThreadAttach;
using _tavmo_vi::VSetThreadAttachService;
using _tavmo_vi::VThreadAttachService;
