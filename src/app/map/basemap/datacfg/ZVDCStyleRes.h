// Local copies of files the data service replaces: style files (".sty"),
// resource packs (".rs") and the satellite style; their versions, missions
// and the checked take-over of a downloaded server copy ("_svc").
//
// A style server copy replaces the live file only when it decodes as a style
// scene with a head, by a rename over it: a broken download is deleted and
// the live style stays. A pack server copy is only checked (format by type,
// then the digest) and stays for the merge.
//
// Threads: no locks; one caller at a time per object.
#pragma once

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVDCVersion;

// A default picture handed over by the engine (a CVMem block, owned).
struct CZVDCDefaultImage {
    CZVDCDefaultImage() = default;
    CZVDCDefaultImage(const CZVDCDefaultImage&) = delete;
    CZVDCDefaultImage& operator=(const CZVDCDefaultImage&) = delete;
    ~CZVDCDefaultImage() { Release(); }
    // 0 for null data or length <= 0; otherwise takes data over (1).
    int Attach(unsigned char* data, int length);
    void Release();

    int length = 0;
    unsigned char* data = nullptr;
    int attached = 0;
};

struct CStyleConfig {
    int type = 0;
    CVString directory;
    CVString name;
};

struct CResConfig {
    int type = 0;
    CVString name;
    CVString directory;
};

class CZVDCStyle {
public:
    // 0 for an empty directory.
    int Init(const CStyleConfig& config);
    // Type, key (the name) and the URL from both versions; 1.
    int GetMission(CZVDBMission& mission, int localVersion, int serverVersion);
    // 1 when a sound server copy replaced the style file.
    int Update();
    // 1 and the head's version for a style file with a head, else 0.
    static int ReadVersion(const CVString& path, int& version);
    void Release() {}

    int m_nType = 0;
    CVString m_strDirectory;
    CVString m_strName;
};

class CZVDCMapRes {
public:
    int Init(const CResConfig& config);
    // A complete "_svc" becomes the "_seg" download, whose version goes as
    // the server version; no pack on disk asks from "0".
    int GetMission(CZVDBMission& mission, int localVersion, int serverVersion);
    // Versions from the version configuration (type 14: the asset pair;
    // type 36: "idrresver" and "v_rsc"; else 0).
    int GetMission(CZVDBMission& mission, CZVDCVersion* version);
    // 1 when the server copy has the type's format and its digest; a wrong
    // format or digest deletes it; an unreadable one stays (0).
    int Update();
    // Deletes a left-over server copy and records the on-disk version.
    void CheckUnFinishProcess(CZVDCVersion& version);
    // 1 and the version at offset 2 when all 4 bytes were read; else 0 and
    // version untouched.
    static int ReadVersion(const CVString& path, int& version);
    void Release() {}

    CVString PackPath() const { return m_strDirectory + m_strName + ".rs"; }
    CVString ServerPath() const { return PackPath() + "_svc"; }
    CVString SegmentPath() const { return PackPath() + "_seg"; }

    int m_nType = 0;
    CVString m_strName;
    CVString m_strDirectory;
};

class CZVDCDOMStyle {
public:
    int Init(const CVString& directory);
    int AttachDefaultImage(unsigned char* data, int length) { return m_image.Attach(data, length); }
    // Frees the image; the directory stays.
    void Release() { m_image.Release(); }
    // Type 6, key "satellitestyle", no URL.
    int GetMission(CZVDBMission& mission, int, int);
    // As CZVDCStyle::Update for "satellitestyle.sty".
    int Update();

    CVString m_strDirectory;
    CZVDCDefaultImage m_image;
};

}  // namespace _tavmo_framework
