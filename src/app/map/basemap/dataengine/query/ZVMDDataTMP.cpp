#include "app/map/basemap/dataengine/query/ZVMDDataTMP.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

namespace {

uint32_t Word(const char* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

bool KnownFormat(uint32_t f) { return f == 2000 || f == 3000 || f == 4000; }

}  // namespace

bool CZVMDDataTMP::PrepareUnit(char* unit, unsigned length, unsigned format, unsigned onlineVersion) {
    if (!unit || length < kHeadBytes) return false;
    char head[kHeadBytes];
    std::memcpy(head, unit, kHeadBytes);
    if (format == 4000) CZVMDUnitCipher::DecipherHead(head, kHeadBytes);
    if (Word(head + 4) != format) return false;
    int32_t stamp = 0, online = 0;
    std::memcpy(&stamp, head, 4);
    std::memcpy(&online, &onlineVersion, 4);
    if (stamp < online) stamp = online;
    std::memcpy(unit, &stamp, 4);
    return true;
}

CZVMDDataTMP::Freshness CZVMDDataTMP::JudgeRecord(char* record, unsigned length, unsigned format,
                                                   unsigned onlineVersion, unsigned* stamp) {
    if (stamp) *stamp = 0;
    if (!record) return Freshness::kUnreadable;
    if (length < kHeadBytes) return Freshness::kFresh;  // the no-data marker
    uint32_t s = Word(record);
    if (s > kMaxStamp) s = 0;
    if (stamp) *stamp = s;
    if (format == 4000) CZVMDUnitCipher::DecipherHead(record, kHeadBytes);
    const uint32_t unitFormat = Word(record + 4), unpacked = Word(record + 8), packed = Word(record + 12);
    if (!KnownFormat(unitFormat)) return Freshness::kForeign;
    if (unpacked == 0 || (packed != 0 && packed >= unpacked)) return Freshness::kUnreadable;
    return s >= onlineVersion ? Freshness::kFresh : Freshness::kStale;
}

CZVMDDataTMP::RecordState CZVMDDataTMP::Unpack(char* record, unsigned length, unsigned format, const char** bytes,
                                                unsigned* unpackedOut, unsigned* unitFormatOut) {
    if (!record || length < kHeadBytes) return RecordState::kBroken;
    if (format == 4000) CZVMDUnitCipher::DecipherHead(record, kHeadBytes);
    const uint32_t unitFormat = Word(record + 4), unpacked = Word(record + 8), packed = Word(record + 12);
    if (!KnownFormat(unitFormat) || unpacked == 0 || (packed != 0 && packed >= unpacked)) return RecordState::kEmpty;
    // The declared body must fit the record and stay within the unpack bound.
    const uint64_t body = packed != 0 ? packed : unpacked;
    if (unpacked > kMaxUnpacked || kHeadBytes + body > length) return RecordState::kBroken;
    if (format == 4000) CZVMDUnitCipher::DecipherUnit(record, static_cast<unsigned>(kHeadBytes + body));

    const char* plainBytes = record + kHeadBytes;
    if (packed != 0) {
        CZVDBBuffer* shared = CZVDBBuffer::GetTLSSharedBuffer(CZVDBBuffer::DefaultSharedKey);
        char* plain = shared ? static_cast<char*>(shared->Allocate(unpacked, false)) : nullptr;
        if (!plain) return RecordState::kEmpty;
        uLongf size = unpacked;
        if (uncompress(reinterpret_cast<Bytef*>(plain), &size, reinterpret_cast<const Bytef*>(plainBytes), packed) !=
                Z_OK ||
            size != unpacked) {
            return RecordState::kBroken;
        }
        plainBytes = plain;
    }
    *bytes = plainBytes;
    *unpackedOut = unpacked;
    *unitFormatOut = unitFormat;
    return RecordState::kEntity;
}

std::shared_ptr<CZVDBEntiy> CZVMDDataTMP::DecodeRecord(const CZVDBID& id, char* record, unsigned length,
                                                       unsigned format, RecordState* state) {
    RecordState dummy;
    RecordState& out = state ? *state : dummy;
    out = RecordState::kBroken;
    if (!record || length == 0) return nullptr;
    if (length == kNoDataLength && record[0] == 0) {
        auto e = std::make_shared<CZVDBEntiy>();
        e->SetID(id);
        e->m_bNoData = 1;
        out = RecordState::kEntity;
        return e;
    }
    if (length < kHeadBytes) return nullptr;

    const uint32_t stamp = Word(record);
    const char* bytes = nullptr;
    unsigned unpacked = 0, unitFormat = 0;
    out = Unpack(record, length, format, &bytes, &unpacked, &unitFormat);
    if (out != RecordState::kEntity) return nullptr;
    out = RecordState::kBroken;
    auto e = std::make_shared<CZVDBEntiy>();
    if (Word(record + 12) != 0) {
        e->m_nOnlineMark = 1;
        e->m_nDataStamp = stamp;
    }
    e->SetID(id);
    CZVMDPBContex ctx;
    ctx.SetBound(id.m_rcBound);
    if (e->Read(ctx, bytes, unpacked, unitFormat, 0) != static_cast<int>(unpacked)) return nullptr;
    out = RecordState::kEntity;
    return e;
}

bool CZVMDDataTMP::CheckUnit(const char* unit, unsigned length, unsigned format, std::vector<char>& scratch) {
    if (!unit || length < kHeadBytes) return false;
    scratch.assign(unit, unit + length);
    const char* bytes = nullptr;
    unsigned unpacked = 0, unitFormat = 0;
    return Unpack(scratch.data(), length, format, &bytes, &unpacked, &unitFormat) == RecordState::kEntity;
}

// ---------------------------------------------------------------- the store

namespace {

constexpr char kStoreName[] = "DTTempdat";

}  // namespace

CZVMDDataTMP::CZVMDDataTMP() {
    m_reqLock.Create(nullptr);
    m_storeLock.Create(nullptr);
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &IVDataStorageFactory::CreateInstance);
    void* store = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &store) == _tavmo_vi::V_S_OK) {
        m_store = static_cast<IVDataStorageInterface*>(store);
    }
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(pool);
    }
    if (m_pool) m_client = m_pool->GetHttpClient();
}

