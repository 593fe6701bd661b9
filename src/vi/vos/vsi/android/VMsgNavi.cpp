#include "vi/vos/vsi/android/VMsgNavi.h"

#include <mutex>
#include <new>

#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VJavaAttach.h"

namespace _tavmo_vi {
namespace vi_navi {

namespace {

const char kModule[] = "vi/vos/vsi/VMsg";
const char kPath[] = "vi/vos/vsi/android/VMsgNavi";
const char kInvalid[] = "Error: invalid paramters";
const char kNotInitialized[] = "Error: not initialized";
const char kJavaClass[] = "com/tavmo/navisdk/vi/VMsg";
const char kJavaMethod[] = "postMessage";
const char kJavaSignature[] = "(IIJ)V";
const jint kJniVersion = 0x10004;

const unsigned short kRelayLockName[] = {'V', 'M', 's', 'g', 'M', 'u', 't', 'e', 'x', 0};

// Serialises GlobalInit and GlobalUnInit.
std::mutex& StartStopMutex() {
    static std::mutex m;
    return m;
}

bool ValidId(unsigned int id) { return id >= VMSG_NAVI_FIRST_ID; }

// Relay lock held: entries removed during a delivery are unlinked once the
// outermost delivery is over.
void RemoveEntry(VMsgRelay& r, int i) {
    V_ASSERT_LOCK_HELD(r.lock);
    if (r.delivering > 0) {
        r.observers[i].observer = nullptr;
        r.removed = true;
    } else {
        r.observers.RemoveAt(i);
    }
}

// Relay lock held.
void Compact(VMsgRelay& r) {
    V_ASSERT_LOCK_HELD(r.lock);
    if (!r.removed) return;
    for (int i = r.observers.GetSize() - 1; i >= 0; --i) {
        if (!r.observers[i].observer) r.observers.RemoveAt(i);
    }
    r.removed = false;
}

}  // namespace

CVMsg::PostDeque& CVMsg::s_PostMsgDeque = *new CVMsg::PostDeque();
CVMutex& CVMsg::s_PostMsgMutex = *new CVMutex();
CVEvent& CVMsg::s_PostMsgWorkEvent = *new CVEvent();
CVEvent& CVMsg::s_PostMsgInitEvent = *new CVEvent();
CVEvent& CVMsg::s_PostMsgUninitEvent = *new CVEvent();
CVThread& CVMsg::s_PostMsgThread = *new CVThread();
std::atomic<int> CVMsg::s_StopFlag{1};
std::atomic<VMsgRelay*> CVMsg::m_hMsg{nullptr};

CVMsgObserver::~CVMsgObserver() { CVMsg::DetachAllMsgsObserver(this); }

// ---------------------------------------------------------------- Java bridge

namespace {

bool InitEnvOf(VMsgRelay* r) {
    if (!r) return false;
    r->vm = JVMContainer::GetJVM();
    if (!r->vm) return false;
    JNIEnv* env = nullptr;
    if (r->vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK || !env) return false;
    // The application loader finds the class from any thread; the thread's
    // own loader is the fallback.
    jclass local = JVMContainer::FindClass(env, kJavaClass);
    if (!local) {
        env->ExceptionClear();
        local = env->FindClass(kJavaClass);
    }
    if (!local) {
        env->ExceptionClear();
        CVLog::Log(kLogError, "VMsg: class %s not found", kJavaClass);
        return false;
    }
    r->cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!r->cls) return false;
    r->method = GetStaticMethodID(env, r->cls, kJavaMethod, kJavaSignature);
    if (!r->method) CVLog::Log(kLogError, "VMsg: %s.%s%s not found", kJavaClass, kJavaMethod, kJavaSignature);
    return r->method != nullptr;
}

void UnInitEnvOf(VMsgRelay* r) {
    if (!r) return;
    if (r->vm && r->cls) {
        JNIEnv* env = nullptr;
        if (r->vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK && env) {
            env->DeleteGlobalRef(r->cls);
        } else {
            CVJavaAttach attach(true);
            if (attach.IsAttached() && r->vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK && env)
                env->DeleteGlobalRef(r->cls);
        }
    }
    r->cls = nullptr;
    r->vm = nullptr;
    r->method = nullptr;
}

}  // namespace

bool VMsg_JNI_InitEnv() { return InitEnvOf(CVMsg::m_hMsg.load(std::memory_order_acquire)); }

void VMsg_JNI_UnInitEnv() { UnInitEnvOf(CVMsg::m_hMsg.load(std::memory_order_acquire)); }

namespace {

// A Java exception thrown by the host is reported and cleared here: the
// thread goes on making JNI calls.
bool CallJava(JNIEnv* env, VMsgRelay* r, unsigned int id, unsigned int arg, long value) {
    if (!env || !r->cls || !r->method) return false;
    env->CallStaticVoidMethod(r->cls, r->method, static_cast<jint>(id), static_cast<jint>(arg),
                              static_cast<jlong>(value));
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        CVLog::Log(kLogWarn, "VMsg: %s.%s threw for message %u", kJavaClass, kJavaMethod, id);
        return false;
    }
    return true;
}

}  // namespace

