#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"

#include <zlib.h>

#include <climits>
#include <cstring>

#include "app/base/datastorage/GridFileCacheBatch.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMPEntity.h"
#include "app/map/protocol/vtraffic_message.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

constexpr char kStateName[] = "ITTempdatttt";
constexpr char kShapeName[] = "ITTempdat";
constexpr unsigned kSaveWaitMs = 2000;
constexpr int kHead = CZVIDBinaryPackage::kRecordHead;

uint32_t Word(unsigned char const* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

IVDataStorageInterface* MakeStore() {
    void* store = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageFileClassId), CVString(kDataStorageFileInterfaceId),
                                       &store) != _tavmo_vi::V_S_OK) {
        return nullptr;
    }
    return static_cast<IVDataStorageInterface*>(store);
}

void Refuse() {
    _tavmo_vi::CVMonitor::AddLog(_tavmo_vi::CVMonitor::MONITOR_REPORT, "Engine", "%s", "m_reciver read failed1");
}

}  // namespace

CZVIDDataTMP::CZVIDDataTMP() {
    CVComServer::ComRegist(CVString(kDataStorageFileClassId), &IVDataStorageFactory::CreateInstance);
    m_state.handle = MakeStore();
    m_shape.handle = MakeStore();
    m_state.lock.Create(nullptr);
    m_shape.lock.Create(nullptr);
}

CZVIDDataTMP::~CZVIDDataTMP() {
    Release();
    for (Store* s : {&m_state, &m_shape}) {
        CVMutexLock lock(s->lock);
        if (s->handle) s->handle->Release();
        s->handle = nullptr;
    }
}

int CZVIDDataTMP::Init(CVString const& dir, CVString const& secondDir, CZVDEDataCfg* cfg,
                       _tavmo_vi::CZVDBBuffer* buffer, CZVIDCache* cache, int memSlots, int fileEntries,
                       int fileBytes) {
    if (dir.IsEmpty() || !cfg || !buffer || !cache) return 0;
    Release();
    m_strDir = dir;
    m_strSecondDir = secondDir;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_pCache = cache;
    if (!CVFile::IsDirectoryExist(dir)) CVFile::CreateDirectory(dir);
    int opened = 1;
    for (auto const& [store, name] : {std::make_pair(&m_state, kStateName), std::make_pair(&m_shape, kShapeName)}) {
        CVMutexLock lock(store->lock);
        if (!store->handle || !store->handle->Open(dir, CVString(name), CVString("fifo"), memSlots, fileEntries,
                                                   fileBytes)) {
            opened = 0;
        }
    }
    return opened;
}

void CZVIDDataTMP::Release() {
    m_strDir = CVString();
    m_pCfg = nullptr;
    m_pCache = nullptr;
    m_pBuffer = nullptr;
}

int CZVIDDataTMP::AttachDataVMP(CZVIDDataVMP* vmp) {
    if (!vmp) return 0;
    m_pVMP = vmp;
    return 1;
}

// ---------------------------------------------------------------- filing

bool CZVIDDataTMP::FilePart(Store& store, CVString const& key, char const* part, int length, uint32_t now,
                            bool& wrote) {
    if (length <= 0 && length != -1) return true;
    CVMutexLock lock(store.lock);
    if (!store.handle || !lock.IsLocked()) return true;
    wrote = true;
    // Written over the old value: a failed write keeps the old tile.
    if (length == -1) return store.handle->SetKey(key, reinterpret_cast<unsigned char const*>(&now), kMarkerBytes);
    return store.handle->SetKey(key, reinterpret_cast<unsigned char const*>(part), static_cast<unsigned>(length));
}

