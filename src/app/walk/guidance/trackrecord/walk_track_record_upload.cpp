#include "app/walk/guidance/trackrecord/walk_track_record_upload.h"

#include <chrono>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

namespace http = _tavmo_vi::vi_map;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVLog;

namespace {

const char kUploadPath[] = "/logserver/trajectory/uploadtrackfile";

// Characters of text from at on: the number of them that are digits.
int Digits(const unsigned short* units, int length, int at) {
    int n = 0;
    while (at + n < length && units[at + n] >= '0' && units[at + n] <= '9') ++n;
    return n;
}

bool At(const CVString& text, int at, const char* literal) {
    const unsigned short* units = text;
    for (int i = 0; literal[i]; ++i) {
        if (at + i >= text.GetLength() || units[at + i] != static_cast<unsigned char>(literal[i])) return false;
    }
    return true;
}

}  // namespace

CTrackRecordUpload::CTrackRecordUpload() : m_folder("trec/") {
    GetAppVersion(m_appVersion);
    GetCUID(m_cuid);
}

CTrackRecordUpload::~CTrackRecordUpload() {
    m_stop.store(1);
    m_closing.store(1);
    if (m_attached) {
        m_client.DetachHttpEventObserver(this);
        m_client.CancelRequest();
    }
    m_event.SetEvent();
    Join();
    m_client.UnInit();
}

int CTrackRecordUpload::Init(CVString) {
    m_stop.store(0);
    m_reqId.store(0);
    if (!m_attached) {
        m_client.Init(1, 204800);
        m_client.SetRequestType(7937);
        m_client.SetKeepAlive(1);
        m_client.SetUseGzip(1);
        m_client.SetUseMMProxy(0);
        m_client.AttachHttpEventObserver(this);
        m_attached = true;
    }
    m_client.SetTimeOut(m_timeOutMs.load());
    return 1;
}

void CTrackRecordUpload::SetTimeOut(unsigned ms) {
    m_timeOutMs.store(ms);
    m_client.SetTimeOut(ms);
}

int CTrackRecordUpload::IsTrackFileName(const CVString& name) {
    // f_<type>_c_<city>_v_13_o_<os>_t_<seconds>
    const unsigned short* u = name;
    const int n = name.GetLength();
    if (!At(name, 0, "f_")) return 0;
    int at = name.Find("_c_", 2);
    if (at <= 2) return 0;
    at += 3;
    if (at < n && u[at] == '-') ++at;
    int d = Digits(u, n, at);
    if (d == 0) return 0;
    at += d;
    if (!At(name, at, "_v_13_o_")) return 0;
    at += 8;
    int t = name.Find("_t_", at);
    if (t <= at) return 0;
    for (int i = at; i < t; ++i)
        if (u[i] == '/' || u[i] == '\\') return 0;
    t += 3;
    d = Digits(u, n, t);
    return d > 0 && t + d == n ? 1 : 0;
}

int CTrackRecordUpload::GetUploadUrl(CVString& out) {
    out.Empty();
    std::string host = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_TRAJECTORY_HOST);
    if (host.empty() || !CWalkServiceHosts::IsValidBase(host.c_str())) return 0;
    out = host.c_str();
    out += kUploadPath;
    return 1;
}

void CTrackRecordUpload::StartUploadRecord(const CVBundle& params) {
    CVString storage;
    CNaviUtility::GetStoragePath(storage);
    CVString folder = storage;
    folder += "trec/";
    // The folder is read (and aged out) before the list lock is taken.
    CVArray<CVString> files;
    CVArray<CVString> names;
    if (!storage.IsEmpty() && CVFile::IsDirectoryExist(folder)) CVFile::GetDir(folder, CVString(), names);
    const unsigned now = V_GetTimeSecs();
    for (int i = names.GetSize() - 1; i >= 0; --i) {
        if (!IsTrackFileName(names[i])) continue;
        CVString path = folder + names[i];
        unsigned modified = 0, changed = 0, accessed = 0;
        if (CVFile::GetTimeStamp1970Seconds(path, modified, changed, accessed) && now > modified &&
            now - modified > kMaxAgeSeconds) {
            CVFile::Remove(path);
            continue;
        }
        files.InsertAt(0, names[i]);
    }
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(m_listLock);
        m_params = params;
        m_stop.store(0);
        m_folder = folder;
        m_files = files;
        start = m_running.load() == 0;
        if (start) m_running.store(1);
    }
    if (!start) {
        m_event.SetEvent();
        return;
    }
    Join();  // a thread that has just left its loop
    if (!CreateThread(&CTrackRecordUpload::ThreadProc, this, "WalkTrackUpload")) {
        CVLog::Log(_tavmo_vi::kLogError, "walk track upload: the thread did not start");
        std::lock_guard<std::mutex> hold(m_listLock);
        m_running.store(0);
    }
}

