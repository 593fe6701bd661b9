// The offline city manager through the data source's actions, against the
// local data service: taking cities on, version replies, downloads, batch
// suspension and start, removal, update preparation and version elements.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/offline/manager_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using datacfgtest::Exists;
using managertest::Quote;
using managertest::ReadFile;
using managertest::WriteFile;

namespace {

class OfflineManager : public managertest::ManagerFixture {
protected:
    // A framed version reply written by the data service's tool.
    std::string VersionReply(const std::string& spec, const std::string& ids) {
        const std::string src = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "";
        const std::string out = Path("reply.bin");
        const std::string cmd = "python3 " + Quote(src + "/tools/dataservice/dataservice.py") + " --write-version " +
                                Quote(out) + " --json " + Quote(spec) + " --ids " + ids;
        EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
        return ReadFile(out);
    }
    std::string Stored() { return ReadFile(Path("vmp/DVUserdat.cfg")); }
};

// ---------------------------------------------------------------- taking on

TEST_F(OfflineManager, TakingACityOnTakesTheCountryFirstAndBothEndInUse) {
    Serve(1);
    Serve(5);
    Start();
    // Held: only the records and the queue change until the downloads resume.
    ASSERT_EQ(1, Command(211));
    ASSERT_EQ(1, Act(202, 5));
    EXPECT_EQ(2, State(1));
    EXPECT_EQ(2, State(5));
    const std::string stored = Stored();
    EXPECT_NE(std::string::npos, stored.find("\"li\":1,")) << stored;
    EXPECT_NE(std::string::npos, stored.find("\"li\":5,")) << stored;
    EXPECT_EQ(std::string::npos, stored.find("\"li\":6,"));
    EXPECT_EQ(std::string::npos, stored.find("\"ld\":1,"));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Values(9).size() == 2; }));
    EXPECT_EQ((std::vector<int>{1, 5}), m_bus.Values(9));

    ASSERT_EQ(1, Command(212));
    ASSERT_TRUE(WaitState(1, 10)) << State(1) << " " << ReadFile(Path("service.log")) << Stored();
    ASSERT_TRUE(WaitState(5, 10));
    const std::vector<std::string> queries = Logged("qt=vVer");
    ASSERT_EQ(2u, queries.size());
    const std::string both = queries[0] + " " + queries[1];
    EXPECT_NE(std::string::npos, both.find("&c=1&")) << both;
    EXPECT_NE(std::string::npos, both.find("&c=5&")) << both;
    EXPECT_EQ(1, Record(5).local.currentVersion);
    EXPECT_EQ(ReadFile(Path("service/5.dat")), ReadFile(Path("vmp/city5.dat_svc")));

    int dirPass = 0;
    int removeOnFail = 1;
    void* second = &removeOnFail;
    m_bus.Clear();
    m_source->OnCommand(static_cast<EZVDBAction>(210), &dirPass, &second);
    ASSERT_TRUE(WaitState(1, 4));
    ASSERT_TRUE(WaitState(5, 4));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 1) && m_bus.Saw(0, 5); }));
    EXPECT_EQ(ReadFile(Path("service/5.dat")), ReadFile(Path("vmp/city5.dat")));
}

TEST_F(OfflineManager, WhichCitiesATakingOnTouches) {
    Start();
    ASSERT_EQ(1, Command(211));
    // The country and the world are taken alone.
    ASSERT_EQ(1, Act(202, 9999));
    EXPECT_FALSE(Has(1));
    ASSERT_EQ(1, Act(202, 1));
    EXPECT_EQ(0, Act(202, 77));  // not in the directory
    // A province takes every leaf; a finished leaf stays as it is.
    managertest::ManagerFixture::Put([] {
        CZVDCUserdatRecord r = Downloading(6, "city6", 2000);
        r.local.state = 4;
        r.local.ratio = 100;
        return r;
    }());
    ASSERT_EQ(1, Act(202, 2));
    EXPECT_EQ(2, State(5));
    EXPECT_EQ(4, State(6));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Values(9).size() == 3; }));
    EXPECT_EQ((std::vector<int>{9999, 1, 5}), m_bus.Values(9));
    // New records: sizes from the directory, the format in use, both halves alike.
    const CZVDCUserdatRecord r = Record(5);
    EXPECT_EQ(2000, r.local.size);
    EXPECT_EQ(2000, r.local.patchSize);
    EXPECT_EQ(0, r.local.searchSize);
    EXPECT_EQ(4000, r.format);
    EXPECT_TRUE(r.server.packageName == CVString("city5"));
    // Five version queries wait: none of them went out.
    EXPECT_EQ(3, m_source->OfflineForTest().Net().GetQueue().GetSize());
}

