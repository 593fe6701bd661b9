#include "app/map/favrite/VFavrite.h"

#include <string>

#include "app/base/datastorage/VDataStorage.h"
#include "app/map/favrite/VFavAdapter.h"
#include "app/map/favrite/VFavFiles.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

constexpr int kMaxNameLength = 64;
// From this length the store keeps a digest instead of the key.
constexpr int kMaxKeyLength = 31;
constexpr int kRelationPage = 64;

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

CVFavrite::CVFavrite() : CVFavrite(CVFavFiles::CreateStorage()) {}

CVFavrite::CVFavrite(IVDataStorageInterface* storage) : m_storageMade(storage != nullptr), m_pSpare(storage) {}

CVFavrite::~CVFavrite() {
    if (m_dbAdapter.IsRunning()) m_dbAdapter.KillThread();
    m_dbAdapter.Join();
    std::shared_ptr<CVFavFile> file;
    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        file.swap(m_file);
        if (m_pSpare) m_pSpare->Release();
        m_pSpare = nullptr;
    }
}

std::shared_ptr<CVFavFile> CVFavrite::File() {
    std::lock_guard<std::mutex> lock(m_bindLock);
    return m_file;
}

template <typename T, typename Fn>
T CVFavrite::Locked(T fallback, Fn&& fn) {
    const std::shared_ptr<CVFavFile> file = File();
    if (!file) return fallback;
    CVMutexLock lock(file->mutex);
    return fn(*file->storage);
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
    if (path.IsEmpty() || !IsNameAllowed(name) || !m_storageMade) return 0;
    std::shared_ptr<CVFavFile> file;
    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        file = CVFavFiles::Attach(path, name, m_pSpare);
    }
    if (!file) return 0;
    {
        CVMutexLock lock(file->mutex);
        if (!file->SameArguments(mode, a, b, c)) return 0;
        // Closed first: a repair may put another file in its place.
        file->storage->Close();
        m_dbAdapter.Init(path, name, mode, a, b, c, this);
        if (!file->storage->Open(path, name, mode, a, b, c)) return 0;
        if (!file->opened) {
            file->opened = true;
            file->mode = mode;
            file->memSlots = a;
            file->fileEntries = b;
            file->fileBytes = c;
        }
        // The old layout cannot list in insertion order: move it over now.
        if (MoveOldLayout(*file) < 0) return 0;
    }
    {
        std::lock_guard<std::mutex> lock(m_bindLock);
        m_file.swap(file);
    }
    file.reset();  // the file bound before, if any
    CVFavAdapter::Import(*this, m_pReader, path, m_type.load());
    return 1;
}

int CVFavrite::MoveOldLayout(CVFavFile& file) {
    if (file.storage->IsRowExist(CVString("id")) != 0 || !CVDBAdapter::IsOldLayout(file.dir, file.name)) return 0;
    file.storage->Close();
    const int moved = CVDBAdapter::Migrate(file.dir, file.name);
    return file.storage->Open() ? moved : -1;
}

int CVFavrite::MoveToCurrentLayout() {
    const std::shared_ptr<CVFavFile> file = File();
    if (!file) return 0;
    CVMutexLock lock(file->mutex);
    return MoveOldLayout(*file);
}

void CVFavrite::StartMoveIfOld(IVDataStorageInterface& storage) {
    if (storage.IsRowExist(CVString("id")) == 0) m_dbAdapter.TransferData();
}

bool CVFavrite::AddImported(std::vector<CVBundle>& entries, unsigned long long tick) {
    if (entries.empty()) return true;
    return Locked(false, [&](IVDataStorageInterface& storage) {
        const int before = storage.GetCount();
        std::vector<CVString> added;
        unsigned long long next = tick;
        bool ok = true;
        for (CVBundle& entry : entries) {
            CVString key;
            do {
                key = CVString(std::to_string(next++).c_str());
            } while (storage.IsExist(key));
            if (CVBundle* sync = entry.GetBundle(CVString("Fav_Sync"))) sync->SetString(CVString("addtimesec"), key);
            CVString text;
            ok = entry.SerializeToString(text) && !text.IsEmpty() && storage.SetKey(key, text);
            if (!ok) break;
            added.push_back(key);
        }
        ok = ok && storage.Flush() && storage.GetCount() == before + static_cast<int>(entries.size());
        if (!ok) {
            for (const CVString& key : added) storage.Remove(key);
            storage.Flush();
        }
        return ok;
    });
}