int CZVIDDataTMP::RstParse(char* data, int len, int& /*unused*/) {
    if (!data || len <= 0) return -1;
    if (m_package.Read(data, len) != len || !m_package.IsWhole()) {
        Refuse();
        return -1;
    }
    uint32_t const now = V_GetTimeSecs();
    int const units = m_package.m_nUnitCount;
    if (units <= 0) return 0;
    if (m_package.GetSize() == 0) return -1;
    if (units > m_package.GetSize()) {
        Refuse();
        return -1;
    }
    bool ok = true, wrote = false;
    int filed = 0;
    // One commit of each store for the whole reply instead of one a part.
    CGridFileBatch batch;
    for (int i = 0; i < units; ++i) {
        CVString key;
        if (!m_package[i].GetITSCID(key) || key.IsEmpty()) continue;
        ok &= FilePart(m_shape, key, m_package.m_aShapeAddr[i], m_package.m_aShapeLen[i], now, wrote);
        ok &= FilePart(m_state, key, m_package.m_aStateAddr[i], m_package.m_aStateLen[i], now, wrote);
        ++filed;
    }
    ok &= batch.Commit();
    m_package.m_nProcessed = filed;
    if (!ok || !wrote) return 0;
    _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgData, kMsgCode, 0, nullptr);
    return 1;
}

// ---------------------------------------------------------------- reading

void CZVIDDataTMP::Drop(Store& store, CVString const& key) {
    CVMutexLock lock(store.lock);
    if (store.handle && lock.IsLocked()) store.handle->Remove(key);
}

CZVDBEntiy* CZVIDDataTMP::Query(CZVDBID* id, int type, int& flag) {
    if (!id) return nullptr;
    CVString key;
    if (!id->GetITSCID(key)) return nullptr;
    return Query(id, type, flag, key);
}

CZVIDDataTMP::Part::~Part() {
    if (inflated) CVMem::Deallocate(inflated);
    if (bytes) CVMem::Deallocate(bytes);
}

int CZVIDDataTMP::ReadStored(CZVDBID* id, int type, CVString const& key, Part& part) {
    Store* store = type == eZVIDDataShape ? &m_shape : (type == eZVIDDataState ? &m_state : nullptr);
    if (!store) return 0;
    unsigned length = 0;
    {
        CVMutexLock lock(store->lock);
        if (!store->handle || !lock.IsLocked() || !store->handle->GetKey(key, part.bytes, length) || !part.bytes)
            return 0;
    }
    unsigned char const* const bytes = part.bytes;
    if (length == kMarkerBytes) {
        id->m_nVersion = static_cast<int32_t>(Word(bytes));
        id->m_nITPeriod = kMarkerPeriod;
        return 2;
    }
    if (length < static_cast<unsigned>(kHead)) {
        Drop(*store, key);
        return 0;
    }
    uint32_t const stamp = Word(bytes), unpacked = Word(bytes + 8), packed = Word(bytes + 12);
    if (type == eZVIDDataState) id->m_nVersion = static_cast<int32_t>(stamp);
    if (unpacked == 0) return 0;
    if (packed != 0 && packed >= unpacked) return 0;
    uint64_t const body = packed != 0 ? packed : unpacked;
    if (unpacked > kMaxUnpacked || kHead + body > length) {
        Drop(*store, key);
        return 0;
    }
    part.payload = reinterpret_cast<char const*>(bytes + kHead);
    part.length = unpacked;
    if (packed != 0) {
        part.inflated = static_cast<char*>(CVMem::Allocate(unpacked, __FILE__, __LINE__));
        uLongf out = unpacked;
        if (!part.inflated ||
            uncompress(reinterpret_cast<Bytef*>(part.inflated), &out, bytes + kHead, packed) != Z_OK ||
            out != unpacked) {
            if (part.inflated) Drop(*store, key);
            return 0;
        }
        part.payload = part.inflated;
    }
    return 1;
}

CZVDBEntiy* CZVIDDataTMP::Query(CZVDBID* id, int type, int& flag, CVString const& key) {
    return Read(id, type, flag, key, _tavmo_vi::kTrafficWholeObject);
}

CZVDBEntiy* CZVIDDataTMP::QueryShapeLines(CZVDBID* id, int& flag, CVString const& key) {
    return Read(id, eZVIDDataShape, flag, key, _tavmo_vi::kTrafficRoadLine);
}

