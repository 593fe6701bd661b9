#include "app/map/sysconfig/SysConfigMan.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::_VPoint;
using _tavmo_vi::CVFile;

namespace {

const unsigned char kBeijing[] = {0xB1, 0xB1, 0xBE, 0xA9};
const int kDefaultFloatAccuracy = 1000;
const int kMaxCityNameBytes = 100;
const int kVernoBytes = 20;
const _VPoint kDefaultCenter = {11754962, 4638515};

// Bits of the "exitstatus" word.
enum { kBitKeySuggestion = 3, kBitCompass = 4, kBitITS = 5, kBitDeclare = 6 };

int32_t ReadLE32(const unsigned char* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteLE32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

// v truncated towards zero and held to T's range (NaN gives 0).
template <class T>
T Clamped(double v) {
    if (std::isnan(v)) return T(0);
    if constexpr (std::is_floating_point<T>::value) {
        const double top = static_cast<double>(std::numeric_limits<T>::max());
        if (v > top) return std::numeric_limits<T>::max();
        if (v < -top) return std::numeric_limits<T>::lowest();
        return static_cast<T>(v);
    } else {
        const double low = static_cast<double>(std::numeric_limits<T>::lowest());
        const double top = static_cast<double>(std::numeric_limits<T>::max());
        if (v <= low) return std::numeric_limits<T>::lowest();
        if (v >= top) return std::numeric_limits<T>::max();
        return static_cast<T>(v);
    }
}

const cJSON* Item(const cJSON* doc, const char* key) {
    return doc && cJSON_IsObject(doc) ? cJSON_GetObjectItem(doc, key) : nullptr;
}

// The number of a number, string (its leading number) or boolean item.
bool NumberOf(const cJSON* item, double& out) {
    if (!item) return false;
    if (cJSON_IsNumber(item) || cJSON_IsString(item)) {
        out = item->valuedouble;
        return true;
    }
    if (cJSON_IsBool(item)) {
        out = cJSON_IsTrue(item) ? 1.0 : 0.0;
        return true;
    }
    return false;
}

template <class T>
int DocNumber(const cJSON* doc, const char* key, T& out) {
    double v = 0;
    if (!NumberOf(Item(doc, key), v)) return 0;
    out = Clamped<T>(v);
    return 1;
}

// A divisor from the document's accuracy: 1000 unless it is a positive number.
int Accuracy(int f) { return f > 0 ? f : kDefaultFloatAccuracy; }

// A store value under a float key that an older import wrote as an int: a
// small int reads as a subnormal float, a negative one as NaN.
bool LooksLikeInt(float f) { return f != 0.0f && !std::isnormal(f); }

}  // namespace

CVString SysConfigBytesText(const char* bytes, int n) {
    if (!bytes || n < 1) return CVString();
    CVString text;
    unsigned short* units = text.GetBufferSetLength(n);
    if (!units) return CVString();
    for (int i = 0; i < n; ++i) units[i] = static_cast<unsigned char>(bytes[i]);
    return text;
}

CVString SysConfigDefaultCityName() {
    return SysConfigBytesText(reinterpret_cast<const char*>(kBeijing), sizeof(kBeijing));
}

CSysConfigMan::CSysConfigMan() {
    std::memset(m_record, 0, sizeof(m_record));
    WriteLE32(m_record + 0, 4);
    WriteLE32(m_record + 4, 1);
    WriteLE32(m_record + 8, 4800);
    WriteLE32(m_record + 32, 1000);
    WriteLE32(m_record + 40, 131);
    // Our start values of the command version (read as the JSON import's defaults).
    WriteLE32(m_record + 92, 5);
    WriteLE32(m_record + 96, 3);
    WriteLE32(m_record + 100, 0);
    WriteLE32(m_record + 108, 1);
    WriteLE32(m_record + 112, 1);
    WriteLE32(m_record + 144, 1);
    std::memcpy(m_record + 152, kBeijing, sizeof(kBeijing));
}

CSysConfigMan::~CSysConfigMan() {
    if (m_pDocument) cJSON_Delete(m_pDocument);
}

int32_t CSysConfigMan::RecordInt(int offset) const { return ReadLE32(m_record + offset); }

CVString CSysConfigMan::RecordText(int offset, int n) const {
    const char* text = reinterpret_cast<const char*>(m_record + offset);
    int len = 0;
    while (len < n && text[len] != 0) ++len;
    return SysConfigBytesText(text, len);
}

int CSysConfigMan::LoadSysConfigMan(const CVString& path, IVSysConfigInterface* settings) {
    m_pSettings = settings;
    m_path = path;
    CVFile file;
    if (path.IsEmpty() || !file.Open(path, CVFile::modeRead | CVFile::modeBinary)) return 0;
    const long long length = file.GetLength();
    unsigned char head[kSysConfigHeaderBytes];
    unsigned char record[kSysConfigRecordBytes];
    if (length == kSysConfigFileBytes && file.Read(head, sizeof(head)) == sizeof(head) &&
        ReadLE32(head + 8) == kSysConfigFileMagic && file.Read(record, sizeof(record)) == sizeof(record)) {
        std::memcpy(m_record, record, sizeof(record));
        file.Close();
        m_failedWrites = 0;
        InitOldDataForAndroid();
        SetConfigKey("firststart", 0);
        // A store that took nothing keeps the file for the next start.
        if (m_failedWrites != 0) return 0;
        CVFile::Remove(path);
        return 1;
    }
    if (length < 0 || length > kSysConfigMaxJsonBytes) {
        file.Close();
        CVFile::Rename(path, path + ".bad");
        return 0;
    }
    char* text = static_cast<char*>(VALLOC(static_cast<size_t>(length) + 1));
    if (!text) return 0;
    file.Seek(0, CVFile::begin);
    const bool read = file.Read(text, static_cast<unsigned int>(length)) == static_cast<unsigned int>(length);
    text[read ? length : 0] = 0;
    file.Close();
    if (!read) {
        VFREE(text);
        return 0;
    }
    cJSON* doc = cJSON_Parse(text, 1);
    VFREE(text);
    if (!doc || !cJSON_IsObject(doc)) {
        if (doc) cJSON_Delete(doc);
        CVFile::Rename(path, path + ".bad");
        return 0;
    }
    if (m_pDocument) cJSON_Delete(m_pDocument);
    m_pDocument = doc;
    m_failedWrites = 0;
    InitOldDataFromJson();
    SetConfigKey("firststart", 0);
    if (m_failedWrites != 0) return 0;
    CVFile::Remove(path);
    return 1;
}

int CSysConfigMan::InitOldDataForAndroid() {
    if (m_pDocument) cJSON_Delete(m_pDocument);
    m_pDocument = cJSON_CreateObject();
    const int failedBefore = m_failedWrites;
    struct Field {
        const char* key;
        int offset;
        char kind;  // i int, u unsigned, s text of n bytes
        int n;
    };
    const Field fields[] = {
        {"locationType", 0, 'i', 0},
        {"comNum", 4, 'i', 0},
        {"bund", 8, 'i', 0},
        {"x", 12, 'i', 0},
        {"y", 16, 'i', 0},
        {"level", 20, 'i', 0},
        {"cityid", 40, 'i', 0},
        {"flaxsend", 44, 'u', 0},
        {"flaxrecv", 48, 'u', 0},
        {"flaxsave", 52, 'u', 0},
        {"flaxnowifi", 56, 'u', 0},
        {"month", 60, 'u', 0},
        {"firststart", 64, 'i', 0},
        {"appupdate", 68, 'i', 0},
        {"verno", 72, 's', kVernoBytes},
        {"comvermax", 92, 'i', 0},
        {"comvermid", 96, 'i', 0},
        {"comvermin", 100, 'i', 0},
        {"trafficopen", 104, 'i', 0},
        {"flsopen", 108, 'i', 0},
        {"favopen", 112, 'i', 0},
        {"hotkeyopen", 116, 'i', 0},
        {"hotkeypos", 120, 'i', 0},
        {"hotkeyclspos", 124, 'i', 0},
        {"albright", 128, 'i', 0},
        {"exitstatus", 140, 'i', 0},
        {"cityname", 152, 's', kMaxCityNameBytes},
        {"level", 20, 'i', 0},
        {"rotation", 24, 'i', 0},
        {"overlook", 28, 'i', 0},
        {"mapmode", 36, 'i', 0},
    };
    for (const Field& f : fields) {
        if (f.kind == 'i') {
            SetConfigKey(f.key, static_cast<int>(RecordInt(f.offset)));
        } else if (f.kind == 'u') {
            SetConfigKey(f.key, static_cast<unsigned int>(RecordInt(f.offset)));
        } else {
            // An empty text is no value to keep.
            const CVString text = RecordText(f.offset, f.n);
            if (!text.IsEmpty()) SetConfigKey(f.key, text);
        }
    }
    return m_failedWrites == failedBefore ? 1 : 0;
}

int CSysConfigMan::InitOldDataFromJson() {
    const int failedBefore = m_failedWrites;
    auto intOr = [this](const char* key, int fallback) {
        int v = fallback;
        GetConfigKey(key, v);
        return v;
    };
    auto copyInt = [this, &intOr](const char* key, int fallback) { SetConfigKey(key, intOr(key, fallback)); };
    auto copyUnsigned = [this](const char* key, unsigned int fallback) {
        unsigned int v = fallback;
        GetConfigKey(key, v);
        SetConfigKey(key, v);
    };
    auto copyIntIfPresent = [this](const char* key) {
        int v = 0;
        if (GetConfigKey(key, v)) SetConfigKey(key, v);
    };
    auto copyUnsignedIfPresent = [this](const char* key) {
        unsigned int v = 0;
        if (GetConfigKey(key, v)) SetConfigKey(key, v);
    };

    copyInt("locationType", 2);
    copyInt("comNum", 1);
    copyInt("bund", 4800);
    const cJSON* center = Item(m_pDocument, "center");
    int x = 0, y = 0;
    if (center && cJSON_IsObject(center) && DocNumber(center, "x", x) && DocNumber(center, "y", y)) {
        SetConfigKey("x", x);
        SetConfigKey("y", y);
    }
    const int f = intOr("floataccuracy", kDefaultFloatAccuracy);
    SetConfigKey("floataccuracy", f);
    const float divisor = static_cast<float>(Accuracy(f));
    float level = 4000.0f;
    GetConfigKey("level", level);
    SetConfigKey("level", level / divisor);
    SetConfigKey("rotation", static_cast<float>(intOr("rotation", 0)) / divisor);
    SetConfigKey("overlook", static_cast<float>(intOr("overlook", 0)) / divisor);
    copyInt("mapmode", 0);
    copyInt("cityid", 131);
    copyUnsigned("flaxsend", static_cast<unsigned int>(RecordInt(44)));
    copyUnsigned("flaxrecv", static_cast<unsigned int>(RecordInt(48)));
    copyUnsigned("flaxsave", static_cast<unsigned int>(RecordInt(52)));
    copyUnsigned("flaxnowifi", static_cast<unsigned int>(RecordInt(56)));
    copyInt("month", 0);
    SetConfigKey("firststart", 0);
    copyInt("appupdate", RecordInt(68));
    CVString text;
    if (GetConfigKey("verno", text) && !text.IsEmpty()) SetConfigKey("verno", text);
    copyInt("comvermax", RecordInt(92));
    copyInt("comvermid", RecordInt(96));
    copyInt("comvermin", RecordInt(100));
    copyInt("trafficopen", 0);
    copyInt("satefficopen", 0);
    copyInt("favopen", 1);
    copyInt("hotkeyopen", 0);
    copyInt("hotkeypos", 0);
    copyInt("hotkeyclspos", 0);
    copyInt("albright", 0);
    copyInt("exitstatus", 0);
    const cJSON* name = Item(m_pDocument, "cityname");
    if (name && cJSON_IsString(name) && name->valuestring && name->valuestring[0]) {
        const size_t bytes = std::strlen(name->valuestring);
        SetConfigKey("cityname",
                     SysConfigBytesText(name->valuestring, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes)));
    }
    text.Empty();
    if (GetConfigKey("versioncheck", text) && !text.IsEmpty()) SetConfigKey("versioncheck", text);
    copyIntIfPresent("tutorial");
    copyIntIfPresent("guidepage");
    copyIntIfPresent("automatic3d");
    int hand3d = 0;
    if (!GetConfigKey("hand3d", hand3d)) {
        int automatic = 0;
        if (GetConfigKey("automatic3d", automatic)) hand3d = automatic == 1 ? 0 : 1;
    }
    SetConfigKey("hand3d", hand3d);
    copyIntIfPresent("costalert");
    copyUnsignedIfPresent("lastdelsatetime");
    copyIntIfPresent("deleteoldofflinedata");
    copyUnsignedIfPresent("offlineVersionTime");
    copyUnsignedIfPresent("lastOfflineTipTime");
    copyIntIfPresent("ResPackVersion");
    // The account name and its sign-in token stay behind: a plain settings
    // file is no place for them.
    copyIntIfPresent("placetemplate");
    copyIntIfPresent("tipClickLoactionButton");
    copyInt("mapitsroute", 1);
    SetConfigKey("salepush", 1);
    return m_failedWrites == failedBefore ? 1 : 0;
}

