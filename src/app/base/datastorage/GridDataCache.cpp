#include "GridDataCache.h"

#include <cstring>

#include "GridFileFormat.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

bool FillKey(const CVString& key, tagMemIndex& index) { return gridfile::FillKeyField(key, index.szKey); }

}  // namespace

CGridDataCache::CGridDataCache() { m_mutex.Create("GridDataCache", 1); }

CGridDataCache::~CGridDataCache() { UnInitGridDataCache(); }

int CGridDataCache::InitGridDataCache(const CVString& indexPath, const CVString& dataPath, int slots, int fileEntries,
                                      int fileBytes) {
    if (slots < 0 || fileEntries < 0) return 0;
    if (slots < 2) slots = 2;
    CVMutexLock lock(m_mutex);
    if (m_bReady) UnInitGridDataCache();
    m_pSlots = VNew<tagMemSlot>(slots, __FILE__, __LINE__);
    if (!m_pSlots) return 0;
    m_nCapacity = slots;
    m_keyMap.RemoveAll();
    m_keyMap.InitHashTable(static_cast<unsigned>(slots));
    if (fileEntries > 0 && fileBytes > 0) {
        m_pFileCache = VNew<CGridFileCache>(1, __FILE__, __LINE__);
        if (m_pFileCache && !m_pFileCache->Init(indexPath, dataPath, fileEntries == 1 ? 2 : fileEntries, fileBytes)) {
            VDelete(m_pFileCache);
            m_pFileCache = nullptr;
        }
    }
    LinkInOrder();
    m_bReady = true;
    return 1;
}

void CGridDataCache::UnInitGridDataCache() {
    CVMutexLock lock(m_mutex);
    ReleaseSlots();
    VDelete(m_pSlots);
    m_pSlots = nullptr;
    if (m_pFileCache) {
        m_pFileCache->Uninit();
        VDelete(m_pFileCache);
        m_pFileCache = nullptr;
    }
    m_pHead = m_pTail = nullptr;
    m_nCapacity = 0;
    m_bReady = false;
}

// Empties the key map and every slot's buffer.
void CGridDataCache::ReleaseSlots() {
    m_keyMap.RemoveAll();
    for (int i = 0; i < m_nCapacity; ++i) EmptySlot(&m_pSlots[i]);
}

void CGridDataCache::LinkInOrder() {
    for (int i = 0; i < m_nCapacity; ++i) {
        m_pSlots[i].pPrev = i > 0 ? &m_pSlots[i - 1] : nullptr;
        m_pSlots[i].pNext = i + 1 < m_nCapacity ? &m_pSlots[i + 1] : nullptr;
    }
    m_pHead = m_nCapacity > 0 ? &m_pSlots[0] : nullptr;
    m_pTail = m_nCapacity > 0 ? &m_pSlots[m_nCapacity - 1] : nullptr;
}

void CGridDataCache::Unlink(tagMemSlot* slot) {
    if (slot->pPrev) {
        slot->pPrev->pNext = slot->pNext;
    } else {
        m_pHead = slot->pNext;
    }
    if (slot->pNext) {
        slot->pNext->pPrev = slot->pPrev;
    } else {
        m_pTail = slot->pPrev;
    }
    slot->pPrev = slot->pNext = nullptr;
}

void CGridDataCache::LinkAtHead(tagMemSlot* slot) {
    slot->pNext = m_pHead;
    if (m_pHead) m_pHead->pPrev = slot;
    m_pHead = slot;
    if (!m_pTail) m_pTail = slot;
}

void CGridDataCache::LinkAtTail(tagMemSlot* slot) {
    slot->pPrev = m_pTail;
    if (m_pTail) m_pTail->pNext = slot;
    m_pTail = slot;
    if (!m_pHead) m_pHead = slot;
}

void CGridDataCache::EmptySlot(tagMemSlot* slot) {
    CVMem::Deallocate(slot->index.pData);
    std::memset(&slot->index, 0, sizeof(slot->index));
}

