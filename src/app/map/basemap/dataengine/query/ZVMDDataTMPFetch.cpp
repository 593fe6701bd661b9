// CZVMDDataTMP: batching the requesters' tiles, sending requests and
// storing the units of their replies (on the store's worker) as they arrive.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VZVDBBuffer.h"
#include "vi/vos/vsi/VLogRedact.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::CVMsg;

std::atomic<unsigned> g_ulOnlinesReqNum{0};

namespace {

bool SameTile(const CZVDBID& a, const CZVDBID& b) { return a.IsEMapRID(&b); }

// The stores' worker: one thread, kept for the process (its per-thread
// buffers and cipher stream stay warm between stores).
CVSerialQueue& StoreWorker() {
    static CVSerialQueue* queue = new CVSerialQueue(false);
    return *queue;
}

std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i] < 0x80 ? s[i] : '?');
    return out;
}

}  // namespace

// ---------------------------------------------------------------- requesters

int CZVMDDataTMP::Request(const std::shared_ptr<CZVDBReqContext>& ctx, CZVDBID** ids, int count) {
    if (!ids || count < 1 || !ctx) return 0;
    std::vector<CZVDBID> added, dropped;
    ctx->GetDiff(ids, count, added, dropped, ZVDBIDEqualMapRID);
    if (added.empty() && dropped.empty()) {
        // The same as last time: once nothing is pending and the client is
        // idle, the next identical call counts as new.
        // The client turns idle just before it reports the end of its
        // request, so a request still counted in flight is not over yet.
        const bool idle = m_client && !m_client->IsBusy();
        bool waiting = false;
        {
            CVMutexLock lock(m_reqLock);
            if (m_pending.empty() && idle && !m_sending && m_inFlight.empty() && m_storing.empty()) {
                ctx->SetLastRequest(nullptr, 0);
            }
            waiting = !m_pending.empty();
        }
        // Tiles left pending when a request failed go out with the next ask.
        if (waiting && idle) Request();
        return 1;
    }
    const bool busy = m_client && m_client->IsBusy();
    bool cancel = false;
    {
        CVMutexLock lock(m_reqLock);
        std::vector<std::shared_ptr<CZVDBReqContext>> live;
        bool known = false;
        for (auto it = m_requesters.begin(); it != m_requesters.end();) {
            std::shared_ptr<CZVDBReqContext> p = it->lock();
            if (!p) {
                it = m_requesters.erase(it);
                continue;
            }
            known = known || p == ctx;
            live.push_back(std::move(p));
            ++it;
        }
        if (!known) m_requesters.push_back(ctx);

        // Dropped tiles another requester still wants stay.
        for (auto it = dropped.begin(); it != dropped.end();) {
            bool wanted = false;
            for (const auto& p : live) {
                if (p != ctx && p->IsRequired(*it, ZVDBIDEqualMapRID)) {
                    wanted = true;
                    break;
                }
            }
            it = wanted ? dropped.erase(it) : it + 1;
        }
        for (const CZVDBID& d : dropped) m_pending.remove_if([&](const CZVDBID& p) { return SameTile(p, d); });

        std::vector<CZVDBID> collected;
        const long long now = V_GetTickCountLL();
        for (int i = 0; i < count; ++i) {
            if (!ids[i] || m_package.IsHaveSendedData(ids[i]) || BackedOff(*ids[i], now)) continue;
            // Arrived, waiting for the store's worker.
            if (std::any_of(m_storing.begin(), m_storing.end(),
                            [&](const Storing& s) { return ids[i]->IsEMapRID(&s.id); }))
                continue;
            bool pending = false;
            for (const CZVDBID& p : m_pending) {
                if (ids[i]->IsEMapRID(&p)) {
                    pending = true;
                    break;
                }
            }
            if (!pending) collected.push_back(*ids[i]);
        }
        for (const CZVDBID& c : collected) m_pending.push_front(c);

        // More than half of the request in flight unwanted: cancel it and
        // ask again first for the part still wanted.
        if (busy && !dropped.empty() && !m_sending && m_package.GetRequestedCount() > 0) {
            int unwanted = 0;
            for (CZVDBID& d : dropped) unwanted += m_package.IsHaveSendedData(&d);
            const int inFlight = static_cast<int>(m_inFlight.size());
            if (unwanted > inFlight / 2) {
                for (const CZVDBID& f : m_inFlight) {
                    bool gone = false;
                    for (const CZVDBID& d : dropped) gone = gone || SameTile(f, d);
                    if (!gone) m_pending.push_front(f);
                }
                m_package.SetRequestedCount(0);
                m_inFlight.clear();
                ++m_reqId;  // late chunks of the cancelled request are ignored
                m_sending = true;
                cancel = true;
            }
        }
        ctx->SetLastRequest(ids, count);
    }
    if (cancel) {
        m_client->CancelRequest();
        {
            CVMutexLock lock(m_reqLock);
            m_sending = false;
        }
        SendPending(true);
        return 1;
    }
    Request();
    return 1;
}

