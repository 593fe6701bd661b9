// (internal) The favourites databases open in this process. Components that
// Load one file share one entry, and with it one storage and one recursive
// mutex: a write of one is seen by the others at once, and two connections
// never hold write transactions on one file. An entry lives while a component
// holds it (shared_ptr counts); the last one releases the storage, and a Load
// of that file meanwhile waits until it is closed.
//
// Threads: any thread. The table's lock is held only to find, make or drop an
// entry, never while an entry's mutex is taken.
#pragma once

#include <memory>
#include <string>

#include "app/base/datastorage/VDataStorageInterface.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

struct CVFavFile {
    CVFavFile() { mutex.Create(nullptr, 1); }
    ~CVFavFile();
    CVFavFile(const CVFavFile&) = delete;
    CVFavFile& operator=(const CVFavFile&) = delete;

    // Whether a Load with these arguments may share what the first one opened.
    bool SameArguments(const CVString& m, int a, int b, int c) const {
        return !opened || (m == mode && a == memSlots && b == fileEntries && c == fileBytes);
    }

    CVMutex mutex;                              // recursive; guards storage and every field below
    IVDataStorageInterface* storage = nullptr;  // one reference, never null in a live entry
    CVString dir, name;                         // as the first Load gave them
    bool opened = false;                        // a Load opened it with the arguments below
    CVString mode;
    int memSlots = 0, fileEntries = 0, fileBytes = 0;
};

class CVFavFiles {
public:
    // The entry of "<dir><name>.sdb" (dir made absolute with its links
    // resolved). A new entry takes over spare's reference (spare becomes null)
    // or, when spare is null, makes an SQLite storage; null when it has none.
    static std::shared_ptr<CVFavFile> Attach(const CVString& dir, const CVString& name, IVDataStorageInterface*& spare);
    // The file-system form of a path.
    static std::string Utf8(const CVString& s);
    // A new SQLite key/value storage with one reference, or null.
    static IVDataStorageInterface* CreateStorage();
};

}  // namespace _tavmo_framework
