#include "app/map/basemap/vmap/hotmap/ZVDHDataTMP.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMutexLock;
using _tavmo_vi::VImage;
namespace vm = _tavmo_vi::vi_map;

namespace {

constexpr unsigned kMsgData = 65289;
constexpr unsigned kMsgHeat = 32;
constexpr unsigned kBufferStep = 1024;
constexpr char kNoDataBody[] = "tavmo";
constexpr unsigned kNoDataBodySize = 5;
constexpr char kVersionKey[] = "hm_version";

unsigned Word(const unsigned char* p) {
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

void PutWord(unsigned char* p, unsigned v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::string Narrow(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

void MakeDirectory(const CVString& dir) {
    const std::string path = Narrow(dir);
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0755);
}

bool AppendBytes(CZVDBBuffer& buffer, const void* data, unsigned length) {
    const unsigned growth = buffer.GetSize() > kBufferStep ? buffer.GetSize() : kBufferStep;
    void* at = buffer.GetBytes(length, growth);
    if (!at) return false;
    std::memcpy(at, data, length);
    buffer.AddUsed(length);
    return true;
}

// Only https, or http to the loopback, is followed for a configuration.
bool AllowedConfigUrl(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return true;
    for (const char* host : {"http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/"})
        if (url.rfind(host, 0) == 0) return true;
    return false;
}

CZVDBEntiy* MakeEntity(const CZVDBID& id, const std::shared_ptr<VImage>& image) {
    CZVDBEntiy* entity = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    if (!entity) return nullptr;
    CZVDBID copy(id);
    entity->SetID(copy);
    if (!image) return entity;
    std::shared_ptr<CZVDBGeoObj> object(new CZVDBGeoImage());
    static_cast<CZVDBGeoImage*>(object.get())->SetImage(image);
    CZVDBGeoLayer* layer = _tavmo_vi::VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
    if (!layer) {
        _tavmo_vi::VDelete(entity);
        return nullptr;
    }
    layer->m_nType = ZVDB_LAYER_IMAGE;
    if (!layer->Add(ZVDB_OBJ_IMAGE, 0, object)) {
        _tavmo_vi::VDelete(layer);
        _tavmo_vi::VDelete(entity);
        return nullptr;
    }
    entity->Add(layer);
    return entity;
}

}  // namespace

CZVDHDataTMP::CZVDHDataTMP() {
    m_reqLock.Create(nullptr, 1);
    m_storeLock.Create(nullptr);
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &IVDataStorageFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &out) == _tavmo_vi::V_S_OK)
        m_pStorage = static_cast<IVDataStorageInterface*>(out);
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &out) == _tavmo_vi::V_S_OK)
        m_pool = static_cast<IVHttpClientPoolInterface*>(out);
    if (m_pool) m_client = m_pool->GetHttpClient();
}

CZVDHDataTMP::~CZVDHDataTMP() {
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
        if (m_pool) m_pool->ReleaseHttpClient(m_client);
        m_client = nullptr;
    }
    if (m_pool) m_pool->Release();
    m_pool = nullptr;
    Release();
    CVMutexLock lock(m_storeLock);
    if (m_pStorage) m_pStorage->Release();
    m_pStorage = nullptr;
}

int CZVDHDataTMP::Init(const CVString& dir, const CVString& oldDir, CZVDEDataCfg* cfg, CZVDBBuffer* buffer, int s1,
                       int s2, int s3) {
    if (dir.IsEmpty() || !cfg || !buffer) return 0;
    {
        CVMutexLock lock(m_reqLock);
        m_strTmpPath = dir;
        m_strOldTmpPath = oldDir;
        m_pCfg = cfg;
        m_pBuffer = buffer;
    }
    MakeDirectory(dir);
    int opened = 0;
    int version = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStorage) opened = m_pStorage->Open(dir, CVString("HMTempdat"), CVString("fifo"), s1, s2, s3);
        if (opened) version = StoredVersion();
    }
    if (m_client) {
        m_client->SetSupportRange(m_bSupportRange, kRangeSize);
        m_client->SetKeepAlive(1);
        m_client->AttachHttpEventObserver(this);
        m_client->SetRequestType(kRequestType);
        m_client->SetTimeOut(10000);
        m_client->SetUseGzip(0);
    }
    CVMutexLock lock(m_reqLock);
    m_nCurVersion = version;
    m_nReqID = 0;
    m_nReqType = -1;
    return opened ? 1 : 0;
}

