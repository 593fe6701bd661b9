// Threads: any thread (the observable's list is guarded by its own lock).
//
// Network-change notices: the Java device classes call their native
// onNetworkStateChanged at each connectivity change, and every registered
// observer's update() runs on that Java thread, most recently added first,
// on a copy of the list taken under the observable's lock and called after it
// is released: a callback may register or unregister (a removal during a
// notice takes effect from the next one). The device services'
// SetNetworkChangedCallback functions register observers (VDeviceAPI.h,
// VDeviceAPINavi.h).
#pragma once

#include <jni.h>

#include <memory>
#include <vector>

#include "vi/vos/VLock.h"

namespace _tavmo_vi {

class CVObserver {
public:
    virtual void update() = 0;
    virtual ~CVObserver() = default;
};

// Singly linked list of observers, newest at the head. Observers added with
// adoptObserver are owned and deleted once removed and no notice holds them;
// addObserver's are not.
class CVObservable {
public:
    virtual void addObserver(CVObserver* observer);
    // Removes the first node (from the head) holding observer.
    virtual void deleteObserver(CVObserver* observer);
    virtual void deleteAllObervers();
    // Calls update() on the observers of a copy of the list (see snapshot).
    virtual void notifyObservers();
    void adoptObserver(CVObserver* observer);
    // Whether observer is in the list.
    bool hasObserver(const CVObserver* observer) const;
    // The observers, newest first, each kept alive by the copy.
    std::vector<std::shared_ptr<CVObserver>> snapshot() const;
    virtual ~CVObservable();

private:
    struct Node {
        std::shared_ptr<CVObserver> observer;
        Node* next;
    };
    void push(std::shared_ptr<CVObserver> observer);
    Node* m_head = nullptr;
};

// Calls one function at each notice.
class CVNetStateObserver : public CVObserver {
public:
    explicit CVNetStateObserver(void (*callback)()) : m_callback(callback) {}
    void update() override;
    ~CVNetStateObserver() override = default;

private:
    void (*m_callback)();
};

// The process-wide observable of network changes, created once on first use.
class CVNetStateObservable : public CVObservable {
public:
    static CVNetStateObservable* getInstance();
    // Non-zero when the lock was taken within timeoutMs.
    static int Lock(unsigned int timeoutMs);
    static void Unlock();

private:
    static CVNetStateObservable* _instance;
    static CVMutex sInstanceMutex;
};

}  // namespace _tavmo_vi

extern "C" {
JNIEXPORT void JNICALL Java_com_tavmo_vi_VDeviceAPI_onNetworkStateChanged(JNIEnv* env, jclass cls);
JNIEXPORT void JNICALL Java_com_tavmo_navisdk_vi_VDeviceAPI_onNetworkStateChanged(JNIEnv* env, jclass cls);
}
