// Keeps long-link module 1 registered to the test while it lives, so the
// uploaders made meanwhile find it taken and send nothing over the link.
#pragma once

#include "app/base/longlink/VLongLinkInterface.h"
#include "app/map/basemap/vmap/comserver/VComServer.h"

namespace logtest {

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
