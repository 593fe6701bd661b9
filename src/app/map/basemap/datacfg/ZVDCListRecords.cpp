#include "app/map/basemap/datacfg/ZVDCListRecords.h"

#include <string>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

const char kHotMap[] = "DVHotMap.cfg";
const char kIndoor[] = "DVIndoor.cfg";
const char kIndoorSvc[] = "DVIndoor.cfg_svc";
const char kUserdat[] = "DVUserdat.cfg";
const char kTraffic[] = "offlinetraffic.cfg";
const int kIndoorFver = 1000;

// "i", "n" and the four bound keys, in order.
int ReadCity(cJSON* o, int& id, CVString& name, CVRect& bound) {
    return ZVDCJsonInt(o, "i", id) && ZVDCJsonText(o, "n", name) && ZVDCJsonInt(o, "bl", bound.left) &&
           ZVDCJsonInt(o, "bt", bound.top) && ZVDCJsonInt(o, "br", bound.right) && ZVDCJsonInt(o, "bb", bound.bottom);
}

// JSON string body of s in the engine's multibyte text.
std::string Escaped(const CVString& s) {
    std::string out;
    char* mb = CVCMMap::ToString(0, s);
    if (!mb) return out;
    for (const char* p = mb; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // \b \t \n \f \r short, the rest as \u00XX.
            static const char kShort[] = "btn?fr";
            if (c >= 8 && c <= 13 && c != 11) {
                out += '\\';
                out += kShort[c - 8];
                continue;
            }
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    CVMem::Deallocate(mb);
    return out;
}

}  // namespace

bool ZVDCOverlaps(const CVRect& q, const CVRect& b) {
    return q.left < b.right && b.left < q.right && q.bottom < b.top && b.bottom < q.top;
}

// ---- heat map ----

void CZVDCHEMCfgRecord::Release() {
    m_nCode = -1;
    m_strName.Empty();
    m_rcBound.SetRectEmpty();
}

int CZVDCHEMCfgRecord::Init(cJSON* o) {
    if (!o) return 0;
    Release();
    return ReadCity(o, m_nCode, m_strName, m_rcBound);
}

CZVDCHEMCfg::CZVDCHEMCfg() { m_mutex.Create("DVHotMap", 0); }


CVArray<CZVDCHEMCfgRecord> CZVDCHEMCfg::Records() {
    CVMutexLock hold(m_mutex);
    return m_arrRecords;
}

int CZVDCHEMCfg::Parse(const char* text, int length) {
    int outLen = 0;
    char* converted = CVCMMap::Utf8ToAnsic(text, length, outLen);
    if (!converted) return 0;
    CZVDCJsonTree root;
    root.p = cJSON_Parse(converted);
    CVMem::Deallocate(converted);
    if (!cJSON_IsObject(root.p) || !ZVDCJsonInt(root.p, "ver", m_nVersion)) return 0;
    cJSON* cities = cJSON_GetObjectItem(root.p, "cities");
    if (!cJSON_IsArray(cities)) return 0;
    CVArray<CZVDCHEMCfgRecord> fresh;
    CZVDCHEMCfgRecord record;
    for (cJSON* c = cities->child; c; c = c->next) {
        if (record.Init(c)) fresh.Add(record);
    }
    CVMutexLock hold(m_mutex);
    m_arrRecords.Swap(fresh);
    return 1;
}

int CZVDCHEMCfg::Init(const CVString& directory, const char* data, int length) {
    if (data && length >= 1) {
        if (!Parse(data, length)) return 0;
        // Only a copy that parsed replaces the list file.
        if (!m_strDirectory.IsEmpty()) {
            CZVDCCfgFile::WriteText(m_strDirectory + kHotMap, data, static_cast<unsigned>(length));
        }
        return 1;
    }
    m_strDirectory = directory;
    char* text = nullptr;
    unsigned n = 0;
    switch (CZVDCCfgFile::ReadText(m_strDirectory + kHotMap, text, n)) {
        case CZVDCCfgFile::kReadMissing:
            return 1;
        case CZVDCCfgFile::kReadDone:
            break;
        default:
            return 0;
    }
    const int result = Parse(text, static_cast<int>(n));
    CVMem::Deallocate(text);
    return result;
}

