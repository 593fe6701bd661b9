#include "app/map/basemap/datacfg/ZVDCOperation.h"

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"

namespace _tavmo_framework {

namespace {

bool ReadInt(cJSON* o, const char* key, int& out) {
    cJSON* v = cJSON_GetObjectItem(o, key);
    if (!cJSON_IsNumber(v)) return false;
    out = v->valueint;
    return true;
}

}  // namespace

int CZVDCOperationRecord::Init(cJSON* o) {
    if (!o) return 0;
    return ReadInt(o, "id", m_nId) && ReadInt(o, "open", m_nOpen) ? 1 : 0;
}

CZVDCContentList::CZVDCContentList(const char* name, int acceptedFver, const char* extraKey)
    : CZVDCCfgFile(name, false), m_nAcceptedFver(acceptedFver), m_pExtraKey(extraKey) {}

int CZVDCContentList::Init(CVString& directory) {
    if (directory.IsEmpty()) return 0;
    return CZVDCCfgFile::Init(directory);
}

void CZVDCContentList::Clear() {
    m_nFormatVersion = 0;
    m_nDataVersion = 0;
    m_arrRecords.RemoveAll();
}

int CZVDCContentList::Accept(cJSON* root) {
    cJSON* content = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "content") : nullptr;
    if (!cJSON_IsObject(content)) return 0;
    int fver = 0;
    int value = 0;
    return ReadInt(content, "fver", fver) && fver == m_nAcceptedFver && ReadInt(content, "dver", value) &&
                   ReadInt(content, m_pExtraKey, value) && cJSON_IsArray(cJSON_GetObjectItem(content, "citys"))
               ? 1
               : 0;
}

void CZVDCContentList::Load(cJSON* root) {
    cJSON* content = cJSON_GetObjectItem(root, "content");
    int extra = 0;
    ReadInt(content, "fver", m_nFormatVersion);
    ReadInt(content, "dver", m_nDataVersion);
    if (ReadInt(content, m_pExtraKey, extra)) SetExtra(extra);
    CZVDCOperationRecord record;
    for (cJSON* c = cJSON_GetObjectItem(content, "citys")->child; c; c = c->next) {
        record = CZVDCOperationRecord();
        if (record.Init(c)) m_arrRecords.Add(record);
    }
}

int CZVDCContentList::AcceptCopy(cJSON* root, bool& drop) {
    drop = false;
    cJSON* result = cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "result") : nullptr;
    int error = 0;
    if (!cJSON_IsObject(result) || !ReadInt(result, "error", error)) return 0;
    if (error < 0) {
        drop = true;
        return 0;
    }
    cJSON* content = cJSON_GetObjectItem(root, "content");
    int fver = 0;
    return cJSON_IsObject(content) && ReadInt(content, "fver", fver) && fver == m_nAcceptedFver ? 1 : 0;
}

int CZVDCContentList::ListMission(CZVDBMission& mission, int type, UrlBuilder build) {
    Lock();
    CVString version;
    version.Format("%d", m_nDataVersion);
    Unlock();
    CZVDBUrl builder;
    CVString url;
    if (!(builder.*build)(url, version)) url.Empty();
    mission.Release();
    mission.m_nType = type;
    mission.m_strName = GetName();
    mission.m_strUrl = url;
    return 1;
}

int CZVDCContentList::IsOpen(int code) {
    Lock();
    int found = 0;
    for (int i = 0; i < m_arrRecords.GetSize() && !found; ++i) {
        found = m_arrRecords[i].m_nId == code && m_arrRecords[i].m_nOpen == 1;
    }
    Unlock();
    return found;
}

// ---- operation ----

CZVDCOperation::CZVDCOperation() : CZVDCContentList("DVOperation", 4000, "deadtime") {}

CZVDCOperation::~CZVDCOperation() { Release(); }

void CZVDCOperation::Clear() {
    CZVDCContentList::Clear();
    m_nDeadTime = 600;
}

void CZVDCOperation::Release() {
    Lock();
    Clear();
    Unlock();
}

int CZVDCOperation::GetRefreshInterval() {
    Lock();
    const int seconds = m_nDeadTime * 60;
    Unlock();
    return seconds;
}

int CZVDCOperation::GetMission(CZVDBMission& mission) {
    return ListMission(mission, eZVDBMTOperation, &CZVDBUrl::GetFileOpeationCfg);
}

// ---- travel ----

CZVDCTravel::CZVDCTravel() : CZVDCContentList("DVTravel", 1, "v_travel_dat") {}

CZVDCTravel::~CZVDCTravel() { Release(); }

void CZVDCTravel::Release() {
    Lock();
    Clear();
    Unlock();
}

int CZVDCTravel::GetMission(CZVDBMission& mission) {
    return ListMission(mission, eZVDBMTTravel, &CZVDBUrl::GetFileTravelCfg);
}

}  // namespace _tavmo_framework
