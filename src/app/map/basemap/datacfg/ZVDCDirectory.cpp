#include "app/map/basemap/datacfg/ZVDCDirectory.h"

#include <cassert>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

constexpr int kMaxFileNameUnits = 64;

// "fver" (stored first) within [low, high], "dver" a number, "cities" an array.
cJSON* AcceptList(cJSON* root, int low, int high, int& fver, int& dver) {
    if (!cJSON_IsObject(root)) return nullptr;
    if (!ZVDCJsonInt(root, "fver", fver) || fver < low || fver > high) return nullptr;
    if (!ZVDCJsonInt(root, "dver", dver)) return nullptr;
    cJSON* cities = cJSON_GetObjectItem(root, "cities");
    return cJSON_IsArray(cities) ? cities : nullptr;
}

// Reads every element of cities that passes Init into records.
void LoadRecords(cJSON* cities, CVArray<CZVDCDirectoryRecord>& records) {
    CZVDCDirectoryRecord record;
    for (cJSON* c = cities ? cities->child : nullptr; c; c = c->next) {
        if (record.Init(c)) records.Add(record);
    }
}

// The class wanted for a query type at a level; -1 for no match at all, -2
// for a level outside the type's range.
int WantedClass(int type, unsigned level) {
    switch (type) {
        case 1:
        case 1048576:
            if (level < 3 || level > 22) return -2;
            return level <= 10 ? 0 : 2;
        case 16:
            if (level < 6 || level > 22) return -2;
            return level < 10 ? 0 : 2;
        case 256:
            if (level < 3 || level > 20) return -2;
            return level < 14 ? 0 : 2;
        default:
            return -1;
    }
}

bool Overlaps(const CVRect& bound, const CVRect& r) {
    return r.left < bound.right && bound.left < r.right && r.bottom < bound.top && bound.bottom < r.top;
}

CVString MissionUrlVersion(int version) {
    CVString v;
    v.Format("%d", version);
    return v;
}

void FillMission(CZVDBMission& mission, int type, const char* key, const CVString& url) {
    mission.Release();
    mission.m_nType = type;
    mission.m_strName = key;
    mission.m_strUrl = url;
}

}  // namespace

// ---- record ----

CZVDCDirectoryRecord::CZVDCDirectoryRecord(const CZVDCDirectoryRecord& other) { *this = other; }

CZVDCDirectoryRecord& CZVDCDirectoryRecord::operator=(const CZVDCDirectoryRecord& other) {
    if (this == &other) return *this;
    Release();
    m_nId = other.m_nId;
    m_strName = other.m_strName;
    m_strPinyin = other.m_strPinyin;
    m_strHeader = other.m_strHeader;
    m_nLevel = other.m_nLevel;
    m_nX = other.m_nX;
    m_nY = other.m_nY;
    m_nVersion = other.m_nVersion;
    m_nSize = other.m_nSize;
    m_rcBound = other.m_rcBound;
    m_nIts = other.m_nIts;
    m_nDom = other.m_nDom;
    m_n4k = other.m_n4k;
    m_nClass = other.m_nClass;
    m_nFrc = other.m_nFrc;
    m_nDataType = other.m_nDataType;
    m_nGVersion = other.m_nGVersion;
    m_nGSize = other.m_nGSize;
    m_nVBak = other.m_nVBak;
    m_nVLab = other.m_nVLab;
    for (int i = 0; i < other.m_arrChildren.GetSize(); ++i) {
        CZVDCDirectoryRecord* child = VNEW(CZVDCDirectoryRecord);
        if (!child) break;
        *child = *other.m_arrChildren[i];
        if (m_arrChildren.Add(child) < 0) {
            VDelete(child);
            break;
        }
    }
    return *this;
}

void CZVDCDirectoryRecord::Release() {
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) VDelete(m_arrChildren[i]);
    m_arrChildren.RemoveAll();
    m_nId = 0;
    m_strName.Empty();
    m_strPinyin.Empty();
    m_strHeader.Empty();
    m_nLevel = m_nX = m_nY = m_nVersion = 0;
    m_nSize = -1;
    m_rcBound = CVRect();
    m_nIts = m_nDom = m_n4k = 0;
    m_nClass = -1;
    m_nFrc = m_nDataType = m_nGVersion = m_nGSize = m_nVBak = m_nVLab = 0;
}

