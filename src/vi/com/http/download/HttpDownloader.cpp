#include "vi/com/http/download/HttpDownloader.h"

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/comserver/VComServer.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

using _tavmo_vi::VImage;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::tag_MessageExtParam;

std::mutex HttpDownloader::m_mutex_create_instance;

namespace {
constexpr int kRequestTypeDownload = 9;
}

std::shared_ptr<IHttpDownloadData> CHttpImageDataParser::ParserData(unsigned int, void* data, int len, unsigned int) {
    if (!data || len <= 0) return nullptr;
    auto image = std::make_shared<VImage>();
    if (!_tavmo_vi::ImageDecoder::DecodeMemory(data, static_cast<unsigned>(len), image.get(), nullptr)) return nullptr;
    if (image->GetFormat() == _tavmo_vi::ImagePixelFormat::RGB24) {
        auto second = std::make_shared<VImage>();
        if (!_tavmo_vi::ColorConverter::convert_RGB24toRGB565(image, second)) return nullptr;
        image = second;
    }
    auto out = std::make_shared<CHttpDownloadImageData>();
    out->m_image = image;
    return out;
}

HttpDownloader* HttpDownloader::GetInstance() {
    std::lock_guard<std::mutex> lk(m_mutex_create_instance);
    static HttpDownloader instance;
    return &instance;
}

HttpDownloader::HttpDownloader() {
    m_parsers[HTTP_DOWNLOAD_IMAGE] = new CHttpImageDataParser();
    SetClientCount(5);
}

HttpDownloader::~HttpDownloader() {
    // Detaching waits for an Update running on the socket thread, which takes
    // the queue lock: detach first, then lock.
    std::vector<CVHttpClient*> clients;
    {
        std::lock_guard<std::recursive_mutex> lk(m_lock);
        clients = m_clients;
    }
    for (CVHttpClient* c : clients) c->DetachHttpEventObserver(this);
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    for (CVHttpClient* c : m_clients)
        if (m_pool) m_pool->ReleaseHttpClient(c);
    m_clients.clear();
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    for (auto& p : m_parsers) delete p.second;
    m_parsers.clear();
    m_requests.clear();
}

void HttpDownloader::SetClientCount(unsigned int n) {
    if (n >= 2 && n <= 20) m_clientCount.store(n);
}

void HttpDownloader::Request(IHttpDownloadFinishNotify* observer, HttpDownloadType type, const CVString& url) {
    if (url.IsEmpty()) return;
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    if (PushRequest(url, type, observer)) Execute();
}

void HttpDownloader::RemoveObserver(IHttpDownloadFinishNotify* observer) {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    for (auto& r : m_requests) r.second.observers.remove(observer);
}

bool HttpDownloader::PushRequest(const CVString& url, HttpDownloadType type, IHttpDownloadFinishNotify* observer) {
    for (auto& r : m_requests) {
        if (r.second.url == url) {
            for (IHttpDownloadFinishNotify* o : r.second.observers)
                if (o == observer) return false;
            r.second.observers.push_back(observer);
            return true;
        }
    }
    unsigned id = ++m_lastReqId;
    RequestInfo& info = m_requests[id];
    info.url = url;
    info.type = type;
    info.observers.push_back(observer);
    return true;
}

void HttpDownloader::TryCreateHttpClient() {
    if (!m_pool) {
        _tavmo_vi::CVString clsid(kHttpClientPoolClassId);
        CVComServer::ComRegist(clsid, &IVHttpClientPoolFactory::CreateInstance);  // a repeat is refused, harmlessly
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(clsid, CVString(kHttpClientPoolInterfaceId), &out) == 0 && out)
            m_pool = static_cast<IVHttpClientPoolInterface*>(out);
    }
    if (!m_pool) return;
    while (m_clients.size() < m_clientCount.load()) {
        CVHttpClient* c = m_pool->GetHttpClient();
        if (!c) break;
        c->SetKeepAlive(1);
        c->SetRequestType(kRequestTypeDownload);
        c->SetTimeOut(1000);
        c->SetMaxReadFailedCnt(50);
        c->SetSupportRange(0, 204800);
        c->AttachHttpEventObserver(this);
        m_clients.push_back(c);
    }
}

