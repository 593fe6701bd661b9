// The long-link component "tavmo_base_longlink_0": one long-lived connection
// to the long-link server over which registered modules send small requests
// and receive replies and pushes. Module callbacks get the statuses of
// _ELongLinkStatus (LongLinkMsg.h).
//
// Threads: any thread; module callbacks run on "Quvex-LSocket", or on the
// caller's thread for status 10 from StopSever.
#pragma once

#include "app/base/common/VBaseComponent.h"
#include "app/base/longlink/LongLinkMsg.h"

namespace _tavmo_framework {

inline constexpr char kLongLinkClassId[] = "tavmo_base_longlink_0";
inline constexpr char kLongLinkInterfaceId[] = "tavmo_base_longlink_control";

// Slots in this order; the implementing class adds its destructor after them.
class IVLongLinkInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int Init(const CVString& /*endpoint*/, const CVBundle& /*params*/) { return 0; }
    virtual int Register(void* /*context*/, int /*moduleId*/, LongLinkCallback /*callback*/) { return 0; }
    virtual int UnRegister(int /*moduleId*/) { return 0; }
    // 0 queued; 1 nothing to send; 2 not registered; 3 ten pending; 4 too
    // large; 5 bad or repeated reqId; 10 stopped; 11 not queued (op filter).
    virtual int SendData(int /*moduleId*/, int /*reqId*/, const void* /*data*/, int /*len*/, int /*flag*/) { return 1; }
    virtual int SendFile(int /*moduleId*/, int /*reqId*/, const void* /*data*/, int /*len*/,
                         const CVArray<LongLinkMsgFile>& /*files*/) {
        return 1;
    }
    virtual int Cancel(int /*moduleId*/) { return 0; }
    virtual int Reload(int /*moduleId*/, int /*reqId*/) { return 0; }
    virtual int StopSever(int /*byClient*/) { return 0; }
    virtual int RestartSever(int /*byClient*/) { return 0; }
    virtual int CloudUpdate(CVString& /*text*/, int& /*handled*/) { return 0; }
    virtual int NetworkChangeNotify(CVBundle& /*info*/) { return 0; }
    virtual void SetOpActivitiesEnable(int /*enable*/) {}

protected:
    ~IVLongLinkInterface() = default;
};

struct IVLongLinkFactory {
    // The process-wide engine for kLongLinkInterfaceId and a non-null out.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
