// The table database, checked against its file with the sqlite3 tool.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/base/datastorage/VDataStorageCommonDB.h"
#include "grid_test_support.h"
#include "support/vitest/file_limit.h"
#include "support/vitest/text.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::CVCondition;
using _tavmo_framework::CVDBColumn_t;
using _tavmo_framework::CVDBTable_t;
using _tavmo_framework::IVDataStorageCommonDBFactory;
using _tavmo_framework::IVDataStorageCommonDBInterface;
using _tavmo_framework::IVDataTransaction;
using _tavmo_framework::kDataStorageCommonDBInterfaceId;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

namespace {

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

std::string Sql(const std::string& db, const std::string& sql) {
    return RunCommand("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

IVDataStorageCommonDBInterface* NewDb() {
    void* out = nullptr;
    EXPECT_EQ(IVDataStorageCommonDBFactory::CreateInstance(CVString(kDataStorageCommonDBInterfaceId), &out),
              _tavmo_vi::V_S_OK);
    return static_cast<IVDataStorageCommonDBInterface*>(out);
}

CVDBTable_t People() {
    CVDBTable_t t;
    t.name = "people";
    const char* names[] = {"name", "age", "height"};
    for (int i = 0; i < 3; ++i) {
        CVDBColumn_t c;
        c.name = names[i];
        c.type = i + 1;
        t.columns.Add(c);
    }
    return t;
}

CVBundle Person(const char* name, int age, double height) {
    CVBundle b;
    b.SetString("name", name);
    b.SetInt("age", age);
    b.SetDouble("height", height);
    return b;
}

CVCondition Where(const char* text) {
    CVCondition c;
    c.text1 = text;
    c.flag1 = 1;
    return c;
}

// An open database "t" under a temporary directory, released at the end.
class CommonDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = NewDb();
        ASSERT_TRUE(m_db);
        ASSERT_EQ(m_db->Open(Dir(), "t", 0, 0), 1);
        ASSERT_EQ(m_db->CreateTable(People()), 1);
    }
    void TearDown() override {
        if (m_db) m_db->Release();
    }
    CVString Dir() const { return CVString((m_tmp.path() + "/d").c_str()); }
    std::string File() const { return m_tmp.path() + "/d/t.db"; }
    void AddThree() {
        ASSERT_EQ(m_db->AddRecord(People(), Person("ann", 30, 1.6)), 1);
        ASSERT_EQ(m_db->AddRecord(People(), Person("bob", 40, 1.8)), 1);
        ASSERT_EQ(m_db->AddRecord(People(), Person("cid", 40, 1.7)), 1);
    }
    std::string Rows() { return Sql(File(), "select _ID, name, age from people order by _ID"); }

    TempDir m_tmp;
    IVDataStorageCommonDBInterface* m_db = nullptr;
};

TEST_F(CommonDbTest, SchemaHasTheIdColumnAndTheDescribedColumns) {
    EXPECT_NE(Sql(File(), ".schema people")
                  .find("\"people\"('_ID' INTEGER PRIMARY KEY AUTOINCREMENT, \"name\" TEXT,\"age\" "
                        "INTEGER,\"height\" REAL);\n"),
              std::string::npos);
    EXPECT_EQ(m_db->IsTableExists(People()), 1);
    EXPECT_EQ(m_db->CreateTable(People()), 0);  // exists already
    EXPECT_EQ(m_db->Open(Dir(), "t", 0, 0), 0);  // open already
}

TEST_F(CommonDbTest, RecordsReadBackTypedAndMissingColumnsAreNull) {
    AddThree();
    CVBundle partial;
    partial.SetString("name", "dan");
    ASSERT_EQ(m_db->AddRecord(People(), partial), 1);
    EXPECT_EQ(Sql(File(), "select quote(age), quote(height) from people where name = 'dan'"), "NULL|NULL\n");
    CVArray<CVBundle> out;
    ASSERT_EQ(m_db->GetRecord(People(), out, Where("age = ?")), 1);  // no value bound: NULL matches nothing
    EXPECT_EQ(out.GetSize(), 0);
    CVCondition c = Where("age = ?");
    c.BindInt(40);
    c.text2 = "ORDER BY name DESC";
    c.flag2 = 1;
    ASSERT_EQ(m_db->GetRecord(People(), out, c), 1);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_EQ(vitest::Utf8(*out[0].GetString("name")), "cid");
    EXPECT_EQ(out[0].GetInt("age"), 40);
    EXPECT_DOUBLE_EQ(out[0].GetDouble("height"), 1.7);
    EXPECT_FALSE(out[0].ContainsKey("_ID"));
    EXPECT_EQ(m_db->GetMaxId(People()), 4);
    EXPECT_EQ(m_db->GetCount(People(), c), 2);
    EXPECT_EQ(m_db->GetCount(People(), CVCondition()), 4);

    CVArray<CVString> names;
    names.Add(CVString("age"));
    CVArray<CVBundle> fields;
    ASSERT_EQ(m_db->GetFieldRecord(People(), names, fields, c), 1);
    ASSERT_EQ(fields.GetSize(), 2);
    EXPECT_EQ(fields[1].GetSize(), 1);
    EXPECT_EQ(fields[1].GetInt("age"), 40);
    names.Add(CVString("nope"));
    EXPECT_EQ(m_db->GetFieldRecord(People(), names, fields, c), 0);
}

TEST_F(CommonDbTest, WrongKindOfValueWritesNothing) {
    AddThree();
    CVBundle bad = Person("eve", 1, 1.0);
    bad.SetString("age", "old");
    EXPECT_EQ(m_db->AddRecord(People(), bad), 0);
    CVBundle badReal = Person("eve", 1, 1.0);
    badReal.SetString("height", "tall");
    EXPECT_EQ(m_db->AddRecord(People(), badReal), 0);
    EXPECT_EQ(Sql(File(), "select count(*) from people"), "3\n");
    CVBundle update;
    update.SetString("age", "old");
    EXPECT_EQ(m_db->UpdateRecord(People(), update, Where("name = 'ann'"), 0), 0);
    CVBundle unknown;
    unknown.SetInt("weight", 3);
    EXPECT_EQ(m_db->UpdateRecord(People(), unknown, Where("name = 'ann'"), 0), 0);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|40\n3|cid|40\n");
}

TEST_F(CommonDbTest, BoundConditionValuesAreNeverSql) {
    AddThree();
    const char* attack = "a' OR '1'='1";
    CVCondition c = Where("name = ?");
    c.BindText(attack);
    CVBundle older;
    older.SetInt("age", 99);
    EXPECT_EQ(m_db->UpdateRecord(People(), older, c, 0), 1);
    EXPECT_EQ(m_db->DelRecord(People(), c), 1);
    CVArray<CVBundle> out;
    EXPECT_EQ(m_db->GetRecord(People(), out, c), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(m_db->GetCount(People(), c), 0);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|40\n3|cid|40\n");
}

TEST_F(CommonDbTest, BadNamesAreRefusedAndNothingChanges) {
    AddThree();
    CVDBTable_t evil = People();
    evil.name = "x\"; DROP TABLE people; --";
    EXPECT_EQ(m_db->CreateTable(evil), 0);
    EXPECT_EQ(m_db->DelTable(evil.name), 0);
    CVDBTable_t evilColumn = People();
    evilColumn.name = "other";
    evilColumn.columns[0].name = "a\" TEXT); DROP TABLE people; --";
    EXPECT_EQ(m_db->CreateTable(evilColumn), 0);
    CVDBTable_t empty;
    empty.name = "people";
    EXPECT_EQ(m_db->AddRecord(empty, Person("x", 1, 1)), 0);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|40\n3|cid|40\n");
    EXPECT_EQ(Sql(File(), "select name from sqlite_master where type = 'table' and name != 'sqlite_sequence'"),
              "people\n");
}

TEST_F(CommonDbTest, UpdateAndDeleteNeedAClause) {
    AddThree();
    CVBundle older;
    older.SetInt("age", 99);
    EXPECT_EQ(m_db->UpdateRecord(People(), older, CVCondition(), 0), 0);
    EXPECT_EQ(m_db->DelRecord(People(), CVCondition()), 0);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|40\n3|cid|40\n");

    // By id: clause 1 selects two rows, clause 3 limits the change to one.
    CVCondition c = Where("age = ?");
    c.BindInt(40);
    c.text3 = "LIMIT 1";
    c.flag3 = 1;
    EXPECT_EQ(m_db->UpdateRecord(People(), older, c, 1), 1);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|99\n3|cid|40\n");

    CVCondition bob = Where("name = ?");
    bob.BindText("bob");
    EXPECT_EQ(m_db->DelRecord(People(), bob), 1);
    EXPECT_EQ(Rows(), "1|ann|30\n3|cid|40\n");
    EXPECT_EQ(m_db->DelAllRecords(People()), 1);
    EXPECT_EQ(Rows(), "");
}

TEST_F(CommonDbTest, AddColumnsGrowsTheTableAndOldDescriptionsNoLongerRead) {
    AddThree();
    CVDBTable_t grown = People();
    CVDBColumn_t c;
    c.name = "city";
    c.type = 1;
    grown.columns.Add(c);
    ASSERT_EQ(m_db->AddColumnsIfNotExist(grown), 1);
    EXPECT_EQ(m_db->AddColumnsIfNotExist(grown), 1);
    EXPECT_NE(Sql(File(), ".schema people").find("\"city\" TEXT"), std::string::npos);
    CVArray<CVBundle> out;
    EXPECT_EQ(m_db->GetRecord(People(), out, CVCondition()), 0);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(m_db->GetRecord(grown, out, CVCondition()), 1);
    EXPECT_EQ(out.GetSize(), 3);

    CVDBTable_t untyped = grown;
    c.name = "zip";
    c.type = 7;
    untyped.columns.Add(c);
    EXPECT_EQ(m_db->AddColumnsIfNotExist(untyped), 0);
    EXPECT_EQ(Sql(File(), ".schema people").find("zip"), std::string::npos);
}

class Unit : public IVDataTransaction {
public:
    Unit(IVDataStorageCommonDBInterface* db, int result) : m_db(db), m_result(result) {}
    int Run() override {
        m_db->AddRecord(People(), Person("tx", 1, 1));
        m_db->DelAllRecords(People());
        m_db->AddRecord(People(), Person("tx2", 2, 2));
        return m_result;
    }

private:
    IVDataStorageCommonDBInterface* m_db;
    int m_result;
};

TEST_F(CommonDbTest, TransactionCommitsOnlyWhenTheUnitSaysSo) {
    AddThree();
    Unit fails(m_db, 0);
    EXPECT_EQ(m_db->Transaction(&fails), 0);
    EXPECT_EQ(Rows(), "1|ann|30\n2|bob|40\n3|cid|40\n");
    Unit commits(m_db, 1);
    EXPECT_EQ(m_db->Transaction(&commits), 1);
    EXPECT_EQ(Rows(), "5|tx2|2\n");
    EXPECT_EQ(m_db->Transaction(nullptr), 0);
    EXPECT_EQ(m_db->ExecuteVacuum(), 1);
}

// Writers on several threads while a unit holds the database: every write
// lands, and the unit sees none of them between its own statements.
class CountingUnit : public IVDataTransaction {
public:
    explicit CountingUnit(IVDataStorageCommonDBInterface* db) : m_db(db) {}
    int Run() override {
        const int before = m_db->GetCount(People(), CVCondition());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_stable = m_db->GetCount(People(), CVCondition()) == before;
        return 1;
    }
    bool m_stable = false;

private:
    IVDataStorageCommonDBInterface* m_db;
};

TEST_F(CommonDbTest, ThreadsShareOneDatabase) {
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([this] {
            for (int i = 0; i < 25; ++i) EXPECT_EQ(m_db->AddRecord(People(), Person("w", i, 1)), 1);
        });
    }
    CountingUnit unit(m_db);
    EXPECT_EQ(m_db->Transaction(&unit), 1);
    for (std::thread& w : writers) w.join();
    EXPECT_TRUE(unit.m_stable);
    EXPECT_EQ(Sql(File(), "select count(*) from people"), "100\n");
}

TEST(CommonDb, FactoryAndClosedObject) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(IVDataStorageCommonDBFactory::CreateInstance(CVString("other"), &out), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(IVDataStorageCommonDBFactory::CreateInstance(CVString(kDataStorageCommonDBInterfaceId), nullptr),
              _tavmo_vi::V_E_NOTIMPL);
    IVDataStorageCommonDBInterface* db = NewDb();
    EXPECT_EQ(db->CreateTable(People()), 0);
    EXPECT_EQ(db->GetMaxId(People()), 0);
    EXPECT_EQ(db->ExecuteVacuum(), 0);
    Unit unit(db, 1);
    EXPECT_EQ(db->Transaction(&unit), 0);
    EXPECT_EQ(db->Open(CVString(), "t", 0, 0), 0);
    EXPECT_EQ(db->Open(CVString("/tmp"), "a/b", 0, 0), 0);
    EXPECT_EQ(db->Open(CVString("/tmp"), "..", 0, 0), 0);
    EXPECT_EQ(db->Release(), 0);
}

// Backup and restore across several objects on one file.
class CommonDbBackupTest : public ::testing::Test {
protected:
    CVString Dir() const { return CVString((m_tmp.path() + "\\d\\").c_str()); }
    std::string File() const { return m_tmp.path() + "/d/t.db"; }
    IVDataStorageCommonDBInterface* Open(int restore, int backup, int* result) {
        IVDataStorageCommonDBInterface* db = NewDb();
        *result = db->Open(Dir(), "t", restore, backup);
        return db;
    }
    void Garble() {
        std::ofstream(File(), std::ios::binary | std::ios::trunc) << std::string(4096, 'g');
    }
    std::string Names() { return Sql(File(), "select name from people order by _ID"); }
    // Makes the file with the flags, garbles it and opens it again with them.
    int ReopenGarbled(int restore, int backup) {
        int r = 0;
        IVDataStorageCommonDBInterface* db = Open(restore, backup, &r);
        EXPECT_EQ(r, 1);
        db->Release();
        Garble();
        db = Open(restore, backup, &r);
        db->Release();
        return r;
    }

