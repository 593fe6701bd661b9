#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"

#include <cstdlib>
#include <cstring>

#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/protocol/bar_message.h"
#include "app/map/protocol/component/VProtocol.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

namespace vm = _tavmo_vi::vi_map;

namespace {

constexpr char kStoreName[] = "BARTempdat";
constexpr char kPoiPrefix[] = "UID_";

uint32_t LoadWord(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void StoreWord(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool Contains(const std::vector<CVString>& keys, const CVString& key) {
    for (const CVString& k : keys)
        if (k == key) return true;
    return false;
}

}  // namespace

void CZVDEBarSetUpClient(vm::CVHttpClient* client, vm::CVHttpEventObserver* observer) {
    if (!client) return;
    client->SetKeepAlive(1);
    client->SetRequestType(CZVDEBarDataTMP::kRequestType);
    client->SetTimeOut(CZVDEBarDataTMP::kTimeOutMs);
    client->SetSupportRange(0, CZVDEBarDataTMP::kRangeChunk);
    client->SetUseGzip(0);
    client->AttachHttpEventObserver(observer);
}

bool CZVDEBarTakeRepeat(CVMutex& lock, unsigned id, const unsigned& serial, int& repeated, std::string& reply) {
    CVMutexLock held(lock);
    if (id != serial || repeated) return false;
    repeated = 1;
    reply.clear();
    return true;
}

// ---------------------------------------------------------------- POI cache

void CZVDEBarPoiCache::Put(const CVString& key, CZVDBBarPoiInfo* poi) {
    if (!poi) return;
    poi->AddRef();
    m_entries.insert(m_entries.begin(), std::make_pair(key, poi));
    while (m_entries.size() > static_cast<size_t>(kEntries)) {
        m_entries.back().second->Release();
        m_entries.pop_back();
    }
}

CZVDBBarPoiInfo* CZVDEBarPoiCache::Get(const CVString& key) {
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first == key) {
            auto hit = m_entries[i];
            m_entries.erase(m_entries.begin() + static_cast<long>(i));
            m_entries.insert(m_entries.begin(), hit);
            return hit.second;
        }
    }
    return nullptr;
}

void CZVDEBarPoiCache::Clear() {
    for (auto& e : m_entries) e.second->Release();
    m_entries.clear();
}

// ---------------------------------------------------------------- store life

CZVDEBarDataTMP::CZVDEBarDataTMP() {
    m_requestLock.Create(nullptr, 1);
    m_storageLock.Create(nullptr, 1);
    m_indoorLock.Create(nullptr, 1);
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &IVDataStorageFactory::CreateInstance);
    void* store = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &store) == _tavmo_vi::V_S_OK) {
        m_storage = static_cast<IVDataStorageInterface*>(store);
    }
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(pool);
    }
    if (m_pool) m_client = m_pool->GetHttpClient();
}

CZVDEBarDataTMP::~CZVDEBarDataTMP() {
    m_guideRequester.Unint();
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
        m_client = nullptr;
    }
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Release();
    {
        CVMutexLock lock(m_storageLock);
        m_poiCache.Clear();
        if (m_storage) m_storage->Release();
        m_storage = nullptr;
    }
    if (m_protocol) m_protocol->Release();
    m_protocol = nullptr;
}

int CZVDEBarDataTMP::Init(const CVString& directory, const CVString& cleanDir, CZVDEDataCfg* config,
                          CZVDBBuffer* buffer, int a, int b, int c) {
    if (directory.IsEmpty() || !config || !buffer) return 0;
    m_strDataDirectory = directory;
    m_strCleanDirectory = cleanDir;
    m_pConfig = config;
    m_pSharedBuffer = buffer;
    m_guideRequester.Init(this);
    if (!CVFile::IsDirectoryExist(directory)) CVFile::CreateDirectory(directory);
    if (m_nStoreMode != 1) return 0;
    {
        CVMutexLock lock(m_storageLock);
        if (m_storage) m_storage->Open(directory, CVString(kStoreName), CVString("fifo"), a, b, c);
    }
    CZVDEBarSetUpClient(m_client, this);
    if (!m_protocol) {
        CVComServer::ComRegist(CVString(kProtocolClassId), &IVProtocolFactory::CreateInstance);
        void* protocol = nullptr;
        if (CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &protocol) ==
                _tavmo_vi::V_S_OK &&
            protocol) {
            m_protocol = static_cast<IVProtocolInterface*>(protocol);
        }
    }
    if (!m_protocol) return 0;
    CVMutexLock lock(m_requestLock);
    m_requestSerial = 0;
    m_requestKind = -1;
    return 1;
}

