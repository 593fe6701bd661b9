// The indoor half of the info-bar store: the focused building, its guide
// request and answer, the indoor bar built from them, and the bar pool.
#include <cstring>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/infobar/ZVDEBarDataTMP.h"
#include "app/map/protocol/bar_message.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_framework {

namespace vm = _tavmo_vi::vi_map;

namespace {

constexpr unsigned kGuideReplyMax = 64u << 10;

// A string member's text ("" when missing or not a string).
CVString JsonText(const cJSON* object, const char* name) {
    const cJSON* item = cJSON_GetObjectItem(object, name);
    return cJSON_IsString(item) && item->valuestring ? CVCMMap::Utf8ToUnicode(item->valuestring) : CVString();
}

// Sets a protocol-buffer text slot to the UTF-8 of s; false when it cannot
// be allocated.
bool SetSlot(pb_callback_s& slot, const CVString& s) {
    slot.arg = CVCMMap::ToString(CVCMMap::kCodePageSystem, s);
    return slot.arg != nullptr;
}

void AddJsonText(cJSON* object, const char* name, const CVString& value) {
    char* text = CVCMMap::ToString(CVCMMap::kCodePageUtf8, value);
    cJSON_AddStringToObject(object, name, text ? text : "");
    if (text) CVMem::Deallocate(text);
}

// The bar's extra attributes as compact JSON (quotes in values escaped).
char* IndoorExtra(const CZVDEIndoorBarDes& des) {
    cJSON* object = cJSON_CreateObject();
    if (!object) return nullptr;
    AddJsonText(object, "tag", des.m_strTag);
    AddJsonText(object, "buildingId", des.m_strBuildingId);
    AddJsonText(object, "indoor_search", CVString(des.m_nGuideSupport ? "1" : "0"));
    AddJsonText(object, "name", des.m_strBuildingName);
    AddJsonText(object, "type", des.m_strType);
    char* text = cJSON_PrintUnformatted(object);
    cJSON_Delete(object);
    return text;
}

// The floor switch action: its parts URL-encoded.
CVString FloorAction(const CVString& floor, const CVString& building) {
    return CVString("engine://indoor/switchfloor?floor=") + CVCMMap::UrlEncode(floor) + "&bid=" +
           CVCMMap::UrlEncode(building);
}

}  // namespace

// ---------------------------------------------------------------- requester

CZVDEIndoorGuideRequester::CZVDEIndoorGuideRequester() { m_lock.Create(nullptr, 1); }

CZVDEIndoorGuideRequester::~CZVDEIndoorGuideRequester() { Unint(); }

void CZVDEIndoorGuideRequester::Init(CZVDEBarDataTMP* owner) {
    {
        CVMutexLock lock(m_lock);
        m_owner = owner;
    }
    if (m_client) return;
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (!m_pool && CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId),
                                                  CVString(kHttpClientPoolInterfaceId), &pool) == _tavmo_vi::V_S_OK) {
        m_pool = static_cast<IVHttpClientPoolInterface*>(pool);
    }
    if (m_pool) m_client = m_pool->GetHttpClient();
    CZVDEBarSetUpClient(m_client, this);
}

void CZVDEIndoorGuideRequester::Unint() {
    // Detached first: no Update runs once this returns.
    if (m_client) {
        m_client->DetachHttpEventObserver(this);
        m_client->CancelRequest();
    }
    {
        CVMutexLock lock(m_lock);
        m_requestSerial = 0;
        m_owner = nullptr;
    }
    if (m_pool) {
        if (m_client) m_pool->ReleaseHttpClient(m_client);
        m_pool->Release();
        m_pool = nullptr;
    }
    m_client = nullptr;
}

int CZVDEIndoorGuideRequester::RequestIndoorGuide(const CVString& buildingId) {
    if (buildingId.IsEmpty()) return 0;
    CVString url;
    CVString bid = buildingId;
    unsigned serial = 0;
    {
        CVMutexLock lock(m_lock);
        if (!m_url.GetBarIndoorGuide(url, bid)) return 0;
        m_repeated = 0;
        serial = ++m_requestSerial;
        m_reply.clear();
    }
    if (!m_client) return 1;
    m_client->CancelRequest();
    return m_client->RequestGet(url, serial, 1, 1) ? 1 : 0;
}