int CZVDHDataTMP::StoredVersion() {
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    int version = 0;
    if (m_pStorage && m_pStorage->GetKey(CVString(kVersionKey), bytes, length) && bytes) {
        if (length == 4) version = static_cast<int>(Word(bytes));
        _tavmo_vi::CVMem::Deallocate(bytes);
    }
    return version;
}

int CZVDHDataTMP::TileKey(const CZVDBID& id, int type, CVString& key) { return id.GetHeatMapID(key, type); }

int CZVDHDataTMP::IsRecord(const unsigned char* bytes, unsigned length) {
    return bytes && length >= kHeadSize + 1 && Word(bytes + 8) == kRecordMagic ? 1 : 0;
}

void CZVDHDataTMP::Collect(CZVDBID* const* ids, int count, bool checkLoaded, CVString& keys, CVArray<CZVDBID>& taken,
                           int& level) {
    int named = 0;
    for (int i = count - 1; i >= 0 && taken.GetSize() < kZVDDMaxIds; --i) {
        CZVDBID* id = ids[i];
        if (!id) continue;
        level = static_cast<unsigned char>(id->m_cReqLevel);
        if (checkLoaded && m_package.IsHaveLoadedData(id)) continue;
        if (named >= kKeysPerUrl) continue;
        CVString key;
        if (!id->GetDOMRID(key)) continue;
        if (named > 0) keys += ",";
        keys += key;
        ++named;
        taken.Add(*id);
    }
}

int CZVDHDataTMP::BuildUrl(CVString& url, int level, const CVString& keys) {
    // The hosts as set now: a host set after the engine started is used.
    CZVDBUrl urls;
    return urls.GetHemUnits(url, level, keys, m_nHeatType, m_strUid);
}

unsigned CZVDHDataTMP::Begin(int type) {
    ++m_nReqID;
    m_nReqType = type;
    m_recvBuffer.Init(kBufferStep);
    return m_nReqID;
}

int CZVDHDataTMP::Send(const CVString& url, unsigned id, int range) {
    if (!m_client) return 1;
    m_client->CancelRequest();
    m_client->SetSupportRange(range, kRangeSize);
    CVString copy = url;
    return m_client->RequestGet(copy, id, 1, 1) ? 1 : 0;
}

int CZVDHDataTMP::Start(CVString& url) {
    const unsigned id = Begin(kReqTypeTiles);
    return Send(url, id, m_bSupportRange);
}

int CZVDHDataTMP::Request(CZVDBID** ids, int count) {
    if (!ids || count <= 0) return 0;
    CVString url;
    unsigned id = 0;
    int range = 1;
    {
        CVMutexLock lock(m_reqLock);
        bool allSent = true;
        for (int i = count - 1; i >= 0 && allSent; --i)
            if (ids[i] && !m_package.IsHaveSendedData(ids[i])) allSent = false;
        if (allSent) return 0;
        if (!Prepare(ids, count, true, url)) return 0;
        // A configuration download under way: its end asks for these ids.
        if (m_nReqType == kReqTypeCfg && _tavmo_vi::V_GetTimeSecs() < m_nCfgReqTime + kCfgWaitSecs) return 0;
        id = Begin(kReqTypeTiles);
        range = m_bSupportRange;
    }
    // Outside the lock: cancelling waits for a call of the client in flight,
    // which may be waiting for the lock. Events of older ids are dropped.
    return Send(url, id, range);
}

int CZVDHDataTMP::Prepare(CZVDBID* const* ids, int count, bool checkLoaded, CVString& url) {
    CVString keys;
    CVArray<CZVDBID> taken;
    int level = 0;
    Collect(ids, count, checkLoaded, keys, taken, level);
    if (taken.GetSize() == 0) return 0;
    if (!BuildUrl(url, level, keys)) return 0;
    m_package.Release();
    m_package.Copy(taken);
    m_package.m_nReqCount = m_package.GetSize();
    return 1;
}

