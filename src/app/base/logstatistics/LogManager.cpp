#include "app/base/logstatistics/LogManager.h"

#include <memory>
#include <new>
#include <utility>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMutexLock;

namespace {

const char kLog[] = "log";
const char kHead[] = "head";
const char kAiKeys[][12] = {"ai_mode", "sub_ai_mode"};

const char* const kCacheKeys[] = {"abtest", "sesid", "rolde", "resid"};
const char* const kHeadKeys[] = {"pd", "os", "sv", "ov", "sw", "sh", "mb", "ver", "cuid"};
const char kActParam[] = "ActParam";

}  // namespace

int CLogManager::BuildRecord(IVCommonMemCacheInterface* cache, _ELogType type, _ELogLevel level, long long timeMs,
                             const CVString& net, const CVString& action, const CVBundle* parameters,
                             CVBundle& record) {
    record.Clear();
    const double seconds = static_cast<double>(timeMs / 1000) + static_cast<double>(timeMs % 1000) / 1000.0;
    record.SetDouble(CVString("tm"), seconds);
    record.SetInt(CVString("lt"), type);
    record.SetInt(CVString("lv"), level);
    record.SetString(CVString("net"), net);
    record.SetString(CVString("act"), action);
    if (cache) {
        for (const char* key : kCacheKeys) {
            const CVString name(key);
            CVString value;
            if (cache->GetKey(name, value) && !value.IsEmpty()) record.SetString(name, value);
        }
    }
    if (parameters) {
        const CVString name(kActParam);
        const CVBundle* inner = parameters->GetBundle(name);
        record.SetBundle(name, inner ? *inner : *parameters);
    }
    return 1;
}

int CLogManager::IsHeadInfoValid(CVBundle& head) {
    for (const char* key : kHeadKeys) {
        if (!head.ContainsKey(CVString(key))) return 0;
    }
    const CVString channelKey("channel");
    const CVString* channel = head.GetString(channelKey);
    if (!channel || channel->IsEmpty()) return 0;
    const CVString value = *channel;
    head.Remove(channelKey);
    head.SetString(CVString("ch"), value);
    head.Remove(CVString("path"));
    head.Remove(CVString("test_url"));
    return 1;
}

int CLogManager::CompareFileHead(const CVBundle& a, const CVBundle& b) {
    const CVString key("sv");
    const CVString* left = a.GetString(key);
    const CVString* right = b.GetString(key);
    return left && right && *left == *right ? 1 : 0;
}

int CLogManager::RemoveNoUseKey(CVArray<CVBundle>& records) {
    const CVString key("lv");
    for (int i = 0; i < records.GetSize(); ++i) records[i].Remove(key);
    return 1;
}

}  // namespace _tavmo_framework

