// Data-service request URLs: the base addresses of the map, traffic,
// satellite, heat-map, street-view, indoor, info-bar and offline-package
// services, and one builder per request.
//
// Endpoints are settings (CZVDBServiceHosts), empty by default; a builder
// whose host is empty returns 0. The new-domain flag is read once, at
// construction (the traffic-tile request reads it at every call). Every URL
// ends with the common parameters of the parameter cache when it exists.
// Signed requests need the sign key of the base library; without one they
// return 0. Id, version and city lists must be decimal lists ("-" and ",";
// "|" for indoor keys); other caller values are percent-encoded.
//
// A builder returns 1 with the URL in the output, 0 otherwise (the output
// then is not a URL). Full URLs carry device ids: never log them.
//
// Threads: one thread at a time per builder; the host settings take any thread.
#pragma once

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {
class CVHttpClient;
}
}  // namespace _tavmo_vi

namespace _tavmo_framework {

enum EZVDBEndpoint {
    kClientServiceHost = 0,
    kNewDomainHost,
    kVectorServiceHost,
    kVectorFileHost,
    kTrafficServiceHost,
    kStreetViewHost,
    kOfflineSearchHost,
    kOfflinePackageHost,
    kIndoorDataHost,
    kIndoorSearchHost,
    kEndpointCount
};

// Data kind of an offline package request.
enum EOfflineDataType { kOfflineDataDat = 0, kOfflineDataZip = 1 };

// What an offline source describes.
enum EZVDBDescribe { kDescribeNone = 0, kDescribeVectorMap = 1 };

class CZVDBServiceHosts {
public:
    // "https://host[:port]", or "http://" for a loopback host (V_IsLoopbackHost);
    // empty clears. false (value unchanged) for anything else.
    static bool Set(EZVDBEndpoint endpoint, const CVString& value);
    // A download URL from outside: the same schemes and hosts as Set, then
    // nothing or a path, query or fragment ('/', '?', '#' onwards).
    static bool IsAcceptedUrl(const CVString& url);
    static CVString Get(EZVDBEndpoint endpoint);
};

class CZVDBUrl {
public:
    CZVDBUrl();
    ~CZVDBUrl();
    CZVDBUrl(const CZVDBUrl&) = delete;
    CZVDBUrl& operator=(const CZVDBUrl&) = delete;

    // Version checks and configuration files.
    int GetOfflineDataLatestVersion(CVString& url, const CVString& city, const CVString& version,
                                    const CVString& offsVersion, const CVString& unused, int post);
    int GetLatestVersion(CVString& url, const CVString& a, const CVString& b, const CVString& c);
    int GetIDRLatestVersion(CVString& url);
    int GetBarLatestVersion(CVString& url, const CVString& version);
    int GetFileCityIdx(CVString& url, const CVString& version);
    int GetFileHotCity(CVString& url, const CVString& version);
    int GetFileCityIdxS(CVString& url, const CVString& offsVersion);
    int GetFileOpeationCfg(CVString& url, const CVString& version);
    int GetFileTravelCfg(CVString& url, const CVString& version);
    int GetFileMapStyle(CVString& url, const CVString& name, const CVString& version, const CVString& serverVersion);
    int GetFileMapRes(CVString& url, const CVString& name, const CVString& version, const CVString& serverVersion);
    int GetUniversalMapRes(CVString& url, const CVString& name, const CVString& version,
                           const CVString& serverVersion);
    int GetFileIDRStyle(CVString& url, const CVString& version, const CVString& serverVersion);
    int GetFileIDRRes(CVString& url, const CVString& version, const CVString& serverVersion);
    int GetFileWalkDayMapStyle(CVString& url, const CVString& version, const CVString& serverVersion);
    int GetFileWalkDayDOMStyle(CVString& url, const CVString& version, const CVString& serverVersion);
    int GetFileIDRCfg(CVString& url, const CVString& version);
    int GetFileStreetCfgVersion(CVString& url);
    int GetFileStreetCfg(CVString& url, const CVString& version);
    // Kinds 4 (map style), 14 (map resources), 33 (indoor style), 36 (indoor
    // resources); any other kind returns 0 with url untouched.
    int GetFileCommon(int kind, CVString& url, const CVString& a, const CVString& b, const CVString& c);

    // Offline packages.
    int GetMapOffPackage(CVString& url, const CVString& city, const CVString& version, const CVString& serverVersion,
                         EOfflineDataType type);
    int GetMapOffPackageS(CVString& url, const CVString& city, const CVString& offsVersion);

