#include "vi/com/http/VRequestJob.h"

#include <chrono>
#include <mutex>
#include <vector>

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

CVMapStringToPtr g_map_requestjoblevel(10);
CVRequestJobManager g_RequestJobMan;

namespace {

std::once_flag s_once;

const char* const kDataServices[] = {"geovtra", "version", "citylist", "vSty", "vRes", "ver", "vcfg"};
const char* const kOrdinaryServices[] = {"vUnit",
                                         "m_get",
                                         "vtra",
                                         "dnsproxy",
                                         "rgc",
                                         "cen",
                                         "s",
                                         "zq2",
                                         "zq",
                                         "set",
                                         "con",
                                         "infq",
                                         "infp",
                                         "cars",
                                         "bus",
                                         "walkplan",
                                         "cycleplan",
                                         "plane",
                                         "multinavi",
                                         "indoornavi",
                                         "wplaceapi",
                                         "bsl",
                                         "rtbus",
                                         "mrtl",
                                         "bl",
                                         "hotellist",
                                         "subways",
                                         "subwayscity",
                                         "recommend",
                                         "cs",
                                         "picoperate",
                                         "event",
                                         "cm_get",
                                         "nlp_get",
                                         "url",
                                         "bcupdate",
                                         "sug",
                                         "share",
                                         "rg",
                                         "pvtra",
                                         "walkpano",
                                         "ninf",
                                         "inf",
                                         "carplatform",
                                         "ads",
                                         "guideinfonavi",
                                         "gm",
                                         "upv",
                                         "subscribe_gc",
                                         "update_location",
                                         "ta_list",
                                         "tsync",
                                         "rtbl",
                                         "gt",
                                         "rc_status",
                                         "ticket_list",
                                         "heatmap",
                                         "getgrids",
                                         "footmap",
                                         "scopeplan",
                                         "aitravel",
                                         "scope_v2_arguide",
                                         "unver"};
constexpr int kOrdinaryCount = sizeof(kOrdinaryServices) / sizeof(kOrdinaryServices[0]);
constexpr int kDataCount = sizeof(kDataServices) / sizeof(kDataServices[0]);
constexpr int kRequestTypeSdkTile = 2001;

// One record per table entry, alive for the process.
tag_JobLevel s_records[kOrdinaryCount + kDataCount + 1];

}  // namespace

int CVRequestJob::InitRequestJobLevel() {
    int n = 0;
    auto put = [&n](const char* name, int level) {
        tag_JobLevel& r = s_records[n++];
        r.name = CVString(name);
        r.level = level;
        r.unlisted = 0;
        g_map_requestjoblevel.SetAt(r.name, &r);
    };
    for (const char* s : kOrdinaryServices) put(s, 0);
    for (const char* s : kDataServices) put(s, 1);
    put("sdktile", 0);
    return 1;
}

tag_JobLevel CVRequestJob::GetJobLevel(CVString name) {
    std::call_once(s_once, [] { InitRequestJobLevel(); });
    tag_JobLevel out;
    void* p = nullptr;
    if (g_map_requestjoblevel.Lookup(name, p) && p) {
        out.level = static_cast<tag_JobLevel*>(p)->level;
        out.unlisted = 0;
    } else {
        out.level = 0;
        out.unlisted = 1;
    }
    return out;
}

CVString CVRequestJob::ServiceOf(const CVString& url) {
    int q = url.Find('?');
    if (q < 0) return CVString();
    int frag = url.Find('#', q);
    int end = frag < 0 ? url.GetLength() : frag;
    int pos = q + 1;
    while (pos < end) {
        int amp = url.Find('&', pos);
        if (amp < 0 || amp > end) amp = end;
        if (amp - pos >= 3 && url.Mid(pos, 3) == CVString("qt=")) return url.Mid(pos + 3, amp - pos - 3);
        pos = amp + 1;
    }
    return CVString();
}

CVRequestJob::CVRequestJob(CVHttpClient* client, CVString& url, unsigned int reqId)
    : m_pClient(client), m_strUrl(url), m_nReqId(reqId) {
    std::call_once(s_once, [] { InitRequestJobLevel(); });
    CVString name = (client && client->GetRequestType() == kRequestTypeSdkTile) ? CVString("sdktile") : ServiceOf(url);
    m_level = GetJobLevel(name);
    m_bHaveProc = 0;
}

CVRequestJobManager::~CVRequestJobManager() { Stop(); }

void CVRequestJobManager::Stop() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_bStop = true;
    }
    m_cv.notify_all();
    m_thread.Join();
}

int CVRequestJobManager::AddRequestJob(CVRequestJob& job) {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (!m_bStarted && !m_bStop) {
            m_bStarted = m_thread.CreateThread(&CVRequestJobManager::JobThreadProc, this, 0) != 0;
        }
    }
    tag_JobLevel lv = job.GetJobLevel();
    if (lv.level == 0 && lv.unlisted == 0 && job.GetHttpClient()) {
        job.SetHaveProc(1);
        job.SetStartTick(V_GetTickCount());
        CVString url = job.GetJobUrl();
        job.GetHttpClient()->Request(url, job.GetJobReqID());
    }
    bool heeded;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (lv.level != 0)
            m_arrDataJob.Add(job);
        else
            m_arrJob.Add(job);
        ++m_nAdded;
        // A busy step ignores new jobs (and a pass looks at them when it ends).
        heeded = m_bWaitsForJobs;
    }
    if (heeded) m_cv.notify_all();
    return 1;
}

