// CTrackRecordUpload sends the track files the recorder leaves in
// "<storage>/trec/" to the trajectory service, one multipart POST per file
// with the trip's parameters and their signature, and deletes each file the
// service accepts (status 200). Only recorder files
// ("f_<type>_c_<city>_v_13_o_<os>_t_<seconds>") are sent or aged out (older
// than 7 days: deleted unsent); anything else in the folder is left alone.
//
// One request at a time on a thread of its own: the next file follows the
// previous request's outcome. A request the client refuses, any ending
// other than 200, or no outcome within the time-out plus 1 s counts as
// failed: the file stays for a later start and the next one follows.
// Without a usable trajectory host (setting VSK_WALK_TRAJECTORY_HOST,
// https except on loopback) or signature salt nothing is sent and the files
// stay.
//
// Threads: StartUploadRecord, StopUploadRecord and the destructor from host
// threads; Update on the HTTP client's socket thread. m_listLock guards the
// list, the folder, the parameters and the thread start; it is taken alone
// and never held while calling the client or waiting.
#pragma once

#include <atomic>
#include <mutex>

#include "app/walk/guidance/util/android/walk_navi_event.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

class CTrackRecordUpload : public _tavmo_vi::CVThread, public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    enum { kStateUploading = 0, kStateAccepted = 2, kStateFailed = 3 };
    static constexpr unsigned kTimeOutMs = 15000;
    static constexpr unsigned kMaxAgeSeconds = 604800;

    CTrackRecordUpload();
    ~CTrackRecordUpload() override;
    CTrackRecordUpload(const CTrackRecordUpload&) = delete;
    CTrackRecordUpload& operator=(const CTrackRecordUpload&) = delete;

    // Clears the flags and the request id and sets the client up; the
    // argument is not used. 1.
    int Init(CVString unused);
    // Keeps params, lists the folder (aging old files out) and starts the
    // thread, or wakes it when it runs.
    void StartUploadRecord(const CVBundle& params);
    // No file is sent after the request in flight. 1.
    int StopUploadRecord(void* unused);

    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

    // Finds key in text: value = from two characters after it up to the next
    // '_' or the end. 1, or 0 (value untouched) when key is absent.
    static int ParaseParam(const CVString& text, const CVString& key, CVString& value);
    // 1 when name is a recorder file name.
    static int IsTrackFileName(const CVString& name);
    // The trajectory endpoint: the host + "/logserver/trajectory/uploadtrackfile";
    // 0 and out empty without a usable host.
    static int GetUploadUrl(CVString& out);

    // For tests.
    void SetTimeOut(unsigned ms);
    bool IsStopped() const { return m_stop.load() != 0; }
    bool IsRunning() const { return m_running.load() != 0; }
    unsigned RequestId() const { return m_reqId.load(); }
    // Files sent (accepted or not) since construction.
    unsigned SentCount() const { return m_sent.load(); }

private:
    static unsigned int ThreadProc(void* self);
    void Run();
    // Takes the next file off the list: 0 when stopped or the list is empty.
    int UploadRecordNext(CVString& path);
    // Builds and sends the request of one file: 1 when the client took it.
    int UploadRecordFile(const CVString& path, const CVString& name, const CVBundle& params);
    // Waits for the outcome of the request in flight: 1 accepted.
    int WaitOutcome();
    void UploadFileSuccess();
    void UploadFileFail();

    CVArray<CVString> m_files;  // m_listLock
    CVString m_folder;          // m_listLock
    CVBundle m_params;          // m_listLock
    std::mutex m_listLock;
    _tavmo_vi::vi_map::CVHttpClient m_client;
    CNEvent m_event;  // an outcome arrived, or the list or a flag changed
    std::atomic<int> m_state{kStateUploading};
    std::atomic<unsigned> m_reqId{0};
    std::atomic<int> m_stop{0};
    std::atomic<int> m_closing{0};  // the destructor runs: no more waiting
    std::atomic<int> m_running{0};  // set under m_listLock
    std::atomic<unsigned> m_timeOutMs{kTimeOutMs};
    std::atomic<unsigned> m_sent{0};
    CVString m_appVersion;
    CVString m_cuid;
    bool m_attached = false;
};

}  // namespace walk_navi
