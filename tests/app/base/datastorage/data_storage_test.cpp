// The key/value store in both flavours, checked against its files with the
// sqlite3 tool and python.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/base/common/VBaseServices.h"
#include "app/base/datastorage/VDataStorage.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_framework::IVDataStorageFactory;
using _tavmo_framework::IVDataStorageInterface;
using _tavmo_framework::kDataStorageFileInterfaceId;
using _tavmo_framework::kDataStorageSqliteInterfaceId;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVString;

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string StoreSql(const std::string& db, const std::string& sql) {
    return RunCommand("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

// A store of the flavour, released at the end.
class Store {
public:
    explicit Store(const char* iid) {
        void* out = nullptr;
        EXPECT_EQ(IVDataStorageFactory::CreateInstance(CVString(iid), &out), _tavmo_vi::V_S_OK);
        m_store = static_cast<IVDataStorageInterface*>(out);
    }
    ~Store() {
        if (m_store) m_store->Release();
    }
    IVDataStorageInterface* operator->() { return m_store; }
    IVDataStorageInterface* get() { return m_store; }

private:
    IVDataStorageInterface* m_store = nullptr;
};

std::string ValueOf(IVDataStorageInterface* s, const CVString& key) {
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    if (!s->GetKey(key, bytes, length)) return "<missing>";
    std::string v(reinterpret_cast<char*>(bytes), length);
    CVMem::Deallocate(bytes);
    return v;
}

std::string Keys(const CVArray<CVString>& keys) {
    std::string out;
    for (int i = 0; i < keys.GetSize(); ++i) out += (i ? "," : "") + vitest::Utf8(keys[i]);
    return out;
}

CVString Dir(const TempDir& tmp) { return CVString((tmp.path() + "/d/").c_str()); }

}  // namespace

TEST(DataStorageKeys, ShortKeysAreTheirOwnIdLongOnesThePackedDigestPythonComputes) {
    const std::string k31(31, 'k');
    const std::string k32 = std::string(31, 'k') + "\xe2\x82\xac";  // 32 units, one outside ASCII
    CVString uid;
    ASSERT_EQ(CVDataStorage::GetUID(CVString(k31.c_str()), uid), 1);
    EXPECT_EQ(vitest::Utf8(uid), k31);
    ASSERT_EQ(CVDataStorage::GetUID(CVString(k32.c_str()), uid), 1);
    ASSERT_EQ(uid.GetLength(), 16);
    const std::string py = RunCommand(
        "python3 -c \"import hashlib;h=hashlib.md5(('k'*31+'\\u20ac').encode('utf-16-le')).hexdigest();"
        "print(','.join(str(ord(h[2*i])|ord(h[2*i+1])<<8) for i in range(16)))\"");
    std::string units;
    for (int i = 0; i < 16; ++i) units += (i ? "," : "") + std::to_string(uid[i]);
    EXPECT_EQ(units + "\n", py);
    EXPECT_EQ(CVDataStorage::GetUID(CVString(), uid), 0);
}

TEST(DataStorageFactory, FlavourByInterfaceIdEitherIdQueriesTheSameStore) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(IVDataStorageFactory::CreateInstance(CVString("tavmo_base_datastorage_other"), &out),
              _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(IVDataStorageFactory::CreateInstance(CVString(kDataStorageFileInterfaceId), nullptr),
              _tavmo_vi::V_E_NOTIMPL);
    Store file(kDataStorageFileInterfaceId);
    void* same = nullptr;
    EXPECT_EQ(file->QueryInterface(CVString(kDataStorageSqliteInterfaceId), &same), _tavmo_vi::V_S_OK);
    EXPECT_EQ(same, file.get());
    EXPECT_EQ(file->Release(), 1);
    EXPECT_EQ(file->QueryInterface(CVString("x"), &same), _tavmo_vi::V_E_NOTIMPL);
    CVDataStorage plain;
    EXPECT_EQ(plain.Instance(CVString("file")), 1);
    EXPECT_EQ(plain.Instance(CVString("files")), 0);
}

TEST(DataStorageRegistry, EitherClassIdMakesANewStoreThatReopensWithItsArguments) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    _tavmo_framework::RegisterBaseServices();
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString("tavmo_base_datastorage_file_0"),
                                             CVString(kDataStorageSqliteInterfaceId), &a),
              _tavmo_vi::V_S_OK);
    ASSERT_EQ(CVComServer::ComCreateInstance(CVString("tavmo_base_datastorage_sqlite_0"),
                                             CVString(kDataStorageFileInterfaceId), &b),
              _tavmo_vi::V_S_OK);
    ASSERT_NE(a, b);
    auto* sqlite = static_cast<IVDataStorageInterface*>(a);
    auto* file = static_cast<IVDataStorageInterface*>(b);
    // The SQLite flavour without files: its memory slots alone.
    ASSERT_EQ(sqlite->Open(CVString(), CVString(), CVString("fifo"), 3, 0, 0), 1);
    EXPECT_EQ(sqlite->SetKey(CVString("m"), 4), 1);
    int v = 0;
    EXPECT_EQ(sqlite->GetKey(CVString("m"), v), 1);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(sqlite->GetLength(), 0);
    TempDir tmp;
    ASSERT_EQ(file->Open(CVString((tmp.path() + "/a/b/").c_str()), CVString("s"), CVString("fifo"), 2, 10, 4096), 1);
    EXPECT_EQ(file->SetKey(CVString("k"), 8), 1);
    EXPECT_EQ(file->Close(), 1);
    EXPECT_EQ(file->GetKey(CVString("k"), v), 0);
    ASSERT_EQ(file->Open(), 1);
    EXPECT_EQ(file->GetKey(CVString("k"), v), 1);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(sqlite->Release(), 0);
    EXPECT_EQ(file->Release(), 0);
    CVComServer::UnitComServer();
}

