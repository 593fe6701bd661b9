#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDCCfgFile.h"
#include "datacfg_support.h"

using namespace _tavmo_framework;
using datacfgtest::Citygen;
using datacfgtest::Exists;
using datacfgtest::Quote;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;
using datacfgtest::WriteFile;

namespace {

// The operation list's frame: "content" with "fver" 4000, "dver" and "citys".
class OperationList : public CZVDCCfgFile {
public:
    OperationList() : CZVDCCfgFile("DVOperation", false) {}
    std::vector<int> ids;
    int dver = 0;

protected:
    void Clear() override {
        ids.clear();
        dver = 0;
    }
    int Accept(cJSON* root) override {
        cJSON* content = cJSON_GetObjectItem(root, "content");
        cJSON* fver = cJSON_GetObjectItem(content, "fver");
        cJSON* d = cJSON_GetObjectItem(content, "dver");
        return cJSON_IsNumber(fver) && fver->valueint == 4000 && cJSON_IsNumber(d) &&
               cJSON_IsArray(cJSON_GetObjectItem(content, "citys"));
    }
    void Load(cJSON* root) override {
        cJSON* content = cJSON_GetObjectItem(root, "content");
        dver = cJSON_GetObjectItem(content, "dver")->valueint;
        cJSON* citys = cJSON_GetObjectItem(content, "citys");
        for (cJSON* e = cJSON_GetFirstChild(citys); e; e = cJSON_GetNext(e)) {
            cJSON* id = cJSON_GetObjectItem(e, "id");
            if (cJSON_IsNumber(id) && cJSON_IsNumber(cJSON_GetObjectItem(e, "open"))) ids.push_back(id->valueint);
        }
    }
};

class CfgFile : public ::testing::Test {
protected:
    void TearDown() override { CZVDCCfgFile::SetRenameHook(nullptr); }
    void List(const std::string& spec, bool svc) {
        Citygen("cfg DVOperation --json " + Quote(spec) + " --out " + Quote(m_dir.Path()) + (svc ? " --svc" : ""));
    }
    std::string Local() { return m_dir.File("DVOperation.cfg"); }
    std::string Server() { return m_dir.File("DVOperation.cfg_svc"); }

