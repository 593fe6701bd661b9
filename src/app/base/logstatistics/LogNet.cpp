#include "app/base/logstatistics/LogNet.h"

#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/VLongLinkSocket.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/vsi/VMonitorVI.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMutex;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::tag_MessageExtParam;

namespace {

const char* const kHeadKeys[] = {"pd", "os", "ver", "cuid", "sv"};
const char kUploadPath[] = "imap/ulog/up";

struct Hosts {
    CVMutex mutex;
    CVString newer;
    CVString older;
    Hosts() { mutex.Create(nullptr, 0); }
};

Hosts& UploadHosts() {
    static Hosts hosts;
    return hosts;
}

bool StartsWith(const CVString& s, const char* prefix) {
    const CVString p(prefix);
    return s.GetLength() >= p.GetLength() && s.Left(p.GetLength()).CompareNoCase(p) == 0;
}

CVString WithSlash(const CVString& base) {
    if (base.IsEmpty() || base[base.GetLength() - 1] == '/') return base;
    return base + CVString("/");
}

}  // namespace

int CLogNet::IsAllowedBase(const CVString& base) {
    if (base.IsEmpty() || StartsWith(base, "https://")) return 1;
    if (!StartsWith(base, "http://")) return 0;
    const CVString rest = base.Mid(7);
    int end = 0;
    if (rest.GetLength() > 0 && rest[0] == '[') {
        end = rest.Find(']');
        if (end < 0) return 0;
        ++end;
    } else {
        while (end < rest.GetLength() && rest[end] != ':' && rest[end] != '/') ++end;
    }
    if (end < rest.GetLength() && rest[end] != ':' && rest[end] != '/') return 0;
    return _tavmo_vi::V_IsLoopbackHost(rest.Left(end)) ? 1 : 0;
}

int CLogNet::SetUploadHosts(const CVString& newer, const CVString& older) {
    if (!IsAllowedBase(newer) || !IsAllowedBase(older)) return 0;
    Hosts& hosts = UploadHosts();
    CVMutexLock lock(hosts.mutex);
    hosts.newer = WithSlash(newer);
    hosts.older = WithSlash(older);
    return 1;
}

CVString CLogNet::GetUploadBase() {
    Hosts& hosts = UploadHosts();
    CVMutexLock lock(hosts.mutex);
    if (CVHttpClient::IsNewDomainEnable()) return hosts.newer.IsEmpty() ? CVString() : hosts.newer + CVString("client/");
    return hosts.older;
}

CLogNet::CLogNet() {
    m_fileMutex.Create(nullptr, 1);
    m_recordMutex.Create(nullptr, 0);
}

CLogNet::~CLogNet() {
    CVHttpClient* client = nullptr;
    {
        CVMutexLock lock(m_fileMutex);
        client = m_client;
        m_client = nullptr;
        m_pending.RemoveAll();
        m_observer = nullptr;
    }
    if (client) {
        client->DetachHttpEventObserver(this);
        client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(client);
    }
    if (m_pool) m_pool->Release();
    if (m_link) {
        m_link->Cancel(kModule);
        m_link->UnRegister(kModule);
        m_link->Release();
        m_link = nullptr;
    }
    CVMutexLock lock(m_recordMutex);
    m_sending.RemoveAll();
}

