// Plain records shared by the walking engine, its route model, matching and
// guidance: positions, rectangles, the time record, route id records, route
// nodes and calculations, positioning records and the request statistics.
//
// Every record is trivially copyable and standard-layout: declare them
// value-initialised (`_NE_Pos_t p{};`) and copy them whole. Pointers keep
// their full width. Fixed UTF-16 texts are zero-terminated; fill them with
// NE_CopyWideText, which cuts at a code-point boundary.
//
// Threads: plain values; one thread at a time may change a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace walk_navi {

enum _NE_NaviType_Enum : int { NE_NaviType_Walk = 0, NE_NaviType_Cycle = 1, NE_NaviType_EBike = 2, NE_NaviType_Running = 3 };

// Degrees (x longitude, y latitude) unless a field says otherwise.
struct _NE_Pos_t {
    double x;
    double y;
};

// Units of 0.00001 degree.
struct _NE_Pos_Ex_t {
    int x;
    int y;
};

// left = smallest x, top = largest y, right = largest x, bottom = smallest y.
struct _NE_Rect_t {
    double left;
    double top;
    double right;
    double bottom;
};

struct _NE_Rect_Ex_t {
    int left;
    int top;
    int right;
    int bottom;
};

// A three-byte date part (compared whole), day, hour, minute, second, a spare
// byte and milliseconds.
struct _NE_Time_t {
    unsigned char date[3];
    unsigned char day;
    unsigned char hour;
    unsigned char minute;
    unsigned char second;
    unsigned char spare;
    unsigned int millisecond;
};

enum _LinkAngleType_Enum : int { LinkAngle_Forward = 0, LinkAngle_Backward = 1, LinkAngle_Straight = 2 };

// Route id records: -1 marks a piece that does not exist.
struct _RouteID_t {
    int routeKind;  // 0 outdoor route of legs, 1 an indoor route
    int routeIdx;
};

struct _Route_LegID_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int isLast;
};

struct _Route_StepID_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int stepIdx;
    int isLast;
};

struct _Route_LinkID_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int stepIdx;
    int linkIdx;
    int isLast;
};

struct _Route_ShapeID_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int stepIdx;
    int linkIdx;
    int shapeIdx;
    int isLast;
};

struct _Route_GuideID_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int stepIdx;
    int guideIdx;
    int isRouteEnd;
    int hasCloudGuide;
};

struct Route_Step_BroadcastId_t {
    int routeKind;
    int routeIdx;
    int legIdx;
    int stepIdx;
    int isLast;
    int broadcastIdx;
};

// Map-data id of a link: at most 15 characters, zero-terminated.
struct _Data_LinkID_t {
    char id[16];
};

enum _RP_Turn_Kind_Enum : int { RP_Turn_None = 0 };
enum _RP_Walk_Kind_Enum : int { RP_Walk_None = 0 };
enum _NE_Maneuver_Kind_Enum : int { NE_Maneuver_None = 0 };
// The kind of a spoken prompt, handed through to the host's speech callback.
enum _NE_PlaySound_Type_Enum : int { NE_PlaySound_None = 0 };
enum _NE_ConnectedPoiType_Enum : int { NE_ConnectedPoi_None = 0 };
enum _NE_Locatin_Kind_Enum : int { NE_Location_None = 0 };
enum _NE_Location_Scene_Enum : int { NE_LocationScene_None = 0 };

struct _NE_RouteNode_t {
    int type;
    char uid[32];
    char searchUid[36];
    _NE_Pos_t pos;
    _NE_Pos_t secondPos;
    _NE_Pos_t routePos;
    unsigned short name[128];
    unsigned short keyword[128];
    int cityId;
    unsigned short displayName[128];
    int passed;
    int reserved[5];
    char building[32];
    char floor[8];
    unsigned short buildingVoice[100];
};

// One route calculation.
struct _NE_RouteData_ModeData_t {
    int businessId;
    unsigned routeIndex;
    int dataMode;  // 0 plan online; 1, 2 data supplied by the caller
    int calcMode;
    int yawFlag;
    // dataMode 0: the re-route flag; 1 and 2: the address of the route bytes.
    intptr_t data;
    unsigned length;  // dataMode 0: metres along the route; 1, 2: bytes
};

struct _NE_RoutePlan_Result_t {
    int dataMode;
    int calcMode;
    int result;  // 0 success
    int rerouteFlag;
    int reserved[3];
};