// ---------------------------------------------------------------- replies

TEST_F(OfflineManager, VersionRepliesGiveElementsOrMinusOne) {
    Start();
    struct Case {
        const char* name;
        std::string reply;
        int result;
        size_t elements;
    };
    const std::string good = VersionReply(
        R"({"v_date": 20261130, "cities": {"5": {"ver": 3, "size": 100, "dstsize": 900, "subnote": 5}},
            "search": {"offsv": 4, "citylist": [{"i": 5, "s": 70}, {"i": 6, "s": 80}]}})",
        "5");
    std::string corrupt = good;
    corrupt[corrupt.size() - 3] ^= 0x20;  // the digest no longer holds
    const Case cases[] = {
        {"good", good, 0, 2},
        {"head error 3", VersionReply(R"({"error": 3, "cities": {"5": {"ver": 3}}})", "5"), -1, 0},
        {"no v_hot", VersionReply(R"({"v_hot": null, "cities": {"5": {"ver": 3}}})", "5"), -1, 0},
        {"corrupt body", corrupt, -1, 0},
        {"cut", good.substr(0, good.size() / 2), -1, 0},
        {"raw bytes", std::string(64, 'x'), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long live = _tavmo_vi::CVMem::LiveBlocks();
        {
        CVArray<CZVDCUserdatElement> elements;
        std::string bytes = c.reply;
        EXPECT_EQ(c.result, Manager().RstVersion(&bytes[0], static_cast<unsigned>(bytes.size()), elements));
        ASSERT_EQ(static_cast<int>(c.elements), elements.GetSize());
        if (c.elements == 2) {
            EXPECT_EQ(5, elements[0].cityId);
            EXPECT_EQ(3, elements[0].version);
            EXPECT_EQ(900, elements[0].size);
            EXPECT_EQ(100, elements[0].patchSize);
            EXPECT_EQ(5, elements[0].subNote);
            EXPECT_EQ(70, elements[0].searchSize);
            EXPECT_EQ(4, elements[0].searchVersion);
            EXPECT_EQ(6, elements[1].cityId);
            EXPECT_EQ(80, elements[1].searchPatchSize);
            m_cfg.m_version.Lock();
            EXPECT_EQ(20261130, m_cfg.m_version.server.v_date);
            m_cfg.m_version.Unlock();
        }
        }
        EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
    }
    CVArray<CZVDCUserdatElement> none;
    EXPECT_EQ(-1, Manager().RstVersion(nullptr, 10, none));
}

TEST_F(OfflineManager, AnErrorReplyFailsTheCity) {
    Serve(9999);
    Switch("version_error=3");
    Start();
    ASSERT_EQ(1, Act(202, 9999));
    ASSERT_TRUE(WaitState(9999, 6)) << ReadFile(Path("service.log")) << Stored();
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(10, 9999); }));
    EXPECT_TRUE(Logged("qt=vCity").empty());
}

// ---------------------------------------------------------------- batches

