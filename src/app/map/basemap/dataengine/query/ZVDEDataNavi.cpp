#include "app/map/basemap/dataengine/query/ZVDEDataNavi.h"

#include <cctype>
#include <cstring>

#include "app/comserver/VComServer.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

CZVDELabelIconOnline::CZVDELabelIconOnline() : m_cache(kMemoryCapacity, &CZVDELabelIconOnline::StringDeleter) {
    m_storeLock.Create(nullptr);
    m_requestLock.Create(nullptr);
    m_event.CreateEvent(0, "CLabelIconEvent");
    m_nWindowStart = V_GetTimeSecs();
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageSqliteClassId), CVString(kDataStorageSqliteInterfaceId),
                                       &out) == V_S_OK) {
        m_pStore = static_cast<IVDataStorageInterface*>(out);
    }
}

CZVDELabelIconOnline::~CZVDELabelIconOnline() {
    if (m_bAttached) m_client.DetachHttpEventObserver(this);
    m_client.UnInit();
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStore) m_pStore->Release();
        m_pStore = nullptr;
        m_cache.Clear();
    }
    m_event.CloseEvent();
}

void CZVDELabelIconOnline::StringDeleter(std::string* value) { VDelete(value); }

// ---------------------------------------------------------------- helpers

CVString CZVDELabelIconOnline::KeyOf(const CVString& url) {
    const std::string bytes = VUtf8(url);
    if (bytes.empty()) return CVString();
    unsigned char digest[33] = {0};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(digest, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned int>(bytes.size()));
    return CVString(reinterpret_cast<const char*>(digest));
}

