#include "app/map/basemap/datacfg/ZVDEDataCfg.h"

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVFile;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVMutexLock;

namespace {

enum : int {
    kActDircityUpdate = 103,
    kActHotcityUpdate = 104,
    kActDircityHandle = 109,
    kActDOMResDefault = 111,
    kActHEMResDefault = 115,
    kActHEMQuery = 116,
    kActMapThemeImport = 119,
};

// Makes dir a directory: a plain file standing in its place goes first.
void EnsureDirectory(const CVString& dir) {
    if (CVFile::IsDirectoryExist(dir)) return;
    CVString plain = dir;
    while (plain.GetLength() > 1 && (plain[plain.GetLength() - 1] == '/' || plain[plain.GetLength() - 1] == '\\')) {
        plain = plain.Left(plain.GetLength() - 1);
    }
    if (CVFile::IsFileExist(plain)) CVFile::Remove(plain);
    CVFile::CreateDirectory(dir);
}

bool EndsWith(const CVString& s, const char* suffix) {
    CVString tail(suffix);
    return s.GetLength() >= tail.GetLength() && s.Right(tail.GetLength()) == tail;
}

}  // namespace

CZVDEDataCfg::CZVDEDataCfg() = default;

CZVDEDataCfg::~CZVDEDataCfg() { Release(); }

int CZVDEDataCfg::Init(CVString& cfgDir, CVString& styleDir, CVString& idrDir, CVString& vmpDir, CVString& tmpDir) {
    if (cfgDir.IsEmpty() || vmpDir.IsEmpty() || tmpDir.IsEmpty() || idrDir.IsEmpty() || styleDir.IsEmpty()) return 0;
    EnsureDirectory(cfgDir);
    EnsureDirectory(styleDir);
    EnsureDirectory(vmpDir);
    EnsureDirectory(tmpDir);
    EnsureDirectory(idrDir);

    if (!m_version.Init(cfgDir, styleDir)) m_version.Release();
    if (!m_directory.Init(cfgDir)) m_directory.Release();
    m_directory.InitS(cfgDir);
    if (!m_hotcity.Init(cfgDir)) m_hotcity.Release();
    if (!m_domStyle.Init(styleDir + "mode_1/")) m_domStyle.Release();

    CStyleConfig style;
    style.type = 33;
    style.directory = idrDir;
    style.name = "baseindoormap";
    if (!m_idrStyle.Init(style)) m_idrStyle.Release();
    CResConfig res;
    res.type = 36;
    res.name = "ResPackIndoorMap";
    res.directory = idrDir;
    if (!m_idrRes.Init(res)) m_idrRes.Release();
    m_idrRes.CheckUnFinishProcess(m_version);

    m_idrLock.Create("ZVDEDataCfg_IDRCfg", 1);
    CZVDCIDRCfg* fresh = VNEW(CZVDCIDRCfg);
    if (fresh) {
        if (!fresh->Init(idrDir)) fresh->Release();
        fresh->setCfgChangeListener(this);
    } else {
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "CZVDEDataCfg::Init indoor configuration not created");
    }
    CZVDCIDRCfg* former = nullptr;
    if (m_idrLock.Lock()) {
        former = m_pIDRCfg;
        m_pIDRCfg = fresh;
        m_idrLock.Unlock();
    }
    if (former) VDelete(former);

    if (!m_hemCfg.Init(cfgDir, nullptr, 0)) m_hemCfg.Release();
    if (!m_trafficCfg.Init(vmpDir)) m_trafficCfg.Release();
    if (!m_wifilog.Init(vmpDir)) m_wifilog.Release();
    if (!m_operation.Init(cfgDir)) m_operation.Release();
    if (!m_travel.Init(cfgDir)) m_travel.Release();

    CVMutexLock userLock(m_userdat.mutex);
    if (!m_userdat.Init(vmpDir, cfgDir)) m_userdat.Release();
    ChangeFormat();
    RefreshNames();
    return 1;
}

// Records of another data format lose their package and wait for a new download.
void CZVDEDataCfg::ChangeFormat() {
    const int format = g_FormatVersion.load();
    for (int i = 0; i < m_userdat.GetSize(); ++i) {
        CZVDCUserdatRecord& r = m_userdat[i];
        if (r.format == format) continue;
        r.RemoveTempFile(m_userdat.GetDir(), static_cast<unsigned int>(r.format), kDescribeNone);
        if (CZVDCUserdatRecord::IsSafePackageName(r.local.packageName)) {
            CVFile::Remove(m_userdat.GetDir() + r.local.packageName + ".dat");
        }
        r.local.state = 9;
        r.local.patchSize = r.local.size;
        r.server.patchSize = r.local.size;
        r.local.version = 0;
        r.local.ratio = 0;
        r.local.gVersion = 0;
        r.server.version = 0;
        r.server.ratio = 0;
        r.server.gVersion = 0;
        r.local.update = 1;
        r.format = format;
        m_userdat.Save();
    }
}

