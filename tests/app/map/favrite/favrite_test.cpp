// The favourites store on real SQLite files, read back with the sqlite3 tool.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/base/datastorage/VDataStorage.h"
#include "app/comserver/VComServer.h"
#include "app/map/favrite/VFavDBAdapter.h"
#include "app/map/favrite/VFavrite.h"
#include "support/vitest/command.h"
#include "support/vitest/file_limit.h"
#include "support/vitest/text.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using _tavmo_framework::CVDataStorage;
using _tavmo_framework::CVFavrite;
using _tavmo_framework::IVFavriteFactory;
using _tavmo_framework::IVFavriteInterface;
using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

namespace {

std::string Sql(const std::string& db, const std::string& sql) {
    return vitest::CommandAnswer("sqlite3 '" + db + "' \"" + sql + "\" 2>&1");
}

std::string Utf16Hex(const std::string& ascii) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : ascii) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += "00";
    }
    return out;
}

std::string Joined(const CVArray<CVString>& keys) {
    std::string out;
    for (int i = 0; i < keys.GetSize(); ++i) out += (i ? "," : "") + vitest::Utf8(keys[i]);
    return out;
}

CVBundle Place(const char* title, int x) {
    CVBundle b;
    b.SetString(CVString("title"), CVString(title));
    b.SetInt(CVString("x"), x);
    return b;
}

// A component made by the factory, released at the end.
class Fav {
public:
    Fav() {
        EXPECT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
        void* out = nullptr;
        EXPECT_EQ(IVFavriteFactory::CreateInstance(CVString(_tavmo_framework::kFavriteInterfaceId), &out),
                  _tavmo_vi::V_S_OK);
        m_fav = static_cast<IVFavriteInterface*>(out);
    }
    explicit Fav(CVFavrite* fav) : m_fav(fav) { m_fav->AddRef(); }
    ~Fav() {
        if (m_fav) m_fav->Release();
    }
    IVFavriteInterface* operator->() { return m_fav; }

    int Load(const std::string& dir, const char* name = "favpoi", int memSlots = 0) {
        return m_fav->Load(CVString((dir + "/").c_str()), CVString(name), CVString("fifo"), memSlots, 2000, 1);
    }
    int Add(const char* key, const CVBundle& value) {
        CVString k(key);
        CVBundle v = value;
        return m_fav->Add(k, v);
    }
    int Update(const char* key, const CVBundle& value) {
        CVString k(key);
        CVBundle v = value;
        return m_fav->Update(k, v);
    }
    CVBundle Value(const char* key) {
        CVString k(key);
        CVBundle v;
        m_fav->GetValue(k, v);
        return v;
    }
    std::string All() {
        CVArray<CVString> keys;
        m_fav->GetAll(keys);
        return Joined(keys);
    }

private:
    IVFavriteInterface* m_fav = nullptr;
};

TEST(Favrite, StoresBundleTextsAsUtf16RowsInInsertionOrder) {
    TempDir dir;
    Fav fav;
    ASSERT_EQ(fav.Load(dir.path()), 1);
    ASSERT_EQ(fav.Add("p1", Place("a", 1)), 1);
    ASSERT_EQ(fav.Add("q1", Place("b", 2)), 1);
    ASSERT_EQ(fav.Add("p2", Place("c", 3)), 1);

    // Committed: another connection sees every row while the component is open.
    const std::string db = dir / "favpoi.sdb";
    CVString text;
    Place("b", 2).SerializeToString(text);
    EXPECT_EQ(Sql(db, "select id||':'||key from favpoi order by id"), "1:p1\n2:q1\n3:p2");
    EXPECT_EQ(Sql(db, "select hex(value) from favpoi where key='q1'"), Utf16Hex(vitest::Narrow(text)));
    EXPECT_EQ(fav.All(), "p1,q1,p2");
    EXPECT_EQ(fav.Value("p2"), Place("c", 3));

    CVArray<CVString> keys;
    CVString prefix("p");
    EXPECT_EQ(fav->GetRelations(prefix, keys, 2), 2);
    EXPECT_EQ(Joined(keys), "p2,p1");
    EXPECT_EQ(fav->GetRelationsSort(prefix, keys, 1), 1);
    EXPECT_EQ(Joined(keys), "p2");
    CVString none;
    EXPECT_EQ(fav->GetRelations(none, keys, 5), 3);
    EXPECT_EQ(Joined(keys), "p2,q1,p1");
    CVArray<CVString> untouched;
    untouched.Add(CVString("x"));
    EXPECT_EQ(fav->GetRelations(none, untouched, 0), 0);
    EXPECT_EQ(Joined(untouched), "x");
    CVArray<CVString> sorted;
    EXPECT_EQ(fav->GetAllSort(sorted), 1);
    EXPECT_EQ(Joined(sorted), "p1,q1,p2");
}

