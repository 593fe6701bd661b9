// CVMonitor: the engine's process-wide monitor log. Components report lines
// with a priority, a tag and a text; the monitor drops what is below its
// threshold or fails its filters and sends the rest to the Android log, to a
// callback of the embedding process and, in blocks, to its monitor files. It
// also measures durations between a start and an end mark.
//
// Nothing creates the instance but SetInit/GetInstance; until it exists every
// operation does nothing and GetPriority() answers 6.
//
// URLs in a line are logged as scheme, host and path with their query values
// redacted, and credential header values are masked (VLogRedact.h); callers
// never pass request bodies or header values.
//
// Monitor files (VMonitorFile.cpp): blocks of lines go, on the file queue's
// thread, to the current file of the monitor directory, XOR-encoded with the
// monitor key (a VStartupDefaults setting) unless encoding is off. A file
// past 512,000 bytes is renamed "<prefix>.dat-<stamp>" (stamp: milliseconds
// since 1500000000 s, 64-bit); at most 10 such files are kept. Chosen files
// can be posted to the monitor service through an HTTP client.
//
// Lock order: the timing mutex before s_mutexLock, never the reverse. An HTTP
// client is never called with s_mutexLock held (its events reach Update with
// the client's observer lock held, and Update takes s_mutexLock).
//
// Threads: any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vi/vos/VList.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_vi {

namespace vi_map {
class CVHttpClient;
}

class CVMonitor : public vi_map::CVHttpEventObserver {
public:
    enum EMONITORPRIORITY {
        MONITOR_VERBOSE = 1,  // "V"
        MONITOR_DEBUG = 2,    // "D"
        MONITOR_INFO = 3,     // "I"
        MONITOR_WARN = 4,     // "W"
        MONITOR_ERROR = 5,    // "E"
        MONITOR_REPORT = 6,   // "R": short form in the monitor files
    };

    // Bits of the output type.
    enum {
        OUTPUT_ANDROID_LOG = 1,
        OUTPUT_CALLBACK_AND_FILES = 2,
        OUTPUT_CALLBACK_FLAG = 4,  // handed to the callback as its flag (0 or 1)
    };

    // (callback data, tag, whole line "[L][s.ms][thread][tag][text]", flag).
    typedef void (*LogCallBack)(void* data, CVString& tag, CVString& line, int flag);

    // An entry of the rotated-files list (newest first).
    struct CVMonitorFile_T {
        CVString path;
        uint64_t stamp;
    };

    // Calls the monitor makes on its upload client (installed by the HTTP
    // module at load; without it nothing is posted).
    struct HttpService {
        int (*init)(vi_map::CVHttpClient* client, int sockets, int rangeSize);
        int (*attach)(vi_map::CVHttpClient* client, vi_map::CVHttpEventObserver* observer);
        int (*detach)(vi_map::CVHttpClient* client, vi_map::CVHttpEventObserver* observer);
        int (*isBusy)(vi_map::CVHttpClient* client);
        // Clears post parameters, post data and request headers, adds one file
        // part and posts url; 1 when the request was started.
        int (*postFile)(vi_map::CVHttpClient* client, CVString& url, unsigned int reqId, CVString& part,
                        CVString& path, CVString& contentType);
        int (*resStatus)(vi_map::CVHttpClient* client);
    };

    static constexpr const char* kPlainFileName = "monitor.dat";
    static constexpr const char* kEncodedFileName = "m1xAo3Ty.dat_2420885326";
    enum {
        kRotateBytes = 512000,  // a current file past this is rotated
        kMaxRotatedFiles = 10,
        kKeyLength = 23,  // letters and digits; position 23 of the cycle is a zero byte
        kKeyCycle = 24,
        // Key cycles laid out in a row for the encoder: a multiple of the
        // cycle and of 64 bytes, so whole vectors of key follow any position.
        kKeyStream = kKeyCycle * 64,
    };
    static constexpr long long kStampEpochSecs = 1500000000LL;

    enum { kFilterSlots = 16, kFilterBytes = 32 };

    // Creates the instance on the first call (once, thread-safe).
    static CVMonitor* GetInstance();
    // Creates the instance if needed, prepares the monitor directory (every
    // backslash becomes "/", a trailing "/" is added, the directory is created
    // when missing) and sets the initialised flag: from then on lines also
    // enter the line buffer. An empty directory is refused. The upload client
    // is not attached yet.
    static void SetInit(const CVString& directory, vi_map::CVHttpClient* client);