int CSysConfigMan::InitJSonWithDefault() {
    const struct {
        const char* key;
        int value;
    } before[] = {
        {"locationType", 2}, {"comNum", 1},   {"bund", 4800},    {"cityid", 131},   {"flaxsend", 0},
        {"flaxrecv", 0},     {"flaxsave", 0}, {"flaxnowifi", 0}, {"firststart", 1}, {"appupdate", 0},
    };
    for (const auto& d : before) SetConfigKey(d.key, d.value);
    CVString verno;
    verno.Format("%d.%d.%d", 5, 3, 0);
    SetConfigKey("verno", verno);
    const struct {
        const char* key;
        int value;
    } after[] = {
        {"comvermax", 5},    {"comvermid", 3},   {"comvermin", 0},  {"trafficopen", 0},
        {"flsopen", 1},      {"favopen", 1},     {"hotkeyopen", 0}, {"hotkeypos", 0},
        {"hotkeyclspos", 0}, {"olmapsdcard", 1}, {"albright", 0},   {"exitstatus", 88},
    };
    for (const auto& d : after) SetConfigKey(d.key, d.value);
    SetConfigKey("cityname", SysConfigDefaultCityName());
    SetConfigKey("rotation", 0);
    SetConfigKey("overlook", 0);
    return 1;
}

