// The map search component's interface, as the components that send
// requests through it (the walking route factory) see it. The component is
// created by class id "tavmo_map_search_engine_0" and interface id
// "tavmo_map_search_engine_control". A request's end is announced on the
// message bus (message 2008 with status 0 for a finished reply; the data
// pointer carries the request id). Reply bytes from GetResult are CVMem
// blocks owned by the caller (CVMem::Deallocate).
//
// The bodies here answer not-implemented (0x80004001) or 0; a component
// overrides what it serves.
//
// Threads: as the component documents; callers hold no lock of theirs
// across a call.
#pragma once

#include "app/comserver/VComServer.h"
#include "vi/vos/VBundle.h"

enum EN_EXPECT_DATA_TYPE : int { EN_EXPECT_DATA_RAW = 0, EN_EXPECT_DATA_PROTOBUF = 1 };

class CSearchEngineInterface : public IVInterface {
public:
    virtual int Init(int) { return 0; }
    virtual int Init(_tavmo_vi::CVBundle&) { return 0; }
    // The signing salt pair from a two-integer message.
    virtual VHRESULT RequestData(unsigned char*, int) { return V_E_NOTIMPL; }
    // Sends the request the bundle describes; requestId becomes its id.
    virtual VHRESULT Request(const _tavmo_vi::CVBundle&, int&) { return V_E_NOTIMPL; }
    virtual VHRESULT GetResult(int, void**, int&, EN_EXPECT_DATA_TYPE) { return V_E_NOTIMPL; }
    virtual VHRESULT GetResult(int, _tavmo_vi::CVBundle&) { return V_E_NOTIMPL; }
    virtual VHRESULT CancelRequest(int) { return V_E_NOTIMPL; }
};

// The search component's factory (app/map/searchengine).
struct IVSearchEngineFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};
