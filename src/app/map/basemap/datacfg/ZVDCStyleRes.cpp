#include "app/map/basemap/datacfg/ZVDCStyleRes.h"

#include <cstring>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/protocol/style_scene_message.h"
#include "app/map/style/ResPackFile.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

const char kSatellite[] = "satellitestyle";
const int kPackHeader = 46;
// Mission types of the satellite style and the indoor pack.
const int kSatelliteStyle = 6;
const int kIndoorRes = 36;

// The 4-byte little-endian integer at offset of an open file.
bool ReadUint32At(CVFile& file, long long offset, int& value) {
    unsigned char b[4];
    if (file.Seek(offset, CVFile::begin) != offset || file.Read(b, 4) != 4) return false;
    value = static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned>(b[3]) << 24));
    return true;
}

// Version at offset 2 of a pack longer than 9 bytes.
bool PackVersion(const CVString& path, int& version) {
    CVFile file;
    if (!file.Open(path, CVFile::modeRead)) return false;
    return file.GetLength() > 9 && ReadUint32At(file, 2, version);
}

CVString Decimal(int v) {
    CVString s;
    s.Format("%d", v);
    return s;
}

// Takes a style server copy in: only a copy that reads as a style with a
// head is renamed over the live file; any other copy is deleted.
int TakeStyleCopy(const CVString& live) {
    const CVString svc = live + "_svc";
    int version = 0;
    if (CZVDCStyle::ReadVersion(svc, version)) return CZVDCCfgFile::Replace(svc, live) ? 1 : 0;
    CVFile::Remove(svc);
    return 0;
}

}  // namespace

int CZVDCDefaultImage::Attach(unsigned char* bytes, int size) {
    if (!bytes || size <= 0) return 0;
    Release();
    data = bytes;
    length = size;
    attached = 1;
    return 1;
}

void CZVDCDefaultImage::Release() {
    CVMem::Deallocate(data);
    data = nullptr;
    length = 0;
    attached = 0;
}

// ---- style file ----

int CZVDCStyle::Init(const CStyleConfig& config) {
    if (config.directory.IsEmpty()) return 0;
    Release();
    m_nType = config.type;
    m_strDirectory = config.directory;
    m_strName = config.name;
    return 1;
}

int CZVDCStyle::GetMission(CZVDBMission& mission, int localVersion, int serverVersion) {
    CVString url;
    CZVDBUrl builder;
    builder.GetFileCommon(m_nType, url, m_strName + ".sty", Decimal(localVersion), Decimal(serverVersion));
    mission.m_nType = m_nType;
    mission.m_strName = m_strName;
    mission.m_strUrl = url;
    return 1;
}

int CZVDCStyle::Update() { return TakeStyleCopy(m_strDirectory + m_strName + ".sty"); }

int CZVDCStyle::ReadVersion(const CVString& path, int& version) {
    char* data = nullptr;
    unsigned length = 0;
    if (CZVDCCfgFile::ReadText(path, data, length) != CZVDCCfgFile::kReadDone) return 0;
    pb_vevedu_vectorstyle_SceneMessage scene;
    std::memset(&scene, 0, sizeof scene);
    const bool decoded =
        _tavmo_vi::nanopb_decode_vectorstyle_scenemessage(reinterpret_cast<unsigned char*>(data), static_cast<int>(length), &scene);
    CVMem::Deallocate(data);
    int result = 0;
    if (decoded && scene.has_head) {
        version = static_cast<int>(scene.head.version);
        result = 1;
    }
    _tavmo_vi::nanopb_release_vectorstyle_scenemessage(&scene);
    return result;
}

// ---- resource pack ----

int CZVDCMapRes::Init(const CResConfig& config) {
    if (config.directory.IsEmpty()) return 0;
    Release();
    m_nType = config.type;
    m_strName = config.name;
    m_strDirectory = config.directory;
    return 1;
}

int CZVDCMapRes::GetMission(CZVDBMission& mission, int localVersion, int serverVersion) {
    // A complete but unmerged copy becomes the download to resume.
    if (CVFile::IsFileExist(ServerPath())) CZVDCCfgFile::Replace(ServerPath(), SegmentPath());
    int segVersion = serverVersion;
    if (!PackVersion(SegmentPath(), segVersion)) segVersion = serverVersion;
    CVString server = Decimal(segVersion);
    CVString local;
    CVFile pack;
    if (pack.Open(PackPath(), CVFile::modeRead)) {
        local = Decimal(localVersion);
    } else {
        local = "0";
        server = Decimal(serverVersion);
    }
    CVString url;
    CZVDBUrl builder;
    builder.GetFileCommon(m_nType, url, m_strName + ".rs", local, server);
    mission.m_nType = m_nType;
    mission.m_strName = m_strName;
    mission.m_strUrl = url;
    return 1;
}

int CZVDCMapRes::GetMission(CZVDBMission& mission, CZVDCVersion* version) {
    int local = 0, server = 0;
    if (version && m_nType == eZVDBMTResource) {
        version->GetAssetVersion(m_strName + ".rs", local, server);
    } else if (version && m_nType == kIndoorRes) {
        local = version->local.idrresver;
        server = version->server.idrresver;
    }
    return GetMission(mission, local, server);
}

int CZVDCMapRes::Update() {
    const CVString svc = ServerPath();
    long long length = 0;
    int format = 0;
    {
        CVFile file;
        if (!file.Open(svc, CVFile::modeRead)) return 0;
        length = file.GetLength();
        if (length <= kPackHeader) return 0;
        if (!ReadUint32At(file, 6, format)) return 0;
    }
    bool formatOk = true;
    if (m_nType == kIndoorRes) {
        formatOk = format == 1;
    } else if (m_nType != eZVDBMTUniversal) {
        formatOk = format == 300;
    }
    if (!formatOk || !CResPackFile::CheckDigest(svc)) {
        CVFile::Remove(svc);
        return 0;
    }
    return 1;
}

void CZVDCMapRes::CheckUnFinishProcess(CZVDCVersion& version) {
    if (!CVFile::IsFileExist(ServerPath())) return;
    CVFile::Remove(ServerPath());
    int onDisk = 0;
    if (!PackVersion(PackPath(), onDisk)) onDisk = 0;
    if (m_nType == eZVDBMTResource) {
        version.SetAssetLocalVersion(m_strName + ".rs", onDisk);
    } else if (m_nType == kIndoorRes) {
        version.Lock();
        version.local.idrresver = onDisk;
        version.Unlock();
    }
    version.Save();
}

int CZVDCMapRes::ReadVersion(const CVString& path, int& version) {
    int read = 0;
    if (!PackVersion(path, read)) return 0;
    version = read;
    return 1;
}

// ---- satellite style ----

int CZVDCDOMStyle::Init(const CVString& directory) {
    if (directory.IsEmpty()) return 0;
    Release();
    m_strDirectory = directory;
    return 1;
}


int CZVDCDOMStyle::GetMission(CZVDBMission& mission, int, int) {
    mission.m_nType = kSatelliteStyle;
    mission.m_strName = kSatellite;
    mission.m_strUrl.Empty();
    return 1;
}

int CZVDCDOMStyle::Update() { return TakeStyleCopy(m_strDirectory + kSatellite + ".sty"); }

}  // namespace _tavmo_framework
