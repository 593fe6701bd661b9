// Primitives of the walking engine: a zero-filling allocator with call-site
// tags, counted object blocks, a mutex, a millisecond tick, a sign with a
// tolerance, the folder of the running program and two device queries.
//
// Allocation goes through CVMem (so its live-block count sees every block).
// Object blocks (NNew/NDelete) are VNew blocks.
//
// Threads: the free functions from any thread. CNMutex from any thread once
// created; Create and destruction by the owner only.
#pragma once

#include <pthread.h>

#include <utility>

#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

// size bytes, zero-filled; null for size 0 or an exhausted heap. file and
// line tag the call site (kept by CVMem's live-block table).
void* NMalloc(unsigned size, const char* file, unsigned line);
// Null is ignored.
void NFree(void* p);

// count objects (at least 1) constructed in one zero-filled CVMem block (a
// VNew block: the count in a 16-byte header, so objects stay aligned); the
// address of the first object, null when the block cannot be taken.
template <class T, class... A>
T* NNew(int count, const char* file, unsigned line, A&&... args) {
    return _tavmo_vi::VNew<T>(count, file, static_cast<int>(line), std::forward<A>(args)...);
}

// One object in an NNew block that is not zero-filled first: for types whose
// constructor sets every field that is read. The block's layout is VNew's.
template <class T, class... A>
T* NNewUnfilled(const char* file, unsigned line, A&&... args) {
    void* block = CVMem::Allocate(_tavmo_vi::kVNewHeader + sizeof(T), file, static_cast<int>(line));
    if (block == nullptr) return nullptr;
    *static_cast<int64_t*>(block) = 1;
    return new (static_cast<char*>(block) + _tavmo_vi::kVNewHeader) T(std::forward<A>(args)...);
}

// Destroys every object of an NNew block, then frees the block. Null is ignored.
template <class T>
void NDelete(T* first) {
    _tavmo_vi::VDelete(first);
}

// One object made by NNew and initialised with config; null, with nothing
// left behind, when either step fails.
template <class T, class Config>
T* NNewInitialised(const Config& config, const char* file, unsigned line) {
    T* object = NNew<T>(1, file, line);
    if (object && !object->Init(config)) {
        NDelete(object);
        object = nullptr;
    }
    return object;
}

// Stops an object's thread (it reads the object until it ends), then deletes
// it. Null is ignored.
template <class T>
void NStopAndDelete(T* object) {
    if (!object) return;
    object->Stop();
    NDelete(object);
}

// +1 above 1e-9, -1 below -1e-9, else 0.
int Sgn(double x);

// A POSIX mutex created on demand. Lock order: each owner documents the
// order of its mutexes beside their declarations.
class CNMutex {
public:
    CNMutex() = default;
    virtual ~CNMutex();
    CNMutex(const CNMutex&) = delete;
    CNMutex& operator=(const CNMutex&) = delete;

    // 1, or 0 when the native mutex cannot be allocated. name only labels the
    // mutex. A second Create keeps the first native mutex.
    int Create(const unsigned short* name);
    // Blocks until held: 1. 0 at once before a successful Create. wait is
    // accepted for callers that pass one; the lock always waits.
    int Lock(int wait = -1);
    // 1, or 0 without a native mutex.
    int Unlock();
    pthread_mutex_t* GetHandle() const { return m_mutex; }

private:
    pthread_mutex_t* m_mutex = nullptr;
};

// Holds a CNMutex for its scope.
class CNLocked {
public:
    explicit CNLocked(CNMutex& m) : m_mutex(m) { m_mutex.Lock(-1); }
    ~CNLocked() { m_mutex.Unlock(); }
    CNLocked(const CNLocked&) = delete;
    CNLocked& operator=(const CNLocked&) = delete;

private:
    CNMutex& m_mutex;
};

// CLOCK_MONOTONIC milliseconds cut to 32 bits (wraps after about 49.7 days):
// take durations as unsigned differences.
unsigned int V_GetTickCountEx();

// Writes the folder of the running program (its first argument up to and
// including the last '/' or '\', that separator written as '/') into buf,
// zero-filled first; "/" for a first argument without a separator. Nothing
// is written for a null buf or len below 2.
void V_GetModuleDir(char* buf, unsigned len);
// The folder part of a program's first argument, as V_GetModuleDir writes it.
void ModuleDirOf(const char* arg0, char* buf, unsigned len);

// Pass-throughs to the device information service: 1 with out filled, 0 with
// out unchanged when the device could not answer.
int GetCUID(CVString& out);
int GetAppVersion(CVString& out);

}  // namespace walk_navi
