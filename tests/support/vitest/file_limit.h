// A scoped file size limit: while it lives no file of the process grows past
// the limit (such writes fail with EFBIG instead of raising SIGXFSZ), so a
// test can make the engine's writes fail.
//
// Threads: it changes the whole process's limit; use it where no other
// thread of the test writes files.
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace vitest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t limit) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_ = signal(SIGXFSZ, SIG_IGN);
        const rlimit lowered{limit, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, old_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_)(int) = nullptr;
};

}  // namespace vitest
