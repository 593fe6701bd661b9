// Attaches the calling thread to the Java VM for the life of the object.
//
// Threads: an object is made and destroyed on one thread, the one it
// attaches.
#pragma once

#include "vi/vos/VThreadAttach.h"

namespace _tavmo_vi {

class CVJavaAttach {
public:
    // With want set and a VM known to JVMContainer, attaches the calling
    // thread (no attach arguments). A thread that is already attached stays
    // as it is and is not detached afterwards.
    explicit CVJavaAttach(bool want = true);
    // Detaches the thread when this object attached it.
    ~CVJavaAttach();
    CVJavaAttach(const CVJavaAttach&) = delete;
    CVJavaAttach& operator=(const CVJavaAttach&) = delete;

    bool IsAttached() const { return m_bAttached; }

private:
    void* m_pVM;  // the JavaVM this object attached to, or null
    bool m_bAttached;
};

// The same attach as the portable core's thread-attach service
// (VSetThreadAttachService), over JVMContainer's VM.
const VThreadAttachService& JavaThreadAttachService();

}  // namespace _tavmo_vi
