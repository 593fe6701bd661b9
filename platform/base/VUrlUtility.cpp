#include "vi/vos/VUrlUtility.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"

namespace _tavmo_vi {
namespace {

std::mutex& KeyLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::string& Key() {
    static std::string* key = new std::string;
    return *key;
}

std::string& TokenKey() {
    static std::string* key = new std::string;
    return *key;
}

// The two paths of SetPath; guarded by KeyLock.
CVString& PathOf(int which) {
    static CVString* paths = new CVString[2];
    return paths[which];
}

// The salt pair of SetSelfSalt; guarded by KeyLock.
int g_salt[2] = {0, 0};

// out = HMAC-SHA-256 of the UTF-8 of text + tail under key, lower-case hex;
// 0 (out untouched) for an empty key or a hashing failure.
int HexHmac(const std::string& key, const CVString& text, const std::string& tail, CVString& out) {
    if (key.empty()) return 0;
    int const bytes = CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    std::vector<char> utf8(size_t(bytes > 0 ? bytes : 0) + 1);
    int written = CVCMMap::UnicodeToUtf8(text, utf8.data(), bytes + 1);
    if (written < 0) written = 0;
    utf8.resize(size_t(written));
    utf8.insert(utf8.end(), tail.begin(), tail.end());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLen = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(utf8.data()),
              utf8.size(), digest, &digestLen))
        return 0;
    static const char kHex[] = "0123456789abcdef";
    char hex[2 * EVP_MAX_MD_SIZE + 1];
    for (unsigned i = 0; i < digestLen; ++i) {
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    hex[2 * digestLen] = 0;
    out = CVString(hex);
    return 1;
}

}  // namespace

void CVUrlUtility::SetSelfSalt(int first, int second) {
    std::lock_guard<std::mutex> guard(KeyLock());
    g_salt[0] = first;
    g_salt[1] = second;
}

void CVUrlUtility::SetSignKey(const char* utf8) {
    std::lock_guard<std::mutex> guard(KeyLock());
    Key() = utf8 ? utf8 : "";
}

int CVUrlUtility::Sign(const CVString& text, CVString& signature, const CVString&) {
    std::string key, salt;
    {
        std::lock_guard<std::mutex> guard(KeyLock());
        key = Key();
        if (g_salt[0] != 0 || g_salt[1] != 0)
            salt = ":" + std::to_string(g_salt[0]) + ":" + std::to_string(g_salt[1]);
    }
    return HexHmac(key, text, salt, signature);
}

void CVUrlUtility::SetTokenKey(const char* utf8) {
    std::lock_guard<std::mutex> guard(KeyLock());
    TokenKey() = utf8 ? utf8 : "";
}

int CVUrlUtility::SignNew(const CVString& text, CVString& token, const CVString&) {
    std::string key;
    {
        std::lock_guard<std::mutex> guard(KeyLock());
        key = TokenKey();
    }
    return HexHmac(key, text, std::string(), token);
}

void CVUrlUtility::SetPath(const CVString& path, const CVString& pathd) {
    std::lock_guard<std::mutex> guard(KeyLock());
    PathOf(0) = path;
    PathOf(1) = pathd;
}

void CVUrlUtility::GetPath(CVString& path, CVString& pathd) {
    std::lock_guard<std::mutex> guard(KeyLock());
    path = PathOf(0);
    pathd = PathOf(1);
}

int CVUrlUtility::STDUri(const CVBundle& b, CVString& out, int encode) {
    out.Empty();
    CVArray<CVString> keys;
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* value = b.GetString(keys[i]);
        if (!value) continue;
        if (!out.IsEmpty()) out += "&";
        out += keys[i];
        out += "=";
        out += encode ? CVCMMap::UrlEncode(*value) : *value;
    }
    return 1;
}

int CVUrlUtility::STDLUrl(CVBundle& b, int encode) {
    if (!encode) return 1;
    CVArray<CVString> keys;
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i)
        if (const CVString* value = b.GetString(keys[i])) b.SetString(keys[i], CVCMMap::UrlEncode(*value));
    return 1;
}

}  // namespace _tavmo_vi