int CLogNet::Init(CVLogEventObserver* observer, const CVBundle& rawHead) {
    if (!observer) return 0;
    CVBundle params;
    for (const char* key : kHeadKeys) {
        const CVString name(key);
        if (!rawHead.ContainsKey(name)) return 0;
        const CVString* text = rawHead.GetString(name);
        if (text) {
            params.SetString(name, *text);
        } else {
            CVString number;
            number.Format("%d", rawHead.GetInt(name));
            params.SetString(name, number);
        }
    }
    CVString testUrl = rawHead.GetStringOr(CVString("test_url"));
    // A test address is taken only where the real ones may go.
    if (!testUrl.IsEmpty() && !IsAllowedBase(testUrl)) testUrl.Empty();
    CVHttpClient* client = nullptr;
    if (!m_pool) {
        CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                           &out) == _tavmo_vi::V_S_OK) {
            m_pool = static_cast<IVHttpClientPoolInterface*>(out);
        }
    }
    {
        CVMutexLock lock(m_fileMutex);
        m_observer = observer;
        m_params = params;
        m_testUrl = testUrl;
        if (!m_client && m_pool) {
            m_client = m_pool->GetHttpClient();
            client = m_client;
        }
    }
    if (client) {
        client->AttachHttpEventObserver(this);
        client->SetRequestType(kRequestType);
        client->SetUseGzip(1);
    }
    if (!m_link) {
        CVComServer::ComRegist(CVString(kLongLinkClassId), &IVLongLinkFactory::CreateInstance);
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kLongLinkClassId), CVString(kLongLinkInterfaceId), &out) ==
                _tavmo_vi::V_S_OK &&
            out) {
            IVLongLinkInterface* link = static_cast<IVLongLinkInterface*>(out);
            if (link->Register(this, kModule, &CLogNet::LongLinkDataCallBack)) {
                m_link = link;
                m_linkReady.store(1);
            } else {
                link->Release();
            }
        }
    }
    return 1;
}

int CLogNet::IsSending() {
    CVMutexLock lock(m_recordMutex);
    return m_recordBusy;
}

int CLogNet::UpLoadRecord() {
    CVLogEventObserver* observer;
    {
        CVMutexLock lock(m_recordMutex);
        if (m_recordBusy || !m_link || !m_linkReady.load()) return 0;
        observer = m_observer;
        if (!observer) return 0;
        m_recordBusy = 1;  // claimed: nobody else takes a batch meanwhile
    }
    CVArray<CVBundle> batch;
    CVString text;
    std::string bytes;
    if (observer->GetUploadData(batch, text)) {
        const int n = CVCMMap::UnicodeToUtf8(text, nullptr, 0);
        if (n > 0 && n <= kMaxSendBytes - 5) {
            bytes.assign("data=");
            bytes.resize(5 + static_cast<size_t>(n) + 1);
            CVCMMap::UnicodeToUtf8(text, &bytes[5], n + 1);
            bytes.resize(5 + static_cast<size_t>(n));
        }
    }
    if (bytes.empty()) {
        if (batch.GetSize() > 0) observer->UploadTimelyCB(batch, 0);
        CVMutexLock lock(m_recordMutex);
        m_recordBusy = 0;
        return 0;
    }
    int reqId;
    {
        CVMutexLock lock(m_recordMutex);
        m_sending = batch;
        m_sendTick = V_GetTickCount();
        m_sentAtSend = _tavmo_vi::vi_map::CVLongLinkSocket::m_nTotalSendFlax.load();
        m_recvAtSend = _tavmo_vi::vi_map::CVLongLinkSocket::m_nTotalRecvFlax.load();
        reqId = ++m_recordRequestId;
        if (m_recordRequestId >= 0x7fffffff) m_recordRequestId = 0;
    }
    if (m_link->SendData(kModule, reqId, bytes.data(), static_cast<int>(bytes.size()), 0) != 0) {
        // Refused: the batch goes back to the list.
        FinishSend(reqId, 0, 0);
        return 0;
    }
    return 1;
}

int CLogNet::IsReplySuccess(const void* data, int len) {
    if (!data || len <= 0 || len > (1 << 20)) return 0;
    const CVString text = CVCMMap::Utf8ToUnicode(static_cast<const char*>(data), len);
    CVBundle reply;
    if (!reply.InitWithString(text)) return 0;
    const CVBundle* result = reply.GetBundle(CVString("result"));
    if (result && result->ContainsKey(CVString("error")) && result->GetInt(CVString("error")) != 0) return 0;
    return 1;
}

