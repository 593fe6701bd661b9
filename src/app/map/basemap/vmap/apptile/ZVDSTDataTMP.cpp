#include "app/map/basemap/vmap/apptile/ZVDSTDataTMP.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>

#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/apptile/ZVDSTID.h"
#include "app/map/basemap/vmap/apptile/ZVDSTTile.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

CZVDSTDataTMP::CZVDSTDataTMP() {
    m_queueLock.Create(nullptr);
    m_storeLock.Create(nullptr);
    // The first registration of the id stays (ComRegist refuses a second).
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &IVDataStorageFactory::CreateInstance);
    void* store = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &store) == _tavmo_vi::V_S_OK) {
        m_store = static_cast<IVDataStorageInterface*>(store);
    }
}

CZVDSTDataTMP::~CZVDSTDataTMP() {
    Release();
    CVMutexLock lock(m_storeLock);
    if (m_store) m_store->Release();
    m_store = nullptr;
}

// ---------------------------------------------------------------- names

bool CZVDSTDataTMP::SameTile(const CZVDBID& a, const CZVDBID& b) {
    return a.m_cReqLevel == b.m_cReqLevel && a.m_nCol == b.m_nCol && a.m_nRow == b.m_nRow;
}

CVString CZVDSTDataTMP::StoreName(const CVString& url) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(url.GetLength()) * 2);
    for (int i = 0; i < url.GetLength(); ++i) {
        const unsigned short u = url[i];
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    unsigned char digest[33] = {0};
    _tavmo_vi::MD5 md5;
    md5.MD5Check(digest, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    if (std::char_traits<char>::length(reinterpret_cast<const char*>(digest)) != 32) return CVString();
    CVString name("sdktile");
    name += CVString(reinterpret_cast<const char*>(digest));
    return name;
}

bool CZVDSTDataTMP::IsUsableTemplate(const CVString& url) {
    CVString lower = url;
    lower.MakeLower();
    if (url.Find("{x}") < 0 || url.Find("{y}") < 0 || url.Find("{z}") < 0) return false;
    if (lower.Find("https://") == 0) return lower.GetLength() > 8;
    if (lower.Find("http://") != 0) return false;
    // Plain HTTP only to this machine.
    CVString rest = lower.Mid(7);
    int end = rest.GetLength();
    for (const char stop : {'/', '?', '#'}) {
        const int at = rest.Find(stop);
        if (at >= 0 && at < end) end = at;
    }
    CVString host = rest.Left(end);
    if (host.Find('@') >= 0) return false;
    if (host.Find("[::1]") == 0) return host.GetLength() == 5 || host[5] == ':';
    const int colon = host.Find(':');
    if (colon >= 0) host = host.Left(colon);
    return host == CVString("127.0.0.1") || host == CVString("localhost");
}

CVString CZVDSTDataTMP::LogUrl(const CVString& url) { return CZVDSTLogUrl(url); }

int CZVDSTDataTMP::GetTileCacheID(const CZVDBID& id, CVString& key) const {
    key.Format("sdktile_%d_%d_%d", static_cast<int>(id.m_cReqLevel), id.m_nCol, id.m_nRow);
    return 1;
}

int CZVDSTDataTMP::TileUrl(const CVString& tmpl, const CZVDBID& id, CVString& url) {
    // One pass over the template: every "{x}", "{y}" and "{z}" becomes its
    // number; each must occur at least once.
    const int n = tmpl.GetLength();
    const unsigned short* t = tmpl;
    std::vector<unsigned short> out;
    out.reserve(static_cast<size_t>(n) + 32);
    bool seen[3] = {false, false, false};
    for (int i = 0; i < n; ++i) {
        int field = -1;
        if (t[i] == '{' && i + 2 < n && t[i + 2] == '}') {
            if (t[i + 1] == 'x') field = 0;
            if (t[i + 1] == 'y') field = 1;
            if (t[i + 1] == 'z') field = 2;
        }
        if (field < 0) {
            out.push_back(t[i]);
            continue;
        }
        seen[field] = true;
        const int v = field == 0 ? id.m_nCol : field == 1 ? id.m_nRow : static_cast<int>(id.m_cReqLevel);
        char digits[16];
        const char* end = std::to_chars(digits, digits + sizeof(digits), v).ptr;
        for (const char* d = digits; d < end; ++d) out.push_back(static_cast<unsigned char>(*d));
        i += 2;
    }
    if (!seen[0] || !seen[1] || !seen[2]) return 0;
    url = CVString(out.data(), static_cast<int>(out.size()));
    return 1;
}

int CZVDSTDataTMP::GetTileUrlString(const CZVDBID& id, CVString& url) const { return TileUrl(m_url, id, url); }

// ---------------------------------------------------------------- life

int CZVDSTDataTMP::Init(const CVString& root, const CVString& url, CZVDSTCache* cache, int a, int b, int storeMax) {
    Release();
    if (root.IsEmpty() || !cache || url.IsEmpty()) return 0;
    if (!IsUsableTemplate(url)) {
        CZVDSTPrintLog("sdk tile url refused: https with {x}, {y} and {z} needed (http only to loopback)");
        return 0;
    }
    const CVString name = StoreName(url);
    if (name.GetLength() != 39) return 0;
    m_root = root;
    m_cache = cache;
    if (!CVFile::IsDirectoryExist(root)) CVFile::CreateDirectory(root);
    CVString dir = root;
    if (dir[dir.GetLength() - 1] != '/') dir += CVString("/");
    {
        CVMutexLock lock(m_storeLock);
        if (m_store) m_store->Open(dir, name, CVString("fifo"), a, b, storeMax);
    }
    m_url = url;
    std::vector<CZVDSTDataTMPClient*> made;
    for (int i = 0; i < kClients; ++i) {
        auto* c = _tavmo_vi::VNew<CZVDSTDataTMPClient>(1, __FILE__, __LINE__);
        if (!c) continue;
        c->Init(m_url, m_store, &m_storeLock, this);
        made.push_back(c);
    }
    {
        CVMutexLock lock(m_queueLock);
        m_clients.swap(made);
        m_queue.clear();
        m_failures = 0;
        m_pauseUntil = 0;
        m_closing = false;
    }
    m_dirty.store(false);
    m_lastFlush.store(V_GetTickCountLL());
    {
        std::lock_guard<std::mutex> lk(m_pumpLock);
        m_pumpStop = false;
        m_pumpWake = false;
    }
    m_pump = std::thread([this] { PumpThread(); });
    return 1;
}

void CZVDSTDataTMP::StopPump() {
    {
        std::lock_guard<std::mutex> lk(m_pumpLock);
        m_pumpStop = true;
        m_pumpChanged.notify_all();
    }
    if (m_pump.joinable()) m_pump.join();
}

void CZVDSTDataTMP::Release() {
    std::vector<CZVDSTDataTMPClient*> clients;
    {
        CVMutexLock lock(m_queueLock);
        m_closing = true;
        clients.swap(m_clients);
        m_queue.clear();
    }
    StopPump();
    {
        // Starts made without the queue lock end before their clients go;
        // replies not written yet are dropped.
        std::unique_lock<std::mutex> lk(m_pumpLock);
        m_pumpChanged.wait(lk, [&] { return m_starting == 0; });
        m_replies.clear();
        m_replyBytes = 0;
    }
    for (CZVDSTDataTMPClient* c : clients) _tavmo_vi::VDelete(c);
    if (m_dirty.load()) OnTemporySave();
    m_root = CVString();
    m_cache = nullptr;
}

// ---------------------------------------------------------------- queue

void CZVDSTDataTMP::TrimQueue() {
    while (static_cast<int>(m_queue.size()) > kMaxQueue) m_queue.erase(m_queue.begin() + kMaxQueue);
}

int CZVDSTDataTMP::Request(CZVDBID** ids, int n) {
    if (!ids || n <= 0) return 0;
    {
        CVMutexLock lock(m_queueLock);
        for (int i = 0; i < n; ++i) {
            if (!ids[i]) continue;
            const CZVDBID& id = *ids[i];
            auto it = std::find_if(m_queue.begin(), m_queue.end(), [&](const CZVDBID& q) { return SameTile(q, id); });
            if (it != m_queue.end()) {
                const long at = it - m_queue.begin();
                if (at >= 2) {
                    CZVDBID moved = *it;
                    m_queue.erase(it);
                    m_queue.insert(m_queue.begin() + 1, moved);
                }
            } else {
                const bool downloading = std::any_of(m_clients.begin(), m_clients.end(), [&](CZVDSTDataTMPClient* c) {
                    return c && c->IsBusy() && SameTile(c->m_tile, id);
                });
                if (!downloading) {
                    if (m_queue.empty())
                        m_queue.push_back(id);
                    else
                        m_queue.insert(m_queue.begin() + 1, id);
                }
            }
            TrimQueue();
        }
    }
    Request();
    return 1;
}

int CZVDSTDataTMP::Request() {
    std::vector<Start> starts;
    {
        CVMutexLock lock(m_queueLock);
        if (m_closing) return 0;
        const long long now = V_GetTickCountLL();
        if (now < m_pauseUntil) return 0;
        const unsigned generation = m_generation.load();
        for (CZVDSTDataTMPClient* c : m_clients) {
            if (!c) continue;
            if (c->m_retryAt != 0) {
                if (now < c->m_retryAt) continue;
                c->m_retryAt = 0;
                c->m_generation = generation;
                starts.push_back({c, c->m_tile});
                continue;
            }
            if (c->IsBusy() || m_queue.empty()) continue;
            c->m_tile = m_queue.front();
            m_queue.pop_front();
            c->m_tileFailures = 0;
            c->m_generation = generation;
            c->m_busy.store(1);
            starts.push_back({c, c->m_tile});
        }
        if (starts.empty()) return 0;
        std::lock_guard<std::mutex> lk(m_pumpLock);
        ++m_starting;
    }
    int sent = 0;
    std::vector<Start> refused;
    for (const Start& s : starts) {
        if (s.client->Request(s.tile))
            ++sent;
        else
            refused.push_back(s);
    }
    if (!refused.empty()) {
        // Not started: the tiles go back to the head, in their order.
        CVMutexLock lock(m_queueLock);
        for (auto it = refused.rbegin(); it != refused.rend(); ++it) {
            it->client->m_retryAt = 0;
            it->client->m_busy.store(0);
            if (!m_closing) m_queue.push_front(it->tile);
        }
        TrimQueue();
    }
    {
        std::lock_guard<std::mutex> lk(m_pumpLock);
        --m_starting;
        m_pumpChanged.notify_all();
    }
    return sent > 0 ? 1 : 0;
}

void CZVDSTDataTMP::DownloadComplete(EZVDSTDownloadState state, CZVDSTDataTMPClient* client) {
    if (!client) return;
    {
        CVMutexLock lock(m_queueLock);
        if (m_closing) {
            client->m_retryAt = 0;
            client->m_busy.store(0);
            return;
        }
        const long long now = V_GetTickCountLL();
        if (state == ZVDST_DOWNLOAD_SUCCEEDED) {
            m_failures = 0;
            m_pauseUntil = 0;
            client->m_tileFailures = 0;
            client->m_busy.store(0);
        } else if (state == ZVDST_DOWNLOAD_FAILED) {
            ++m_failures;
            if (m_failures >= kPauseAfterFailures) m_pauseUntil = now + kPauseMs;
            const int failures = ++client->m_tileFailures;
            if (failures < kMaxTileFailures) {
                // The same client asks again once the wait is over.
                client->m_retryAt = now + (static_cast<long long>(kRetryUnitMs) << (failures - 1));
            } else {
                client->m_tileFailures = 0;
                client->m_busy.store(0);
                m_queue.push_back(client->m_tile);
                TrimQueue();
            }
        } else {
            return;
        }
    }
    // The next tile goes out at once (no lock held); the helper keeps the
    // timed starts.
    Request();
    Wake();
}

// ---------------------------------------------------------------- helper thread

void CZVDSTDataTMP::Wake() {
    std::lock_guard<std::mutex> lk(m_pumpLock);
    m_pumpWake = true;
    m_pumpChanged.notify_all();
}

int CZVDSTDataTMP::HandReply(CZVDSTDataTMPClient* client, const void* data, unsigned length) {
    if (!client || !data || length == 0 || length > kSDKTileMaxReplyBytes) return 0;
    return HandReply(client, std::string(static_cast<const char*>(data), length));
}

int CZVDSTDataTMP::HandReply(CZVDSTDataTMPClient* client, std::string&& bytes) {
    const size_t length = bytes.size();
    if (!client || length == 0 || length > kSDKTileMaxReplyBytes) return 0;
    Reply reply{client, CZVDBID(), 0, std::move(bytes), false};
    {
        CVMutexLock lock(m_queueLock);
        if (m_closing) return 0;
        reply.tile = client->m_tile;
        reply.generation = client->m_generation;
    }
    bool early = false;
    {
        std::lock_guard<std::mutex> lk(m_pumpLock);
        // While few replies wait, the client goes on at once; past that it
        // waits for its reply to be written.
        early = static_cast<int>(m_replies.size()) < kMaxWaitingReplies &&
                m_replyBytes + length <= static_cast<size_t>(kMaxWaitingBytes);
        reply.completed = early;
        m_replyBytes += length;
        m_replies.push_back(std::move(reply));
        m_pumpWake = true;
        m_pumpChanged.notify_all();
    }
    if (early) DownloadComplete(ZVDST_DOWNLOAD_SUCCEEDED, client);
    return 1;
}

void CZVDSTDataTMP::WriteReplies() {
    std::deque<Reply> replies;
    {
        std::lock_guard<std::mutex> lk(m_pumpLock);
        replies.swap(m_replies);
        m_replyBytes = 0;
    }
    if (replies.empty()) return;
    std::vector<int> stored(replies.size(), 0);
    auto keep = [&](size_t i) {
        const Reply& r = replies[i];
        stored[i] = KeepReply(r.tile, r.generation, r.bytes.data(), static_cast<unsigned>(r.bytes.size()));
    };
    if (m_flushIntervalMs.load() <= 0) {
        // Flushed after every stored tile (kept for comparison).
        for (size_t i = 0; i < replies.size(); ++i) {
            keep(i);
            if (stored[i]) OnTemporySave();
        }
    } else {
        // One commit of the file store for all of them.
        CGridFileBatch batch;
        for (size_t i = 0; i < replies.size(); ++i) keep(i);
    }
    bool any = false;
    for (size_t i = 0; i < replies.size(); ++i) {
        const CZVDBID& t = replies[i].tile;
        CZVDSTPrintTileLog("SDKTileLayer get url tile data and parse success: ", t.m_cReqLevel, t.m_nCol, t.m_nRow);
        if (stored[i]) {
            any = true;
            _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgData, kMsgDataArg, 0, nullptr);
        }
    }
    if (any) Stored();
    for (const Reply& r : replies) {
        if (!r.completed) DownloadComplete(ZVDST_DOWNLOAD_SUCCEEDED, r.client);
    }
}

