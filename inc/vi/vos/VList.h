// CVList: doubly linked list. Nodes come from a free-node pool that grows in
// blocks of blockSize nodes (storage from CVMem); when the count drops to 0
// every block is released. A POSITION is a node; it stays valid until that
// node is removed (other insertions and removals do not move it).
// New elements are zero-filled, then default-constructed, then assigned.
// Allocation failure never throws: adders return a null POSITION and leave
// the list as it was.
//
// Threads: one thread at a time per object; any number may read one that nobody changes.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "vi/vos/VNodePool.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

template <class TYPE, class ARG_TYPE = const TYPE&>
class CVList {
    struct CNode {
        CNode* pNext;
        CNode* pPrev;
        TYPE data;
    };

public:
    explicit CVList(int blockSize = 10) : m_pool(blockSize) {}
    CVList(const CVList& other) : m_pool(other.m_pool.GetBlockSize()) { AddTail(&other); }
    CVList(CVList&& other) noexcept : m_pool(other.m_pool.GetBlockSize()) { Swap(other); }
    ~CVList() { RemoveAll(); }

    CVList& operator=(const CVList& other) {
        if (this != &other) {
            CVList copy(other);
            if (copy.GetCount() == other.GetCount()) Swap(copy);
        }
        return *this;
    }
    CVList& operator=(CVList&& other) noexcept {
        if (this != &other) {
            RemoveAll();
            Swap(other);
        }
        return *this;
    }

    int GetCount() const { return m_nCount; }
    int GetSize() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

    // Head and tail of a non-empty list.
    TYPE& GetHead() { return m_pHead->data; }
    const TYPE& GetHead() const { return m_pHead->data; }
    TYPE& GetTail() { return m_pTail->data; }
    const TYPE& GetTail() const { return m_pTail->data; }

    // Position of the new element, null when out of memory.
    POSITION AddHead(ARG_TYPE v) {
        CNode* n = NewNode(v);
        if (!n) return nullptr;
        LinkBefore(n, m_pHead);
        return n;
    }
    POSITION AddTail(ARG_TYPE v) {
        CNode* n = NewNode(v);
        if (!n) return nullptr;
        LinkBefore(n, nullptr);
        return n;
    }
    // Copies every element of other to the front (order kept) / the back.
    // False when out of memory (the elements added so far stay).
    bool AddHead(const CVList* other) {
        if (!other || other->IsEmpty()) return true;
        CVList copy(*other);
        if (copy.m_nCount != other->m_nCount) return false;
        for (POSITION pos = copy.GetTailPosition(); pos;) {
            if (!AddHead(copy.GetPrev(pos))) return false;
        }
        return true;
    }
    bool AddTail(const CVList* other) {
        if (!other || other->IsEmpty()) return true;
        if (other == this) {
            CVList copy(*other);
            return copy.m_nCount == other->m_nCount && AddTail(&copy);
        }
        for (CNode* n = other->m_pHead; n; n = n->pNext) {
            if (!AddTail(n->data)) return false;
        }
        return true;
    }

    // Null pos: InsertBefore adds at the head, InsertAfter at the tail.
    POSITION InsertBefore(POSITION pos, ARG_TYPE v) {
        if (!pos) return AddHead(v);
        CNode* n = NewNode(v);
        if (!n) return nullptr;
        LinkBefore(n, static_cast<CNode*>(pos));
        return n;
    }
    POSITION InsertAfter(POSITION pos, ARG_TYPE v) {
        if (!pos) return AddTail(v);
        CNode* n = NewNode(v);
        if (!n) return nullptr;
        LinkBefore(n, static_cast<CNode*>(pos)->pNext);
        return n;
    }

    // Removes and returns the head / tail; a default value when empty.
    TYPE RemoveHead() {
        if (!m_pHead) return TYPE();
        TYPE v(std::move(m_pHead->data));
        FreeNode(m_pHead);
        return v;
    }
    TYPE RemoveTail() {
        if (!m_pTail) return TYPE();
        TYPE v(std::move(m_pTail->data));
        FreeNode(m_pTail);
        return v;
    }
    void RemoveAt(POSITION pos) {
        if (pos) FreeNode(static_cast<CNode*>(pos));
    }
    void RemoveAll() {
        for (CNode* n = m_pHead; n; n = n->pNext) n->data.~TYPE();
        m_pHead = m_pTail = nullptr;
        m_nCount = 0;
        m_pool.Release();
    }