namespace _tavmo_framework {

int CLogManager::GetBundleSize(const CVBundle& bundle) {
    CVString text;
    if (!bundle.SerializeToString(text)) return 0;
    return text.GetLength();
}

CLogManager::CLogManager() {
    m_normal.mutex.Create(nullptr, 1);
    m_timely.mutex.Create(nullptr, 1);
    m_headMutex.Create(nullptr, 0);
    m_filesMutex.Create(nullptr, 0);
    m_normal.limit = kNormalLimit;
    m_timely.limit = kTimelyLimit;
    m_lastTake.store(V_GetTickCount());
    m_ready.CreateEvent(0);
}

CLogManager::~CLogManager() {
    {
        CVMutexLock lock(m_filesMutex);
        m_pending.RemoveAll();
    }
    m_ready.SetEvent();
    m_loader.Join();
}

CVString CLogManager::DataText(const CVBundle& head, const CVArray<CVBundle>& records) {
    CVBundle data;
    if (!head.IsEmpty()) data.SetBundle(CVString(kHead), head);
    data.SetBundleArray(CVString(kLog), records);
    CVString text;
    data.SerializeToString(text);
    return text;
}

int CLogManager::InitHeadInfo(IVCommonMemCacheInterface* cache) {
    if (!cache) return 0;
    CVBundle raw;
    cache->GetKey(CVString("logstatistics"), raw);
    for (const char* key : kAiKeys) {
        CVString value;
        if (cache->GetKey(CVString(key), value) && !value.IsEmpty()) raw.SetString(CVString(key), value);
    }
    CVBundle head = raw;
    const int valid = IsHeadInfoValid(head);
    {
        CVMutexLock lock(m_headMutex);
        m_rawHead = raw;
        if (valid) {
            m_headSize = GetBundleSize(head);
            m_head = std::move(head);
        }
    }
    m_headValid.store(valid);
    return valid;
}

int CLogManager::UpdateHeadIfChanged() {
    if (!m_headValid.load()) return InitHeadInfo(m_cache);
    if (!m_cache) return 1;
    int same = 1;
    for (const char* key : kAiKeys) {
        const CVString name(key);
        CVString now;
        m_cache->GetKey(name, now);
        CVMutexLock lock(m_headMutex);
        const CVString* held = m_head.GetString(name);
        if (held ? held->CompareNoCase(now) != 0 : !now.IsEmpty()) same = 0;
    }
    return same ? 1 : InitHeadInfo(m_cache);
}

int CLogManager::Init(const CVString& path, CLogLevel* table, IVCommonMemCacheInterface* cache) {
    if (path.IsEmpty() || !table || !cache) return 0;
    m_cache = cache;
    InitHeadInfo(cache);
    m_table = table;
    {
        CVBundle raw;
        {
            CVMutexLock lock(m_headMutex);
            raw = m_rawHead;
        }
        m_netReady.store(m_net.Init(this, raw));
    }
    CVString dir = path;
    dir.Replace('\\', '/');
    if (dir[dir.GetLength() - 1] != '/') dir += CVString("/");
    if (!CVFile::IsDirectoryExist(dir)) CVFile::CreateDirectory(dir);
    m_dir = dir;
    m_normal.cache.Init(dir + CVString("lt/"));
    m_timely.cache.Init(dir + CVString("tm/"));
    LoadOldNormalTmpFile(dir);
    LoadOldTimelyTmpFile(dir);
    ChangeCacheFileDir(dir, dir + CVString("lt/"));
    LoadTmpFile(m_normal);
    LoadTmpFile(m_timely);
    AdjustMemMax(1);
    AdjustMemMax(0);
    {
        // The loader lists every data file anyway.
        CVMutexLock lock(m_filesMutex);
        m_pending.RemoveAll();
    }
    if (!m_loaderStarted.exchange(1)) {
        if (!m_loader.CreateThread(&CLogManager::LoadExistData, this, "Quvex-LogLoad")) {
            m_loaderStarted.store(0);
            LoadExistData(this);  // no thread: list here, the ready event is not needed
        }
    }
    m_ready.SetEvent();
    return 1;
}

unsigned int CLogManager::LoadExistData(void* arg) {
    CLogManager* self = static_cast<CLogManager*>(arg);
    if (!self) return static_cast<unsigned int>(-1);
    if (self->m_loaderRunning.exchange(1)) return 0;
    if (self->m_loaderStarted.load()) self->m_ready.Wait();
    // Every data file on disk, newest first, timely ones first.
    CVArray<CVString> files;
    self->m_timely.cache.GetExistFiles(files);
    self->m_normal.cache.GetExistFiles(files);
    if (files.GetSize() > 0) {
        {
            CVMutexLock lock(self->m_filesMutex);
            self->m_pending.Append(files);
        }
        self->HandOverFiles();
    }
    self->m_loaderRunning.store(0);
    return 0;
}

int CLogManager::WaitLoader() { return m_loader.Join(); }

int CLogManager::WriteOldData(List& list, const CVBundle& head, CVArray<CVBundle>& records) {
    RemoveNoUseKey(records);
    CVString path;
    return list.cache.WriteRecordToFile(DataText(head, records), path, 0);
}

namespace {

// Files of the older layout larger than this are not read (removed).
constexpr long long kMaxOldFileBytes = 64LL << 20;
// zlib inflates at most about 1032 bytes per input byte.
constexpr unsigned long long kMaxInflateRatio = 1032;

// Reads the whole file at path (at most kMaxOldFileBytes) and removes it.
// False when it is absent, too large or could not be read whole.
bool TakeOldFile(const CVString& path, std::unique_ptr<char[]>& data, unsigned int& length) {
    bool ok = false;
    {
        CVFile file;
        if (!file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return false;
        const long long size = file.GetLength();
        if (size > 0 && size <= kMaxOldFileBytes) {
            length = static_cast<unsigned int>(size);
            data.reset(new (std::nothrow) char[length]);
            ok = data && file.Read(data.get(), length) == length;
        }
    }
    CVFile::Remove(path);
    return ok;
}

unsigned int ReadU32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<unsigned int>(b[0]) | static_cast<unsigned int>(b[1]) << 8 |
           static_cast<unsigned int>(b[2]) << 16 | static_cast<unsigned int>(b[3]) << 24;
}

}  // namespace

int CLogManager::LoadOldNormalTmpFile(const CVString& dir) {
    constexpr unsigned int kHeader = 36;
    const CVString path = dir + CVString("crashlog");
    const long long size = CVFile::GetFileLength(path);
    if (size <= static_cast<long long>(kHeader)) return 0;  // left alone
    std::unique_ptr<char[]> data;
    unsigned int length = 0;
    if (!TakeOldFile(path, data, length)) return 0;
    const unsigned int inflatedLength = ReadU32(data.get() + 32);
    const unsigned int zipLength = length - kHeader;
    if (inflatedLength < 2 || inflatedLength > zipLength * kMaxInflateRatio) return 0;
    std::unique_ptr<char[]> text(new (std::nothrow) char[inflatedLength]);
    if (!text) return 0;
    unsigned int inflated = inflatedLength;
    if (!_tavmo_vi::UncompressGzipData(text.get(), &inflated, data.get() + kHeader, zipLength) ||
        inflated != inflatedLength) {
        return 0;
    }
    data.reset();
    std::unique_ptr<unsigned short[]> units(new (std::nothrow) unsigned short[inflated / 2]);
    if (!units) return 1;
    for (unsigned int i = 0; i < inflated / 2; ++i) {
        units[i] = static_cast<unsigned short>(static_cast<unsigned char>(text[2 * i]) |
                                               static_cast<unsigned char>(text[2 * i + 1]) << 8);
    }
    // A byte-order mark is not part of the text.
    const int bom = inflated >= 2 && units[0] == 0xFEFF ? 1 : 0;
    CVBundle old;
    if (!old.InitWithString(CVString(units.get() + bom, static_cast<int>(inflated / 2) - bom))) return 1;
    const CVBundle* head = old.GetBundle(CVString(kHead));
    CVArray<CVBundle>* records = old.GetBundleArray(CVString(kLog));
    if (head && records && records->GetSize() > 0) WriteOldData(m_normal, *head, *records);
    return 1;
}

int CLogManager::LoadOldTimelyTmpFile(const CVString& dir) {
    CVArray<CVString> names;
    CVFile::GetDir(dir, CVString(".tmp"), names);
    if (names.GetSize() == 0) return 0;
    std::unique_ptr<char[]> data;
    unsigned int length = 0;
    if (!TakeOldFile(dir + names[0], data, length)) return 0;
    CVArray<CVBundle> records;
    CVBundle head;
    int haveHead = 0;
    unsigned int at = 0;
    while (at < length) {
        if (length - at < 4) return 0;
        const unsigned int n = ReadU32(data.get() + at);
        at += 4;
        if (n < 1 || n > length - at) return 0;
        const CVString text = CVCMMap::Utf8ToUnicode(data.get() + at, static_cast<int>(n));
        at += n;
        if (text.IsEmpty()) return 0;
        CVBundle one;
        if (!one.InitWithString(text)) continue;
        const CVBundle* record = one.GetBundle(CVString(kLog));
        if (!record) continue;
        records.Add(*record);
        if (!haveHead) {
            one.Remove(CVString(kLog));
            head = std::move(one);
            haveHead = 1;
        }
    }
    if (records.GetSize() > 0) WriteOldData(m_timely, head, records);
    return 1;
}

int CLogManager::ChangeCacheFileDir(const CVString& from, const CVString& to) {
    if (from.IsEmpty() || to.IsEmpty()) return 0;
    CVArray<CVString> names;
    CVFile::GetDir(from, CVString(".dat"), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        CVString target = to + names[i];
        // A name already taken there keeps both files.
        for (int n = 1; CVFile::IsFileExist(target) && n < 1000; ++n) {
            CVString numbered;
            numbered.Format("%d_", n);
            target = to + numbered + names[i];
        }
        CVFile::Rename(from + names[i], target);
    }
    return names.GetSize() > 0 ? 1 : 0;
}

void CLogManager::HandOverFiles() {
    if (!m_netReady.load()) return;
    CVArray<CVString> files;
    {
        CVMutexLock lock(m_filesMutex);
        files.Append(m_pending);
        m_pending.RemoveAll();
    }
    m_net.AddUpLoadFiles(files);
}

void CLogManager::AppendLocked(List& list, const CVBundle& record) {
    const int size = GetBundleSize(record);
    if (list.records.Add(record) < 0) return;
    list.sizes.Add(size);
    list.size += size;
    // Without a valid head nothing leaves the list: keep it bounded.
    if (!m_headValid.load()) {
        const long long cap = 4LL * list.limit;
        while (list.records.GetSize() > 1 && list.size > cap) RemoveLocked(list, 0);
    }
}

void CLogManager::RemoveLocked(List& list, int index) {
    list.size -= list.sizes[index];
    if (list.size < 0) list.size = 0;
    list.records.RemoveAt(index);
    list.sizes.RemoveAt(index);
}

int CLogManager::AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net,
                        const CVString& action, const CVBundle* parameters, int offline) {
    UpdateHeadIfChanged();
    if (!m_table) return 0;
    CVBundle record;
    BuildRecord(m_cache, type, level, timeMs, net, action, parameters, record);
    const int upload = m_table->GetLevelStrategy(type, level);
    if (offline || upload == LOG_UPLOAD_NORMAL) {
        {
            CVMutexLock lock(m_normal.mutex);
            AppendLocked(m_normal, record);
        }
        if (AdjustMemMax(1)) HandOverFiles();
    } else if (upload == LOG_UPLOAD_TIMELY || upload == LOG_UPLOAD_TIMELY_LIGHT) {
        {
            CVMutexLock lock(m_timely.mutex);
            AppendLocked(m_timely, record);
        }
        if (AdjustMemMax(0)) HandOverFiles();
    }
    if (m_headValid.load()) m_net.UpLoadRecord();
    m_net.UpLoadFile();  // a post held by its back-off goes when it is due
    return 1;
}