class DataStorageSqlite : public ::testing::Test {
protected:
    TempDir tmp;
    std::string db() const { return tmp.path() + "/d/n.sdb"; }
};

TEST_F(DataStorageSqlite, TableHasTheColumnsAndIndexValuesAreBlobsAndLongKeysTheirId) {
    Store s(kDataStorageSqliteInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 0, 1, 1), 1);
    EXPECT_EQ(s->SetKey(CVString("abc"), Bytes(std::string("\x01\x02\xff", 3)), 3), 1);
    const std::string longKey(40, 'L');
    EXPECT_EQ(s->SetKey(CVString(longKey.c_str()), 7), 1);
    EXPECT_EQ(s->IsRowExist(CVString("value")), 1);
    EXPECT_EQ(s->IsRowExist(CVString("nope")), 0);
    ASSERT_EQ(s->Flush(), 1);
    const std::string schema = StoreSql(db(), ".schema");
    EXPECT_NE(schema.find("( id INTEGER PRIMARY KEY AUTOINCREMENT,key varchar(64), value blob )"), std::string::npos)
        << schema;
    EXPECT_NE(schema.find("n_idx_key"), std::string::npos) << schema;
    EXPECT_EQ(StoreSql(db(), "select key, hex(value) from n order by id"),
              "abc|0102FF\n" + vitest::Utf8([&] {
                  CVString uid;
                  CVDataStorage::GetUID(CVString(longKey.c_str()), uid);
                  return uid;
              }()) + "|07000000\n");
    CVArray<CVString> keys;
    EXPECT_EQ(s->GetAll(keys), 1);
    ASSERT_EQ(keys.GetSize(), 2);
    EXPECT_EQ(keys[1].GetLength(), 16);
    int v = 0;
    EXPECT_EQ(s->GetKey(CVString(longKey.c_str()), v), 1);
    EXPECT_EQ(v, 7);
    EXPECT_GT(s->GetLength(), 0);
}

TEST_F(DataStorageSqlite, OneRowPerKeyAndOlderDuplicatesReadTheirNewest) {
    {
        Store s(kDataStorageSqliteInterfaceId);
        ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 0, 1, 1), 1);
        EXPECT_EQ(s->SetKey(CVString("k"), 1), 1);
        EXPECT_EQ(s->SetKey(CVString("other"), 9), 1);
        EXPECT_EQ(s->SetKey(CVString("k"), 2), 1);
        int v = 0;
        EXPECT_EQ(s->GetKey(CVString("k"), v), 1);
        EXPECT_EQ(v, 2);
        EXPECT_EQ(s->GetCount(), 2);
        CVArray<CVString> keys;
        EXPECT_EQ(s->GetAll(keys), 1);
        EXPECT_EQ(Keys(keys), "other,k");  // a replaced key lists as newest
        EXPECT_EQ(s->Close(), 1);
    }
    EXPECT_EQ(StoreSql(db(), "select count(*) from n where key='k'"), "1\n");
    // Rows an older build left: two for "k", oldest first.
    StoreSql(db(), "delete from n; insert into n(key,value) values('k', x'03000000'); "
              "insert into n(key,value) values('k', x'04000000');");
    Store s(kDataStorageSqliteInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 0, 1, 1), 1);
    int v = 0;
    EXPECT_EQ(s->GetKey(CVString("k"), v), 1);
    EXPECT_EQ(v, 4);
    const unsigned char five[4] = {5, 0, 0, 0};
    EXPECT_EQ(s->Modify(CVString("k"), five, 4), 1);
    EXPECT_EQ(s->GetKey(CVString("k"), v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(s->Modify(CVString("missing"), five, 4), 0);
}

TEST_F(DataStorageSqlite, WritesAreCommittedByFlushAndClose) {
    Store s(kDataStorageSqliteInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 0, 1, 1), 1);
    s->SetKey(CVString("a"), 1);
    EXPECT_EQ(StoreSql(db(), "select count(*) from n"), "0\n");
    ASSERT_EQ(s->Flush(), 1);
    EXPECT_EQ(StoreSql(db(), "select count(*) from n"), "1\n");
    s->SetKey(CVString("b"), 2);  // after a commit the next transaction gathers it
    EXPECT_EQ(StoreSql(db(), "select count(*) from n"), "1\n");
    EXPECT_EQ(s->Close(), 1);
    EXPECT_EQ(StoreSql(db(), "select count(*) from n"), "2\n");
    EXPECT_EQ(StoreSql(db(), "pragma integrity_check"), "ok\n");
}