int CSysConfigMan::SaveSysConfigMan() {
    if (!m_pDocument || m_path.IsEmpty()) return 0;
    char* text = cJSON_Print(m_pDocument);
    if (!text) return 0;
    const size_t length = std::strlen(text);
    CVFile file;
    int ok = 0;
    if (length <= UINT_MAX && file.Open(m_path, CVFile::modeCreate | CVFile::modeBinary)) {
        ok = file.Write(text, static_cast<unsigned int>(length)) == length && file.Flush() ? 1 : 0;
        file.Close();
    }
    cJSON_free(text);
    return ok;
}

int CSysConfigMan::ResetSysConfigMan() {
    InitJSonWithDefault();
    return SaveSysConfigMan();
}

int CSysConfigMan::GetConfigKey(const char* key, int& out) const { return DocNumber(m_pDocument, key, out); }
int CSysConfigMan::GetConfigKey(const char* key, unsigned int& out) const { return DocNumber(m_pDocument, key, out); }
int CSysConfigMan::GetConfigKey(const char* key, unsigned short& out) const { return DocNumber(m_pDocument, key, out); }
int CSysConfigMan::GetConfigKey(const char* key, float& out) const { return DocNumber(m_pDocument, key, out); }
int CSysConfigMan::GetConfigKey(const char* key, double& out) const { return DocNumber(m_pDocument, key, out); }
int CSysConfigMan::GetConfigKey(const char* key, CVString& out) const {
    const cJSON* item = Item(m_pDocument, key);
    if (!item || !cJSON_IsString(item) || !item->valuestring) return 0;
    out = CVString(item->valuestring);
    return 1;
}