int CLogManager::AdjustMemMax(int normal) {
    if (!m_headValid.load()) return 0;
    List& list = ListOf(normal);
    CVString written;
    {
        CVMutexLock lock(list.mutex);
        int headSize;
        CVBundle head;
        {
            CVMutexLock headLock(m_headMutex);
            headSize = m_headSize;
            head = m_head;
        }
        if (list.records.GetSize() == 0 || list.size + headSize < list.limit) return 0;
        WriteListLocked(list, head, written);
    }
    if (!written.IsEmpty()) {
        CVMutexLock lock(m_filesMutex);
        m_pending.Add(written);
    }
    return 1;
}

int CLogManager::WriteListLocked(List& list, const CVBundle& head, CVString& path) {
    RemoveNoUseKey(list.records);
    const bool carrying = list.carried.GetSize() > 0;
    if (!list.cache.WriteRecordToFile(DataText(head, list.records), path, carrying ? 0 : 1)) {
        path.Empty();
        return 0;
    }
    // The tmp file keeps only what no data file holds yet.
    if (carrying) list.cache.ReplaceTmpFile(list.carried);
    list.records.RemoveAll();
    list.sizes.RemoveAll();
    list.size = 0;
    return 1;
}

int CLogManager::Save() {
    CVBundle head;
    {
        CVMutexLock lock(m_headMutex);
        head = m_head;
    }
    int saved = 1;
    for (List* list : {&m_normal, &m_timely}) {
        CVMutexLock lock(list->mutex);
        if (!WriteTmpLocked(*list, head)) saved = 0;
    }
    return saved;
}