int CZVDEBarDataTMP::Release() {
    m_strDataDirectory = CVString();
    m_pConfig = nullptr;
    m_pSharedBuffer = nullptr;
    m_nCheckVersions.store(1);
    ClearPool();
    return 1;
}

long CZVDEBarDataTMP::DefaultRandom() { return lrand48(); }

bool CZVDEBarDataTMP::ReadHead(const unsigned char* data, unsigned length, uint32_t& version, uint32_t& payload) {
    if (!data || length < static_cast<unsigned>(kHead)) return false;
    if (LoadWord(data + 4) != static_cast<uint32_t>(kBlockKind)) return false;
    version = LoadWord(data);
    payload = LoadWord(data + 8);
    // The declared payload must be what follows the head.
    return payload == length - kHead;
}

uint32_t CZVDEBarDataTMP::DataVersion() const {
    if (!m_pConfig) return 0;
    CZVDCVersion& v = m_pConfig->m_version;
    v.Lock();
    const uint32_t version = v.local.bardataver;
    v.Unlock();
    return version;
}

bool CZVDEBarDataTMP::IsCurrent(uint32_t version) const { return version >= DataVersion(); }

int CZVDEBarDataTMP::IsInFlight(const CZVDBID* id) {
    CVMutexLock lock(m_requestLock);
    return m_package.IsHaveSendedData(id);
}

unsigned CZVDEBarDataTMP::BackoffEnd() {
    CVMutexLock lock(m_requestLock);
    return m_backoffStart ? m_backoffStart + m_backoffSeconds : 0;
}

// ---------------------------------------------------------------- requests

int CZVDEBarDataTMP::Request(CZVDBID** ids, int count) {
    if (!ids || count <= 0) return 0;
    if (count > kMaxIds * 2) count = kMaxIds * 2;
    std::vector<CZVDBID*> collected;
    CVString idText;
    {
        CVMutexLock lock(m_requestLock);
        bool fresh = false;
        for (int i = count - 1; i >= 0 && !fresh; --i)
            fresh = ids[i] && !m_package.IsHaveSendedData(ids[i]);
        if (!fresh) return 0;
        int named = 0;
        for (int i = count - 1; i >= 0 && collected.size() < static_cast<size_t>(kMaxIds); --i) {
            CZVDBID* id = ids[i];
            if (!id || m_package.IsHaveLoadedData(id)) continue;
            CVString key;
            if (!id->GetBarRID(key) || key.IsEmpty()) continue;
            if (named < kUrlKeys) {
                if (named) idText += ",";
                idText += key;
            }
            ++named;
            collected.push_back(id);
        }
    }
    if (collected.empty() || m_nStoreMode != 1 || !m_pConfig) return 0;
    CVString version;
    version.Format("%d", static_cast<int>(DataVersion()));
    CVString url;
    {
        CVMutexLock lock(m_requestLock);
        if (!m_url.GetBarBlockUnit(url, idText, version)) return 0;
        if (m_backoffStart) {
            const unsigned now = V_GetTimeSecs();
            if (now - m_backoffStart < m_backoffSeconds) return 0;
            m_backoffStart = 0;
            m_backoffSeconds = 0;
        }
        if (!m_client) return 0;
    }
    const unsigned serial = MarkInFlight(collected.data(), static_cast<int>(collected.size()));
    // The client is called without our locks: its cancel waits for a running Update.
    m_client->CancelRequest();
    if (m_client->RequestGet(url, serial, 1, 1)) return 1;
    CVMutexLock lock(m_requestLock);
    if (m_requestSerial == serial) m_package.Release();
    return 0;
}

unsigned CZVDEBarDataTMP::MarkInFlight(CZVDBID* const* ids, int count) {
    CVMutexLock lock(m_requestLock);
    m_repeated = 0;
    ++m_requestSerial;
    m_requestKind = kRequestKind;
    m_package.Release();
    for (int i = 0; ids && i < count && i < kMaxIds; ++i)
        if (ids[i]) m_package.m_arrIds.Add(*ids[i]);
    m_package.m_nRequestedCount = m_package.m_arrIds.GetSize();
    m_reply.clear();
    m_replyOver = false;
    return m_requestSerial;
}

