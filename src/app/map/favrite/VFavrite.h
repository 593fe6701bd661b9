// The favourites store: saved places or routes as rows of one table of an
// SQLite key/value store ("<path><name>.sdb"), a host key and a bundle each,
// listed in the order they were added.
//
// Every write is committed before it answers. A key is stored once: Add of a
// stored key answers 0 and keeps the stored value; Update replaces in place.
// Keys of 32 or more UTF-16 units are refused (the store would keep only a
// digest of them, which no listing could give back).
//
// Components that Load one file share its storage and recursive mutex
// (VFavFiles.h): each sees the others' writes, and every storage call runs
// under that mutex; CloseCache closes the file for all of them, and a Load
// with other mode, a, b or c than the first one's is refused. A table of
// the old layout that Load could not move is moved by the worker
// "Quvex-favdb" that a sorted listing starts; the component's destruction
// waits for it.
//
// Threads: any number of callers.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "app/map/favrite/VFavDBAdapter.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CVFavLegacyReader;
struct CVFavFile;

inline constexpr char kFavriteClassId[] = "tavmo_map_favrite_0";
inline constexpr char kFavriteInterfaceId[] = "tavmo_map_favrite_engine";

// 0 none, 1 places, 2 routes: only picks the old caches Load imports.
enum FavDataType { FavDataTypeNone = 0, FavDataTypePoi = 1, FavDataTypePath = 2 };

// Slots in this order; the bodies here are the interface's defaults.
class IVFavriteInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*id*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int Load(const CVString& /*path*/, const CVString& /*name*/, const CVString& /*mode*/, int /*a*/,
                     int /*b*/, int /*c*/) {
        return 0;
    }
    virtual int Add(CVString& /*key*/, CVBundle& /*value*/) { return 0; }
    virtual int SetType(FavDataType /*type*/) { return 0; }
    virtual int Update(CVString& /*key*/, CVBundle& /*value*/) { return 0; }
    virtual int Clear() { return 0; }
    virtual int GetValue(CVString& /*key*/, CVBundle& /*value*/) { return 0; }
    virtual int GetAllSort(CVArray<CVString>& /*keys*/) { return 0; }
    virtual int GetAll(CVArray<CVString>& /*keys*/) { return 0; }
    virtual int IsExist(CVString& /*key*/) { return 0; }
    virtual int Remove(CVString& /*key*/) { return 0; }
    virtual int Delete() { return 0; }
    virtual long long GetLength() { return 0; }
    virtual int GetRelationsSort(CVString& /*prefix*/, CVArray<CVString>& /*keys*/, int /*max*/) { return 0; }
    virtual int GetRelations(CVString& /*prefix*/, CVArray<CVString>& /*keys*/, int /*max*/) { return 0; }
    virtual int CloseCache() { return 0; }
    virtual int ResumeCache() { return 0; }
    virtual int SaveCache() { return 0; }

protected:
    ~IVFavriteInterface() = default;
};

struct IVFavriteFactory {
    // A new component with one reference for kFavriteInterfaceId;
    // V_E_NOTIMPL for a null out or another id.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

class CVFavrite : public IVFavriteInterface {
public:
    CVFavrite();
    // Takes over one reference of storage (null: the component has none).
    explicit CVFavrite(IVDataStorageInterface* storage);
    virtual ~CVFavrite();
    CVFavrite(const CVFavrite&) = delete;
    CVFavrite& operator=(const CVFavrite&) = delete;

    // The reader of the old caches that Load imports (not owned; none by
    // default, which leaves them alone). Set before Load.
    void SetLegacyReader(CVFavLegacyReader* reader) { m_pReader = reader; }
    // Stores every entry under a new key (decimal, from tick on, stepped
    // past stored keys; "addtimesec" of its "Fav_Sync" set to the key) in one
    // commit; on any failure none of them stays.
    bool AddImported(std::vector<CVBundle>& entries, unsigned long long tick);

    // [A-Za-z_][A-Za-z0-9_]*, at most 64 characters.
    static bool IsNameAllowed(const CVString& name);

    VHRESULT QueryInterface(const CVString& id, void** out) override;
    int Release() override;
    int AddRef() override;
    // 0 for an empty path or a name that fails IsNameAllowed (nothing made).
    int Load(const CVString& path, const CVString& name, const CVString& mode, int a, int b, int c) override;
    int Add(CVString& key, CVBundle& value) override;
    int SetType(FavDataType type) override;
    int Update(CVString& key, CVBundle& value) override;
    int Clear() override;
    int GetValue(CVString& key, CVBundle& value) override;
    int GetAllSort(CVArray<CVString>& keys) override;
    int GetAll(CVArray<CVString>& keys) override;
    int IsExist(CVString& key) override;
    int Remove(CVString& key) override;
    int Delete() override;
    long long GetLength() override;
    int GetRelationsSort(CVString& prefix, CVArray<CVString>& keys, int max) override;
    int GetRelations(CVString& prefix, CVArray<CVString>& keys, int max) override;
    int CloseCache() override;
    int ResumeCache() override;
    int SaveCache() override;

private:
    friend class CVDBAdapter;

    static bool IsKeyAllowed(const CVString& key);
    // Newest-first keys of all that start with prefix, at most max.
    static int PickNewest(const CVArray<CVString>& all, const CVString& prefix, CVArray<CVString>& keys, int max);
    // The file Load bound (null before).
    std::shared_ptr<CVFavFile> File();
    // fn(storage) under the file's mutex; fallback when no file is bound.
    template <typename T, typename Fn>
    T Locked(T fallback, Fn&& fn);
    // File's mutex held: moves a table of the old layout to the current one
    // and reopens it; 1 when it moved, 0 when not, -1 when it did not reopen.
    static int MoveOldLayout(CVFavFile& file);
    // The worker's move, under the bound file's mutex; as MoveOldLayout.
    int MoveToCurrentLayout();
    // The sorted listings' check: the worker starts on a table of the old
    // layout. File's mutex held.
    void StartMoveIfOld(IVDataStorageInterface& storage);

    std::atomic<int> m_refs{0};
    std::atomic<int> m_type{FavDataTypeNone};
    CVFavLegacyReader* m_pReader = nullptr;
    CVDBAdapter m_dbAdapter;
    const bool m_storageMade;  // construction had a storage
    std::mutex m_bindLock;     // guards the two fields below
    IVDataStorageInterface* m_pSpare = nullptr;  // own storage until a file's entry takes it
    std::shared_ptr<CVFavFile> m_file;
};

}  // namespace _tavmo_framework