namespace {

template <class T>
int Put(IVSysConfigInterface* settings, const char* key, T value, int& failed) {
    const int r = settings ? settings->SetKey(CVString(key), value) : 0;
    if (!r) ++failed;
    return r;
}

}  // namespace

int CSysConfigMan::SetConfigKey(const char* key, int value) { return Put(m_pSettings, key, value, m_failedWrites); }
int CSysConfigMan::SetConfigKey(const char* key, unsigned int value) {
    return Put(m_pSettings, key, value, m_failedWrites);
}
int CSysConfigMan::SetConfigKey(const char* key, unsigned short value) {
    return Put(m_pSettings, key, value, m_failedWrites);
}
int CSysConfigMan::SetConfigKey(const char* key, float value) { return Put(m_pSettings, key, value, m_failedWrites); }
int CSysConfigMan::SetConfigKey(const char* key, double value) { return Put(m_pSettings, key, value, m_failedWrites); }
int CSysConfigMan::SetConfigKey(const char* key, const CVString& value) {
    return Put<const CVString&>(m_pSettings, key, value, m_failedWrites);
}

template <class T>
int CSysConfigMan::ReadKey(const char* key, T& out) const {
    if (m_pSettings && m_pSettings->GetKey(CVString(key), out)) return 1;
    return GetConfigKey(key, out);
}