bool CZVDCDirectoryRecord::IsSafeFileName(const CVString& name) {
    const int n = name.GetLength();
    if (n < 1 || n > kMaxFileNameUnits) return false;
    for (int i = 0; i < n; ++i) {
        unsigned short c = name.GetAt(i);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

int CZVDCDirectoryRecord::Init(cJSON* o) {
    if (!o) return 0;
    Release();
    if (!ZVDCJsonInt(o, "i", m_nId) || !ZVDCJsonText(o, "n", m_strName) || !ZVDCJsonText(o, "p", m_strPinyin)) return 0;
    if (!IsSafeFileName(m_strPinyin)) {
        CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "CZVDCDirectoryRecord::Init city %d skipped: bad \"p\"",
                          m_nId);
        return 0;
    }
    if (!ZVDCJsonText(o, "h", m_strHeader) || !ZVDCJsonInt(o, "l", m_nLevel) || !ZVDCJsonInt(o, "x", m_nX) ||
        !ZVDCJsonInt(o, "y", m_nY) || !ZVDCJsonInt(o, "v", m_nVersion)) {
        return 0;
    }
    ZVDCJsonInt(o, "vbak", m_nVBak);
    ZVDCJsonInt(o, "vlab", m_nVLab);
    if (!ZVDCJsonInt(o, "s", m_nSize) || !ZVDCJsonInt(o, "bl", m_rcBound.left) || !ZVDCJsonInt(o, "bt", m_rcBound.top) ||
        !ZVDCJsonInt(o, "br", m_rcBound.right) || !ZVDCJsonInt(o, "bb", m_rcBound.bottom) || !ZVDCJsonInt(o, "its", m_nIts) ||
        !ZVDCJsonInt(o, "dom", m_nDom)) {
        return 0;
    }
    ZVDCJsonInt(o, "4k", m_n4k);
    if (!ZVDCJsonInt(o, "cl", m_nClass)) return 0;
    ZVDCJsonInt(o, "frc", m_nFrc);
    if (ZVDCJsonInt(o, "gs", m_nGSize) && m_nGSize > 0) {
        m_nDataType = 1;
        ZVDCJsonInt(o, "gv", m_nGVersion);
    }
    cJSON* children = cJSON_GetObjectItem(o, "c");
    if (cJSON_IsArray(children)) {
        for (cJSON* c = children->child; c; c = c->next) {
            CZVDCDirectoryRecord* child = VNEW(CZVDCDirectoryRecord);
            if (!child) break;
            if (!child->Init(c) || m_arrChildren.Add(child) < 0) VDelete(child);
        }
    }
    return 1;
}

CZVDCDirectoryRecord* CZVDCDirectoryRecord::GetAt(int code) {
    if (m_nId == code) return this;
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) {
        if (CZVDCDirectoryRecord* hit = m_arrChildren[i]->GetAt(code)) return hit;
    }
    return nullptr;
}

CZVDCDirectoryRecord* CZVDCDirectoryRecord::GetAt(CVString& pinyin) {
    if (m_strPinyin.Compare(pinyin) == 0) return this;
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) {
        if (CZVDCDirectoryRecord* hit = m_arrChildren[i]->GetAt(pinyin)) return hit;
    }
    return nullptr;
}

