// CSysConfigMan: imports the settings file of an earlier version of the
// application into a settings store, and reads and writes the well-known
// settings by name.
//
// Old files: the Android record file (316 bytes: a 64-byte header whose
// little-endian int32 at offset 8 is 1010, then the 252-byte record) or a
// JSON text whose top-level object holds the old settings. A file is deleted
// only after its import; one that is neither is kept as "<path>.bad". The
// old account name and sign-in token are never imported.
//
// Texts of the old files (the city name, the record's version text) travel
// as their bytes, one string unit per byte, so a name comes back from
// GetCurrentCityInfo byte for byte in whatever encoding it was written.
//
// Named getters read the store first and the imported document second.
//
// Threads: one thread at a time per object. The store must outlive it.
#pragma once

#include <cstdint>

#include "app/map/sysconfig/VSysConfigInterface.h"
#include "vi/vos/VTypes.h"

struct cJSON;

namespace _tavmo_framework {

// How the device locates itself (2 by default); kept as an int.
enum ELOCATIONTYPE : int {};

// Sizes of the Android settings file.
inline constexpr int kSysConfigHeaderBytes = 64;
inline constexpr int kSysConfigRecordBytes = 252;
inline constexpr int kSysConfigFileBytes = kSysConfigHeaderBytes + kSysConfigRecordBytes;
inline constexpr int kSysConfigFileMagic = 1010;
// A JSON settings file above this size is not one.
inline constexpr long long kSysConfigMaxJsonBytes = 1 << 20;

// bytes as a text of one unit per byte (empty for n < 1).
CVString SysConfigBytesText(const char* bytes, int n);
// The default city name, the bytes B1 B1 BE A9 as units.
CVString SysConfigDefaultCityName();

class CSysConfigMan {
public:
    CSysConfigMan();
    ~CSysConfigMan();
    CSysConfigMan(const CSysConfigMan&) = delete;
    CSysConfigMan& operator=(const CSysConfigMan&) = delete;

    // Keeps settings and path, then imports the file at path into settings:
    // 1 when it was imported (and deleted); 0 when it is missing, is neither
    // kind (kept as "<path>.bad"), or could not be read or written (kept).
    int LoadSysConfigMan(const CVString& path, IVSysConfigInterface* settings);
    // Write the record or the document into the store; 1 when every write
    // went through.
    int InitOldDataForAndroid();
    int InitOldDataFromJson();
    // Writes the defaults of a fresh install into the store; always 1.
    int InitJSonWithDefault();
    // Writes the document as JSON text to the path; 1 when all of it was written.
    int SaveSysConfigMan();
    int ResetSysConfigMan();

    // From the imported document only: 1 and the value when it has the key.
    // Numbers come from the item's double value, truncated and clamped to
    // the type's range.
    int GetConfigKey(const char* key, int& out) const;
    int GetConfigKey(const char* key, unsigned int& out) const;
    int GetConfigKey(const char* key, unsigned short& out) const;
    int GetConfigKey(const char* key, float& out) const;
    int GetConfigKey(const char* key, double& out) const;
    int GetConfigKey(const char* key, CVString& out) const;
    // Through the store's SetKey of the type.
    int SetConfigKey(const char* key, int value);
    int SetConfigKey(const char* key, unsigned int value);
    int SetConfigKey(const char* key, unsigned short value);
    int SetConfigKey(const char* key, float value);
    int SetConfigKey(const char* key, double value);
    int SetConfigKey(const char* key, const CVString& value);

    int SetRouteAlertOpen(int open);
    int GetRouteAlertOpen(int& open);
    int GetKeySuggestionStatus();
    int SetKeySuggestionStatus(int status);
    int GetCurHotKeyInfo(int& open, int& pos, int& closePos);
    int SetCurHotKeyInfo(int open, int pos, int closePos);
    int SetHotKeyOpen(int open);
    int GetCommondVersion(int& major, int& middle, int& minor);
    int SetCommondVersion(int major, int middle, int minor);
    int GetRTTrafficOpen(int& open);
    int SetRTTrafficOpen(int open);
    int GetFLSOpen(int& open);
    int SetFLSOpen(int open);
    int GetFavorOpen(int& open);
    int SetFavorOpen(int open);
    int GetAlBright(int& bright);
    int SetAlBright(int bright);
    int GetMapCacheAutoUpdate(int& update);
    int SetMapCacheAutoUpdate(int update);
    int GetLocationType();
    int SetLocationType(ELOCATIONTYPE type);
    int GetComStatus(int* comNum, unsigned long* bund);
    int SetComStatus(int comNum, int bund);
    int GetSateLayerOpen(int& open);
    int SetSateLayerOpen(int open);
    int GetExitStatus();
    int SetExitStatus(int status);
    int GetITSStatus();
    int SetITSStatus(int status);
    int GetDeclareShow();
    int SetDeclareShow(int show);
    int GetCompassIsEnable();
    int SetCompassEnable(int enable);
    // name gets the city name and its zero byte when it fits in size bytes.
    int GetCurrentCityInfo(int& cityId, int& f0, int& f1, int& f2, char* name, int size);
    // name (zero-terminated bytes) is written when shorter than 100 bytes.
    int SetCurrentCityInfo(int cityId, int f0, int f1, int f2, const char* name);
    int GetFlaxTotalNoWifi(unsigned int& total);
    int SetFlaxTotalNoWifi(unsigned int total);
    int GetFlaxTotal(unsigned int& send, unsigned int& recv);
    int SetFlaxTotal(unsigned int send, unsigned int recv);
    unsigned int GetSaveFlax();
    int SetSaveFlax(unsigned int save);
    int SetDataCostAlertFlag(int flag);
    int GetDataCostAlertFlag();
    int SetClrSateCacheTime(unsigned int time);
    int GetClrSateCacheTime(unsigned int& time);
    // The centre in "x"/"y", level, rotation and overlook (floats) and the
    // map mode, as the store keeps them.
    int GetMapStates(_tavmo_vi::_VPoint& point, float& level, float& rotation, float& overlook, int& mapMode);
    int SetMapStates(_tavmo_vi::_VPoint point, float level, float rotation, float overlook, int mapMode);

private:
    // Store first, then the document.
    template <class T>
    int ReadKey(const char* key, T& out) const;
    template <class T>
    T ReadOr(const char* key, T fallback) const;
    int ReadText(const char* key, CVString& out) const;
    int SetExitBit(int bit, int value);
    int32_t RecordInt(int offset) const;
    // The zero-terminated text of at most n bytes at offset.
    CVString RecordText(int offset, int n) const;

    unsigned char m_record[kSysConfigRecordBytes];
    CVString m_path;
    cJSON* m_pDocument = nullptr;                 // owned
    IVSysConfigInterface* m_pSettings = nullptr;  // not owned
    int m_failedWrites = 0;                       // of the import in progress
};

}  // namespace _tavmo_framework