long long CZVDSTDataTMP::Pump() {
    WriteReplies();
    Request();
    long long next = -1;
    const long long now = V_GetTickCountLL();
    auto sooner = [&next](long long ms) { next = next < 0 || ms < next ? ms : next; };
    {
        CVMutexLock lock(m_queueLock);
        if (!m_closing) {
            bool retries = false;
            for (CZVDSTDataTMPClient* c : m_clients) {
                if (!c || c->m_retryAt == 0) continue;
                retries = true;
                sooner(std::max(0LL, c->m_retryAt - now));
            }
            if (now < m_pauseUntil && (retries || !m_queue.empty())) sooner(m_pauseUntil - now);
        }
    }
    if (m_dirty.load()) {
        const long long due = m_lastFlush.load() + m_flushIntervalMs.load();
        if (now >= due)
            OnTemporySave();
        else
            sooner(due - now);
    }
    return next;
}

void CZVDSTDataTMP::PumpThread() {
    pthread_setname_np(pthread_self(), "sdktile-pump");
    std::unique_lock<std::mutex> lk(m_pumpLock);
    while (!m_pumpStop) {
        m_pumpWake = false;
        lk.unlock();
        const long long next = Pump();
        lk.lock();
        if (m_pumpStop) break;
        if (m_pumpWake) continue;
        auto woken = [this] { return m_pumpStop || m_pumpWake; };
        if (next < 0) {
            m_pumpChanged.wait(lk, woken);
        } else {
            // The clock may be a test's: look again at least once a second.
            const long long ms = std::min(std::max(next, 1LL), 1000LL);
            m_pumpChanged.wait_for(lk, std::chrono::milliseconds(ms), woken);
        }
    }
}

