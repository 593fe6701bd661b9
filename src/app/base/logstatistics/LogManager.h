// CLogManager: the usage-record manager. Routes each accepted record by its
// upload type to the normal list (posted in data files) or the timely list
// (sent in batches over the long link), measures both lists in characters of
// their JSON text, turns a list past its limit into a data file, keeps the
// lists in tmp files across restarts and hands the uploader its files and
// batches. Also the record and head utilities.
//
// Threads: AddLog, Save and the setters on the log worker; GetUploadData and
// the Upload*CB callbacks on the uploader's threads; the loader thread (one
// per Init) lists the data files on disk and hands them to the uploader.
// Lock order: a list lock (normal or timely, recursive) before the cache's own
// lock; a list lock is released before the files lock is taken; the files lock
// is a leaf here.
#pragma once

#include <atomic>

#include "vi/vos/VEvent.h"
#include "vi/vos/VThread.h"

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/LogCache.h"
#include "app/base/logstatistics/LogCategory.h"
#include "app/base/logstatistics/LogNet.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CLogManager : public CVLogEventObserver {
public:
    static constexpr int kNormalLimit = 20480;
    static constexpr int kTimelyLimit = 3072;
    static constexpr int kBatchChars = 20480;
    // Bytes of a batch's text beside its head and records ("log", brackets).
    static constexpr int kBatchFrameSlack = 16;

    CLogManager();
    ~CLogManager() override;

    // Prepares the head, the directories P + "lt/" and P + "tm/", converts
    // files of the older layout, restores both lists from their tmp files and
    // starts the loader. 0 for an empty path or a null table or cache.
    int Init(const CVString& path, CLogLevel* table, IVCommonMemCacheInterface* cache);
    // Rebuilds the head from the cache's "logstatistics" bundle (with
    // "ai_mode" and "sub_ai_mode"). 1 when it is valid.
    int InitHeadInfo(IVCommonMemCacheInterface* cache);
    // Routes one record; 1 when it was built (also when its upload type drops
    // it), 0 without a strategy table.
    int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net, const CVString& action,
               const CVBundle* parameters, int offline);
    // Makes each tmp file hold its list (none for an empty list) and what it
    // carries; 1 when both were written, 0 when one was not.
    int Save();
    // Each value above 0 replaces its limit. 1.
    int SetFileSize(int normalLimit, int timelyLimit);
    // Interval of batched timely takes; 0 sends one record at a time. 1.
    int SetLonglinkInteral(int seconds);
    // Writes a list that reached its limit as a data file. 1 when it had.
    int AdjustMemMax(int normal);

    int GetUploadData(CVArray<CVBundle>& records, CVString& text) override;
    int UploadTimelyCB(CVArray<CVBundle>& records, int succeeded) override;
    int UploadNormalCB(const CVString& path, int code) override;

    // Loader thread entry: waits for Init to finish, lists the data files of
    // both caches (timely first, each newest first) and hands them over.
    // 0; -1 for a null manager.
    static unsigned int LoadExistData(void* manager);
    // Waits until the loader has handed its files over. 1 when no loader runs.
    int WaitLoader();

    // Older layouts under P. The normal tmp file P + "crashlog" (32 bytes
    // skipped, the inflated length, a zlib block of UTF-16 text) becomes a
    // data file of the normal list; 1 once its block was inflated.
    int LoadOldNormalTmpFile(const CVString& dir);
    // The first P + "*.tmp" (records of a length and that many bytes of
    // UTF-8 JSON {head keys..., "log": record}) becomes one data file of the
    // timely list; a bad record drops the whole file. 1 when it was read whole.
    int LoadOldTimelyTmpFile(const CVString& dir);
    // Moves from + "*.dat" into to. 1 when a name was found.
    static int ChangeCacheFileDir(const CVString& from, const CVString& to);

    // Data files written and not yet handed to the uploader; taken out.
    int TakePendingFiles(CVArray<CVString>& out);
    CLogNet& GetNet() { return m_net; }
    int GetRecordCount(int normal);
    // Characters of the list's records.
    int GetListSize(int normal);
    int IsHeadValid() const { return m_headValid.load(); }
    const CVString& GetDirectory() const { return m_dir; }

    // Clears record and fills it from one AddLog call: "tm" (seconds, with the
    // milliseconds as fraction), "lt", "lv", "net", "act", the cache's
    // "abtest", "sesid", "rolde" and "resid" when set (cache may be null),
    // and "ActParam" (the parameters' own "ActParam" bundle when they hold
    // one) when parameters were given. 1.
    static int BuildRecord(IVCommonMemCacheInterface* cache, _ELogType type, _ELogLevel level, long long timeMs,
                           const CVString& net, const CVString& action, const CVBundle* parameters,
                           CVBundle& record);
    // 1 when head holds "pd", "os", "sv", "ov", "sw", "sh", "mb", "ver",
    // "cuid" and a non-empty string "channel"; the valid head then carries
    // "channel" as "ch" and loses "path" and "test_url". An invalid head is
    // left as it was.
    static int IsHeadInfoValid(CVBundle& head);
    // 1 when both heads hold the same string "sv".
    static int CompareFileHead(const CVBundle& a, const CVBundle& b);
    // Drops "lv" from every record. 1.
    static int RemoveNoUseKey(CVArray<CVBundle>& records);
    // Characters of the bundle's JSON text.
    static int GetBundleSize(const CVBundle& bundle);

