#include <gtest/gtest.h>

#include <string>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"

using namespace walk_navi;

namespace {

std::string g_calls;

int TwoArgs(CVString, _NE_PlaySound_Type_Enum) {
    g_calls += "two;";
    return 22;
}

int ThreeArgs(CVString text, _NE_PlaySound_Type_Enum type, _NE_Maneuver_Kind_Enum kind) {
    g_calls += "three:" + std::to_string(text.GetLength()) + "," + std::to_string(type) + "," + std::to_string(kind) + ";";
    return 33;
}

unsigned Launch() { return 0x12345678u; }

}  // namespace

TEST(HostCallbacks, SpeechPrefersTheManeuverFormAndAnswersThreeWithoutAny) {
    g_calls.clear();
    const CVString text("go");
    EXPECT_EQ(NL_PlayTTSText(text, static_cast<_NE_PlaySound_Type_Enum>(1), static_cast<_NE_Maneuver_Kind_Enum>(2)), 3);
    EXPECT_EQ(NL_PlayTTSText(text, _NE_PlaySoundInfo_t{}), 3);

    NL_Guidance_RegisterTTS(nullptr, &TwoArgs);
    EXPECT_EQ(NL_PlayTTSText(text, static_cast<_NE_PlaySound_Type_Enum>(1), static_cast<_NE_Maneuver_Kind_Enum>(2)), 22);
    NL_Guidance_RegisterTTS(nullptr, &ThreeArgs);
    EXPECT_EQ(NL_PlayTTSText(text, static_cast<_NE_PlaySound_Type_Enum>(1), static_cast<_NE_Maneuver_Kind_Enum>(2)), 33);
    EXPECT_EQ(g_calls, "two;three:2,1,2;");

    // Registering null clears the entry.
    NL_Guidance_RegisterTTS(nullptr, static_cast<NL_PlayTTSForManeuverFunc>(nullptr));
    EXPECT_EQ(NL_PlayTTSText(text, {}, {}), 22);
    NL_Guidance_RegisterTTS(nullptr, static_cast<NL_PlayTTSFunc>(nullptr));
    EXPECT_EQ(NL_PlayTTSText(text, {}, {}), 3);

    // No vibration callback: nothing happens.
    NL_Guidance_MobileVibration();
}

TEST(HostCallbacks, LaunchTimeIsZeroUntilRegistered) {
    EXPECT_EQ(NL_GetLaunchSystemTime(), 0u);
    NL_Guidance_RegisterGetLaunchSystemTime(&Launch);
    EXPECT_EQ(NL_GetLaunchSystemTime(), 0x12345678u);
    NL_Guidance_RegisterGetLaunchSystemTime(nullptr);
    EXPECT_EQ(NL_GetLaunchSystemTime(), 0u);
}
