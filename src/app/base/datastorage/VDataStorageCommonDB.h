// The table database: described tables in one SQLite file "<dir>/<name>.db",
// records as CVBundles keyed by column name, selections as CVCondition.
//
// Every table gets an integer key column _ID. Table and column names match
// [A-Za-z_][A-Za-z0-9_]* and are quoted in every statement; outside values
// only ever reach SQL as bound parameters (the condition's values included).
//
// Backup: with the backup flag, Open copies the file to "<db>.temp" before
// opening; when the database passes "PRAGMA integrity_check" and the copy has
// the file's length and passes the check too, the copy replaces "<db>.bak"
// by rename. Restore: with the restore flag, a file that fails to open or
// fails the check is replaced by the backup; without a backup it is kept as
// "<db>.damaged" and the database starts empty.
//
// Threads: any thread; all statements run under one re-entrant mutex, held
// across Transaction and ReloadFromBackup (the unit's own calls re-enter it).
// Run is called with the mutex held: a unit must not wait for another thread
// that uses the same database.
#pragma once

#include <atomic>

#include "app/base/common/VBaseComponent.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {
class CVDatabase;
class CVStatement;
}  // namespace _tavmo_vi

namespace _tavmo_framework {

inline constexpr char kDataStorageCommonDBInterfaceId[] = "tavmo_base_datastorage_common_db_engine";

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;

// Column type codes.
enum { kDBColumnText = 1, kDBColumnInteger = 2, kDBColumnReal = 3 };

struct CVDBColumn_t {
    CVString name;
    int type = 0;
};

struct CVDBTable_t {
    CVArray<CVDBColumn_t> columns;
    CVString name;
};

// Up to three clauses: clause 1 follows " WHERE ", clauses 2 and 3 follow a
// blank ("ORDER BY ...", "LIMIT 1"). A clause takes part when its text is
// non-empty and its flag non-zero. Values for the clauses' "?" are added in
// the order the "?" appear across the taking-part clauses.
class CVCondition {
public:
    CVString text1, text2, text3;
    int flag1 = 0, flag2 = 0, flag3 = 0;

    void BindText(const CVString& v);
    void BindInt(int v);
    void BindDouble(double v);

    bool IsEmpty() const { return text1.IsEmpty() && text2.IsEmpty() && text3.IsEmpty(); }
    // The taking-part clauses, joined as described above.
    CVString GetClause() const;
    // Binds the values from parameter first on; false when one fails.
    bool BindValues(_tavmo_vi::CVStatement& stmt, int first) const;

private:
    struct Value {
        int type = 0;  // a column type code
        CVString text;
        int integer = 0;
        double real = 0;
    };
    CVArray<Value> m_values;
};

// A caller's unit of work: non-zero commits, 0 rolls back.
class IVDataTransaction {
public:
    virtual ~IVDataTransaction() = default;
    virtual int Run() = 0;
};

// Slots in this order (no destructor slot: Release frees). Results are 1 for
// success, 0 for failure unless said otherwise. Output arrays are appended to.
class IVDataStorageCommonDBInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int Open(const CVString& /*dir*/, const CVString& /*name*/, int /*restore*/, int /*backup*/) { return 0; }
    virtual int IsTableExists(const CVDBTable_t& /*table*/) { return 0; }
    virtual int CreateTable(const CVDBTable_t& /*table*/) { return 0; }
    virtual int AddColumnsIfNotExist(const CVDBTable_t& /*table*/) { return 0; }
    virtual int DelTable(const CVString& /*name*/) { return 0; }
    // A value of the wrong kind for its column writes nothing; a column
    // missing from the bundle is stored NULL.
    virtual int AddRecord(const CVDBTable_t& /*table*/, const CVBundle& /*record*/) { return 0; }
    // Refuses a condition without clauses (DelAllRecords empties a table).
    virtual int DelRecord(const CVDBTable_t& /*table*/, const CVCondition& /*condition*/) { return 0; }
    // byId: the condition selects the rows' _IDs in a sub-select, so that
    // "ORDER BY" and "LIMIT" clauses apply. Refuses a condition without clauses.
    virtual int UpdateRecord(const CVDBTable_t& /*table*/, const CVBundle& /*record*/,
                             const CVCondition& /*condition*/, int /*byId*/) {
        return 0;
    }
    virtual int GetRecord(const CVDBTable_t& /*table*/, CVArray<CVBundle>& /*out*/, const CVCondition& /*condition*/) {
        return 0;
    }
    virtual int GetFieldRecord(const CVDBTable_t& /*table*/, const CVArray<CVString>& /*names*/,
                               CVArray<CVBundle>& /*out*/, const CVCondition& /*condition*/) {
        return 0;
    }
    // Largest _ID, 0 when none.
    virtual int GetMaxId(const CVDBTable_t& /*table*/) { return 0; }
    // Number of selected records.
    virtual int GetCount(const CVDBTable_t& /*table*/, const CVCondition& /*condition*/) { return 0; }
    virtual int ReloadFromBackup(const CVDBTable_t& /*table*/, int /*clear*/) { return 0; }
    // Run's result; 0, unit not run, without a database.
    virtual int Transaction(IVDataTransaction* /*unit*/) { return 0; }
    virtual int ExecuteVacuum() { return 0; }
    virtual int DelAllRecords(const CVDBTable_t& /*table*/) { return 0; }

protected:
    ~IVDataStorageCommonDBInterface() = default;
};