CZVMDDataTMP::~CZVMDDataTMP() {
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
        m_client = nullptr;
    }
    {
        // Passes already handed to the worker are stored; no more are taken.
        std::unique_lock<std::mutex> lock(m_backlogLock);
        m_closing = true;
        m_backlogChanged.notify_all();
        m_backlogChanged.wait(lock, [&] { return m_backlog == 0 && m_jobs == 0; });
    }
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Release();
    m_version = nullptr;
    {
        CVMutexLock lock(m_storeLock);
        if (m_store) m_store->Release();
        m_store = nullptr;
    }
    m_memCache.Release();
}

int CZVMDDataTMP::Init(const CVString& folder, const CVString& previous, CZVDCVersion* version, CZVDBBuffer* buffer,
                       int memSlots, int fileEntries, int fileBytes) {
    if (folder.IsEmpty() || !version || !buffer) return 0;
    m_folder = folder;
    m_previous = previous;
    m_version = version;
    m_buffer = buffer;
    if (!CVFile::IsDirectoryExist(folder)) {
        if (CVFile::IsFileExist(folder)) CVFile::Remove(folder);
        CVFile::CreateDirectory(folder);
    }
    if (m_online.load() != 1) return 0;
    {
        CVMutexLock lock(m_storeLock);
        if (m_store) m_store->Open(folder, CVString(kStoreName), CVString("fifo"), memSlots, fileEntries, fileBytes);
    }
    if (m_client) {
        m_client->SetKeepAlive(1);
        m_client->SetRequestType(14);
        m_client->SetTimeOut(10000);
        m_client->SetSupportRange(1, 102400);
        m_client->SetUseGzip(0);
        m_client->AttachHttpEventObserver(this);
    }
    CVMutexLock lock(m_reqLock);
    m_reqId = 0;
    m_reqState = -1;
    return 1;
}

void CZVMDDataTMP::Release() {
    m_folder = CVString();
    m_buffer = nullptr;
    m_update.store(1);
}

unsigned CZVMDDataTMP::OnlineVersion() {
    if (!m_version) return 0;
    m_version->Lock();
    const int v = m_version->local.v_online;
    m_version->Unlock();
    return v < 0 ? 0u : static_cast<unsigned>(v);
}

bool CZVMDDataTMP::Key(const CZVDBID& id, CVString& key) { return id.GetMapCID(key) != 0 && !key.IsEmpty(); }

bool CZVMDDataTMP::Fetch(const CVString& key, char*& data, unsigned& length) {
    data = nullptr;
    length = 0;
    unsigned char* bytes = nullptr;
    unsigned int got = 0;
    if (m_store && m_store->GetKey(key, bytes, got) && bytes && got > 0) {
        data = reinterpret_cast<char*>(bytes);
        length = got;
        return true;
    }
    if (bytes) CVMem::Deallocate(bytes);
    int n = 0;
    if (m_memCache.GetMemCache(key, data, n) && data && n > 0) {
        length = static_cast<unsigned>(n);
        return true;
    }
    if (data) CVMem::Deallocate(data);
    data = nullptr;
    return false;
}

