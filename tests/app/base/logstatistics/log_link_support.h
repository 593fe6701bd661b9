// Shared set-up of the manager and engine suites: the parameter cache with
// a valid head, and long-link module 1 held by the test.
#pragma once

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogNet.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "app/comserver/VComServer.h"

namespace logtest {

// The process's parameter cache, emptied, with a reference for the caller;
// no upload base is set.
inline _tavmo_framework::CVCommonMemCacheEngine* FreshCache() {
    using namespace _tavmo_framework;
    CVComServer::InitComServer();
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    if (!cache) return nullptr;
    cache->AddRef();
    cache->Init(CVBundle());
    CLogNet::SetUploadHosts(CVString(), CVString());
    return cache;
}

// A head the manager takes as valid (every value "v", channel "store").
inline CVBundle ValidHead() {
    CVBundle head;
    for (const char* key : {"pd", "os", "sv", "ov", "ver", "cuid"}) head.SetString(CVString(key), CVString("v"));
    for (const char* key : {"sw", "sh", "mb"}) head.SetInt(CVString(key), 1);
    head.SetString(CVString("channel"), CVString("store"));
    return head;
}

// FreshCache with ValidHead as its "logstatistics" bundle.
inline _tavmo_framework::CVCommonMemCacheEngine* FreshCacheWithHead() {
    _tavmo_framework::CVCommonMemCacheEngine* cache = FreshCache();
    if (cache) cache->SetKey(_tavmo_framework::CVString("logstatistics"), ValidHead());
    return cache;
}

// Keeps long-link module 1 registered to the test while it lives, so the
// uploaders made meanwhile find it taken and send nothing over the link.
class HoldModuleOne {
public:
    HoldModuleOne() {
        using namespace _tavmo_framework;
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kLongLinkClassId), &IVLongLinkFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kLongLinkClassId), CVString(kLongLinkInterfaceId), &out) == 0) {
            m_link = static_cast<IVLongLinkInterface*>(out);
            m_link->Register(this, 1, &Ignore);
        }
    }
    ~HoldModuleOne() {
        if (!m_link) return;
        m_link->UnRegister(1);
        m_link->Release();
    }
    bool Held() const { return m_link != nullptr; }

private:
    static int Ignore(void*, _tavmo_framework::_ELongLinkStatus, int, const void*, int, int) { return 0; }
    _tavmo_framework::IVLongLinkInterface* m_link = nullptr;
};

}  // namespace logtest