// Extra request parameters: count valid entries (at most 32 are read).
struct _NE_Net_StatisticsEntry_t {
    unsigned short key[16];
    unsigned short value[64];
};

struct _NE_Net_StatisticsTable_t {
    unsigned count;
    _NE_Net_StatisticsEntry_t entries[32];
};

// One panorama point along a link; coordinates in hundredths of "zq09mc"
// metres. The id is empty for a point made from the link's shape.
struct _PD_PanoNode_t {
    char panoId[64];  // at most 63 characters, zero-terminated
    int panoX;
    int panoY;
    int routeX;
    int routeY;
};

// State of a link's panorama points.
enum _RP_Link_PanoData_Status_Enum : int {
    RP_Link_PanoData_None = 0,
    RP_Link_PanoData_Requested = 1,
    RP_Link_PanoData_Loaded = 2,
};

// Panorama image bytes: an NMalloc block owned by the holder.
struct _NE_PanoramaImage_t {
    int category;  // 0 route image, 3 panorama-id image
    unsigned length;
    char* bytes;
};

// One fix.
struct _NE_GPS_Pos_t {
    int head[3];
    unsigned tick;  // V_GetTickCountEx at receipt
    _NE_Pos_t pos;  // GCJ-02
    float speed;    // m/s
    float course;   // degrees, negative = unknown
    float accuracy; // m
    float sourceWeight;
    int word1;
    float fourth;
    int words2[4];
    unsigned manualMarker;  // 0x1234ABCD for a position set by hand
    int manualFlag;
    int sourceWords[2];
    int sourceKind;
    _NE_Pos_t substitutePos;
    int substituteWord;
    char building[32];
    char floor[8];
};

constexpr unsigned kNE_ManualPositionMarker = 0x1234ABCDu;

// Satellite information, stored and copied whole.
struct _NE_GPS_Star_t {
    int satellites;
    int used;
    float snr[16];
};

struct _NE_GPS_Result_t {
    unsigned changeFlags;  // bit 0 fix state changed, bit 2 position changed
    int dataReceived;
    int fixState;  // 1 fixed, 0 lost
    _NE_GPS_Star_t star;
    _NE_GPS_Pos_t fix;
};

struct _MM_MatchLink_Info_t {
    _Route_ShapeID_t shapeId;
    _NE_Pos_t foot;
    double distance;
    double along;
    double fromVertex;
    double roadDirection;
    double courseDiff;
    double trajectoryDiff;
    double score;
    double linkLength;
    double linkDistance;
    double roadWidth;
    double progress;
    double progressSpeed;
    unsigned tick;
};

struct _Match_Pos_t {
    unsigned tick;
    _NE_Pos_t fixPos;
    float sourceWeight;
    int sourceKind;
    float speed;
    float direction;
    _NE_Pos_t matchedPos;
    int unverifiedData;
    float roadSpeed;
    float roadDirection;
    _Route_ShapeID_t shapeId;
    int totalShapeIdx;
    unsigned short roadName[64];
    unsigned routeDistance;
    unsigned progress;
    _RP_Turn_Kind_Enum turnKind;
    unsigned stepEndDistance;
    unsigned stepStartDistance;
    double linkLength;
    double linkDistance;
    int crossFront;
    double shapeStartOffset;
    double vertexOffset;
    float roadDistance;
    float courseDiff;
    double score;
    float roadWidth;
    char building[32];
    char floor[8];
    int indoor;
    int reinitMark;
};

struct _Match_Result_t {
    int status;   // 1 not judged, 2 far, 3 off route, 4 on route
    int arrival;  // 0 not arrived .. 3 at the destination
    int fixHead[4];
    _Match_Pos_t pos;
    unsigned yawTick;
    int yawWord;
    int clientBroadcastDist;
    int serverBroadcastDist;
    int yawByHmm;
};

// Copies src (zero-terminated UTF-16) into dst of capacity units: at most
// capacity - 1 units, never ending between the two halves of a surrogate
// pair, zero-filled after the text. Null src gives an empty text.
inline void NE_CopyWideText(unsigned short* dst, int capacity, const unsigned short* src) {
    if (!dst || capacity <= 0) return;
    int n = 0;
    if (src) {
        while (n < capacity - 1 && src[n]) ++n;
        if (n > 0 && n == capacity - 1 && src[n] && src[n - 1] >= 0xD800 && src[n - 1] <= 0xDBFF) --n;
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    }
    for (int i = n; i < capacity; ++i) dst[i] = 0;
}

