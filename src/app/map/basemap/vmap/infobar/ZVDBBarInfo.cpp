#include "app/map/basemap/vmap/infobar/ZVDBBarInfo.h"

#include <cstring>

#include "app/map/protocol/bar_message.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

CVString CZVDBBarSlotText(const void* arg) {
    return arg ? CVCMMap::Utf8ToUnicode(static_cast<const char*>(arg)) : CVString();
}

// ---------------------------------------------------------------- POI record

CZVDBBarPoiInfo::~CZVDBBarPoiInfo() { Clear(); }

CZVDBBarPoiInfo* CZVDBBarPoiInfo::AddRef() {
    m_nRef.fetch_add(1);
    return this;
}

void CZVDBBarPoiInfo::Release() {
    if (m_nRef.fetch_sub(1) == 1) VDelete(this);
}

void CZVDBBarPoiInfo::Clear() {
    m_strUid = CVString();
    m_strSearchBound = CVString();
    m_nMaxLevel = m_nMinLevel = m_nPriority = m_nFocusFlag = 0;
    TakeBarInfo(nullptr, 0);
    m_arrSurfaces.RemoveAll();
}

void CZVDBBarPoiInfo::TakeBarInfo(unsigned char* data, int size) {
    if (m_pBarInfo) CVMem::Deallocate(m_pBarInfo);
    m_pBarInfo = data;
    m_nBarInfoSize = data ? size : 0;
}

int CZVDBBarPoiInfo::Read(const unsigned char* data, int length) {
    if (!data) return 0;
    _Bar_Poiinfo msg;
    std::memset(&msg, 0, sizeof msg);
    const bool ok = _tavmo_vi::nanopb_decode_map_bar_poiinfo(data, length, &msg);
    // A record must have a uid: one without is refused.
    if (!ok || !msg.uid.arg || !*static_cast<const char*>(msg.uid.arg)) {
        _tavmo_vi::nanopb_release_map_bar_poiinfo(&msg);
        return 0;
    }
    m_strUid = CZVDBBarSlotText(msg.uid.arg);
    m_nMaxLevel = msg.has_value4 ? msg.value4 : 0;
    m_nMinLevel = msg.has_value5 ? msg.value5 : 0;
    m_nPriority = msg.has_value3 ? msg.value3 : 0;
    m_nFocusFlag = msg.has_value8 ? msg.value8 : 0;
    if (msg.text7.arg) m_strSearchBound = CZVDBBarSlotText(msg.text7.arg);
    if (auto* bytes = static_cast<_tavmo_vi::_pb_map_bytes*>(msg.data.arg)) {
        if (bytes->data && bytes->length > 0) {
            TakeBarInfo(bytes->data, bytes->length);
            bytes->data = nullptr;
            bytes->length = 0;
        }
    }
    if (auto* surfaces = static_cast<_tavmo_vi::CVPbBarSurfaceArray*>(msg.surface.arg)) {
        const int n = surfaces->GetSize();
        if (!m_arrSurfaces.SetSize(n)) {
            _tavmo_vi::nanopb_release_map_bar_poiinfo(&msg);
            return 0;
        }
        for (int i = 0; i < n; ++i) {
            auto* points = static_cast<_tavmo_vi::CVPbBarPointArray*>((*surfaces)[i].point.arg);
            const int m = points ? points->GetSize() : 0;
            if (!m_arrSurfaces[i].SetSize(m)) {
                _tavmo_vi::nanopb_release_map_bar_poiinfo(&msg);
                return 0;
            }
            for (int j = 0; j < m; ++j) {
                m_arrSurfaces[i][j].x = (*points)[j].x;
                m_arrSurfaces[i][j].y = (*points)[j].y;
            }
        }
    }
    _tavmo_vi::nanopb_release_map_bar_poiinfo(&msg);
    return 1;
}

// ---------------------------------------------------------------- block

CZVDBBarBlockEntity::CZVDBBarBlockEntity(const CZVDBBarBlockEntity& other) { *this = other; }

CZVDBBarBlockEntity& CZVDBBarBlockEntity::operator=(const CZVDBBarBlockEntity& other) {
    if (this == &other) return *this;
    Clear();
    m_id = other.m_id;
    m_arrUids = other.m_arrUids;
    for (int i = 0; i < other.m_arrPois.GetSize(); ++i) AddPoiInfo(other.m_arrPois[i]);
    return *this;
}

CZVDBBarBlockEntity::~CZVDBBarBlockEntity() { Clear(); }

void CZVDBBarBlockEntity::AddPoiInfo(CZVDBBarPoiInfo* poi) {
    if (!poi) return;
    poi->AddRef();
    if (m_arrPois.Add(poi) < 0) poi->Release();
}

int CZVDBBarBlockEntity::Read(const unsigned char* data, int length) {
    if (!data) return 0;
    _Bar_Blockinfo msg;
    std::memset(&msg, 0, sizeof msg);
    if (!_tavmo_vi::nanopb_decode_map_bar_blockinfo(data, length, &msg)) {
        _tavmo_vi::nanopb_release_map_bar_blockinfo(&msg);
        return 0;
    }
    int ok = 1;
    if (auto* uids = static_cast<_tavmo_vi::CVPbTextPtrArray*>(msg.uid.arg)) {
        for (int i = 0; i < uids->GetSize() && ok; ++i) {
            CVString uid = CVCMMap::Utf8ToUnicode((*uids)[i]);
            if (m_arrUids.Add(uid) < 0) ok = 0;
        }
    }
    _tavmo_vi::nanopb_release_map_bar_blockinfo(&msg);
    return ok;
}

void CZVDBBarBlockEntity::Clear() {
    m_id.Release();
    m_arrUids.RemoveAll();
    for (int i = 0; i < m_arrPois.GetSize(); ++i) {
        if (m_arrPois[i]) m_arrPois[i]->Release();
        m_arrPois[i] = nullptr;
    }
    m_arrPois.RemoveAll();
}

// ---------------------------------------------------------------- package

int CZVDEBarBinaryPackage::Release() {
    m_arrIds.RemoveAll();
    m_nRequestedCount = 0;
    m_nAvailableCount = 0;
    return 0;
}

int CZVDEBarBinaryPackage::IsHaveSendedData(const CZVDBID* id) const {
    if (!id) return 0;
    const int n = m_nRequestedCount < m_arrIds.GetSize() ? m_nRequestedCount : m_arrIds.GetSize();
    for (int i = 0; i < n; ++i)
        if (m_arrIds[i].IsEMapRID(id)) return 1;
    return 0;
}

int CZVDEBarBinaryPackage::IsHaveLoadedData(const CZVDBID* id) const {
    if (!id || m_nRequestedCount <= 0) return 0;
    const int n = m_nAvailableCount < m_arrIds.GetSize() ? m_nAvailableCount : m_arrIds.GetSize();
    for (int i = 0; i < n; ++i)
        if (m_arrIds[i].IsEMapRID(id)) return 1;
    return 0;
}

}  // namespace _tavmo_framework