TEST(Favrite, RelationsReachMatchesPastManyNewerKeys) {
    TempDir dir;
    Fav fav;
    ASSERT_EQ(fav.Load(dir.path()), 1);
    for (int i = 0; i < 150; ++i) {
        const std::string key = (i < 3 ? "p" : "q") + std::to_string(i);
        ASSERT_EQ(fav.Add(key.c_str(), Place("x", i)), 1);
    }
    CVArray<CVString> keys;
    CVString prefix("p");
    EXPECT_EQ(fav->GetRelations(prefix, keys, 5), 3);
    EXPECT_EQ(Joined(keys), "p2,p1,p0");
    EXPECT_EQ(fav->GetRelationsSort(prefix, keys, 2), 2);
    EXPECT_EQ(Joined(keys), "p2,p1");
}

TEST(Favrite, AnAnsweredAddSurvivesAKillRightAfterIt) {
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    if (child == 0) {
        CVFavrite* fav = new CVFavrite();
        fav->AddRef();
        CVString path((dir.path() + "/").c_str());
        CVString key("k1");
        CVBundle v = Place("kept", 7);
        if (fav->Load(path, CVString("favpoi"), CVString("fifo"), 0, 2000, 1) != 1 || fav->Add(key, v) != 1) _exit(3);
        raise(SIGKILL);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    Fav fav;
    ASSERT_EQ(fav.Load(dir.path()), 1);
    EXPECT_EQ(fav.All(), "k1");
    EXPECT_EQ(fav.Value("k1"), Place("kept", 7));
}

// A store whose in-place replacement fails.
class FailingModify : public CVDataStorage {
public:
    int Modify(const CVString&, const unsigned char*, unsigned int) override { return 0; }
};

TEST(Favrite, RefusedWritesKeepWhatIsStored) {
    TempDir dir;
    Fav fav;
    ASSERT_EQ(fav.Load(dir.path()), 1);
    ASSERT_EQ(fav.Add("k", Place("old", 1)), 1);
    EXPECT_EQ(fav.Add("k", Place("new", 2)), 0);
    EXPECT_EQ(fav.Value("k"), Place("old", 1));
    EXPECT_EQ(fav.Update("missing", Place("x", 1)), 0);
    EXPECT_EQ(fav.Update("k", Place("upd", 3)), 1);
    EXPECT_EQ(fav.Value("k"), Place("upd", 3));
    const std::string longKey(32, 'a');
    EXPECT_EQ(fav.Add(longKey.c_str(), Place("x", 1)), 0);
    EXPECT_EQ(fav.Add(std::string(31, 'a').c_str(), Place("x", 1)), 1);
    EXPECT_EQ(fav.All(), "k," + std::string(31, 'a'));
    EXPECT_EQ(Sql(dir / "favpoi.sdb", "select count(*) from favpoi where key='k'"), "1");
}

TEST(Favrite, UpdateWhoseWriteFailsKeepsTheOldValue) {
    TempDir dir;
    {
        Fav fav;
        ASSERT_EQ(fav.Load(dir.path()), 1);
        ASSERT_EQ(fav.Add("k", Place("old", 1)), 1);
    }
    auto* store = _tavmo_vi::VNew<FailingModify>(1, __FILE__, __LINE__);
    ASSERT_EQ(store->Instance(CVString("sqlite")), 1);
    store->AddRef();
    Fav fav(_tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__, store));
    ASSERT_EQ(fav.Load(dir.path()), 1);
    EXPECT_EQ(fav.Update("k", Place("new", 2)), 0);
    EXPECT_EQ(fav.Value("k"), Place("old", 1));
    EXPECT_EQ(fav.All(), "k");
}