int CZVDCHEMCfg::Query(CVBundle* bundle) {
    if (!bundle) return 0;
    const int code = bundle->ContainsKey("code") ? bundle->GetInt("code") : 0;
    const CVString* name = bundle->GetString("name");
    CVRect rect;
    if (bundle->ContainsKey("left")) rect.left = bundle->GetInt("left");
    if (bundle->ContainsKey("top")) rect.top = bundle->GetInt("top");
    if (bundle->ContainsKey("right")) rect.right = bundle->GetInt("right");
    if (bundle->ContainsKey("bottom")) rect.bottom = bundle->GetInt("bottom");
    CVString wanted = name ? *name : CVString();
    CVMutexLock hold(m_mutex);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CZVDCHEMCfgRecord& r = m_arrRecords[i];
        if (r.GetAt(code) || (name && r.GetAt(wanted)) || r.GetAt(&rect)) return 1;
    }
    return 0;
}

// ---- indoor ----

void CZVDCIDRCfgRecord::Release() {
    m_nId = 0;
    m_strName.Empty();
    m_rcBound.SetRectEmpty();
}

int CZVDCIDRCfgRecord::Init(cJSON* o) {
    if (!o) return 0;
    Release();
    return ReadCity(o, m_nId, m_strName, m_rcBound);
}

int CZVDCIDRCfgRecord::Query(unsigned short, CVRect* rect, CVArray<CZVDCIDRCfgRecord*>& out) {
    if (!rect || !ZVDCOverlaps(*rect, m_rcBound)) return 0;
    out.Add(this);
    return 1;
}

int CZVDCIDRCfgRecord::Find(CVString& key, CVArray<CZVDCIDRCfgRecord>* out) {
    if (key.IsEmpty() || !out) return 0;
    if (m_strName.Find(key) >= 0) out->Add(*this);
    return 1;
}

void CZVDCIDRCfg::Release() {
    m_nFileVersion = 0;
    m_nDataVersion = 0;
    m_arrRecords.RemoveAll();
    m_strLastKey.Empty();
    m_arrResults.RemoveAll();
}

int CZVDCIDRCfg::Init(CVString& directory) {
    m_strDirectory = directory;
    Release();
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(m_strDirectory + kIndoor, true, read);
    if (read == CZVDCCfgFile::kReadMissing) return 1;
    if (!cJSON_IsObject(root.p)) return 0;
    if (!ZVDCJsonInt(root.p, "fver", m_nFileVersion) || !ZVDCJsonInt(root.p, "dver", m_nDataVersion)) return 0;
    cJSON* citys = cJSON_GetObjectItem(root.p, "citys");
    if (!cJSON_IsArray(citys)) return 0;
    CZVDCIDRCfgRecord record;
    for (cJSON* c = citys->child; c; c = c->next) {
        if (record.Init(c)) m_arrRecords.Add(record);
    }
    return 1;
}

int CZVDCIDRCfg::Query(unsigned short level, CVRect* rect, CVArray<CZVDCIDRCfgRecord*>& out) {
    if (!rect || level < 17 || level > 22) return 0;
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords[i].Query(level, rect, out);
    return out.GetSize() > 0;
}

int CZVDCIDRCfg::IsHasIDR(unsigned short level, CVRect* rect) {
    CVArray<CZVDCIDRCfgRecord*> found;
    found.SetSize(0, 16);
    return Query(level, rect, found);
}

CZVDCIDRCfgRecord* CZVDCIDRCfg::GetAt(int id) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (CZVDCIDRCfgRecord* r = m_arrRecords[i].GetAt(id)) return r;
    }
    return nullptr;
}

CZVDCIDRCfgRecord* CZVDCIDRCfg::GetAt(CVString& name) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (CZVDCIDRCfgRecord* r = m_arrRecords[i].GetAt(name)) return r;
    }
    return nullptr;
}