int CVFavrite::Add(CVString& key, CVBundle& value) {
    if (!IsKeyAllowed(key)) return 0;
    CVString text;
    if (!value.SerializeToString(text) || text.IsEmpty()) return 0;
    return Locked(0, [&](IVDataStorageInterface& storage) {
        if (storage.IsExist(key) || !storage.SetKey(key, text)) return 0;
        if (storage.Flush()) return 1;
        // Not durable: take it back so the answer tells the truth.
        storage.Remove(key);
        storage.Flush();
        return 0;
    });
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
    return Locked(0, [&](IVDataStorageInterface& storage) {
        return storage.IsExist(key) && storage.Modify(key, bytes, length) && storage.Flush() ? 1 : 0;
    });
}

int CVFavrite::Clear() {
    return Locked(0, [](IVDataStorageInterface& storage) { return storage.Clear() && storage.Flush() ? 1 : 0; });
}

int CVFavrite::GetValue(CVString& key, CVBundle& value) {
    CVString text;
    if (!Locked(0, [&](IVDataStorageInterface& storage) { return storage.GetKey(key, text); })) return 0;
    return value.InitWithString(text) ? 1 : 0;
}

int CVFavrite::GetAllSort(CVArray<CVString>& keys) {
    return Locked(0, [&](IVDataStorageInterface& storage) {
        const int n = storage.GetCount();
        if (n < 1) return 0;
        StartMoveIfOld(storage);
        return storage.GetAllByAsc(keys, 0, n) ? 1 : 0;
    });
}

int CVFavrite::GetAll(CVArray<CVString>& keys) {
    return Locked(0, [&](IVDataStorageInterface& storage) { return storage.GetAll(keys) ? 1 : 0; });
}

int CVFavrite::IsExist(CVString& key) {
    return Locked(0, [&](IVDataStorageInterface& storage) { return storage.IsExist(key) ? 1 : 0; });
}

int CVFavrite::Remove(CVString& key) {
    return Locked(0, [&](IVDataStorageInterface& storage) { return storage.Remove(key) && storage.Flush() ? 1 : 0; });
}

int CVFavrite::Delete() {
    return Locked(0, [](IVDataStorageInterface& storage) { return storage.Delete() && storage.Flush() ? 1 : 0; });
}

long long CVFavrite::GetLength() {
    return Locked(0LL, [](IVDataStorageInterface& storage) { return storage.GetLength(); });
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
    const int listed = Locked(-1, [&](IVDataStorageInterface& storage) {
        const int n = storage.GetCount();
        keys.RemoveAll();
        if (n < 1) return 0;
        StartMoveIfOld(storage);
        return storage.GetAllByAsc(all, 0, n) ? 1 : 0;
    });
    return listed == 1 ? PickNewest(all, prefix, keys, max) : 0;
}

int CVFavrite::GetRelations(CVString& prefix, CVArray<CVString>& keys, int max) {
    if (max < 1) return 0;
    return Locked(0, [&](IVDataStorageInterface& storage) {
        keys.RemoveAll();
        // Newest first a page at a time: matches near the end stop the walk early.
        for (int offset = 0;; offset += kRelationPage) {
            CVArray<CVString> page;
            const int read = storage.GetAllByDsc(page, offset, kRelationPage);
            for (int i = 0; i < page.GetSize() && keys.GetSize() < max; ++i) {
                if (prefix.IsEmpty() || page[i].Find(prefix, 0) == 0) keys.Add(page[i]);
            }
            if (keys.GetSize() >= max || read < kRelationPage) break;
        }
        return keys.GetSize();
    });
}

int CVFavrite::CloseCache() {
    return Locked(0, [](IVDataStorageInterface& storage) { return storage.Close(); });
}

int CVFavrite::ResumeCache() {
    return Locked(0, [](IVDataStorageInterface& storage) { return storage.Open(); });
}

int CVFavrite::SaveCache() {
    return Locked(0, [](IVDataStorageInterface& storage) { return storage.Flush(); });
}

}  // namespace _tavmo_framework
