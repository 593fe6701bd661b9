// Helpers of the message-bus, start-up and timer suites.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/journal.h"
#include "support/vitest/thread_names.h"
#include "support/vitest/wait.h"

namespace msgtest {

using vitest::CountThreadsNamed;
using vitest::WaitFor;

// One delivered message.
struct Seen {
    std::string who;
    unsigned int id;
    unsigned int arg1;
    int arg2;
    void* data;
    std::thread::id thread;
};

using Journal = vitest::Journal<Seen>;
using vitest::Who;

}  // namespace msgtest