TEST_F(OfflineManager, BatchSuspensionStopsBothCitiesAndABatchStartResumesThem) {
    for (int id : {5, 6}) Serve(id);
    Switch("chunk=256&pause_ms=40");  // slow enough that neither city ends before the suspension
    Start();
    for (int id : {5, 6}) {
        CZVDCUserdatRecord r = Downloading(id, id == 5 ? "city5" : "city6", 0);
        r.local.size = r.local.patchSize = static_cast<int>(ReadFile(Path("service/" + std::to_string(id) + ".dat")).size());
        Put(r);
    }
    ASSERT_EQ(1, Act(204, 5));
    ASSERT_EQ(1, Act(204, 6));
    ASSERT_TRUE(vitest::WaitFor([&] { return Record(5).local.ratio > 0 && Record(6).local.ratio > 0; }));
    m_bus.Clear();
    ASSERT_EQ(1, Act(214, 1));
    EXPECT_EQ(8, State(5));
    EXPECT_EQ(8, State(6));
    EXPECT_EQ(0, Manager().Net().GetQueue().GetSize());
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, -1); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1u, m_bus.Values(0).size());
    EXPECT_EQ(0, Act(214, 1));  // nothing downloads any more

    std::vector<std::string> before;
    Logged("qt=vCity", &before);
    Switch("reset=1");
    ASSERT_EQ(1, Act(213, 2));
    ASSERT_TRUE(WaitState(5, 10)) << Why({5, 6});
    ASSERT_TRUE(WaitState(6, 10)) << Why({5, 6});
    std::vector<std::string> ranges;
    const std::vector<std::string> after = Logged("qt=vCity", &ranges);
    ASSERT_GE(after.size(), before.size() + 2);
    // A stopped request may reach the log only now; it asked from byte 0.
    int resumed = 0;
    for (size_t i = before.size(); i < ranges.size(); ++i)
        if (ranges[i].rfind("bytes=", 0) == 0 && ranges[i].rfind("bytes=0-", 0) != 0) ++resumed;
    EXPECT_EQ(2, resumed) << Why({5, 6});
    for (int id : {5, 6})
        EXPECT_EQ(ReadFile(Path("service/" + std::to_string(id) + ".dat")),
                  ReadFile(Path(std::string("vmp/city") + std::to_string(id) + ".dat_svc")));
}

// ---------------------------------------------------------------- records

TEST_F(OfflineManager, RemovalCleaningSizesAndCopies) {
    Start();
    CZVDCUserdatRecord done = Downloading(5, "city5", 4000);
    done.local.state = 4;
    done.local.ratio = 100;
    done.local.size = 4000;
    Put(done);
    CZVDCUserdatRecord half = Downloading(9999, "world", 1000);
    half.local.ratio = 50;
    Put(half);
    WriteFile(Path("vmp/city5.dat"), "package");
    WriteFile(Path("vmp/city5.dat_seg"), "part");
    WriteFile(Path("keep.txt"), "outside");
    EXPECT_EQ(4500, Command(208));

    // Copies: one record, all records, a missing one, a search record.
    CZVDCUserdatRecord one;
    CZVDCUserdatRecord* out = &one;
    int id = 5;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(201), &id, reinterpret_cast<void**>(&out)));
    EXPECT_EQ(4, one.local.state);
    id = 6;
    EXPECT_EQ(0, m_source->OnCommand(static_cast<EZVDBAction>(201), &id, reinterpret_cast<void**>(&out)));
    EXPECT_EQ(nullptr, out);
    CVArray<CZVDCUserdatRecord> all;
    CVArray<CZVDCUserdatRecord>* allOut = &all;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(200), nullptr, reinterpret_cast<void**>(&allOut)));
    ASSERT_EQ(2, all.GetSize());
    EXPECT_EQ(9999, all[1].local.cityId);
    WriteFile(Path("cfg/DVSDirectory.cfg"), "{\"fver\":1,\"dver\":3,\"cities\":[{\"i\":5,\"s\":321}]}");
    m_cfg.m_directory.Lock();
    CVString cfgDir = Dir("cfg/");
    m_cfg.m_directory.InitS(cfgDir);
    m_cfg.m_directory.Unlock();
    CZVDCDirectorySearchRecord search;
    CZVDCDirectorySearchRecord* searchOut = &search;
    id = 5;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(1000), &id, reinterpret_cast<void**>(&searchOut)));
    EXPECT_EQ(321, search.m_nSize);
    id = 6;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(1000), &id, reinterpret_cast<void**>(&searchOut)));
    EXPECT_EQ(nullptr, searchOut);

    ASSERT_EQ(1, Act(207, 5));
    EXPECT_FALSE(Has(5));
    EXPECT_FALSE(Exists(Path("vmp/city5.dat")));
    EXPECT_FALSE(Exists(Path("vmp/city5.dat_seg")));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 5); }));
    EXPECT_EQ(0, Act(207, 5));

    EXPECT_EQ(1, Manager().OnWifcityAddRcd(6));
    EXPECT_EQ(0, Manager().OnWifcityAddRcd(9999));  // the user has it
    EXPECT_EQ(2, Manager().OnWifcityAddRcd(1));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(1, 6) && m_bus.Saw(2, 1); }));
    ASSERT_EQ(1, Command(209));
    EXPECT_FALSE(Has(9999));
    EXPECT_EQ(0, m_cfg.m_wifilog.m_arrRecords.GetSize());
    EXPECT_EQ("outside", ReadFile(Path("keep.txt")));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(0, 0); }));
    EXPECT_EQ(0, Command(208));
}

