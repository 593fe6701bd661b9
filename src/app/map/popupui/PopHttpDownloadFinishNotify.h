// CPopHttpDownloadFinishNotify: the process-wide observer of the image
// download queue for popup images named by URL. A finished image goes into
// the image group of the layer that painted popups last and is kept under
// its URL; painters look the URL up every frame, and a layer painting it
// gets an entry of its own group, which this object holds one reference to
// until the URL goes.
//
// Remote images are outside input: a URL is asked for only over https
// (http only to a loopback host) from a host of the VSK_POPUP_IMAGE_HOSTS
// setting (empty: none); at most one request per URL is in flight; a
// failed URL (or one unanswered for 30 s) waits 1 s, doubling up to 5 min,
// before it is asked again. At
// most 256 URLs are kept (the least recently used go). A destroyed layer
// is forgotten with its entries (CBaseLayer's destroy hook).
//
// Threads: any thread. Lock order: the download queue's lock, then this
// object's lock, then the layer's image-group lock; the queue is never
// called with this object's lock held.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/http/download/HttpDownloader.h"

namespace _tavmo_framework {

class CPopHttpDownloadFinishNotify : public IHttpDownloadFinishNotify {
public:
    static constexpr size_t kMaxUrls = 256;
    static constexpr long long kFirstBackoffMs = 1000;
    static constexpr long long kMaxBackoffMs = 5 * 60 * 1000;
    // The queue tells nothing of a reply that is not an image (a 404 page,
    // a broken file): a request unanswered this long counts as failed.
    static constexpr long long kInFlightTimeoutMs = 30 * 1000;

    static CPopHttpDownloadFinishNotify* GetInstance();

    // The layer finished images go into (the one that painted last).
    void setLayer(CBaseLayer* layer);
    // The entry of url's stored image in layer's image group (taken there
    // on the layer's first look-up), or null. The entry is referenced by this
    // object until url is dropped or forgotten; after that it stays until
    // the layer's purge, which runs on the painting thread.
    ImageTextrueRes* getImageTextrueRes(const CVString& url, CBaseLayer* layer);
    // Asks the download queue for url unless it is refused, stored, in
    // flight or waiting after a failure. True when asked.
    bool RequestImage(const CVString& url);

    void OnHttpDownloadFinished(const CVString& url, HttpDownloadType type,
                                std::shared_ptr<IHttpDownloadData> data) override;
    void OnHttpDownloadError(const CVString& url, HttpDownloadType type) override;

    // When url may be asked again (ms of the clock): -1 while it is in
    // flight or unknown, 0 when it has not failed.
    long long RetryAt(const CVString& url);

    // Drops the layer and every entry stored in it.
    void ForgetLayer(CBaseLayer* layer);

    // https to an allowed host, or http to an allowed loopback host.
    static bool IsAllowedUrl(const CVString& url);

    // Test hooks: the request function (default: the download queue), the
    // clock in ms, and forgetting every URL.
    void SetRequester(std::function<void(const CVString&)> requester);
    void SetClock(std::function<long long()> nowMs);
    void Reset();

    CPopHttpDownloadFinishNotify();

private:
    // One reference this object holds in a layer's image group.
    struct LayerRef {
        CBaseLayer* layer;
        ImageTextrueRes* res;
    };
    struct Entry {
        std::shared_ptr<_tavmo_vi::VImage> image;
        std::vector<LayerRef> refs;  // the layers holding image
        bool stored = false;         // a finished download was handled
        bool inFlight = false;
        long long requestedAtMs = 0;
        long long retryAtMs = 0;
        long long backoffMs = 0;
        unsigned long long lastUse = 0;
    };
    struct Less {
        bool operator()(const CVString& a, const CVString& b) const { return a.Compare(b) < 0; }
    };
    // Lock held. Finds or makes the entry of url, evicting the least
    // recently used one when full.
    Entry& Touch(const CVString& url);
    long long Now() const;
    // Lock held. The entry failed: wait before asking again.
    void BackOff(Entry& e);
    // Lock held. Gives back every layer reference of url's entry.
    static void ReleaseRefs(const CVString& url, Entry& e);

    std::mutex m_lock;  // guards everything below
    std::map<CVString, Entry, Less> m_urls;
    CBaseLayer* m_layer = nullptr;
    unsigned long long m_useCounter = 0;
    std::function<void(const CVString&)> m_requester;
    std::function<long long()> m_clock;
};

}  // namespace _tavmo_framework