template <class T>
T CSysConfigMan::ReadOr(const char* key, T fallback) const {
    T v = fallback;
    ReadKey(key, v);
    return v;
}

int CSysConfigMan::ReadText(const char* key, CVString& out) const {
    if (m_pSettings && m_pSettings->GetKey(CVString(key), out)) return 1;
    const cJSON* item = Item(m_pDocument, key);
    if (!item || !cJSON_IsString(item) || !item->valuestring) return 0;
    const size_t bytes = std::strlen(item->valuestring);
    out = SysConfigBytesText(item->valuestring, static_cast<int>(bytes > INT_MAX ? INT_MAX : bytes));
    return 1;
}

int CSysConfigMan::SetExitBit(int bit, int value) {
    const int word = GetExitStatus();
    const int mask = 1 << bit;
    const int next = value ? (word | mask) : (word & ~mask);
    if (next == word) return 1;
    return SetConfigKey("exitstatus", next);
}

int CSysConfigMan::SetRouteAlertOpen(int /*open*/) { return 1; }
int CSysConfigMan::GetRouteAlertOpen(int& open) {
    open = 1;
    return 1;
}
int CSysConfigMan::GetKeySuggestionStatus() { return 1; }
int CSysConfigMan::SetKeySuggestionStatus(int status) {
    SetExitBit(kBitKeySuggestion, status);
    return 1;
}

int CSysConfigMan::GetCurHotKeyInfo(int& open, int& pos, int& closePos) {
    open = 0;
    pos = 0;
    closePos = 0;
    ReadKey("hotkeyopen", open);
    ReadKey("hotkeypos", pos);
    return ReadKey("hotkeyclspos", closePos);
}
int CSysConfigMan::SetCurHotKeyInfo(int /*open*/, int pos, int closePos) {
    SetConfigKey("hotkeypos", pos);
    return SetConfigKey("hotkeyclspos", closePos);
}
int CSysConfigMan::SetHotKeyOpen(int open) { return SetConfigKey("hotkeyopen", open); }

int CSysConfigMan::GetCommondVersion(int& major, int& middle, int& minor) {
    major = 5;
    middle = 3;
    minor = 0;
    ReadKey("comvermax", major);
    ReadKey("comvermid", middle);
    return ReadKey("comvermin", minor);
}
int CSysConfigMan::SetCommondVersion(int major, int middle, int minor) {
    SetConfigKey("comvermax", major);
    SetConfigKey("comvermid", middle);
    return SetConfigKey("comvermin", minor);
}

int CSysConfigMan::GetRTTrafficOpen(int& open) {
    open = ReadOr("trafficopen", 0);
    return 1;
}
int CSysConfigMan::SetRTTrafficOpen(int open) { return SetConfigKey("trafficopen", open); }
int CSysConfigMan::GetFLSOpen(int& open) {
    open = ReadOr("flsopen", 1);
    return 1;
}
int CSysConfigMan::SetFLSOpen(int open) { return SetConfigKey("flsopen", open); }
int CSysConfigMan::GetFavorOpen(int& open) {
    open = ReadOr("favopen", 1);
    return 1;
}
int CSysConfigMan::SetFavorOpen(int open) { return SetConfigKey("favopen", open); }
int CSysConfigMan::GetAlBright(int& bright) {
    bright = ReadOr("albright", 0);
    return 1;
}
int CSysConfigMan::SetAlBright(int bright) { return SetConfigKey("albright", bright); }
int CSysConfigMan::GetMapCacheAutoUpdate(int& update) {
    update = ReadOr("cacheautoupdate", 0);
    return 1;
}
int CSysConfigMan::SetMapCacheAutoUpdate(int update) { return SetConfigKey("cacheautoupdate", update); }
int CSysConfigMan::GetLocationType() { return ReadOr("locationType", 2); }
int CSysConfigMan::SetLocationType(ELOCATIONTYPE type) {
    SetConfigKey("locationType", static_cast<int>(type));
    return 1;
}

