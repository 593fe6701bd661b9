// CVSysConfig: the settings store over the real file storage, read back by
// a second process and by gridcheck.py.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/base/datastorage/grid_test_support.h"
#include "sysconfig_support.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace sysconfigtest;
using _tavmo_framework::CVSysConfig;

namespace {

std::string SelfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The "entry" lines of gridcheck.py's summary for the store's files.
std::string Entries(const std::string& dir, int* status) {
    const std::string summary = gridtest::GridCheck(dir + "sysconfig", status);
    std::string entries;
    size_t start = 0;
    while (start < summary.size()) {
        size_t end = summary.find('\n', start);
        if (end == std::string::npos) end = summary.size();
        const std::string line = summary.substr(start, end - start);
        if (line.rfind("entry ", 0) == 0 || line.rfind("FAIL", 0) == 0) entries += line + "\n";
        start = end + 1;
    }
    return entries;
}

}  // namespace

using SysConfigStore = SysConfigTest;

TEST_F(SysConfigStore, SavedValueIsReadByASecondProcess) {
    {
        StoreRef store;
        ASSERT_EQ(Load(store.get(), Dir()), 1);
        ASSERT_EQ(store->SetKey(CVString("k"), 3.5), 1);
        EXPECT_EQ(store->Save(), 1);
        EXPECT_EQ(store.Drop(), 0);
    }
    EXPECT_EQ(CVSysConfig::m_gSysConfig, nullptr);
    const std::string out = RunCommand("SYSCONFIG_CHILD_DIR='" + Dir() + "' '" + SelfPath() + "'");
    EXPECT_EQ(out, "3.5\n");
}

TEST_F(SysConfigStore, LoadRefusesWhatTheStorageRefuses) {
    struct Case {
        const char* first;
        const char* mode;
        int int1, int2;
    };
    const std::string dir = Dir();
    const Case cases[] = {
        {dir.c_str(), "lru", 20480, 20480},
        {dir.c_str(), "fifo", 20481, 20480},
        {dir.c_str(), "fifo", 20480, 20481},
        {"", "fifo", 20480, 20480},
    };
    StoreRef store;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.mode + " " + std::to_string(c.int1) + " " + std::to_string(c.int2));
        EXPECT_EQ(store->Load(CVString(c.first), CVString("sysconfig"), CVString(c.mode), c.int1, c.int2, 4194304,
                              CVString()),
                  0);
        EXPECT_EQ(store->SetKey(CVString("k"), 1), 0);
    }
    EXPECT_EQ(Load(store.get(), dir), 1);
    EXPECT_EQ(store->SetKey(CVString("k"), 1), 1);
}

TEST_F(SysConfigStore, SevenTypesRoundTripAndAnotherTypeReplacesTheKey) {
    StoreRef store;
    ASSERT_EQ(Load(store.get(), Dir()), 1);
    const CVString ki("i"), ku("u"), ks("s"), kw("w"), kf("f"), kd("d"), kb("b");
    std::string block(300, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 1);
    ASSERT_EQ(store->SetKey(ki, -7), 1);
    ASSERT_EQ(store->SetKey(ku, 4000000000u), 1);
    ASSERT_EQ(store->SetKey(ks, CVString("text \xe5\x8c\x97")), 1);
    ASSERT_EQ(store->SetKey(kw, static_cast<unsigned short>(65535)), 1);
    ASSERT_EQ(store->SetKey(kf, 1.25f), 1);
    ASSERT_EQ(store->SetKey(kd, 2.0 / 3.0), 1);
    ASSERT_EQ(store->SetKey(kb, &block[0], static_cast<int>(block.size())), 1);

    int i = 0;
    unsigned int u = 0;
    CVString s;
    unsigned short w = 0;
    float f = 0;
    double d = 0;
    char* bytes = nullptr;
    int length = 0;
    EXPECT_EQ(store->GetKey(ki, i), 1);
    EXPECT_EQ(i, -7);
    EXPECT_EQ(store->GetKey(ku, u), 1);
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(store->GetKey(ks, s), 1);
    EXPECT_TRUE(s == CVString("text \xe5\x8c\x97"));
    EXPECT_EQ(store->GetKey(kw, w), 1);
    EXPECT_EQ(w, 65535);
    EXPECT_EQ(store->GetKey(kf, f), 1);
    EXPECT_EQ(f, 1.25f);
    EXPECT_EQ(store->GetKey(kd, d), 1);
    EXPECT_EQ(d, 2.0 / 3.0);
    ASSERT_EQ(store->GetKey(kb, bytes, length), 1);
    ASSERT_EQ(length, 300);
    EXPECT_EQ(std::string(bytes, 300), block);
    CVMem::Deallocate(bytes);

    // A missing key leaves every output as it was.
    const CVString missing("missing");
    i = 11;
    d = 1.5;
    s = CVString("keep");
    bytes = reinterpret_cast<char*>(&i);
    length = 9;
    EXPECT_EQ(store->GetKey(missing, i), 0);
    EXPECT_EQ(store->GetKey(missing, d), 0);
    EXPECT_EQ(store->GetKey(missing, s), 0);
    EXPECT_EQ(store->GetKey(missing, bytes, length), 0);
    EXPECT_EQ(i, 11);
    EXPECT_EQ(d, 1.5);
    EXPECT_TRUE(s == CVString("keep"));
    EXPECT_EQ(bytes, reinterpret_cast<char*>(&i));
    EXPECT_EQ(length, 9);

    // The double under "d" becomes a short: one record of two bytes.
    ASSERT_EQ(store->SetKey(kd, static_cast<unsigned short>(9)), 1);
    EXPECT_EQ(store->GetKey(kd, d), 0);
    EXPECT_EQ(store->GetKey(kd, w), 1);
    EXPECT_EQ(w, 9);
    ASSERT_EQ(store->Save(), 1);
    int status = -1;
    const std::string entries = Entries(Dir(), &status);
    EXPECT_EQ(status, 0) << entries;
    int records = 0;
    size_t at = 0;
    while ((at = entries.find("entry d ", at)) != std::string::npos) {
        ++records;
        EXPECT_EQ(entries.compare(at, 11, "entry d 2 1"), 0) << entries;
        at += 1;
    }
    EXPECT_EQ(records, 1) << entries;
}

