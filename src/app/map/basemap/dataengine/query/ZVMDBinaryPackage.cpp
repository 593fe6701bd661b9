#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"

#include <cstdint>
#include <cstring>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

int32_t ReadInt(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

uint32_t ReadWord(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

CZVMDBinaryPackage::CZVMDBinaryPackage() {
    m_requestLock.Create("MapRequestIDTabelMutex", 0);
    m_previousLock.Create("PreMapRequestIDTabelMutex", 0);
    Init();
}

CZVMDBinaryPackage::~CZVMDBinaryPackage() {
    Release();
    CVMutexLock lock(m_previousLock);
    m_previous.RemoveAll();
}

int CZVMDBinaryPackage::Init() {
    Release();
    CVMutexLock lock(m_previousLock);
    m_previous.RemoveAll();
    return 1;
}

int CZVMDBinaryPackage::Release() {
    m_previousRequested = m_requested.load();
    {
        CVMutexLock request(m_requestLock);
        CVMutexLock previous(m_previousLock);
        m_request.RemoveAll();
        m_previous.RemoveAll();
    }
    m_requested.store(0);
    m_entries = 0;
    m_complete = 0;
    m_processed = 0;
    m_base = nullptr;
    m_received = 0;
    m_next = 0;
    std::memset(m_offsets, 0, sizeof(m_offsets));
    std::memset(m_lengths, 0, sizeof(m_lengths));
    std::memset(m_failed, 0, sizeof(m_failed));
    return 0;
}

int CZVMDBinaryPackage::SetRequest(const CZVDBID* ids, int count) {
    if (!ids || count < 0) count = 0;
    if (count > kMaxEntries) count = kMaxEntries;
    CVMutexLock lock(m_requestLock);
    m_request.RemoveAll();
    for (int i = 0; i < count; ++i) {
        if (m_request.Add(ids[i]) < 0) break;
    }
    m_requested.store(m_request.GetSize());
    return m_request.GetSize();
}

unsigned CZVMDBinaryPackage::Read(const char* bytes, unsigned length, CZVDCVersion* version) {
    const int requested = m_requested.load();
    if (!bytes || length <= 4 || requested <= 0) return length;
    if (m_entries <= 0) m_entries = ReadInt(bytes);
    if (m_entries == kFormatNotice) {
        if (length >= 8) FormatNotice(ReadInt(bytes + 4), version);
        return length;
    }
    const int n = m_entries;
    if (n < 0 || n > requested || n > kMaxEntries) return length;
    const uint64_t dataStart = 8ull * static_cast<uint64_t>(n) + 4;
    if (length < dataStart) return length;
    if (n == 0) {
        m_processed = m_complete;
        return length;
    }
    m_processed = m_complete;
    m_base = bytes;
    m_received = length;
    // Entries before m_complete were indexed by an earlier call: go on from there.
    if (m_complete == 0) m_next = dataStart;
    for (int k = m_complete; k < n; ++k) {
        const int32_t len = ReadInt(bytes + 4 + 8 * k);
        m_lengths[k] = len;
        m_offsets[k] = m_next;
        if (len > 0) {
            // The unit's end, checked against the bytes in before any pointer is formed.
            if (m_next + static_cast<uint64_t>(len) > length) break;
            m_failed[k] = !UnitSound(bytes + m_next, static_cast<unsigned>(len));
            m_next += static_cast<uint64_t>(len);
        }
        m_complete = k + 1;
    }
    return length;
}

bool CZVMDBinaryPackage::UnitSound(const char* unit, unsigned length) const {
    if (length < kHeadBytes) return false;
    unsigned char head[kHeadBytes];
    std::memcpy(head, unit, kHeadBytes);
    if (g_FormatVersion.load() == 4000) CZVMDUnitCipher::DecipherHead(reinterpret_cast<char*>(head), kHeadBytes);
    const uint32_t unpacked = ReadWord(head + 8);
    const uint32_t packed = ReadWord(head + 12);
    if (unpacked == 0 || unpacked > kMaxUnpacked) return false;
    if (packed != 0 && packed >= unpacked) return false;
    const uint32_t body = packed ? packed : unpacked;
    return body <= length - kHeadBytes;
}

void CZVMDBinaryPackage::FormatNotice(int format, CZVDCVersion* version) {
    if ((format != 2000 && format != 4000) || format == g_FormatVersion.load()) return;
    g_FormatVersion.store(format);
    int saved = 0;
    if (version) {
        version->Lock();
        saved = version->Save();
        version->Unlock();
    }
    CVMonitor::AddLog(CVMonitor::MONITOR_INFO, "Engine", "CZVMDBinaryPackage: data format now %d (version file %s)",
                      format, saved ? "saved" : "not saved");
    _tavmo_vi::vi_map::CVMsg::PostMessage(kFormatMessage, kFormatChanged, 0, nullptr);
}

int CZVMDBinaryPackage::IsHaveReadedData() const {
    return m_requested.load() > 0 && m_entries > 0 && m_complete > m_processed ? 1 : 0;
}

int CZVMDBinaryPackage::IsHaveSendedData(CZVDBID* id) {
    if (!id || m_requested.load() == 0) return 0;
    {
        CVMutexLock lock(m_requestLock);
        for (int i = 0; i < m_request.GetSize(); ++i) {
            const CZVDBID& r = m_request[i];
            if (r.IsEMapRID(id) && (r.m_nKeyFlag != 0) == (id->m_nKeyFlag != 0)) return 1;
        }
    }
    if (m_previousRequested > 0) {
        CVMutexLock lock(m_previousLock);
        for (int i = 0; i < m_previous.GetSize(); ++i) {
            if (m_previous[i].IsEMapRID(id)) return 1;
        }
    }
    return 0;
}

int CZVMDBinaryPackage::IsHaveInvalidIdx() const {
    for (int k = 0; k < m_complete && k < kMaxEntries; ++k) {
        if (m_lengths[k] <= 0) return 1;
    }
    return 0;
}

int CZVMDBinaryPackage::GetEntryLength(int i) const { return i >= 0 && i < m_complete ? m_lengths[i] : 0; }

const char* CZVMDBinaryPackage::GetUnit(int i, unsigned& length) const {
    length = 0;
    if (i < 0 || i >= m_complete || m_lengths[i] <= 0 || m_failed[i] || !m_base) return nullptr;
    // A caller that passed fewer bytes than before gets no unit past them.
    if (m_offsets[i] + static_cast<uint64_t>(m_lengths[i]) > m_received) return nullptr;
    length = static_cast<unsigned>(m_lengths[i]);
    return m_base + m_offsets[i];
}

}  // namespace _tavmo_framework