void CZVMDDataTMP::Drop(const CVString& key) {
    CVMutexLock lock(m_storeLock);
    if (m_store) m_store->Remove(key);
    m_memCache.RemoveMemCache(key);
}

int CZVMDDataTMP::IsExisted(CZVDBID* id) {
    if (!id) return 0;
    CVString key;
    if (!Key(*id, key)) return 0;
    const unsigned online = OnlineVersion();
    const unsigned format = static_cast<unsigned>(g_FormatVersion.load());
    char* record = nullptr;
    unsigned length = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (!lock.IsLocked() || !m_store) return 0;
        if (m_update.load() == 0) {
            if (m_store->IsExist(key)) return 1;
            if (id->m_nKeyFlag == 0) return 0;
            CZVDBID plain = *id;
            plain.m_nKeyFlag = 0;
            return Key(plain, key) && m_store->IsExist(key) ? 1 : 0;
        }
        if (!Fetch(key, record, length)) return 0;
    }
    unsigned stamp = 0;
    const Freshness f = JudgeRecord(record, length, format, online, &stamp);
    VFREE(record);
    switch (f) {
        case Freshness::kFresh:
            return length < kHeadBytes || m_online.load() == 1 ? 1 : 0;
        case Freshness::kStale:
            if (m_online.load() != 1) return 0;
            id->m_nVersion = static_cast<int32_t>(stamp);
            return 0;
        case Freshness::kForeign:
            Drop(key);
            return 0;
        case Freshness::kUnreadable:
            return 0;
    }
    return 0;
}

std::shared_ptr<CZVDBEntiy> CZVMDDataTMP::Query(const CZVDBID* id) {
    if (!id) return nullptr;
    CVString key;
    if (!Key(*id, key)) return nullptr;
    char* record = nullptr;
    unsigned length = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (!lock.IsLocked()) return nullptr;
        if (!Fetch(key, record, length) && id->m_nKeyFlag != 0) {
            CZVDBID plain = *id;
            plain.m_nKeyFlag = 0;
            if (!Key(plain, key) || !Fetch(key, record, length)) return nullptr;
        }
        if (!record) return nullptr;
    }
    RecordState state = RecordState::kBroken;
    std::shared_ptr<CZVDBEntiy> e =
        DecodeRecord(*id, record, length, static_cast<unsigned>(g_FormatVersion.load()), &state);
    VFREE(record);
    if (!e && state == RecordState::kBroken) Drop(key);
    return e;
}

int CZVMDDataTMP::RemoveMemCache(const CZVDBID* id) {
    CVString key;
    if (!id || !Key(*id, key)) return 0;
    return m_memCache.RemoveMemCache(key);
}

int CZVMDDataTMP::CloseCache() {
    CVMutexLock lock(m_storeLock);
    return m_store ? m_store->Close() : 0;
}

int CZVMDDataTMP::OpenCache() {
    CVMutexLock lock(m_storeLock);
    return m_store ? m_store->Open() : 0;
}

int CZVMDDataTMP::OnCommand(int action, void* param, void** /*out*/) {
    switch (action) {
        case kCmdSetUpdate:
            if (!param) return 0;
            m_update.store(*static_cast<int*>(param));
            return 1;
        case kCmdGetSize: {
            CVMutexLock lock(m_storeLock);
            if (!m_store) return 0;
            const long long n = m_store->GetLength();
            return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
        }
        case kCmdClean: {
            {
                CVMutexLock lock(m_reqLock);
                m_package.SetRequestedCount(0);
                m_inFlight.clear();
                // Passes still waiting for the worker are not stored: their
                // tiles, asked again, come anew.
                m_generation.fetch_add(1);
                m_storing.clear();
            }
            {
                CVMutexLock lock(m_storeLock);
                if (m_store) m_store->Clear();
                m_memCache.Release();
            }
            if (m_previous.IsEmpty() || m_previous == m_folder) return 1;
            if (m_online.load() != 1) return 0;
            for (const char* name : {"DTTempidx.tmp", "DTTempdat.tmp", "DTTempdat.sdb"}) {
                CVString path = m_previous;
                path += name;
                CVFile::Remove(path);
            }
            return 1;
        }
        case kCmdSave: {
            // What arrived so far goes in first.
            Drain(2000);
            CVMutexLock lock(m_storeLock, 2000);
            if (!lock.IsLocked() || !m_store) return 0;
            return m_store->Flush();
        }
        default:
            return 0;
    }
}

}  // namespace _tavmo_framework
