#include "app/map/basemap/datacfg/ZVDCWifilog.h"

#include <string>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

const char kFile[] = "DVWifilog.cfg";

// Deletes a JSON tree at scope end.
struct JsonTree {
    cJSON* p = nullptr;
    ~JsonTree() { cJSON_Delete(p); }
};

}  // namespace

int CZVDCWifilogRecord::Init(cJSON* o) {
    cJSON* v = o ? cJSON_GetObjectItem(o, "i") : nullptr;
    if (!v) return 0;
    m_nId = v->valueint;
    return 1;
}

CVString CZVDCWifilogRecord::Format() const {
    CVString text;
    text.Format("{\"i\":%d}", m_nId);
    return text;
}

int CZVDCWifilog::Init(CVString& offlineDirectory) {
    Release();
    const int n = offlineDirectory.GetLength();
    // ".../h/": the parent keeps its trailing separator.
    if (n < 3 || offlineDirectory.GetAt(n - 1) != '/' || offlineDirectory.GetAt(n - 2) != 'h' ||
        offlineDirectory.GetAt(n - 3) != '/') {
        m_strDirectory.Empty();
        CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "CZVDCWifilog::Init offline directory must end in h/");
        return 0;
    }
    m_strDirectory = offlineDirectory.Left(n - 2);
    const CVString path = m_strDirectory + kFile;
    if (!CVFile::IsFileExist(path)) CZVDCCfgFile::Replace(offlineDirectory + kFile, path);
    CZVDCCfgFile::EReadResult result = CZVDCCfgFile::kReadMissing;
    JsonTree root;
    root.p = CZVDCCfgFile::ReadJson(path, false, result);
    if (result == CZVDCCfgFile::kReadMissing) return 1;
    if (!root.p) return 0;
    CZVDCWifilogRecord record;
    for (cJSON* c = root.p->child; c; c = c->next) {
        if (record.Init(c)) m_arrRecords.Add(record);
    }
    return 1;
}

int CZVDCWifilog::Add(CZVDCWifilogRecord& record) {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (m_arrRecords[i].m_nId == record.m_nId) return 0;
    }
    if (m_arrRecords.Add(record) < 0) return 0;
    if (!Save()) {
        m_arrRecords.RemoveAt(m_arrRecords.GetSize() - 1);
        return 0;
    }
    return m_arrRecords.GetSize() == 1 ? 1 : 2;
}

int CZVDCWifilog::RemoveAll() {
    m_arrRecords.RemoveAll();
    return Save();
}

int CZVDCWifilog::Save() {
    if (m_strDirectory.IsEmpty()) return 0;
    std::string text = "[\r\n";
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        if (i) text += ",\r\n";
        text += "{\"i\":" + std::to_string(m_arrRecords[i].m_nId) + "}";
    }
    if (m_arrRecords.GetSize()) text += "\r\n";
    text += "]";
    // Readers expect the trailing zero byte.
    return CZVDCCfgFile::WriteText(m_strDirectory + kFile, text.c_str(), static_cast<unsigned>(text.size() + 1));
}

}  // namespace _tavmo_framework