int CZVDEIndoorGuideRequester::Update(void* /*client*/, unsigned int event, void* data, unsigned int length,
                                      const vm::tag_MessageExtParam& ext) {
    switch (event) {
        case vm::HTTP_EVENT_DATA: {
            CVMutexLock lock(m_lock);
            if (ext.requestId != m_requestSerial || !data || length == 0) break;
            if (m_reply.size() + length > kGuideReplyMax) {
                m_reply.clear();
                break;
            }
            m_reply.append(static_cast<const char*>(data), length);
            break;
        }
        case vm::HTTP_EVENT_COMPLETE: {
            std::string reply;
            CZVDEBarDataTMP* owner = nullptr;
            {
                CVMutexLock lock(m_lock);
                if (ext.requestId != m_requestSerial) break;
                if (data && length > 0 && m_reply.size() + length <= kGuideReplyMax)
                    m_reply.append(static_cast<const char*>(data), length);
                reply.swap(m_reply);
                owner = m_owner;
            }
            // The owner lives while we are attached (Unint detaches first).
            if (owner) owner->RstIndoorGuideParse(reply.c_str(), static_cast<int>(reply.size()));
            break;
        }
        case vm::HTTP_EVENT_RANGE_REFUSED:
            if (CZVDEBarTakeRepeat(m_lock, ext.requestId, m_requestSerial, m_repeated, m_reply) && m_client)
                m_client->RepeatLastReq(0, 0);
            break;
        default:
            if (vm::IsHttpEventTerminal(event) && event != vm::HTTP_EVENT_CANCELLED) {
                CZVDEBarDataTMP* owner = nullptr;
                {
                    CVMutexLock lock(m_lock);
                    if (ext.requestId == m_requestSerial) owner = m_owner;
                }
                if (owner) owner->RstIndoorGuideRequestError();
            }
            break;
    }
    return 1;
}

// ---------------------------------------------------------------- the store's indoor state

void CZVDEBarDataTMP::ApplyGuide(const CZVDEIndoorGuide& guide) {
    m_focused.m_nGuideSupport = guide.m_nSupport;
    m_focused.m_strTag = guide.m_strMpoiType;
    m_focused.m_strType = guide.m_strType;
    m_focused.m_strGuideName = guide.m_strName;
    m_focused.m_strIconUrl = guide.m_strIconUrl;
    m_focused.m_strActionType = guide.m_strActionType;
    m_focused.m_strAction = guide.m_strAction;
}

int CZVDEBarDataTMP::RequestIndoorGuide(void* description) {
    if (!description) {
        CVMutexLock lock(m_indoorLock);
        m_focused.m_strBuildingId = CVString();
        return 0;
    }
    const auto& des = *static_cast<const CZVDEIndoorBarDes*>(description);
    const CVString bid = des.m_strBuildingId;
    {
        CVMutexLock lock(m_indoorLock);
        const bool known = [&] {
            for (const auto& g : m_guides)
                if (g.first == bid) return true;
            return false;
        }();
        if (bid != m_focused.m_strBuildingId) {
            // The fields one by one: the base's assignment copies nothing.
            m_focused.m_strBuildingId = des.m_strBuildingId;
            m_focused.m_strFloor = des.m_strFloor;
            m_focused.m_strDefaultFloor = des.m_strDefaultFloor;
            m_focused.m_arrOutlines = des.m_arrOutlines;
            m_focused.m_arrFloorNames = des.m_arrFloorNames;
            m_focused.m_arrFloorNumbers = des.m_arrFloorNumbers;
            m_focused.m_nGuideSupport = des.m_nGuideSupport;
            m_focused.m_strBuildingName = des.m_strBuildingName;
            m_focused.m_strIconUrl = des.m_strIconUrl;
            m_focused.m_strGuideName = des.m_strGuideName;
            m_focused.m_strActionType = des.m_strActionType;
            m_focused.m_strAction = des.m_strAction;
            m_focused.m_strTag = des.m_strTag;
            m_focused.m_strType = des.m_strType;
            for (const auto& g : m_guides)
                if (g.first == bid) ApplyGuide(g.second);
        }
        if (known) return 1;
        if (bid.IsEmpty()) return 0;
        if (m_strPendingGuide == bid) return 1;
        m_strPendingGuide = bid;
    }
    // Sent after the indoor lock is given back: the requester's reply
    // handling takes it on the socket thread.
    if (!m_guideRequester.RequestIndoorGuide(bid)) {
        CVMutexLock lock(m_indoorLock);
        if (m_strPendingGuide == bid) m_strPendingGuide = CVString();
    }
    return 1;
}

