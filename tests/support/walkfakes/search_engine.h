// A search component for tests that takes the protocol-buffer GET road of
// the map's online search engine: the URL is the request's "domain", "?",
// "&" and its "uri_param" pairs (values encoded), signed with
// CVUrlUtility::Sign ("&sign="); it goes out through the real HTTP client;
// the reply's frame, digest and Result are checked by the protocol
// component; message 2008 carries 0, or the failure as an error number
// (GenerateErrorNO with the request's "businessid"); GetResult hands out the
// reply's non-Result parts behind a new head (ParseDataGetBuffer, withHead 1).
// Registered under "tavmo_map_search_engine_0"; no result cache (every
// request is a transfer; a reply is read once).
//
// Threads: Request/GetResult/CancelRequest on the planner's threads; the
// HTTP client's events on its socket thread. The lock is never held across
// a call into the HTTP client, the protocol component or the bus.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "app/map/basemap/vmap/VSearchEngineInterface.h"
#include "app/map/protocol/component/VProtocol.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VUrlUtility.h"

namespace walkfakes {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

class FakeSearchEngine final : public CSearchEngineInterface, public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr unsigned kReplyMessage = 2008;
    static constexpr int kCheckFailed = 1030;

    static VHRESULT Create(const CVString&, void** out) {
        *out = new FakeSearchEngine;
        return V_S_OK;
    }
    static VHRESULT Register() { return CVComServer::ComRegist(CVString("tavmo_map_search_engine_0"), &Create); }

    // The error number of a failure: kind 1 the service's error, 2 any other.
    static int GenerateErrorNO(int error, int businessId, int kind) {
        if (kind <= 0) return -1;
        if (kind == 1 && error > 10000000) return error + 100000000;
        return kind * 100000000 + businessId * 1000000 + (error >= 0 ? error : 90000 - error);
    }