int CLogManager::WriteTmpLocked(List& list, const CVBundle& head) {
    CVArray<CVString> texts;
    texts.Append(list.carried);
    if (list.records.GetSize() > 0) texts.Add(DataText(head, list.records));
    if (texts.GetSize() > 0) return list.cache.ReplaceTmpFile(texts);
    list.cache.RemoveTmpFile();
    return CVFile::IsFileExist(list.cache.GetTmpPath()) ? 0 : 1;
}

int CLogManager::LoadTmpFile(List& list) {
    CVArray<CVString> texts;
    int needChange = 0;
    if (!list.cache.LoadTmpFile(texts, needChange, 1)) {
        list.cache.RemoveTmpFile();
        return 1;
    }
    CVBundle raw, head;
    {
        CVMutexLock lock(m_headMutex);
        raw = m_rawHead;
        head = m_head;
    }
    CVMutexLock lock(list.mutex);
    int appended = 0;  // data files written here are listed by Init afterwards
    for (int i = 0; i < texts.GetSize(); ++i) {
        CVBundle data;
        if (!data.InitWithString(texts[i])) continue;
        CVArray<CVBundle>* records = data.GetBundleArray(CVString(kLog));
        if (!records || records->GetSize() == 0) continue;
        const CVBundle* fileHead = data.GetBundle(CVString(kHead));
        if (!fileHead || CompareFileHead(*fileHead, raw)) {
            for (int r = 0; r < records->GetSize(); ++r) AppendLocked(list, (*records)[r]);
            appended = 1;
            continue;
        }
        // Records of another version leave with their own head; when their
        // data file cannot be written they stay in the tmp file.
        RemoveNoUseKey(*records);
        CVString path;
        const CVString text = DataText(*fileHead, *records);
        if (!list.cache.WriteRecordToFile(text, path, 0)) list.carried.Add(text);
    }
    if (appended && needChange && !head.IsEmpty()) {
        CVString path;
        WriteListLocked(list, head, path);
    }
    // The tmp file now holds exactly the restored list and what it carries.
    WriteTmpLocked(list, head);
    return 1;
}