int CZVDHDataTMP::Resumed() {
    const int from = m_package.m_nCurParse;
    const int to = std::min(m_package.m_nReqCount, m_package.GetSize());
    if (from >= to) return 0;
    CVArray<CZVDBID*> rest;
    for (int i = to - 1; i >= from; --i) rest.Add(&m_package[i]);
    CVString url;  // Collect copies the ids before the package is refilled
    if (!Prepare(rest.GetData(), rest.GetSize(), false, url)) return 0;
    return Start(url);
}

int CZVDHDataTMP::Update(void*, unsigned int event, void* data, unsigned int length,
                         const vm::tag_MessageExtParam& ext) {
    if (ext.requestType != kRequestType) return 0;
    switch (event) {
        case vm::HTTP_EVENT_DATA:
        case vm::HTTP_EVENT_COMPLETE:
            RstProc(event, data, length, ext.requestId);
            break;
        case vm::HTTP_EVENT_FAILED:
        case vm::HTTP_EVENT_SEND_ERROR:
        case vm::HTTP_EVENT_BAD_REPLY:
        case vm::HTTP_EVENT_FAIL_COUNT: {
            CVMutexLock lock(m_reqLock);
            if (ext.requestId == m_nReqID) m_package.m_nReqCount = 0;
            break;
        }
        case vm::HTTP_EVENT_RANGE_REFUSED: {
            CVMutexLock lock(m_reqLock);
            m_bSupportRange = 0;
            if (ext.requestId == m_nReqID && m_nReqType == kReqTypeTiles) Resumed();
            break;
        }
        default:
            break;
    }
    return 1;
}

int CZVDHDataTMP::RstProc(unsigned int event, const void* data, unsigned int length, unsigned int requestId) {
    int cleared = 0, stored = 0;
    {
        CVMutexLock lock(m_reqLock);
        if (requestId != m_nReqID) return -1;
        if (data && length > 0 && !AppendBytes(m_recvBuffer, data, length)) return -1;
        if (m_nReqType == kReqTypeTiles) {
            RstParse(static_cast<const char*>(m_recvBuffer.GetData()), m_recvBuffer.GetUsed(), cleared, stored);
        } else if (m_nReqType == kReqTypeCfg && event == vm::HTTP_EVENT_COMPLETE) {
            if (m_recvBuffer.GetUsed() > 0 && m_pCfg)
                m_pCfg->m_hemCfg.Init(CVString(), static_cast<const char*>(m_recvBuffer.GetData()),
                                      static_cast<int>(m_recvBuffer.GetUsed()));
            m_nReqType = kReqTypeTiles;
            Resumed();
        }
    }
    if (cleared) vm::CVMsg::PostMessage(kMsgData, kMsgHeat, 1, nullptr);
    if (stored) vm::CVMsg::PostMessage(kMsgData, kMsgHeat, 0, nullptr);
    return 0;
}

int CZVDHDataTMP::Store(const CVString& key, int version, int& cleared) {
    CVMutexLock lock(m_storeLock);
    if (!m_pStorage) return 0;
    if (version != m_nCurVersion) {
        m_pStorage->Clear();
        m_nCurVersion = version;
        unsigned char word[4];
        PutWord(word, static_cast<unsigned>(version));
        m_pStorage->SetKey(CVString(kVersionKey), word, 4);
        cleared = 1;
    }
    m_pStorage->Remove(key);
    return m_pStorage->SetKey(key, static_cast<const unsigned char*>(m_recordBuffer.GetData()),
                              m_recordBuffer.GetUsed())
               ? 1
               : 0;
}