int CZVDCDirectoryRecord::Query(int wantedClass, CVRect* rect, CVArray<CZVDCDirectoryRecord*>& out) {
    if (!rect) return 0;
    if (m_nClass == wantedClass) {
        if (Overlaps(m_rcBound, *rect)) out.Add(this);
    } else {
        for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren[i]->Query(wantedClass, rect, out);
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CZVDCDirectoryRecord::Find(CVString& text, CVArray<CZVDCDirectoryRecord>* out) {
    if (!out) return 0;
    const int n = text.GetLength();
    bool hit = m_strName.Find(text) >= 0 || m_strHeader.Find(text) >= 0 ||
               (m_strPinyin.GetLength() >= n && m_strPinyin.Left(n).Compare(text) == 0);
    if (hit) {
        out->Add(*this);
        return 1;
    }
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren[i]->Find(text, out);
    return 1;
}

int CZVDCDirectoryRecord::Port(CVArray<CZVDCDirectoryRecord>* out) {
    if (!out) return 0;
    if (m_arrChildren.GetSize() == 0) {
        out->Add(*this);
        return 1;
    }
    for (int i = 0; i < m_arrChildren.GetSize(); ++i) m_arrChildren[i]->Port(out);
    return 1;
}

int CZVDCDirectorySearchRecord::Init(cJSON* o) {
    if (!o) return 0;
    Release();
    if (!ZVDCJsonInt(o, "i", m_nId) || !ZVDCJsonInt(o, "s", m_nSize)) return 0;
    return 1;
}

// ---- directory ----

CZVDCDirectory::CZVDCDirectory() {
    m_mutex.Create("ZVDCDirectory", 1);
    m_mapSearch.InitHashTable(400);
}

CZVDCDirectory::~CZVDCDirectory() {
    Release();
    ReleaseS();
}

int CZVDCDirectory::Init(CVString& directory) {
    CZVMTAutoLock lock(&m_mutex);
    m_strDirectory = directory;
    Release();
    CZVDCCfgFile::EReadResult result = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(m_strDirectory + "DVDirectory.cfg", false, result);
    if (result == CZVDCCfgFile::kReadMissing) return 1;
    cJSON* cities = AcceptList(root.p, 1, 4000, m_nFormatVersion, m_nDataVersion);
    if (!cities) {
        m_nDataVersion = 0;
        return 0;
    }
    LoadRecords(cities, m_arrRecords);
    return 1;
}

int CZVDCDirectory::InitS(CVString&) {
    CZVMTAutoLock lock(&m_mutex);
    ReleaseS();
    CZVDCCfgFile::EReadResult result = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(m_strDirectory + "DVSDirectory.cfg", true, result);
    if (result == CZVDCCfgFile::kReadMissing) return 1;
    cJSON* cities = AcceptList(root.p, 1, 1, m_nFormatVersionS, m_nDataVersionS);
    if (!cities) {
        m_nDataVersionS = 0;
        return 0;
    }
    for (cJSON* c = cities->child; c; c = c->next) {
        CZVDCDirectorySearchRecord* r = VNEW(CZVDCDirectorySearchRecord);
        if (!r) break;
        if (!r->Init(c)) {
            VDelete(r);
            continue;
        }
        r->m_nVersion = m_nDataVersionS;
        void* key = reinterpret_cast<void*>(static_cast<intptr_t>(r->m_nId));
        void* old = nullptr;
        if (m_mapSearch.Lookup(key, old)) VDelete(static_cast<CZVDCDirectorySearchRecord*>(old));
        if (!m_mapSearch.SetAt(key, r)) {
            m_mapSearch.RemoveKey(key);
            VDelete(r);
        }
    }
    return 1;
}

int CZVDCDirectory::TakeServerCopy(const char* name, bool utf8, int low, int high) {
    const CVString local = m_strDirectory + name + ".cfg";
    const CVString server = local + "_svc";
    CZVDCCfgFile::EReadResult result = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(server, utf8, result);
    if (result == CZVDCCfgFile::kReadMissing) return 1;
    int fver = 0;
    int dver = 0;
    if (!cJSON_IsObject(root.p) || !ZVDCJsonInt(root.p, "fver", fver) || fver < low || fver > high) return 0;
    // The search list's copy needs its data version too.
    if (low == high && !ZVDCJsonInt(root.p, "dver", dver)) return 0;
    return CZVDCCfgFile::Replace(server, local) ? 2 : 0;
}

int CZVDCDirectory::Update() {
    CZVMTAutoLock lock(&m_mutex);
    const int taken = TakeServerCopy("DVDirectory", false, 1, 4000);
    if (taken != 2) return taken;
    CVString dir = m_strDirectory;
    Init(dir);
    return 1;
}

int CZVDCDirectory::UpdateS() {
    CZVMTAutoLock lock(&m_mutex);
    const int taken = TakeServerCopy("DVSDirectory", true, 1, 1);
    if (taken != 2) return taken;
    CVString dir = m_strDirectory;
    InitS(dir);
    return 1;
}

int CZVDCDirectory::Query(EZVDEQueryType type, unsigned short level, CVRect* rect,
                          CVArray<CZVDCDirectoryRecord*>& out) {
    CZVMTAutoLock lock(&m_mutex);
    if (!rect || static_cast<int>(type) == -1) return 0;
    const int wanted = WantedClass(static_cast<int>(type), level);
    if (wanted == -2) return 0;
    if (wanted >= 0) {
        for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords[i].Query(wanted, rect, out);
    }
    return out.GetSize() > 0 ? 1 : 0;
}

int CZVDCDirectory::IsHasMap(unsigned short level, CVRect* rect) {
    CZVMTAutoLock lock(&m_mutex);
    CVArray<CZVDCDirectoryRecord*> found;
    return Query(static_cast<EZVDEQueryType>(1), level, rect, found);
}

int CZVDCDirectory::IsHasITS(unsigned short level, CVRect* rect) {
    CZVMTAutoLock lock(&m_mutex);
    CVArray<CZVDCDirectoryRecord*> found;
    Query(static_cast<EZVDEQueryType>(16), level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i) {
        if (found[i]->m_nIts & 1) return 1;
    }
    return 0;
}

int CZVDCDirectory::IsHasDOM(unsigned short level, CVRect* rect) {
    CZVMTAutoLock lock(&m_mutex);
    CVArray<CZVDCDirectoryRecord*> found;
    Query(static_cast<EZVDEQueryType>(256), level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i) {
        if (found[i]->m_nDom != 0) return 1;
    }
    return 0;
}

int CZVDCDirectory::GetCityIDList(unsigned short level, CVRect* rect, CVArray<int>& codes) {
    CZVMTAutoLock lock(&m_mutex);
    CVArray<CZVDCDirectoryRecord*> found;
    if (!Query(static_cast<EZVDEQueryType>(1), level, rect, found)) return 0;
    for (int i = 0; i < found.GetSize(); ++i) codes.Add(found[i]->m_nId);
    return 1;
}

CZVDCDirectoryRecord* CZVDCDirectory::GetAt(int code) {
    CZVMTAutoLock lock(&m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (CZVDCDirectoryRecord* hit = m_arrRecords[i].GetAt(code)) return hit;
    }
    return nullptr;
}

CZVDCDirectoryRecord* CZVDCDirectory::GetAt(CVString& pinyin) {
    CZVMTAutoLock lock(&m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (CZVDCDirectoryRecord* hit = m_arrRecords[i].GetAt(pinyin)) return hit;
    }
    return nullptr;
}

CZVDCDirectorySearchRecord* CZVDCDirectory::GetAtS(int code) {
    CZVMTAutoLock lock(&m_mutex);
    void* value = nullptr;
    if (!m_mapSearch.Lookup(reinterpret_cast<void*>(static_cast<intptr_t>(code)), value)) return nullptr;
    return static_cast<CZVDCDirectorySearchRecord*>(value);
}

CVArray<CZVDCDirectoryRecord>* CZVDCDirectory::Find(CVString& text) {
    assert(m_mutex.IsLockedByCurrentThread());
    if (text.IsEmpty()) {
        m_strLastFind.Empty();
        m_arrFind = m_arrRecords;
        return &m_arrFind;
    }
    CVString lower = text;
    lower.MakeLower();
    if (lower.Compare(m_strLastFind) == 0) return &m_arrFind;
    m_arrFind.RemoveAll();
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords[i].Find(lower, &m_arrFind);
    m_strLastFind = lower;
    return &m_arrFind;
}

int CZVDCDirectory::GetMission(CZVDBMission& mission) {
    CZVMTAutoLock lock(&m_mutex);
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetFileCityIdx(url, MissionUrlVersion(m_nDataVersion))) url.Empty();
    FillMission(mission, eZVDBMTDirectory, "DVDirectory", url);
    return 1;
}

int CZVDCDirectory::GetMissionS(CZVDBMission& mission) {
    CZVMTAutoLock lock(&m_mutex);
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetFileCityIdxS(url, MissionUrlVersion(m_nDataVersionS))) url.Empty();
    FillMission(mission, eZVDBMTDirectoryS, "DVSDirectory", url);
    return 1;
}

