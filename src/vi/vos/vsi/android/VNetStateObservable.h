// Threads: any thread (the observable's list is guarded by its own lock).
//
// Network-change notices: the Java device classes call their native
// onNetworkStateChanged at each connectivity change, and every registered
// observer's update() runs on that Java thread, most recently added first,
// with the observable's lock held (a callback must not register or
// unregister). The device services' SetNetworkChangedCallback functions
// register observers (VDeviceAPI.h, VDeviceAPINavi.h).
#pragma once

#include <jni.h>

#include "vi/vos/VLock.h"

namespace _tavmo_vi {

class CVObserver {
public:
    virtual void update() = 0;
    virtual ~CVObserver() = default;
};

// Singly linked list of observers, newest at the head. Observers added with
// adoptObserver are owned and deleted when removed; addObserver's are not.
class CVObservable {
public:
    virtual void addObserver(CVObserver* observer);
    // Removes the first node (from the head) holding observer.
    virtual void deleteObserver(CVObserver* observer);
    virtual void deleteAllObervers();
    virtual void notifyObservers();
    void adoptObserver(CVObserver* observer);
    // Whether observer is in the list.
    bool hasObserver(const CVObserver* observer) const;
    virtual ~CVObservable();

private:
    struct Node {
        CVObserver* observer;
        Node* next;
        bool owned;
    };
    void push(CVObserver* observer, bool owned);
    static void release(Node* node);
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
