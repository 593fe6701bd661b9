// Locked: holds a CNMutex for the scope of a block.
//
// Threads: the thread that constructs it unlocks it.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

class Locked {
public:
    explicit Locked(CNMutex& m) : m_mutex(m) { m_mutex.Lock(-1); }
    ~Locked() { m_mutex.Unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    CNMutex& m_mutex;
};

}  // namespace walk_navi
