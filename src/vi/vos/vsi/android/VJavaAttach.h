// Attaches the calling thread to the Java VM for the life of the object.
#pragma once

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

}  // namespace _tavmo_vi