TEST_F(DataStorageSqlite, RemoveClearAndDeleteAndTheMemoryCacheInFront) {
    Store s(kDataStorageSqliteInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 4, 1, 1), 1);
    const std::string longKey(33, 'r');
    s->SetKey(CVString(longKey.c_str()), CVString("text"));
    s->SetKey(CVString("b"), 2.5);
    CVString text;
    EXPECT_EQ(s->GetKey(CVString(longKey.c_str()), text), 1);
    EXPECT_EQ(vitest::Utf8(text), "text");
    float f = 1.f;
    EXPECT_EQ(s->GetKey(CVString("b"), f), 0);  // stored as a double
    EXPECT_EQ(f, 1.f);
    EXPECT_EQ(s->Remove(CVString(longKey.c_str())), 1);
    EXPECT_EQ(s->IsExist(CVString(longKey.c_str())), 0);
    EXPECT_EQ(s->Remove(CVString(longKey.c_str())), 0);
    EXPECT_EQ(s->Clear(), 1);
    EXPECT_EQ(s->GetCount(), 0);
    EXPECT_EQ(s->IsExist(CVString("b")), 0);
    EXPECT_EQ(s->SetKey(CVString("c"), 3), 1);
    EXPECT_EQ(s->Flush(), 1);
    EXPECT_EQ(StoreSql(db(), "select count(*) from n"), "1\n");
    EXPECT_EQ(s->Delete(), 1);
    EXPECT_EQ(StoreSql(db(), "select count(*) from sqlite_master where name='n'"), "0\n");
}

TEST_F(DataStorageSqlite, HostileTableNameIsRefusedAndOtherTablesStay) {
    const std::string dir = tmp.path() + "/d";
    RunCommand("mkdir -p '" + dir + "'");
    StoreSql(db(), "create table y(a); insert into y values(1);");
    Store s(kDataStorageSqliteInterfaceId);
    EXPECT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("x\"; DROP TABLE y; --"), CVString("fifo"), 0, 1, 1), 0);
    EXPECT_EQ(s->Open(Dir(tmp), CVString("../n"), CVString("fifo"), 0, 1, 1), 0);
    EXPECT_EQ(StoreSql(db(), "select count(*) from y"), "1\n");
    EXPECT_EQ(StoreSql(db(), "select count(*) from sqlite_master"), "1\n");
}

TEST_F(DataStorageSqlite, AFileThatIsNoDatabaseFailsTheOpenAndStaysAsItWas) {
    RunCommand("mkdir -p '" + tmp.path() + "/d'");
    const std::string garbage(4096, 'g');
    WriteFileBytes(db(), garbage);
    Store s(kDataStorageSqliteInterfaceId);
    EXPECT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 0, 1, 1), 0);
    EXPECT_EQ(s->SetKey(CVString("k"), 1), 0);
    EXPECT_EQ(ReadFileBytes(db()), garbage);
}

// Refusals common to both flavours.
class DataStorageBadInput : public ::testing::TestWithParam<const char*> {
protected:
    TempDir tmp;
};

TEST_P(DataStorageBadInput, OpenArgumentsAndWritesOutsideTheRulesStoreNothing) {
    Store s(GetParam());
    const struct {
        const char* mode;
        int slots;
    } refused[] = {{"lru", 5}, {"", 5}, {"fifo", 20481}};
    for (const auto& r : refused) {
        EXPECT_EQ(s->Open(Dir(tmp), CVString("n"), CVString(r.mode), r.slots, 10, 100000), 0) << r.mode << r.slots;
    }
    EXPECT_EQ(s->Open(CVString(), CVString(), CVString("fifo"), 0, 10, 100000), 0);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("n"), CVString("fifo"), 5, 10, 100000), 1);
    const unsigned char b = 1;
    EXPECT_EQ(s->SetKey(CVString(), &b, 1), 0);
    EXPECT_EQ(s->SetKey(CVString("k"), nullptr, 1), 0);
    EXPECT_EQ(s->SetKey(CVString("k"), &b, 0), 0);
    EXPECT_EQ(s->SetKey(CVString("k"), CVString()), 0);
    EXPECT_EQ(s->GetCount(), 0);
    EXPECT_EQ(s->SetKey(CVString("k"), 1), 1);
    CVArray<CVString> keys;
    keys.Add(CVString("x"));
    EXPECT_EQ(s->GetAll(keys), 0);
    EXPECT_EQ(Keys(keys), "x");
}

