// The key/value store component: byte values under string keys, kept in a
// grid cache pair ("file" flavour) or in one table of an SQLite database
// ("sqlite" flavour). Both class ids carry the same factory; the interface id
// passed to it picks the flavour. Every call of the factory makes a new store,
// bound to its files only by Open.
//
// Key ids: an empty key is refused; a key of at most 31 UTF-16 units is its
// own id; a longer key becomes the 16 units packed from the 32 hex digits of
// the MD5 of its UTF-16LE bytes (two digits a unit, the first in the low byte).
//
// Threads: a store takes no lock of its own; share one between threads only
// under the caller's lock.
#pragma once

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

inline constexpr char kDataStorageFileClassId[] = "tavmo_base_datastorage_file_0";
inline constexpr char kDataStorageSqliteClassId[] = "tavmo_base_datastorage_sqlite_0";
inline constexpr char kDataStorageFileInterfaceId[] = "tavmo_base_datastorage_file_engine";
inline constexpr char kDataStorageSqliteInterfaceId[] = "tavmo_base_datastorage_sqlite_engine";

using _tavmo_vi::CVArray;

// Slots in this order (no destructor slot: Release frees). Results are 1 for
// success, 0 for failure unless said otherwise.
class IVDataStorageInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    // As the seven-argument Open with the table named as the store.
    virtual int Open(const CVString& /*dir*/, const CVString& /*name*/, const CVString& /*mode*/, int /*memSlots*/,
                     int /*fileEntries*/, int /*fileBytes*/) {
        return 0;
    }
    // mode must be "fifo"; memSlots and fileEntries at most 20480 (negative:
    // 20480), fileBytes negative: 2147483647. With dir and name set and both
    // file numbers non-zero the store has files under dir (made with its
    // parents); otherwise it lives in memSlots memory slots only.
    virtual int Open(const CVString& /*dir*/, const CVString& /*name*/, const CVString& /*table*/,
                     const CVString& /*mode*/, int /*memSlots*/, int /*fileEntries*/, int /*fileBytes*/) {
        return 0;
    }
    // Commits pending writes and closes; the Open arguments stay for Open().
    virtual int Close() { return 0; }
    // Reopens with the remembered arguments (the table named as the store).
    virtual int Open() { return 0; }
    // Typed values are their own bytes in machine order; a string its UTF-16
    // units without terminator (an empty string cannot be stored).
    virtual int SetKey(const CVString& /*key*/, int /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, unsigned int /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, const CVString& /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, unsigned short /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, float /*value*/) { return 0; }
    virtual int SetKey(const CVString& /*key*/, double /*value*/) { return 0; }
    // Stores length (at least 1) bytes; the key keeps only this value.
    virtual int SetKey(const CVString& /*key*/, const unsigned char* /*bytes*/, unsigned int /*length*/) { return 0; }
    // A typed read fails (out untouched) when the value has another width.
    virtual int GetKey(const CVString& /*key*/, int& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, unsigned int& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, CVString& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, unsigned short& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, float& /*out*/) { return 0; }
    virtual int GetKey(const CVString& /*key*/, double& /*out*/) { return 0; }
    // A new buffer the caller releases with CVMem::Deallocate (null, 0 when
    // missing).
    virtual int GetKey(const CVString& /*key*/, unsigned char*& /*bytes*/, unsigned int& /*length*/) { return 0; }
    // Appends the key ids to an empty array.
    virtual int GetAll(CVArray<CVString>& /*keys*/) { return 0; }
    virtual int IsExist(const CVString& /*key*/) { return 0; }
    // SQLite flavour: whether the table has that column.
    virtual int IsRowExist(const CVString& /*column*/) { return 0; }
    virtual int Remove(const CVString& /*key*/) { return 0; }
    virtual int Clear() { return 0; }
    // Removes every value and the files (file flavour) or the table.
    virtual int Delete() { return 0; }
    // Bytes of the data file or database file; 0 when closed or missing.
    virtual long long GetLength() { return 0; }
    virtual int GetCount() { return 0; }
    // One page of key ids (see the store's own notes); a count.
    virtual int GetAllByAsc(CVArray<CVString>& /*keys*/, int /*offset*/, int /*count*/) { return 0; }
    virtual int GetAllByDsc(CVArray<CVString>& /*keys*/, int /*offset*/, int /*count*/) { return 0; }
    // Makes every write so far durable; 0 when nothing is open.
    virtual int Flush() { return 0; }
    // Replaces the value of an existing key.
    virtual int Modify(const CVString& /*key*/, const unsigned char* /*bytes*/, unsigned int /*length*/) { return 0; }

protected:
    ~IVDataStorageInterface() = default;
};

struct IVDataStorageFactory {
    // A new store with one reference: file flavour for
    // kDataStorageFileInterfaceId, SQLite flavour for
    // kDataStorageSqliteInterfaceId. V_E_NOTIMPL for a null out or another id.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

}  // namespace _tavmo_framework
