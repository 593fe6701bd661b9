// CVSysConfig: the process-wide settings store behind IVSysConfigInterface.
//
// Values live in a file key/value storage component (class id
// "tavmo_base_datastorage_file_0", registered by the constructor) in their
// own bytes; the storage keeps no type, so a read of another width fails and
// one of the same width sees the bytes as its own type.
//
// Lifetime: GetInstance makes the store on first use and adds no reference;
// QueryInterface (and the factory) add one, and the Release that brings the
// count to 0 saves, releases the storage and deletes the store. Taking the
// instance through the factory and every Release are serialised by the
// instance lock, so a reference taken never meets a store being deleted.
//
// Threads: any thread. Lock order: the instance lock, then the store's own
// mutex (re-entrant; held by every operation, also around the import that
// Load runs), then the storage component's and the registry's locks.
#pragma once

#include <atomic>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/sysconfig/VSysConfigInterface.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CVSysConfig final : public IVSysConfigInterface {
public:
    // The store, made on first use (null without memory); no reference added.
    // The pointer stays valid only while the caller holds a reference.
    static CVSysConfig* GetInstance();
    // The store's QueryInterface result for iid, taken under the instance
    // lock (the factory's path).
    static VHRESULT QueryInstance(const CVString& iid, void** out);

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Load(const CVString& first, const CVString& second, const CVString& mode, int int1, int int2, int int3,
             const CVString& oldFile) override;
    int SetKey(const CVString& key, int value) override;
    int SetKey(const CVString& key, unsigned int value) override;
    int SetKey(const CVString& key, const CVString& value) override;
    int SetKey(const CVString& key, unsigned short value) override;
    int SetKey(const CVString& key, float value) override;
    int SetKey(const CVString& key, double value) override;
    int SetKey(const CVString& key, char* data, int length) override;
    int GetKey(const CVString& key, int& out) override;
    int GetKey(const CVString& key, unsigned int& out) override;
    int GetKey(const CVString& key, CVString& out) override;
    int GetKey(const CVString& key, unsigned short& out) override;
    int GetKey(const CVString& key, float& out) override;
    int GetKey(const CVString& key, double& out) override;
    int GetKey(const CVString& key, char*& data, int& length) override;
    int Reset() override;
    int Save() override;

    static CVSysConfig* m_gSysConfig;  // guarded by the instance lock

private:
    CVSysConfig();
    ~CVSysConfig();
    CVSysConfig(const CVSysConfig&) = delete;
    CVSysConfig& operator=(const CVSysConfig&) = delete;

    static CVSysConfig* InstanceLocked();
    // Saves, releases the storage, frees the store.
    void Destroy();
    // The write rule of every SetKey: a present key is removed, then set.
    template <class Set>
    int Write(const CVString& key, Set set);
    template <class T>
    int Read(const CVString& key, T& out);

    std::atomic<int> m_refs{0};
    IVDataStorageInterface* m_pStorage = nullptr;  // one reference; null when its creation failed
    _tavmo_vi::CVMutex m_mutex;                    // guards every use of m_pStorage
};

}  // namespace _tavmo_framework
