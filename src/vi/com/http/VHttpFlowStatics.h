// Per-URL tally of the curl client's network volume, kept in "netStatic.dat"
// under the device's storage path.
//
// The file is one zlib stream (RFC 1950) of entries "time;total;key;body^":
// time in seconds since 1970 of the first request of the key, total and body
// in KiB with three decimals. An entry is at most 511 bytes without its "^"
// (longer keys are cut). The file is replaced whole through a temporary file
// and a rename, so a failed write keeps the previous tally.
//
// CVHttpFlowStatics is a reference-counted process-wide singleton; every
// curl client holds one reference.
//
// Threads: any thread; every operation runs under the singleton's mutex.
#pragma once

#include <cstddef>
#include <string>

#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {
namespace vi_navi {

// One tally entry.
struct _Request_DataSize_t {
    unsigned int time = 0;  // seconds since 1970, first request of the key
    CVString key;
    double total = 0;  // KiB sent and received
    double body = 0;   // KiB of reply body
};

class CVHttpFlowStatics {
public:
    // Longest entry text without its "^".
    enum { kMaxLine = 511 };
    // Largest inflated tally the reader accepts.
    static constexpr size_t kMaxText = 64u << 20;

    // Creates the singleton on first use and takes one reference.
    static CVHttpFlowStatics* GetIntance();
    int AddRef();
    // Drops one reference; the singleton is destroyed at 0. The new count.
    int Release();

    void NetWorkMonitorBegin(const void* owner, const CVString& url);
    // Adds record to the tally (under the mutex); nothing for a null owner.
    void NetWorkMonitorEnd(const void* owner, _Request_DataSize_t record, const CVString& url);

    // Adds one request's volume: summed into the entry of its key (whose
    // time stays), or appended. 1 when the tally was written.
    int RecordNetWorkStaticData(_Request_DataSize_t record);
    // Appends the file's entries to out; 1 when the whole tally was read,
    // 0 for a missing, empty, unreadable or malformed file (entries before
    // the fault stay in out).
    int ReadNetWorkStaticsDataTable(CVArray<_Request_DataSize_t>& out);
    // Replaces the file by table; 0 when it could not be written.
    int WriteNetWorkStaticsDataItem(CVArray<_Request_DataSize_t>& table);
    void GetRecordNewWordDataInfo(CVArray<_Request_DataSize_t>& out);
    // Deletes the file.
    void ClearOldRecordData();
    // Full path of the file (empty while the storage path is unknown).
    CVString GetPath();
    // Directory of the file instead of the device's storage path (empty:
    // the device's again). Takes effect for the next singleton.
    static void SetStorageDir(const CVString& dir);

    // The pieces of text between separators (empty ones included; a last
    // piece only when not empty). 1.
    static int SpliteString(const char* text, CVArray<CVString>& out, char separator);

    // The file format, without the file (also used by the fuzz harness).
    // Entries to text; keys have ";" and "^" percent-encoded and are cut so
    // that the entry fits kMaxLine.
    static std::string FormatTable(const CVArray<_Request_DataSize_t>& table);
    // Entries of an inflated text; 1 when the whole text was read.
    static int ParseTable(const char* text, size_t len, CVArray<_Request_DataSize_t>& out);
    // zlib stream to text; false when it does not inflate or passes kMaxText.
    static bool Inflate(const char* data, size_t len, std::string& text);
    // ";" -> "%3B", "^" -> "%5E".
    static CVString EscapeKey(const CVString& key);

private:
    CVHttpFlowStatics();
    ~CVHttpFlowStatics();
    CVHttpFlowStatics(const CVHttpFlowStatics&) = delete;
    CVHttpFlowStatics& operator=(const CVHttpFlowStatics&) = delete;

    // Mutex held.
    void EnsurePath();
    int ReadLocked(CVArray<_Request_DataSize_t>& out);
    int WriteLocked(const CVArray<_Request_DataSize_t>& table);

    CVMutex m_mutex;  // "HttpFlowStatics"; guards m_path and the file
    CVString m_path;
    int m_nRef = 0;  // guarded by s_instanceMutex

    static CVHttpFlowStatics* m_pclFlowStatics;
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