    ScratchDir m_dir;
    OperationList m_list;
};

TEST_F(CfgFile, MissingListLoadsEmpty) {
    EXPECT_EQ(1, m_list.Init(m_dir.Dir()));
    EXPECT_TRUE(m_list.ids.empty());
    EXPECT_EQ(1, m_list.Update());  // no server copy either
}

TEST_F(CfgFile, ListLoadsAndSkipsBadElements) {
    List(R"({"dver":7,"records":[{"id":1,"open":1},{"id":2},{"id":3,"open":0}]})", false);
    EXPECT_EQ(1, m_list.Init(m_dir.Dir()));
    EXPECT_EQ((std::vector<int>{1, 3}), m_list.ids);
    EXPECT_EQ(7, m_list.dver);
}

TEST_F(CfgFile, ShortFilesAreDeletedAndRejectedTextsStay) {
    for (const char* text : {"", "{"}) {
        WriteFile(Local(), text);
        EXPECT_EQ(0, m_list.Init(m_dir.Dir())) << '"' << text << '"';
        EXPECT_FALSE(Exists(Local()));
        WriteFile(Server(), text);
        EXPECT_EQ(0, m_list.Update());
        EXPECT_FALSE(Exists(Server()));
    }
    List(R"({"fver":1,"dver":7,"records":[]})", false);
    std::string rejected = ReadFile(Local());
    EXPECT_EQ(0, m_list.Init(m_dir.Dir()));
    EXPECT_EQ(rejected, ReadFile(Local()));
}

TEST_F(CfgFile, RejectedServerCopyStaysAndTheListIsKept) {
    List(R"({"dver":1,"records":[{"id":1,"open":1}]})", false);
    ASSERT_EQ(1, m_list.Init(m_dir.Dir()));
    std::string local = ReadFile(Local());
    List(R"({"fver":3999,"dver":2,"records":[]})", true);
    std::string fver3999 = ReadFile(Server());
    for (const std::string& copy : {fver3999, std::string(R"({"content":{"fver":4000,"citys":[]}})")}) {
        WriteFile(Server(), copy);
        EXPECT_EQ(0, m_list.Update()) << copy;
        EXPECT_EQ(copy, ReadFile(Server()));
        EXPECT_EQ(local, ReadFile(Local()));
        EXPECT_EQ(std::vector<int>{1}, m_list.ids);
    }
    WriteFile(Server(), "{\"content\": [");
    EXPECT_EQ(0, m_list.Update());
    EXPECT_TRUE(Exists(Server()));
}

TEST_F(CfgFile, AcceptedServerCopyReplacesTheLocalFile) {
    List(R"({"dver":1,"records":[{"id":1,"open":1}]})", false);
    ASSERT_EQ(1, m_list.Init(m_dir.Dir()));
    List(R"({"dver":2,"records":[{"id":5,"open":1},{"id":6,"open":1}]})", true);
    std::string copy = ReadFile(Server());
    EXPECT_EQ(1, m_list.Update());
    EXPECT_FALSE(Exists(Server()));
    EXPECT_EQ(copy, ReadFile(Local()));
    EXPECT_EQ((std::vector<int>{5, 6}), m_list.ids);
    EXPECT_EQ(2, m_list.dver);
}

TEST_F(CfgFile, FailedRenameKeepsTheLocalListOnDiskAndInMemory) {
    List(R"({"dver":1,"records":[{"id":1,"open":1}]})", false);
    ASSERT_EQ(1, m_list.Init(m_dir.Dir()));
    std::string local = ReadFile(Local());
    List(R"({"dver":2,"records":[{"id":5,"open":1}]})", true);
    CZVDCCfgFile::SetRenameHook([](const CVString&, const CVString&) { return false; });
    EXPECT_EQ(0, m_list.Update());
    EXPECT_EQ(local, ReadFile(Local()));
    EXPECT_TRUE(Exists(Server()));
    EXPECT_EQ(std::vector<int>{1}, m_list.ids);
    EXPECT_EQ(1, m_list.dver);
}

TEST_F(CfgFile, WriteTextGoesThroughATemporaryFile) {
    std::string path = m_dir.File("state.cfg");
    WriteFile(path, "old");
    CZVDCCfgFile::SetRenameHook([](const CVString&, const CVString&) { return false; });
    EXPECT_EQ(0, CZVDCCfgFile::WriteText(CVString(path.c_str()), "new", 3));
    EXPECT_EQ("old", ReadFile(path));
    EXPECT_FALSE(Exists(path + ".tmp"));
    CZVDCCfgFile::SetRenameHook(nullptr);
    EXPECT_EQ(1, CZVDCCfgFile::WriteText(CVString(path.c_str()), "new", 3));
    EXPECT_EQ("new", ReadFile(path));
    // A directory that does not exist.
    EXPECT_EQ(0, CZVDCCfgFile::WriteText(CVString((m_dir.Path() + "no/such.cfg").c_str()), "x", 1));
}

TEST_F(CfgFile, OversizedFileIsRefusedUnread) {
    std::string path = m_dir.File("big.cfg");
    ASSERT_EQ(0, truncate((WriteFile(path, "{}"), path.c_str()), CZVDCCfgFile::kMaxBytes + 1));
    char* text = nullptr;
    unsigned length = 0;
    EXPECT_EQ(CZVDCCfgFile::kReadTooLarge, CZVDCCfgFile::ReadText(CVString(path.c_str()), text, length));
    EXPECT_EQ(nullptr, text);
    EXPECT_TRUE(Exists(path));
}

}  // namespace