// A plain record copied or cleared with 16-byte moves. For a record of a
// few hundred bytes the compiler's own copy or clear is a string instruction
// (rep movs, rep stos), whose start costs several times the moves.
typedef char NE_Block16 __attribute__((vector_size(16), aligned(1), may_alias));

// size bytes from s to d, or zero bytes at d, in 16-byte moves.
template <size_t size>
inline void NE_CopyBytes(char* d, const char* s) {
    constexpr size_t n = size / sizeof(NE_Block16);
#pragma GCC unroll 128
    for (size_t i = 0; i < n; ++i) {
        NE_Block16 block;
        std::memcpy(&block, s + i * sizeof block, sizeof block);
        std::memcpy(d + i * sizeof block, &block, sizeof block);
    }
    constexpr size_t tail = size % sizeof(NE_Block16);
    if (tail != 0) std::memcpy(d + n * sizeof(NE_Block16), s + n * sizeof(NE_Block16), tail);
}

template <size_t size>
inline void NE_ClearBytes(char* d) {
    constexpr size_t n = size / sizeof(NE_Block16);
    const NE_Block16 zero = {};
#pragma GCC unroll 128
    for (size_t i = 0; i < n; ++i) std::memcpy(d + i * sizeof zero, &zero, sizeof zero);
    constexpr size_t tail = size % sizeof(NE_Block16);
    if (tail != 0) std::memset(d + n * sizeof(NE_Block16), 0, tail);
}

template <class T>
inline void NE_CopyRecord(T& to, const T& from) {
    static_assert(std::is_trivially_copyable<T>::value, "a plain record");
    NE_CopyBytes<sizeof(T)>(reinterpret_cast<char*>(&to), reinterpret_cast<const char*>(&from));
}

// The record's value-initialised state: all bytes zero, as no member has
// an initialiser of its own (the type is trivially default-constructible).
template <class T>
inline void NE_ClearRecord(T& r) {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value,
                  "a plain record without member initialisers");
    NE_ClearBytes<sizeof(T)>(reinterpret_cast<char*>(&r));
}

#define WALK_NAVI_PLAIN_RECORD(T) \
    static_assert(std::is_trivially_copyable<T>::value && std::is_standard_layout<T>::value, #T " is a plain record")
WALK_NAVI_PLAIN_RECORD(_NE_Pos_t);
WALK_NAVI_PLAIN_RECORD(_NE_Rect_t);
WALK_NAVI_PLAIN_RECORD(_NE_Time_t);
WALK_NAVI_PLAIN_RECORD(_Route_ShapeID_t);
WALK_NAVI_PLAIN_RECORD(_Route_GuideID_t);
WALK_NAVI_PLAIN_RECORD(_Data_LinkID_t);
WALK_NAVI_PLAIN_RECORD(_NE_RouteNode_t);
WALK_NAVI_PLAIN_RECORD(_NE_RouteData_ModeData_t);
WALK_NAVI_PLAIN_RECORD(_NE_RoutePlan_Result_t);
WALK_NAVI_PLAIN_RECORD(_NE_Net_StatisticsTable_t);
WALK_NAVI_PLAIN_RECORD(_NE_PanoramaImage_t);
WALK_NAVI_PLAIN_RECORD(_PD_PanoNode_t);
WALK_NAVI_PLAIN_RECORD(_NE_GPS_Pos_t);
WALK_NAVI_PLAIN_RECORD(_NE_GPS_Result_t);
WALK_NAVI_PLAIN_RECORD(_MM_MatchLink_Info_t);
WALK_NAVI_PLAIN_RECORD(_Match_Pos_t);
WALK_NAVI_PLAIN_RECORD(_Match_Result_t);
#undef WALK_NAVI_PLAIN_RECORD

static_assert(sizeof(_NE_Time_t) == 12, "date, five bytes and a 32-bit millisecond count");
static_assert(sizeof(_NE_Net_StatisticsEntry_t) == 160, "a 32-byte key and a 128-byte value");

// The details that go with a prompt's text to the host's speech callback.
struct _NE_PlaySoundInfo_t {
    int vibrate;
    int soundLevel;
    unsigned timeStamp;  // the prompt's creation tick (ms)
    unsigned speakTime;  // estimated speaking time (ms)
    _NE_PlaySound_Type_Enum soundType;
    _NE_Maneuver_Kind_Enum maneuverKind;
};

}  // namespace walk_navi
