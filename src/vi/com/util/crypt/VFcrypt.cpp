#include "vi/com/util/crypt/VFcrypt.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/VStartupDefaults.h"

namespace _tavmo_vi {
namespace {

// Added to the generator's outputs during key expansion.
const int32_t kMixTable[150] = {
    -1180589161, 1417945144,  90617011,    1904592837,  -1546118628, 969964204,
    1172333761,  -2043405615, -1404307934, -2131455445, -579718488,  346806368,
    1461668878,  2065481487,  867456731,   -1552472194, 1331888323,  -1419539518,
    1828287274,  522391221,   847196793,   1527977209,  1187374104,  -155426883,
    283480301,   1199215571,  -1428030050, 391004084,   -1056210729, -773890592,
    -1709488456, 329232386,   124580198,   2031749344,  174934939,   1641203896,
    -469581539,  926228176,   377484751,   847630975,   1557227523,  -1008709650,
    -2065029553, 603431314,   1299711421,  -1813060604, 1405248979,  571807564,
    -1515957155, -2038256037, -1806216789, 634146648,   1069688896,  -1339000636,
    -2110938488, 822400509,   -606121723,  -1908215536, 291273258,   1022802424,
    -1342088849, -816979492,  -538535421,  630161731,   851941097,   1637502994,
    1863424998,  -1182415544, 2134166622,  1323970689,  603641413,   -1677441105,
    -2001027051, 1492777812,  1213378785,  2113068706,  372702387,   -695686655,
    343029183,   1605486628,  76691516,    373991819,   457645116,   1315831019,
    1069050981,  113685779,   -160919396,  -1311768620, -1429804693, -851590051,
    -584790224,  334234260,   508014222,   2142139582,  2074428013,  -1631899483,
    -1664557575, -446590724,  1180193029,  102945939,   -648867579,  -846831147,
    552844199,   -1021461465, -1547975030, -1869724969, 998335833,   1211124287,
    -10964862,   -422156304,  1725746445,  1162883878,  419078293,   56909202,
    -889343842,  -2078252596, 609016030,   -406183323,  1479648466,  2135429371,
    913350509,   -879038458,  1838097034,  -1375904140, -2023752909, -1499829226,
    -656977983,  -847150503,  -1683571309, -1705248928, -840748277,  -1620559023,
    109283006,   865001093,   1235256830,  -118756876,  -1235671626, 358339057,
    -1500657302, -1515417933, 973124631,   -161787575,  -1993121943, -1957357945,
    -395249133,  -871349811,  2090423159,  -885192746,  924709434,   -1190526631,
};

// Added to the first id before it is encoded.
const uint32_t kIdOffset = 0x4ca455caU;
const uint64_t kIdModulus = 0xFFFFFFFFULL;  // 2^32 - 1

const int kMaxData = 1024;
const int kWorkBuffer = 1040;
const int kMaxHexText = 2056;

fcrypt_t g_schedule;  // fcrypt_init; zeros until then

inline uint16_t K(const fcrypt_t* k, unsigned j) {
    uint32_t w = k->words[(j & 0xff) >> 1];
    return static_cast<uint16_t>((j & 1) ? (w >> 16) : (w & 0xffff));
}

inline uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// XOR of the bytes before the last word (running index c).
void CombineBody(const fcrypt_t* k, const uint8_t* src, uint8_t* dst, int len, unsigned c) {
    int words = (len - 2) / 2;
    for (int i = 0; i < words; ++i) PutWord(dst + 2 * i, Word(src + 2 * i) ^ K(k, c + static_cast<unsigned>(i)));
    if ((len - 2) & 1) {
        dst[2 * words] = static_cast<uint8_t>(src[2 * words] ^ (K(k, c + static_cast<unsigned>(words)) & 0xff));
    }
}

int Combine(const fcrypt_t* k, const void* in, int len, void* out, int outSize, bool encode) {
    if (!k || len < 0 || outSize < len) return -1;
    if (len == 0) return 0;
    if (!in || !out) return -1;
    const uint8_t* src = static_cast<const uint8_t*>(in);
    uint8_t* dst = static_cast<uint8_t*>(out);
    if (len == 1) {
        dst[0] = static_cast<uint8_t>(src[0] ^ (K(k, 1) & 0xff));
        return 1;
    }
    uint16_t last = Word(src + len - 2);
    uint16_t plain = encode ? last : static_cast<uint16_t>(last ^ K(k, static_cast<unsigned>(len)));
    unsigned c = (plain + static_cast<unsigned>(len)) & 0xffff;
    CombineBody(k, src, dst, len, c);
    PutWord(dst + len - 2, encode ? static_cast<uint16_t>(plain ^ K(k, static_cast<unsigned>(len))) : plain);
    return len;
}

inline uint32_t Trailer(const void* data, int len) {
    uint32_t cs = fcrypt_checksum_int(data, static_cast<unsigned>(len));
    return (cs << 16) | (cs >> 16);
}

void Expand(const char* key, fcrypt_t* k) {
    int32_t words[31];
    random_data rd;
    rd.rand_type = 3;
    rd.rand_deg = 31;
    rd.rand_sep = 3;
    rd.state = words;
    rd.end_ptr = words + 31;
    fcrypt_srandom(fcrypt_checksum_int(key, static_cast<unsigned>(std::strlen(key))), &rd);
    for (int i = 0; i < 150; ++i) {
        int32_t r = 0;
        fcrypt_random(&rd, &r);
        k->words[i] = static_cast<uint32_t>(r) + static_cast<uint32_t>(kMixTable[i]);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Schedule of the id-codec key, rebuilt only when the setting changes.
struct UidSchedule {
    unsigned version;
    fcrypt_t schedule;
};

std::atomic<UidSchedule*> g_uidSchedule{nullptr};

const fcrypt_t* UidCodecSchedule() {
    unsigned version = CVStartupDefaults::GetKeyVersion(VSK_UID_CODEC_KEY);
    UidSchedule* cur = g_uidSchedule.load(std::memory_order_acquire);
    if (cur && cur->version == version) return &cur->schedule;

    static std::mutex lock;
    // Replaced schedules stay alive: a caller on another thread may still read one.
    static std::vector<UidSchedule*>* retired = new std::vector<UidSchedule*>;
    std::lock_guard<std::mutex> guard(lock);
    cur = g_uidSchedule.load(std::memory_order_acquire);
    if (cur && cur->version == version) return &cur->schedule;
    UidSchedule* fresh = new (std::nothrow) UidSchedule;
    if (!fresh) return nullptr;
    fresh->version = version;
    Expand(CVStartupDefaults::GetKey(VSK_UID_CODEC_KEY).c_str(), &fresh->schedule);
    if (cur) retired->push_back(cur);
    g_uidSchedule.store(fresh, std::memory_order_release);
    return &fresh->schedule;
}

}  // namespace

unsigned int fcrypt_checksum_int(const void* data, unsigned int len) {
    if (!data) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t sum = 0;
    unsigned int i = 0;
    for (; i + 1 < len; i += 2) sum += Word(p + i);
    if (len & 1) sum += p[len - 1];
    return sum;
}

unsigned short fcrypt_checksum_short(const void* data, unsigned int len) {
    uint32_t sum = fcrypt_checksum_int(data, len);
    while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<unsigned short>(sum);
}

int fcrypt_srandom(unsigned int seed, random_data* state) {
    if (!state || !state->state || state->rand_type < 0 || state->rand_type > 4) return -1;
    int32_t* s = state->state;
    if (seed == 0) seed = 1;
    s[0] = static_cast<int32_t>(seed);
    if (state->rand_type == 0) return 0;
    long long word = seed;
    for (int i = 1; i < state->rand_deg; ++i) {
        long long hi = word / 127773;
        long long lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        s[i] = static_cast<int32_t>(word);
    }
    state->fptr = &s[state->rand_sep];
    state->rptr = &s[0];
    state->end_ptr = &s[state->rand_deg];
    for (int i = 0; i < 10 * state->rand_deg; ++i) {
        int32_t discard;
        fcrypt_random(state, &discard);
    }
    return 0;
}

int fcrypt_random(random_data* state, int32_t* out) {
    if (!state || !out || !state->state || state->rand_type < 0 || state->rand_type > 4) return -1;
    int32_t* s = state->state;
    if (state->rand_type == 0) {
        uint32_t v = (static_cast<uint32_t>(s[0]) * 1103515245U + 12345U) & 0x7fffffffU;
        s[0] = static_cast<int32_t>(v);
        *out = static_cast<int32_t>(v);
        return 0;
    }
    int32_t* f = state->fptr;
    int32_t* r = state->rptr;
    uint32_t v = static_cast<uint32_t>(*f) + static_cast<uint32_t>(*r);
    *f = static_cast<int32_t>(v);
    *out = static_cast<int32_t>(v >> 1);
    ++f;
    if (f >= state->end_ptr) {
        f = s;
        ++r;
    } else {
        ++r;
        if (r >= state->end_ptr) r = s;
    }
    state->fptr = f;
    state->rptr = r;
    return 0;
}

fcrypt_t* fcrypt_create(const char* key) {
    if (!key || !*key) return nullptr;
    fcrypt_t* k = static_cast<fcrypt_t*>(std::malloc(sizeof(fcrypt_t)));
    if (!k) return nullptr;
    Expand(key, k);
    return k;
}

int fcrypt_destroy(fcrypt_t* k) {
    if (!k) return -1;
    std::free(k);
    return 0;
}

int fcrypt_init(const char* key) {
    if (!key || !*key) return -1;
    Expand(key, &g_schedule);
    return 0;
}

int fcrypt_encode(const fcrypt_t* k, const void* in, int len, void* out, int outSize) {
    return Combine(k, in, len, out, outSize, true);
}

int fcrypt_decode(const fcrypt_t* k, const void* in, int len, void* out, int outSize) {
    return Combine(k, in, len, out, outSize, false);
}

int fcrypt_encode_hmac(const fcrypt_t* k, const void* in, int len, void* out, int outSize) {
    if (!k || len < 0 || !out || (len > 0 && !in) || outSize < len + 4) return -1;
    uint32_t trailer = Trailer(in, len);
    if (len > 0) std::memmove(out, in, static_cast<size_t>(len));
    uint8_t* dst = static_cast<uint8_t*>(out);
    PutWord(dst + len, static_cast<uint16_t>(trailer & 0xffff));
    PutWord(dst + len + 2, static_cast<uint16_t>(trailer >> 16));
    return Combine(k, out, len + 4, out, len + 4, true);
}

int fcrypt_decode_hmac(const fcrypt_t* k, const void* in, int len, void* out, int outSize) {
    if (!k || !in || !out || len < 4 || outSize < len) return -1;
    if (Combine(k, in, len, out, outSize, false) != len) return -1;
    const uint8_t* dst = static_cast<const uint8_t*>(out);
    uint32_t stored = Word(dst + len - 4) | (static_cast<uint32_t>(Word(dst + len - 2)) << 16);
    if (stored != Trailer(out, len - 4)) return -2;
    return len - 4;
}

int fcrypt_data_2hstr(const fcrypt_t* k, const void* data, int len, void* out, int outSize) {
    if (!k || !data || !out || len < 0) return -1;
    if (len > kMaxData || outSize < 2 * (len + 4)) return -3;
    if (outSize < 2 * (len + 4) + 1) return -1;
    uint8_t work[kWorkBuffer];
    int n = fcrypt_encode_hmac(k, data, len, work, kWorkBuffer);
    if (n < 0) return -2;
    static const char kHex[] = "0123456789abcdef";
    char* text = static_cast<char*>(out);
    for (int i = 0; i < n; ++i) {
        text[2 * i] = kHex[work[i] >> 4];
        text[2 * i + 1] = kHex[work[i] & 0x0f];
    }
    text[2 * n] = 0;
    return 2 * n;
}

int fcrypt_hstr_2data(const fcrypt_t* k, const char* text, void* out, int outSize) {
    if (!k || !text || !out) return -1;
    size_t chars = std::strlen(text);
    if (chars > static_cast<size_t>(kMaxHexText)) return -3;
    uint8_t bytes[kMaxHexText / 2];
    int n = static_cast<int>(chars / 2);
    for (size_t i = 0; i < chars; ++i) {
        if (HexValue(text[i]) < 0) return -2;
    }
    for (int i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>((HexValue(text[2 * i]) << 4) | HexValue(text[2 * i + 1]));
    return fcrypt_decode_hmac(k, bytes, n, out, outSize);
}

int fcrypt_id_2hstr(const fcrypt_t* k, unsigned int first, unsigned int second, char* out, int outSize) {
    if (!k || !out) return -1;
    if (outSize > 0) out[0] = 0;
    uint8_t data[8];
    PutWord(data, static_cast<uint16_t>(first & 0xffff));
    PutWord(data + 2, static_cast<uint16_t>(first >> 16));
    PutWord(data + 4, static_cast<uint16_t>(second & 0xffff));
    PutWord(data + 6, static_cast<uint16_t>(second >> 16));
    return fcrypt_data_2hstr(k, data, 8, out, outSize);
}

int fcrypt_hstr_2id(const fcrypt_t* k, const char* text, unsigned int* first, unsigned int* second) {
    if (first) *first = 0;
    if (second) *second = 0;
    if (!k || !text || !first || !second) return -1;
    uint8_t data[kMaxHexText / 2];
    if (fcrypt_hstr_2data(k, text, data, sizeof(data)) != 8) return -1;
    *first = Word(data) | (static_cast<uint32_t>(Word(data + 2)) << 16);
    *second = Word(data + 4) | (static_cast<uint32_t>(Word(data + 6)) << 16);
    return 8;
}

int fcrypt_encode(const void* in, int len, void* out, int outSize) { return fcrypt_encode(&g_schedule, in, len, out, outSize); }
int fcrypt_decode(const void* in, int len, void* out, int outSize) { return fcrypt_decode(&g_schedule, in, len, out, outSize); }
int fcrypt_encode_hmac(const void* in, int len, void* out, int outSize) {
    return fcrypt_encode_hmac(&g_schedule, in, len, out, outSize);
}
int fcrypt_decode_hmac(const void* in, int len, void* out, int outSize) {
    return fcrypt_decode_hmac(&g_schedule, in, len, out, outSize);
}
int fcrypt_data_2hstr(const void* data, int len, void* out, int outSize) {
    return fcrypt_data_2hstr(&g_schedule, data, len, out, outSize);
}
int fcrypt_hstr_2data(const char* text, void* out, int outSize) { return fcrypt_hstr_2data(&g_schedule, text, out, outSize); }
int fcrypt_id_2hstr(unsigned int first, unsigned int second, char* out, int outSize) {
    return fcrypt_id_2hstr(&g_schedule, first, second, out, outSize);
}
int fcrypt_hstr_2id(const char* text, unsigned int* first, unsigned int* second) {
    return fcrypt_hstr_2id(&g_schedule, text, first, second);
}

int FcryptUidCodec_encode(char* out, int outSize, unsigned int first, unsigned int second) {
    if (!out || outSize < 25) return -1;
    const fcrypt_t* k = UidCodecSchedule();
    if (!k) return -1;
    uint32_t a = static_cast<uint32_t>((static_cast<uint64_t>(first) + kIdOffset) % kIdModulus);
    char text[512] = {0};
    int n = fcrypt_id_2hstr(k, second, a, text, sizeof(text));
    if (n < 0 || n + 1 > outSize) return -1;
    std::memcpy(out, text, static_cast<size_t>(n));
    std::memset(out + n, 0, static_cast<size_t>(outSize - n));
    return n;
}

int FcryptUidCodec_decode(const char* text, unsigned int& first, unsigned int& second) {
    if (!text) return -1;
    const fcrypt_t* k = UidCodecSchedule();
    if (!k) return -1;
    unsigned int w1 = 0, w2 = 0;
    if (fcrypt_hstr_2id(k, text, &w1, &w2) != 8) return -1;
    second = w1;
    first = static_cast<unsigned int>((static_cast<uint64_t>(w2) + kIdModulus - kIdOffset % kIdModulus) % kIdModulus);
    return 8;
}

}  // namespace _tavmo_vi