TEST_F(OfflineManager, ActionsBeforeInitAndNullArgumentsAnswerZero) {
    CZVMDOffline idle;
    int value = 5;
    for (int action : {100, 101, 108, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
                       1000}) {
        EXPECT_EQ(0, idle.OnCommand(action, &value, nullptr)) << action;
    }
    Start();
    for (int action : {100, 101, 108, 200, 201, 202, 203, 204, 205, 206, 207, 210, 213, 214, 215, 1000}) {
        EXPECT_EQ(0, m_source->OnCommand(static_cast<EZVDBAction>(action), nullptr, nullptr)) << action;
    }
    EXPECT_EQ(0, m_source->OnCommand(static_cast<EZVDBAction>(299), &value, nullptr));
    // A directory query hands out the directory's own record.
    CZVDCDirectoryRecord* found = nullptr;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(108), &value, reinterpret_cast<void**>(&found)));
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(found->m_strPinyin == CVString("city5"));
    CVString text("city");
    CVArray<CZVDCDirectoryRecord> matches;
    CVArray<CZVDCDirectoryRecord>* matchesOut = &matches;
    EXPECT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(100), &text, reinterpret_cast<void**>(&matchesOut)));
    EXPECT_GE(matches.GetSize(), 1);
}

// ---------------------------------------------------------------- updates