private:
    CLogManager(const CLogManager&) = delete;
    CLogManager& operator=(const CLogManager&) = delete;

    struct List {
        CLogCache cache;
        CVArray<CVBundle> records;
        CVArray<int> sizes;  // characters of each record
        int size = 0;
        int limit = 0;
        // List texts of another head restored from the tmp file whose data
        // file could not be written: they stay in the tmp file until one is.
        CVArray<CVString> carried;
        _tavmo_vi::CVMutex mutex;
    };

    List& ListOf(int normal) { return normal ? m_normal : m_timely; }
    // Under the list's lock.
    void AppendLocked(List& list, const CVBundle& record);
    void RemoveLocked(List& list, int index);
    // Writes the list (without "lv") as a data file and empties it. 1 or 0
    // (the records stay).
    int WriteListLocked(List& list, const CVBundle& head, CVString& path);
    // {"head": head, "log": records} as text.
    static CVString DataText(const CVBundle& head, const CVArray<CVBundle>& records);
    int LoadTmpFile(List& list);
    // Makes the tmp file hold the carried texts and the list (removed when
    // both are empty). 1 when it does. Under the list's lock.
    int WriteTmpLocked(List& list, const CVBundle& head);
    int UpdateHeadIfChanged();
    // Hands the pending files to the uploader once it is set up.
    void HandOverFiles();
    // Writes records (without "lv") with their head as a data file of list,
    // leaving its tmp file alone. 1 or 0.
    int WriteOldData(List& list, const CVBundle& head, CVArray<CVBundle>& records);

    List m_normal;
    List m_timely;
    CLogLevel* m_table = nullptr;
    IVCommonMemCacheInterface* m_cache = nullptr;
    _tavmo_vi::CVMutex m_headMutex;  // guards the heads; taken inside a list lock, a leaf
    CVBundle m_head;
    CVBundle m_rawHead;
    int m_headSize = 0;
    std::atomic<int> m_headValid{0};
    CVString m_dir;
    _tavmo_vi::CVMutex m_filesMutex;
    CVArray<CVString> m_pending;
    std::atomic<int> m_intervalMs{0};
    std::atomic<unsigned int> m_lastTake{0};
    CLogNet m_net;  // destroyed before the lists, so its callbacks end before they go
    std::atomic<int> m_netReady{0};
    _tavmo_vi::CVEvent m_ready;  // set at the end of Init and at destruction
    std::atomic<int> m_loaderRunning{0};
    std::atomic<int> m_loaderStarted{0};
    CVThread m_loader;  // last: joined first
};

}  // namespace _tavmo_framework