tagMemIndex* CGridDataCache::AskForGridMemData(const CVString& key) {
    void* found = nullptr;
    if (key.IsEmpty() || !m_keyMap.Lookup(key, found)) return nullptr;
    tagMemSlot* slot = static_cast<tagMemSlot*>(found);
    if (slot != m_pHead) {
        Unlink(slot);
        LinkAtHead(slot);
    }
    return &slot->index;
}

int CGridDataCache::AddGridMemData(const CVString& key, tagMemIndex& index) {
    tagMemIndex field = {};
    if (m_nCapacity <= 0 || !FillKey(key, field)) return 0;
    void* found = nullptr;
    tagMemSlot* slot;
    if (m_keyMap.Lookup(key, found)) {
        slot = static_cast<tagMemSlot*>(found);
        if (slot->index.pData != index.pData) CVMem::Deallocate(slot->index.pData);
    } else {
        slot = m_pTail;
        if (slot->index.szKey[0] != 0) {
            m_keyMap.RemoveKey(CVString(slot->index.szKey));
            EmptySlot(slot);
        }
        if (!m_keyMap.SetAt(key, slot)) return 0;
    }
    std::memcpy(slot->index.szKey, field.szKey, sizeof(field.szKey));
    slot->index.nReserved = 0;
    slot->index.pData = index.pData;
    slot->index.nLength = index.nLength;
    if (slot != m_pHead) {
        Unlink(slot);
        LinkAtHead(slot);
    }
    return 1;
}

// Memory forgets key: its slot, emptied, becomes the least recently used.
bool CGridDataCache::DropFromMemory(const CVString& key) {
    void* found = nullptr;
    if (!m_keyMap.Lookup(key, found)) return false;
    tagMemSlot* slot = static_cast<tagMemSlot*>(found);
    m_keyMap.RemoveKey(key);
    EmptySlot(slot);
    if (slot != m_pTail) {
        Unlink(slot);
        LinkAtTail(slot);
    }
    return true;
}

int CGridDataCache::AddToGridDataCache(const CVString& key, const unsigned char* bytes, unsigned int length,
                                       int writeThrough) {
    tagMemIndex index = {};
    if (!bytes || length == 0 || !FillKey(key, index)) return 0;
    CVMutexLock lock(m_mutex);
    if (!m_bReady) return 0;
    const bool toFile = writeThrough && m_pFileCache;
    if (toFile && !m_pFileCache->AddGridMemData(key, bytes, length)) {
        DropFromMemory(key);
        return 0;
    }
    index.pData = static_cast<unsigned char*>(CVMem::Allocate(length, __FILE__, __LINE__));
    if (!index.pData) {
        // The file holds the value; memory must not keep an older one.
        if (toFile) DropFromMemory(key);
        return toFile ? 1 : 0;
    }
    std::memcpy(index.pData, bytes, length);
    index.nLength = length;
    if (!AddGridMemData(key, index)) {
        CVMem::Deallocate(index.pData);
        if (toFile) DropFromMemory(key);
        return toFile ? 1 : 0;
    }
    return 1;
}

unsigned char* CGridDataCache::AskForGridDataCache(const CVString& key, unsigned int& length) {
    length = 0;
    if (key.IsEmpty()) return nullptr;
    CVMutexLock lock(m_mutex);
    return ReadLocked(key, length);
}

// A copy from memory, or from the file layer (the value then enters memory).
unsigned char* CGridDataCache::ReadLocked(const CVString& key, unsigned int& length) {
    length = 0;
    const tagMemIndex* held = AskForGridMemData(key);
    if (!held && m_pFileCache && m_nCapacity > 0) {
        unsigned char* buffer = nullptr;
        unsigned int got = 0;
        if (!m_pFileCache->AskForGridMemData(key, buffer, got) || !buffer || got == 0) {
            CVMem::Deallocate(buffer);
            return nullptr;
        }
        tagMemIndex index = {};
        index.pData = buffer;
        index.nLength = got;
        if (!AddGridMemData(key, index)) {
            length = got;  // memory refused it: the buffer goes to the caller
            return buffer;
        }
        held = AskForGridMemData(key);
    }
    if (!held || !held->pData) return nullptr;
    unsigned char* copy = static_cast<unsigned char*>(CVMem::Allocate(held->nLength, __FILE__, __LINE__));
    if (!copy) return nullptr;
    std::memcpy(copy, held->pData, held->nLength);
    length = held->nLength;
    return copy;
}

