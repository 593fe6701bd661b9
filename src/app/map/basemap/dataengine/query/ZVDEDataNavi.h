// Icons of car-navigation labels, named by URL: served from a small memory
// cache, a persistent key/value store ("LabelIcondat") or the network, and
// kept once fetched. CZVDEDataNavi is what the data engine hands out;
// CZVDELabelIconOnline does the work.
//
// Key of an icon: md5 of the URL's UTF-8 bytes, 32 lower-case hex digits.
// Only https URLs, or http on loopback, are fetched. A reply is kept only
// when it completed, starts with a PNG or JPEG signature and holds at most
// kMaxIconBytes. Traffic is limited to kBudget units (URL characters plus
// reply bytes) per kWindowSecs-second window.
//
// Locks, in this order: m_storeLock (store and memory cache), then
// m_requestLock (queue, in-flight URL, request id, receive buffer, budget).
// Neither is held while the HTTP client is asked to send, while waiting, or
// while a bus message is posted.
//
// Threads: GetLabelIcon on the caller's thread (it may block for up to about
// a second); Update on the HTTP client's socket thread.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/basemap/vmap/VMapDataengineInterface.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

// Most recently used first; values are owned and freed by the deleter.
template <class K, class V>
class LRUCache {
public:
    typedef void (*Deleter)(V);
    LRUCache(int capacity, Deleter deleter) : m_capacity(capacity), m_deleter(deleter) {
        m_items.reserve(static_cast<size_t>(capacity));
    }
    ~LRUCache() { Clear(); }
    LRUCache(const LRUCache&) = delete;
    LRUCache& operator=(const LRUCache&) = delete;

    V get(const K& key, V fallback) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].first.Compare(key) != 0) continue;
            std::pair<K, V> hit = m_items[i];
            m_items.erase(m_items.begin() + static_cast<long>(i));
            m_items.insert(m_items.begin(), hit);
            return hit.second;
        }
        return fallback;
    }
    void set(const K& key, V value) {
        for (size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].first.Compare(key) != 0) continue;
            if (m_items[i].second != value) m_deleter(m_items[i].second);
            m_items.erase(m_items.begin() + static_cast<long>(i));
            break;
        }
        if (static_cast<int>(m_items.size()) >= m_capacity && !m_items.empty()) {
            m_deleter(m_items.back().second);
            m_items.pop_back();
        }
        if (m_capacity > 0) {
            m_items.insert(m_items.begin(), std::make_pair(key, value));
        } else {
            m_deleter(value);
        }
    }
    int capacity() const { return m_capacity; }
    void setCapacity(int capacity) {
        m_capacity = capacity;
        m_items.reserve(static_cast<size_t>(capacity));
    }
    int size() const { return static_cast<int>(m_items.size()); }
    void Clear() {
        for (auto& item : m_items) m_deleter(item.second);
        m_items.clear();
    }

private:
    int m_capacity;
    Deleter m_deleter;
    std::vector<std::pair<K, V>> m_items;
};