void CZVDCDirectory::Release() {
    CZVMTAutoLock lock(&m_mutex);
    m_nFormatVersion = 0;
    m_nDataVersion = 0;
    m_arrRecords.RemoveAll();
    m_strLastFind.Empty();
    m_arrFind.RemoveAll();
}

void CZVDCDirectory::ReleaseS() {
    CZVMTAutoLock lock(&m_mutex);
    m_nFormatVersionS = 0;
    m_nDataVersionS = 0;
    void* key = nullptr;
    void* value = nullptr;
    for (POSITION pos = m_mapSearch.GetStartPosition(); pos;) {
        m_mapSearch.GetNextAssoc(pos, key, value);
        VDelete(static_cast<CZVDCDirectorySearchRecord*>(value));
    }
    m_mapSearch.RemoveAll();
}

// ---- hot cities ----

CZVDCHotcity::CZVDCHotcity() : CZVDCCfgFile("DVHotcity", false) {}

CZVDCHotcity::~CZVDCHotcity() { Release(); }

void CZVDCHotcity::Clear() {
    m_nFormatVersion = 0;
    m_nDataVersion = 0;
    m_arrRecords.RemoveAll();
}

void CZVDCHotcity::Release() {
    Lock();
    Clear();
    Unlock();
}

int CZVDCHotcity::Accept(cJSON* root) {
    int fver = 0;
    int dver = 0;
    if (!AcceptList(root, 1, 4000, fver, dver)) return 0;
    return 1;
}

void CZVDCHotcity::Load(cJSON* root) {
    ZVDCJsonInt(root, "fver", m_nFormatVersion);
    ZVDCJsonInt(root, "dver", m_nDataVersion);
    LoadRecords(cJSON_GetObjectItem(root, "cities"), m_arrRecords);
}

int CZVDCHotcity::GetMission(CZVDBMission& mission) {
    Lock();
    const int version = m_nDataVersion;
    Unlock();
    CZVDBUrl builder;
    CVString url;
    if (!builder.GetFileHotCity(url, MissionUrlVersion(version))) url.Empty();
    FillMission(mission, eZVDBMTHotCity, "DVHotcity", url);
    return 1;
}

}  // namespace _tavmo_framework