    POSITION GetHeadPosition() const { return m_pHead; }
    POSITION GetTailPosition() const { return m_pTail; }
    // Element at pos; pos moves to the next / previous node (null at the end).
    TYPE& GetNext(POSITION& pos) {
        CNode* n = static_cast<CNode*>(pos);
        pos = n->pNext;
        return n->data;
    }
    const TYPE& GetNext(POSITION& pos) const {
        CNode* n = static_cast<CNode*>(pos);
        pos = n->pNext;
        return n->data;
    }
    TYPE& GetPrev(POSITION& pos) {
        CNode* n = static_cast<CNode*>(pos);
        pos = n->pPrev;
        return n->data;
    }
    const TYPE& GetPrev(POSITION& pos) const {
        CNode* n = static_cast<CNode*>(pos);
        pos = n->pPrev;
        return n->data;
    }
    TYPE& GetAt(POSITION pos) { return static_cast<CNode*>(pos)->data; }
    const TYPE& GetAt(POSITION pos) const { return static_cast<CNode*>(pos)->data; }
    void SetAt(POSITION pos, ARG_TYPE v) { static_cast<CNode*>(pos)->data = v; }

    // First node holding v (operator==), searching after startAfter (null:
    // from the head); null when none.
    POSITION Find(ARG_TYPE v, POSITION startAfter = nullptr) const {
        CNode* n = startAfter ? static_cast<CNode*>(startAfter)->pNext : m_pHead;
        for (; n; n = n->pNext) {
            if (n->data == v) return n;
        }
        return nullptr;
    }
    // Node at zero-based index, null when out of range.
    POSITION FindIndex(int index) const {
        if (index < 0 || index >= m_nCount) return nullptr;
        CNode* n = m_pHead;
        while (index-- > 0) n = n->pNext;
        return n;
    }

    // Relinks the node at pos to the head / tail (positions stay valid).
    void MoveToHead(POSITION pos) {
        CNode* n = static_cast<CNode*>(pos);
        if (!n || n == m_pHead) return;
        Unlink(n);
        LinkBefore(n, m_pHead);
    }
    void MoveToTail(POSITION pos) {
        CNode* n = static_cast<CNode*>(pos);
        if (!n || n == m_pTail) return;
        Unlink(n);
        LinkBefore(n, nullptr);
    }

    void Swap(CVList& other) noexcept {
        std::swap(m_pHead, other.m_pHead);
        std::swap(m_pTail, other.m_pTail);
        std::swap(m_nCount, other.m_nCount);
        m_pool.Swap(other.m_pool);
    }

    // Blocks currently held by the pool (for tests and memory statistics).
    int GetBlockCount() const { return m_pool.GetBlockCount(); }

private:
    CNode* NewNode(ARG_TYPE v) {
        CNode* n = m_pool.Take();
        if (!n) return nullptr;
        std::memset(static_cast<void*>(&n->data), 0, sizeof(TYPE));
        new (&n->data) TYPE();
        n->data = v;
        n->pNext = n->pPrev = nullptr;
        ++m_nCount;
        return n;
    }

    void FreeNode(CNode* n) {
        Unlink(n);
        n->data.~TYPE();
        m_pool.Give(n);
        if (--m_nCount == 0) m_pool.Release();
    }

    // Links n before next (null: at the tail).
    void LinkBefore(CNode* n, CNode* next) {
        n->pNext = next;
        n->pPrev = next ? next->pPrev : m_pTail;
        if (n->pPrev) {
            n->pPrev->pNext = n;
        } else {
            m_pHead = n;
        }
        if (next) {
            next->pPrev = n;
        } else {
            m_pTail = n;
        }
    }

    void Unlink(CNode* n) {
        if (n->pPrev) {
            n->pPrev->pNext = n->pNext;
        } else {
            m_pHead = n->pNext;
        }
        if (n->pNext) {
            n->pNext->pPrev = n->pPrev;
        } else {
            m_pTail = n->pPrev;
        }
        n->pNext = n->pPrev = nullptr;
    }

    CNode* m_pHead = nullptr;
    CNode* m_pTail = nullptr;
    CVNodePool<CNode> m_pool;
    int m_nCount = 0;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVList;