TEST(Favrite, LoadRefusesUnsafeNamesAndMakesNothing) {
    const char* names[] = {"a\"b", "../x", "x;DROP TABLE y", "", "1abc", "a b"};
    for (const char* name : names) {
        TempDir dir;
        Fav fav;
        EXPECT_EQ(fav.Load(dir.path(), name), 0) << name;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << name;
    }
    TempDir dir;
    Fav fav;
    EXPECT_EQ(fav.Load(dir.path(), std::string(65, 'n').c_str()), 0);
    EXPECT_EQ(fav.Load(dir.path(), std::string(64, 'n').c_str()), 1);
    EXPECT_EQ(fav->Load(CVString(""), CVString("favpoi"), CVString("fifo"), 0, 2000, 1), 0);
}

TEST(Favrite, ComponentsOnOneFileShareItsStorage) {
    TempDir dir;
    std::filesystem::create_directory(dir / "d");
    std::filesystem::create_directory_symlink(dir / "d", dir / "link");
    // With memory caches: a second storage on the file would answer from a
    // stale cache, or find the file locked by the other's open transaction.
    Fav a, b;
    ASSERT_EQ(a.Load(dir / "d", "favpoi", 100), 1);
    ASSERT_EQ(b.Load(dir / "link/.", "favpoi", 100), 1);
    ASSERT_EQ(a.Add("k", Place("a", 1)), 1);
    EXPECT_EQ(b.Value("k"), Place("a", 1));
    EXPECT_EQ(b.Add("k", Place("b", 2)), 0);
    ASSERT_EQ(b.Update("k", Place("b", 3)), 1);
    EXPECT_EQ(a.Value("k"), Place("b", 3));
    ASSERT_EQ(b.Add("j", Place("j", 4)), 1);
    EXPECT_EQ(a.All(), "k,j");
    CVString k("k");
    ASSERT_EQ(a->Remove(k), 1);
    EXPECT_EQ(b->IsExist(k), 0);
    EXPECT_EQ(b.All(), "j");
    EXPECT_EQ(Sql(dir / "d/favpoi.sdb", "select key from favpoi"), "j");

    // The file is open with a's arguments: other ones are refused.
    Fav c;
    EXPECT_EQ(c.Load(dir / "d", "favpoi", 5), 0);
    EXPECT_EQ(c.All(), "");
    // Another name in the directory is another file.
    ASSERT_EQ(c.Load(dir / "d", "favpath", 5), 1);
    EXPECT_EQ(c.All(), "");
}

TEST(Favrite, AFileClosesWithItsLastComponent) {
    TempDir dir;
    {
        Fav a;
        ASSERT_EQ(a.Load(dir.path(), "favpoi", 100), 1);
        ASSERT_EQ(a.Add("k", Place("a", 1)), 1);
        Fav b;
        ASSERT_EQ(b.Load(dir.path(), "favpoi", 100), 1);
    }
    // Both gone: the file opens anew, with other arguments too.
    Fav c;
    ASSERT_EQ(c.Load(dir.path(), "favpoi", 7), 1);
    EXPECT_EQ(c.Value("k"), Place("a", 1));
    // A component that loads another file lets go of the first.
    ASSERT_EQ(c.Load(dir.path(), "other", 0), 1);
    Fav d;
    EXPECT_EQ(d.Load(dir.path(), "favpoi", 0), 1);
    EXPECT_EQ(d.All(), "k");
}

