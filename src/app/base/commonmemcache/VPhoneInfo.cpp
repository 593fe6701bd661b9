// The query-string tail, the parameter bundle and the device summary of the
// parameter cache.
#include <cstdio>
#include <cstring>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVMutexLock;

namespace {

// One pair of a query-string form: a parameter by key, or a computed part.
enum Part { kKey, kZquid, kC3, kVer, kScreen, kDpi, kOptional };
struct Item {
    Part part;
    const char* key;
};

const Item kFullPlain[] = {
    {kKey, "mb"},   {kKey, "os"},      {kKey, "sv"},       {kKey, "net"},     {kKey, "cpu"},        {kKey, "resid"},
    {kKey, "cuid"}, {kZquid, nullptr}, {kC3, nullptr},     {kKey, "channel"}, {kKey, "oem"},        {kKey, "ndid"},
    {kKey, "gid"},  {kVer, nullptr},   {kScreen, nullptr}, {kDpi, nullptr},   {kOptional, nullptr},
};
const Item kFullEncoded[] = {
    {kKey, "mb"},   {kKey, "os"},       {kKey, "sv"},    {kKey, "net"},     {kKey, "cpu"},        {kKey, "resid"},
    {kKey, "cuid"}, {kZquid, nullptr},  {kC3, nullptr},  {kKey, "channel"}, {kKey, "oem"},        {kKey, "ndid"},
    {kKey, "gid"},  {kScreen, nullptr}, {kDpi, nullptr}, {kVer, nullptr},   {kOptional, nullptr},
};
const Item kShortPlain[] = {
    {kKey, "abtest"},  {kKey, "ai_mode"}, {kKey, "sub_ai_mode"}, {kKey, "op_activity"}, {kKey, "sesid"},
    {kKey, "os"},      {kKey, "sv"},      {kKey, "net"},         {kKey, "resid"},       {kKey, "cuid"},
    {kZquid, nullptr}, {kC3, nullptr},    {kKey, "channel"},     {kKey, "oem"},         {kKey, "ndid"},
    {kKey, "gid"},     {kVer, nullptr},
};
const Item kShortEncoded[] = {
    {kKey, "op_activity"}, {kKey, "abtest"}, {kKey, "ai_mode"}, {kKey, "sub_ai_mode"}, {kKey, "sesid"},
    {kKey, "os"},          {kKey, "sv"},     {kKey, "net"},     {kKey, "resid"},       {kKey, "cuid"},
    {kZquid, nullptr},     {kC3, nullptr},   {kKey, "channel"}, {kKey, "oem"},         {kKey, "ndid"},
    {kKey, "gid"},         {kVer, nullptr},
};

// Keys of the optional part, written only when set (any kind).
const char* const kOptionalKeys[] = {"pcn",      "appid", "duid", "rolde",  "co",      "cpu_abi",     "phonebrand",
                                     "patchver", "isart", "zid",  "abtest", "ai_mode", "sub_ai_mode", "op_activity"};

// Keys of the bundle form, after its computed values.
const char* const kBundleFull[] = {
    "abtest",  "ai_mode",    "sub_ai_mode", "op_activity", "sesid",   "mb",    "os",   "sv",    "net",
    "cpu",     "glr",        "glv",         "resid",       "channel", "oem",   "cuid", "rolde", "co",
    "cpu_abi", "phonebrand", "patchver",    "isart",       "zid",     "zquid", "ndid", "gid"};
const char* const kBundleShort[] = {"abtest", "ai_mode", "sub_ai_mode", "op_activity", "sesid",    "os",
                                    "sv",     "net",     "resid",       "channel",     "oem",      "cuid",
                                    "rolde",  "co",      "cpu_abi",     "phonebrand",  "patchver", "isart",
                                    "zid",    "zquid",   "ndid",        "gid"};

// Room for "&ctm=" and the time.
const int kCtmUnits = 48;

CVString Value(const CVBundle& p, const char* key) {
    return CVCommonMemCacheEngine::GetSafeBundleString(p, CVString(key));
}

CVString Encoded(const CVString& v, bool encode) { return encode && !v.IsEmpty() ? CVCMMap::UrlEncode(v) : v; }

void AppendPair(CVString& s, const char* key, const CVString& value) {
    s += '&';
    s += key;
    s += '=';
    s += value;
}

CVString Pair(int a, int b) {
    CVString s;
    s.Format("(%d,%d)", a, b);
    return s;
}

// The parts every form shares, computed once per rebuild (plain values).
struct Computed {
    CVString zquid;  // enciphered
    CVString screen;
    CVString dpi;
};

template <size_t N>
CVString BuildForm(const Item (&items)[N], bool encode, const CVBundle& p, const Computed& c) {
    CVString s;
    for (const Item& item : items) {
        switch (item.part) {
            case kKey:
                AppendPair(s, item.key, Encoded(Value(p, item.key), encode));
                break;
            case kZquid:
                AppendPair(s, "zquid", Encoded(c.zquid, encode));
                break;
            case kC3:
                if (p.ContainsKey(CVString("c3_aid"))) AppendPair(s, "c3_aid", Encoded(Value(p, "c3_aid"), encode));
                break;
            case kVer:
                s += "&ver=1";
                break;
            case kScreen:
                AppendPair(s, "screen", Encoded(c.screen, encode));
                break;
            case kDpi:
                AppendPair(s, "dpi", Encoded(c.dpi, encode));
                break;
            case kOptional:
                for (const char* key : kOptionalKeys) {
                    if (p.ContainsKey(CVString(key))) AppendPair(s, key, Encoded(Value(p, key), encode));
                }
                if (p.GetString(CVString("sesid"))) AppendPair(s, "sesid", Encoded(Value(p, "sesid"), encode));
                break;
        }
    }
    return s;
}

// "&ctm=" and the clock as seconds with six decimals, as UTF-16 with a NUL.
void FormatCtm(unsigned short (&out)[kCtmUnits]) {
    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    unsigned long long m = static_cast<unsigned long long>(secs) * 1000ULL + ms;
    double ctm = static_cast<double>(m / 1000) + static_cast<double>(m % 1000) / 1000.0;
    char text[kCtmUnits];
    int n = std::snprintf(text, sizeof(text), "&ctm=%f", ctm);
    if (n < 0 || n >= kCtmUnits) n = 0;
    for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(text[i]);
    out[n] = 0;
}

CVString CtmValue() {
    unsigned short ctm[kCtmUnits];
    FormatCtm(ctm);
    return CVString(ctm + 5);  // past "&ctm="
}

// A CVMem block freed on scope exit.
class Block {
public:
    explicit Block(size_t bytes) : m_p(static_cast<char*>(VALLOC(bytes))) {}
    ~Block() { VFREE(m_p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    char* get() const { return m_p; }

private:
    char* m_p;
};

}  // namespace

int CVCommonMemCacheEngine::RebuildLocked() {
    const CVBundle& p = m_bundle;
    Computed c;
    CVString zquid = Value(p, "zquid");
    if (!zquid.IsEmpty() && !EnCrypt(zquid, c.zquid, CVString("zquid"))) return 0;
    c.screen = Pair(p.GetInt(CVString("screen_x")), p.GetInt(CVString("screen_y")));
    c.dpi = Pair(p.GetInt(CVString("dpi_x")), p.GetInt(CVString("dpi_y")));
    m_strFullPlain = BuildForm(kFullPlain, false, p, c);
    m_strFullEncoded = BuildForm(kFullEncoded, true, p, c);
    m_strShortPlain = BuildForm(kShortPlain, false, p, c);
    m_strShortEncoded = BuildForm(kShortEncoded, true, p, c);
    // Rebuilt with the rest: a token that was removed is not sent again.
    m_strToken.Empty();
    const CVString token("token");
    if (p.ContainsKey(token)) m_strToken = "&token=" + CVCMMap::UrlEncode(GetSafeBundleString(p, token));
    m_bChanged = 0;
    return 1;
}

int CVCommonMemCacheEngine::GetPhoneInfoUrl(CVString& out, int urlEncode, int shortForm, int) {
    CVString result;
    {
        CVMutexLock lock(m_mutex);
        if ((m_strFullPlain.IsEmpty() || m_bChanged) && !RebuildLocked()) return 0;
        const CVString* base;
        const CVString* tail = nullptr;
        if (shortForm) {
            base = urlEncode ? &m_strShortEncoded : &m_strShortPlain;
        } else {
            base = urlEncode ? &m_strFullEncoded : &m_strFullPlain;
            tail = &m_strToken;
        }
        // One block with room for the time, which is added after the lock.
        int baseLen = base->GetLength(), tailLen = tail ? tail->GetLength() : 0;
        unsigned short* buf = result.GetBuffer(baseLen + tailLen + kCtmUnits);
        if (!buf) return 0;
        std::memcpy(buf, base->GetCStr(), static_cast<size_t>(baseLen) * sizeof(unsigned short));
        if (tailLen) std::memcpy(buf + baseLen, tail->GetCStr(), static_cast<size_t>(tailLen) * sizeof(unsigned short));
        result.ReleaseBuffer(baseLen + tailLen);
    }
    unsigned short ctm[kCtmUnits];
    FormatCtm(ctm);
    result += ctm;
    out = std::move(result);
    return 1;
}

int CVCommonMemCacheEngine::GetPhoneInfoBundle(CVBundle& out, int urlEncode, int shortForm) {
    CVBundle p;
    {
        CVMutexLock lock(m_mutex);
        p = m_bundle;
    }
    const bool encode = urlEncode != 0;
    auto put = [&](const char* key) { out.SetString(CVString(key), Encoded(Value(p, key), encode)); };
    if (!shortForm) {
        out.SetString(CVString("screen"), Pair(p.GetInt(CVString("screen_x")), p.GetInt(CVString("screen_y"))));
        out.SetString(CVString("dpi"), Pair(p.GetInt(CVString("dpi_x")), p.GetInt(CVString("dpi_y"))));
        out.SetString(CVString("ver"), CVString("1"));
        for (const char* key : kBundleFull) put(key);
    } else {
        out.SetString(CVString("ver"), CVString("1"));
        for (const char* key : kBundleShort) put(key);
    }
    if (p.ContainsKey(CVString("c3_aid"))) put("c3_aid");
    out.SetString(CVString("ctm"), CtmValue());
    return 1;
}

int CVCommonMemCacheEngine::GetSataInfo(CVString& out, int withLocation, CVPoint location) {
    CVString s;
    {
        CVMutexLock lock(m_mutex);
        s = "mb:" + Encoded(Value(m_bundle, "mb"), true);
        s += "|os:" + Encoded(Value(m_bundle, "os"), true);
        s += "|sv:" + Encoded(Value(m_bundle, "sv"), true);
        s += "|cuid:" + Encoded(Value(m_bundle, "cuid"), true);
    }
    if (withLocation) s += "|loc=" + CVCMMap::UrlEncode(Pair(location.x, location.y));
    CVString scrambled;
    if (!Md5AndBase64Encode(s, scrambled)) return 0;
    return CharacterReplace(scrambled, out);
}

int CVCommonMemCacheEngine::CharacterReplace(const CVString& in, CVString& out) {
    if (in.IsEmpty()) return 1;
    out = in;
    for (int i = 0; i < out.GetLength(); ++i) {
        unsigned short ch = out.GetAt(i);
        if (ch >= '0' && ch <= '9') {
            ch = static_cast<unsigned short>('0' + (ch - '0' + 5) % 10);
        } else if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<unsigned short>(ch - 'A' + 'a');
        } else if (ch >= 'a' && ch <= 'z') {
            ch = static_cast<unsigned short>(ch - 'a' + 'A');
        }
        out.SetAt(i, ch);
    }
    return 1;
}

int Md5AndBase64Encode(const CVString& in, CVString& out) {
    const unsigned codePage = CVCMMap::kCodePageSystem;
    int bytes = CVCMMap::WideCharToMultiByte(codePage, in.GetCStr(), in.GetLength(), nullptr, 0);
    if (bytes <= 0 || bytes >= 0x7FFFFFFF) return 0;
    Block text(static_cast<size_t>(bytes) + 1);
    if (!text.get()) return 0;
    if (CVCMMap::WideCharToMultiByte(codePage, in.GetCStr(), in.GetLength(), text.get(), bytes) != bytes) return 0;
    text.get()[bytes] = 0;

    unsigned char digest[33] = {0};
    _tavmo_vi::MD5().MD5Check(digest, reinterpret_cast<const unsigned char*>(text.get()),
                              static_cast<unsigned int>(bytes));
    if (std::strlen(reinterpret_cast<const char*>(digest)) != 32) return 0;

    int b64 = encode(nullptr, text.get(), bytes, 0);
    if (b64 <= 0) return 0;
    Block base64(static_cast<size_t>(b64) + 1);
    if (!base64.get() || encode(base64.get(), text.get(), bytes, 0) != b64) return 0;

    // The 11th to 20th digest characters.
    CVString result(base64.get(), b64);
    result += CVString(reinterpret_cast<const char*>(digest) + 10, 10);
    if (result.GetLength() != b64 + 10) return 0;
    out = std::move(result);
    return 1;
}

}  // namespace _tavmo_framework