int CSysConfigMan::GetComStatus(int* comNum, unsigned long* bund) {
    if (comNum) *comNum = ReadOr("comNum", 1);
    if (bund) *bund = static_cast<unsigned long>(static_cast<unsigned int>(ReadOr("bund", 4800)));
    return 1;
}
int CSysConfigMan::SetComStatus(int comNum, int bund) {
    SetConfigKey("comNum", comNum);
    SetConfigKey("bund", bund);
    return 1;
}

int CSysConfigMan::GetSateLayerOpen(int& open) {
    open = ReadOr("satefficopen", 0);
    return 1;
}
int CSysConfigMan::SetSateLayerOpen(int open) { return SetConfigKey("satefficopen", open); }

int CSysConfigMan::GetExitStatus() { return ReadOr("exitstatus", 0); }
int CSysConfigMan::SetExitStatus(int status) {
    SetConfigKey("exitstatus", status);
    return 1;
}
int CSysConfigMan::GetITSStatus() { return (GetExitStatus() >> kBitITS) & 1; }
int CSysConfigMan::SetITSStatus(int status) {
    SetExitBit(kBitITS, status);
    return 1;
}
int CSysConfigMan::GetDeclareShow() { return (GetExitStatus() >> kBitDeclare) & 1; }
int CSysConfigMan::SetDeclareShow(int show) {
    SetExitBit(kBitDeclare, show);
    return 1;
}
int CSysConfigMan::GetCompassIsEnable() { return (GetExitStatus() >> kBitCompass) & 1; }
int CSysConfigMan::SetCompassEnable(int enable) {
    const int word = GetExitStatus();
    if (((word >> kBitCompass) & 1) == (enable ? 1 : 0)) return word;
    return SetExitBit(kBitCompass, enable);
}

int CSysConfigMan::GetCurrentCityInfo(int& cityId, int& f0, int& f1, int& f2, char* name, int size) {
    cityId = ReadOr("cityid", 131);
    if (cityId < 1) {
        cityId = 131;
        f0 = f1 = f2 = 1;
        if (name && size > 4) {
            std::memcpy(name, kBeijing, sizeof(kBeijing));
            name[sizeof(kBeijing)] = 0;
        }
        return 1;
    }
    const int word = GetExitStatus();
    f0 = word & 1;
    f1 = (word >> 1) & 1;
    f2 = (word >> 2) & 1;
    CVString text;
    if (!name || size < 1 || !ReadText("cityname", text)) return 1;
    const int units = text.GetLength();
    bool bytes = true;
    for (int i = 0; i < units && bytes; ++i) bytes = text[i] <= 0xff;
    if (bytes) {
        if (units < size) {
            for (int i = 0; i < units; ++i) name[i] = static_cast<char>(text[i]);
            name[units] = 0;
        }
        return 1;
    }
    // A name a host wrote as text: its UTF-8 bytes.
    const int need = CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    if (need > 0 && need < size) CVCMMap::UnicodeToUtf8(text, name, size);
    return 1;
}

int CSysConfigMan::SetCurrentCityInfo(int cityId, int f0, int f1, int f2, const char* name) {
    int ok = SetConfigKey("cityid", cityId);
    int word = GetExitStatus() & ~7;
    word |= (f0 ? 1 : 0) | (f1 ? 2 : 0) | (f2 ? 4 : 0);
    ok = SetConfigKey("exitstatus", word) && ok;
    if (name) {
        const void* end = std::memchr(name, 0, kMaxCityNameBytes);
        if (end && end != name) {
            const int n = static_cast<int>(static_cast<const char*>(end) - name);
            ok = SetConfigKey("cityname", SysConfigBytesText(name, n)) && ok;
        }
    }
    return ok ? 1 : 0;
}