TEST(Favrite, FactoryAnswersOnlyItsInterface) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(IVFavriteFactory::CreateInstance(CVString("other"), &out), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(out, reinterpret_cast<void*>(1));
    EXPECT_EQ(IVFavriteFactory::CreateInstance(CVString(_tavmo_framework::kFavriteInterfaceId), nullptr),
              _tavmo_vi::V_E_NOTIMPL);
}

}  // namespace

namespace {

using _tavmo_framework::CVDBAdapter;

std::string Script() {
    const char* top = std::getenv("VI_SOURCE_DIR");
    return std::string(top ? top : ".") + "/tests/app/map/favrite/make_old_table.py";
}

// An old-layout favpoi.sdb in dir; its rows as "key:hex" lines in rowid order.
std::string MakeOldTable(const TempDir& dir) {
    const std::string db = dir / "favpoi.sdb";
    EXPECT_EQ(vitest::CommandAnswer("python3 '" + Script() + "' '" + db + "' 2>&1"), "");
    return Sql(db, "select key||':'||hex(value) from favpoi order by rowid");
}

std::string RowsNow(const TempDir& dir) {
    return Sql(dir / "favpoi.sdb", "select key||':'||hex(value) from favpoi order by rowid");
}

std::string OldKeys(const std::string& rows) {
    std::string out;
    size_t start = 0;
    while (start < rows.size()) {
        size_t end = rows.find('\n', start);
        if (end == std::string::npos) end = rows.size();
        out += (out.empty() ? "" : ",") + rows.substr(start, rows.find(':', start) - start);
        start = end + 1;
    }
    return out;
}

bool OnlyTheDatabaseIsLeft(const TempDir& dir) {
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++files;
        if (e.path().filename() != "favpoi.sdb") return false;
    }
    return files == 1;
}

TEST(FavriteMigration, OldTableMovesOverWithEveryRowAsItWas) {
    TempDir dir;
    const std::string old = MakeOldTable(dir);
    ASSERT_EQ(std::count(old.begin(), old.end(), '\n'), 49);
    {
        Fav fav;
        ASSERT_EQ(fav.Load(dir.path()), 1);
        EXPECT_EQ(fav.All(), OldKeys(old));
        EXPECT_EQ(fav.Value("p00"), Place("place 0", 0));
    }
    EXPECT_EQ(RowsNow(dir), old);
    EXPECT_EQ(Sql(dir / "favpoi.sdb", "select min(id)||'-'||max(id) from favpoi"), "1-50");
    EXPECT_TRUE(OnlyTheDatabaseIsLeft(dir));
    EXPECT_EQ(CVDBAdapter::IsOldLayout(CVString((dir.path() + "/").c_str()), CVString("favpoi")), 0);

    // Nothing to move the second time: the file keeps its bytes.
    const std::string before = ReadFileBytes(dir / "favpoi.sdb");
    Fav again;
    ASSERT_EQ(again.Load(dir.path()), 1);
    EXPECT_EQ(again.All(), OldKeys(old));
    EXPECT_EQ(ReadFileBytes(dir / "favpoi.sdb"), before);
}

TEST(FavriteMigration, AnOldTableMovesInADirectoryWithAnAccentedName) {
    TempDir top;
    const std::string sub = top / "Orte \xC3\xA9t\xC3\xA9";
    std::filesystem::create_directory(sub);
    const std::string db = sub + "/favpoi.sdb";
    ASSERT_EQ(vitest::CommandAnswer("python3 '" + Script() + "' '" + db + "' 2>&1"), "");
    Fav fav;
    ASSERT_EQ(fav.Load(sub), 1);
    EXPECT_EQ(Sql(db, "select count(*) from pragma_table_info('favpoi') where name='id'"), "1");
    EXPECT_EQ(Sql(db, "select count(*) from favpoi"), "50");
    EXPECT_EQ(fav.Value("p00"), Place("place 0", 0));
}

