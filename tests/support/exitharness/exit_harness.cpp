// The exit harness: a program without the engine and without a JVM that
// loads the product with dlopen and writes, one line each, to stdout:
//   thread <tid> <name>   each thread but the main one, right after the load
//                         (once every new thread has named itself)
//   reg <n> <object> | <function>   an at-exit registration of the library
//   dlclose <rc>          after dlclose (only with the argument "dlclose")
//   run <n>               a registration of the library running at exit
//   left <tid> <name>     a thread still there after every teardown
//   end                   the last at-exit step of the process
// It defines __cxa_atexit, forwarding through dlsym(RTLD_NEXT), and names
// objects with dladdr and abi::__cxa_demangle.
//
// Usage: exit_harness <library> [dlclose]
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

// clang checks calls through function pointers of another type; gcc does not.
#if defined(__clang__)
#define NO_SANITIZE_FUNCTION __attribute__((no_sanitize("function")))
#else
#define NO_SANITIZE_FUNCTION
#endif

namespace {

typedef int (*CxaAtexitFn)(void (*)(void*), void*, void*);

struct Registration {
    void (*fn)(void*);
    void* arg;
    int index;  // -1: not the library's
};

constexpr int kMaxRegistrations = 8192;
Registration g_regs[kMaxRegistrations];
std::atomic<int> g_regCount{0};
std::atomic<int> g_libIndex{0};
const char* g_libName = nullptr;  // base name of the library

void Out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Out(const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line - 1, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    if (n > static_cast<int>(sizeof line) - 2) n = static_cast<int>(sizeof line) - 2;
    line[n++] = '\n';
    ssize_t w = write(STDOUT_FILENO, line, static_cast<size_t>(n));
    (void)w;
}

// The symbol at p, demangled ("name+0x10" inside one, "?" for none).
std::string Name(const void* p) {
    Dl_info info = {};
    if (!dladdr(p, &info) || !info.dli_sname) return "?";
    int status = 0;
    char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    if (info.dli_saddr != p) {
        char off[32];
        std::snprintf(
            off, sizeof off, "+0x%lx",
            static_cast<unsigned long>(static_cast<const char*>(p) - static_cast<const char*>(info.dli_saddr)));
        name += off;
    }
    return name;
}

bool FromLibrary(void* dso) {
    Dl_info info = {};
    if (!g_libName || !dso || !dladdr(dso, &info) || !info.dli_fname) return false;
    const char* base = std::strrchr(info.dli_fname, '/');
    return std::strcmp(base ? base + 1 : info.dli_fname, g_libName) == 0;
}

// libc calls atexit functions (no argument) the same way.
NO_SANITIZE_FUNCTION void RunRegistration(void* p) {
    Registration* r = static_cast<Registration*>(p);
    if (r->index >= 0) Out("run %d", r->index);
    r->fn(r->arg);
}

// The first line of a comm file ("" when unreadable).
std::string Comm(const char* path) {
    char comm[64] = "";
    if (FILE* f = std::fopen(path, "r")) {
        if (std::fgets(comm, sizeof comm, f)) comm[std::strcspn(comm, "\n")] = 0;
        std::fclose(f);
    }
    return comm;
}

// Threads other than the calling one still named own.
int Unnamed(const std::string& own) {
    const std::string self = std::to_string(gettid());
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || self == e->d_name) continue;
        if (Comm((std::string("/proc/self/task/") + e->d_name + "/comm").c_str()) == own) ++n;
    }
    closedir(d);
    return n;
}

// Lists the threads other than the calling one; with wait, waits (bounded)
// for joined threads to leave the task list first.
void ListThreads(const char* tag, bool wait) {
    const std::string self = std::to_string(gettid());
    auto others = [&self](bool print, const char* what) {
        int n = 0;
        DIR* d = opendir("/proc/self/task");
        if (!d) return -1;
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.' || self == e->d_name) continue;
            ++n;
            if (!print) continue;
            Out("%s %s %s", what, e->d_name,
                Comm((std::string("/proc/self/task/") + e->d_name + "/comm").c_str()).c_str());
        }
        closedir(d);
        return n;
    };
    if (!wait) {
        // A new thread carries its creator's name until it names itself.
        const std::string own = Comm("/proc/self/comm");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Unnamed(own) > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
        // A joined thread can stay listed for a moment after pthread_join.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (others(false, tag) > 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    others(true, tag);
}

void AtEnd() {
    ListThreads("left", true);
    Out("end");
}

}  // namespace

extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso) {
    static CxaAtexitFn next = reinterpret_cast<CxaAtexitFn>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    if (!next) return -1;
    const int slot = g_regCount.fetch_add(1);
    if (slot >= kMaxRegistrations) return next(fn, arg, dso);
    Registration& r = g_regs[slot];
    r.fn = fn;
    r.arg = arg;
    r.index = -1;
    if (FromLibrary(dso)) {
        r.index = g_libIndex.fetch_add(1);
        Out("reg %d %s | %s", r.index, Name(arg).c_str(), Name(reinterpret_cast<void*>(fn)).c_str());
    }
    return next(&RunRegistration, &r, dso);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <library> [dlclose]\n", argv[0]);
        return 2;
    }
    std::atexit(&AtEnd);  // first registered: runs last
    const char* base = std::strrchr(argv[1], '/');
    g_libName = base ? base + 1 : argv[1];
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    ListThreads("thread", false);
    if (argc > 2 && std::strcmp(argv[2], "dlclose") == 0) Out("dlclose %d", dlclose(lib));
    return 0;
}