int CZVDEBarDataTMP::Update(void* /*client*/, unsigned int event, void* data, unsigned int length,
                            const vm::tag_MessageExtParam& ext) {
    switch (event) {
        case vm::HTTP_EVENT_DATA:
            RstProc(event, data, length, ext.requestId);
            break;
        case vm::HTTP_EVENT_COMPLETE: {
            // A gzip reply carries its decoded body here.
            if (data && length > 0) RstProc(vm::HTTP_EVENT_DATA, data, length, ext.requestId);
            std::string reply;
            bool parse = false;
            {
                CVMutexLock lock(m_requestLock);
                if (ext.requestId != m_requestSerial) break;
                parse = m_requestKind == kRequestKind && !m_replyOver;
                reply.swap(m_reply);
            }
            // Parsed once, with all its bytes, then the ids are free again.
            int error = 0;
            if (parse) RstParse(reply.data(), static_cast<int>(reply.size()), error);
            CVMutexLock lock(m_requestLock);
            if (ext.requestId == m_requestSerial) m_package.Release();
            break;
        }
        case vm::HTTP_EVENT_FAILED:
        case vm::HTTP_EVENT_SEND_ERROR:
        case vm::HTTP_EVENT_BAD_REPLY:
        case vm::HTTP_EVENT_FAIL_COUNT: {
            CVMutexLock lock(m_requestLock);
            if (ext.requestId == m_requestSerial) m_package.m_nRequestedCount = 0;
            break;
        }
        case vm::HTTP_EVENT_RANGE_REFUSED: {
            if (CZVDEBarTakeRepeat(m_requestLock, ext.requestId, m_requestSerial, m_repeated, m_reply)) {
                {
                    CVMutexLock lock(m_requestLock);
                    m_replyOver = false;
                }
                if (m_client) m_client->RepeatLastReq(0, 0);
            } else {
                CVMutexLock lock(m_requestLock);
                if (ext.requestId == m_requestSerial) m_package.m_nRequestedCount = 0;
            }
            break;
        }
        default:
            // Any other end of the request frees its ids for the next request.
            if (vm::IsHttpEventTerminal(event) && event != vm::HTTP_EVENT_CANCELLED) {
                CVMutexLock lock(m_requestLock);
                if (ext.requestId == m_requestSerial) m_package.m_nRequestedCount = 0;
            }
            break;
    }
    return 1;
}

int CZVDEBarDataTMP::RstProc(unsigned /*event*/, const void* data, unsigned length, unsigned requestId) {
    CVMutexLock lock(m_requestLock);
    if (requestId != m_requestSerial) return -1;
    if (!data || length == 0 || m_replyOver) return 0;
    if (m_reply.size() + length > kMaxReplyBytes) {
        m_replyOver = true;
        std::string().swap(m_reply);
        return -1;
    }
    m_reply.append(static_cast<const char*>(data), length);
    return 0;
}

