// Stand-ins for the services the online search engine connects to, for
// suites and harnesses that register them ahead of the real ones: an HTTP
// engine that keeps each request record and gives ids 101, 102, ... without
// sending, and a parameter cache with a settable "cuid".
//
// Threads: the test's thread. Header only (fuzz/ includes it as "mapfakes/...").
#pragma once

#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpengine/VHttpEngine.h"

namespace mapfakes {

using _tavmo_framework::CHttpReqProtocol;
using _tavmo_framework::Delegate;

class RecordingHttp final : public _tavmo_framework::IVHttpEngineInterface {
public:
    int SetHttpCallback(Delegate* d) override {
        delegate = d;
        return 1;
    }
    int Request(CHttpReqProtocol& r, int& id) override {
        sent.push_back(r);
        id = ++lastId;
        return 1;
    }
    int CancelRequest(int) override { return 1; }
    int RemoveHttpCallback(Delegate* d) override {
        if (d == delegate) delegate = nullptr;
        return 1;
    }
    int Release() override { return 1; }
    Delegate* delegate = nullptr;
    std::vector<CHttpReqProtocol> sent;
    int lastId = 100;
};

// "voice_pkginfo" {"vk": "vv"}, "cuid" as set, common tail "&cuid=COMMONCUID&ctm=1".
class RecordingParams final : public _tavmo_framework::IVCommonMemCacheInterface {
public:
    int GetKey(const CVString& key, CVString& out) override {
        if (!(key == CVString("cuid"))) return 0;
        out = cuid;
        return 1;
    }
    int GetKey(const CVString& key, _tavmo_vi::CVBundle& out) override {
        if (!(key == CVString("voice_pkginfo"))) return 0;
        out.SetString(CVString("vk"), CVString("vv"));
        return 1;
    }
    int GetPhoneInfoUrl(CVString& out, int, int, int) override {
        out = CVString("&cuid=COMMONCUID&ctm=1");
        return 1;
    }
    int Release() override { return 1; }
    CVString cuid = CVString("ACCOUNT1");
};

}  // namespace mapfakes