int CVRequestJobManager::RemoveRequestJob(CVRequestJob& job, bool startedOnly) {
    std::lock_guard<std::mutex> lk(m_mutex);
    for (CVArray<CVRequestJob>* q : {&m_arrJob, &m_arrDataJob}) {
        for (int i = 0; i < q->GetSize(); ++i) {
            if ((*q)[i].GetHttpClient() == job.GetHttpClient() && (!startedOnly || (*q)[i].GetHaveProc())) {
                q->RemoveAt(i);
                break;
            }
        }
    }
    return 1;
}

void CVRequestJobManager::RemoveClient(CVHttpClient* client) {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        for (CVArray<CVRequestJob>* q : {&m_arrJob, &m_arrDataJob})
            for (int i = q->GetSize() - 1; i >= 0; --i)
                if ((*q)[i].GetHttpClient() == client) q->RemoveAt(i);
    }
    // The job thread may be calling this client with a copy it took earlier.
    if (!CVThread::ThreadIsEqual(CVThread::GetCurrentThread(), m_thread.GetHandle())) {
        std::lock_guard<std::mutex> call(m_callLock);
    }
}

int CVRequestJobManager::IsQueueBusy(CVArray<CVRequestJob>& queue) {
    unsigned now = V_GetTickCount();
    for (int i = 0; i < queue.GetSize(); ++i) {
        CVRequestJob& j = queue[i];
        if (j.GetJobLevel().unlisted != 0 || !j.GetHttpClient()) continue;
        if (!j.GetHttpClient()->IsRequestJobIsRunning()) continue;
        unsigned limit = m_nBusyLimit.load();
        if (j.GetHaveProc() && now - j.GetStartTick() > limit) {
            CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine",
                              "ThreadProc, CVRequestJobManager::JobThreadProc job busy past %u ms", limit);
            continue;
        }
        return 1;
    }
    return 0;
}

unsigned int CVRequestJobManager::JobThreadProc(void* manager) {
    CVThread::SetName("Quvex-ReqJob");
    CVMonitor::AddLog(static_cast<CVMonitor::EMONITORPRIORITY>(2), "Engine",
                      "ThreadProc, CVRequestJobManager::JobThreadProc Start ...");
    static_cast<CVRequestJobManager*>(manager)->Run();
    return 0;
}

void CVRequestJobManager::Pause(std::unique_lock<std::mutex>& lk, unsigned int ms) {
    CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine", "ThreadProc, CVRequestJobManager::JobThreadProc Sleep : %u",
                      ms);
    m_cv.wait_for(lk, std::chrono::milliseconds(ms), [this] { return m_bStop; });
}

void CVRequestJobManager::Rest(std::unique_lock<std::mutex>& lk, unsigned int ms, unsigned int seen) {
    CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine", "ThreadProc, CVRequestJobManager::JobThreadProc Sleep : %u",
                      ms);
    // A job added since the pass looked is looked at now rather than after the rest.
    m_bWaitsForJobs = true;
    m_cv.wait_for(lk, std::chrono::milliseconds(ms), [this, seen] { return m_bStop || m_nAdded != seen; });
    m_bWaitsForJobs = false;
}

void CVRequestJobManager::Idle(std::unique_lock<std::mutex>& lk) {
    m_bWaitsForJobs = true;
    m_cv.wait(lk, [this] { return m_bStop || !m_arrJob.IsEmpty() || !m_arrDataJob.IsEmpty(); });
    m_bWaitsForJobs = false;
}

void CVRequestJobManager::Run() {
    std::unique_lock<std::mutex> lk(m_mutex);
    while (!m_bStop) {
        const unsigned int seen = m_nAdded;
        if (IsQueueBusy(m_arrJob)) {
            Pause(lk, 20);
            continue;
        }
        if (!m_arrJob.IsEmpty()) {
            std::vector<CVRequestJob> start;
            std::vector<int> done;
            for (int i = 0; i < m_arrJob.GetSize(); ++i) {
                CVRequestJob& j = m_arrJob[i];
                if (j.GetHaveProc()) {
                    done.push_back(i);
                } else {
                    j.SetHaveProc(1);
                    j.SetStartTick(V_GetTickCount());
                    start.push_back(j);
                }
            }
            for (auto it = done.rbegin(); it != done.rend(); ++it) m_arrJob.RemoveAt(*it);
            {
                std::lock_guard<std::mutex> call(m_callLock);
                lk.unlock();
                for (CVRequestJob& j : start) {
                    CVString url = j.GetJobUrl();
                    j.GetHttpClient()->Request(url, j.GetJobReqID());
                }
            }
            lk.lock();
            Rest(lk, 100, seen);
            continue;
        }
        if (IsQueueBusy(m_arrDataJob)) {
            Pause(lk, 20);
            continue;
        }
        if (!m_arrDataJob.IsEmpty()) {
            CVRequestJob& first = m_arrDataJob[0];
            if (first.GetHaveProc()) {
                m_arrDataJob.RemoveAt(0);
                continue;
            }
            first.SetHaveProc(1);
            first.SetStartTick(V_GetTickCount());
            CVRequestJob j = first;
            {
                std::lock_guard<std::mutex> call(m_callLock);
                lk.unlock();
                CVString url = j.GetJobUrl();
                j.GetHttpClient()->Request(url, j.GetJobReqID());
            }
            lk.lock();
            Rest(lk, 100, seen);
            continue;
        }
        Idle(lk);
    }
}

}  // namespace vi_map
}  // namespace _tavmo_vi
