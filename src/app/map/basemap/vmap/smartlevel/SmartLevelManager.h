// SmartLevelManager: the process-wide keeper of the server-driven scale-level
// table: the folder its table files live in ("X_<n>Y_<n>.rs_svc", with
// ".rs_seg" while downloading) and the parameter and data versions the table
// belongs to. The table itself is read by the traffic-data family.
//
// The folder lies in the host's data root beside other data: only the table
// files are ever deleted from it.
//
// Threads: any thread. One mutex guards the folder and the versions; it is a
// leaf lock (nothing else is taken or called out while it is held).
#pragma once

#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

using _tavmo_vi::CVString;

class SmartLevelManager {
public:
    // The one manager, created on first call; never destroyed.
    static SmartLevelManager* GetInstance();

    // Keeps the folder (created when missing) and the two versions: 1; 0 for
    // an empty folder (nothing changes).
    int init(CVString directory, int parameterVersion, int dataVersion);
    // Keeps the two versions and deletes the table files of the folder, so
    // the table is fetched again for them.
    void UpdateVersion(int parameterVersion, int dataVersion);

    CVString GetDirectory();
    int GetParameterVersion();
    int GetDataVersion();

    // Whether name is a table file ("X_<digits>Y_<digits>.rs_svc" or ".rs_seg").
    static bool IsTableFile(const CVString& name);

    SmartLevelManager(const SmartLevelManager&) = delete;
    SmartLevelManager& operator=(const SmartLevelManager&) = delete;

private:
    SmartLevelManager();
    ~SmartLevelManager() = default;

    // Guards the three values below.
    _tavmo_vi::CVMutex m_mutex;
    CVString m_strDirectory;
    int m_nParameterVersion = 0;
    int m_nDataVersion = 0;
};

}  // namespace _tavmo_framework