CVArray<CZVDCIDRCfgRecord>* CZVDCIDRCfg::Find(CVString& key) {
    if (key.IsEmpty()) {
        m_strLastKey.Empty();
        m_arrResults = m_arrRecords;
        return &m_arrResults;
    }
    CVString lowered = key;
    lowered.MakeLower();
    if (lowered == m_strLastKey) return &m_arrResults;
    m_arrResults.RemoveAll();
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) m_arrRecords[i].Find(lowered, &m_arrResults);
    m_strLastKey = lowered;
    return &m_arrResults;
}

int CZVDCIDRCfg::Update() {
    const CVString svc = m_strDirectory + kIndoorSvc;
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(svc, true, read);
    if (read == CZVDCCfgFile::kReadMissing) return 1;
    int fver = 0;
    if (!cJSON_IsObject(root.p) || !ZVDCJsonInt(root.p, "fver", fver) || fver != kIndoorFver) return 0;
    // Without a listener nobody could take the fresh list: keep everything.
    if (!m_pListener) return 0;
    if (!CZVDCCfgFile::Replace(svc, m_strDirectory + kIndoor)) return 0;
    CZVDCIDRCfg* fresh = VNew<CZVDCIDRCfg>(1, __FILE__, __LINE__);
    if (!fresh) return 0;
    CVString directory = m_strDirectory;
    fresh->Init(directory);
    // The listener may destroy this instance: nothing of it is touched after.
    ICfgChangeListener* listener = m_pListener;
    listener->onCfgUpdated(fresh);
    return 1;
}

int CZVDCIDRCfg::SaveVMPConfige() {
    if (m_strUserDir.IsEmpty()) return 0;
    // Sized from the records' own texts (no fixed room per record).
    std::string text = "[\r\n";
    for (int i = 0; i < m_arrUserRecords.GetSize(); ++i) {
        if (i > 0) text += ",\r\n";
        m_arrUserRecords[i].AppendText(text);
    }
    text += m_arrUserRecords.GetSize() > 0 ? "\r\n]" : "]";
    text.push_back('\0');
    return CZVDCCfgFile::WriteText(m_strUserDir + kUserdat, text.data(), static_cast<unsigned>(text.size()));
}

// ---- offline traffic ----

const int gBlockSizeTable[8][2] = {{16384, 16384}, {16384, 16384}, {16384, 16384}, {16384, 16384},
                                   {16384, 16384}, {16384, 16384}, {8192, 8192},   {8192, 8192}};

void CZVDCTrafficRecord::Release() {
    m_nId = 0;
    m_strName.Empty();
    m_rcBound.SetRectEmpty();
    m_nFlag = 0;
    m_nFv = 11;
    m_nGv = 0;
    m_strMd5.Empty();
}

int CZVDCTrafficRecord::Init(cJSON* o) {
    if (!o) return 0;
    Release();
    return ZVDCJsonInt(o, "id", m_nId) && ZVDCJsonText(o, "name", m_strName) && ZVDCJsonInt(o, "left", m_rcBound.left) &&
           ZVDCJsonInt(o, "top", m_rcBound.top) && ZVDCJsonInt(o, "right", m_rcBound.right) &&
           ZVDCJsonInt(o, "bottom", m_rcBound.bottom) && ZVDCJsonInt(o, "flag", m_nFlag) && ZVDCJsonInt(o, "fv", m_nFv) &&
           ZVDCJsonInt(o, "gv", m_nGv) && ZVDCJsonText(o, "md5", m_strMd5);
}

CVString CZVDCTrafficRecord::Format() const {
    char numbers[160];
    std::string text = "{\"id\":" + std::to_string(m_nId) + ",\"name\":\"" + Escaped(m_strName) + "\"";
    snprintf(numbers, sizeof numbers, ",\"left\":%d,\"top\":%d,\"right\":%d,\"bottom\":%d,\"flag\":%d,\"fv\":%d,\"gv\":%d",
             m_rcBound.left, m_rcBound.top, m_rcBound.right, m_rcBound.bottom, m_nFlag, m_nFv, m_nGv);
    text += numbers;
    text += ",\"md5\":\"" + Escaped(m_strMd5) + "\"}";
    return CVString(text.c_str());
}

