#include "vi/vos/VStartupDefaults.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "vi/vos/VUrlUtility.h"

namespace _tavmo_vi {
namespace {

// The compiled-in defaults: the only place these values appear.
const char kDefaultCipherAlphabet[] = "QkgdE+8JKlGCRye9ncYISopfqb76i4-NZxj/PAUM5zLF021vWaDHm=_sOBVX3wtuThr";
const char kDefaultServiceKey[] = "5c0e2f7a913b46d8a07e52c1f9b3d864";

const char* const kDefaults[VSK_COUNT] = {
    kDefaultCipherAlphabet,  // VSK_CIPHER_ALPHABET
    kDefaultServiceKey,      // VSK_CIPHER_DEFAULT_KEY: the same key as the service values
    "kelso.1997.11.03",      // VSK_UID_CODEC_KEY
    kDefaultServiceKey,      // VSK_SERVICE_KEY
    "k8pwre2vmq",            // VSK_PARTNER_KEY_ROLDE
    "t4bcyo7ela",            // VSK_PARTNER_KEY_KEVRANT
    "3f9a0c7e51",            // VSK_USYNC_SALT
    "Tq7wXb2Lm9Re4Hs6Ju8Kc3N",  // VSK_MONITOR_KEY
    "",                         // VSK_URL_SIGN_KEY: none until the host sets one
    "",                         // VSK_LONGLINK_WORD: none until the host sets one
    "",                         // VSK_WALK_RECORD_SALT: the service's secret, none until the host sets it
    "Rv3#Lw8pQz!m2Tk6@Ny5Hb9$Jc4dXs",  // VSK_WALK_DES_KEY
    "",                         // VSK_UNIT_CIPHER_KEY: none until the host sets one
    "",                         // VSK_BLOCK_CIPHER_KEY: none until the host sets one
    "",                         // VSK_POPUP_IMAGE_HOSTS: no remote popup images until the host allows hosts
    "",                         // VSK_WALK_TRACK_KEY: the track service's key, none until the host sets it
    "",                         // VSK_WALK_APP_KEY: none until the host sets it
    "",                         // VSK_WALK_OPERATION_DES_KEY: none until the host sets it
    "",                         // VSK_WALK_PRIVATE_DES_TEMPLATE: none until the host sets it
    "",                         // VSK_WALK_OPERATION_BASE: no operation service until the host sets one
    "",                         // VSK_WALK_TRAJECTORY_HOST: no trajectory service until the host sets one
    "",                         // VSK_URL_TOKEN_KEY: none until the host sets one
    "",                         // VSK_SEARCH_PBS_KEY: none until the host sets one
};

struct Store {
    std::mutex lock;
    std::string values[VSK_COUNT];
    std::atomic<unsigned> versions[VSK_COUNT];
    Store() {
        for (int i = 0; i < VSK_COUNT; ++i) {
            values[i] = kDefaults[i];
            versions[i].store(0);
        }
    }
};

// Never destroyed: other files' static destructors may still read keys.
Store& TheStore() {
    static Store* store = new Store;
    return *store;
}

bool ValidKey(int key) { return key >= 0 && key < VSK_COUNT; }

bool ValidAlphabet(const char* s) {
    static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (std::strlen(s) != 67) return false;
    bool seen[128] = {};
    for (const char* p = s; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 128 || seen[c]) return false;
        seen[c] = true;
    }
    for (const char* p = kBase64; *p; ++p) {
        if (!seen[static_cast<unsigned char>(*p)]) return false;
    }
    return true;
}

// Exactly length characters, each printable ASCII.
bool ValidPrintable(const char* s, size_t length) {
    if (std::strlen(s) != length) return false;
    for (const char* p = s; *p; ++p) {
        if (*p < 0x20 || *p > 0x7E) return false;
    }
    return true;
}

bool ValidMonitorKey(const char* s) {
    if (std::strlen(s) != 23) return false;
    for (const char* p = s; *p; ++p) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

bool ValidLowerHex(const char* s, size_t length) {
    if (std::strlen(s) != length) return false;
    for (const char* p = s; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

bool ValidAlnum(const char* s, size_t length) {
    if (std::strlen(s) != length) return false;
    for (const char* p = s; *p; ++p) {
        char c = *p;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// A service base: printable, no space, at most 255 characters (its scheme
// and host are checked where it is used).
bool ValidBase(const char* s) {
    if (std::strlen(s) > 255) return false;
    for (const char* p = s; *p; ++p)
        if (*p <= 0x20 || *p > 0x7E) return false;
    return true;
}

bool ValidLongLinkWord(const char* s) {
    if (std::strlen(s) != 8) return false;
    for (const char* p = s; *p; ++p)
        if (*p < 'a' || *p > 'z') return false;
    return true;
}

// Keeps the text globals equal to their settings. Store lock held: the
// caller passes its guard.
void Mirror(const std::lock_guard<std::mutex>&, int key, const std::string& value) {
    if (key == VSK_CIPHER_ALPHABET) g_lockstream = value.c_str();
    if (key == VSK_CIPHER_DEFAULT_KEY) g_password = value.c_str();
    // Lock order: the store lock, then the sign key's own (a leaf).
    if (key == VSK_URL_SIGN_KEY) CVUrlUtility::SetSignKey(value.c_str());
    if (key == VSK_URL_TOKEN_KEY) CVUrlUtility::SetTokenKey(value.c_str());
}

}  // namespace

CVString g_lockstream(kDefaults[VSK_CIPHER_ALPHABET]);
CVString g_password(kDefaults[VSK_CIPHER_DEFAULT_KEY]);

std::string CVStartupDefaults::GetKey(VStartupKey key) {
    if (!ValidKey(key)) return std::string();
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.values[key];
}

CVString CVStartupDefaults::GetKeyString(VStartupKey key) { return CVString(GetKey(key).c_str()); }

bool CVStartupDefaults::SetKey(VStartupKey key, const char* utf8) {
    if (!ValidKey(key) || !utf8 || !*utf8) return false;
    if (key == VSK_CIPHER_ALPHABET && !ValidAlphabet(utf8)) return false;
    if (key == VSK_MONITOR_KEY && !ValidMonitorKey(utf8)) return false;
    if (key == VSK_LONGLINK_WORD && !ValidLongLinkWord(utf8)) return false;
    if (key == VSK_WALK_RECORD_SALT && !ValidPrintable(utf8, 29)) return false;
    if (key == VSK_WALK_DES_KEY && !ValidPrintable(utf8, 30)) return false;
    if (key == VSK_WALK_TRACK_KEY && !ValidPrintable(utf8, 30)) return false;
    if (key == VSK_WALK_APP_KEY && !ValidLowerHex(utf8, 32)) return false;
    if (key == VSK_WALK_OPERATION_DES_KEY && !ValidAlnum(utf8, 8)) return false;
    if (key == VSK_WALK_PRIVATE_DES_TEMPLATE && !ValidPrintable(utf8, 8)) return false;
    if ((key == VSK_WALK_OPERATION_BASE || key == VSK_WALK_TRAJECTORY_HOST) && !ValidBase(utf8)) return false;
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.values[key] = utf8;
    Mirror(guard, key, s.values[key]);
    s.versions[key].fetch_add(1);
    return true;
}

void CVStartupDefaults::ResetKey(VStartupKey key) {
    if (!ValidKey(key)) return;
    Store& s = TheStore();
    std::lock_guard<std::mutex> guard(s.lock);
    s.values[key] = kDefaults[key];
    Mirror(guard, key, s.values[key]);
    s.versions[key].fetch_add(1);
}

unsigned CVStartupDefaults::GetKeyVersion(VStartupKey key) {
    if (!ValidKey(key)) return 0;
    return TheStore().versions[key].load(std::memory_order_acquire);
}

}  // namespace _tavmo_vi