bool VMsg_JNI_PostMessage_int(unsigned int id, unsigned int arg, long value) {
    VMsgRelay* r = CVMsg::m_hMsg.load(std::memory_order_acquire);
    if (!r || !r->vm) return false;
    JNIEnv* env = nullptr;
    jint rc = r->vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
    if (rc == JNI_EDETACHED) {
        if (r->vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return false;
        bool called = CallJava(env, r, id, arg, value);
        r->vm->DetachCurrentThread();
        return called;
    }
    if (rc != JNI_OK) return false;
    return CallJava(env, r, id, arg, value);
}

bool VMsg_JNI_PostMessage(unsigned int id, unsigned int arg, void* /*data*/) {
    return VMsg_JNI_PostMessage_int(id, arg, 0);
}

// ---------------------------------------------------------------- observers

bool DispatchVMsgToObservers(unsigned int id, unsigned int arg, void* data) {
    if (id <= VMSG_NAVI_ALL_MESSAGES) return false;
    VMsgRelay* r = CVMsg::m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    ++r->delivering;
    bool called = false;
    // Observers attached during the delivery miss it.
    const int count = r->observers.GetSize();
    for (int i = 0; i < count; ++i) {
        const _VMsgCmdIDObserverPair_t e = r->observers[i];
        if (!e.observer || (e.id != id && e.id != VMSG_NAVI_ALL_MESSAGES)) continue;
        called = true;
        if (e.observer->Update(id, arg, data) != 0) break;
    }
    if (--r->delivering == 0) Compact(*r);
    return called;
}

bool CVMsg::AttachMsgObserver(unsigned int id, CVMsgObserver* observer) {
    if (!observer || id <= VMSG_NAVI_ALL_MESSAGES) return false;
    VMsgRelay* r = m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    for (int i = 0; i < r->observers.GetSize(); ++i) {
        const _VMsgCmdIDObserverPair_t& e = r->observers[i];
        if (e.observer == observer && (e.id == id || e.id == VMSG_NAVI_ALL_MESSAGES)) return false;
    }
    _VMsgCmdIDObserverPair_t entry = {observer, id};
    return r->observers.Add(entry) >= 0;
}

bool CVMsg::AttachAllMsgsObserver(CVMsgObserver* observer) {
    if (!observer) return false;
    VMsgRelay* r = m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    for (int i = r->observers.GetSize() - 1; i >= 0; --i) {
        if (r->observers[i].observer == observer) RemoveEntry(*r, i);
    }
    _VMsgCmdIDObserverPair_t entry = {observer, static_cast<unsigned int>(VMSG_NAVI_ALL_MESSAGES)};
    return r->observers.Add(entry) >= 0;
}

bool CVMsg::DetachMsgObserver(unsigned int id, CVMsgObserver* observer) {
    if (!observer || id <= VMSG_NAVI_ALL_MESSAGES) return false;
    VMsgRelay* r = m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    for (int i = 0; i < r->observers.GetSize(); ++i) {
        const _VMsgCmdIDObserverPair_t& e = r->observers[i];
        if (e.observer == observer && e.id == id) {
            RemoveEntry(*r, i);
            return true;
        }
    }
    return false;
}

bool CVMsg::DetachAllMsgsObserver(CVMsgObserver* observer) {
    if (!observer) return false;
    VMsgRelay* r = m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    bool removed = false;
    for (int i = r->observers.GetSize() - 1; i >= 0; --i) {
        if (r->observers[i].observer == observer) {
            RemoveEntry(*r, i);
            removed = true;
        }
    }
    return removed;
}

bool CVMsg::RemoveAllMsgObserver() {
    VMsgRelay* r = m_hMsg.load(std::memory_order_acquire);
    if (!r) return false;
    CVMutexLock lock(r->lock);
    if (r->delivering > 0) {
        for (int i = 0; i < r->observers.GetSize(); ++i) r->observers[i].observer = nullptr;
        r->removed = true;
    } else {
        r->observers.RemoveAll();
    }
    return true;
}

// ---------------------------------------------------------------- messages

bool CVMsg::SendMessage(unsigned int id, unsigned int arg, void* data) {
    if (id <= VMSG_NAVI_ALL_MESSAGES) return false;
    return DispatchVMsgToObservers(id, arg, data);
}

bool CVMsg::Queue(unsigned int id, unsigned int arg, intptr_t data) {
    _VMsg_Post_Message_t entry = {id, arg, data};
    {
        CVMutexLock lock(s_PostMsgMutex);
        if (!lock.IsLocked()) return false;
        try {
            s_PostMsgDeque.push_back(entry);
        } catch (const std::bad_alloc&) {
            CVLog::Log(kLogError, "VMsg: out of memory, message %u dropped", id);
            return false;
        }
    }
    s_PostMsgWorkEvent.SetEvent();
    return true;
}

namespace {

// A valid id and a started relay; otherwise the last error names the
// caller's check (invalidLine / uninitLine).
bool CanPost(unsigned int id, int invalidLine, int uninitLine) {
    if (!ValidId(id)) {
        CVException::SetLastError(kInvalid, kModule, kPath, invalidLine);
        return false;
    }
    if (!CVMsg::m_hMsg.load(std::memory_order_acquire)) {
        CVException::SetLastError(kNotInitialized, kModule, kPath, uninitLine);
        return false;
    }
    return true;
}

}  // namespace

bool CVMsg::PostMessage(unsigned int id, unsigned int arg, int value) {
    if (!CanPost(id, 432, 439)) return false;
    if (id > VMSG_NAVI_LAST_NATIVE_ID) return VMsg_JNI_PostMessage_int(id, arg, value);
    return Queue(id, arg, value);
}

bool CVMsg::PostMessage(unsigned int id, unsigned int arg, void* data) {
    if (!CanPost(id, 463, 470)) return false;
    if (id > VMSG_NAVI_LAST_NATIVE_ID) return VMsg_JNI_PostMessage(id, arg, data);
    return Queue(id, arg, reinterpret_cast<intptr_t>(data));
}

bool CVMsg::PostMessageAsync(unsigned int id, unsigned int arg, int value) {
    if (!CanPost(id, 492, 499)) return false;
    return Queue(id, arg, value);
}

bool CVMsg::PostMessageAsync(unsigned int id, unsigned int arg, void* data) {
    if (!CanPost(id, 512, 519)) return false;
    return Queue(id, arg, reinterpret_cast<intptr_t>(data));
}

size_t CVMsg::PendingCount() {
    if (!s_PostMsgMutex.GetHandle()) return 0;
    CVMutexLock lock(s_PostMsgMutex);
    return s_PostMsgDeque.size();
}

// ---------------------------------------------------------------- post thread

unsigned int CVMsg::DispatchPostMessage(void*) {
    // Attached for its whole life: Java-bound messages leave from here.
    CVJavaAttach attach(true);
    s_PostMsgInitEvent.SetEvent();
    while (!s_StopFlag.load()) {
        s_PostMsgWorkEvent.Wait();
        if (s_StopFlag.load()) break;
        for (;;) {
            _VMsg_Post_Message_t entry{};
            bool have = false;
            s_PostMsgMutex.Lock();
            if (!s_PostMsgDeque.empty()) {
                entry = s_PostMsgDeque.front();
                s_PostMsgDeque.pop_front();
                have = true;
            }
            bool more = !s_PostMsgDeque.empty();
            s_PostMsgMutex.Unlock();
            if (have && static_cast<int>(entry.id) != VMSG_NAVI_SKIPPED_ID) {
                if (entry.id <= VMSG_NAVI_LAST_NATIVE_ID) {
                    DispatchVMsgToObservers(entry.id, entry.arg, reinterpret_cast<void*>(entry.data));
                } else {
                    VMsg_JNI_PostMessage_int(entry.id, entry.arg, static_cast<long>(entry.data));
                }
            }
            if (!more || s_StopFlag.load()) break;
        }
    }
    s_PostMsgUninitEvent.SetEvent();
    return 0;
}

// ---------------------------------------------------------------- life cycle

bool CVMsg::IsInitialized() { return m_hMsg.load(std::memory_order_acquire) != nullptr; }

namespace {

void FreeRelay(VMsgRelay* r) {
    if (!r) return;
    r->~VMsgRelay();
    CVMem::Deallocate(r);
}

}  // namespace

bool CVMsg::GlobalInit() {
    std::lock_guard<std::mutex> guard(StartStopMutex());
    if (m_hMsg.load(std::memory_order_acquire)) return true;

    void* block = CVMem::Allocate(sizeof(VMsgRelay), __FILE__, __LINE__);
    if (!block) return false;
    VMsgRelay* r = new (block) VMsgRelay();
    r->lock.Create(kRelayLockName, 1);
    if (!InitEnvOf(r)) {
        UnInitEnvOf(r);
        FreeRelay(r);
        return false;
    }

    s_PostMsgMutex.Create("VMsgPostMsgMutex", 1);
    s_PostMsgWorkEvent.CreateEvent(1, "VMsgPostEvent");
    s_PostMsgInitEvent.CreateEvent(1);
    s_PostMsgUninitEvent.CreateEvent(1);
    s_StopFlag.store(0);
    if (!s_PostMsgThread.GetHandle()) {
        if (!s_PostMsgThread.CreateThread(&CVMsg::DispatchPostMessage, nullptr, 0)) {
            CVLog::Log(kLogInfo, "VMsg.GlobalInit() init PostMessage thread failed");
            s_StopFlag.store(1);
            UnInitEnvOf(r);
            FreeRelay(r);
            return false;
        }
        s_PostMsgInitEvent.Wait();
    }
    // Published last: nothing is queued before the thread is there.
    m_hMsg.store(r, std::memory_order_release);
    return true;
}

void CVMsg::GlobalUnInit() {
    std::lock_guard<std::mutex> guard(StartStopMutex());
    // The post thread goes first: it may be delivering through the record.
    if (!s_StopFlag.load()) {
        s_StopFlag.store(1);
        s_PostMsgWorkEvent.SetEvent();
        s_PostMsgUninitEvent.Wait();
        s_PostMsgThread.Join();
        s_PostMsgWorkEvent.CloseEvent();
        s_PostMsgUninitEvent.CloseEvent();
        s_PostMsgInitEvent.CloseEvent();
    }
    VMsgRelay* r = m_hMsg.exchange(nullptr);
    if (!r) return;
    if (s_PostMsgMutex.GetHandle()) {
        CVMutexLock lock(s_PostMsgMutex);
        s_PostMsgDeque.clear();
    }
    UnInitEnvOf(r);
    FreeRelay(r);
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