    TempDir m_tmp;
    gridtest::EngineLines m_lines;
};

TEST_F(CommonDbBackupTest, GarbageOverTheFileBringsBackTheBackupRows) {
    int r = 0;
    IVDataStorageCommonDBInterface* db = Open(1, 1, &r);
    ASSERT_EQ(r, 1);  // a slashed directory; a new file: no backup yet
    EXPECT_FALSE(FileExists(File() + ".bak"));
    ASSERT_EQ(db->CreateTable(People()), 1);
    ASSERT_EQ(db->AddRecord(People(), Person("ann", 30, 1.6)), 1);
    db->Release();

    db = Open(1, 1, &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(Sql(File() + ".bak", "select name from people"), "ann\n");
    EXPECT_FALSE(FileExists(File() + ".temp"));
    ASSERT_EQ(db->AddRecord(People(), Person("bob", 40, 1.8)), 1);
    db->Release();

    Garble();
    db = Open(1, 1, &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Names(), "ann\n");
    EXPECT_EQ(Sql(File(), "PRAGMA integrity_check"), "ok\n");
    EXPECT_TRUE(gridtest::EngineLines::Has(m_lines.Take(), "DB-TryBackup succ : t"));
    CVArray<CVBundle> out;
    EXPECT_EQ(db->GetRecord(People(), out, CVCondition()), 1);
    EXPECT_EQ(out.GetSize(), 1);
    db->Release();
}

TEST_F(CommonDbBackupTest, WithoutRestoreAGarbledFileFailsAndStays) {
    EXPECT_EQ(ReopenGarbled(0, 1), 0);
    EXPECT_EQ(RunCommand("head -c 4 '" + File() + "'"), "gggg");
    EXPECT_FALSE(FileExists(File() + ".bak"));
    EXPECT_FALSE(gridtest::EngineLines::Has(m_lines.Take(), "DB-TryBackup"));
}

TEST_F(CommonDbBackupTest, RestoreWithoutBackupKeepsTheDamagedFile) {
    EXPECT_EQ(ReopenGarbled(1, 0), 1);
    EXPECT_EQ(Sql(File(), "select count(*) from sqlite_master"), "0\n");
    EXPECT_EQ(RunCommand("head -c 4 '" + File() + ".damaged'"), "gggg");
    EXPECT_TRUE(gridtest::EngineLines::Has(m_lines.Take(), "DB-TryBackup fail : t"));
}

// A backup that cannot be copied (the file size limit stops the copy)
// leaves the damaged file as ".damaged": it is never deleted before the
// copy is in place.
TEST_F(CommonDbBackupTest, FailedCopyOfTheBackupKeepsTheDamagedFile) {
    int r = 0;
    IVDataStorageCommonDBInterface* db = Open(1, 1, &r);
    ASSERT_EQ(db->CreateTable(People()), 1);
    ASSERT_EQ(db->AddRecord(People(), Person("ann", 30, 1.6)), 1);
    db->Release();
    db = Open(1, 1, &r);  // backs up "ann"
    db->Release();
    ASSERT_EQ(Sql(File() + ".bak", "select name from people"), "ann\n");
    Garble();
    {
        vitest::FileSizeLimit limit(512);
        db = Open(1, 1, &r);
        db->Release();
    }
    EXPECT_EQ(RunCommand("head -c 4 '" + File() + ".damaged'"), "gggg");
    EXPECT_EQ(Sql(File() + ".bak", "select name from people"), "ann\n");
    EXPECT_FALSE(FileExists(File() + ".temp"));
    // Without the limit the backup comes back and the damaged copy goes.
    Garble();
    db = Open(1, 1, &r);
    EXPECT_EQ(r, 1);
    db->Release();
    EXPECT_EQ(Names(), "ann\n");
    EXPECT_FALSE(FileExists(File() + ".damaged"));
}

TEST_F(CommonDbBackupTest, ReloadFromBackupReplacesTheTableRows) {
    int r = 0;
    IVDataStorageCommonDBInterface* db = Open(0, 1, &r);
    ASSERT_EQ(db->CreateTable(People()), 1);
    ASSERT_EQ(db->AddRecord(People(), Person("ann", 30, 1.6)), 1);
    db->Release();
    db = Open(0, 1, &r);  // backs up "ann"
    ASSERT_EQ(r, 1);
    ASSERT_EQ(db->DelAllRecords(People()), 1);
    ASSERT_EQ(db->AddRecord(People(), Person("bob", 40, 1.8)), 1);
    EXPECT_EQ(db->ReloadFromBackup(People(), 0), 1);
    EXPECT_EQ(Sql(File(), "select name, age, height from people"), "ann|30|1.6\n");

    // A table the backup lacks: nothing without the clear flag, emptied with it.
    CVDBTable_t other = People();
    other.name = "other";
    ASSERT_EQ(db->CreateTable(other), 1);
    ASSERT_EQ(db->AddRecord(other, Person("cid", 1, 1)), 1);
    EXPECT_EQ(db->ReloadFromBackup(other, 0), 0);
    EXPECT_EQ(db->GetMaxId(other), 1);
    EXPECT_EQ(db->ReloadFromBackup(other, 1), 1);
    EXPECT_EQ(db->GetCount(other, CVCondition()), 0);
    db->Release();
}

}  // namespace
