#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"

#include "vi/vos/VFile.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVFile;

namespace {

// The index after the digits at at, or -1 when there is none.
int SkipDigits(const CVString& s, int at) {
    int i = at;
    while (i < s.GetLength() && s[i] >= '0' && s[i] <= '9') ++i;
    return i == at ? -1 : i;
}

}  // namespace

SmartLevelManager::SmartLevelManager() { m_mutex.Create("SmartLevelManager", 1); }

SmartLevelManager* SmartLevelManager::GetInstance() {
    // Never destroyed: callers may outlive static destruction.
    static SmartLevelManager* instance = new SmartLevelManager();
    return instance;
}

int SmartLevelManager::init(CVString directory, int parameterVersion, int dataVersion) {
    if (directory.IsEmpty()) return 0;
    if (!CVFile::IsDirectoryExist(directory)) CVFile::CreateDirectory(directory);
    _tavmo_vi::CVMutexLock lock(m_mutex);
    m_strDirectory = directory;
    m_nParameterVersion = parameterVersion;
    m_nDataVersion = dataVersion;
    return 1;
}

void SmartLevelManager::UpdateVersion(int parameterVersion, int dataVersion) {
    CVString directory;
    {
        _tavmo_vi::CVMutexLock lock(m_mutex);
        m_nParameterVersion = parameterVersion;
        m_nDataVersion = dataVersion;
        directory = m_strDirectory;
    }
    if (directory.IsEmpty()) return;
    CVArray<CVString> names;
    CVFile::GetDir(directory, CVString(), names);
    for (int i = 0; i < names.GetSize(); ++i) {
        if (IsTableFile(names[i])) CVFile::Remove(directory + names[i]);
    }
}

bool SmartLevelManager::IsTableFile(const CVString& name) {
    if (name.GetLength() < 2 || name[0] != 'X' || name[1] != '_') return false;
    int at = SkipDigits(name, 2);
    if (at < 0 || at + 2 > name.GetLength() || name[at] != 'Y' || name[at + 1] != '_') return false;
    at = SkipDigits(name, at + 2);
    if (at < 0) return false;
    CVString rest = name.Mid(at);
    return rest == CVString(".rs_svc") || rest == CVString(".rs_seg");
}

CVString SmartLevelManager::GetDirectory() {
    _tavmo_vi::CVMutexLock lock(m_mutex);
    return m_strDirectory;
}

int SmartLevelManager::GetParameterVersion() {
    _tavmo_vi::CVMutexLock lock(m_mutex);
    return m_nParameterVersion;
}

int SmartLevelManager::GetDataVersion() {
    _tavmo_vi::CVMutexLock lock(m_mutex);
    return m_nDataVersion;
}

}  // namespace _tavmo_framework