INSTANTIATE_TEST_SUITE_P(Flavours, DataStorageBadInput,
                         ::testing::Values(kDataStorageFileInterfaceId, kDataStorageSqliteInterfaceId));

class DataStorageFile : public ::testing::Test {
protected:
    TempDir tmp;
};

TEST_F(DataStorageFile, ValuesSurviveAReopenInTheVersionedFiles) {
    {
        Store s(kDataStorageFileInterfaceId);
        ASSERT_EQ(s->Open(Dir(tmp), CVString("fav"), CVString("fifo"), 7, 100, 1 << 20), 1);
        EXPECT_EQ(s->SetKey(CVString("a"), 11u), 1);
        EXPECT_EQ(s->SetKey(CVString("raw"), Bytes("xyz"), 3), 1);
        EXPECT_EQ(s->SetKey(CVString(std::string(50, 'z').c_str()), static_cast<unsigned short>(3)), 1);
        EXPECT_GT(s->GetLength(), 0);
    }
    EXPECT_EQ(RunCommand("ls '" + tmp.path() + "/d'"), "fav.datv2\nfav.idxv2\nfav.idxv2.jnl\n");
    Store s(kDataStorageFileInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("fav"), CVString("fifo"), 7, 100, 1 << 20), 1);
    unsigned int u = 0;
    EXPECT_EQ(s->GetKey(CVString("a"), u), 1);
    EXPECT_EQ(u, 11u);
    EXPECT_EQ(ValueOf(s.get(), CVString("raw")), "xyz");
    unsigned short w = 0;
    EXPECT_EQ(s->GetKey(CVString(std::string(50, 'z').c_str()), w), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(s->Remove(CVString(std::string(50, 'z').c_str())), 1);
    EXPECT_EQ(s->GetCount(), 2);
    EXPECT_EQ(s->Delete(), 1);
    EXPECT_EQ(RunCommand("ls '" + tmp.path() + "/d'"), "");
}

TEST_F(DataStorageFile, PagesWalkTheKeyListFromBothEnds) {
    Store s(kDataStorageFileInterfaceId);
    ASSERT_EQ(s->Open(Dir(tmp), CVString("p"), CVString("fifo"), 4, 100, 1 << 20), 1);
    for (int i = 0; i < 10; ++i) s->SetKey(CVString(("k" + std::to_string(i)).c_str()), i);
    CVArray<CVString> all;
    ASSERT_EQ(s->GetAll(all), 1);
    ASSERT_EQ(all.GetSize(), 10);
    const struct {
        bool asc;
        int offset, count;
        std::vector<int> positions;
    } pages[] = {{true, 2, 3, {7, 6, 5}}, {false, 2, 3, {2, 3, 4}}, {true, 10, 3, {}}, {true, 8, 5, {1, 0}},
                 {false, 8, 5, {8, 9}}};
    for (const auto& p : pages) {
        CVArray<CVString> got;
        const int n = p.asc ? s->GetAllByAsc(got, p.offset, p.count) : s->GetAllByDsc(got, p.offset, p.count);
        std::string want;
        for (size_t i = 0; i < p.positions.size(); ++i) want += (i ? "," : "") + vitest::Utf8(all[p.positions[i]]);
        EXPECT_EQ(Keys(got), want) << p.asc << p.offset;
        EXPECT_EQ(n, static_cast<int>(p.positions.size()));
    }
}

TEST_F(DataStorageFile, WithoutDirectoryTheStoreLivesInMemory) {
    Store s(kDataStorageFileInterfaceId);
    EXPECT_EQ(s->Open(CVString(), CVString("n"), CVString("fifo"), 0, 10, 100), 0);
    ASSERT_EQ(s->Open(CVString(), CVString("n"), CVString("fifo"), 5, 10, 100), 1);
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_EQ(s->SetKey(CVString("m"), 1.5), 1);
    double d = 0;
    EXPECT_EQ(s->GetKey(CVString("m"), d), 1);
    EXPECT_EQ(d, 1.5);
    EXPECT_EQ(s->Delete(), 0);
}
