#include "app/map/favrite/VFavrite.h"

#include <string>

#include "app/base/datastorage/VDataStorage.h"
#include "app/comserver/VComServer.h"
#include "app/map/favrite/VFavAdapter.h"
#include "app/map/favrite/VFavDBAdapter.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kMaxNameLength = 64;
// From this length the store keeps a digest instead of the key.
constexpr int kMaxKeyLength = 31;
constexpr int kRelationPage = 64;

IVDataStorageInterface* CreateStorage() {
    CVComServer::ComRegist(CVString(kDataStorageSqliteClassId), &IVDataStorageFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageSqliteClassId), CVString(kDataStorageSqliteInterfaceId),
                                       &out) != _tavmo_vi::V_S_OK) {
        return nullptr;
    }
    return static_cast<IVDataStorageInterface*>(out);
}

}  // namespace

VHRESULT IVFavriteFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || iid != CVString(kFavriteInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CVFavrite* fav = _tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__);
    if (!fav) return _tavmo_vi::V_E_NOTIMPL;
    const VHRESULT r = fav->QueryInterface(iid, out);
    if (r != _tavmo_vi::V_S_OK) {
        _tavmo_vi::VDelete(fav);
        *out = nullptr;
    }
    return r;
}

CVFavrite::CVFavrite() : CVFavrite(CreateStorage()) {}

CVFavrite::CVFavrite(IVDataStorageInterface* storage) : m_pStorage(storage) { m_mutex.Create(nullptr, 1); }

CVFavrite::~CVFavrite() {
    CVMutexLock lock(m_mutex);
    if (m_pStorage) m_pStorage->Release();
    m_pStorage = nullptr;
}

bool CVFavrite::IsNameAllowed(const CVString& name) {
    return name.GetLength() <= kMaxNameLength && CVDataStorage::IsTableNameAllowed(name);
}

bool CVFavrite::IsKeyAllowed(const CVString& key) { return !key.IsEmpty() && key.GetLength() <= kMaxKeyLength; }