class CZVDELabelIconOnline : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr int kMemoryCapacity = 30;
    static constexpr size_t kMaxQueued = 10;
    static constexpr int kBudget = 80000;
    static constexpr int kWindowSecs = 60;
    static constexpr unsigned kWaitMs = 1000;
    static constexpr unsigned kMaxIconBytes = 1u << 20;
    static constexpr const char* kStoreName = "LabelIcondat";
    // Message posted once a fetched icon is kept: the controller refreshes
    // its car-navigation route layer.
    static constexpr unsigned kRefreshMsg = 65289;
    static constexpr unsigned kRefreshArg = 15;
    static constexpr unsigned kSentMsg = 4197;

    CZVDELabelIconOnline();
    ~CZVDELabelIconOnline() override;
    CZVDELabelIconOnline(const CZVDELabelIconOnline&) = delete;
    CZVDELabelIconOnline& operator=(const CZVDELabelIconOnline&) = delete;

    // root: the store's folder (made when missing). The memory cache grows
    // to capacity when that is larger. a, b, c: the store's Open values.
    int Init(const CVString& root, int capacity, int a, int b, int c);
    // key is set in any case; 1 with bytes filled, 0 when not available.
    int GetLabelIcon(CVString& url, CVString& key, std::string& bytes);
    // Icons found now go into out by key; the others are queued. 1.
    int GetLabelIcons(CVArray<CVString>& urls, std::map<CVString, std::string>& out);
    // 1400 the store's length, 1401 clear, 1402 flush; 0 otherwise.
    int OnCommand(EZVDBAction action, void* param, void** out);
    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

    // 0 for an empty or refused URL or the one in flight; the URL goes to the
    // back (a queued copy moves), the oldest drops when kMaxQueued wait.
    int AddRequest(const CVString& url);
    // Sends the newest queued URL when nothing is in flight and the budget
    // allows; with wait, waits up to kWaitMs for the reply to be kept.
    int DoRequest(int wait);

    // The URLs waiting, oldest first, and the one in flight.
    std::vector<CVString> Queued();
    CVString InFlight();
    static CVString KeyOf(const CVString& url);
    // Whether a URL may be fetched: https, or http to a loopback host.
    static bool IsAllowedUrl(const CVString& url);
    // Whether bytes start like a PNG or JPEG file.
    static bool IsImage(const unsigned char* data, size_t size);
    // The URL with its query and fragment cut, for logs.
    static std::string Redacted(const CVString& url);

private:
    static void StringDeleter(std::string* value);
    int OnRead(unsigned int event, const void* data, int length, unsigned int id);
    int OnComplete(unsigned int id);
    void OnError(unsigned int id);
    int UpdateCache(const CVString& url, std::string* value);
    // m_storeLock held: the cached or stored icon, or null.
    std::string* LookupLocked(const CVString& key);
    // m_requestLock held: restarts the window when it has passed.
    void RollWindowLocked(unsigned now);
    void PostRefresh();

    CVString m_strRoot;
    CVMutex m_storeLock;
    IVDataStorageInterface* m_pStore = nullptr;  // m_storeLock
    LRUCache<CVString, std::string*> m_cache;    // m_storeLock
    _tavmo_vi::vi_map::CVHttpClient m_client;
    bool m_bAttached = false;
    CVMutex m_requestLock;
    unsigned int m_nRequestId = 0;  // m_requestLock
    CZVDBBuffer m_buffer;           // m_requestLock
    bool m_bReadFailed = false;     // m_requestLock
    std::deque<CVString> m_queue;   // m_requestLock
    CVString m_strInFlight;         // m_requestLock
    int m_nRepeats = 0;             // m_requestLock: range-refused repeats of the request in flight
    int m_nBudget = kBudget;
    int m_nWindow = kWindowSecs;
    unsigned m_nWindowStart = 0;    // m_requestLock
    int m_nCounted = 0;             // m_requestLock
    CVEvent m_event;
};

class CZVDEDataNavi {
public:
    CZVDEDataNavi() = default;
    ~CZVDEDataNavi() = default;
    CZVDEDataNavi(const CZVDEDataNavi&) = delete;
    CZVDEDataNavi& operator=(const CZVDEDataNavi&) = delete;

    int Init(const CVString& root, int capacity, int a, int b, int c) {
        return m_online.Init(root, capacity, a, b, c) ? 1 : 0;
    }
    // The icon engine's answer: 1 with bytes, 0 when the icon is not there.
    int GetLabelIcon(CVString& url, CVString& key, std::string& bytes) {
        return m_online.GetLabelIcon(url, key, bytes);
    }
    int GetLabelIcons(CVArray<CVString>& urls, std::map<CVString, std::string>& out) {
        m_online.GetLabelIcons(urls, out);
        return 1;
    }
    int OnCommand(EZVDBAction action, void* param, void** out) {
        const int a = static_cast<int>(action);
        return a >= 1400 && a <= 1402 ? m_online.OnCommand(action, param, out) : 0;
    }
    CZVDELabelIconOnline& Online() { return m_online; }

private:
    CZVDELabelIconOnline m_online;
};

}  // namespace _tavmo_framework
