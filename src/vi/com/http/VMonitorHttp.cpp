#include "vi/com/http/VMonitorHttp.h"

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {
namespace {

int Init(CVHttpClient* c, int sockets, int rangeSize) { return c->Init(sockets, rangeSize); }
int Attach(CVHttpClient* c, CVHttpEventObserver* o) { return c->AttachHttpEventObserver(o); }
int Detach(CVHttpClient* c, CVHttpEventObserver* o) { return c->DetachHttpEventObserver(o); }
int IsBusy(CVHttpClient* c) { return c->IsBusy(); }
int ResStatus(CVHttpClient* c) { return c->GetResStatus(); }

int PostFile(CVHttpClient* c, CVString& url, unsigned int reqId, CVString& part, CVString& path,
             CVString& contentType) {
    c->ClearPostParam();
    c->ClearPostData();
    c->ClearRequestHeader();
    if (!c->AddPostFile(part, path, contentType)) return 0;
    return c->RequestPost(url, reqId, 1);
}

const CVMonitor::HttpService kService = {&Init, &Attach, &Detach, &IsBusy, &PostFile, &ResStatus};

}  // namespace

int VInstallMonitorHttp() {
    CVMonitor::SetHttpService(&kService);
    return 1;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