int CLogManager::SetFileSize(int normalLimit, int timelyLimit) {
    if (normalLimit > 0) {
        CVMutexLock lock(m_normal.mutex);
        m_normal.limit = normalLimit;
    }
    if (timelyLimit > 0) {
        CVMutexLock lock(m_timely.mutex);
        m_timely.limit = timelyLimit;
    }
    return 1;
}

int CLogManager::SetLonglinkInteral(int seconds) {
    const long long ms = static_cast<long long>(seconds) * 1000;
    m_intervalMs.store(ms < 0 ? 0 : (ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms)));
    return 1;
}

int CLogManager::GetUploadData(CVArray<CVBundle>& out, CVString& text) {
    const int interval = m_intervalMs.load();
    const unsigned int now = V_GetTickCount();
    if (interval > 0 && now - m_lastTake.load() < static_cast<unsigned int>(interval)) return 0;
    CVBundle head;
    {
        CVMutexLock lock(m_headMutex);
        head = m_head;
    }
    CVMutexLock lock(m_timely.mutex);
    if (m_timely.records.GetSize() == 0) return 0;
    out.RemoveAll();
    const CVString lvKey("lv");
    if (interval > 0) {
        m_lastTake.store(now);
        // Newest first, until the characters pass the batch mark or the
        // next record would not fit the long link's frame.
        CVString headText;
        head.SerializeToString(headText);
        int bytes = 5 + CVCMMap::UnicodeToUtf8(headText, nullptr, 0) + kBatchFrameSlack;
        int taken = 0;
        while (m_timely.records.GetSize() > 0 && taken <= kBatchChars) {
            const int last = m_timely.records.GetSize() - 1;
            CVBundle record = m_timely.records[last];
            record.Remove(lvKey);
            CVString recordText;
            record.SerializeToString(recordText);
            const int recordBytes = CVCMMap::UnicodeToUtf8(recordText, nullptr, 0) + 1;
            if (out.GetSize() > 0 && bytes + recordBytes > CLogNet::kMaxSendBytes) break;
            bytes += recordBytes;
            taken += m_timely.sizes[last];
            RemoveLocked(m_timely, last);
            out.Add(record);
        }
        head.SetBundleArray(CVString(kLog), out);
        head.SerializeToString(text);
        return 1;
    }
    CVBundle record = m_timely.records[0];
    RemoveLocked(m_timely, 0);
    const int upload = m_table ? m_table->GetLevelStrategy(record.GetInt(CVString("lt")), record.GetInt(lvKey))
                               : LOG_UPLOAD_TIMELY;
    record.Remove(lvKey);
    out.Add(record);
    CVBundle data;
    if (upload == LOG_UPLOAD_TIMELY_LIGHT) {
        const CVString verKey("ver");
        const CVString* ver = head.GetString(verKey);
        if (ver) data.SetString(verKey, *ver);
    } else {
        data = head;
    }
    data.SetBundle(CVString(kLog), record);
    data.SerializeToString(text);
    return 1;
}