int CGridDataCache::IsExistGridDataCache(const CVString& key) {
    CVMutexLock lock(m_mutex);
    void* found = nullptr;
    if (m_keyMap.Lookup(key, found)) return 1;
    return m_pFileCache && m_pFileCache->IsExistGridDataCache(key) ? 1 : 0;
}

void CGridDataCache::RemoveAtGridData(const CVString& key, int writeThrough) {
    if (key.IsEmpty()) return;
    CVMutexLock lock(m_mutex);
    DropFromMemory(key);
    if (writeThrough && m_pFileCache) m_pFileCache->RemoveAtGridData(key);
}

int CGridDataCache::CleanGridData() {
    CVMutexLock lock(m_mutex);
    if (m_nCapacity <= 0) return 1;
    ReleaseSlots();
    LinkInOrder();
    return m_pFileCache ? m_pFileCache->CleanGridData() : 1;
}

int CGridDataCache::GetGridKey(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    int fromFile = 0;
    if (m_pFileCache && m_pFileCache->GetGridKeyCount() > 0) fromFile = m_pFileCache->GetGridKey(keys);
    const int inMemory = m_keyMap.GetCount();
    int walked = 0;
    for (tagMemSlot* slot = m_pHead; slot && walked < inMemory; slot = slot->pNext, ++walked) {
        CVString key(slot->index.szKey);
        if (!m_pFileCache || !m_pFileCache->IsExistGridDataCache(key)) keys.Add(key);
    }
    return inMemory > 0 || fromFile ? 1 : 0;
}

long long CGridDataCache::GetCacheSize() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache ? m_pFileCache->GetCacheSize() : 0;
}

long long CGridDataCache::GetGridSize() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache ? m_pFileCache->GetGridSize() : 0;
}

int CGridDataCache::Flush() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache ? m_pFileCache->Flush() : 0;
}

int CGridDataCache::HasFileLayer() {
    CVMutexLock lock(m_mutex);
    return m_pFileCache ? 1 : 0;
}

CVString CGridDataCache::FormatGridDataLocalPath(const tagGirdCatchData& grid) {
    CVString key;
    key.Format("/%d_%d_%d", grid.nGrid1, grid.nGrid2, grid.nGrid3);
    return key;
}

void CGridDataCache::AskForGridDataCache(CVArray<tagGirdCatchData>& grids) {
    CVMutexLock lock(m_mutex);
    for (int i = 0; i < grids.GetSize(); ++i) {
        tagGirdCatchData& grid = grids[i];
        grid.pData = ReadLocked(FormatGridDataLocalPath(grid), grid.nLength);
        if (!grid.pData) grid.nLength = 0;
    }
}

int CGridDataCache::AddToGridDataCache(CVArray<tagGirdCatchData>& grids, int writeThrough) {
    CVMutexLock lock(m_mutex);
    if (!m_bReady) return 0;
    int result = 1;
    for (int i = 0; i < grids.GetSize(); ++i) {
        const tagGirdCatchData& grid = grids[i];
        const int stored = AddToGridDataCache(FormatGridDataLocalPath(grid), grid.pData, grid.nLength, writeThrough);
        if (writeThrough && m_pFileCache) result = stored;
    }
    return result;
}

void CGridDataCache::RemoveAtGridData(const tagGirdCatchData& grid, int writeThrough) {
    RemoveAtGridData(FormatGridDataLocalPath(grid), writeThrough);
}

}  // namespace _tavmo_framework
