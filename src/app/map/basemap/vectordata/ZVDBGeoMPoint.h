// Point geo objects: the plain point, the oriented guide point, the POI label
// with its per-scene attributes, tag texts and pop-view template, the traffic
// event label (read from the event service's JSON) and the street point label.
//
// Positions of points and POI labels are world map units; guide points are
// relative to the tile's origin. Readers start by releasing what they fill.
//
// Threads: one thread fills an object; any number may read it afterwards.
#pragma once

#include <cstdint>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// One tag text of a POI label.
struct PoiTagMessage {
    uint32_t style = 0;
    CVString text;
    int32_t sceneType = 0;
};

// One per-scene override of a POI label.
struct PoiScene_attr {
    int32_t sceneType = 0;
    int32_t rank = 0;  // -1: the label's default rank
    uint32_t viewMask = 0;
    uint8_t hasTextPos = 0;
    uint32_t textPos = 0;
    uint32_t style = 0;
    uint32_t tagStyle = 0;
    uint32_t extraStyle = 0;
    uint32_t streetExtraStyle = 0;
    uint32_t extraKind = 0;
    uint32_t streetExtraValue = 0;
    CVString tagText;
};

// One control of a popup to adjust; "@Default@" and -1 mean "leave as the
// layout has it", 0 colour and size likewise.
class CZVDBPopView {
public:
    CZVDBPopView();
    CZVDBPopView(const CZVDBPopView& o) = default;
    CZVDBPopView& operator=(const CZVDBPopView& o) = default;
    virtual ~CZVDBPopView() = default;

    CVString m_strName;
    CVString m_strText;
    int32_t m_nTextColor = 0;
    int32_t m_nFontSize = 0;
    CVString m_strForeImage;
    CVString m_strClickAction;
    int32_t m_nVisibility = -1;
    int32_t m_nInterceptClick = -1;
};

// The popup of a POI label: its id, the layout name and the controls to adjust.
class CZVDBPopViewTemplete {
public:
    CZVDBPopViewTemplete() = default;
    CZVDBPopViewTemplete(const CZVDBPopViewTemplete& o);
    CZVDBPopViewTemplete& operator=(const CZVDBPopViewTemplete& o);
    virtual ~CZVDBPopViewTemplete();

    // Destroys the views.
    void Release();

    CVString m_strPopViewId;
    CVString m_strTempleteName;
    CVArray<CZVDBPopView> m_arrViews;
};

class CZVDBGeoMPoint : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoMPoint)

public:
    CZVDBGeoMPoint();
    CZVDBGeoMPoint(const CZVDBGeoMPoint& o);
    CZVDBGeoMPoint& operator=(const CZVDBGeoMPoint& o);
    ~CZVDBGeoMPoint() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Raw record: view mask byte, x and y (little-endian int32); 9 or 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // View mask, scene list and world position of a POI message; 1.
    int Read(CZVMDPBContex& ctx, const pb_vevedu_vectordata_PoiMessage& msg);

    int Init();
    void Release();

    int32_t m_nX = 0;
    int32_t m_nY = 0;
};

class CZVDBGeoBPointAngle : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBPointAngle)

public:
    CZVDBGeoBPointAngle();
    CZVDBGeoBPointAngle(const CZVDBGeoBPointAngle& o) = default;
    CZVDBGeoBPointAngle& operator=(const CZVDBGeoBPointAngle& o) = default;
    ~CZVDBGeoBPointAngle() override = default;

    size_t GetMemSize() override;
    // No raw record form: always 0.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // The guide line of the current object; 1.
    int Read(CZVMDPBContex& ctx) override;

    int Init();
    void Release();

    float m_fX = 0;
    float m_fY = 0;
    uint32_t m_nGuideValue = 0;
    float m_fAngle = 0;
    uint32_t m_nLevelMask = 0xFFFF;
};

class CZVDBGeoMPointLable : public CZVDBGeoMPoint {
    ZVDB_POOLED_CLASS(CZVDBGeoMPointLable)

public:
    CZVDBGeoMPointLable();
    CZVDBGeoMPointLable(const CZVDBGeoMPointLable& o);
    CZVDBGeoMPointLable& operator=(const CZVDBGeoMPointLable& o);
    ~CZVDBGeoMPointLable() override;