int CTrackRecordUpload::StopUploadRecord(void*) {
    m_stop.store(1);
    m_event.SetEvent();
    return 1;
}

unsigned int CTrackRecordUpload::ThreadProc(void* self) {
    static_cast<CTrackRecordUpload*>(self)->Run();
    return 1;
}

void CTrackRecordUpload::Run() {
    CVThread::Sleep(2);
    CVString url;
    const bool haveHost = GetUploadUrl(url) != 0;
    const bool haveSalt = !_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_WALK_RECORD_SALT).empty();
    if (!haveHost) CVLog::Log(_tavmo_vi::kLogWarn, "walk track upload: no usable trajectory host, files kept");
    if (!haveSalt) CVLog::Log(_tavmo_vi::kLogWarn, "walk track upload: no signature salt, files kept");
    for (;;) {
        CVString path, name;
        CVBundle params;
        {
            std::lock_guard<std::mutex> hold(m_listLock);
            if (m_stop.load() || m_closing.load() || m_files.GetSize() == 0 || !haveHost || !haveSalt) {
                m_running.store(0);
                return;
            }
            name = m_files[0];
            m_files.RemoveAt(0);
            path = m_folder + name;
            params = m_params;
        }
        m_state.store(kStateUploading);
        m_event.ResetEvent();
        if (!UploadRecordFile(path, name, params)) {
            CVLog::Log(_tavmo_vi::kLogWarn, "walk track upload: request refused, file kept");
            UploadFileFail();
            continue;
        }
        m_sent.fetch_add(1);
        if (WaitOutcome()) {
            if (!CVFile::Remove(path)) CVLog::Log(_tavmo_vi::kLogWarn, "walk track upload: sent file not removed");
        }
    }
}

int CTrackRecordUpload::WaitOutcome() {
    // Waked also by starts and stops: the outcome is the state.
    // Real time: a test clock may stand still.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeOutMs.load() + 1000);
    while (m_state.load() == kStateUploading && !m_closing.load()) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        m_event.Wait(static_cast<int>(left) + 1);
    }
    if (m_state.load() == kStateUploading) {
        // No outcome in time: the request ends here and its late events are dropped.
        m_reqId.fetch_add(1);
        m_client.CancelRequest();
        if (!m_closing.load()) CVLog::Log(_tavmo_vi::kLogWarn, "walk track upload: no outcome in time, file kept");
        UploadFileFail();
    }
    return m_state.load() == kStateAccepted ? 1 : 0;
}

int CTrackRecordUpload::UploadRecordFile(const CVString& path, const CVString&, const CVBundle& params) {
    CVString url;
    if (!GetUploadUrl(url)) return 0;
    CVArray<CVString> names, values;
    CNaviUtility::UploadRecordFields(params, m_cuid, m_appVersion, names, values);
    if (values.GetSize() == 0 || values[values.GetSize() - 1].IsEmpty()) return 0;  // unsigned

    m_client.ClearPostParam();
    m_client.ClearPostData();
    for (int i = 0; i < names.GetSize(); ++i) m_client.AddPostParam(names[i], values[i]);
    CVString part("datafile"), file(path), type("application/octet-stream");
    m_client.AddPostFile(part, file, type);

    const unsigned id = m_reqId.fetch_add(1) + 1;
    return m_client.RequestPost(url, id, 1) ? 1 : 0;
}

int CTrackRecordUpload::Update(void* client, unsigned int event, void*, unsigned int,
                               const http::tag_MessageExtParam& ext) {
    if (client != &m_client || ext.requestId != m_reqId.load()) return 0;
    if (!http::IsHttpEventTerminal(event)) return 1;
    if (event == http::HTTP_EVENT_COMPLETE && m_client.GetResStatus() == 200)
        UploadFileSuccess();
    else
        UploadFileFail();
    return 1;
}

void CTrackRecordUpload::UploadFileSuccess() {
    int expected = kStateUploading;
    m_state.compare_exchange_strong(expected, kStateAccepted);
    m_event.SetEvent();
}

void CTrackRecordUpload::UploadFileFail() {
    int expected = kStateUploading;
    m_state.compare_exchange_strong(expected, kStateFailed);
    m_event.SetEvent();
}

int CTrackRecordUpload::ParaseParam(const CVString& text, const CVString& key, CVString& value) {
    if (key.IsEmpty()) return 0;
    int at = text.Find(key);
    if (at < 0) return 0;
    int begin = at + 2;
    if (begin > text.GetLength()) begin = text.GetLength();
    int end = text.Find('_', begin);
    value = end < 0 ? text.Mid(begin) : text.Mid(begin, end - begin);
    return 1;
}

}  // namespace walk_navi