int CZVDHDataTMP::RstParse(const char* data, unsigned length, int& cleared, int& stored) {
    if (!data || length == 0) return -1;
    m_package.Read(data, length);
    if (m_package.IsHeadRead() && m_package.m_nRstCount == 0) {
        m_package.m_nReqCount = 0;  // nothing will come for these ids
        return 0;
    }
    int last = 0;
    const int end = std::min(m_package.m_nCurParse, m_package.GetSize());
    for (int i = m_package.m_nPreParse; i < end; ++i) {
        CZVDBID& id = m_package[i];
        id.m_nVersion = m_package.m_nDataVersion;
        const unsigned expiry = _tavmo_vi::V_GetTimeSecs() + static_cast<unsigned>(std::max(0, m_package.m_nValidTime));
        CVString key;
        if (!TileKey(id, m_nHeatType, key)) continue;
        const int size = m_package.m_nUnitSize[i];
        const char* unit = m_package.m_pUnitData[i];
        const unsigned char* body = nullptr;
        unsigned bodyLength = 0;
        unsigned noData = 0;
        if (size > 0 && unit) {
            if (static_cast<unsigned>(size) > kMaxTileBytes) continue;
            body = reinterpret_cast<const unsigned char*>(unit);
            bodyLength = static_cast<unsigned>(size);
        } else if (size == 0 && m_pCfg) {
            noData = 1;
            const CZVDCDefaultImage& image = m_pCfg->m_hemCfg.DefaultImage();
            if (image.attached && image.data && image.length > 0) {
                body = image.data;
                bodyLength = static_cast<unsigned>(image.length);
            } else {
                body = reinterpret_cast<const unsigned char*>(kNoDataBody);
                bodyLength = kNoDataBodySize;
            }
        } else {
            continue;
        }
        unsigned char head[kHeadSize];
        PutWord(head, static_cast<unsigned>(m_package.m_nDataVersion));
        PutWord(head + 4, expiry);
        PutWord(head + 8, kRecordMagic);
        PutWord(head + 12, noData);
        m_recordBuffer.Init(kHeadSize + bodyLength);
        if (!AppendBytes(m_recordBuffer, head, kHeadSize) || !AppendBytes(m_recordBuffer, body, bodyLength)) {
            last = 0;
            continue;
        }
        last = Store(key, m_package.m_nDataVersion, cleared);
    }
    if (m_package.m_nRstCount > 0 && m_package.m_nCurParse == m_package.m_nRstCount) {
        if (m_package.m_nCurParse < m_package.m_nReqCount)
            Resumed();
        else
            m_package.Release();
    }
    if (last) stored = 1;
    return 0;
}

CZVDBEntiy* CZVDHDataTMP::Query(CZVDBID* id, int& found, int& expired, int build) {
    if (!id) return nullptr;
    CVString key;
    if (!TileKey(*id, m_nHeatType, key)) return nullptr;
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    {
        CVMutexLock lock(m_storeLock);
        if (!m_pStorage || !m_pStorage->GetKey(key, bytes, length) || !bytes) return nullptr;
        if (!IsRecord(bytes, length)) {
            _tavmo_vi::CVMem::Deallocate(bytes);
            return nullptr;
        }
        if (Word(bytes + 4) < _tavmo_vi::V_GetTimeSecs()) expired = 1;
        if (m_nCurVersion == 0) m_nCurVersion = static_cast<int>(Word(bytes));
    }
    const unsigned noData = Word(bytes + 12);
    id->m_nVersion = static_cast<int32_t>(Word(bytes));
    id->m_nSpare = Word(bytes + 4);  // the expiry (s)
    id->m_nIdKind = noData ? kKindNoData : kZVDDKindHeatMap;
    found = 1;
    CZVDBEntiy* entity = nullptr;
    if (build) {
        const unsigned char* body = bytes + kHeadSize;
        const unsigned bodyLength = length - kHeadSize;
        if (bodyLength >= kNoDataBodySize && std::memcmp(body, kNoDataBody, kNoDataBodySize) == 0) {
            entity = MakeEntity(*id, nullptr);
        } else {
            int width = -1, height = -1;
            std::shared_ptr<VImage> image;
            if (_tavmo_vi::ImageDecoderWH::DecodeImageSize(body, static_cast<int>(bodyLength), width, height) &&
                width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide) {
                image = std::make_shared<VImage>();
                if (!_tavmo_vi::ImageDecoder::DecodeMemory(body, bodyLength, image.get(), nullptr)) image.reset();
            }
            if (image) {
                entity = MakeEntity(*id, image);
            } else {
                CVMutexLock lock(m_storeLock);
                if (m_pStorage) m_pStorage->Remove(key);
            }
        }
    }
    _tavmo_vi::CVMem::Deallocate(bytes);
    return entity;
}