    size_t GetMemSize() override;
    using CZVDBGeoMPoint::Read;
    // Older record of version 1000: point, uid, rank, text positions, name;
    // the record length, or 0 with the label reset.
    int Read(char const* data, unsigned len, unsigned formatVersion) override;
    // The POI message of the current object (field 5, else the user POI of
    // field 21); 0 when it holds neither.
    int Read(CZVMDPBContex& ctx) override;
    int Read(CZVMDPBContex& ctx, const pb_vevedu_vectordata_PoiMessage& msg);
    uint8_t GetViewMaskBySceneType(int sceneType) override;
    // Builds the label's own scene list; the base's list stays empty.
    int SetSceneAttr(CZVDBSceneMsgArray* scenes) override;

    int GetRankbySceneType(int sceneType) const;
    int GetUID(unsigned& high, unsigned& low) const;
    // A template only when the feed has views.
    void setPopViewTemplete(const pb_vevedu_vectordata_FeedInfo& feed);

    int Init();
    void Release();

    uint32_t m_nStyle = 0;
    uint32_t m_nUidHigh = 0;
    uint32_t m_nUidLow = 0;
    uint16_t m_nRank = 0;
    uint8_t m_cTextPos = 255;
    uint8_t m_cTextPosAlt = 255;
    int32_t m_nPoiValue10 = 1;
    CVString m_strName;
    uint8_t m_cNoMask = 0;
    uint8_t m_bAoi = 0;
    uint32_t m_nAoiValue = 0;
    float m_fAoiValue = 0;
    float m_fAoiParamA = 0;
    uint32_t m_nAoiOpacity = 0;
    float m_fAoiParamB = 0;
    CVArray<PoiTagMessage> m_arrTags;
    int32_t m_bUgc = 0;
    uint32_t m_nIntervene = 0;
    uint32_t m_nPoiValue25 = 0;
    uint32_t m_nPoiValue27 = 0;
    uint32_t m_nPoiValue29 = 0;
    CVArray<PoiScene_attr>* m_pSceneAttrs = nullptr;       // owned (VNew)
    CZVDBPopViewTemplete* m_pPopViewTemplete = nullptr;  // owned (VNew)

private:
    void CopyFrom(const CZVDBGeoMPointLable& o);
};

// A traffic event of the event service. The engine sets the city code and
// time, then Read fills the rest from one JSON event and makes its id:
// "<city>_" and the start of the MD5 digest of the event's values, 31
// characters at most.
class CZVDBGeoMEventLable : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoMEventLable)

public:
    static constexpr unsigned kMaxPoints = 0xFFFF;

    CZVDBGeoMEventLable();
    CZVDBGeoMEventLable(const CZVDBGeoMEventLable& o);
    CZVDBGeoMEventLable& operator=(const CZVDBGeoMEventLable& o);
    ~CZVDBGeoMEventLable() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // 0 on success; -1 with err 3 (missing, mistyped or malformed key) or 102
    // (digest failed). A refused event leaves everything but the city code
    // and time at its defaults.
    int Read(cJSON* item, int& err);

    // Replaces the point list with a copy; 0 (list emptied) for more than
    // kMaxPoints points or when memory cannot be had.
    int SetPoints(const _VPoint* points, unsigned count);

    int Init();
    void Release();

    int32_t m_nCityCode = 0;
    int32_t m_nTime = 0;
    CVString m_strTitle;
    CVString m_strDes;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    uint16_t m_nPointCount = 0;
    _VPoint* m_pPoints = nullptr;  // owned (CVMem)
    int32_t m_nType = -1;
    int32_t m_nStyle = 0;
    int32_t m_nStartTime = 0;
    int32_t m_nEndTime = 0;
    char m_szId[32] = {};

private:
    // Resets what Read fills (all but the city code and time).
    void ClearEvent();
    int MakeId(int& err);
};

// Three values carried by a street vector; no reader fills them.
class CZVDBStreetPointLable : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBStreetPointLable)

public:
    CZVDBStreetPointLable();
    CZVDBStreetPointLable(const CZVDBStreetPointLable& o) = default;
    CZVDBStreetPointLable& operator=(const CZVDBStreetPointLable& o) = default;
    ~CZVDBStreetPointLable() override = default;

    int Init();
    void Release();

    int32_t m_nValue0 = 0;
    int32_t m_nValue1 = 0;
    int32_t m_nValue2 = 0;
};

}  // namespace _tavmo_framework