void CLogNet::FinishSend(int reqId, int succeeded, int feedback) {
    CVArray<CVBundle> batch;
    CVLogEventObserver* observer;
    {
        CVMutexLock lock(m_recordMutex);
        if (!m_recordBusy || reqId != m_recordRequestId) return;
        batch = m_sending;
        m_sending.RemoveAll();
        observer = m_observer;
    }
    if (feedback) AddFeedbackLog(succeeded);
    if (observer) observer->UploadTimelyCB(batch, succeeded);
    {
        CVMutexLock lock(m_recordMutex);
        m_recordBusy = 0;
    }
}

void CLogNet::AddFeedbackLog(int status) {
    unsigned int tick;
    int sent, recv;
    {
        CVMutexLock lock(m_recordMutex);
        tick = m_sendTick;
        sent = m_sentAtSend;
        recv = m_recvAtSend;
    }
    CVBundle record;
    record.SetInt(CVString("tm"), static_cast<int>(V_GetTickCount() - tick));
    record.SetInt(CVString("nup"), _tavmo_vi::vi_map::CVLongLinkSocket::m_nTotalSendFlax.load() - sent);
    record.SetInt(CVString("ndn"), _tavmo_vi::vi_map::CVLongLinkSocket::m_nTotalRecvFlax.load() - recv);
    record.SetInt(CVString("sta"), status);
    _tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::QueryInstance();
    if (!monitor) return;
    monitor->AddRecord(_tavmo_vi::LOG_MONITOR_TMLOG, V_GetTimeMilliSecsLL(), record);
    _tavmo_vi::CMonitorVI::ReleaseInstance();
}

int CLogNet::LongLinkDataCallBack(void* owner, _ELongLinkStatus status, int reqId, const void* data, int len,
                                  int push) {
    if (!owner) return 0;
    return static_cast<CLogNet*>(owner)->LongLinkDataCallBack(status, reqId, data, len, push);
}

int CLogNet::LongLinkDataCallBack(_ELongLinkStatus status, int reqId, const void* data, int len, int push) {
    if (push) return 0;
    switch (status) {
        case LONGLINK_OK: {
            const int ok = IsReplySuccess(data, len);
            FinishSend(reqId, ok, 1);
            if (ok) UpLoadRecord();
            break;
        }
        case LONGLINK_STOPPED:
            if (m_linkReady.exchange(0)) {
                int current;
                {
                    CVMutexLock lock(m_recordMutex);
                    current = m_recordRequestId;
                }
                FinishSend(current, 0, 0);
            }
            break;
        case LONGLINK_LOGGED_IN:
            if (!m_linkReady.exchange(1)) UpLoadRecord();
            break;
        default:
            FinishSend(reqId, 0, 1);
            break;
    }
    return 1;
}

int CLogNet::AddUpLoadFiles(const CVArray<CVString>& paths) {
    if (paths.GetSize() == 0) return 0;
    {
        CVMutexLock lock(m_fileMutex);
        for (int i = 0; i < paths.GetSize(); ++i) {
            // The loader may list a file the worker has just handed over.
            bool known = false;
            for (int k = 0; k < m_pending.GetSize() && !known; ++k) known = m_pending[k] == paths[i];
            if (!known) m_pending.Add(paths[i]);
        }
    }
    UpLoadFile();
    return 1;
}

int CLogNet::GetPendingCount() {
    CVMutexLock lock(m_fileMutex);
    return m_pending.GetSize();
}

int CLogNet::IsPosting() {
    CVMutexLock lock(m_fileMutex);
    return m_fileBusy;
}