    static void AddLog(EMONITORPRIORITY priority, const char* tag, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void AddLog(EMONITORPRIORITY priority, const char* tag, const CVString* text);

    // The threshold; 6 without instance.
    static int GetPriority();
    static void SetLogPriority(EMONITORPRIORITY priority);
    static void SetOutputType(int type);
    static void SetLogBufAttr(unsigned int sizeLimitBytes, unsigned int timeLimitSeconds);
    static void SetLogCallBack(LogCallBack callback, void* data);
    // Replaces the filters with the first 16 entries (at most 31 bytes each).
    // mode non-zero: keep only lines matching a filter; 0: drop them. A filter
    // matches when it occurs, ignoring ASCII case, in the text or the tag.
    static void SetLogFilter(CVArray<CVString>& filters, int mode);

    // Marks the start of a duration under key; 1 when the mark was set.
    static int MonitorLogStart(CVString& key, const char* tag);
    // Logs the time since the mark of key at priority 2 when the mark was set
    // with the same tag, and removes it; 1 when a duration was logged.
    static int MonitorLogEnd(CVString& key, const char* tag);

    // The priority's letter ("VDIWER"; ' ' for any other value) and its
    // Android log priority and tag.
    static char PriorityLetter(int priority);
    static int AndroidPriority(int priority);
    static const char* AndroidTag(int priority);

    // Monitor files and upload.
    // 0: switches the monitor off, closes the current file and deletes the
    // monitor files of the directory (current and rotated; other files stay).
    // 1 (while off): switches it on, reopens the current file, sets the
    // threshold to 6 and the output type to 2.
    static void SetEnable(int enable);
    // Switches between the plain "monitor.dat" and the encoded file; the file
    // opened continues at its own size and key position.
    static void SetEncode(int encode);
    static int IsEncode();  // 1 without instance
    static void SetNetAttr(const CVString& cuid, const CVString& url);
    // Queues the paths of existing files and posts the first queued one.
    static void UploadFiles(CVArray<CVString>& paths);
    // Posts one file as part "upload" unless the client is busy.
    // afterReply: called from the reply of the post before, whose client may
    // still report itself busy while that request winds down.
    static void SendFile(CVString& path, bool afterReply = false);
    // Forgets the upload client when it is the monitor's (before the
    // embedding process destroys it).
    static void ReleaseHttpClient(vi_map::CVHttpClient* client);
    static void SetHttpService(const HttpService* service);
    static const HttpService* GetHttpService();

    // XORs len bytes with the key cycle from position pos (0..23); returns
    // the position after the last byte. key: kKeyLength bytes.
    static int EncodeBytes(unsigned char* data, size_t len, int pos, const unsigned char* key);
    // The stamp of a rotated file's name "<prefix>.dat-<decimal digits>";
    // false for any other name or a stamp that does not fit 63 bits.
    static bool ParseRotatedName(const char* name, uint64_t& stamp);
    // Milliseconds since kStampEpochSecs (0 before it).
    static uint64_t StampOf(unsigned int secs, unsigned int ms);
    // Full paths of the current file ("" when none is open) and of the
    // rotated files, newest first.
    static std::string CurrentFilePath();
    static std::vector<std::string> RotatedFiles();
    static std::vector<std::string> PendingUploads();

    // Test hook: called on the file queue's thread with every block of lines
    // handed to the monitor files, before encoding (null: none).
    static void SetFileBlockObserver(std::function<void(const char* block, int length)> observer);
    // Waits until the file queue has written every block handed to it.
    static void WaitFileQueueIdle();

    int Update(void* client, unsigned int event, void* data, unsigned int len,
               const vi_map::tag_MessageExtParam& ext) override;

    ~CVMonitor() override;

    // Writes one block of lines to the monitor files (file queue's thread);
    // the block is encoded in place.
    void WriteFileBlock(char* block, int length);

    static CVMonitor* s_monitor;
    static std::once_flag s_onceFlag;
    static CVMutex s_mutexLock;  // plain, not re-entrant

private:
    struct TimingRecord {
        unsigned int start;
        std::string tag;
        CVString key;
    };

    CVMonitor();
    CVMonitor(const CVMonitor&) = delete;
    CVMonitor& operator=(const CVMonitor&) = delete;

    // The instance when it exists (null before GetInstance).
    static CVMonitor* Existing();
    static void LockMonitor();
    static void UnlockMonitor();

    void SetLogCallBackInter(LogCallBack callback, void* data);
    void AddLogText(int priority, const char* tag, const char* text);
    // Line writer: filters, then the outputs.
    void _AddLogEx(int priority, const char* tag, const char* text);
    bool PassesFilters(const char* tag, const char* text);
    // s_mutexLock held for these.
    std::string CurrentNameLocked() const;
    void OpenCurrentLocked();
    void CloseCurrentLocked();
    void RotateLocked();
    void InsertRotatedLocked(const CVString& path, uint64_t stamp);
    void ScanDirectoryLocked();
    // The key stream of the current monitor key, rebuilt when the setting
    // changed; null when the key is malformed.
    const unsigned char* KeyStreamLocked();
    // stream: kKeyStream + kKeyCycle bytes of the key cycle from position 0.
    static void FillKeyStream(unsigned char* stream, const unsigned char* key);
    static int EncodeWithStream(unsigned char* data, size_t len, int pos, const unsigned char* stream);
    bool IsMonitorFileName(const std::string& name) const;
    void AppendToLineBuffer(int priority, unsigned int secs, unsigned int ms, unsigned long tid, const char* tag,
                            const char* text);

    // Fields (rotated files, current file and its size belong to the file side).
    CVList<CVMonitorFile_T, const CVMonitorFile_T&> m_rotatedFiles;
    FILE* m_pCurFile;
    unsigned int m_nCurFileSize;
    unsigned int m_nBufferStart;  // seconds; 0 while the buffer is empty
    std::string m_strDirectory;   // ends in "/"; empty until SetInit
    std::string m_lineBuffer;
    std::atomic<int> m_nEncode;
    CVMutex m_timingMutex;  // re-entrant; before s_mutexLock
    CVMapStringToPtr m_timingTable;
    std::atomic<int> m_nEnabled;
    std::atomic<int> m_nOutputType;
    std::atomic<int> m_nPriority;
    std::atomic<int> m_nFilterMode;
    int m_nFilterCount;
    char m_filters[kFilterSlots][kFilterBytes];
    std::shared_mutex m_filterLock;  // readers: the line writer; writer: SetLogFilter
    unsigned int m_nLastRequestId;
    int m_bSending;  // a post is being started (guarded by s_mutexLock)
    // A send came while a post was being started (guarded by s_mutexLock):
    // the starter tries again once its post is out.
    int m_bSendAgain;
    vi_map::CVHttpClient* m_pHttpClient;
    CVString m_strUploadUrl;
    CVString m_strCuid;
    CVArray<CVString, const CVString&> m_pendingUploads;
    CVSerialQueue m_fileQueue;
    std::atomic<unsigned int> m_nBufferTimeLimit;
    std::atomic<unsigned int> m_nBufferSizeLimit;
    // Guards the callback and its data as a pair, and the counts of calls in
    // flight (one count per generation of the pair). Never held during a call.
    std::mutex m_callbackLock;
    std::condition_variable m_callbackIdle;
    LogCallBack m_pLogCallBack;
    void* m_pCallBackData;
    unsigned m_callbackGeneration = 0;
    int m_callbacksInFlight[2] = {0, 0};
    std::mutex m_callbackSetLock;  // one setter at a time; taken before m_callbackLock
    std::atomic<int> m_nInitialised;
    std::atomic<int> m_nFilterUpdate;

    // Guarded by s_mutexLock.
    unsigned char m_keyStream[kKeyStream + kKeyCycle];
    unsigned int m_nKeyVersion;
    int m_nKeyState;  // 0 not built, 1 built, -1 malformed key

    std::mutex m_observerLock;
    std::function<void(const char*, int)> m_blockObserver;
};

// Key position of the monitor files: where the next byte of the current file
// falls in the key cycle (guarded by CVMonitor::s_mutexLock).
extern int ekeyIdx;

// Writes one block of the line buffer to the monitor files; owns the block.
class CVMonitorFileTask : public CVTask {
public:
    CVMonitorFileTask(char* block, int length);
    ~CVMonitorFileTask() override;
    void Main() override;

private:
    char* m_pBlock;
    int m_nLength;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMonitor;