int CZVDEBarDataTMP::RstParse(const void* data, int length, int& error) {
    if (!data || length <= 0 || !m_protocol) return -1;
    {
        CVBundle fields;
        if (!m_protocol->ParseResultData(const_cast<void*>(data), length, fields, 1)) return -1;
        if (!fields.ContainsKey(CVString("type")) || !fields.ContainsKey(CVString("error"))) return -1;
        error = fields.GetInt(CVString("error"));
    }
    if (error != 0) {
        CVMutexLock lock(m_requestLock);
        m_backoffSeconds = static_cast<unsigned>(m_random() % kBackoffRange);
        m_backoffStart = V_GetTimeSecs();
        return -1;
    }
    void* payload = nullptr;
    int payloadLength = 0;
    if (!m_protocol->ParseDataGetBuffer(const_cast<void*>(data), length, &payload, payloadLength, 1, 0) ||
        !payload) {
        if (payload) CVMem::Deallocate(payload);
        return -1;
    }
    _Bar bar;
    std::memset(&bar, 0, sizeof bar);
    const bool decoded = _tavmo_vi::nanopb_decode_map_bar_messgae(payload, payloadLength, &bar);
    CVMem::Deallocate(payload);
    if (!decoded) {
        _tavmo_vi::nanopb_release_map_bar_message(&bar);
        return -1;
    }
    // The keys of the ids in flight: no other block is stored.
    std::vector<CVString> requested;
    {
        CVMutexLock lock(m_requestLock);
        const int n = m_package.m_nRequestedCount < m_package.m_arrIds.GetSize() ? m_package.m_nRequestedCount
                                                                                  : m_package.m_arrIds.GetSize();
        for (int i = 0; i < n; ++i) {
            CVString key;
            if (m_package.m_arrIds[i].GetBarRID(key)) requested.push_back(key);
        }
    }
    bool changed = false;
    auto* blocks = static_cast<_tavmo_vi::CVPbBarBlockinfoArray*>(bar.blockinfo.arg);
    auto* pois = static_cast<_tavmo_vi::CVPbBarPoiinfoArray*>(bar.poiinfo.arg);
    // A reply without a version stores no block (and so no record).
    const char* versionText = static_cast<const char*>(bar.version.arg);
    std::vector<CVString> listed;  // uids of the blocks stored
    {
        CVMutexLock lock(m_storageLock);
        // One commit of the store for the whole reply (at most kMaxReplyBytes).
        CGridFileBatch batch;
        if (m_storage && versionText && *versionText && blocks) {
            const uint32_t version = static_cast<uint32_t>(std::strtoull(versionText, nullptr, 10));
            for (int i = 0; i < blocks->GetSize(); ++i) {
                _Bar_Blockinfo& block = (*blocks)[i];
                const CVString key = CZVDBBarSlotText(block.key.arg);
                if (key.IsEmpty() || !Contains(requested, key)) continue;
                unsigned char* buffer = nullptr;
                int size = 0;
                if (!_tavmo_vi::nanopb_encode_map_bar_blockinfo(&block, &buffer, size, kHead) || !buffer) continue;
                StoreWord(buffer, version);
                StoreWord(buffer + 4, kBlockKind);
                StoreWord(buffer + 8, static_cast<uint32_t>(size - kHead));
                StoreWord(buffer + 12, 0);
                const int stored = m_storage->SetKey(key, buffer, static_cast<unsigned>(size));
                CVMem::Deallocate(buffer);
                if (!stored) continue;
                if (IsCurrent(version)) changed = true;
                if (auto* uids = static_cast<_tavmo_vi::CVPbTextPtrArray*>(block.uid.arg)) {
                    for (int u = 0; u < uids->GetSize(); ++u) listed.push_back(CVCMMap::Utf8ToUnicode((*uids)[u]));
                }
            }
        }
        for (int i = 0; m_storage && pois && i < pois->GetSize(); ++i) {
            _Bar_Poiinfo& poi = (*pois)[i];
            const CVString uid = CZVDBBarSlotText(poi.uid.arg);
            if (uid.IsEmpty() || !Contains(listed, uid)) continue;
            unsigned char* buffer = nullptr;
            int size = 0;
            if (!_tavmo_vi::nanopb_encode_map_bar_poiinfo(&poi, &buffer, size, 0) || !buffer) continue;
            const CVString key = CVString(kPoiPrefix) + uid;
            if (m_storage->SetKey(key, buffer, static_cast<unsigned>(size))) changed = true;
            CVMem::Deallocate(buffer);
        }
        if (!batch.Commit()) changed = false;
        // Records read before this reply may be outdated now.
        m_poiCache.Clear();
    }
    _tavmo_vi::nanopb_release_map_bar_message(&bar);
    if (changed) vm::CVMsg::PostMessage(kMsgData, kMsgBar, 1, nullptr);
    return 0;
}

// ---------------------------------------------------------------- reading

int CZVDEBarDataTMP::IsExisted(CZVDBID* id) {
    CVString key;
    if (!id || !m_storage || !id->GetBarRID(key)) return 0;
    CVMutexLock lock(m_storageLock);
    if (!m_storage) return 0;
    if (!m_nCheckVersions.load()) return m_storage->IsExist(key) ? 1 : 0;
    unsigned char* data = nullptr;
    unsigned length = 0;
    if (!m_storage->GetKey(key, data, length) || !data) return 0;
    uint32_t version = 0, payload = 0;
    const bool ok = ReadHead(data, length, version, payload);
    CVMem::Deallocate(data);
    if (!ok) {
        m_storage->Remove(key);
        return 0;
    }
    id->m_nVersion = static_cast<int32_t>(version);
    return m_nStoreMode == 1 && IsCurrent(version) ? 1 : 0;
}

CZVDBBarBlockEntity* CZVDEBarDataTMP::Query(const CZVDBID* id) {
    CVString key;
    if (!id || !id->GetBarRID(key)) return nullptr;
    unsigned char* data = nullptr;
    unsigned length = 0;
    {
        CVMutexLock lock(m_storageLock);
        if (!m_storage || !m_storage->GetKey(key, data, length) || !data) return nullptr;
        uint32_t version = 0, payload = 0;
        if (!ReadHead(data, length, version, payload) || !IsCurrent(version)) {
            CVMem::Deallocate(data);
            m_storage->Remove(key);
            return nullptr;
        }
    }
    CZVDBBarBlockEntity* block = VNEW(CZVDBBarBlockEntity);
    if (!block) {
        CVMem::Deallocate(data);
        return nullptr;
    }
    block->m_id = *id;
    bool ok = true;
    if (length > static_cast<unsigned>(kHead)) {
        ok = block->Read(data + kHead, static_cast<int>(length - kHead)) && LoadBarPoiinfo(block);
    }
    CVMem::Deallocate(data);
    if (ok) return block;
    VDelete(block);
    CVMutexLock lock(m_storageLock);
    if (m_storage) m_storage->Remove(key);
    return nullptr;
}

