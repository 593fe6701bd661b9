// CGridFileBatch: many writes of grid file caches, one commit per cache.
//
// While a batch is open on a thread, the stores and removals that thread
// makes in CGridFileCache objects (directly or through the layers above
// them) are not committed one by one: each cache gathers them, its new
// records included, into one journal record, written and applied when the
// batch commits. A batch of a cache therefore commits whole: a process that
// dies before its commit leaves the cache as it was before the batch, one
// that dies after finds it all. Until then the changes are visible to every
// caller of the cache (a read of a record the batch wrote, or a write made
// outside the batch, commits what the cache gathered so far first).
//
// The gathered records stay in memory until the commit: callers bound a
// batch's bytes themselves (Commit, then go on).
//
// Threads: a batch belongs to the thread that made it; one open batch per
// thread (a second one made while the first lives is inert: its writes join
// the first). Caches may be used by other threads meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace _tavmo_framework {

class CGridFileCache;

namespace gridfile {
// A cache as a batch sees it: cleared when the cache goes.
struct BatchLink {
    std::mutex mutex;
    CGridFileCache* cache = nullptr;  // mutex
};
}  // namespace gridfile

class CGridFileBatch {
public:
    CGridFileBatch();
    // Commits what is left.
    ~CGridFileBatch();
    CGridFileBatch(const CGridFileBatch&) = delete;
    CGridFileBatch& operator=(const CGridFileBatch&) = delete;

    // Commits what every cache gathered so far; the batch stays open for
    // more. False when a cache could not commit (or lost its gathered
    // changes to a clean or a repair meanwhile): that cache holds what it
    // held before them, or, when the journal record was already complete,
    // gets them at its next open.
    bool Commit();

    // The id of this thread's open batch; 0 for none.
    static uint64_t Current();
    // Adds a cache to this thread's open batch (the cache's lock held).
    static void Join(const std::shared_ptr<gridfile::BatchLink>& link);

private:
    uint64_t m_id = 0;  // 0: inert
    std::vector<std::shared_ptr<gridfile::BatchLink>> m_links;
};

}  // namespace _tavmo_framework
