#include "app/walk/guidance/util/walk_naviengine_memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace walk_navi {

void* NMalloc(unsigned size, const char* file, unsigned line) {
    if (size == 0) return nullptr;
    void* p = CVMem::Allocate(size, file, static_cast<int>(line));
    if (p) std::memset(p, 0, size);
    return p;
}

void NFree(void* p) {
    if (p) CVMem::Deallocate(p);
}

int Sgn(double x) {
    if (x > 1e-9) return 1;
    if (x < -1e-9) return -1;
    return 0;
}

CNMutex::~CNMutex() {
    if (m_mutex) {
        pthread_mutex_destroy(m_mutex);
        NFree(m_mutex);
        m_mutex = nullptr;
    }
}

int CNMutex::Create(const unsigned short* /*name*/) {
    if (m_mutex) return 1;
    pthread_mutex_t* m = static_cast<pthread_mutex_t*>(NMalloc(sizeof(pthread_mutex_t), __FILE__, __LINE__));
    if (!m) return 0;
    if (pthread_mutex_init(m, nullptr) != 0) {
        NFree(m);
        return 0;
    }
    m_mutex = m;
    return 1;
}

int CNMutex::Lock(int /*wait*/) {
    if (!m_mutex) return 0;
    return pthread_mutex_lock(m_mutex) == 0 ? 1 : 0;
}

int CNMutex::Unlock() {
    if (!m_mutex) return 0;
    return pthread_mutex_unlock(m_mutex) == 0 ? 1 : 0;
}

unsigned int V_GetTickCountEx() { return static_cast<unsigned int>(static_cast<unsigned long long>(V_GetTickCountLL())); }

void ModuleDirOf(const char* arg0, char* buf, unsigned len) {
    if (!buf || len < 2) return;
    std::memset(buf, 0, len);
    if (!arg0) arg0 = "";
    size_t n = std::strlen(arg0);
    if (n > len - 2) n = len - 2;
    size_t cut = n;
    while (cut > 0 && arg0[cut - 1] != '/' && arg0[cut - 1] != '\\') --cut;
    if (cut == 0) {
        buf[0] = '/';
        return;
    }
    std::memcpy(buf, arg0, cut - 1);
    buf[cut - 1] = '/';
}

void V_GetModuleDir(char* buf, unsigned len) {
    if (!buf || len < 2) return;
    std::memset(buf, 0, len);
    char first[4096] = {};
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return;
    // The arguments are separated by zero bytes: the text is the first one.
    size_t got = std::fread(first, 1, sizeof(first) - 1, f);
    std::fclose(f);
    first[got] = '\0';
    char* nl = std::strchr(first, '\n');
    if (nl) *nl = '\0';
    ModuleDirOf(first, buf, len);
}

int GetCUID(CVString& out) { return _tavmo_vi::vi_map::CVUtilsAppInfo::GetCUID(out); }

int GetAppVersion(CVString& out) { return _tavmo_vi::vi_map::CVUtilsAppInfo::GetAppVersion(out); }

}  // namespace walk_navi
