// HttpDownloader: the process-wide queue of small downloads (images) by URL.
// One download per URL whatever the number of observers; at most as many at
// once as it has clients (5, borrowed from the HTTP client pool). A reply's
// pieces are collected (cap 16 MiB) and parsed by the type's parser at the
// end; every observer of the URL gets the result, in the order it asked.
// Failures reach observers through OnHttpDownloadError, also when the pool
// or a client cannot be had. After an end of either kind, waiting URLs start.
//
// Threads: Request and RemoveObserver from any thread, Update on the socket
// thread; each holds the queue lock for its whole run and observers are
// called under it (they must not call Request or RemoveObserver from there).
// The destructor detaches from the clients before it takes the queue lock
// (a detach waits for an Update in progress, which takes that lock).
#pragma once

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VHttpClient.h"
#include "vi/com/image/vimage.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class IVHttpClientPoolInterface;
using _tavmo_vi::CVString;

enum HttpDownloadType { HTTP_DOWNLOAD_IMAGE = 0 };

class IHttpDownloadData {
public:
    virtual ~IHttpDownloadData() = default;
};

class CHttpDownloadImageData : public IHttpDownloadData {
public:
    std::shared_ptr<_tavmo_vi::VImage> m_image;
};

class IHttpDownloadFinishNotify {
public:
    virtual void OnHttpDownloadFinished(const CVString& url, HttpDownloadType type,
                                        std::shared_ptr<IHttpDownloadData> data) = 0;
    virtual void OnHttpDownloadError(const CVString&, HttpDownloadType) {}

protected:
    ~IHttpDownloadFinishNotify() = default;
};

class IHttpDataParser {
public:
    virtual ~IHttpDataParser() = default;
    virtual std::shared_ptr<IHttpDownloadData> ParserData(unsigned int event, void* data, int len,
                                                          unsigned int reqId) = 0;
};

// Decodes PNG/JPEG bytes; 24-bit RGB comes out as RGB565.
class CHttpImageDataParser : public IHttpDataParser {
public:
    std::shared_ptr<IHttpDownloadData> ParserData(unsigned int event, void* data, int len, unsigned int reqId) override;
};

class HttpDownloader : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr size_t kMaxReplyBytes = 16u << 20;

    struct RequestInfo {
        CVString url;
        HttpDownloadType type = HTTP_DOWNLOAD_IMAGE;
        bool started = false;
        std::list<IHttpDownloadFinishNotify*> observers;
        std::string body;  // the reply's pieces so far
        bool overflow = false;
    };

    static HttpDownloader* GetInstance();

    void Request(IHttpDownloadFinishNotify* observer, HttpDownloadType type, const CVString& url);
    void RemoveObserver(IHttpDownloadFinishNotify* observer);
    // 2..20, before the first Request; other values are ignored.
    void SetClientCount(unsigned int n);
    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

    HttpDownloader();
    ~HttpDownloader() override;
    HttpDownloader(const HttpDownloader&) = delete;
    HttpDownloader& operator=(const HttpDownloader&) = delete;

private:
    bool PushRequest(const CVString& url, HttpDownloadType type, IHttpDownloadFinishNotify* observer);
    // freed: a client that has just ended its request (free even while its
    // sockets wind down).
    void Execute(_tavmo_vi::vi_map::CVHttpClient* freed = nullptr);
    void TryCreateHttpClient();
    _tavmo_vi::vi_map::CVHttpClient* GetFreeClient(_tavmo_vi::vi_map::CVHttpClient* freed) const;
    RequestInfo* GetRequestInfo(const unsigned int& reqId);
    IHttpDataParser* GetDataParser(const HttpDownloadType& type);
    void ParserData(unsigned int event, void* data, int len, unsigned int reqId);
    void RemoveRequest(const unsigned int& reqId);
    void ResponseError(const unsigned int& reqId);

    std::vector<_tavmo_vi::vi_map::CVHttpClient*> m_clients;  // borrowed from the pool
    IVHttpClientPoolInterface* m_pool = nullptr;
    std::atomic<unsigned int> m_lastReqId{0};
    std::map<unsigned int, RequestInfo> m_requests;
    std::atomic<unsigned int> m_clientCount{1};
    std::recursive_mutex m_lock;
    bool m_clientsTried = false;
    std::map<HttpDownloadType, IHttpDataParser*> m_parsers;  // owned
    static std::mutex m_mutex_create_instance;
};

}  // namespace _tavmo_framework