int CZVDEBarDataTMP::RstIndoorGuideParse(const char* data, int length) {
    if (!data || length <= 0) return 0;
    std::string text(data, static_cast<size_t>(length));
    cJSON* json = cJSON_Parse(text.c_str(), 1);
    if (!json) return 0;
    CZVDEIndoorGuide guide;
    const CVString bid = JsonText(json, "bid");
    guide.m_strAction = JsonText(json, "action");
    guide.m_strActionType = JsonText(json, "action_type");
    guide.m_strIconUrl = JsonText(json, "icon_url");
    guide.m_strMpoiType = JsonText(json, "mpoi_type");
    guide.m_strType = JsonText(json, "type");
    guide.m_strName = JsonText(json, "name");
    const cJSON* support = cJSON_GetObjectItem(json, "is_support");
    guide.m_nSupport = cJSON_IsString(support) && support->valuestring ? std::atoi(support->valuestring) : 0;
    cJSON_Delete(json);
    if (bid.IsEmpty()) return 0;
    {
        CVMutexLock lock(m_indoorLock);
        // Only the answer for the building asked about counts.
        if (m_strPendingGuide.IsEmpty() || m_strPendingGuide != bid) return 0;
        m_strPendingGuide = CVString();
        bool replaced = false;
        for (auto& g : m_guides) {
            if (g.first == bid) {
                g.second = guide;
                replaced = true;
            }
        }
        if (!replaced) m_guides.emplace_back(bid, guide);
        for (size_t i = 0; i < m_barPool.size(); ++i) {
            if (m_barPool[i] && m_barPool[i]->m_strUid == bid) {
                m_barPool[i]->Release();
                m_barPool.erase(m_barPool.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    vm::CVMsg::PostMessage(kMsgData, kMsgBar, 1, nullptr);
    return 0;
}

void CZVDEBarDataTMP::RstIndoorGuideRequestError() {
    CVMutexLock lock(m_indoorLock);
    m_focused.m_nGuideSupport = 0;
}

int CZVDEBarDataTMP::RequestIndoorBarInfo(void* /*in*/, void** out) {
    if (!out || !*out) return 0;
    auto* blocks = static_cast<CVArray<CZVDBBarBlockEntity*, CZVDBBarBlockEntity*>*>(*out);
    CVString bid;
    {
        CVMutexLock lock(m_indoorLock);
        bid = m_focused.m_strBuildingId;
    }
    if (bid.IsEmpty()) return 0;
    CZVDBBarBlockEntity* block = VNEW(CZVDBBarBlockEntity);
    if (!block) return 0;
    AddIndoorBarInfo(block);
    if (blocks->Add(block) < 0) VDelete(block);
    return 0;
}

int CZVDEBarDataTMP::AddIndoorBarInfo(CZVDBBarBlockEntity* block) {
    if (!block) return 0;
    CVMutexLock lock(m_indoorLock);
    CVString bid = m_focused.m_strBuildingId;
    if (bid.IsEmpty()) return 1;
    if (CZVDBBarPoiInfo* pooled = GetBarInfoFromPool(bid)) {
        block->AddPoiInfo(pooled);
        block->m_arrUids.Add(bid);
        pooled->Release();
        return 1;
    }
    for (const auto& g : m_guides)
        if (g.first == bid && g.second.m_nSupport != m_focused.m_nGuideSupport) ApplyGuide(g.second);
    CZVDBBarPoiInfo* poi = BuildIndoorBar();
    if (!poi) return 0;
    block->AddPoiInfo(poi);
    block->m_arrUids.Add(bid);
    AddBarInfoToPool(poi);
    return 1;
}

CZVDBBarPoiInfo* CZVDEBarDataTMP::BuildIndoorBar() {
    CZVDBBarPoiInfo* poi = VNEW(CZVDBBarPoiInfo);
    if (!poi) return nullptr;
    const CZVDEIndoorBarDes& des = m_focused;
    poi->m_strUid = des.m_strBuildingId;
    poi->m_nMaxLevel = 23;
    poi->m_nMinLevel = 18;
    poi->m_nPriority = 100000;

    auto* items = VNEW(_tavmo_vi::CVPbBarinfoArray);
    auto* guides = VNEW(_tavmo_vi::CVPbBarinfoArray);
    _PoiBarinfo bar;
    std::memset(&bar, 0, sizeof bar);
    bar.barinfo.arg = items;
    bar.barinfo2.arg = guides;
    bool ok = items && guides;
    for (int i = des.m_arrFloorNames.GetSize() - 1; ok && i >= 0; --i) {
        const CVString& floor = des.m_arrFloorNames[i];
        _PoiBarinfo_Barinfo entry;
        std::memset(&entry, 0, sizeof entry);
        if (SetSlot(entry.display, floor) && SetSlot(entry.handler, CVString("engine")) &&
            SetSlot(entry.action, FloorAction(floor, des.m_strBuildingId))) {
            if (floor == des.m_strFloor) {
                entry.has_selected = true;
                entry.selected = 1;
            }
            if (items->Add(entry) >= 0) continue;
        }
        // A floor whose texts cannot be made is left out.
        for (pb_callback_s* slot : {&entry.display, &entry.handler, &entry.action})
            _tavmo_vi::nanopb_release_map_string(slot);
    }
    if (ok && des.m_nGuideSupport == 1) {
        _PoiBarinfo_Barinfo entry;
        std::memset(&entry, 0, sizeof entry);
        ok = SetSlot(entry.text2, des.m_strIconUrl) && SetSlot(entry.display, des.m_strGuideName) &&
             SetSlot(entry.handler, des.m_strActionType) && SetSlot(entry.action, des.m_strAction) &&
             guides->Add(entry) >= 0;
        if (!ok) {
            for (pb_callback_s* slot : {&entry.text2, &entry.display, &entry.handler, &entry.action})
                _tavmo_vi::nanopb_release_map_string(slot);
        }
    }
    if (ok) ok = SetSlot(bar.kind, CVString("indoor"));
    if (ok) {
        bar.extra.arg = IndoorExtra(des);
        ok = bar.extra.arg != nullptr;
    }
    void* encoded = nullptr;
    int size = 0;
    if (ok) ok = _tavmo_vi::nanopb_encode_map_poiBarInfo_message(&bar, &encoded, size);
    _tavmo_vi::nanopb_release_repeated_map_barinfo(&bar.barinfo);
    _tavmo_vi::nanopb_release_repeated_map_barinfo(&bar.barinfo2);
    _tavmo_vi::nanopb_release_map_string(&bar.kind);
    if (bar.extra.arg) cJSON_free(bar.extra.arg);
    bar.extra.arg = nullptr;
    if (!ok) {
        if (encoded) CVMem::Deallocate(encoded);
        VDelete(poi);
        return nullptr;
    }
    poi->TakeBarInfo(static_cast<unsigned char*>(encoded), size);
    const int n = des.m_arrOutlines.GetSize();
    if (poi->m_arrSurfaces.SetSize(n)) {
        for (int i = 0; i < n; ++i) {
            const auto& points = des.m_arrOutlines[i].m_arrPoints;
            if (!poi->m_arrSurfaces[i].SetSize(points.GetSize())) continue;
            for (int j = 0; j < points.GetSize(); ++j) {
                poi->m_arrSurfaces[i][j].x = points[j].x;
                poi->m_arrSurfaces[i][j].y = points[j].y;
            }
        }
    }
    return poi;
}

// ---------------------------------------------------------------- bar pool

void CZVDEBarDataTMP::AddBarInfoToPool(CZVDBBarPoiInfo* poi) {
    if (!poi) return;
    CVMutexLock lock(m_indoorLock);
    for (size_t i = 0; i < m_barPool.size();) {
        if (m_barPool[i] && m_barPool[i]->m_strUid == poi->m_strUid) {
            m_barPool[i]->Release();
            m_barPool.erase(m_barPool.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
    poi->AddRef();
    m_barPool.insert(m_barPool.begin(), poi);
    while (m_barPool.size() > static_cast<size_t>(kPoolSize)) {
        if (m_barPool.back()) m_barPool.back()->Release();
        m_barPool.pop_back();
    }
}

CZVDBBarPoiInfo* CZVDEBarDataTMP::GetBarInfoFromPool(const CVString& uid) {
    CVMutexLock lock(m_indoorLock);
    for (CZVDBBarPoiInfo* poi : m_barPool)
        if (poi && poi->m_strUid == uid) return poi->AddRef();
    return nullptr;
}

int CZVDEBarDataTMP::ClearPool() {
    CVMutexLock lock(m_indoorLock);
    for (CZVDBBarPoiInfo* poi : m_barPool)
        if (poi) poi->Release();
    m_barPool.clear();
    return 1;
}

int CZVDEBarDataTMP::PoolSize() {
    CVMutexLock lock(m_indoorLock);
    return static_cast<int>(m_barPool.size());
}

}  // namespace _tavmo_framework
