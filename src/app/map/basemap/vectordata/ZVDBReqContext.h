// CZVDBReqContext: the memory of one requesting layer, the tile ids of its
// last recorded request. A layer owns its context (created with make_shared)
// for its whole life and makes it current on its thread while a data request
// runs; the online stores compare a new request with the last one (GetDiff),
// ask the other live contexts whether a tile is still wanted (IsRequired) and
// record the new request (SetLastRequest).
//
// The current context of a thread is held as a weak reference in a slot of
// that thread: once the layer has dropped its context, GetCurrentContext
// answers an empty pointer.
//
// Threads: one thread at a time per object; SetCurrentContext and
// GetCurrentContext from any thread (each sees only its own slot).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBID.h"

namespace _tavmo_framework {

class CZVDBReqContext : public std::enable_shared_from_this<CZVDBReqContext> {
public:
    using SameFn = std::function<bool(CZVDBID const&, CZVDBID const&)>;

    CZVDBReqContext() = default;
    virtual ~CZVDBReqContext() = default;

    // Makes ctx (or none, for an empty pointer) current on the calling thread.
    static void SetCurrentContext(std::shared_ptr<CZVDBReqContext> const& ctx);
    // The context current on the calling thread; empty when none is or when
    // it no longer exists.
    static std::shared_ptr<CZVDBReqContext> GetCurrentContext();

    // True when same(stored, id) holds for some stored id; false for an empty
    // last request or an empty same.
    bool IsRequired(CZVDBID const& id, SameFn const& same) const;
    // Replaces the last request with copies of the non-null entries of
    // ids[0 .. count-1]; a null array leaves it empty.
    void SetLastRequest(CZVDBID** ids, int count);
    // Appends to added the entries of ids that the last request lacks and to
    // dropped the stored ids that ids lacks; the last request is unchanged.
    void GetDiff(CZVDBID** ids, int count, std::vector<CZVDBID>& added, std::vector<CZVDBID>& dropped,
                 SameFn const& same) const;

    std::vector<CZVDBID> const& GetLastRequest() const { return m_lastRequest; }

private:
    std::vector<CZVDBID> m_lastRequest;
};

// The map online store's same-request test: IsEMapRID of the first id.
bool ZVDBIDEqualMapRID(CZVDBID const& a, CZVDBID const& b);

}  // namespace _tavmo_framework