TEST_F(SysConfigStore, BadValuesAreRefusedWithoutLosingTheStoredOne) {
    StoreRef store;
    ASSERT_EQ(Load(store.get(), Dir()), 1);
    ASSERT_EQ(store->SetKey(CVString("name"), CVString("kept")), 1);
    char byte = 1;
    EXPECT_EQ(store->SetKey(CVString("name"), CVString()), 0);
    EXPECT_EQ(store->SetKey(CVString("name"), &byte, 0), 0);
    EXPECT_EQ(store->SetKey(CVString("name"), nullptr, 4), 0);
    EXPECT_EQ(store->SetKey(CVString(), 1), 0);
    CVString name;
    EXPECT_EQ(store->GetKey(CVString("name"), name), 1);
    EXPECT_TRUE(name == CVString("kept"));
}

TEST_F(SysConfigStore, ResetWritesTheDefaultsAndTheMonthOfTheClock) {
    StoreRef store;
    ASSERT_EQ(Load(store.get(), Dir()), 1);
    // Months apart: the stored month follows the clock.
    for (long long days : {0LL, 40LL, 130LL, 250LL}) {
        CVTestClock::SetOffset(days * 86400 * 1000);
        tagVTime now{};
        VTime_GetCurrentTime(&now);
        ASSERT_EQ(store->Reset(), 1);
        EXPECT_EQ(IntOf(store.get(), "month"), static_cast<int>(now.month)) << days;
    }
    CVTestClock::Reset();
    EXPECT_EQ(IntOf(store.get(), "cityid"), 131);
    EXPECT_EQ(IntOf(store.get(), "locationType"), 2);
    EXPECT_EQ(IntOf(store.get(), "bund"), 4800);
    EXPECT_EQ(IntOf(store.get(), "netiapid"), -1);
    EXPECT_EQ(IntOf(store.get(), "drivestytle"), 3);
    EXPECT_EQ(IntOf(store.get(), "firststart"), 1);
    CVString name;
    ASSERT_EQ(store->GetKey(CVString("cityname"), name), 1);
    ASSERT_EQ(name.GetLength(), 4);
    EXPECT_EQ(name[0], 0xB1);
    EXPECT_EQ(name[1], 0xB1);
    EXPECT_EQ(name[2], 0xBE);
    EXPECT_EQ(name[3], 0xA9);
}

TEST_F(SysConfigStore, WithoutARegistryEveryOperationAnswersZero) {
    CVComServer::UnitComServer();
    {
        StoreRef store;
        ASSERT_NE(store.get(), nullptr);
        EXPECT_EQ(Load(store.get(), Dir()), 0);
        EXPECT_EQ(store->SetKey(CVString("k"), 1), 0);
        int v = 5;
        EXPECT_EQ(store->GetKey(CVString("k"), v), 0);
        EXPECT_EQ(v, 5);
        EXPECT_EQ(store->Reset(), 0);
        EXPECT_EQ(store->Save(), 0);
    }
    CVComServer::InitComServer();
}

using SysConfigComponent = SysConfigTest;

TEST_F(SysConfigComponent, OtherIdsAreRefusedWithoutAReference) {
    StoreRef store;
    ASSERT_NE(store.get(), nullptr);
    for (const char* iid : {"tavmo_map_sysconfig_engine_", "tavmo_base_datastorage_file_engine", ""}) {
        SCOPED_TRACE(iid);
        void* out = &store;
        EXPECT_EQ(store->QueryInterface(CVString(iid), &out), static_cast<VHRESULT>(0x80004001));
        EXPECT_EQ(out, &store);
        EXPECT_EQ(IVSysConfigFactory::CreateInstance(CVString(iid), &out), static_cast<VHRESULT>(0x80004001));
        EXPECT_EQ(out, &store);
    }
    EXPECT_EQ(IVSysConfigFactory::CreateInstance(CVString("tavmo_map_sysconfig_engine"), nullptr),
              static_cast<VHRESULT>(0x80004001));
    EXPECT_EQ(store->QueryInterface(CVString("tavmo_map_sysconfig_engine"), nullptr),
              static_cast<VHRESULT>(0x80004001));
    // Still one reference: the next Release is the last.
    EXPECT_EQ(store.Drop(), 0);
    EXPECT_EQ(CVSysConfig::m_gSysConfig, nullptr);
}

TEST_F(SysConfigComponent, EveryReferenceSharesOneStoreUntilTheLastRelease) {
    StoreRef a;
    ASSERT_EQ(Load(a.get(), Dir()), 1);
    ASSERT_EQ(a->SetKey(CVString("k"), 42), 1);
    StoreRef b;
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(CVSysConfig::GetInstance(), b.get());
    EXPECT_EQ(IntOf(b.get(), "k"), 42);
    EXPECT_EQ(a.Drop(), 1);
    EXPECT_EQ(IntOf(b.get(), "k"), 42);
    EXPECT_EQ(b.Drop(), 0);
    // A new store starts unloaded, and finds the value once it loads the directory.
    StoreRef c;
    EXPECT_EQ(IntOf(c.get(), "k"), -12345);
    ASSERT_EQ(Load(c.get(), Dir()), 1);
    EXPECT_EQ(IntOf(c.get(), "k"), 42);
}
