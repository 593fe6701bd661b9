// Fakes of the satellite suites, registered under the real class ids: an
// HTTP engine that records requests and cancels (the test plays the
// engine's callbacks), a file store that counts writes per key, a bus
// observer of 65289 and a watch on the largest heap block (sanitizer builds).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/base/httpengine/VHttpEngine.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "satellite_support.h"
#include "support/vitest/journal.h"
#include "support/vitest/wait.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAT_WATCH_ALLOCS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define SAT_WATCH_ALLOCS 1
#endif

namespace sattest {

using namespace _tavmo_framework;

struct SentRequest {
    std::string url;
    int id;
};

class FakeEngine final : public IVHttpEngineInterface {
public:
    int Release() override {
        if (--m_ref == 0) {
            if (s_live == this) s_live = nullptr;
            VDelete(this);
            return 0;
        }
        return m_ref;
    }
    int AddRef() override { return ++m_ref; }
    int SetHttpCallback(Delegate* d) override {
        std::lock_guard<std::mutex> lk(m_lock);
        m_delegate = d;
        return 1;
    }
    int RemoveHttpCallback(Delegate* d) override {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_delegate != d) return 0;
        m_delegate = nullptr;
        ++m_removed;
        return 1;
    }
    int Request(CHttpReqProtocol& record, int& id) override {
        std::lock_guard<std::mutex> lk(m_lock);
        if (s_refuse) return 0;
        id = ++m_next;
        m_sent.push_back({Narrow(record.m_strUrl), id});
        m_records.push_back(record);
        return 1;
    }
    int CancelRequest(int id) override {
        std::lock_guard<std::mutex> lk(m_lock);
        m_cancelled.push_back(id);
        return 1;
    }

    std::vector<SentRequest> Sent() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_sent;
    }
    std::vector<int> Cancelled() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_cancelled;
    }
    CHttpReqProtocol LastRecord() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_records.empty() ? CHttpReqProtocol() : m_records.back();
    }
    Delegate* Callback() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_delegate;
    }
    int Removed() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_removed;
    }

    // The factory: none while s_none is set; the engine made last in s_live.
    static VHRESULT Create(const CVString& iid, void** out) {
        if (s_none || !out || iid != CVString(kHttpEngineInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
        FakeEngine* e = VNew<FakeEngine>(1, __FILE__, __LINE__);
        if (!e) return _tavmo_vi::V_E_NOTIMPL;
        e->AddRef();
        s_live = e;
        *out = static_cast<IVHttpEngineInterface*>(e);
        return _tavmo_vi::V_S_OK;
    }
    static inline FakeEngine* s_live = nullptr;
    static inline bool s_none = false;
    static inline bool s_refuse = false;

private:
    std::mutex m_lock;
    int m_ref = 0;
    int m_next = 100;
    int m_removed = 0;
    Delegate* m_delegate = nullptr;
    std::vector<SentRequest> m_sent;
    std::vector<CHttpReqProtocol> m_records;
    std::vector<int> m_cancelled;
};

// The file store, forwarded, counting writes per key.
class CountingStore final : public IVDataStorageInterface {
public:
    explicit CountingStore(IVDataStorageInterface* inner) : m_inner(inner) {}
    ~CountingStore() = default;
    int Release() override {
        m_inner->Release();
        VDelete(this);
        return 0;
    }
    int AddRef() override { return m_inner->AddRef(); }
    int Open(const CVString& d, const CVString& n, const CVString& m, int a, int b, int c) override {
        return s_failOpen ? 0 : m_inner->Open(d, n, m, a, b, c);
    }
    int Close() override { return m_inner->Close(); }
    int Open() override { return m_inner->Open(); }
    int SetKey(const CVString& key, const unsigned char* bytes, unsigned int length) override {
        {
            std::lock_guard<std::mutex> lk(s_lock);
            ++s_writes[Narrow(key)];
        }
        return m_inner->SetKey(key, bytes, length);
    }
    int GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) override {
        return m_inner->GetKey(key, bytes, length);
    }
    int IsExist(const CVString& key) override { return m_inner->IsExist(key); }
    int Remove(const CVString& key) override { return m_inner->Remove(key); }
    int Clear() override { return m_inner->Clear(); }
    long long GetLength() override { return m_inner->GetLength(); }
    int Flush() override { return m_inner->Flush(); }

    static VHRESULT Create(const CVString& iid, void** out) {
        void* inner = nullptr;
        const VHRESULT st = IVDataStorageFactory::CreateInstance(iid, &inner);
        if (st != _tavmo_vi::V_S_OK || !inner) return st;
        *out = static_cast<IVDataStorageInterface*>(
            VNew<CountingStore>(1, __FILE__, __LINE__, static_cast<IVDataStorageInterface*>(inner)));
        return _tavmo_vi::V_S_OK;
    }
    static std::map<std::string, int> Writes() {
        std::lock_guard<std::mutex> lk(s_lock);
        return s_writes;
    }
    static void Reset() {
        std::lock_guard<std::mutex> lk(s_lock);
        s_writes.clear();
    }
    static inline bool s_failOpen = false;

private:
    IVDataStorageInterface* m_inner;
    static inline std::mutex s_lock;
    static inline std::map<std::string, int> s_writes;
};

struct Posted {
    unsigned a1;
    int a2;
};

class Bus : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    Bus() { _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65289, this); }
    ~Bus() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        if (id == 65289) seen.Add({a1, a2});
        return 0;
    }
    // Posts a marker and waits for it: the count of (31, 0) posted before.
    int CountAfterFlush() {
        static unsigned marker = 7000;
        const unsigned mine = ++marker;
        _tavmo_vi::vi_map::CVMsg::PostMessage(65289, mine, 0, nullptr);
        vitest::WaitFor([&] {
            for (const Posted& p : seen.Copy())
                if (p.a1 == mine) return true;
            return false;
        });
        int n = 0;
        for (const Posted& p : seen.Take()) n += p.a1 == 31 && p.a2 == 0;
        return n;
    }
    vitest::Journal<Posted> seen;
};

// The largest heap block asked for while armed (0 outside sanitizer builds).
class LargestBlock {
public:
    LargestBlock() {
        s_largest.store(0);
        s_armed.store(true);
    }
    ~LargestBlock() { s_armed.store(false); }
    size_t Bytes() const { return s_largest.load(); }
    static bool Watching();
    static void OnMalloc(const volatile void*, size_t size) {
        if (!s_armed.load(std::memory_order_relaxed)) return;
        size_t seen = s_largest.load(std::memory_order_relaxed);
        while (size > seen && !s_largest.compare_exchange_weak(seen, size)) {
        }
    }
    static inline std::atomic<bool> s_armed{false};
    static inline std::atomic<size_t> s_largest{0};
};

// A fresh registry with the fake engine and the counting store under the
// real class ids, the bus, and a loopback satellite host (read by a store
// when it is made).
inline void RegisterFakes() {
    CVComServer::UnitComServer();
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(kHttpEngineClassId), &FakeEngine::Create);
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &CountingStore::Create);
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::GlobalInit());
    ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString("http://127.0.0.1:9")));
}

inline void ForgetHost() { CZVDBServiceHosts::Set(kVectorServiceHost, CVString()); }

}  // namespace sattest
