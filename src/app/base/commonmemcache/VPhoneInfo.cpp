// The query-string tail, the parameter bundle and the device summary of the
// parameter cache.
#include <algorithm>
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

namespace {

// What the query forms write: the parameters they read, then the parts
// computed at each rebuild.
enum Field {
    fMb,
    fOs,
    fSv,
    fNet,
    fCpu,
    fResid,
    fCuid,
    fChannel,
    fOem,
    fNdid,
    fGid,
    fAbtest,
    fAiMode,
    fSubAiMode,
    fOpActivity,
    fSesid,
    fPcn,
    fAppid,
    fDuid,
    fRolde,
    fCo,
    fCpuAbi,
    fPhonebrand,
    fPatchver,
    fIsart,
    fZid,
    fC3Aid,
    kParamCount,
    fZquid = kParamCount,  // the enciphered "zquid"
    fScreen,
    fDpi,
    kFieldCount
};
const char* const kFieldNames[kFieldCount] = {
    "mb",  "os",      "sv",         "net",         "cpu",         "resid", "cuid",   "channel", "oem",    "ndid",
    "gid", "abtest",  "ai_mode",    "sub_ai_mode", "op_activity", "sesid", "pcn",    "appid",   "duid",   "rolde",
    "co",  "cpu_abi", "phonebrand", "patchver",    "isart",       "zid",   "c3_aid", "zquid",   "screen", "dpi"};

// How a form writes one item: a field always, a field only when its
// parameter is set (any kind), "&ver=1", or the optional part.
enum Mode { kAlways, kIfSet, kVer, kOptional };
struct Item {
    Mode mode;
    Field field;  // read by kAlways and kIfSet
};

const Item kFullPlain[] = {
    {kAlways, fMb},   {kAlways, fOs},    {kAlways, fSv},     {kAlways, fNet},     {kAlways, fCpu},  {kAlways, fResid},
    {kAlways, fCuid}, {kAlways, fZquid}, {kIfSet, fC3Aid},   {kAlways, fChannel}, {kAlways, fOem},  {kAlways, fNdid},
    {kAlways, fGid},  {kVer, fMb},       {kAlways, fScreen}, {kAlways, fDpi},     {kOptional, fMb},
};
const Item kFullEncoded[] = {
    {kAlways, fMb},   {kAlways, fOs},     {kAlways, fSv},   {kAlways, fNet},     {kAlways, fCpu},  {kAlways, fResid},
    {kAlways, fCuid}, {kAlways, fZquid},  {kIfSet, fC3Aid}, {kAlways, fChannel}, {kAlways, fOem},  {kAlways, fNdid},
    {kAlways, fGid},  {kAlways, fScreen}, {kAlways, fDpi},  {kVer, fMb},         {kOptional, fMb},
};
const Item kShortPlain[] = {
    {kAlways, fAbtest}, {kAlways, fAiMode}, {kAlways, fSubAiMode}, {kAlways, fOpActivity}, {kAlways, fSesid},
    {kAlways, fOs},     {kAlways, fSv},     {kAlways, fNet},       {kAlways, fResid},      {kAlways, fCuid},
    {kAlways, fZquid},  {kIfSet, fC3Aid},   {kAlways, fChannel},   {kAlways, fOem},        {kAlways, fNdid},
    {kAlways, fGid},    {kVer, fMb},
};
const Item kShortEncoded[] = {
    {kAlways, fOpActivity}, {kAlways, fAbtest}, {kAlways, fAiMode},  {kAlways, fSubAiMode}, {kAlways, fSesid},
    {kAlways, fOs},         {kAlways, fSv},     {kAlways, fNet},     {kAlways, fResid},     {kAlways, fCuid},
    {kAlways, fZquid},      {kIfSet, fC3Aid},   {kAlways, fChannel}, {kAlways, fOem},       {kAlways, fNdid},
    {kAlways, fGid},        {kVer, fMb},
};

// The optional part, in order: each written when its parameter is set (any
// kind), then "sesid" when it holds a string.
const Field kOptionalFields[] = {fPcn,      fAppid, fDuid, fRolde,  fCo,     fCpuAbi,    fPhonebrand,
                                 fPatchver, fIsart, fZid,  fAbtest, fAiMode, fSubAiMode, fOpActivity};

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

CVString Pair(int a, int b) {
    CVString s;
    s.Format("(%d,%d)", a, b);
    return s;
}

// The parameter names as texts, made once.
const CVString* FieldTexts() {
    static const CVString* texts = [] {
        static CVString t[kFieldCount];
        for (int i = 0; i < kFieldCount; ++i) t[i] = kFieldNames[i];
        return t;
    }();
    return texts;
}

// One field as the forms write it.
struct FieldValue {
    bool set = false;     // the parameter exists (any kind)
    bool string = false;  // ... and holds a string
    CVString plain;
    CVString encoded;
};

// Appends "&", name, "=" and value; ASCII name of fewer than 28 characters.
void AppendPair(CVString& s, const char* name, const CVString& value) {
    unsigned short head[32];
    int n = 0;
    head[n++] = '&';
    for (const char* c = name; *c && n < 30; ++c) head[n++] = static_cast<unsigned char>(*c);
    head[n++] = '=';
    head[n] = 0;
    s += head;
    s += value;
}

template <size_t N>
CVString BuildForm(const Item (&items)[N], bool encode, const FieldValue* fields) {
    static const unsigned short kVerPair[] = {'&', 'v', 'e', 'r', '=', '1', 0};
    CVString s;
    auto write = [&](Field f) { AppendPair(s, kFieldNames[f], encode ? fields[f].encoded : fields[f].plain); };
    for (const Item& item : items) {
        switch (item.mode) {
            case kAlways:
                write(item.field);
                break;
            case kIfSet:
                if (fields[item.field].set) write(item.field);
                break;
            case kVer:
                s += kVerPair;
                break;
            case kOptional:
                for (Field f : kOptionalFields) {
                    if (fields[f].set) write(f);
                }
                if (fields[fSesid].string) write(fSesid);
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
    const CVString* names = FieldTexts();
    FieldValue fields[kFieldCount];
    for (int i = 0; i < kParamCount; ++i) {
        FieldValue& f = fields[i];
        int kind = p.GetType(names[i]);
        f.set = kind != CVBundle::kAbsent;
        f.string = kind == CVBundle::kString;
        if (f.string) f.plain = *p.GetString(names[i]);
    }
    CVString zquid = Value(p, "zquid");
    if (!zquid.IsEmpty() && !EnCrypt(zquid, fields[fZquid].plain, CVString("zquid"))) return 0;
    fields[fScreen].plain = Pair(p.GetInt(CVString("screen_x")), p.GetInt(CVString("screen_y")));
    fields[fDpi].plain = Pair(p.GetInt(CVString("dpi_x")), p.GetInt(CVString("dpi_y")));
    for (FieldValue& f : fields) f.encoded = Encoded(f.plain, true);

    m_strFullPlain = BuildForm(kFullPlain, false, fields);
    m_strFullEncoded = BuildForm(kFullEncoded, true, fields);
    m_strShortPlain = BuildForm(kShortPlain, false, fields);
    m_strShortEncoded = BuildForm(kShortEncoded, true, fields);
    // Rebuilt with the rest: a token that was removed is not sent again.
    m_strToken.Empty();
    const CVString token("token");
    if (p.ContainsKey(token)) m_strToken = "&token=" + CVCMMap::UrlEncode(GetSafeBundleString(p, token));
    int longest = std::max(m_strFullPlain.GetLength(), m_strFullEncoded.GetLength()) + m_strToken.GetLength();
    m_nLongestForm.store(std::max(longest, m_strShortEncoded.GetLength()), std::memory_order_relaxed);
    m_bChanged = 0;
    return 1;
}

int CVCommonMemCacheEngine::GetPhoneInfoUrl(CVString& out, int urlEncode, int shortForm, int) {
    // Allocated before the lock, with room for the time: the lock covers
    // only the copy.
    CVString result;
    if (!result.GetBuffer(m_nLongestForm.load(std::memory_order_relaxed) + kCtmUnits)) return 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if ((m_strFullPlain.IsEmpty() || m_bChanged) && !RebuildLocked()) return 0;
        const CVString* base;
        const CVString* tail = nullptr;
        if (shortForm) {
            base = urlEncode ? &m_strShortEncoded : &m_strShortPlain;
        } else {
            base = urlEncode ? &m_strFullEncoded : &m_strFullPlain;
            tail = &m_strToken;
        }
        int baseLen = base->GetLength(), tailLen = tail ? tail->GetLength() : 0;
        unsigned short* buf = result.GetBuffer(baseLen + tailLen + kCtmUnits);  // grows only after a rebuild
        if (!buf) return 0;
        std::memcpy(buf, base->GetCStr(), static_cast<size_t>(baseLen) * sizeof(unsigned short));
        if (tailLen) {
            std::memcpy(buf + baseLen, tail->GetCStr(), static_cast<size_t>(tailLen) * sizeof(unsigned short));
        }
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
        std::lock_guard<std::mutex> lock(m_mutex);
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
        std::lock_guard<std::mutex> lock(m_mutex);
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
