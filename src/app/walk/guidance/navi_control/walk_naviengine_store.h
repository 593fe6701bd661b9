// CNOutMessageStore: an engine's out-message store. Append gives a record the
// next id (0 .. 4,294,967,294, then 0 again) and keeps a copy until the user
// fetches it by id; at most kMaxStoredMessages unfetched records are kept,
// the oldest is released first. Records own what they point to: the store
// frees it with the engine's release function when a record is dropped or
// the store is emptied.
//
// The store calls nobody: its owner calls the user's callback after Append
// returns, with no lock held.
//
// Threads: Create by the owner before use; then any thread. The mutex guards
// the records and the id counter and is taken alone.
#pragma once

#include "app/walk/guidance/navi_control/walk_naviengine_control_def.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

class CNOutMessageStore {
public:
    static constexpr int kMaxStoredMessages = 1000;
    typedef void (*ReleaseFn)(_NE_OutMessage_t& msg);

    // owner names the engine in log lines (a literal).
    CNOutMessageStore(ReleaseFn release, const char* owner) : m_release(release), m_owner(owner) {}
    ~CNOutMessageStore() { ReleaseAll(); }
    CNOutMessageStore(const CNOutMessageStore&) = delete;
    CNOutMessageStore& operator=(const CNOutMessageStore&) = delete;

    // The mutex: 1, or 0 when it cannot be made.
    int Create(const unsigned short* name) { return m_mutex.Create(name); }
    // Sets msg.id to a fresh id and keeps a copy: 1, or 0 when the store
    // cannot grow (what msg owns is then freed).
    int Append(_NE_OutMessage_t& msg);
    // 1 with the record moved to out (the caller now owns it), 2 not found.
    int Fetch(unsigned id, _NE_OutMessage_t& out);
    // Releases every record.
    void ReleaseAll();

    // The id the next Append gives.
    void SetNextId(unsigned id);
    int Count();
    CNMutex& Mutex() { return m_mutex; }

private:
    unsigned NextId();

    ReleaseFn m_release;
    const char* m_owner;
    CNDeque<_NE_OutMessage_t> m_records;
    CNMutex m_mutex;  // m_records, m_nextId
    unsigned m_nextId = 0;
};

}  // namespace walk_navi