// ---------------------------------------------------------------- sending

bool CZVMDDataTMP::Prepare(std::vector<CZVDBID>& taken, int scene, Send& send) {
    if (taken.empty() || m_online.load() != 1) return false;
    std::string rids, versions;
    rids.reserve(taken.size() * 16);
    versions.reserve(taken.size() * 4);
    for (const CZVDBID& id : taken) {
        if (!rids.empty()) {
            rids += ',';
            versions += ',';
        }
        id.AppendMapRID(rids);
        id.AppendVer(versions);
    }
    CZVDBUrl builder;
    if (!builder.GetMapBlockUnit(send.url, CVString(rids.c_str()), CVString(versions.c_str()), scene)) return false;
    send.reqId = ++m_reqId;
    send.level = taken.front().m_cViewLevel;
    m_reqState = kStateBlockUnit;
    m_package.Release();
    m_package.SetRequest(taken.data(), static_cast<int>(taken.size()));
    m_inFlight.swap(taken);
    m_reply.Init(1024);
    m_sending = true;
    return true;
}

int CZVMDDataTMP::Dispatch(const Send& send) {
    m_client->CancelRequest();
    CVString url = send.url;
    const int sent = m_client->RequestGet(url, send.reqId, 1, 1);
    {
        CVMutexLock lock(m_reqLock);
        m_sending = false;
        if (!sent && m_reqId == send.reqId) {
            m_package.Release();
            m_inFlight.clear();
        }
    }
    if (!sent) {
        CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "CZVMDDataTMP: request %u not sent: %s",
                          send.reqId, _tavmo_vi::VRedactUrl(Narrow(send.url)).c_str());
        return 0;
    }
    Monitor(true, send.level);
    return 1;
}

int CZVMDDataTMP::Request() { return SendPending(false); }

int CZVMDDataTMP::SendPending(bool cancelled) {
    if (!m_client) return 0;
    // Right after a cancel the client may still look busy.
    if (!cancelled && m_client->IsBusy()) return 0;
    Send send;
    {
        CVMutexLock lock(m_reqLock);
        // Checked again: another thread may have sent since.
        if (m_sending || m_pending.empty() || (!cancelled && m_client->IsBusy())) return 0;
        std::vector<CZVDBID> taken;
        while (!m_pending.empty() && static_cast<int>(taken.size()) < kMaxBatch) {
            taken.push_back(m_pending.front());
            m_pending.pop_front();
        }
        if (!Prepare(taken, m_naviRequest.load(), send)) return 0;
        m_repeated = 0;
    }
    return Dispatch(send);
}

int CZVMDDataTMP::Resumed() {
    if (!m_client) return 0;
    Send send;
    {
        CVMutexLock lock(m_reqLock);
        if (m_sending) return 0;
        const int complete = m_package.GetCompleteCount();
        const int requested = m_package.GetRequestedCount();
        std::vector<CZVDBID> rest;
        for (int i = complete; i < requested && i < static_cast<int>(m_inFlight.size()) &&
                               static_cast<int>(rest.size()) < kMaxBatch;
             ++i) {
            rest.push_back(m_inFlight[static_cast<size_t>(i)]);
        }
        if (!Prepare(rest, 0, send)) {
            // Nothing more can be asked: the request is over.
            m_package.SetRequestedCount(0);
            m_inFlight.clear();
            return 0;
        }
    }
    return Dispatch(send);
}

// ---------------------------------------------------------------- replies

