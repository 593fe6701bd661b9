// Reply bodies of the online search engine, through its HTTP callback for a
// protocol-buffer, an enciphered ("pbs", deciphered under a key) and a JSON
// request: each reply posts one message or none,
// an event for an id the engine never sent posts nothing, reading a result
// never crashes, and every block is back once the engine is gone.
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/searchengine/SearchEngine.h"
#include "mapfakes/search_services.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VUrlUtility.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;
using _tavmo_vi::vi_map::CVMsg;

namespace {

constexpr unsigned int kFence = 0x5EA7C4;

mapfakes::RecordingHttp g_http;
mapfakes::RecordingParams g_params;

VHRESULT MakeHttp(const CVString&, void** out) {
    *out = &g_http;
    return V_S_OK;
}
VHRESULT MakeParams(const CVString&, void** out) {
    *out = &g_params;
    return V_S_OK;
}

// Counts search messages until the fence message comes through the bus.
class Counter final : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int msg, unsigned int, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (msg == 2000 || msg == 2008) ++m_count;
        if (msg == kFence) {
            m_fenced = true;
            m_cv.notify_all();
        }
        return 0;
    }
    int Drain() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fenced = false;
        }
        CVMsg::PostMessage(kFence, 0, 0);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_fenced; });
        const int n = m_count;
        m_count = 0;
        return n;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_count = 0;
    bool m_fenced = false;
};

Counter* Setup() {
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(kHttpEngineClassId), MakeHttp);
    CVComServer::ComRegist(CVString(kCommonMemCacheClassId), MakeParams);
    CVMsg::GlobalInit();
    _tavmo_vi::CVUrlUtility::SetSignKey("fuzz-key");
    _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_SEARCH_PBS_KEY, "fuzz-pbs-key");
    auto* c = new Counter;
    CVMsg::AttachAllMsgsObserver(c);
    // The first protocol component files its adapters in the registry for good.
    void* out = nullptr;
    if (IVSearchEngineFactory::CreateInstance(CVString("tavmo_map_search_engine_control"), &out) != V_S_OK)
        std::abort();
    auto* engine = static_cast<CSearchEngineInterface*>(out);
    engine->Init(2);
    engine->Release();
    c->Drain();
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Counter* counter = Setup();
    if (size > (1u << 16)) return 0;
    const long before = CVMem::LiveBlocks();
    void* out = nullptr;
    if (IVSearchEngineFactory::CreateInstance(CVString("tavmo_map_search_engine_control"), &out) != V_S_OK)
        std::abort();
    auto* engine = static_cast<CSearchEngine*>(static_cast<CSearchEngineInterface*>(out));
    if (engine->Init(2) != 1) std::abort();
    for (const char* format : {"pb", "zq2", "json"}) {
        CVBundle req, uri, ext;
        req.SetString(CVString("domain"), CVString("https://search.example.test/s"));
        uri.SetString(CVString("qt"), CVString(std::string(format) == "zq2" ? "zq2" : "fuzz"));
        req.SetBundle(CVString("uri_param"), uri);
        ext.SetString(CVString("data_format"), CVString(std::string(format) == "json" ? "json" : "pb"));
        req.SetBundle(CVString("ext_param"), ext);
        int id = 0;
        if (engine->Request(req, id) != V_S_OK) std::abort();
        CHttpReqProtocol reply = g_http.sent.back();
        std::string body(reinterpret_cast<const char*>(data), size);
        if (size) reply.SetReqResult(&body[0], static_cast<int>(size));
        g_http.delegate->Update(HTTP_CB_DONE, reply, id + 1000);
        if (counter->Drain() != 0) std::abort();
        g_http.delegate->Update(HTTP_CB_DONE, reply, id);
        if (counter->Drain() > 1) std::abort();
        void* buf = nullptr;
        int len = 0;
        if (engine->GetResult(id, &buf, len, EN_EXPECT_DATA_PROTOBUF) == V_S_OK) CVMem::Deallocate(buf);
        CVBundle result;
        engine->GetResult(id, result);
    }
    engine->Release();
    g_http.sent.clear();
    if (CVMem::LiveBlocks() != before) std::abort();
    return 0;
}