TEST_F(OfflineManager, UpdatePreparationBringsTheLocalHalfToTheServer) {
    Start();
    struct Case {
        const char* name;
        std::function<void(CZVDCUserdatRecord&)> set;
        std::function<void(const CZVDCUserdatRecord&)> check;
    };
    const Case cases[] = {
        {"map patch",
         [](CZVDCUserdatRecord& r) {
             r.server.size = 1000;
             r.server.patchSize = 200;
             r.local.currentSize = 7;
             r.local.update = 1;
         },
         [](const CZVDCUserdatRecord& r) {
             EXPECT_EQ(1000, r.local.size);
             EXPECT_EQ(200, r.local.patchSize);
             EXPECT_EQ(0, r.local.currentSize);
             EXPECT_EQ(80, r.local.ratio);
         }},
        {"search patch",
         [](CZVDCUserdatRecord& r) {
             r.server.size = 300;
             r.server.searchSize = 100;
             r.server.searchPatchSize = 50;
             r.local.searchUpdate = 1;
         },
         [](const CZVDCUserdatRecord& r) {
             EXPECT_EQ(50, r.local.searchPatchSize);
             EXPECT_EQ(0, r.local.searchCurrentSize);
             EXPECT_EQ(87, r.local.ratio);
         }},
        {"whole package",
         [](CZVDCUserdatRecord& r) {
             r.server.size = 1000;
             r.server.patchSize = 200;
             r.server.gSize = 5000;
             r.server.dataType = kOfflineDataZip;
             r.local.update = 1;
         },
         [](const CZVDCUserdatRecord& r) {
             EXPECT_EQ(5000, r.local.patchSize);
             EXPECT_EQ(kOfflineDataZip, r.local.dataType);
             EXPECT_EQ(0, r.local.ratio);
             EXPECT_EQ(0, r.local.searchPatchSize);
         }},
        {"nothing announced, nothing missing",
         [](CZVDCUserdatRecord& r) { r.local.update = 1; }, [](const CZVDCUserdatRecord& r) { EXPECT_EQ(100, r.local.ratio); }},
        {"nothing announced, a part missing",
         [](CZVDCUserdatRecord& r) {
             r.local.searchUpdate = 1;
             r.server.searchPatchSize = 10;
         },
         [](const CZVDCUserdatRecord& r) { EXPECT_EQ(0, r.local.ratio); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CZVDCUserdatRecord r = Downloading(5, "city5", 0);
        r.server.control = 3;
        c.set(r);
        CVMutexLock lock(m_cfg.m_userdat.mutex);
        Manager().PrepareUpdate(r);
        c.check(r);
        EXPECT_EQ(0, r.local.update);
        EXPECT_EQ(0, r.local.searchUpdate);
        EXPECT_EQ(3, r.local.control);
    }
}

TEST_F(OfflineManager, AnUpdateDownloadsTheNewPackageFromItsStart) {
    Serve(5, 2);
    Start();
    CZVDCUserdatRecord r = Downloading(5, "city5", 0);
    const int bytes = static_cast<int>(ReadFile(Path("service/5.dat")).size());
    r.local.state = 4;
    r.local.ratio = 100;
    r.local.version = 1;
    r.local.currentVersion = 2;
    r.local.update = 1;
    r.server.version = 2;
    r.server.size = bytes;
    r.server.patchSize = bytes;
    Put(r);
    WriteFile(Path("vmp/city5.dat_seg"), std::string(100, 'x'));  // an older part
    ASSERT_EQ(1, Act(205, 5));
    ASSERT_TRUE(WaitState(5, 10));
    std::vector<std::string> ranges;
    const std::vector<std::string> asked = Logged("qt=vCity", &ranges);
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(0u, ranges[0].rfind("bytes=0-", 0)) << ranges[0];
    EXPECT_NE(std::string::npos, asked[0].find("serv=2")) << asked[0];
    EXPECT_EQ(ReadFile(Path("service/5.dat")), ReadFile(Path("vmp/city5.dat_svc")));
    EXPECT_EQ(0, Act(205, 5));  // no update pending any more
}

TEST_F(OfflineManager, SingleStartsAndAnUpdateOfACityBeingImported) {
    Start();
    ASSERT_EQ(1, Command(211));
    CZVDCUserdatRecord both = Downloading(9999, "world", 1000);
    both.local.state = 3;
    both.local.update = both.local.searchUpdate = 1;
    Put(both);
    EXPECT_EQ(0, Act(204, 9999));  // both parts pending: an update, not a start
    EXPECT_EQ(3, State(9999));
    EXPECT_EQ(0, Act(206, 9999));  // not downloading

    CZVDCUserdatRecord importing = Downloading(5, "city5", 1000);
    importing.local.state = 5;
    importing.local.version = 4;
    Put(importing);
    WriteFile(Path("vmp/city5.dat_svc"), "half taken");
    ASSERT_EQ(1, Act(205, 5));
    EXPECT_FALSE(Exists(Path("vmp/city5.dat_svc")));
    const CZVDCUserdatRecord fresh = Record(5);
    EXPECT_EQ(2, fresh.local.state);
    EXPECT_EQ(0, fresh.local.version);
    EXPECT_EQ(0, fresh.local.currentVersion);
    EXPECT_EQ(2000, fresh.local.patchSize);  // the directory's size again
    ASSERT_EQ(1, Act(206, 5));
    EXPECT_EQ(3, State(5));
    ASSERT_TRUE(vitest::WaitFor([&] { return m_bus.Saw(9, 5) && m_bus.Saw(0, 5); }));
}

TEST_F(OfflineManager, VersionElementsMarkUpdatesAndNotes) {
    Start();
    m_cfg.m_version.Lock();
    m_cfg.m_version.server.v_date = 20261201;
    m_cfg.m_version.Unlock();
    struct Case {
        const char* name;
        std::function<void(CZVDCUserdatRecord&, CZVDCUserdatElement&)> set;
        bool changed;
        int update;
        int note;
    };
    const Case cases[] = {
        {"newer version", [](CZVDCUserdatRecord&, CZVDCUserdatElement& e) { e.version = 9; }, true, 1, 0},
        {"older, subNote 5", [](CZVDCUserdatRecord&, CZVDCUserdatElement& e) {
             e.version = 1;
             e.subNote = 5;
         }, true, 0, 5},
        {"older, subNote 4", [](CZVDCUserdatRecord&, CZVDCUserdatElement& e) {
             e.version = 1;
             e.subNote = 4;
         }, false, 0, 0},
        {"newer but nothing held", [](CZVDCUserdatRecord& r, CZVDCUserdatElement& e) {
             r.server.version = 0;
             r.server.currentVersion = 0;
             e.version = 9;
             e.subNote = 6;
         }, false, 0, 0},
        {"newer format than in use", [](CZVDCUserdatRecord& r, CZVDCUserdatElement& e) {
             r.format = 5000;
             e.version = 9;
         }, false, 0, 0},
        {"another city", [](CZVDCUserdatRecord&, CZVDCUserdatElement& e) {
             e.cityId = 6;
             e.version = 9;
         }, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            CVMutexLock lock(m_cfg.m_userdat.mutex);
            m_cfg.m_userdat.RemoveAll();
        }
        CZVDCUserdatRecord r = Downloading(5, "city5", 1000);
        r.server.version = 3;
        r.local.state = 4;
        CVArray<CZVDCUserdatElement> elements;
        CZVDCUserdatElement e;
        e.cityId = 5;
        c.set(r, e);
        elements.Add(e);
        Put(r);
        m_bus.Clear();
        ASSERT_EQ(1, m_source->OnCommand(static_cast<EZVDBAction>(203), &elements, nullptr));
        const CZVDCUserdatRecord now = Record(5);
        EXPECT_EQ(c.update, now.local.update);
        EXPECT_EQ(c.note, now.server.note);
        if (c.update) {
            EXPECT_EQ(9, now.server.version);
            EXPECT_EQ(9, now.local.currentVersion);
            EXPECT_TRUE(now.local.name == CVString("city5 name"));
        }
        ASSERT_TRUE(vitest::WaitFor([&] { return !m_bus.Values(4).empty(); }));
        EXPECT_EQ(c.changed ? 20261201 : -1, m_bus.Values(4)[0]);
    }
    EXPECT_EQ(0, m_source->OnCommand(static_cast<EZVDBAction>(203), nullptr, nullptr));
}

TEST_F(OfflineManager, AListRefreshTakesTheServiceDirectoryIn) {
    Start();
    ASSERT_TRUE(managertest::Citygen("cfg DVDirectory --json " +
                                     Quote("{\"dver\":2,\"records\":[" + managertest::City(7, "city7", 500) + "]}") +
                                     " --out " + Quote(Path("service"))));
    EXPECT_EQ(1, Manager().UpdateMapDirectoryFile());
    ASSERT_TRUE(vitest::WaitFor([&] {
        m_cfg.m_directory.Lock();
        const bool has = m_cfg.m_directory.GetAt(7) != nullptr;
        m_cfg.m_directory.Unlock();
        return has;
    }));
    EXPECT_EQ(1u, Logged("c=cityidx").size());
}

// ---------------------------------------------------------------- start-up

TEST_F(OfflineManager, StartUpHoldsUnfinishedDownloadsAndImportsFinishedOnes) {
    Serve(5);
    WriteFile(Path("vmp/city5.dat_svc"), ReadFile(Path("service/5.dat")));
    WriteRecords("[" + vmptest::Record("city5", 5, "\"ld\":10,\"lr\":100") + "," +
                 vmptest::Record("city6", 6, "\"ld\":1,\"lr\":40") + "]");
    Start();
    EXPECT_EQ(8, State(6));
    ASSERT_TRUE(WaitState(5, 4, 20000));
    EXPECT_TRUE(Exists(Path("vmp/city5.dat")));
    // A single start resumes the held city.
    EXPECT_EQ(0, Act(206, 6));  // a held city is not suspended again
    EXPECT_EQ(0, Act(213, 3));  // no failed city
}

}  // namespace