int CLogManager::UploadTimelyCB(CVArray<CVBundle>& records, int succeeded) {
    if (succeeded) return 1;
    {
        CVMutexLock lock(m_timely.mutex);
        for (int i = 0; i < records.GetSize(); ++i) {
            if (records[i].GetInt(CVString("lt")) == LOG_TYPE_1300) continue;
            AppendLocked(m_timely, records[i]);
        }
    }
    if (AdjustMemMax(0)) HandOverFiles();
    return 1;
}

int CLogManager::UploadNormalCB(const CVString& path, int code) {
    if (code != 302) return 1;
    const int slash = path.ReverseFind('/');
    CVBundle params;
    params.SetString(CVString("path"), slash >= 0 ? path.Mid(slash) : CVString());
    AddLog(LOG_TYPE_1200, LOG_LEVEL_1, V_GetTimeMilliSecsLL(), CVString("0"), CVString("normallog302"), &params, 1);
    return 1;
}

int CLogManager::TakePendingFiles(CVArray<CVString>& out) {
    CVMutexLock lock(m_filesMutex);
    out.Append(m_pending);
    m_pending.RemoveAll();
    return out.GetSize();
}

int CLogManager::GetRecordCount(int normal) {
    List& list = ListOf(normal);
    CVMutexLock lock(list.mutex);
    return list.records.GetSize();
}

int CLogManager::GetListSize(int normal) {
    List& list = ListOf(normal);
    CVMutexLock lock(list.mutex);
    return list.size;
}

}  // namespace _tavmo_framework
