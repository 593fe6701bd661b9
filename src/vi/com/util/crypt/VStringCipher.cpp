#include "vi/com/util/crypt/VStringCipher.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStartupDefaults.h"

namespace _tavmo_vi {
namespace {

// A CVMem block freed on scope exit.
struct Block {
    char* p = nullptr;
    Block() = default;
    explicit Block(size_t n) { Reset(n); }
    ~Block() { CVMem::Deallocate(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // A fresh zeroed block of n bytes; null on failure.
    char* Reset(size_t n) {
        CVMem::Deallocate(p);
        p = static_cast<char*>(CVMem::Allocate(n, __FILE__, __LINE__));
        if (p) std::memset(p, 0, n);
        return p;
    }
};

// The alphabet with the position of each of its (ASCII) characters.
struct Alphabet {
    CVString chars;
    int length = 0;
    int position[128];

    Alphabet() : chars(CVStartupDefaults::GetKeyString(VSK_CIPHER_ALPHABET)), length(chars.GetLength()) {
        for (int& p : position) p = -1;
        for (int i = 0; i < length; ++i) {
            unsigned short c = chars.GetAt(i);
            if (c < 128) position[c] = i;
        }
    }
    int Find(unsigned short c) const { return c < 128 ? position[c] : -1; }
};

// Multibyte (UTF-8) form of s in a zeroed block of its length + 1; null on failure.
char* Multibyte(const CVString& s, int& len, Block& block) {
    len = 0;
    if (s.IsEmpty()) return nullptr;
    int need = CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), nullptr, 0);
    if (need <= 0) return nullptr;
    if (!block.Reset(static_cast<size_t>(need) + 1)) return nullptr;
    if (CVCMMap::WideCharToMultiByte(0, s, s.GetLength(), block.p, need) != need) return nullptr;
    len = need;
    return block.p;
}

// MD5 of the multibyte form of k as 32 lower-case hex digits; false on failure.
bool KeyDigest(const CVString& k, char digest[33]) {
    Block mb;
    int len = 0;
    if (!Multibyte(k, len, mb)) return false;
    std::memset(digest, 0, 33);
    MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(digest), reinterpret_cast<unsigned char*>(mb.p),
                 static_cast<unsigned>(len));
    return std::strlen(digest) == 32;
}

// Random lock positions: a generator per thread, seeded from the kernel.
unsigned RandomBelow(unsigned n) {
    thread_local std::mt19937 rng([] {
        unsigned seed = 0;
        if (getrandom(&seed, sizeof(seed), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(seed))) {
            seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id()));
        }
        return seed;
    }());
    return static_cast<unsigned>(rng() % n);
}

CVString KeyOrDefault(const CVString& key) {
    return key.IsEmpty() ? CVStartupDefaults::GetKeyString(VSK_CIPHER_DEFAULT_KEY) : key;
}

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Standard alphabet, whole groups of four, '=' only as the last one or two.
bool IsCanonicalBase64Shape(const char* s, int n) {
    if (n == 0 || n % 4 != 0) return false;
    int pad = (s[n - 1] == '=') + (s[n - 1] == '=' && s[n - 2] == '=');
    for (int i = 0; i < n - pad; ++i) {
        if (!IsBase64Char(s[i])) return false;
    }
    return true;
}

// No NUL and no lone surrogate: text whose multibyte form reads back to it.
bool IsWholeText(const CVString& s) {
    const int n = s.GetLength();
    for (int i = 0; i < n; ++i) {
        unsigned short c = s.GetAt(i);
        if (c == 0) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= n || s.GetAt(i + 1) < 0xDC00 || s.GetAt(i + 1) > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool base64encode(const CVString& in, CVString& out) {
    if (in.IsEmpty()) return false;
    Block mb;
    int len = 0;
    if (!Multibyte(in, len, mb)) return false;
    int need = encode(nullptr, mb.p, len, 0);
    size_t size = static_cast<size_t>(2 * static_cast<long long>(len) + 3);
    if (static_cast<size_t>(need) + 1 > size) size = static_cast<size_t>(need) + 1;
    Block text(size);
    if (!text.p) return false;
    if (encode(text.p, mb.p, len, 0) != need) return false;
    out = text.p;
    return true;
}

bool encrypt(const CVString& plain, CVString& out, const CVString& key) {
    // decrypt would refuse what such a text scrambles to.
    if (!IsWholeText(plain)) return false;
    Alphabet a;
    if (a.length == 0) return false;
    unsigned lockIndex = RandomBelow(static_cast<unsigned>(a.length));
    unsigned short lock = a.chars.GetAt(static_cast<int>(lockIndex));

    CVString k = KeyOrDefault(key);
    k += lock;
    char digest[33];
    if (!KeyDigest(k, digest)) return false;

    CVString b64;
    if (!base64encode(plain, b64)) return false;

    CVString result;
    unsigned short* buf = result.GetBufferSetLength(b64.GetLength() + 1);
    if (!buf) return false;
    for (int j = 0; j < b64.GetLength(); ++j) {
        int p = a.Find(b64.GetAt(j));
        if (p < 0) return false;  // an alphabet without every base64 character
        int v = (static_cast<unsigned char>(digest[j % 32]) + p + static_cast<int>(lockIndex)) % a.length;
        buf[j] = a.chars.GetAt(v);
    }
    buf[b64.GetLength()] = lock;
    out = result;
    return true;
}

bool decrypt(CVString& out, const CVString& cipher, const CVString& key) {
    int n = cipher.GetLength();
    if (n < 2) return false;  // the lock character and at least one more
    Alphabet a;
    if (a.length == 0) return false;
    int lockIndex = a.Find(cipher.GetAt(n - 1));
    if (lockIndex < 0) return false;

    CVString k = KeyOrDefault(key);
    k += cipher.GetAt(n - 1);
    char digest[33];
    if (!KeyDigest(k, digest)) return false;

    Block b64(static_cast<size_t>(n));
    if (!b64.p) return false;
    for (int i = 0; i < n - 1; ++i) {
        int p = a.Find(cipher.GetAt(i));
        if (p < 0) return false;
        int v = p - lockIndex - static_cast<unsigned char>(digest[i % 32]);
        while (v < 0) v += a.length;
        unsigned short c = a.chars.GetAt(v);
        b64.p[i] = static_cast<char>(c);
    }
    int b64Len = n - 1;
    if (!IsCanonicalBase64Shape(b64.p, b64Len)) return false;

    Block bytes(static_cast<size_t>(b64Len / 4 * 3) + 1);
    if (!bytes.p) return false;
    int got = decode(bytes.p, b64.p, b64Len);
    if (got <= 0) return false;
    // Canonical: the text encodes back to itself (unused bits zero).
    Block again(static_cast<size_t>(b64Len) + 1);
    if (!again.p || encode(again.p, bytes.p, got, 0) != b64Len || std::memcmp(again.p, b64.p, static_cast<size_t>(b64Len)) != 0) {
        return false;
    }
    // The bytes must be the multibyte form of a text: no NUL, and they survive
    // the conversion to text and back.
    if (std::memchr(bytes.p, 0, static_cast<size_t>(got))) return false;
    CVString text(bytes.p, got);
    Block check;
    int checkLen = 0;
    if (!Multibyte(text, checkLen, check) || checkLen != got ||
        std::memcmp(check.p, bytes.p, static_cast<size_t>(got)) != 0) {
        return false;
    }
    out = text;
    return true;
}

}  // namespace _tavmo_vi