VHRESULT CVFavrite::QueryInterface(const CVString& id, void** out) {
    if (!out || id != CVString(kFavriteInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVFavriteInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CVFavrite::AddRef() { return ++m_refs; }

int CVFavrite::Release() {
    int refs = m_refs.load();
    do {
        if (refs <= 0) return 0;
    } while (!m_refs.compare_exchange_weak(refs, refs - 1));
    if (refs - 1 == 0) _tavmo_vi::VDelete(this);
    return refs - 1;
}

int CVFavrite::Load(const CVString& path, const CVString& name, const CVString& mode, int a, int b, int c) {
    if (path.IsEmpty() || !IsNameAllowed(name)) return 0;
    {
        CVMutexLock lock(m_mutex);
        if (!m_pStorage) return 0;
        CVDBAdapter::Repair(path, name);
        if (!m_pStorage->Open(path, name, mode, a, b, c)) return 0;
        if (m_pStorage->IsRowExist(CVString("id")) == 0 && CVDBAdapter::IsOldLayout(path, name)) {
            // The old layout cannot list in insertion order: move it over now.
            m_pStorage->Close();
            CVDBAdapter::Migrate(path, name);
            if (!m_pStorage->Open()) return 0;
        }
    }
    CVFavAdapter::Import(*this, m_pReader, path, m_type.load());
    return 1;
}

bool CVFavrite::AddImported(std::vector<CVBundle>& entries, unsigned long long tick) {
    if (entries.empty()) return true;
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return false;
    const int before = m_pStorage->GetCount();
    std::vector<CVString> added;
    unsigned long long next = tick;
    bool ok = true;
    for (CVBundle& entry : entries) {
        CVString key;
        do {
            key = CVString(std::to_string(next++).c_str());
        } while (m_pStorage->IsExist(key));
        if (CVBundle* sync = entry.GetBundle(CVString("Fav_Sync"))) sync->SetString(CVString("addtimesec"), key);
        CVString text;
        ok = entry.SerializeToString(text) && !text.IsEmpty() && m_pStorage->SetKey(key, text);
        if (!ok) break;
        added.push_back(key);
    }
    ok = ok && m_pStorage->Flush() &&
         m_pStorage->GetCount() == before + static_cast<int>(entries.size());
    if (!ok) {
        for (const CVString& key : added) m_pStorage->Remove(key);
        m_pStorage->Flush();
    }
    return ok;
}

int CVFavrite::Add(CVString& key, CVBundle& value) {
    if (!IsKeyAllowed(key)) return 0;
    CVString text;
    if (!value.SerializeToString(text) || text.IsEmpty()) return 0;
    CVMutexLock lock(m_mutex);
    if (!m_pStorage || m_pStorage->IsExist(key)) return 0;
    if (!m_pStorage->SetKey(key, text)) return 0;
    if (m_pStorage->Flush()) return 1;
    // Not durable: take it back so the answer tells the truth.
    m_pStorage->Remove(key);
    m_pStorage->Flush();
    return 0;
}

int CVFavrite::SetType(FavDataType type) {
    m_type = type;
    return 1;
}

int CVFavrite::Update(CVString& key, CVBundle& value) {
    if (!IsKeyAllowed(key)) return 0;
    CVString text;
    if (!value.SerializeToString(text) || text.IsEmpty()) return 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.GetBuffer());
    const unsigned int length = static_cast<unsigned int>(text.GetLength()) * 2u;
    CVMutexLock lock(m_mutex);
    if (!m_pStorage || !m_pStorage->IsExist(key)) return 0;
    return m_pStorage->Modify(key, bytes, length) && m_pStorage->Flush() ? 1 : 0;
}

int CVFavrite::Clear() {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    return m_pStorage->Clear() && m_pStorage->Flush() ? 1 : 0;
}

int CVFavrite::GetValue(CVString& key, CVBundle& value) {
    CVString text;
    {
        CVMutexLock lock(m_mutex);
        if (!m_pStorage || !m_pStorage->GetKey(key, text)) return 0;
    }
    return value.InitWithString(text) ? 1 : 0;
}

int CVFavrite::GetAllSort(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    const int n = m_pStorage->GetCount();
    if (n < 1) return 0;
    return m_pStorage->GetAllByAsc(keys, 0, n) ? 1 : 0;
}

int CVFavrite::GetAll(CVArray<CVString>& keys) {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    return m_pStorage->GetAll(keys) ? 1 : 0;
}

int CVFavrite::IsExist(CVString& key) {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    return m_pStorage->IsExist(key) ? 1 : 0;
}

int CVFavrite::Remove(CVString& key) {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    return m_pStorage->Remove(key) && m_pStorage->Flush() ? 1 : 0;
}

int CVFavrite::Delete() {
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    return m_pStorage->Delete() && m_pStorage->Flush() ? 1 : 0;
}

long long CVFavrite::GetLength() {
    CVMutexLock lock(m_mutex);
    return m_pStorage ? m_pStorage->GetLength() : 0;
}

int CVFavrite::PickNewest(const CVArray<CVString>& all, const CVString& prefix, CVArray<CVString>& keys, int max) {
    for (int i = all.GetSize() - 1; i >= 0 && keys.GetSize() < max; --i) {
        if (prefix.IsEmpty() || all[i].Find(prefix, 0) == 0) keys.Add(all[i]);
    }
    return keys.GetSize();
}

int CVFavrite::GetRelationsSort(CVString& prefix, CVArray<CVString>& keys, int max) {
    if (max < 1) return 0;
    CVArray<CVString> all;
    {
        CVMutexLock lock(m_mutex);
        if (!m_pStorage) return 0;
        const int n = m_pStorage->GetCount();
        keys.RemoveAll();
        if (n < 1 || !m_pStorage->GetAllByAsc(all, 0, n)) return 0;
    }
    return PickNewest(all, prefix, keys, max);
}

int CVFavrite::GetRelations(CVString& prefix, CVArray<CVString>& keys, int max) {
    if (max < 1) return 0;
    CVMutexLock lock(m_mutex);
    if (!m_pStorage) return 0;
    keys.RemoveAll();
    // Newest first a page at a time: matches near the end stop the walk early.
    for (int offset = 0;; offset += kRelationPage) {
        CVArray<CVString> page;
        const int read = m_pStorage->GetAllByDsc(page, offset, kRelationPage);
        for (int i = 0; i < page.GetSize() && keys.GetSize() < max; ++i) {
            if (prefix.IsEmpty() || page[i].Find(prefix, 0) == 0) keys.Add(page[i]);
        }
        if (keys.GetSize() >= max || read < kRelationPage) break;
    }
    return keys.GetSize();
}

int CVFavrite::CloseCache() {
    CVMutexLock lock(m_mutex);
    return m_pStorage ? m_pStorage->Close() : 0;
}

int CVFavrite::ResumeCache() {
    CVMutexLock lock(m_mutex);
    return m_pStorage ? m_pStorage->Open() : 0;
}

int CVFavrite::SaveCache() {
    CVMutexLock lock(m_mutex);
    return m_pStorage ? m_pStorage->Flush() : 0;
}

}  // namespace _tavmo_framework