int CSysConfigMan::GetFlaxTotalNoWifi(unsigned int& total) {
    total = ReadOr("flaxnowifi", 0u);
    return 1;
}
int CSysConfigMan::SetFlaxTotalNoWifi(unsigned int total) { return SetConfigKey("flaxnowifi", total); }
int CSysConfigMan::GetFlaxTotal(unsigned int& send, unsigned int& recv) {
    send = ReadOr("flaxsend", 0u);
    recv = ReadOr("flaxrecv", 0u);
    return 1;
}
int CSysConfigMan::SetFlaxTotal(unsigned int send, unsigned int recv) {
    SetConfigKey("flaxsend", send);
    SetConfigKey("flaxrecv", recv);
    return 1;
}
unsigned int CSysConfigMan::GetSaveFlax() { return ReadOr("flaxsave", 0u); }
int CSysConfigMan::SetSaveFlax(unsigned int save) { return SetConfigKey("flaxsave", save); }

int CSysConfigMan::SetDataCostAlertFlag(int flag) { return SetConfigKey("costalert", flag); }
int CSysConfigMan::GetDataCostAlertFlag() {
    SetConfigKey("costalert", 1);
    return 1;
}
int CSysConfigMan::SetClrSateCacheTime(unsigned int time) { return SetConfigKey("lastdelsatetime", time); }
int CSysConfigMan::GetClrSateCacheTime(unsigned int& time) {
    time = 0;
    return SetConfigKey("lastdelsatetime", 0u);
}

int CSysConfigMan::GetMapStates(_VPoint& point, float& level, float& rotation, float& overlook, int& mapMode) {
    // The store keeps plain values; the old document its numbers times its accuracy.
    const float f = static_cast<float>(Accuracy(ReadOr("floataccuracy", kDefaultFloatAccuracy)));
    auto plainOrDoc = [this, f](const char* key, float docDefault) {
        float v = 0;
        if (m_pSettings && m_pSettings->GetKey(CVString(key), v)) {
            int asInt = 0;
            if (LooksLikeInt(v) && m_pSettings->GetKey(CVString(key), asInt)) v = static_cast<float>(asInt);
            return v;
        }
        float doc = docDefault;
        GetConfigKey(key, doc);
        return doc / f;
    };
    point = kDefaultCenter;
    int x = 0, y = 0;
    const cJSON* center = Item(m_pDocument, "center");
    if (m_pSettings && m_pSettings->GetKey(CVString("x"), x) && m_pSettings->GetKey(CVString("y"), y)) {
        point.x = x;
        point.y = y;
    } else if (center && cJSON_IsObject(center) && DocNumber(center, "x", x) && DocNumber(center, "y", y)) {
        point.x = x;
        point.y = y;
    }
    level = plainOrDoc("level", 4000.0f);
    rotation = plainOrDoc("rotation", 0.0f);
    overlook = plainOrDoc("overlook", 0.0f);
    if (!m_pSettings || !m_pSettings->GetKey(CVString("mapmode"), mapMode)) {
        int doc = 0;
        GetConfigKey("mapmode", doc);
        mapMode = doc / static_cast<int>(f);
    }
    return 1;
}

int CSysConfigMan::SetMapStates(_VPoint point, float level, float rotation, float overlook, int mapMode) {
    if (!m_pDocument) m_pDocument = cJSON_CreateObject();
    if (m_pDocument) {
        cJSON* center = cJSON_GetObjectItem(m_pDocument, "center");
        if (center && cJSON_IsObject(center)) {
            cJSON_DeleteItemFromObjectCaseSensitive(center, "x");
            cJSON_DeleteItemFromObjectCaseSensitive(center, "y");
            cJSON_AddNumberToObject(center, "x", point.x);
            cJSON_AddNumberToObject(center, "y", point.y);
        } else {
            if (center) cJSON_DeleteItemFromObjectCaseSensitive(m_pDocument, "center");
            center = cJSON_AddObjectToObject(m_pDocument, "center");
            if (center) {
                cJSON_AddNumberToObject(center, "x", point.x);
                cJSON_AddNumberToObject(center, "y", point.y);
            }
        }
    }
    SetConfigKey("x", point.x);
    SetConfigKey("y", point.y);
    SetConfigKey("level", level);
    SetConfigKey("rotation", rotation);
    SetConfigKey("overlook", overlook);
    SetConfigKey("mapmode", mapMode);
    return 1;
}

}  // namespace _tavmo_framework
