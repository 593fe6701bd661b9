// CLogNet: the uploader of usage records. Timely batches go over the long
// link as module 1 ("data=" and the batch's UTF-8 text); a reply without a
// non-zero "result"."error" is a success, anything else gives the batch back
// to the list; each outcome adds a feedback record to the monitor.
// Data files: Posts each pending file
// as the multipart part "datafile" with the fields "os", "pd", "ver" and
// "cuid" to the upload base followed by "imap/ulog/up", one at a time;
// a 200 deletes the file, any other end puts it back at the end of the list
// and holds posting for a back-off (1 s, doubling to 5 min). The upload bases
// are settings: https, or http on a loopback host; without one nothing is
// posted and the files stay.
//
// Threads: any thread; Update on the HTTP socket thread, the long-link
// callback on the long-link socket thread.
// Lock order: the file lock and the record lock are each taken alone and
// released before the client, the long link, the monitor or the observer is
// called.
#pragma once

#include <atomic>

#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_vi {
namespace vi_map {
class CVHttpClient;
}
}  // namespace _tavmo_vi

namespace _tavmo_framework {

using _tavmo_vi::CVArray;

// What the uploader calls back on its own threads.
class CVLogEventObserver {
public:
    virtual ~CVLogEventObserver() = default;
    // The next timely batch and its text; 1 when a batch was taken.
    virtual int GetUploadData(CVArray<CVBundle>& records, CVString& text) = 0;
    // Outcome of a timely send; a failed batch goes back to the list.
    virtual int UploadTimelyCB(CVArray<CVBundle>& records, int succeeded) = 0;
    // Outcome of a file post (302: redirected).
    virtual int UploadNormalCB(const CVString& path, int code) = 0;
};

class CLogNet : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr int kRequestType = 4;
    static constexpr unsigned int kFirstBackOffMs = 1000;
    static constexpr unsigned int kMaxBackOffMs = 300000;

    CLogNet();
    ~CLogNet() override;

    // 1 when rawHead holds "pd", "os", "ver", "cuid" and "sv" (and observer is
    // set): keeps them and "test_url", and takes an HTTP client from the pool.
    int Init(CVLogEventObserver* observer, const CVBundle& rawHead);
    // The upload bases ("" for none); newer is used with "client/" while the
    // client's new-domain switch is on. 0, nothing changed, when either is not
    // https, or http on a loopback host (V_IsLoopbackHost).
    static int SetUploadHosts(const CVString& newer, const CVString& older);
    // The base in use now; empty when none is set.
    static CVString GetUploadBase();

    static constexpr int kModule = 1;
    static constexpr int kMaxSendBytes = 32747;

    // One timely send: 1 when a batch was handed to the long link.
    int UpLoadRecord();
    static int LongLinkDataCallBack(void* owner, _ELongLinkStatus status, int reqId, const void* data, int len,
                                    int push);
    int LongLinkDataCallBack(_ELongLinkStatus status, int reqId, const void* data, int len, int push);
    // 1 for a reply that parses and holds no non-zero "result"."error".
    static int IsReplySuccess(const void* data, int len);
    int IsLinkReady() const { return m_linkReady.load(); }
    int IsSending();

    // Appends the paths and starts a post. 0 for an empty list.
    int AddUpLoadFiles(const CVArray<CVString>& paths);
    // Posts the next pending file unless a post runs or the back-off holds.
    void UpLoadFile();
    int GetPendingCount();
    int IsPosting();

    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

private:
    CLogNet(const CLogNet&) = delete;
    CLogNet& operator=(const CLogNet&) = delete;

    void UpLoadFileFail();
    // Ends the send in flight; a failed batch goes back to the observer.
    void FinishSend(int reqId, int succeeded, int feedback);
    void AddFeedbackLog(int status);
    // "https://..." or loopback "http://..."; empty is allowed.
    static int IsAllowedBase(const CVString& base);

    _tavmo_vi::CVMutex m_fileMutex;
    CVLogEventObserver* m_observer = nullptr;
    CVBundle m_params;
    CVString m_testUrl;
    CVString m_testFile;
    CVString m_currentFile;
    CVArray<CVString> m_pending;
    int m_fileBusy = 0;
    unsigned int m_fileRequestId = 0;
    unsigned int m_backOffMs = 0;
    unsigned int m_holdUntil = 0;  // tick; posting waits while m_backOffMs is set
    IVHttpClientPoolInterface* m_pool = nullptr;
    _tavmo_vi::vi_map::CVHttpClient* m_client = nullptr;

    _tavmo_vi::CVMutex m_recordMutex;
    CVArray<CVBundle> m_sending;
    int m_recordBusy = 0;
    int m_recordRequestId = 0;
    unsigned int m_sendTick = 0;
    int m_sentAtSend = 0;
    int m_recvAtSend = 0;
    IVLongLinkInterface* m_link = nullptr;
    std::atomic<int> m_linkReady{0};
};

}  // namespace _tavmo_framework