// ---------------------------------------------------------------- store

void CZVDSTDataTMP::Stored() {
    m_dirty.store(true);
    const int interval = m_flushIntervalMs.load();
    if (interval <= 0 || V_GetTickCountLL() - m_lastFlush.load() >= interval)
        OnTemporySave();
    else
        Wake();
}

int CZVDSTDataTMP::KeepReply(const CZVDBID& tile, unsigned generation, const void* data, unsigned length) {
    if (!data || length == 0 || length > kSDKTileMaxReplyBytes) return 0;
    CVString key;
    GetTileCacheID(tile, key);
    CVMutexLock lock(m_storeLock);
    // A clean since the download started: the reply is not kept.
    if (!lock.IsLocked() || !m_store || generation != m_generation.load()) return 0;
    if (m_store->IsExist(key)) m_store->Remove(key);
    return m_store->SetKey(key, static_cast<const unsigned char*>(data), length) ? 1 : 0;
}

CZVDBEntiy* CZVDSTDataTMP::Query(const CZVDBID* id) {
    if (!id) return nullptr;
    CVString key;
    GetTileCacheID(*id, key);
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (!lock.IsLocked() || !m_store) return nullptr;
        m_store->GetKey(key, bytes, length);
    }
    if (!bytes || length == 0) {
        _tavmo_vi::CVMem::Deallocate(bytes);
        return nullptr;
    }
    std::shared_ptr<_tavmo_vi::VImage> image = CZVDSTDecodeTile(bytes, length);
    _tavmo_vi::CVMem::Deallocate(bytes);
    const int z = id->m_cReqLevel, x = id->m_nCol, y = id->m_nRow;
    if (!image) {
        // Downloaded again when next asked.
        CVMutexLock lock(m_storeLock);
        if (m_store) m_store->Remove(key);
        CZVDSTPrintTileLog("read url tile data failed: ", z, x, y);
        return nullptr;
    }
    CZVDBEntiy* entity = CZVDSTMakeImageEntity(*id, image);
    if (entity) CZVDSTPrintTileLog("read url tile data success: ", z, x, y);
    return entity;
}