bool CZVDELabelIconOnline::IsAllowedUrl(const CVString& url) {
    CVString scheme, host, path;
    int port = 0, ipv6 = 0;
    if (!CVHttpClient::ParseURL(url, scheme, host, path, port, ipv6)) return false;
    std::string s = VUtf8(scheme), h = VUtf8(host);
    for (std::string* t : {&s, &h}) {
        for (char& ch : *t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    if (s == "https") return !h.empty();
    if (s != "http") return false;
    return _tavmo_vi::V_IsLoopbackHost(h);
}

bool CZVDELabelIconOnline::IsImage(const unsigned char* data, size_t size) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    static const unsigned char jpeg[3] = {0xFF, 0xD8, 0xFF};
    if (!data) return false;
    if (size >= sizeof(png) && std::memcmp(data, png, sizeof(png)) == 0) return true;
    return size >= sizeof(jpeg) && std::memcmp(data, jpeg, sizeof(jpeg)) == 0;
}

std::string CZVDELabelIconOnline::Redacted(const CVString& url) {
    std::string s = VUtf8(url);
    const size_t cut = s.find_first_of("?#");
    if (cut != std::string::npos) s = s.substr(0, cut) + "?...";
    return s;
}

// ---------------------------------------------------------------- lifecycle

int CZVDELabelIconOnline::Init(const CVString& root, int capacity, int a, int b, int c) {
    if (root.IsEmpty()) return 0;
    m_strRoot = root;
    if (!CVFile::IsDirectoryExist(root) && !CVFile::CreateDirectory(root)) return 0;
    {
        CVMutexLock lock(m_storeLock);
        if (capacity > m_cache.capacity()) m_cache.setCapacity(capacity);
        if (m_pStore) m_pStore->Open(root, CVString(kStoreName), CVString("fifo"), a, b, c);
    }
    if (!m_bAttached) {
        m_client.Init(3, 204800);
        m_client.AttachHttpEventObserver(this);
        m_bAttached = true;
    }
    m_client.SetKeepAlive(1);
    m_client.SetTimeOut(10000);
    m_client.SetUseGzip(1);
    return 1;
}

// ---------------------------------------------------------------- lookups

std::string* CZVDELabelIconOnline::LookupLocked(const CVString& key) {
    std::string* value = m_cache.get(key, nullptr);
    if (value || !m_pStore) return value;
    unsigned char* data = nullptr;
    unsigned int length = 0;
    if (!m_pStore->GetKey(key, data, length) || !data) return nullptr;
    value = _tavmo_vi::VNew<std::string>(1, __FILE__, __LINE__, reinterpret_cast<const char*>(data),
                                         static_cast<size_t>(length));
    _tavmo_vi::CVMem::Deallocate(data);
    if (value) m_cache.set(key, value);
    return value;
}

int CZVDELabelIconOnline::GetLabelIcon(CVString& url, CVString& key, std::string& bytes) {
    {
        CVMutexLock lock(m_storeLock);
        key = KeyOf(url);
        if (key.IsEmpty()) return 0;
        if (std::string* value = LookupLocked(key)) {
            bytes = *value;
            return 1;
        }
    }
    AddRequest(url);
    DoRequest(1);
    CVMutexLock lock(m_storeLock);
    if (std::string* value = LookupLocked(key)) {
        bytes = *value;
        return 1;
    }
    return 0;
}

int CZVDELabelIconOnline::GetLabelIcons(CVArray<CVString>& urls, std::map<CVString, std::string>& out) {
    {
        CVMutexLock lock(m_storeLock);
        if (urls.GetSize() > m_cache.capacity()) m_cache.setCapacity(urls.GetSize());
        for (int i = 0; i < urls.GetSize(); ++i) {
            const CVString key = KeyOf(urls[i]);
            if (key.IsEmpty()) continue;
            if (std::string* value = LookupLocked(key)) {
                out[key] = *value;
            } else {
                AddRequest(urls[i]);  // request lock nests inside the store lock
            }
        }
    }
    DoRequest(0);
    return 1;
}

int CZVDELabelIconOnline::OnCommand(EZVDBAction action, void*, void**) {
    CVMutexLock lock(m_storeLock);
    if (!m_pStore) return 0;
    switch (static_cast<int>(action)) {
        case ZVDB_ACTION_LABELICON_LENGTH:
            return static_cast<int>(m_pStore->GetLength());
        case ZVDB_ACTION_LABELICON_CLEAR:
            m_cache.Clear();
            return m_pStore->Clear();
        case ZVDB_ACTION_LABELICON_FLUSH:
            return m_pStore->Flush();
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- requests

int CZVDELabelIconOnline::AddRequest(const CVString& url) {
    if (url.IsEmpty()) return 0;
    if (!IsAllowedUrl(url)) {
        CVLog::Log(4, "label icon: refused url %s", Redacted(url).c_str());
        return 0;
    }
    CVMutexLock lock(m_requestLock);
    if (url.Compare(m_strInFlight) == 0) return 0;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->Compare(url) == 0) {
            m_queue.erase(it);
            break;
        }
    }
    if (m_queue.size() >= kMaxQueued) m_queue.pop_front();
    m_queue.push_back(url);
    return 1;
}

void CZVDELabelIconOnline::RollWindowLocked(unsigned now) {
    if (static_cast<int>(now - m_nWindowStart) >= m_nWindow) {
        m_nWindowStart = now;
        m_nCounted = 0;
    }
}

int CZVDELabelIconOnline::DoRequest(int wait) {
    CVString url;
    unsigned int id = 0;
    {
        CVMutexLock lock(m_requestLock);
        const unsigned now = V_GetTimeSecs();
        RollWindowLocked(now);
        if (m_nCounted >= m_nBudget) return 0;
        if (!m_strInFlight.IsEmpty() || m_queue.empty()) return 0;
        url = m_queue.back();
        m_queue.pop_back();
        m_strInFlight = url;
        m_buffer.Release();
        m_bReadFailed = false;
        m_nRepeats = 0;
        id = ++m_nRequestId;
        m_nCounted += url.GetLength();
        m_event.ResetEvent();
    }
    if (!m_client.RequestGet(url, id, 1, 1)) {
        OnError(id);
        return 0;
    }
    if (wait) {
        m_event.Wait(kWaitMs);
        m_event.ResetEvent();
    }
    CVMsg::PostMessage(kSentMsg, 0, 0, nullptr);
    return 1;
}

int CZVDELabelIconOnline::Update(void* client, unsigned int event, void* data, unsigned int length,
                                 const _tavmo_vi::vi_map::tag_MessageExtParam& ext) {
    if (client != &m_client) return 0;
    const unsigned int id = ext.requestId;
    switch (event) {
        case _tavmo_vi::vi_map::HTTP_EVENT_DATA:
            OnRead(event, data, static_cast<int>(length), id);
            break;
        case _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE:
            // A compressed reply's pieces came as they arrived; the whole
            // decoded body comes with the end and replaces them.
            if (data && length > 0) {
                CVMutexLock lock(m_requestLock);
                if (id == m_nRequestId) {
                    m_buffer.Release();
                    m_bReadFailed = false;
                }
            }
            OnRead(event, data, static_cast<int>(length), id);
            OnComplete(id);
            m_event.SetEvent();
            break;
        case _tavmo_vi::vi_map::HTTP_EVENT_RANGE_REFUSED: {
            bool repeat = false;
            {
                CVMutexLock lock(m_requestLock);
                repeat = id == m_nRequestId && !m_strInFlight.IsEmpty() && m_nRepeats++ == 0;
            }
            if (!repeat || !m_client.RepeatLastReq(0, 0)) {
                OnError(id);
                m_event.SetEvent();
            }
            break;
        }
        default:
            // Every other end of the request frees the slot for the next URL.
            if (_tavmo_vi::vi_map::IsHttpEventTerminal(event)) {
                OnError(id);
                m_event.SetEvent();
            }
            break;
    }
    return 1;
}

int CZVDELabelIconOnline::OnRead(unsigned int, const void* data, int length, unsigned int id) {
    CVMutexLock lock(m_requestLock);
    if (!data || id != m_nRequestId) return 0;
    if (length <= 0) return 1;
    if (m_bReadFailed) return 0;
    // An icon larger than the limit is not kept: stop collecting it.
    if (static_cast<size_t>(m_buffer.GetUsed()) + static_cast<size_t>(length) > kMaxIconBytes) {
        m_bReadFailed = true;
        m_buffer.Release();
        return 0;
    }
    void* at = m_buffer.GetBytes(static_cast<unsigned>(length), 1024);
    if (!at) {
        m_bReadFailed = true;
        return 0;
    }
    std::memcpy(at, data, static_cast<size_t>(length));
    m_buffer.AddUsed(static_cast<unsigned>(length));
    return 1;
}

int CZVDELabelIconOnline::OnComplete(unsigned int id) {
    CVString url;
    std::string* value = nullptr;
    bool image = false;
    {
        CVMutexLock lock(m_requestLock);
        if (id != m_nRequestId || m_strInFlight.IsEmpty()) return 0;
        url = m_strInFlight;
        const unsigned char* bytes = static_cast<const unsigned char*>(m_buffer.GetData());
        const size_t size = m_bReadFailed ? 0 : m_buffer.GetUsed();
        RollWindowLocked(V_GetTimeSecs());
        m_nCounted += static_cast<int>(size);
        image = IsImage(bytes, size);
        if (image) {
            value = _tavmo_vi::VNew<std::string>(1, __FILE__, __LINE__, reinterpret_cast<const char*>(bytes), size);
        }
        m_buffer.Release();
    }
    int stored = 0;
    if (value) {
        stored = UpdateCache(url, value);
    } else {
        CVLog::Log(4, "label icon: reply of %s is no icon", Redacted(url).c_str());
    }
    {
        CVMutexLock lock(m_requestLock);
        if (id == m_nRequestId) m_strInFlight.Empty();
    }
    DoRequest(0);
    if (stored) PostRefresh();
    return stored;
}

void CZVDELabelIconOnline::OnError(unsigned int id) {
    CVMutexLock lock(m_requestLock);
    if (id != m_nRequestId) return;
    m_buffer.Release();
    m_bReadFailed = false;
    m_strInFlight.Empty();
}

int CZVDELabelIconOnline::UpdateCache(const CVString& url, std::string* value) {
    CVMutexLock lock(m_storeLock);
    const CVString key = KeyOf(url);
    if (!m_pStore || key.IsEmpty() || value->empty() ||
        !m_pStore->SetKey(key, reinterpret_cast<const unsigned char*>(value->data()),
                          static_cast<unsigned int>(value->size()))) {
        StringDeleter(value);
        return 0;
    }
    if (!m_pStore->Flush()) {
        // Not durable: not counted as kept, and not left half-kept either.
        m_pStore->Remove(key);
        CVLog::Log(4, "label icon: %s could not be kept", Redacted(url).c_str());
        StringDeleter(value);
        return 0;
    }
    m_cache.set(key, value);
    return 1;
}

void CZVDELabelIconOnline::PostRefresh() { CVMsg::PostMessage(kRefreshMsg, kRefreshArg, 0, nullptr); }

// ---------------------------------------------------------------- inspection

std::vector<CVString> CZVDELabelIconOnline::Queued() {
    CVMutexLock lock(m_requestLock);
    return std::vector<CVString>(m_queue.begin(), m_queue.end());
}

CVString CZVDELabelIconOnline::InFlight() {
    CVMutexLock lock(m_requestLock);
    return m_strInFlight;
}

}  // namespace _tavmo_framework