int CZVMDDataTMP::Update(void* /*client*/, unsigned int event, void* data, unsigned int len,
                         const _tavmo_vi::vi_map::tag_MessageExtParam& ext) {
    AddInternationalLog(event);
    switch (event) {
        case _tavmo_vi::vi_map::HTTP_EVENT_DATA:
        case _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE:
            RstProc(event, data, len, ext.requestId);
            break;
        case _tavmo_vi::vi_map::HTTP_EVENT_FAILED:
        case _tavmo_vi::vi_map::HTTP_EVENT_SEND_ERROR:
        case _tavmo_vi::vi_map::HTTP_EVENT_BAD_REPLY:
        case _tavmo_vi::vi_map::HTTP_EVENT_FAIL_COUNT: {
            CVMutexLock lock(m_reqLock);
            if (ext.requestId == m_reqId) {
                m_package.SetRequestedCount(0);
                m_inFlight.clear();
            }
            break;
        }
        case _tavmo_vi::vi_map::HTTP_EVENT_RANGE_REFUSED: {
            bool repeat = false;
            {
                CVMutexLock lock(m_reqLock);
                if (ext.requestId == m_reqId && !m_repeated) {
                    m_repeated = 1;
                    m_reply.Init(1024);
                    repeat = true;
                } else if (ext.requestId == m_reqId) {
                    m_package.SetRequestedCount(0);  // refused again: over
                    m_inFlight.clear();
                }
            }
            if (repeat && m_client) m_client->RepeatLastReq(0, 0);
            break;
        }
        default:
            // Any other end (time-outs, no memory, a redirect this store does
            // not follow) leaves the request's tiles free to be asked again.
            if (_tavmo_vi::vi_map::IsHttpEventTerminal(event) && event != _tavmo_vi::vi_map::HTTP_EVENT_CANCELLED) {
                CVMutexLock lock(m_reqLock);
                if (ext.requestId == m_reqId) {
                    m_package.SetRequestedCount(0);
                    m_inFlight.clear();
                }
            }
            break;
    }
    return 1;
}

int CZVMDDataTMP::RstProc(unsigned event, const void* data, unsigned length, unsigned reqId) {
    bool resume = false;
    std::shared_ptr<Pass> pass;
    {
        CVMutexLock lock(m_reqLock);
        if (!lock.IsLocked() || reqId != m_reqId) return -1;
        if (event == _tavmo_vi::vi_map::HTTP_EVENT_DATA && data && length > 0) {
            void* room = m_reply.GetUsed() + static_cast<uint64_t>(length) <= kMaxReply ? m_reply.GetBytes(length, 1024)
                                                                                        : nullptr;
            if (!room) {
                // Refused: the rest of this reply is not taken.
                m_package.SetRequestedCount(0);
                m_inFlight.clear();
                return -1;
            }
            std::memcpy(room, data, length);
            m_reply.AddUsed(length);
        }
        if (m_reqState == kStateBlockUnit && m_reply.GetUsed() > 0) {
            int unused = 0;
            RstParse(static_cast<const char*>(m_reply.GetData()), m_reply.GetUsed(), unused);
        }
        pass = std::move(m_pass);
        m_pass.reset();
        resume = m_resume;
        m_resume = false;
        if (event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE && !resume) {
            // Over: its tiles no longer count as in flight, so a requester
            // asking again for one that did not come fetches it.
            m_package.SetRequestedCount(0);
            m_inFlight.clear();
        }
    }
    if (pass) Hand(std::move(pass));
    if (resume) Resumed();
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE) Request();
    return 0;
}

int CZVMDDataTMP::RstParse(const char* bytes, unsigned length, int& /*unused*/) {
    if (!bytes || length == 0) return -1;
    m_package.Read(bytes, length, m_version);
    if (!m_package.IsHaveReadedData()) return 0;
    const int complete = m_package.GetCompleteCount();
    size_t unitBytes = 0;
    for (int k = m_package.GetProcessedCount(); k < complete; ++k) {
        const int n = m_package.GetEntryLength(k);
        unitBytes += n > 0 ? static_cast<size_t>(n) : 0;
    }
    for (int k = m_package.GetProcessedCount(); k < complete; ++k) {
        g_ulOnlinesReqNum.fetch_add(1, std::memory_order_relaxed);
        if (m_online.load() != 1 || k >= static_cast<int>(m_inFlight.size())) continue;
        Pass::Entry entry;
        entry.id = m_inFlight[static_cast<size_t>(k)];
        entry.kind = m_package.GetEntryLength(k);
        const char* unit = nullptr;
        if (entry.kind > 0) {
            unit = m_package.GetUnit(k, entry.length);
            if (!unit || entry.length < kHeadBytes) continue;
        } else if (entry.kind != CZVMDBinaryPackage::kUnchanged && entry.kind != CZVMDBinaryPackage::kNoData) {
            continue;
        }
        if (!m_pass) {
            m_pass = std::make_shared<Pass>();
            m_pass->generation = m_generation.load();
            m_pass->level = m_inFlight.front().m_cViewLevel;
            m_pass->bytes.reserve(unitBytes);
        }
        if (unit) {
            entry.offset = m_pass->bytes.size();
            m_pass->bytes.insert(m_pass->bytes.end(), unit, unit + entry.length);
        }
        m_pass->entries.push_back(entry);
        m_storing.push_back({entry.id, m_pass->generation});
    }
    const int entries = m_package.GetEntryCount();
    const int requested = m_package.GetRequestedCount();
    if (complete == entries && entries < requested) m_resume = true;
    if (m_pass) m_pass->last = entries == requested;
    return 0;
}

