// The HTTP client pool component "tavmo_base_httpclientpool_0": lends
// initialised map-side HTTP clients (three sockets, 204800-byte ranges) and
// takes them back reset. One pool per process, created by its factory and
// destroyed by the Release that drops its last reference; it owns every
// client, lent ones included. At most SetMaxLent clients (default 80) are
// lent at once: past that GetHttpClient answers null and logs it. Only a
// lent client can be returned, once.
//
// Threads: any thread. The pool lock guards the list, the in-use flags and
// the lent count; it is not held while a returned client is reset. The
// factory adds its reference under the instance lock, so a concurrent last
// Release cannot free the pool it hands out.
#pragma once

#include <atomic>

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::CVString;
using _tavmo_vi::VHRESULT;

class IVHttpClientPoolInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& iid, void** out);
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual _tavmo_vi::vi_map::CVHttpClient* GetHttpClient() { return nullptr; }
    virtual int ReleaseHttpClient(_tavmo_vi::vi_map::CVHttpClient*) { return 0; }

protected:
    ~IVHttpClientPoolInterface() = default;
};

struct IVHttpClientPoolFactory {
    // The process-wide pool for "tavmo_base_httpclientpool_control" and a
    // non-null out; V_E_NOTIMPL otherwise.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

extern const char* const kHttpClientPoolClassId;      // "tavmo_base_httpclientpool_0"
extern const char* const kHttpClientPoolInterfaceId;  // "tavmo_base_httpclientpool_control"

struct tagHttpClientItem {
    _tavmo_vi::vi_map::CVHttpClient* client = nullptr;  // owned by the pool
    int inUse = 0;  // 0 free, 1 lent, 2 returned and being reset
};

class CVHttpClientPool final : public IVHttpClientPoolInterface {
public:
    static constexpr int kInitialClients = 30;
    static constexpr int kGrowBy = 10;
    static constexpr int kRangeSize = 204800;
    // Three sockets a client: 80 lent clients fit the socket manager's 256 connections.
    static constexpr int kDefaultMaxLent = 80;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    _tavmo_vi::vi_map::CVHttpClient* GetHttpClient() override;
    int ReleaseHttpClient(_tavmo_vi::vi_map::CVHttpClient* client) override;

    // The process-wide pool, created on the first call (no reference added).
    static CVHttpClientPool* GetInstance();
    // The same with one reference added under the instance lock; null when it cannot be made.
    static CVHttpClientPool* GetInstanceAddRef();
    // Adds 30 clients; 0 when the list cannot grow.
    int InitHttpPool();
    int UnInitHttpPool();
    int GetPoolSize();
    // Clients lent and not yet back.
    int GetLentCount();
    // How many clients may be lent at once (n >= 1; default kDefaultMaxLent).
    static void SetMaxLent(int n);
    static int GetMaxLent();

    // Through GetInstance and Release only.
    CVHttpClientPool();
    ~CVHttpClientPool();

private:
    static _tavmo_vi::vi_map::CVHttpClient* NewClient();
    // Appends n free items with new clients; 0 when the list cannot grow. Lock held.
    int Grow(int n);
    // Index of the item holding client in the given state; -1 when none. Lock held.
    int Find(_tavmo_vi::vi_map::CVHttpClient* client, int inUse);

    _tavmo_vi::CVMutex m_mutex;  // "HttpClientPool_Mutex"; re-entrant
    _tavmo_vi::CVArray<tagHttpClientItem> m_arrHttpClientPool;
    int m_nLent = 0;               // items in use 1 or 2 (lock held)
    bool m_bLimitLogged = false;  // the limit was reached and said (lock held)
    std::atomic<int> m_nRef{0};
};

}  // namespace _tavmo_framework
