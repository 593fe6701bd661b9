#include "vi/vos/vsi/android/VNetStateObservable.h"

#include <android/log.h>

#include <mutex>

namespace _tavmo_vi {

namespace {
constexpr unsigned int kLockMs = 3000;
std::once_flag gCreateOnce;

void Notify() {
    CVNetStateObservable* o = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(kLockMs)) return;
    o->notifyObservers();
    CVNetStateObservable::Unlock();
}
}  // namespace

CVNetStateObservable* CVNetStateObservable::_instance = nullptr;
CVMutex CVNetStateObservable::sInstanceMutex;

void CVObservable::push(CVObserver* observer, bool owned) { m_head = new Node{observer, m_head, owned}; }

void CVObservable::release(Node* node) {
    if (node->owned) delete node->observer;
    delete node;
}

void CVObservable::addObserver(CVObserver* observer) { push(observer, false); }

void CVObservable::adoptObserver(CVObserver* observer) { push(observer, true); }

void CVObservable::deleteObserver(CVObserver* observer) {
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        if ((*link)->observer == observer) {
            Node* gone = *link;
            *link = gone->next;
            release(gone);
            return;
        }
    }
}

void CVObservable::deleteAllObervers() {
    while (m_head) {
        Node* gone = m_head;
        m_head = gone->next;
        release(gone);
    }
}

void CVObservable::notifyObservers() {
    for (Node* n = m_head; n; n = n->next) {
        if (n->observer) n->observer->update();
    }
}

bool CVObservable::hasObserver(const CVObserver* observer) const {
    for (Node* n = m_head; n; n = n->next) {
        if (n->observer == observer) return true;
    }
    return false;
}

CVObservable::~CVObservable() { deleteAllObervers(); }

void CVNetStateObserver::update() {
    __android_log_print(ANDROID_LOG_DEBUG, "CVUtilsTelephony", "update");
    if (m_callback) m_callback();
}

CVNetStateObservable* CVNetStateObservable::getInstance() {
    std::call_once(gCreateOnce, [] {
        sInstanceMutex.Create(nullptr, 1);
        _instance = new CVNetStateObservable();
    });
    return _instance;
}

int CVNetStateObservable::Lock(unsigned int timeoutMs) { return sInstanceMutex.Lock(timeoutMs); }

void CVNetStateObservable::Unlock() { sInstanceMutex.Unlock(); }

}  // namespace _tavmo_vi

extern "C" {
JNIEXPORT void JNICALL Java_com_tavmo_vi_VDeviceAPI_onNetworkStateChanged(JNIEnv*, jclass) { _tavmo_vi::Notify(); }
JNIEXPORT void JNICALL Java_com_tavmo_navisdk_vi_VDeviceAPI_onNetworkStateChanged(JNIEnv*, jclass) {
    _tavmo_vi::Notify();
}
}
