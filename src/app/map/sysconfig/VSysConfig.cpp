#include "app/map/sysconfig/VSysConfig.h"

#include <mutex>
#include <new>

#include "app/comserver/VComServer.h"
#include "app/map/sysconfig/SysConfigMan.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

CVSysConfig* CVSysConfig::m_gSysConfig = nullptr;

namespace {

// Guards m_gSysConfig, the making of the store and the last Release.
std::mutex& InstanceLock() {
    static std::mutex* lock = new std::mutex();  // never destroyed: a Release may run at exit
    return *lock;
}

}  // namespace

VHRESULT IVSysConfigFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != kSysConfigInterfaceId) return _tavmo_vi::V_E_NOTIMPL;
    return CVSysConfig::QueryInstance(iid, out);
}

CVSysConfig* CVSysConfig::InstanceLocked() {
    if (!m_gSysConfig) {
        void* block = VALLOC(sizeof(CVSysConfig));
        if (block) m_gSysConfig = new (block) CVSysConfig();
    }
    return m_gSysConfig;
}

CVSysConfig* CVSysConfig::GetInstance() {
    std::lock_guard<std::mutex> lk(InstanceLock());
    return InstanceLocked();
}

VHRESULT CVSysConfig::QueryInstance(const CVString& iid, void** out) {
    std::lock_guard<std::mutex> lk(InstanceLock());
    CVSysConfig* store = InstanceLocked();
    if (!store) return _tavmo_vi::V_E_NOTIMPL;
    return store->QueryInterface(iid, out);
}

CVSysConfig::CVSysConfig() {
    m_mutex.Create("sysconfig", 1);
    // Registered once per process; a second store finds it there.
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), IVDataStorageFactory::CreateInstance);
    void* storage = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &storage) == _tavmo_vi::V_S_OK) {
        m_pStorage = static_cast<IVDataStorageInterface*>(storage);
    }
}

CVSysConfig::~CVSysConfig() {
    Save();
    CVMutexLock lk(m_mutex);
    if (m_pStorage) m_pStorage->Release();
    m_pStorage = nullptr;
}

void CVSysConfig::Destroy() {
    this->~CVSysConfig();
    VFREE(this);
}

VHRESULT CVSysConfig::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kSysConfigInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVSysConfigInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CVSysConfig::AddRef() { return ++m_refs; }

int CVSysConfig::Release() {
    std::lock_guard<std::mutex> lk(InstanceLock());
    int refs = m_refs.load();
    if (refs <= 0) return 0;
    refs = --m_refs;
    if (refs == 0) {
        if (m_gSysConfig == this) m_gSysConfig = nullptr;
        // Under the instance lock: a store made next opens files this one has closed.
        Destroy();
    }
    return refs;
}

int CVSysConfig::Load(const CVString& first, const CVString& second, const CVString& mode, int int1, int int2, int int3,
                      const CVString& oldFile) {
    CVMutexLock lk(m_mutex);
    if (first.IsEmpty() || !m_pStorage) return 0;
    if (!m_pStorage->Open(first, second, mode, int1, int2, int3)) return 0;
    if (!oldFile.IsEmpty()) {
        // Its outcome is the old file's, not the store's.
        CSysConfigMan importer;
        importer.LoadSysConfigMan(oldFile, this);
    }
    return 1;
}

template <class Set>
int CVSysConfig::Write(const CVString& key, Set set) {
    CVMutexLock lk(m_mutex);
    if (!m_pStorage || key.IsEmpty()) return 0;
    if (m_pStorage->IsExist(key)) m_pStorage->Remove(key);
    return set(m_pStorage) ? 1 : 0;
}

int CVSysConfig::SetKey(const CVString& key, int value) {
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, unsigned int value) {
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, unsigned short value) {
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, float value) {
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, double value) {
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, const CVString& value) {
    // The storage keeps no empty text: refused before the old value goes.
    if (value.IsEmpty()) return 0;
    return Write(key, [&](IVDataStorageInterface* s) { return s->SetKey(key, value); });
}
int CVSysConfig::SetKey(const CVString& key, char* data, int length) {
    if (!data || length < 1) return 0;
    return Write(key, [&](IVDataStorageInterface* s) {
        return s->SetKey(key, reinterpret_cast<const unsigned char*>(data), static_cast<unsigned int>(length));
    });
}

template <class T>
int CVSysConfig::Read(const CVString& key, T& out) {
    CVMutexLock lk(m_mutex);
    if (!m_pStorage || key.IsEmpty()) return 0;
    return m_pStorage->GetKey(key, out) ? 1 : 0;
}

int CVSysConfig::GetKey(const CVString& key, int& out) { return Read(key, out); }
int CVSysConfig::GetKey(const CVString& key, unsigned int& out) { return Read(key, out); }
int CVSysConfig::GetKey(const CVString& key, CVString& out) { return Read(key, out); }
int CVSysConfig::GetKey(const CVString& key, unsigned short& out) { return Read(key, out); }
int CVSysConfig::GetKey(const CVString& key, float& out) { return Read(key, out); }
int CVSysConfig::GetKey(const CVString& key, double& out) { return Read(key, out); }

int CVSysConfig::GetKey(const CVString& key, char*& data, int& length) {
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    CVMutexLock lk(m_mutex);
    if (!m_pStorage || key.IsEmpty() || !m_pStorage->GetKey(key, bytes, size)) return 0;
    data = reinterpret_cast<char*>(bytes);
    length = static_cast<int>(size);
    return 1;
}

int CVSysConfig::Reset() {
    CVMutexLock lk(m_mutex);
    if (!m_pStorage) return 0;
    tagVTime now{};
    VTime_GetCurrentTime(&now);
    const struct {
        const char* key;
        int value;
    } ints[] = {
        {"locationType", 2}, {"comNum", 1},     {"bund", 4800},
        {"cityid", 131},     {"flaxsend", 0},   {"flaxrecv", 0},
        {"flaxsave", 0},     {"flaxnowifi", 0}, {"month", static_cast<int>(now.DateWord() & 0xf)},
        {"firststart", 1},   {"appupdate", 0},  {"drivestytle", 3},
        {"trafficopen", 0},  {"flsopen", 1},    {"favopen", 1},
        {"hotkeyopen", 0},   {"hotkeypos", 0},  {"hotkeyclspos", 0},
        {"olmapsdcard", 1},  {"albright", 0},   {"netiapid", -1},
    };
    for (const auto& d : ints) SetKey(CVString(d.key), d.value);
    SetKey(CVString("cityname"), SysConfigDefaultCityName());
    return 1;
}

int CVSysConfig::Save() {
    CVMutexLock lk(m_mutex);
    return m_pStorage ? (m_pStorage->Flush() ? 1 : 0) : 0;
}

}  // namespace _tavmo_framework
