// CVDataStorage: the key/value store behind IVDataStorageInterface.
//
// File flavour: a CGridDataCache with its file layer at "<dir><name>.idx" /
// ".dat" (the layer adds its version suffix); each write is durable when it
// returns. Listing pages: GetAllByAsc(O, K) walks from position n-1-O towards
// the front of the key list, GetAllByDsc(O, K) from position O towards the end.
//
// SQLite flavour: one row per key in table T of "<dir><name>.sdb" (columns
// id, key, value; index "T_idx_key"), optionally behind a memory-only
// CGridDataCache. Writes gather in one open transaction, committed by Flush,
// Close or a read with more than 4 writes pending; a new one begins after
// every commit. A write is durable once a later Flush or Close returned 1.
// Table names match [A-Za-z_][A-Za-z0-9_]* and are quoted in every statement.
//
// Threads: no lock of its own (see the interface).
#pragma once

#include <atomic>

#include "app/base/datastorage/GridDataCache.h"
#include "app/base/datastorage/VDataStorageInterface.h"
#include "vi/vos/VDatabase.h"

namespace _tavmo_framework {

class CVDataStorage : public IVDataStorageInterface {
public:
    CVDataStorage();
    virtual ~CVDataStorage();
    CVDataStorage(const CVDataStorage&) = delete;
    CVDataStorage& operator=(const CVDataStorage&) = delete;

    // "file" or "sqlite" (1); anything else 0.
    int Instance(const CVString& flavour);
    // The key id of key; 0 for an empty key.
    static int GetUID(const CVString& key, CVString& uid);
    // [A-Za-z_][A-Za-z0-9_]*
    static bool IsTableNameAllowed(const CVString& name);

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Open(const CVString& dir, const CVString& name, const CVString& mode, int memSlots, int fileEntries,
             int fileBytes) override;
    int Open(const CVString& dir, const CVString& name, const CVString& table, const CVString& mode, int memSlots,
             int fileEntries, int fileBytes) override;
    int Close() override;
    int Open() override;
    int SetKey(const CVString& key, int value) override;
    int SetKey(const CVString& key, unsigned int value) override;
    int SetKey(const CVString& key, const CVString& value) override;
    int SetKey(const CVString& key, unsigned short value) override;
    int SetKey(const CVString& key, float value) override;
    int SetKey(const CVString& key, double value) override;
    int SetKey(const CVString& key, const unsigned char* bytes, unsigned int length) override;
    int GetKey(const CVString& key, int& out) override;
    int GetKey(const CVString& key, unsigned int& out) override;
    int GetKey(const CVString& key, CVString& out) override;
    int GetKey(const CVString& key, unsigned short& out) override;
    int GetKey(const CVString& key, float& out) override;
    int GetKey(const CVString& key, double& out) override;
    int GetKey(const CVString& key, unsigned char*& bytes, unsigned int& length) override;
    int GetAll(CVArray<CVString>& keys) override;
    int IsExist(const CVString& key) override;
    int IsRowExist(const CVString& column) override;
    int Remove(const CVString& key) override;
    int Clear() override;
    int Delete() override;
    long long GetLength() override;
    int GetCount() override;
    int GetAllByAsc(CVArray<CVString>& keys, int offset, int count) override;
    int GetAllByDsc(CVArray<CVString>& keys, int offset, int count) override;
    int Flush() override;
    int Modify(const CVString& key, const unsigned char* bytes, unsigned int length) override;

private:
    enum Flavour { kNoFlavour, kFileFlavour, kSqliteFlavour };
    bool IsFile() const { return m_flavour == kFileFlavour; }
    // The key id of key: key itself when short enough, else its digest in
    // spare; null for an empty key.
    static const CVString* KeyId(const CVString& key, CVString& spare);
    int OpenFile(const CVString& dir, const CVString& name, int memSlots, int fileEntries, int fileBytes);
    int OpenSqlite(const CVString& dir, const CVString& name, const CVString& table, int memSlots, int fileEntries,
                   int fileBytes);
    // The pragma, the table and its index; 1 when all ran.
    int CreateTable();
    int DropTable();
    // Commits the open transaction and begins the next one; 1 when committed.
    int Commit();
    void CommitIfBusy();
    // Reads the newest row of uid; null when none.
    unsigned char* ReadRow(const CVString& uid, unsigned int& length);
    int ListRows(CVArray<CVString>& keys, const char* order, int offset, int count);
    template <class T>
    int GetFixed(const CVString& key, T& out);
    // Compiled on first use, finalised by Close.
    _tavmo_vi::CVStatement* Prepared(int which);
    void FinalizeStatements();

    enum { kInsert, kDeleteKey, kSelectValue, kSelectKey, kUpdate, kStatementCount };

    std::atomic<int> m_refs{0};
    CVString m_basePath;
    CGridDataCache* m_pFileCache = nullptr;
    CVString m_table;    // as given
    CVString m_quoted;   // quoted for SQL
    _tavmo_vi::CVDatabase* m_pDatabase = nullptr;
    CGridDataCache* m_pMemCache = nullptr;
    int m_pending = 0;
    Flavour m_flavour = kNoFlavour;
    CVString m_lastDir;
    CVString m_lastName;
    CVString m_lastMode;
    int m_lastMemSlots = 0;
    int m_lastFileEntries = 0;
    int m_lastFileBytes = 0;
    _tavmo_vi::CVStatement* m_statements[kStatementCount] = {};
};

}  // namespace _tavmo_framework