CVHttpClient* HttpDownloader::GetFreeClient(CVHttpClient* freed) const {
    for (CVHttpClient* c : m_clients)
        if (c == freed || !c->IsBusy()) return c;
    return nullptr;
}

void HttpDownloader::Execute(CVHttpClient* freed) {
    if (!m_clientsTried || m_clients.empty()) {
        m_clientsTried = true;
        TryCreateHttpClient();
    }
    if (m_clients.empty()) {
        // No pool or no client: every waiting request fails.
        std::vector<unsigned> ids;
        for (auto& r : m_requests)
            if (!r.second.started) ids.push_back(r.first);
        for (unsigned id : ids) ResponseError(id);
        return;
    }
    std::vector<unsigned> waiting;
    for (auto& r : m_requests)
        if (!r.second.started) waiting.push_back(r.first);
    for (unsigned id : waiting) {
        RequestInfo* r = GetRequestInfo(id);  // a start may end another request at once
        if (!r || r->started) continue;
        CVHttpClient* c = GetFreeClient(freed);
        if (!c) return;
        freed = nullptr;
        CVString url = r->url;
        r->started = true;
        c->RequestGet(url, id, 1, 1);
    }
}

HttpDownloader::RequestInfo* HttpDownloader::GetRequestInfo(const unsigned int& reqId) {
    auto it = m_requests.find(reqId);
    return it == m_requests.end() ? nullptr : &it->second;
}

IHttpDataParser* HttpDownloader::GetDataParser(const HttpDownloadType& type) {
    auto it = m_parsers.find(type);
    return it == m_parsers.end() ? nullptr : it->second;
}

int HttpDownloader::Update(void* client, unsigned int event, void* data, unsigned int len,
                           const tag_MessageExtParam& ext) {
    std::lock_guard<std::recursive_mutex> lk(m_lock);
    const unsigned id = ext.requestId;
    CVHttpClient* c = static_cast<CVHttpClient*>(client);
    switch (event) {
        case 1000:
        case 1001:
            break;
        case 1002: {
            RequestInfo* r = GetRequestInfo(id);
            if (!r || !data) break;
            if (r->overflow || r->body.size() + len > kMaxReplyBytes) {
                r->overflow = true;
                r->body.clear();
            } else {
                r->body.append(static_cast<const char*>(data), len);
            }
            break;
        }
        case 1003: {
            RequestInfo* r = GetRequestInfo(id);
            if (r && !r->overflow && !r->body.empty())
                ParserData(1003, &r->body[0], static_cast<int>(r->body.size()), id);
            RemoveRequest(id);
            Execute(c);
            break;
        }
        default:
            if (!GetRequestInfo(id)) break;  // e.g. 1100 carries id 0
            ResponseError(id);
            Execute(c);
            break;
    }
    return 1;
}

void HttpDownloader::ParserData(unsigned int event, void* data, int len, unsigned int reqId) {
    RequestInfo* r = GetRequestInfo(reqId);
    if (!r) return;
    IHttpDataParser* p = GetDataParser(r->type);
    if (!p) return;
    std::shared_ptr<IHttpDownloadData> result = p->ParserData(event, data, len, reqId);
    if (!result) return;
    CVString url = r->url;
    HttpDownloadType type = r->type;
    std::list<IHttpDownloadFinishNotify*> observers = r->observers;
    for (IHttpDownloadFinishNotify* o : observers)
        if (o) o->OnHttpDownloadFinished(url, type, result);
}

void HttpDownloader::RemoveRequest(const unsigned int& reqId) { m_requests.erase(reqId); }

void HttpDownloader::ResponseError(const unsigned int& reqId) {
    RequestInfo* r = GetRequestInfo(reqId);
    if (!r) return;
    CVString url = r->url;
    HttpDownloadType type = r->type;
    std::list<IHttpDownloadFinishNotify*> observers = r->observers;
    for (IHttpDownloadFinishNotify* o : observers)
        if (o) o->OnHttpDownloadError(url, type);
    RemoveRequest(reqId);
}

}  // namespace _tavmo_framework
