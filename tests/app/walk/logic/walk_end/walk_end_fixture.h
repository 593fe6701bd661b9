// The walk-end uploads' suites: a storage root of their own with the wall
// clock frozen (walkfiles::StorageTest), a guidance control with its engine,
// the upload keys set, the python signer and the trajectory service.
//
// Threads: the test's own thread.
#pragma once

#include <cJSON.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/walk/guidance/track_record/walk_files.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/guidance/walk_navi_operation_api.h"
#include "support/vitest/command.h"
#include "support/vitest/data_service.h"
#include "support/vitest/text.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"

namespace walkendtest {

using _tavmo_vi::CVStartupDefaults;

const char kAppKey[] = "0123456789abcdef0123456789abcdef";
const char kOperationDesKey[] = "Op3rKey9";
const char kPrivateTemplate[] = "Pv#tK3y!";
const char kSalt[] = "S4lt-of-the-trajectory-svc-29";  // 29 characters

inline std::string SourceDir() {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return src ? src : "../../../../..";
}

// What the python signer answers for the pairs (see sign_oracle.py).
struct Oracle {
    std::string text, sign, des, key;
};

inline std::string JsonPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    cJSON* list = cJSON_CreateArray();
    for (const auto& p : pairs) {
        cJSON* pair = cJSON_CreateArray();
        cJSON_AddItemToArray(pair, cJSON_CreateString(p.first.c_str()));
        cJSON_AddItemToArray(pair, cJSON_CreateString(p.second.c_str()));
        cJSON_AddItemToArray(list, pair);
    }
    char* text = cJSON_PrintUnformatted(list);
    std::string out = text;
    cJSON_free(text);
    cJSON_Delete(list);
    return out;
}

inline std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline Oracle Sign(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& token,
                   const std::string& desKey, const std::string& serverTime = "") {
    std::string cmd = "printf '%s' " + Quoted(JsonPairs(pairs)) + " | python3 " + SourceDir() +
                      "/tests/app/walk/logic/walk_end/sign_oracle.py " + Quoted(token) + " " + Quoted(desKey);
    if (!serverTime.empty()) cmd += " " + Quoted(serverTime);
    Oracle o;
    cJSON* j = cJSON_Parse(vitest::CommandOutput(cmd).c_str());
    if (!j) return o;
    auto text = [j](const char* k) {
        const cJSON* v = cJSON_GetObjectItem(j, k);
        return cJSON_IsString(v) ? std::string(v->valuestring) : std::string();
    };
    o = {text("text"), text("sign"), text("des"), text("key")};
    cJSON_Delete(j);
    return o;
}

// The string entries of a bundle in order.
inline std::vector<std::pair<std::string, std::string>> Pairs(const CVBundle& b) {
    std::vector<std::pair<std::string, std::string>> out;
    _tavmo_vi::CVArray<CVString> keys;
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i)
        if (const CVString* v = b.GetString(keys[i])) out.push_back({vitest::Utf8(keys[i]), vitest::Utf8(*v)});
    return out;
}

inline std::string Str(const CVBundle& b, const char* key) {
    const CVString* v = b.GetString(CVString(key));
    return v ? vitest::Utf8(*v) : std::string("<absent>");
}

// A storage root, keys set, and a guidance control with its engine.
class WalkEndTest : public walkfiles::StorageTest {
protected:
    void SetUp() override {
        walkfiles::StorageTest::SetUp();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_APP_KEY, kAppKey));
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_OPERATION_DES_KEY, kOperationDesKey));
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_PRIVATE_DES_TEMPLATE, kPrivateTemplate));
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_RECORD_SALT, kSalt));
        ASSERT_EQ(walk_navi::NL_Guidance_Create(&guidance), 0);
        walk_navi::_NLG_Config_t config{};
        config.streetPicWidth = 320;
        config.streetPicHeight = 200;
        config.streetPicQuality = 70;
        ASSERT_EQ(walk_navi::NL_Guidance_Init(guidance, config), 0);
        ASSERT_NE(Control()->Engine(), nullptr);
    }
    void TearDown() override {
        if (guidance) walk_navi::NL_Guidance_Release(guidance);
        guidance = nullptr;
        const _tavmo_vi::VStartupKey keys[] = {
            _tavmo_vi::VSK_WALK_APP_KEY,        _tavmo_vi::VSK_WALK_OPERATION_DES_KEY,
            _tavmo_vi::VSK_WALK_PRIVATE_DES_TEMPLATE, _tavmo_vi::VSK_WALK_OPERATION_BASE,
            _tavmo_vi::VSK_WALK_TRAJECTORY_HOST, _tavmo_vi::VSK_WALK_RECORD_SALT};
        for (auto k : keys) CVStartupDefaults::ResetKey(k);
        walkfiles::StorageTest::TearDown();
    }
    walk_navi::CNaviGuidanceControl* Control() { return static_cast<walk_navi::CNaviGuidanceControl*>(guidance); }

    void* guidance = nullptr;
};

// tools/walkservice/trajectoryservice.py on 127.0.0.1 with its request log.
class TrajectoryService {
public:
    explicit TrajectoryService(const std::string& log) : m_log(log) {
        std::remove(log.c_str());
        vitest::StartServiceChild({"python3", SourceDir() + "/tools/walkservice/trajectoryservice.py", "--log", log}, "",
                                  m_pid, m_port);
    }
    ~TrajectoryService() { vitest::StopServiceChild(m_pid); }
    TrajectoryService(const TrajectoryService&) = delete;
    TrajectoryService& operator=(const TrajectoryService&) = delete;

    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }
    bool Switch(const std::string& query) const {
        return vitest::CommandOutput("curl -s --max-time 30 '" + Base() + "/ctl?" + query + "'") == "ok";
    }
    // The logged uploads so far, parsed (freed with cJSON_Delete by Requests' owner).
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::ifstream in(m_log);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(line);
        return out;
    }
    int Count() const { return static_cast<int>(Lines().size()); }

private:
    std::string m_log;
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace walkendtest