struct IVDataStorageCommonDBFactory {
    // A new database object with one reference; V_E_NOTIMPL for a null out or
    // another id than kDataStorageCommonDBInterfaceId.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

class CVDataStorageCommonDB : public IVDataStorageCommonDBInterface {
public:
    CVDataStorageCommonDB();
    virtual ~CVDataStorageCommonDB();
    CVDataStorageCommonDB(const CVDataStorageCommonDB&) = delete;
    CVDataStorageCommonDB& operator=(const CVDataStorageCommonDB&) = delete;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int Open(const CVString& dir, const CVString& name, int restore, int backup) override;
    int IsTableExists(const CVDBTable_t& table) override;
    int CreateTable(const CVDBTable_t& table) override;
    int AddColumnsIfNotExist(const CVDBTable_t& table) override;
    int DelTable(const CVString& name) override;
    int AddRecord(const CVDBTable_t& table, const CVBundle& record) override;
    int DelRecord(const CVDBTable_t& table, const CVCondition& condition) override;
    int UpdateRecord(const CVDBTable_t& table, const CVBundle& record, const CVCondition& condition,
                     int byId) override;
    int GetRecord(const CVDBTable_t& table, CVArray<CVBundle>& out, const CVCondition& condition) override;
    int GetFieldRecord(const CVDBTable_t& table, const CVArray<CVString>& names, CVArray<CVBundle>& out,
                       const CVCondition& condition) override;
    int GetMaxId(const CVDBTable_t& table) override;
    int GetCount(const CVDBTable_t& table, const CVCondition& condition) override;
    int ReloadFromBackup(const CVDBTable_t& table, int clear) override;
    int Transaction(IVDataTransaction* unit) override;
    int ExecuteVacuum() override;
    int DelAllRecords(const CVDBTable_t& table) override;

    const CVString& GetPath() const { return m_path; }

private:
    // Name, columns, open database; names follow the rule.
    bool IsUsable(const CVDBTable_t& table) const;
    int OpenPlain();
    // 1 when "PRAGMA integrity_check" answers "ok".
    static int CheckIntegrity(_tavmo_vi::CVDatabase& db);
    int Restore(const CVString& dir, const CVString& name);
    void CloseDatabase();
    int Execute(const CVString& sql);
    // Appends one record a row of the columns, read from result column first
    // on; exact: the row must hold exactly those columns (else 0, nothing added).
    static int ReadRows(_tavmo_vi::CVDatabase& db, const CVArray<CVDBColumn_t>& columns, const CVString& sql,
                        const CVCondition* condition, int first, bool exact, CVArray<CVBundle>& out);
    // First column of the first row; 0 when none.
    int FirstInt(const CVString& sql, const CVCondition* condition);

    std::atomic<int> m_refs{0};
    CVString m_path;
    _tavmo_vi::CVDatabase* m_pDatabase = nullptr;
    _tavmo_vi::CVMutex m_mutex;
};

}  // namespace _tavmo_framework
