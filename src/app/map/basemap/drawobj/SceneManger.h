// CSceneManger orders the draw objects of one pass of a frame: objects of
// equal draw order (within 1e-6) and group key share a group, groups draw in
// ascending order and, at equal orders, by ascending key; a group's objects
// draw by their data key (the tile they come from), objects of equal keys in
// attach order. So a frame never depends on the order tiles arrived in. Groups of keys 4, 16 and 31 draw
// a second (body) pass after the halos, key 8 a colour pass after the
// depths; deferred objects draw again with draw type 3 before the first
// group of order 16000.0 or more, or after the last.
//
// Clear keeps the storage of groups and lists, so a layer that reuses its
// manager allocates nothing in a steady frame.
// Threads: the drawing thread only.
#pragma once

#include <atomic>
#include <vector>

#include "app/map/basemap/drawobj/DrawObj.h"

namespace _tavmo_framework {

class CDrawObjLayer {
public:
    CDrawObjLayer() = default;

    // Draws the group's passes; appends deferred objects to deferred.
    void Draw(CMapStatus& status, DRAW_TYPE type, std::vector<CDrawObj*>& deferred);

    float m_fOrder = 0.0f;
    int m_nGroupKey = 0;
    std::vector<CDrawObj*> m_arrDrawObjs;
};

class CSceneManger {
public:
    static constexpr float kDeferredBoundary = 16000.0f;
    static constexpr int kDeferredDrawType = 3;

    CSceneManger() { s_made.fetch_add(1, std::memory_order_relaxed); }
    CSceneManger(const CSceneManger&) = delete;
    CSceneManger& operator=(const CSceneManger&) = delete;

    // 0 for a null object, else 1.
    int AttachDrawObj(CDrawObj* obj);
    // Inserts a copy of group: order 0.0 goes first, others before the first
    // greater order (or equal order and greater key). Groups are never
    // merged. 1.
    int AttachDrawLayer(CDrawObjLayer& group);
    void Draw(CMapStatus& status, DRAW_TYPE type);
    // Forgets every group and object, keeping the storage.
    void Clear();

    // Managers constructed in this process so far (any thread).
    static unsigned long Made() { return s_made.load(std::memory_order_relaxed); }

    int GetGroupCount() const { return static_cast<int>(m_arrOrder.size()); }
    const CDrawObjLayer& GetGroup(int i) const { return m_arrPool[static_cast<size_t>(m_arrOrder[static_cast<size_t>(i)])]; }

private:
    // A free pooled group (its object list emptied), or -1.
    int TakeGroup();
    void InsertBeforeGreater(int index, float order, int key);
    // Inserts obj after the objects whose data key is not greater.
    static void AddByDataKey(std::vector<CDrawObj*>& objs, CDrawObj* obj);
    void DrawDeferred(CMapStatus& status);

    // Groups by slot; slots beyond m_nUsed keep their storage for reuse.
    std::vector<CDrawObjLayer> m_arrPool;
    size_t m_nUsed = 0;
    // Slots in draw order.
    std::vector<int> m_arrOrder;
    std::vector<CDrawObj*> m_arrDeferred;
    static inline std::atomic<unsigned long> s_made{0};
};

}  // namespace _tavmo_framework

using _tavmo_framework::CDrawObjLayer;
using _tavmo_framework::CSceneManger;
