// CNaviUtility: stateless helpers of the walking engine, route building,
// guidance, panorama and track upload: code mappings, rounding of distances
// and times, the short distance text, text splitting, JSON walking, nanopb
// decoding, panorama image copies, the storage folder, MD5 digests, the
// track-upload signature and parameter text, and DES ciphers.
//
// DES-ECB here is obfuscation, not protection, and MD5 a checksum. Keys and
// the upload salt come from CVStartupDefaults (VSK_WALK_DES_KEY,
// VSK_WALK_RECORD_SALT); they are never logged.
//
// Memory: cipher outputs are NNew<char> blocks the caller frees with NDelete;
// panorama image bytes are NMalloc blocks freed by ReleasePanoImage.
//
// Threads: any thread.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/guidance/util/walk_naviengine_string.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

struct cJSON;

namespace walk_navi {

using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

typedef _tavmo_vi::CVArray<CNaviAString, CNaviAString&> CNaviAStringArray;

class CNaviUtility {
public:
    // Location codes of the planning request.
    static void ChangeLocationType(_NE_Locatin_Kind_Enum kind, int& out);
    static void ChangeLocationScene(_NE_Location_Scene_Enum scene, int& out);
    // Walk, indoor and turn kinds to maneuver kinds.
    static void ChangeWalkKindInsertDirectGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out);
    static void ChangeWalkKindGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out);
    static void ChangeNoNeedGuideWalkKindGuideCode(_RP_Walk_Kind_Enum walk, _NE_Maneuver_Kind_Enum& out);
    // Type 0 leaves out unchanged.
    static void ChangeIndoorGuideCode(_NE_ConnectedPoiType_Enum type, _NE_Maneuver_Kind_Enum& out);
    static void ChangeGuideCode(const _RP_Turn_Kind_Enum& turn, const _RP_Walk_Kind_Enum& walk, int isRing,
                                _NE_Maneuver_Kind_Enum& out);
    static int IsNeedShowIconWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsNoNeedGuideWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsTurnBeforeWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsNeedRoadNameWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsNextStepHasWalkKind(_RP_Walk_Kind_Enum walk);
    static int IsPassRoad(_NE_Maneuver_Kind_Enum maneuver);

    // Metres rounded for speech: below 100 down to 5, below 1000 down to 10,
    // else (and negative) to the nearest 100.
    static void AdjustDist(int metres, int* out);
    // Seconds: minutes kept below 24 hours, whole hours from then on.
    static void AdjustTime(int seconds, int* out);
    // "999米", "1公里", "1.9公里" (one decimal, truncated).
    static void GenDistStr(int metres, CVString& out);
    // Pieces of text between separators; an empty piece becomes "null", a
    // trailing separator adds nothing. Always 1.
    static int SplitString(const char* text, CNaviAStringArray& out, char separator);

    // Null for a null item.
    static cJSON* cJSON_GetFirstChild(cJSON* item);
    static cJSON* cJSON_GetNext(cJSON* item);
    // nanopb decode of length bytes into message with the field table fields: 1 or 0.
    static int SerializeMessageFromBuffer(void* message, const void* fields, void* buffer, int length);

    // to gets a copy of from's bytes; what to held before is released.
    static void ClonePanoImage(const _NE_PanoramaImage_t& from, _NE_PanoramaImage_t& to);
    // Frees the bytes and zeroes the record when both bytes and length are set.
    static void ReleasePanoImage(_NE_PanoramaImage_t& image);
    // The storage root followed by "/TavmoMap/zwnavi/": 1. Without a storage
    // root: 0 and out empty. Creates nothing.
    static int GetStoragePath(CVString& out);

    // 1 when the MD5 of length bytes, as 32 lower-case hex digits, equals digestText.
    static int CheckData(const char* data, int length, const CVString& digestText);
    // The MD5 of text's 8-bit form as 32 lower-case hex digits: 1; 0 with out
    // empty for an empty text or a failure.
    static int MD5Encrypt(const CVString& text, CVString& out);
    // MD5 of "cityId=..&tripStartTime=..&tripType=..&" + the salt; empty (with
    // a warning) while no salt is set.
    static void GenerateUploadRecordSign(const CVString& cityId, const CVString& tripStartTime,
                                         const CVString& tripType, CVString& out);
    // The upload parameters "key=value" joined by "&", values URL-encoded.
    static void UploadRecordBundleToString(const CVBundle& record, CVString& out);
    // The track upload's form fields in the order they are sent: cuid,
    // appVersion, sessionId, cityId, tripStartTime, tripDistance, avgSpeed,
    // seInfo, idfArr (only when record has it), tripType ("unknow" when
    // absent), os "android", uploadSign. Numbers are record's ints in
    // decimal, empty when absent.
    static void UploadRecordFields(const CVBundle& record, const CVString& cuid, const CVString& appVersion,
                                   _tavmo_vi::CVArray<CVString>& names, _tavmo_vi::CVArray<CVString>& values);

    // DES-ECB of length bytes in 8-byte blocks (the last padded with zeros)
    // with the first 8 bytes of key. out = an NNew<char> block (free with
    // NDelete) of length + 9 bytes; returns the bytes written (blocks x 8).
    // -1 with out unchanged for null data or key, or length <= 0; 0 with out
    // null when the block cannot be taken.
    static int DesEncode(char*& out, const char* data, int length, const char* key, int encrypt);
    // Base64 of DesEncode's cipher into *out (an NNew<char> block): 1 or 0.
    static int DesAndBase64Encode(char** out, const char* data, int length, const char* key);
    // DesAndBase64Encode of text's 8-bit form with VSK_WALK_DES_KEY: 1, or 0
    // with out unchanged.
    static int DesAndBase64EncodeWithDefaultKey(const CVString& text, CVString& out);
    // sign = MD5 of text + "&token=" + token; cipher = Base64 of the DES of
    // text alone with key. 1, or 0 (sign may already be set).
    static int GetSignDes(const CVString& text, const char* token, const char* key, CVString& sign, CVString& cipher);
};

}  // namespace walk_navi