int CZVDHDataTMP::IsExisted(const CZVDBID* id) {
    if (!id) return 0;
    CVString key;
    if (!TileKey(*id, m_nHeatType, key)) return 0;
    CVMutexLock lock(m_storeLock);
    return m_pStorage && m_pStorage->IsExist(key) ? 1 : 0;
}

int CZVDHDataTMP::CloudUpdate(CVString& text, int& handled) {
    _tavmo_vi::CVBundle bundle;
    if (!bundle.InitWithString(text)) return 0;
    if (bundle.GetStringOr(CVString("type")) != CVString("heatmap")) return 0;
    if (m_nCfgReqTime != 0) return 1;
    handled = 1;
    const _tavmo_vi::CVBundle* content = bundle.GetBundle(CVString("content"));
    if (!content || !m_pCfg) return 1;
    if (content->GetInt(CVString("ver")) <= m_pCfg->m_hemCfg.GetVersion()) return 1;
    const CVString data = content->GetStringOr(CVString("data"));
    if (!data.IsEmpty()) {
        const std::string utf8 = Narrow(data);
        m_pCfg->m_hemCfg.Init(CVString(), utf8.data(), static_cast<int>(utf8.size()));
        return 1;
    }
    CVString url = content->GetStringOr(CVString("url"));
    if (url.IsEmpty() || !m_client || !AllowedConfigUrl(Narrow(url))) return 1;
    unsigned id = 0;
    {
        CVMutexLock lock(m_reqLock);
        id = Begin(kReqTypeCfg);
        m_nCfgReqTime = _tavmo_vi::V_GetTimeSecs();
    }
    return Send(url, id, 0);
}

int CZVDHDataTMP::OnCommand(int action, void* in, void** out) {
    switch (action) {
        case 800: {
            if (!m_pStorage) return 0;
            return static_cast<int>(m_pStorage->GetLength());
        }
        case 801:
            return OnTemporyClean();
        case 802:
            return OnTemporySave();
        case 803: {
            CVMutexLock lock(m_reqLock);
            if (in) {
                const int type = *static_cast<const int*>(in);
                if (type != m_nHeatType) {
                    // Keys carry the type: the stored records and their version stay.
                    m_nHeatType = type;
                    m_package.Release();
                    CVMutexLock store(m_storeLock);
                    m_nCurVersion = StoredVersion();
                }
            }
            if (out && *out) m_strUid = *static_cast<const CVString*>(*out);
            return 0;
        }
        default:
            return 0;
    }
}

int CZVDHDataTMP::OnTemporySave() {
    CVMutexLock lock(m_storeLock, 2000);
    if (!lock.IsLocked() || !m_pStorage) return 0;
    return m_pStorage->Flush();
}

int CZVDHDataTMP::OnTemporyClean() {
    {
        CVMutexLock lock(m_reqLock);
        m_package.m_nReqCount = 0;
    }
    {
        CVMutexLock lock(m_storeLock);
        if (m_pStorage) m_pStorage->Clear();
        m_nCurVersion = 0;
    }
    if (!m_strOldTmpPath.IsEmpty() && m_strOldTmpPath.Compare(m_strTmpPath) != 0) {
        const std::string old = Narrow(m_strOldTmpPath);
        std::remove((old + "HMTempidx.tmp").c_str());
        std::remove((old + "HMTempdat.tmp").c_str());
    }
    return 1;
}

void CZVDHDataTMP::Release() {
    CVMutexLock lock(m_reqLock);
    m_strTmpPath.Empty();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
}

}  // namespace _tavmo_framework