    VHRESULT QueryInterface(const CVString&, void** out) override {
        *out = this;
        return V_S_OK;
    }
    int AddRef() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ++m_refs;
    }
    int Release() override {
        int left;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            left = --m_refs;
        }
        if (left == 0) delete this;
        return left;
    }
    int Init(int) override {
        void* protocol = nullptr;
        using namespace _tavmo_framework;
        CVComServer::ComRegist(CVString(kProtocolClassId), IVProtocolFactory::CreateInstance);
        if (CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString("tavmo_map_protocol_engine"),
                                           &protocol) != V_S_OK)
            return 0;
        m_protocol = static_cast<IVProtocolInterface*>(protocol);
        m_client.Init(1, 204800);
        m_client.SetKeepAlive(0);
        m_client.SetUseGzip(0);
        m_client.SetUseMMProxy(0);
        m_client.SetTimeOut(20000);
        m_client.AttachHttpEventObserver(this);
        m_ready = true;
        return 1;
    }
    VHRESULT Request(const CVBundle& request, int& id) override {
        if (!m_ready || !request.GetString(CVString("domain"))) return V_E_FAIL;
        CVString url = request.GetStringOr(CVString("domain"));
        url += "?";
        CVString text;
        if (const CVBundle* uri = request.GetBundle(CVString("uri_param"))) {
            _tavmo_vi::CVUrlUtility::STDUri(*uri, text, 1);
            if (!text.IsEmpty()) {
                url += "&";
                url += text;
            }
        }
        int business = 0;
        const CVBundle* ext = request.GetBundle(CVString("ext_param"));
        if (ext) business = static_cast<int>(ext->GetLong(CVString("businessid")));
        if (!ext || !ext->ContainsKey(CVString("b_sign")) || ext->GetBool(CVString("b_sign"))) {
            CVString signature;
            _tavmo_vi::CVUrlUtility::Sign(text, signature, CVString());
            url += "&sign=";
            url += signature;
        }
        // One transfer at a time: a new request ends the one before.
        m_client.CancelRequest();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries[id] = Entry{business, std::string(), false};
            m_running = id;
        }
        if (!m_client.RequestGet(url, static_cast<unsigned>(id), 1, 1)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.erase(id);
            return V_E_FAIL;
        }
        return V_S_OK;
    }
    VHRESULT GetResult(int id, void** out, int& length, EN_EXPECT_DATA_TYPE) override {
        if (!out) return V_E_FAIL;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(id);
            if (it == m_entries.end() || !it->second.answered) return V_E_FAIL;
            body.swap(it->second.body);
            m_entries.erase(it);  // read once
        }
        if (body.empty()) return V_E_FAIL;
        return m_protocol->ParseDataGetBuffer(&body[0], static_cast<int>(body.size()), out, length, 1, 1) ? V_S_OK
                                                                                                          : V_E_FAIL;
    }
    VHRESULT CancelRequest(int id) override {
        bool running;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_entries.erase(id)) return V_E_FAIL;
            running = m_running == id;
        }
        if (running) m_client.CancelRequest();
        return V_S_OK;
    }

    int Update(void*, unsigned event, void* data, unsigned length, const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override {
        const int id = static_cast<int>(ext.requestId);
        const bool ok = event == 1003 && m_client.GetResStatus() == 200;
        int business = 0;
        std::string body;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_entries.find(id);
            if (it == m_entries.end() || it->second.answered) return 1;  // not (any more) ours
            if (event == 1002) {
                if (data && length) it->second.body.append(static_cast<const char*>(data), length);
                return 1;
            }
            if (event != 1003 && !IsFailure(event)) return 1;
            business = it->second.business;
            it->second.answered = true;
            if (ok) {
                body = it->second.body;
            } else {
                m_entries.erase(it);
            }
        }
        void* pointer = reinterpret_cast<void*>(static_cast<intptr_t>(id));
        if (event != 1003) {
            Post(static_cast<unsigned>(-1), event, business, 2, pointer);
            return 1;
        }
        if (!ok) {
            Post(static_cast<unsigned>(-1), 1061, business, 2, pointer);
            return 1;
        }
        // The reply check: a frame whose digest holds and whose Result says 0.
        CVBundle fields;
        int type = -1;
        int error = kCheckFailed;
        int kind = 2;
        if (!body.empty() &&
            m_protocol->ParseResultData(&body[0], static_cast<int>(body.size()), fields, 1) &&
            fields.ContainsKey(CVString("type")) && fields.ContainsKey(CVString("error"))) {
            type = static_cast<int>(fields.GetLong(CVString("type")));
            error = static_cast<int>(fields.GetLong(CVString("error")));
            kind = 1;
        }
        if (kind == 1 && error == 0) {
            _tavmo_vi::vi_map::CVMsg::PostMessage(kReplyMessage, static_cast<unsigned>(type), 0, pointer);
            return 1;
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_entries.erase(id);
        }
        Post(static_cast<unsigned>(type), error, business, kind, pointer);
        return 1;
    }

private:
    struct Entry {
        int business;
        std::string body;
        bool answered;
    };

    ~FakeSearchEngine() override {
        if (m_ready) {
            m_client.StopRequest();
            m_client.DetachHttpEventObserver(this);
            m_client.UnInit();
        }
        if (m_protocol) m_protocol->Release();
    }
    // The HTTP client's events that end a transfer without a reply.
    static bool IsFailure(unsigned event) {
        switch (event) {
            case 1004: case 1005: case 1006: case 1007: case 1010: case 1011: case 1012:
            case 1013: case 1014: case 1015: case 1016: case 1018: case 1019: case 1120:
                return true;
            default:
                return false;
        }
    }
    static void Post(unsigned first, int code, int business, int kind, void* pointer) {
        _tavmo_vi::vi_map::CVMsg::PostMessage(kReplyMessage, first,
                                              business ? GenerateErrorNO(code, business, kind) : code, pointer);
    }

    std::mutex m_mutex;
    int m_refs = 1;
    bool m_ready = false;
    int m_running = -1;
    std::map<int, Entry> m_entries;
    _tavmo_framework::IVProtocolInterface* m_protocol = nullptr;
    _tavmo_vi::vi_map::CVHttpClient m_client;
};

}  // namespace walkfakes