// ---------------------------------------------------------------- the worker

void CZVMDDataTMP::Hand(std::shared_ptr<Pass> pass) {
    const size_t bytes = pass->bytes.size();
    bool taken = false;
    {
        std::unique_lock<std::mutex> lock(m_backlogLock);
        // Full: wait for the worker rather than lose units.
        m_backlogChanged.wait(lock, [&] {
            return m_closing || m_backlog == 0 ||
                   (m_backlog < kMaxBacklog && m_backlogBytes + bytes <= kMaxBacklogBytes);
        });
        if (!m_closing) {
            ++m_backlog;
            m_backlogBytes += bytes;
            ++m_jobs;
            taken = true;
        }
    }
    if (!taken) {
        Forget(*pass);
        return;
    }
    pass->format = static_cast<unsigned>(g_FormatVersion.load());
    pass->online = OnlineVersion();
    {
        std::lock_guard<std::mutex> lock(m_backlogLock);
        m_waiting.push_back(std::move(pass));
    }
    // One call per pass; a call that finds its pass taken by an earlier one
    // only counts itself out.
    StoreWorker().PushClosure([this] { StoreWaiting(); }, nullptr);
}

void CZVMDDataTMP::TakeWaiting(std::vector<std::shared_ptr<Pass>>& passes) {
    std::lock_guard<std::mutex> lock(m_backlogLock);
    if (passes.empty()) {
        passes.swap(m_waiting);
        return;
    }
    // Without room they stay: their own calls of the worker come later.
    try {
        passes.reserve(passes.size() + m_waiting.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (auto& p : m_waiting) passes.push_back(std::move(p));
    m_waiting.clear();
}

void CZVMDDataTMP::CheckEntries(Pass& pass) {
    try {
        std::vector<char> scratch;
        pass.keys.resize(pass.entries.size());
        for (size_t i = 0; i < pass.entries.size(); ++i) {
            Pass::Entry& e = pass.entries[i];
            if (!Key(e.id, pass.keys[i])) {
                e.kind = 0;
            } else if (e.kind > 0) {
                char* unit = pass.bytes.data() + e.offset;
                if (!CheckUnit(unit, e.length, pass.format, scratch) ||
                    !PrepareUnit(unit, e.length, pass.format, pass.online))
                    e.kind = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        pass.keys.clear();
    }
}

bool CZVMDDataTMP::BackedOff(const CZVDBID& id, long long now) {
    if (m_backoff.empty()) return false;
    std::string key;
    id.AppendMapRID(key);
    const auto it = m_backoff.find(key);
    return it != m_backoff.end() && now < it->second.until;
}

void CZVMDDataTMP::Judge(const CZVDBID& id, bool refused, long long now) {
    std::string key;
    id.AppendMapRID(key);
    if (!refused) {
        m_backoff.erase(key);
        return;
    }
    auto it = m_backoff.find(key);
    if (it == m_backoff.end()) {
        if (m_backoff.size() >= static_cast<size_t>(kMaxBackoffTiles)) {
            // Full: waits that ended make room; without any the tile is not held back.
            for (auto e = m_backoff.begin(); e != m_backoff.end();)
                e = now >= e->second.until ? m_backoff.erase(e) : std::next(e);
            if (m_backoff.size() >= static_cast<size_t>(kMaxBackoffTiles)) return;
        }
        it = m_backoff.emplace(std::move(key), Backoff()).first;
    }
    Backoff& b = it->second;
    long long wait = kFirstBackoffMs;
    for (int k = 0; k < b.refusals && wait < kMaxBackoffMs; ++k) wait *= 2;
    b.until = now + std::min<long long>(wait, kMaxBackoffMs);
    if (wait < kMaxBackoffMs) ++b.refusals;
}

void CZVMDDataTMP::Forget(const Pass& pass) {
    CVMutexLock lock(m_reqLock);
    if (pass.judged) {
        const long long now = V_GetTickCountLL();
        for (const Pass::Entry& e : pass.entries) Judge(e.id, e.kind == 0, now);
    }
    // Each entry of the pass takes out the first waiting tile of its id and
    // generation. Queued in the pass's order, they come out in one sweep.
    const size_t n = pass.entries.size();
    std::vector<char> taken(n, 0);
    size_t low = 0;  // entries below it are all taken
    const auto ofPass = [&](const Storing& s) {
        if (s.generation != pass.generation) return false;
        for (size_t k = low; k < n; ++k) {
            if (taken[k] || !SameTile(s.id, pass.entries[k].id)) continue;
            taken[k] = 1;
            while (low < n && taken[low]) ++low;
            return true;
        }
        return false;
    };
    m_storing.erase(std::remove_if(m_storing.begin(), m_storing.end(), ofPass), m_storing.end());
}

bool CZVMDDataTMP::Put(const CVString& key, const char* data, unsigned length) {
    // Written once: a key whose write fails must not keep an older record
    // that Fetch would find before the fallback.
    if (m_store && m_store->SetKey(key, reinterpret_cast<const unsigned char*>(data), length)) {
        m_memCache.RemoveMemCache(key);
        return true;
    }
    if (m_store) m_store->Remove(key);
    m_memCache.SetMemCache(key, data, static_cast<int>(length));
    return false;
}

void CZVMDDataTMP::StoreWaiting() {
    std::vector<std::shared_ptr<Pass>> passes;
    TakeWaiting(passes);
    bool stored = false;
    if (!passes.empty()) {
        try {
            for (const auto& p : passes) CheckPass(*p);
            // Passes that arrived during the check join the batch: one
            // commit instead of one each.
            const size_t checked = passes.size();
            TakeWaiting(passes);
            for (size_t i = checked; i < passes.size(); ++i) CheckPass(*passes[i]);
            stored = Keep(passes);
        } catch (const std::bad_alloc&) {
            CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "CZVMDDataTMP: %zu passes not stored: no memory",
                              passes.size());
        }
    }
    size_t bytes = 0;
    for (const auto& p : passes) {
        Forget(*p);
        if (p->written && p->last) Monitor(false, p->level);
        bytes += p->bytes.size();
    }
    if (stored) CVMsg::PostMessage(kMsgData, kMsgDataStored, 1, nullptr);
    std::lock_guard<std::mutex> lock(m_backlogLock);
    --m_jobs;
    m_backlog -= static_cast<int>(passes.size());
    m_backlogBytes -= bytes;
    // Under the lock: the owner's destructor may be waiting to free it.
    m_backlogChanged.notify_all();
}

void CZVMDDataTMP::CheckPass(Pass& pass) {
    // Checked (a copy deciphered and inflated) before the store lock is taken.
    if (pass.generation != m_generation.load()) return;
    CheckEntries(pass);
    pass.judged = pass.keys.size() == pass.entries.size();
}

bool CZVMDDataTMP::Keep(const std::vector<std::shared_ptr<Pass>>& passes) {
    CVMutexLock lock(m_storeLock);
    if (!lock.IsLocked()) return false;
    // The file store commits the passes' writes together; a batch that fails
    // to commit sends its units to the fallback, as a failed write.
    struct Written {
        const CVString* key;
        const char* data;
        unsigned length;
        Pass* pass;
    };
    std::vector<Written> written;
    std::vector<char*> fetched;  // records of unchanged tiles, freed after the commit
    bool committed = false;
    {
        CGridFileBatch batch;
        for (const auto& p : passes) {
            Pass& pass = *p;
            // Unchecked, or cleared meanwhile: nothing of the pass is kept.
            if (!pass.judged || pass.generation != m_generation.load()) continue;
            const auto put = [&](const CVString& key, const char* data, unsigned length) {
                if (Put(key, data, length)) written.push_back({&key, data, length, &pass});
            };
            for (size_t i = 0; i < pass.entries.size(); ++i) {
                const Pass::Entry& e = pass.entries[i];
                const CVString& key = pass.keys[i];
                if (e.kind > 0) {
                    put(key, pass.bytes.data() + e.offset, e.length);
                } else if (e.kind == CZVMDBinaryPackage::kUnchanged) {
                    char* record = nullptr;
                    unsigned recordLength = 0;
                    if (!Fetch(key, record, recordLength)) continue;
                    fetched.push_back(record);
                    if (recordLength >= kHeadBytes) std::memcpy(record, &pass.online, 4);
                    put(key, record, recordLength);
                } else if (e.kind == CZVMDBinaryPackage::kNoData) {
                    static const char marker = 0;
                    put(key, &marker, kNoDataLength);
                }
            }
        }
        committed = batch.Commit();
        if (!committed) {
            for (const Written& w : written) {
                if (m_store) m_store->Remove(*w.key);
                m_memCache.SetMemCache(*w.key, w.data, static_cast<int>(w.length));
            }
        }
    }
    for (char* record : fetched) VFREE(record);
    if (committed)
        for (const Written& w : written) w.pass->written = true;
    return committed && !written.empty();
}

bool CZVMDDataTMP::Drain(int ms) {
    std::unique_lock<std::mutex> lock(m_backlogLock);
    return m_backlogChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_backlog == 0; });
}

// ---------------------------------------------------------------- reports

void CZVMDDataTMP::AddInternationalLog(unsigned event) {
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE) {
        CVMsg::PostMessage(kMsgRequest, event, 0, nullptr);
        return;
    }
    if (event < _tavmo_vi::vi_map::HTTP_EVENT_FAILED || event > _tavmo_vi::vi_map::HTTP_EVENT_TLS_TIMEOUT) return;
    _tavmo_vi::CVBundle bundle;
    bundle.SetInt(CVString("msg"), static_cast<int>(event));
    {
        CVMutexLock lock(m_reqLock);
        if (!m_inFlight.empty()) {
            const CZVDBID& first = m_inFlight.front();
            bundle.SetFloat(CVString("lv"), static_cast<float>(first.m_cViewLevel));
            const _tavmo_vi::CVRect& r = first.m_rcBound;
            bundle.SetFloat(CVString("x"), (static_cast<float>(r.left) + static_cast<float>(r.right)) / 2.0f);
            bundle.SetFloat(CVString("y"), (static_cast<float>(r.top) + static_cast<float>(r.bottom)) / 2.0f);
        }
    }
    CVMsg::PostMessage(kMsgRequest, event, 0, nullptr);
    if (_tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::QueryInstance()) {
        monitor->AddLog(kMonitorLog, 1, V_GetTimeMilliSecsLL(), CVString("mapload_error"), &bundle);
        _tavmo_vi::CMonitorVI::ReleaseInstance();
    }
}

