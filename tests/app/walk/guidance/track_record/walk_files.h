// Shared by the walking recorders' suites: a storage root of their own (the
// host's sdcard path answered by the fake device service), the wall clock
// frozen at a chosen second, keys set, and the files read back by
// read_back.py (base64, openssl DES-ECB, struct) as the server would.
//
// Threads: the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/Jvm.h"
#include "support/vitest/command.h"
#include "support/vitest/jvm.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

namespace walkfiles {

// 30 printable characters each; DES takes the first 8.
const char kTrackKey[] = "Tk7#pQ2mZr9Lw4Xs8Nv3Hb6Jc1Ydf0";
const char kRecordKey[] = "Rv3#Lw8pQz!m2Tk6@Ny5Hb9$Jc4dXs";

inline std::string KeyHex(const char* key) {
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(key[i]));
    return std::string(hex, 16);
}

// Sets the wall clock to seconds (and no milliseconds) and freezes it.
inline void FreezeAt(unsigned seconds) {
    CVTestClock::Reset();
    CVTestClock::Freeze();
    CVTestClock::SetOffset(static_cast<long long>(seconds) * 1000 - V_GetTimeMilliSecsLL());
}

class StorageTest : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
        char tmpl[] = "/tmp/walk_files_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        root = made;
        host::fake::SetString("com/tavmo/vi/VDeviceAPI.getSdcardPath", root.c_str());
        storage = root + "/TavmoMap/zwnavi/";
        ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_WALK_TRACK_KEY, kTrackKey));
        FreezeAt(1500000000);
    }
    void TearDown() override {
        CVTestClock::Reset();
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_TRACK_KEY);
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_WALK_DES_KEY);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }

    // read_back.py's answer for a file, parsed; null when it failed.
    static cJSON* ReadBack(const char* kind, const std::string& path, const char* key) {
        const char* src = std::getenv("VI_SOURCE_DIR");
        std::string script = std::string(src ? src : "../../../../..") + "/tests/app/walk/guidance/track_record/read_back.py";
        std::string out =
            vitest::CommandOutput("python3 " + script + " " + kind + " '" + path + "' " + KeyHex(key) + " 2>/dev/null");
        return cJSON_Parse(out.c_str());
    }

    static int Int(const cJSON* object, const char* key) {
        const cJSON* item = cJSON_GetObjectItem(object, key);
        return item ? item->valueint : -999999;
    }
    static std::string Text(const cJSON* object, const char* key) {
        const cJSON* item = cJSON_GetObjectItem(object, key);
        return item && cJSON_IsString(item) ? item->valuestring : "<missing>";
    }

    std::string root;
    std::string storage;  // the walking navigation's storage folder, with its '/'
};

}  // namespace walkfiles