    // Map blocks. GetOptBlockUnit and GetTopicBlockUnit append to a url that
    // already holds a caller's prefix.
    int GetMapBlockUnit(CVString& url, const CVString& ids, const CVString& versions, int scene);
    int GetOptBlockUnit(CVString& url, const CVString& ids, const CVString& versions);
    int GetTopicBlockUnit(CVString& url, const CVString& ids, const CVString& versions, int topicId, CVString source,
                          CVString feature);
    int GetUnverBlockUnit(CVString& url, const CVString& ids, const CVString& layerId, const CVString& filter);
    int GetIDRBlockUnit(CVString& url, const CVString& ids, const CVString& versions);
    int GetIDRDesBlockUnit(CVString& url, const CVString& ids, const CVString& versions);
    int GetTravelBlockUnit(CVString& url, const CVString& ids, const CVString& versions);

    // Traffic.
    int GetItsEvent(CVString& url, int cityId, const CVString& time);
    int GetItsBacks(CVString& url, const CVString& ids, const CVString& roadVersions, const CVString& statusVersions);
    int GetITSOffPack(CVString& url, int city, int fv, int gv);
    int GetItsPreBacks(int week, int hour, int minute, CVString& url, const CVString& idv, const CVString& fv);
    int GetItsOfflineCity(CVString& url, const CVString& city);

    // Satellite images, heat map, footprint tiles.
    int GetDomUnits(CVString& url, int level, const CVString& ids);
    int GetHemUnits(CVString& url, int level, const CVString& ids, int type, const CVString& uid);
    int GetMistUnits(CVString& url, int level, const CVString& ids, CVString& extra, int type);

    // Footmark tracks: removes "zquss" from params (signed, never sent).
    int GetFootMarkBlockUnit(CVString& url, CVMapStringToString& params);
    // The footmark base, "&c=" and the id (appended to a url that holds a
    // caller's prefix), then the common parameters; client and text are only
    // checked for presence.
    int GetFootMarkBlockUnit(_tavmo_vi::vi_map::CVHttpClient* client, CVString& url, const CVString& id,
                             const CVString& text);

    // Street view.
    int GetSSDUnits(CVString& url, int z, const CVString& pos, const CVString& sid, int udt, int fnc, CVString& uid,
                    CVString& types);
    int GetSSGUnits(CVString& url, int l, const CVString& id, int style, int udt);
    int GetStreetQsdataUrl(const CVString& params, CVString& url);
    int GetStreetPOIDesUrl(const CVString& uid, CVString& url, int udt);
    int GetInnerDesUrl(const CVString& iid, CVString& url, int udt);
    int GetStreetGuideUrl(const CVString& sid, CVString& url, int udt);
    int GetStreetSdataUrl(const CVString& sid, CVString& url, int udt);
    int GetStreetByBoundUrl(CVString& url, int bx, int by, int tx, int ty);

    // Info bar and indoor guide.
    int GetBarBlockUnit(CVString& url, const CVString& ids, const CVString& version);
    int GetBarIndoorGuide(CVString& url, CVString& bid);

    // Canonical query: pairs sorted by key, values encoded; a trailing piece
    // without "=" is dropped.
    static void SortAndEncodeParam(CVString& params, CVString& sorted);

private:
    void AppendCommon(CVString& text);
    int FileRequest(CVString& url, const CVString& base, const char* head, const CVString* name,
                    const CVString& version, const CVString* serverVersion, int fv);
    int BlockRequest(CVString& url, const CVString& base, const char* head, const CVString& ids,
                     const CVString& versions, int fv, bool indoorKeys);
    int StreetRequest(CVString& url, const char* head, const char* key, const CVString& value, int udt);

    CVString m_strItsUrl;
    CVString m_strDomUrl;
    CVString m_strHemUrl;
    CVString m_strMistUrl;
    CVString m_strStreetCfgUrl;
    CVString m_strStreetDataUrl;
    CVString m_strOfflineVerUrl;
    CVString m_strOfflineSearchListUrl;
    CVString m_strOfflineSearchFileUrl;
    CVString m_strOfflinePackageUrl;
    CVString m_strMapUnitUrl;
    CVString m_strVecDataUrl;
    CVString m_strIndoorUrl;
    CVString m_strOperationUrl;
    CVString m_strUnverUrl;
    CVString m_strTravelUrl;
    CVString m_strTopicUrl;
    CVString m_strFootMarkUrl;
    CVString m_strBarUrl;
    CVString m_strIndoorGuideUrl;
    IVCommonMemCacheInterface* m_pCommonMemCache = nullptr;
};

}  // namespace _tavmo_framework