int CZVDSTDataTMP::IsExisted(const CZVDBID* id) {
    if (!id) return 0;
    CVString key;
    GetTileCacheID(*id, key);
    CVMutexLock lock(m_storeLock);
    if (!lock.IsLocked() || !m_store) return 0;
    return m_store->IsExist(key) ? 1 : 0;
}

int CZVDSTDataTMP::OnCommand(EZVDSTAction action, void* /*param*/, void** /*out*/) {
    switch (action) {
        case ZVDST_ACTION_GET_SIZE: {
            const long long n = OnTemporyGetSize();
            return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
        }
        case ZVDST_ACTION_CLEAN:
            return OnTemporyClean();
        case ZVDST_ACTION_SAVE:
            return OnTemporySave();
    }
    return 0;
}

long long CZVDSTDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_storeLock);
    return m_store ? m_store->GetLength() : 0;
}

int CZVDSTDataTMP::OnTemporyClean() {
    {
        // Tiles waiting (queued or for a retry) are dropped: the layer asks
        // again for what it still shows.
        CVMutexLock lock(m_queueLock);
        m_queue.clear();
        for (CZVDSTDataTMPClient* c : m_clients) {
            if (!c || c->m_retryAt == 0) continue;
            c->m_retryAt = 0;
            c->m_tileFailures = 0;
            c->m_busy.store(0);
        }
    }
    int result = 0;
    {
        CVMutexLock lock(m_storeLock);
        m_generation.fetch_add(1);
        if (m_store) result = m_store->Clear();
    }
    if (m_cache) m_cache->Release();
    return result;
}

