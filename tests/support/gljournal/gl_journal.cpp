#include "gljournal/gl_journal.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
// The extension header needs the core headers first.
#include <GLES2/gl2ext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace {

thread_local bool t_recording = false;
thread_local std::vector<const char*> t_journal;
std::atomic<uint64_t> g_totalCalls{0};

void Record(const char* name) {
    g_totalCalls.fetch_add(1, std::memory_order_relaxed);
    if (t_recording) t_journal.push_back(name);
}

using EglGetProcAddressFn = __eglMustCastToProperFunctionPointerType (*)(const char*);

EglGetProcAddressFn RealEglGetProcAddress() {
    static EglGetProcAddressFn real = reinterpret_cast<EglGetProcAddressFn>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    return real;
}

void* RealSymbol(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr && RealEglGetProcAddress() != nullptr) {
        symbol = reinterpret_cast<void*>(RealEglGetProcAddress()(name));
    }
    if (symbol == nullptr) {
        std::fprintf(stderr, "gl journal: no driver function %s\n", name);
        std::abort();
    }
    return symbol;
}

}  // namespace

#define GL_JOURNAL_WRAP(ret, name, params, args)                                     \
    extern "C" ret name params {                                                     \
        static const auto real = reinterpret_cast<ret(*) params>(RealSymbol(#name)); \
        Record(#name);                                                               \
        return real args;                                                            \
    }
#include "gljournal/gl_journal_functions.inc"
#undef GL_JOURNAL_WRAP

namespace {

void JournalProgramBinaryOES(GLuint program, GLenum format, const void* binary, GLint length) {
    static const auto real = reinterpret_cast<PFNGLPROGRAMBINARYOESPROC>(RealEglGetProcAddress()("glProgramBinaryOES"));
    Record("glProgramBinaryOES");
    real(program, format, binary, length);
}

void JournalGetProgramBinaryOES(GLuint program, GLsizei size, GLsizei* length, GLenum* format, void* binary) {
    static const auto real =
        reinterpret_cast<PFNGLGETPROGRAMBINARYOESPROC>(RealEglGetProcAddress()("glGetProgramBinaryOES"));
    Record("glGetProgramBinaryOES");
    real(program, size, length, format, binary);
}

using Proc = __eglMustCastToProperFunctionPointerType;

const std::unordered_map<std::string, Proc>& Wrappers() {
    static const std::unordered_map<std::string, Proc> wrappers = [] {
        std::unordered_map<std::string, Proc> table;
#define GL_JOURNAL_WRAP(ret, name, params, args) table[#name] = reinterpret_cast<Proc>(&::name);
#include "gljournal/gl_journal_functions.inc"
#undef GL_JOURNAL_WRAP
        // The driver must have the extension for these to be handed out.
        if (RealEglGetProcAddress()("glProgramBinaryOES") != nullptr)
            table["glProgramBinaryOES"] = reinterpret_cast<Proc>(&JournalProgramBinaryOES);
        if (RealEglGetProcAddress()("glGetProgramBinaryOES") != nullptr)
            table["glGetProgramBinaryOES"] = reinterpret_cast<Proc>(&JournalGetProgramBinaryOES);
        return table;
    }();
    return wrappers;
}

}  // namespace

extern "C" Proc eglGetProcAddress(const char* procname) {
    if (procname != nullptr) {
        auto found = Wrappers().find(procname);
        if (found != Wrappers().end()) return found->second;
    }
    return RealEglGetProcAddress()(procname);
}

namespace vitest {
namespace gl {

void StartRecording() {
    t_journal.clear();
    t_recording = true;
}

std::vector<std::string> StopRecording() {
    t_recording = false;
    std::vector<std::string> names;
    names.assign(t_journal.begin(), t_journal.end());
    t_journal.clear();
    return names;
}

int Count(const std::vector<std::string>& journal, const char* name) {
    int n = 0;
    for (const std::string& entry : journal) n += entry == name ? 1 : 0;
    return n;
}

bool Contains(const std::vector<std::string>& journal, const char* name) { return Count(journal, name) > 0; }

uint64_t TotalCalls() { return g_totalCalls.load(std::memory_order_relaxed); }

}  // namespace gl
}  // namespace vitest