int g_killAt = 0;
void KillAtStep(int step) {
    if (step == g_killAt) raise(SIGKILL);
}

// The move in Load, or on the worker a sorted listing starts after Load's
// move failed on a full disk.
void MoveAndDieAt(const TempDir& dir, int step, bool onWorker) {
    const CVString path((dir.path() + "/").c_str());
    CVFavrite* fav = _tavmo_vi::VNew<CVFavrite>(1, __FILE__, __LINE__);
    fav->AddRef();
    if (onWorker) {
        vitest::FileSizeLimit limit(static_cast<rlim_t>(std::filesystem::file_size(dir / "favpoi.sdb") + 512));
        if (fav->Load(path, CVString("favpoi"), CVString("fifo"), 0, 2000, 1) != 1) _exit(6);
    }
    g_killAt = step;
    CVDBAdapter::SetStepHook(&KillAtStep);
    if (onWorker) {
        CVArray<CVString> keys;
        if (fav->GetAllSort(keys) != 1) _exit(7);
        fav->Release();  // waits for the worker, which completes its move
    } else {
        fav->Load(path, CVString("favpoi"), CVString("fifo"), 0, 2000, 1);
    }
    _exit(5);
}

TEST(FavriteMigration, AKillAtAnyStepOfTheSwapLosesNothing) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    const int steps[] = {CVDBAdapter::kCopied, CVDBAdapter::kCurrentMoved, CVDBAdapter::kNewMoved,
                         CVDBAdapter::kBeforeBackupRemoved};
    for (bool onWorker : {false, true}) {
        for (int step : steps) {
            const std::string where = "step " + std::to_string(step) + (onWorker ? " on the worker" : " in Load");
            TempDir dir;
            const std::string old = MakeOldTable(dir);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) MoveAndDieAt(dir, step, onWorker);
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << where << " status " << status;
            {
                Fav fav;
                ASSERT_EQ(fav.Load(dir.path()), 1) << where;
                EXPECT_EQ(fav.All(), OldKeys(old)) << where;
            }
            EXPECT_EQ(RowsNow(dir), old) << where;
            EXPECT_TRUE(OnlyTheDatabaseIsLeft(dir)) << where;
        }
    }
}

TEST(FavriteMigration, AFullDiskLeavesTheOldFileAndTheNextLoadMovesIt) {
    ASSERT_EQ(CVComServer::InitComServer(), _tavmo_vi::V_S_OK);
    TempDir dir;
    const std::string old = MakeOldTable(dir);
    const auto size = std::filesystem::file_size(dir / "favpoi.sdb");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        vitest::FileSizeLimit limit(static_cast<rlim_t>(size + 512));
        CVFavrite* fav = new CVFavrite();
        fav->AddRef();
        const CVString path((dir.path() + "/").c_str());
        const int loaded = fav->Load(path, CVString("favpoi"), CVString("fifo"), 0, 2000, 1);
        CVArray<CVString> keys;
        fav->GetAll(keys);
        _exit(loaded == 1 && keys.GetSize() == 50 && CVDBAdapter::IsOldLayout(path, CVString("favpoi")) ? 0 : 7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(RowsNow(dir), old);
    EXPECT_TRUE(OnlyTheDatabaseIsLeft(dir));
    EXPECT_EQ(Sql(dir / "favpoi.sdb", "select count(*) from pragma_table_info('favpoi') where name='id'"), "0");

    Fav fav;
    ASSERT_EQ(fav.Load(dir.path()), 1);
    EXPECT_EQ(Sql(dir / "favpoi.sdb", "select count(*) from pragma_table_info('favpoi') where name='id'"), "1");
    EXPECT_EQ(RowsNow(dir), old);
}

}  // namespace