CZVDBEntiy* CZVIDDataTMP::Read(CZVDBID* id, int type, int& flag, CVString const& key, unsigned parts) {
    if (!id || key.IsEmpty()) return nullptr;
    Part part;
    int const got = ReadStored(id, type, key, part);
    if (got == 0) return nullptr;
    CZVDBEntiy* entity = VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
    if (!entity) return nullptr;
    entity->SetID(*id);
    if (got == 2) {
        flag = 1;
        return entity;
    }
    CZVMDPBContex ctx;
    ctx.SetBound(id->m_rcBound);
    ctx.SetTrafficParts(parts);
    entity->ReadTraffic(ctx, part.payload, part.length, 0, &entity->GetID());
    return entity;
}

int CZVIDDataTMP::DecodeStates(CZVDBID* id, CVString const& key, CZVMDPBContex& ctx, CZVDBID& sid) {
    if (!id || key.IsEmpty()) return 0;
    Part part;
    if (ReadStored(id, eZVIDDataState, key, part) != 1) return 0;
    ctx.SetBound(id->m_rcBound);
    ctx.SetTrafficParts(_tavmo_vi::kTrafficRoadStatus);
    if (part.length > static_cast<unsigned>(INT_MAX) ||
        !ctx.ParseTrafficBlockUnit(part.payload, static_cast<int>(part.length)))
        return 0;
    // Only units whose every layer holds states are read in place.
    for (int i = 0; i < ctx.GetTrafficLayerCount(); ++i) {
        ctx.SetLayer(static_cast<unsigned>(i));
        if (ctx.GetTrafficLayerType() != ZVDB_LAYER_TRAFFIC_STATUS) return 0;
    }
    sid = *id;
    CZVDBEntiy::TakeTrafficVersions(ctx, sid);
    return 1;
}

int CZVIDDataTMP::IsExisted(CZVDBID const* id) {
    if (!id) return 0;
    CVString key;
    if (!id->GetITSCID(key) || key.IsEmpty()) return 0;
    CVMutexLock lock(m_shape.lock);
    return m_shape.handle && lock.IsLocked() && m_shape.handle->IsExist(key) ? 1 : 0;
}

// ---------------------------------------------------------------- missions

template <class At>
int CZVIDDataTMP::BuildMission(At at, int count, bool forecast, int keyLimit, int week, int hour, int minute,
                               CVArray<CZVDBID>& out, CZVDBMission& mission) {
    if (count < 1) return 0;
    CVString keys, roads, states;
    int taken = 0;
    char const* const bar = forecast ? "|" : ",";
    for (int i = count - 1; i >= 0 && out.GetSize() < kMaxOutIds; --i) {
        CZVDBID const* id = at(i);
        if (!id) continue;
        CVString key, road, state;
        if (!id->GetMapRID(key) || !id->GetITSVer(state) || !id->GetITDVer(road)) continue;
        if (taken < keyLimit) {
            if (taken > 0) {
                keys += bar;
                roads += ",";
                states += ",";
            }
            keys += key;
            roads += road;
            states += state;
        }
        ++taken;
        if (out.Add(*id) < 0) return 0;
    }
    if (out.GetSize() == 0) return 0;
    CVString url;
    int const built = forecast ? m_url.GetItsPreBacks(week, hour, minute, url, keys, CVString("15"))
                               : m_url.GetItsBacks(url, keys, roads, states);
    if (!built) return 0;
    mission.m_nType = kMissionType;
    mission.m_strUrl = url;
    mission.m_strName = CVString("ITSBack");
    return 1;
}

int CZVIDDataTMP::GetMission(CZVDBID** ids, int count, CVArray<CZVDBID>& out, CZVDBMission& mission) {
    if (!ids) return 0;
    return BuildMission([&](int i) -> CZVDBID const* { return ids[i]; }, count, false, kMaxKeys, 0, 0, 0, out,
                        mission);
}

