// FileLogUploader: posts handed-over file-logger files to the log-collection
// service. A file is moved into "<storage root>/NaviEngineLog/uf/" as
// "<base name>.<seconds>.<microseconds>.uf", beside "<that>.i" holding the
// type, the sub-type and the failed tries so far (one per line). The thread
// "NE-OnlineLogUploader" starts with the first address and posts the waiting
// files one at a time as a signed multipart form whose "datafile" part is
// the gzip of the file. A file goes only after a complete reply with a 2xx
// status; a failed post is tried again on a later pass after a back-off,
// at most kMaxTries times in all, and then given up. Files over
// kMaxFileBytes are deleted unsent.
//
// The destructor ends the post and joins the thread.
//
// Threads: upload and setUrl from any thread; Update on the socket thread.
// Lock: m_lock is taken alone and never held while calling the client.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VEvent.h"
#include "vi/vos/VThread.h"
#include "vi/vos/vsi/VHttpEvent.h"

class FileLogUploader : public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static const char UPLOAD_FILE_EXTENSION[];       // "uf"
    static const char UPLOAD_INFO_FILE_EXTENSION[];  // "i"
    static constexpr long long kMaxFileBytes = 10000000;
    static constexpr int kMaxTries = 3;
    static constexpr unsigned int kDefaultRetryDelayMs = 60000;

    // What an info file holds.
    struct Info {
        int type = 127;
        std::string subType;  // one word: up to the first white space
        int tries = 0;        // failed posts so far
    };

    // The process-wide uploader of the file loggers (made on first use).
    static FileLogUploader& Shared();

    FileLogUploader();
    ~FileLogUploader() override;
    FileLogUploader(const FileLogUploader&) = delete;
    FileLogUploader& operator=(const FileLogUploader&) = delete;

    // Stores the address, wakes the thread and starts it if needed.
    void setUrl(const std::string& url);
    // Moves logPath into the upload directory beside its info file; false
    // (and the log left in place) when either cannot be written.
    bool upload(const std::string& logPath, int type, const std::string& subType);
    // Back-off before the second try; doubled before each later one.
    void setRetryDelay(unsigned int ms);

    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const _tavmo_vi::vi_map::tag_MessageExtParam& ext) override;

    // "<storage root>/NaviEngineLog/uf/" ("" while the root is unknown).
    std::string uploadDirectory() const;
    // A name for logPath's file in the upload directory that no waiting
    // file has, from the wall clock.
    std::string uploadFilepath(const std::string& logPath) const;
    static std::string uploadInfoFilepath(const std::string& path) { return path + ".i"; }

    // Reads an info file's text: a decimal type on the first line (kept at
    // 127 when it is not one), the first word of the second line, the tries
    // on the third. Bytes beyond the third line are ignored.
    static Info ParseInfo(const char* data, size_t len);
    static std::string FormatInfo(const Info& info);
    // The text that is signed: "cuid=..&os=..&sid=..&subType=..&sv=..&type=.."
    // with every value URL-encoded.
    static std::string SignText(const std::string& cuid, const std::string& os, const std::string& sid,
                                const std::string& subType, const std::string& sv, const std::string& type);

private:
    enum Outcome { kSent, kFailed, kStopped };

    static unsigned int ThreadProc(void* arg);
    void Run();
    // One pass over the directory; -1: nothing to wait for, 0: pass again at
    // once, else milliseconds until a back-off ends.
    long long Pass(const std::string& url);
    Outcome Post(const std::string& url, const std::string& path, const std::string& name);
    bool Stopped();

    std::mutex m_lock;
    bool m_stop = false;           // guarded by m_lock
    std::string m_url;             // guarded by m_lock
    unsigned int m_lastReqId = 0;  // guarded by m_lock
    bool m_inFlight = false;       // guarded by m_lock
    bool m_sent = false;           // outcome of the last post; guarded by m_lock
    unsigned int m_retryDelayMs = kDefaultRetryDelayMs;  // guarded by m_lock
    std::map<std::string, long long> m_notBefore;  // name -> tick of its next try (thread only)

    _tavmo_vi::vi_map::CVHttpClient m_client;
    _tavmo_vi::CVThread m_thread;
    _tavmo_vi::CVEvent m_event;
};