void CZVMDDataTMP::Monitor(bool begin, int level) {
    const long long now = V_GetTimeMilliSecsLL();
    const unsigned long sent = CVHttpClient::GetTotalSendedDataCount();
    const unsigned long received = CVHttpClient::GetTotalReceivedDataCount();
    const unsigned long lv = static_cast<unsigned long>(level < 0 ? 0 : level);
    if (begin) {
        _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_MAPLOAD, _tavmo_vi::MONITOR_TYPE_SPAN, now, 4, 1ul, lv,
                                     sent, received);
    } else {
        _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_MAPLOAD, _tavmo_vi::MONITOR_TYPE_SPAN, now, 4, 1ul, lv, sent,
                                   received);
    }
}

unsigned CZVMDDataTMP::GetRequestId() {
    CVMutexLock lock(m_reqLock);
    return m_reqId;
}

int CZVMDDataTMP::GetPendingCount() {
    CVMutexLock lock(m_reqLock);
    return static_cast<int>(m_pending.size());
}

int CZVMDDataTMP::GetInFlightCount() {
    CVMutexLock lock(m_reqLock);
    return static_cast<int>(m_inFlight.size() + m_storing.size());
}

int CZVMDDataTMP::GetStoreBacklog() {
    std::lock_guard<std::mutex> lock(m_backlogLock);
    return m_backlog;
}

}  // namespace _tavmo_framework
