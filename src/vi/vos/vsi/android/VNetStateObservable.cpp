#include "vi/vos/vsi/android/VNetStateObservable.h"

#include <android/log.h>

#include <mutex>
#include <utility>

namespace _tavmo_vi {

namespace {
constexpr unsigned int kLockMs = 3000;
std::once_flag gCreateOnce;

void Notify() {
    CVNetStateObservable* o = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(kLockMs)) return;
    std::vector<std::shared_ptr<CVObserver>> observers = o->snapshot();
    CVNetStateObservable::Unlock();
    for (const std::shared_ptr<CVObserver>& observer : observers) {
        if (observer) observer->update();
    }
}
}  // namespace

CVNetStateObservable* CVNetStateObservable::_instance = nullptr;
CVMutex CVNetStateObservable::sInstanceMutex;

void CVObservable::push(std::shared_ptr<CVObserver> observer) { m_head = new Node{std::move(observer), m_head}; }

void CVObservable::addObserver(CVObserver* observer) {
    push(std::shared_ptr<CVObserver>(observer, [](CVObserver*) {}));  // the caller's
}

void CVObservable::adoptObserver(CVObserver* observer) { push(std::shared_ptr<CVObserver>(observer)); }

void CVObservable::deleteObserver(CVObserver* observer) {
    for (Node** link = &m_head; *link; link = &(*link)->next) {
        if ((*link)->observer.get() == observer) {
            Node* gone = *link;
            *link = gone->next;
            delete gone;
            return;
        }
    }
}

void CVObservable::deleteAllObervers() {
    while (m_head) {
        Node* gone = m_head;
        m_head = gone->next;
        delete gone;
    }
}

void CVObservable::notifyObservers() {
    for (const std::shared_ptr<CVObserver>& observer : snapshot()) {
        if (observer) observer->update();
    }
}

std::vector<std::shared_ptr<CVObserver>> CVObservable::snapshot() const {
    std::vector<std::shared_ptr<CVObserver>> out;
    for (Node* n = m_head; n; n = n->next) out.push_back(n->observer);
    return out;
}

bool CVObservable::hasObserver(const CVObserver* observer) const {
    for (Node* n = m_head; n; n = n->next) {
        if (n->observer.get() == observer) return true;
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