// Records take the city directory's name of their package.
void CZVDEDataCfg::RefreshNames() {
    bool changed = false;
    m_directory.Lock();
    for (int i = 0; i < m_userdat.GetSize(); ++i) {
        CZVDCUserdatRecord& r = m_userdat[i];
        CVString key = r.local.packageName;
        CZVDCDirectoryRecord* city = m_directory.GetAt(key);
        if (city && city->m_strName != r.local.name) {
            r.local.name = city->m_strName;
            r.server.name = city->m_strName;
            changed = true;
        }
    }
    m_directory.Unlock();
    if (changed) m_userdat.Save();
}

int CZVDEDataCfg::OnCommand(EZVDBAction action, void* arg, void** out) {
    switch (static_cast<int>(action)) {
        case kActDircityUpdate:
            return OnDircityUpdate();
        case kActHotcityUpdate:
            return OnHotcityUpdate();
        case kActDircityHandle:
            return OnDircityGetHandle(reinterpret_cast<CZVDCDirectory**>(out));
        case kActDOMResDefault: {
            if (!arg) return 0;
            tagZVDEImageArg* image = static_cast<tagZVDEImageArg*>(arg);
            return OnDOMResDefault(image->data, image->length);
        }
        case kActHEMResDefault: {
            if (!arg) return 0;
            tagZVDEImageArg* image = static_cast<tagZVDEImageArg*>(arg);
            return OnHEMResDefault(image->data, image->length);
        }
        case kActHEMQuery:
            return arg ? m_hemCfg.Query(static_cast<CVBundle*>(arg)) : 0;
        case kActMapThemeImport:
            return arg ? OnMapThemeImport(*static_cast<int*>(arg)) : 0;
        default:
            return 0;
    }
}

int CZVDEDataCfg::OnDircityUpdate() { return m_directory.Update(); }

int CZVDEDataCfg::OnHotcityUpdate() { return m_hotcity.Update(); }

int CZVDEDataCfg::OnDircityGetHandle(CZVDCDirectory** out) {
    if (!out) return 0;
    *out = &m_directory;
    return 1;
}

int CZVDEDataCfg::OnDOMResDefault(unsigned char* data, int length) { return m_domStyle.AttachDefaultImage(data, length); }

int CZVDEDataCfg::OnHEMResDefault(unsigned char* data, int length) { return m_hemCfg.AttachDefaultImage(data, length); }

int CZVDEDataCfg::OnMapThemeImport(int theme) {
    CVString folder;
    folder.Format("mode_%d/", theme);
    m_version.Lock();
    const CVString themeDir = m_version.styleDir + folder;
    m_version.Unlock();
    if (!CVFile::IsDirectoryExist(themeDir)) return 0;
    CVArray<CVString> names;
    CVFile::GetDir(themeDir, CVString(), names);
    if (names.GetSize() == 0) return 1;

    CZVDCAssetList found;
    for (int i = 0; i < names.GetSize(); ++i) {
        const CVString& name = names[i];
        int version = 0;
        int read;
        if (EndsWith(name, ".rs")) {
            read = CZVDCMapRes::ReadVersion(themeDir + name, version);
        } else if (EndsWith(name, ".sty")) {
            read = CZVDCStyle::ReadVersion(themeDir + name, version);
        } else {
            continue;
        }
        if (!read) return 0;
        found.Add(CZVDCAssetItemVersion(version, folder + name));
    }
    m_version.Lock();
    for (int i = 0; i < found.GetSize(); ++i) m_version.SetAssetLocalVersion(found[i].path, found[i].version);
    m_version.Save();
    m_version.Unlock();
    return 1;
}

void CZVDEDataCfg::onCfgUpdated(CZVDCIDRCfg* fresh) {
    if (!fresh) return;
    if (!m_idrLock.Lock()) return;
    CZVDCIDRCfg* former = m_pIDRCfg;
    if (former) {
        fresh->m_strUserDir = former->m_strUserDir;
        fresh->m_strUserExtra = former->m_strUserExtra;
        fresh->m_arrUserRecords.Copy(former->m_arrUserRecords);
    }
    // The fresh list reports its own next update here too.
    fresh->setCfgChangeListener(this);
    m_pIDRCfg = fresh;
    m_idrLock.Unlock();
    if (former) VDelete(former);
}

void CZVDEDataCfg::Release() {
    m_version.Release();
    m_directory.Release();
    m_hotcity.Release();
    m_hemCfg.Release();
    m_wifilog.Release();
    {
        CVMutexLock userLock(m_userdat.mutex);
        m_userdat.Release();
    }
    m_domStyle.Release();
    CZVDCIDRCfg* former = nullptr;
    if (m_idrLock.GetHandle() && m_idrLock.Lock()) {
        former = m_pIDRCfg;
        m_pIDRCfg = nullptr;
        m_idrLock.Unlock();
    } else {
        former = m_pIDRCfg;
        m_pIDRCfg = nullptr;
    }
    if (former) VDelete(former);
    m_idrRes.Release();
}

}  // namespace _tavmo_framework