int CZVDEBarDataTMP::LoadBarPoiinfo(CZVDBBarBlockEntity* block) {
    if (!block) return 0;
    CVMutexLock lock(m_storageLock);
    if (!m_storage) return 0;
    for (int i = 0; i < block->m_arrUids.GetSize(); ++i) {
        if (block->m_arrUids[i].IsEmpty()) continue;
        const CVString key = CVString(kPoiPrefix) + block->m_arrUids[i];
        CZVDBBarPoiInfo* poi = m_poiCache.Get(key);
        if (!poi) {
            unsigned char* data = nullptr;
            unsigned length = 0;
            if (!m_storage->GetKey(key, data, length) || !data) return 0;
            poi = VNEW(CZVDBBarPoiInfo);
            const int read = poi ? poi->Read(data, static_cast<int>(length)) : 0;
            CVMem::Deallocate(data);
            // A record read for the block must be the one asked for.
            if (!read || poi->m_strUid != block->m_arrUids[i]) {
                if (poi) VDelete(poi);
                m_storage->Remove(key);
                return 0;
            }
            m_poiCache.Put(key, poi);
        }
        block->AddPoiInfo(poi);
    }
    return 1;
}

// ---------------------------------------------------------------- commands

int CZVDEBarDataTMP::OnCommand(int action, void*, void**) {
    switch (action) {
        case kActionGetSize:
            return static_cast<int>(OnTemporyGetSize());
        case kActionClean:
            return OnTemporyClean();
        case kActionSave:
            return OnTemporySave();
        default:
            return 0;
    }
}

int CZVDEBarDataTMP::OnTemporySetUpdate(int flag) {
    m_nCheckVersions.store(flag);
    return 1;
}

long long CZVDEBarDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_storageLock);
    return m_storage ? m_storage->GetLength() : 0;
}

int CZVDEBarDataTMP::OnTemporySave() {
    CVMutexLock lock(m_storageLock, kSaveWaitMs);
    if (!lock.IsLocked() || !m_storage) return 0;
    return m_storage->Flush();
}

int CZVDEBarDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_storageLock);
        m_poiCache.Clear();
        if (m_storage) m_storage->Clear();
    }
    if (m_strCleanDirectory.IsEmpty() || m_strCleanDirectory == m_strDataDirectory) return 1;
    if (m_nStoreMode != 1) return 0;
    for (const char* name : {"BARTempidx.tmp", "BARTempdat.tmp", "BARTempdat.sdb"})
        CVFile::Remove(m_strCleanDirectory + name);
    return 1;
}

int CZVDEBarDataTMP::OpenCache() {
    CVMutexLock lock(m_storageLock);
    return m_storage ? m_storage->Open() : 0;
}

int CZVDEBarDataTMP::CloseCache() {
    CVMutexLock lock(m_storageLock);
    m_poiCache.Clear();
    return m_storage ? m_storage->Close() : 0;
}

// ---------------------------------------------------------------- dataset

int CZVDEBarDataset::Init(const CVString& s1, const CVString& s2, const CVString& s3, const CVString& s4,
                          const CVString& /*s5*/, CZVDEDataCfg* config, CZVDBBuffer* buffer, int a, int b, int c,
                          int d, int e) {
    if (s1.IsEmpty() || s2.IsEmpty() || s3.IsEmpty() || !config || !buffer || a < 0 || b < 0) return 0;
    Release();
    if (!m_store.Init(s3, s4, config, buffer, c, d, e)) {
        Release();
        return 0;
    }
    return 1;
}

int CZVDEBarDataset::OnCommand(int action, void* in, void** out) {
    switch (action) {
        case CZVDEBarDataTMP::kActionGetSize:
        case CZVDEBarDataTMP::kActionClean:
        case CZVDEBarDataTMP::kActionSave:
            return m_store.OnCommand(action, in, out);
        case CZVDEBarDataTMP::kActionIndoorGuide:
            return m_store.RequestIndoorGuide(in);
        case CZVDEBarDataTMP::kActionIndoorBar:
            return m_store.RequestIndoorBarInfo(in, out);
        default:
            return 0;
    }
}

}  // namespace _tavmo_framework
