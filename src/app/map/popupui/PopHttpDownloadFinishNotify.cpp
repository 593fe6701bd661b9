#include "app/map/popupui/PopHttpDownloadFinishNotify.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string ToUtf8(const CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

void OnLayerDestroyed(CBaseLayer* layer) { CPopHttpDownloadFinishNotify::GetInstance()->ForgetLayer(layer); }

}  // namespace

CPopHttpDownloadFinishNotify* CPopHttpDownloadFinishNotify::GetInstance() {
    static CPopHttpDownloadFinishNotify* instance = [] {
        CBaseLayer::AddDestroyHook(&OnLayerDestroyed);
        return _tavmo_vi::VNew<CPopHttpDownloadFinishNotify>(1, __FILE__, __LINE__);
    }();
    return instance;
}

CPopHttpDownloadFinishNotify::CPopHttpDownloadFinishNotify() = default;

bool CPopHttpDownloadFinishNotify::IsAllowedUrl(const CVString& url) {
    const std::string text = ToUtf8(url);
    bool secure;
    size_t start;
    if (Lower(text.substr(0, 8)) == "https://") {
        secure = true;
        start = 8;
    } else if (Lower(text.substr(0, 7)) == "http://") {
        secure = false;
        start = 7;
    } else {
        return false;
    }
    const size_t end = text.find_first_of("/?#", start);
    std::string authority = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;  // no user info
    std::string host;
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    host = Lower(host);
    if (host.empty()) return false;
    if (!secure && !_tavmo_vi::V_IsLoopbackHost(host)) return false;
    const std::string allowed = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_POPUP_IMAGE_HOSTS);
    size_t pos = 0;
    while (pos <= allowed.size()) {
        size_t comma = allowed.find(',', pos);
        if (comma == std::string::npos) comma = allowed.size();
        std::string item = allowed.substr(pos, comma - pos);
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (first != std::string::npos && Lower(item.substr(first, last - first + 1)) == host) return true;
        pos = comma + 1;
    }
    return false;
}

long long CPopHttpDownloadFinishNotify::Now() const {
    return m_clock ? m_clock() : static_cast<long long>(V_GetTickCountLL());
}

CPopHttpDownloadFinishNotify::Entry& CPopHttpDownloadFinishNotify::Touch(const CVString& url) {
    auto it = m_urls.find(url);
    if (it == m_urls.end()) {
        if (m_urls.size() >= kMaxUrls) {
            auto oldest = m_urls.begin();
            for (auto i = m_urls.begin(); i != m_urls.end(); ++i) {
                if (i->second.lastUse < oldest->second.lastUse) oldest = i;
            }
            ReleaseRefs(oldest->first, oldest->second);
            m_urls.erase(oldest);
        }
        it = m_urls.emplace(url, Entry()).first;
    }
    it->second.lastUse = ++m_useCounter;
    return it->second;
}

void CPopHttpDownloadFinishNotify::setLayer(CBaseLayer* layer) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_layer = layer;
}

ImageTextrueRes* CPopHttpDownloadFinishNotify::getImageTextrueRes(const CVString& url, CBaseLayer* layer) {
    if (layer == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_urls.find(url);
    if (it == m_urls.end() || !it->second.stored) return nullptr;
    Entry& e = it->second;
    e.lastUse = ++m_useCounter;
    for (const LayerRef& r : e.refs) {
        if (r.layer == layer) return r.res;
    }
    // Under the lock, so that the layer cannot be destroyed meanwhile.
    ImageTextrueRes* res = layer->AddImageToGroup(url, e.image);
    if (res != nullptr) e.refs.push_back(LayerRef{layer, res});
    return res;
}

void CPopHttpDownloadFinishNotify::ReleaseRefs(const CVString& url, Entry& e) {
    for (const LayerRef& r : e.refs) r.layer->ReleaseTextrueFromGroup(url);
    e.refs.clear();
}

bool CPopHttpDownloadFinishNotify::RequestImage(const CVString& url) {
    if (url.IsEmpty() || !IsAllowedUrl(url)) return false;
    std::function<void(const CVString&)> requester;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        Entry& e = Touch(url);
        const long long now = Now();
        if (e.inFlight && now - e.requestedAtMs >= kInFlightTimeoutMs) {
            e.inFlight = false;
            BackOff(e);
        }
        if (e.stored || e.inFlight || now < e.retryAtMs) return false;
        e.inFlight = true;
        e.requestedAtMs = now;
        requester = m_requester;
    }
    if (requester) {
        requester(url);
    } else {
        HttpDownloader::GetInstance()->Request(this, HTTP_DOWNLOAD_IMAGE, url);
    }
    return true;
}

void CPopHttpDownloadFinishNotify::OnHttpDownloadFinished(const CVString& url, HttpDownloadType type,
                                                          std::shared_ptr<IHttpDownloadData> data) {
    if (type != HTTP_DOWNLOAD_IMAGE) return;
    auto* image = dynamic_cast<CHttpDownloadImageData*>(data.get());
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_urls.find(url);
    if (it == m_urls.end() || it->second.stored) return;  // forgotten, or handled already
    Entry& e = it->second;
    e.inFlight = false;
    if (image == nullptr || !image->m_image) {
        BackOff(e);  // not an image: as a failure
        return;
    }
    if (m_layer == nullptr) return;  // asked again by the next painting layer
    // Under the lock, so that the layer cannot be destroyed meanwhile.
    ImageTextrueRes* res = m_layer->AddImageToGroup(url, image->m_image);
    if (res == nullptr) return;
    e.stored = true;
    e.image = image->m_image;
    e.refs.push_back(LayerRef{m_layer, res});
}

void CPopHttpDownloadFinishNotify::OnHttpDownloadError(const CVString& url, HttpDownloadType) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_urls.find(url);
    if (it == m_urls.end()) return;
    it->second.inFlight = false;
    BackOff(it->second);
}

void CPopHttpDownloadFinishNotify::BackOff(Entry& e) {
    e.backoffMs = e.backoffMs == 0 ? kFirstBackoffMs : std::min(e.backoffMs * 2, kMaxBackoffMs);
    e.retryAtMs = Now() + e.backoffMs;
}

long long CPopHttpDownloadFinishNotify::RetryAt(const CVString& url) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_urls.find(url);
    if (it == m_urls.end() || it->second.inFlight) return -1;
    return it->second.retryAtMs;
}

void CPopHttpDownloadFinishNotify::ForgetLayer(CBaseLayer* layer) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_layer == layer) m_layer = nullptr;
    for (auto it = m_urls.begin(); it != m_urls.end();) {
        std::vector<LayerRef>& refs = it->second.refs;
        refs.erase(std::remove_if(refs.begin(), refs.end(), [layer](const LayerRef& r) { return r.layer == layer; }),
                   refs.end());
        // A stored image no layer holds any more goes.
        if (it->second.stored && refs.empty()) {
            it = m_urls.erase(it);
        } else {
            ++it;
        }
    }
}

void CPopHttpDownloadFinishNotify::SetRequester(std::function<void(const CVString&)> requester) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requester = std::move(requester);
}

void CPopHttpDownloadFinishNotify::SetClock(std::function<long long()> nowMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(nowMs);
}

void CPopHttpDownloadFinishNotify::Reset() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& u : m_urls) ReleaseRefs(u.first, u.second);
    m_urls.clear();
    m_layer = nullptr;
}

}  // namespace _tavmo_framework