int CZVIDDataTMP::GetResumedMission(CZVDBID* ids, int count, CVArray<CZVDBID>& out, CZVDBMission& mission) {
    if (!ids) return 0;
    return BuildMission([&](int i) -> CZVDBID const* { return &ids[i]; }, count, false, kMaxKeys, 0, 0, 0, out,
                        mission);
}

int CZVIDDataTMP::GetPreMission(CZVDBID** ids, int count, int week, int hour, int minute, CVArray<CZVDBID>& out,
                                CZVDBMission& mission) {
    if (!ids) return 0;
    return BuildMission([&](int i) -> CZVDBID const* { return ids[i]; }, count, true, kMaxOutIds, week, hour,
                        minute, out, mission);
}

// The resume hands exactly the unanswered ids of the request in flight, so
// they are asked again rather than skipped.
int CZVIDDataTMP::GetResumedPreMission(CZVDBID* ids, int count, int week, int hour, int minute,
                                       CVArray<CZVDBID>& out, CZVDBMission& mission) {
    if (!ids) return 0;
    return BuildMission([&](int i) -> CZVDBID const* { return &ids[i]; }, count, true, kMaxKeys, week, hour,
                        minute, out, mission);
}

// ---------------------------------------------------------------- commands

int CZVIDDataTMP::OnCommand(int action, void* /*arg*/, void* /*out*/) {
    switch (action) {
        case kActionGetSize: return static_cast<int>(OnTemporyGetSize());
        case kActionClean:
        case kActionCleanAll: return OnTemporyClean();
        case kActionSave: return OnTemporySave();
        default: return 0;
    }
}

long long CZVIDDataTMP::OnTemporyGetSize() {
    CVMutexLock lock(m_shape.lock);
    return m_shape.handle && lock.IsLocked() ? m_shape.handle->GetLength() : 0;
}

int CZVIDDataTMP::OnTemporySave() {
    int shape = 0, state = 0;
    bool stateDone = false;
    {
        CVMutexLock lock(m_shape.lock, kSaveWaitMs);
        if (m_shape.handle && lock.IsLocked()) shape = m_shape.handle->Flush();
    }
    {
        CVMutexLock lock(m_state.lock, kSaveWaitMs);
        if (m_state.handle && lock.IsLocked()) {
            state = m_state.handle->Flush();
            stateDone = true;
        }
    }
    return stateDone ? state : shape;
}

int CZVIDDataTMP::OnTemporyClean() {
    _tavmo_vi::CVLog::Log(4, "%s", "======its clean==========\n");
    for (Store* s : {&m_shape, &m_state}) {
        CVMutexLock lock(s->lock);
        if (s->handle && lock.IsLocked()) s->handle->Clear();
    }
    if (m_strSecondDir.IsEmpty() || m_strSecondDir == m_strDir) return 1;
    CVFile::Remove(m_strSecondDir + CVString("ITTempidx.tmp"));
    CVFile::Remove(m_strSecondDir + CVString("ITTempdat.tmp"));
    return 1;
}

// The shape store, then the state store; the state store's answer when it exists.
int CZVIDDataTMP::EachStore(int (IVDataStorageInterface::*op)()) {
    int shape = 0;
    {
        CVMutexLock lock(m_shape.lock);
        if (m_shape.handle) shape = (m_shape.handle->*op)();
    }
    CVMutexLock lock(m_state.lock);
    return m_state.handle ? (m_state.handle->*op)() : shape;
}

int CZVIDDataTMP::CloseCache() { return EachStore(&IVDataStorageInterface::Close); }

int CZVIDDataTMP::OpenCache() {
    using Reopen = int (IVDataStorageInterface::*)();
    return EachStore(static_cast<Reopen>(&IVDataStorageInterface::Open));
}

int CZVIDDataTMP::ParserShapeData(CZVDBID* id, char const* data, int length, CZVIDDataTMPEntity* entity) {
    if (!data || length <= 0 || !id || !entity) return 0;
    int pos = 0;
    if (entity->ReadShape(data, length, pos) != 0) return 0;
    if (entity->m_rcBound == id->m_rcBound) return 1;
    entity->Release();
    return 0;
}

}  // namespace _tavmo_framework