int CZVDSTDataTMP::OnTemporySave() {
    CVMutexLock lock(m_storeLock, kSaveLockMs);
    if (!lock.IsLocked() || !m_store) return 0;
    m_dirty.store(false);
    m_lastFlush.store(V_GetTickCountLL());
    return m_store->Flush();
}

// ---------------------------------------------------------------- tests

std::vector<CZVDBID> CZVDSTDataTMP::GetQueue() {
    CVMutexLock lock(m_queueLock);
    return std::vector<CZVDBID>(m_queue.begin(), m_queue.end());
}

size_t CZVDSTDataTMP::GetQueueLength() {
    CVMutexLock lock(m_queueLock);
    return m_queue.size();
}

bool CZVDSTDataTMP::IsPaused() {
    CVMutexLock lock(m_queueLock);
    return V_GetTickCountLL() < m_pauseUntil;
}

int CZVDSTDataTMP::GetFailureCount() {
    CVMutexLock lock(m_queueLock);
    return m_failures;
}

std::vector<CZVDSTDataTMPClient*> CZVDSTDataTMP::GetClients() {
    CVMutexLock lock(m_queueLock);
    return m_clients;
}

int CZVDSTDataTMP::GetStoredCount() {
    CVMutexLock lock(m_storeLock);
    return m_store ? m_store->GetCount() : 0;
}

}  // namespace _tavmo_framework
