// Looper: a per-thread poll loop over file descriptors.
//
// Threads: poll on the loop thread only (the looper's own); wake, acquire, release, addFd and removeFd from any thread.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

struct ALooper;
typedef struct ALooper ALooper;

// Returning 1 keeps the descriptor registered, 0 removes it.
typedef int (*ALooper_callbackFunc)(int fd, int events, void* data);

enum {
    ALOOPER_PREPARE_ALLOW_NON_CALLBACKS = 1 << 0,
};

enum {
    ALOOPER_POLL_WAKE = -1,
    ALOOPER_POLL_CALLBACK = -2,
    ALOOPER_POLL_TIMEOUT = -3,
    ALOOPER_POLL_ERROR = -4,
};

enum {
    ALOOPER_EVENT_INPUT = 1 << 0,
    ALOOPER_EVENT_OUTPUT = 1 << 1,
    ALOOPER_EVENT_ERROR = 1 << 2,
    ALOOPER_EVENT_HANGUP = 1 << 3,
    ALOOPER_EVENT_INVALID = 1 << 4,
};

// The calling thread's looper, or null when it has none.
ALooper* ALooper_forThread(void);
// The calling thread's looper, created on the first call.
ALooper* ALooper_prepare(int opts);
void ALooper_acquire(ALooper* looper);
void ALooper_release(ALooper* looper);

// Waits on the calling thread's looper. Returns an identifier (>= 0) of a
// descriptor registered without callback, or one of ALOOPER_POLL_*.
// timeoutMillis < 0 waits without limit.
int ALooper_pollOnce(int timeoutMillis, int* outFd, int* outEvents, void** outData);
// As ALooper_pollOnce, but keeps polling while only callbacks ran.
int ALooper_pollAll(int timeoutMillis, int* outFd, int* outEvents, void** outData);
// Makes a pending or the next poll of the looper return ALOOPER_POLL_WAKE.
void ALooper_wake(ALooper* looper);

// Returns 1 when added or updated, -1 on error.
int ALooper_addFd(ALooper* looper, int fd, int ident, int events, ALooper_callbackFunc callback, void* data);
// Returns 1 when removed, 0 when the descriptor was not registered, -1 on error.
int ALooper_removeFd(ALooper* looper, int fd);

#ifdef __cplusplus
}
#endif