void CLogNet::UpLoadFile() {
    CVString base = GetUploadBase();
    CVHttpClient* client = nullptr;
    CVString address;
    CVString path;
    unsigned int requestId = 0;
    for (;;) {
        CVMutexLock lock(m_fileMutex);
        if (m_pending.GetSize() == 0 || !m_client || m_fileBusy || m_params.IsEmpty()) return;
        if (m_backOffMs && static_cast<int>(V_GetTickCount() - m_holdUntil) < 0) return;
        const bool testPass = !m_testUrl.IsEmpty() && m_testFile != m_pending[0];
        if (base.IsEmpty() && !testPass) return;  // nowhere to post: the files stay
        m_currentFile = m_pending[0];
        CVString os = m_params.GetStringOr(CVString("os"));
        CVString query;
        if (testPass) {
            m_testFile = m_currentFile;
            address = m_testUrl;
            os = os + CVString("_v") + m_params.GetStringOr(CVString("sv"));
            query = CVString("qt=log&os=") + CVCMMap::UrlEncode(os);
        } else {
            m_pending.RemoveAt(0);
            address = base + CVString(kUploadPath);
            if (m_testUrl.IsEmpty()) query = CVString("qt=log&os=") + CVCMMap::UrlEncode(os);
            m_testFile.Empty();
        }
        if (!query.IsEmpty()) {
            query += CVString("&cuid=") + CVCMMap::UrlEncode(m_params.GetStringOr(CVString("cuid")));
            address += CVString(address.Find('?') >= 0 ? "&" : "?") + query;
        }
        if (!CVFile::IsFileExist(m_currentFile)) {
            if (testPass) m_pending.RemoveAt(0);
            continue;  // gone: skipped
        }
        client = m_client;
        client->ClearPostParam();
        client->ClearPostData();
        const char* fields[] = {"os", "pd", "ver", "cuid"};
        for (const char* field : fields) {
            CVString name(field);
            CVString value = CVCMMap::UrlEncode(field[0] == 'o' ? os : m_params.GetStringOr(name));
            client->AddPostParam(name, value);
        }
        CVString part("datafile");
        CVString type("application/octet-stream");
        path = m_currentFile;
        client->AddPostFile(part, path, type);
        m_fileBusy = 1;
        requestId = ++m_fileRequestId;
        break;
    }
    if (!client->RequestPost(address, requestId, 1)) {
        CVMutexLock lock(m_fileMutex);
        UpLoadFileFail();
    }
}

void CLogNet::UpLoadFileFail() {
    CVMutexLock lock(m_fileMutex);
    m_fileBusy = 0;
    if (m_testUrl.IsEmpty() || m_testFile != m_currentFile) m_pending.Add(m_currentFile);
    m_testFile.Empty();
    m_backOffMs = m_backOffMs ? (m_backOffMs >= kMaxBackOffMs / 2 ? kMaxBackOffMs : m_backOffMs * 2) : kFirstBackOffMs;
    m_holdUntil = V_GetTickCount() + m_backOffMs;
}

int CLogNet::Update(void* client, unsigned int event, void* /*data*/, unsigned int /*len*/,
                    const tag_MessageExtParam& ext) {
    CVLogEventObserver* observer = nullptr;
    CVString file;
    {
        CVMutexLock lock(m_fileMutex);
        if (!client || client != m_client || ext.requestType != kRequestType || ext.requestId != m_fileRequestId ||
            !m_fileBusy) {
            return 0;
        }
        observer = m_observer;
        file = m_currentFile;
    }
    if (!_tavmo_vi::vi_map::IsHttpEventTerminal(event)) return 1;
    CVHttpClient* http = static_cast<CVHttpClient*>(client);
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE && http->GetResStatus() == 200) {
        bool keep = false;
        {
            CVMutexLock lock(m_fileMutex);
            keep = !m_testFile.IsEmpty() && m_testFile == m_currentFile;
            m_fileBusy = 0;
            m_backOffMs = 0;
        }
        if (!keep) CVFile::Remove(file);
        if (observer) observer->UploadNormalCB(file, 1);
        UpLoadFile();
        return 1;
    }
    if (event == _tavmo_vi::vi_map::HTTP_EVENT_REDIRECT && observer) {
        CVString last;
        http->GetLastReq(1, last);
        observer->UploadNormalCB(last, 302);
    }
    UpLoadFileFail();
    if (observer) observer->UploadNormalCB(file, 0);
    return 1;
}

}  // namespace _tavmo_framework