int CZVDCTrafficCfg::Init(CVString& directory) {
    Release();
    m_strDirectory = directory + "traffic/";
    CZVDCCfgFile::EReadResult read = CZVDCCfgFile::kReadMissing;
    CZVDCJsonTree root;
    root.p = CZVDCCfgFile::ReadJson(m_strDirectory + kTraffic, false, read);
    if (read == CZVDCCfgFile::kReadMissing) return 1;
    if (!root.p) return 0;
    CZVDCTrafficRecord record;
    for (cJSON* c = root.p->child; c; c = c->next) {
        if (record.Init(c)) m_arrRecords.Add(record);
    }
    return 1;
}

int CZVDCTrafficCfg::Save() {
    if (m_strDirectory.IsEmpty()) return 0;
    std::string text = "[\r\n";
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (i) text += ",\r\n";
        char* mb = CVCMMap::ToString(0, m_arrRecords[i].Format());
        if (!mb) return 0;
        text += mb;
        CVMem::Deallocate(mb);
    }
    if (m_arrRecords.GetSize()) text += "\r\n";
    text += "]";
    CVFile::CreateDirectory(m_strDirectory);
    // The trailing zero byte ends the text for readers.
    return CZVDCCfgFile::WriteText(m_strDirectory + kTraffic, text.c_str(), static_cast<unsigned>(text.size() + 1));
}

int CZVDCTrafficCfg::IndexOf(int id) const {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords.GetAt(i).m_nId == id) return i;
    }
    return -1;
}

CZVDCTrafficRecord* CZVDCTrafficCfg::GetAt(int id) {
    const int i = IndexOf(id);
    return i < 0 ? nullptr : &m_arrRecords[i];
}

int CZVDCTrafficCfg::GetOfflineFileFlag(int id) {
    const int i = IndexOf(id);
    return i < 0 ? 0 : m_arrRecords[i].m_nFlag;
}

CVString CZVDCTrafficCfg::GetDownloadMD5(int id) {
    const int i = IndexOf(id);
    return i < 0 ? CVString() : m_arrRecords[i].m_strMd5;
}

int CZVDCTrafficCfg::GetCityId(int level, int column, int row) {
    if (level < 6 || level > 20) return -1;
    if (level < 10) return 0;
    const int* size = gBlockSizeTable[(level > 17 ? 17 : level) - 10];
    const long long w = size[0], h = size[1];
    CVRect block;
    block.left = static_cast<int>(column * w);
    block.right = static_cast<int>(column * w + w);
    block.bottom = static_cast<int>(row * h);
    block.top = static_cast<int>(row * h + h);
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CZVDCTrafficRecord& r = m_arrRecords[i];
        if (r.m_nId == 0 || !r.Query(block)) continue;
        const int id = r.m_nId;
        if (i > 0 && id != -1) {
            CZVDCTrafficRecord moved = r;
            m_arrRecords.RemoveAt(i);
            m_arrRecords.InsertAt(0, moved);
        }
        return id;
    }
    return -1;
}

int CZVDCTrafficCfg::Add(CZVDCTrafficRecord& record) {
    const int count = m_arrRecords.GetSize();
    if (IndexOf(record.m_nId) >= 0) return count;
    if (!m_arrRecords.InsertAt(0, record)) return count;
    return Save() ? count + 1 : count;
}

int CZVDCTrafficCfg::Update(CZVDCTrafficRecord& record) {
    const int i = IndexOf(record.m_nId);
    if (i < 0) return 0;
    m_arrRecords[i] = record;
    return Save();
}

int CZVDCTrafficCfg::UpdateFlag(int flag, int id, int save) {
    const int i = IndexOf(id);
    if (i < 0) return 0;
    m_arrRecords[i].m_nFlag = flag;
    return save ? Save() : 1;
}

int CZVDCTrafficCfg::UpdateMD5(CVString& md5, int id, int save) {
    const int i = IndexOf(id);
    if (i < 0) return 0;
    m_arrRecords[i].m_strMd5 = md5;
    return save ? Save() : 1;
}

int CZVDCTrafficCfg::RemoveAt(int id) {
    const int i = IndexOf(id);
    if (i >= 0) m_arrRecords.RemoveAt(i);
    return Save();
}

int CZVDCTrafficCfg::RemoveAll() {
    m_arrRecords.RemoveAll();
    return Save();
}

}  // namespace _tavmo_framework
