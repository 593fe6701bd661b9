// The stand-in Java classes offer the members the engine looks up, with the
// signatures it uses, and the few behaviours other stand-ins rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Jvm.h"
#include "recording_load.h"

namespace {

enum Kind { kMethod, kStatic, kField, kStaticField };

struct Member {
    const char* cls;
    Kind kind;
    const char* name;
    const char* signature;
};

const char* const kNaviDevice = "com/tavmo/navisdk/vi/VDeviceAPI";
const char* const kMapDevice = "com/tavmo/vi/VDeviceAPI";
const char* const kBundle = "android/os/Bundle";

const Member kMembers[] = {
    // Application context and assets.
    {"android/app/ActivityThread", kStatic, "currentActivityThread", "()Landroid/app/ActivityThread;"},
    {"android/app/ActivityThread", kMethod, "getApplication", "()Landroid/app/Application;"},
    {"android/app/Application", kMethod, "getAssets", "()Landroid/content/res/AssetManager;"},
    {"android/os/SystemClock", kStatic, "elapsedRealtime", "()J"},
    {"java/lang/ClassLoader", kMethod, "findClass", "(Ljava/lang/String;)Ljava/lang/Class;"},
    // Bundle.
    {kBundle, kMethod, "<init>", "()V"},
    {kBundle, kMethod, "getBoolean", "(Ljava/lang/String;)Z"},
    {kBundle, kMethod, "putBoolean", "(Ljava/lang/String;Z)V"},
    {kBundle, kMethod, "putBooleanArray", "(Ljava/lang/String;[Z)V"},
    {kBundle, kMethod, "getByte", "(Ljava/lang/String;)B"},
    {kBundle, kMethod, "putByte", "(Ljava/lang/String;B)V"},
    {kBundle, kMethod, "putByteArray", "(Ljava/lang/String;[B)V"},
    {kBundle, kMethod, "getByteArray", "(Ljava/lang/String;)[B"},
    {kBundle, kMethod, "getChar", "(Ljava/lang/String;)C"},
    {kBundle, kMethod, "putChar", "(Ljava/lang/String;C)V"},
    {kBundle, kMethod, "putCharArray", "(Ljava/lang/String;[C)V"},
    {kBundle, kMethod, "getShort", "(Ljava/lang/String;)S"},
    {kBundle, kMethod, "putShort", "(Ljava/lang/String;S)V"},
    {kBundle, kMethod, "putShortArray", "(Ljava/lang/String;[S)V"},
    {kBundle, kMethod, "getInt", "(Ljava/lang/String;)I"},
    {kBundle, kMethod, "putInt", "(Ljava/lang/String;I)V"},
    {kBundle, kMethod, "getIntArray", "(Ljava/lang/String;)[I"},
    {kBundle, kMethod, "putIntArray", "(Ljava/lang/String;[I)V"},
    {kBundle, kMethod, "getDouble", "(Ljava/lang/String;)D"},
    {kBundle, kMethod, "putDouble", "(Ljava/lang/String;D)V"},
    {kBundle, kMethod, "putDoubleArray", "(Ljava/lang/String;[D)V"},
    {kBundle, kMethod, "getFloat", "(Ljava/lang/String;)F"},
    {kBundle, kMethod, "putFloat", "(Ljava/lang/String;F)V"},
    {kBundle, kMethod, "putFloatArray", "(Ljava/lang/String;[F)V"},
    {kBundle, kMethod, "getString", "(Ljava/lang/String;)Ljava/lang/String;"},
    {kBundle, kMethod, "putString", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {kBundle, kMethod, "getStringArray", "(Ljava/lang/String;)[Ljava/lang/String;"},
    {kBundle, kMethod, "putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V"},
    {kBundle, kMethod, "putLong", "(Ljava/lang/String;J)V"},
    {kBundle, kMethod, "getLong", "(Ljava/lang/String;)J"},
    {kBundle, kMethod, "putLongArray", "(Ljava/lang/String;[J)V"},
    {kBundle, kMethod, "putBundle", "(Ljava/lang/String;Landroid/os/Bundle;)V"},
    {kBundle, kMethod, "getBundle", "(Ljava/lang/String;)Landroid/os/Bundle;"},
    {kBundle, kMethod, "getParcelableArray", "(Ljava/lang/String;)[Landroid/os/Parcelable;"},
    {kBundle, kMethod, "putParcelableArray", "(Ljava/lang/String;[Landroid/os/Parcelable;)V"},
    {kBundle, kMethod, "getParcelableArrayList", "(Ljava/lang/String;)Ljava/util/ArrayList;"},
    {kBundle, kMethod, "putParcelableArrayList", "(Ljava/lang/String;Ljava/util/ArrayList;)V"},
    {kBundle, kMethod, "containsKey", "(Ljava/lang/String;)Z"},
    {kBundle, kMethod, "clear", "()V"},
    // Records of the navigation side.
    {"com/tavmo/navisdk/model/datastruct/ApkInfo", kField, "mUptime", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/ApkInfo", kField, "mApkVer", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/ApkInfo", kField, "mApkSize", "I"},
    {"com/tavmo/navisdk/model/datastruct/ApkInfo", kField, "mInfo", "Ljava/lang/String;"},
    {"com/tavmo/nplatform/comjni/engine/AppEngine", kStatic, "despatchMessage", "(III)V"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mSearchNetMode", "I"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mGuidanceNetMode", "I"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mMapEngineNetMode", "I"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mOtherEngineNetMode", "I"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mStrPath", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mStrProductName", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mStrMapPath", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", kField, "mStrAppFolderName", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kMethod, "<init>", "()V"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mId", "I"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mType", "I"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStPos",
     "Lcom/tavmo/nplatform/comapi/basestruct/GeoPoint;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStrName", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStrAlias", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStrDesc", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStrAddr", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", kField, "mStrTels", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/comapi/tts/MediaDownloadStatus", kMethod, "<init>", "()V"},
    {"com/tavmo/navisdk/comapi/tts/MediaDownloadStatus", kField, "unDwonloadSize", "J"},
    {"com/tavmo/navisdk/comapi/tts/MediaDownloadStatus", kField, "unTotalSize", "J"},
    {"com/tavmo/navisdk/comapi/tts/MediaDownloadStatus", kField, "status", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/MileageInfo", kField, "mDistance", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/MileageInfo", kField, "mCreateTime", "J"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", kField, "mOverSpeedCnt", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", kField, "mRapidAccCnt", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", kField, "mBrakeCnt", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", kField, "mCurveCnt", "I"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", kField, "mShowFlag", "Z"},
    {"com/tavmo/nplatform/comjni/tools/ParcelItem", kMethod, "getBundle", "()Landroid/os/Bundle;"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "<init>", "()V"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "start", "()Z"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "stop", "()Z"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "release", "()V"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "init", "()Z"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kMethod, "isCanRecord", "()Z"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", kField, "mJniData", "J"},
    {"com/tavmo/navisdk/vi/VNetworkInfo", kField, "typename", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/vi/VNetworkInfo", kField, "type", "I"},
    {"com/tavmo/navisdk/vi/VNetworkInfo", kField, "state", "Z"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", kField, "orgWrod", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", kField, "orgLen", "I"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", kField, "orgData", "[S"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", kField, "taskId", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", kField, "tag", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", kField, "name", "Ljava/lang/String;"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", kField, "count", "I"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", kField, "items",
     "[Lcom/tavmo/navisdk/ui/voice/model/OrgVoiceItem;"},
    {"com/tavmo/navisdk/model/datastruct/RoutePlanNode", kMethod, "getName", "()Ljava/lang/String;"},
    {"com/tavmo/navisdk/model/datastruct/RoutePlanNode", kMethod, "getLongitudeE6", "()I"},
    {"com/tavmo/navisdk/model/datastruct/RoutePlanNode", kMethod, "getViewtLatitudeE6", "()I"},
    {"com/tavmo/navisdk/model/datastruct/RoutePlanNode", kMethod, "getSubPosList", "()Ljava/util/ArrayList;"},
    {"com/tavmo/navisdk/vi/VMsg", kStatic, "postMessage", "(III)V"},
    // Navigation-side device API.
    {kNaviDevice, kStatic, "getTotalSpace", "()J"},
    {kNaviDevice, kStatic, "getFreeSpace", "()J"},
    {kNaviDevice, kStatic, "getTotalMemory", "()J"},
    {kNaviDevice, kStatic, "getAvailableMemory", "()J"},
    {kNaviDevice, kStatic, "getOsVersion", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "setupSoftware", "(Ljava/lang/String;)V"},
    {kNaviDevice, kStatic, "getMacAddress", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getModuleFileName", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getSdcardPath", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getCachePath", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getDataVersion", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getSDKVersion", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getAppPackageVersion", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getAppVersionCode", "()I"},
    {kNaviDevice, kStatic, "getChannelID", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getAppPackageName", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getCurrentNetworkType", "()I"},
    {kNaviDevice, kStatic, "isWifiConnected", "()I"},
    {kNaviDevice, kStatic, "getNetworkInfo", "(I)Lcom/tavmo/vi/VNetworkInfo;"},
    {kNaviDevice, kStatic, "setNetworkChangedCallback", "()Z"},
    {kNaviDevice, kStatic, "unsetNetworkChangedCallback", "()Z"},
    {kNaviDevice, kStatic, "unsetNetworkChangedCallbackFun", "()Z"},
    {kNaviDevice, kStatic, "getWifiHotpot", "()[Landroid/net/wifi/ScanResult;"},
    {kNaviDevice, kStatic, "getSystemMetricsX", "()F"},
    {kNaviDevice, kStatic, "getSystemMetricsY", "()F"},
    {kNaviDevice, kStatic, "getWindowWidth", "()I"},
    {kNaviDevice, kStatic, "getAppProductKind", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getWindowHeight", "()I"},
    {kNaviDevice, kStatic, "getScreenDensity", "()F"},
    {kNaviDevice, kStatic, "getScreenDensityDpi", "()I"},
    {kNaviDevice, kStatic, "getScreenBrightness", "()I"},
    {kNaviDevice, kStatic, "setScreenAlwaysOn", "(Z)V"},
    {kNaviDevice, kStatic, "makeCall", "(Ljava/lang/String;)V"},
    {kNaviDevice, kStatic, "showJniToast", "(Ljava/lang/String;)V"},
    {kNaviDevice, kStatic, "sendSMS", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {kNaviDevice, kStatic, "sendMMS", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I"},
    {kNaviDevice, kStatic, "openUrl", "(Ljava/lang/String;)V"},
    {kNaviDevice, kStatic, "getCellId", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getLac", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getImei", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getImsi", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getPhoneType", "()Ljava/lang/String;"},
    {kNaviDevice, kStatic, "getCuid", "()Ljava/lang/String;"},
    {kNaviDevice, kStaticField, "APP_NAME_TAVMO_MAP", "Ljava/lang/String;"},
    {kNaviDevice, kStatic, "add", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {kNaviDevice, kStatic, "subtract", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {kNaviDevice, kStatic, "multiply", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {kNaviDevice, kStatic, "divide", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {kNaviDevice, kStatic, "mod", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;"},
    {kNaviDevice, kStatic, "gt", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {kNaviDevice, kStatic, "lt", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {kNaviDevice, kStatic, "equals", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {kNaviDevice, kStatic, "nlt", "(Ljava/lang/String;Ljava/lang/String;)Z"},
    {kNaviDevice, kStatic, "powerMod", "(Ljava/lang/String;ILjava/lang/String;)Ljava/lang/String;"},
    // Map-side device API.
    {kMapDevice, kStatic, "getTotalSpace", "()J"},
    {kMapDevice, kStatic, "getFreeSpace", "()J"},
    {kMapDevice, kStatic, "getTotalMemory", "()J"},
    {kMapDevice, kStatic, "getAvailableMemory", "()J"},
    {kMapDevice, kStatic, "getOsVersion", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "setupSoftware", "(Ljava/lang/String;)V"},
    {kMapDevice, kStatic, "getModuleFileName", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getSdcardPath", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getCuid", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getCachePath", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getAppVersion", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getCurrentNetworkType", "()I"},
    {kMapDevice, kStatic, "isWifiConnected", "()Z"},
    {kMapDevice, kStatic, "getNetworkInfo", "(I)Lcom/tavmo/vi/VNetworkInfo;"},
    {kMapDevice, kStatic, "getTelecomInfo", "()I"},
    {kMapDevice, kStatic, "getWifiHotpot", "()[Landroid/net/wifi/ScanResult;"},
    {kMapDevice, kStatic, "getSystemMetricsX", "()F"},
    {kMapDevice, kStatic, "getSystemMetricsY", "()F"},
    {kMapDevice, kStatic, "getScreenDensity", "()F"},
    {kMapDevice, kStatic, "getScreenDensityDpi", "()I"},
    {kMapDevice, kStatic, "getScreenBrightness", "()I"},
    {kMapDevice, kStatic, "setScreenAlwaysOn", "(Z)V"},
    {kMapDevice, kStatic, "makeCall", "(Ljava/lang/String;)V"},
    {kMapDevice, kStatic, "sendSMS", "(Ljava/lang/String;Ljava/lang/String;)V"},
    {kMapDevice, kStatic, "sendMMS", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I"},
    {kMapDevice, kStatic, "openUrl", "(Ljava/lang/String;)V"},
    {kMapDevice, kStatic, "getCellId", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getLac", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getImei", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "getImsi", "()Ljava/lang/String;"},
    {kMapDevice, kStatic, "setNetworkChangedCallback", "()V"},
    {kMapDevice, kStatic, "unsetNetworkChangedCallback", "()V"},
    {kMapDevice, kStatic, "onNetworkStateChanged", "()V"},
    {"com/tavmo/vi/VNetworkInfo", kField, "typename", "Ljava/lang/String;"},
    {"com/tavmo/vi/VNetworkInfo", kField, "type", "I"},
    {"com/tavmo/vi/VNetworkInfo", kField, "state", "I"},
    {"android/net/wifi/ScanResult", kField, "SSID", "Ljava/lang/String;"},
    {"android/net/wifi/ScanResult", kField, "BSSID", "Ljava/lang/String;"},
    {"android/net/wifi/ScanResult", kField, "capabilities", "Ljava/lang/String;"},
    {"android/net/wifi/ScanResult", kField, "frequency", "I"},
    {"android/net/wifi/ScanResult", kField, "level", "I"},
    // Sensor and audio peers (native addresses are Java longs).
    {"com/tavmo/vi/VGps", kMethod, "<init>", "()V"},
    {"com/tavmo/vi/VGps", kMethod, "init", "()Z"},
    {"com/tavmo/vi/VGps", kMethod, "unInit", "()Z"},
    {"com/tavmo/vi/VGps", kField, "mJniData", "J"},
    {"com/tavmo/vi/VGps", kStatic, "updateGps", "(DDFFFI)V"},
    {"com/tavmo/vi/VCompass", kMethod, "<init>", "()V"},
    {"com/tavmo/vi/VCompass", kMethod, "init", "()V"},
    {"com/tavmo/vi/VCompass", kMethod, "unInit", "()V"},
    {"com/tavmo/vi/VCompass", kField, "mJniData", "J"},
    {"com/tavmo/vi/VCompass", kStatic, "updateCompass", "(F)V"},
    {"com/tavmo/vi/AudioRecorder", kStatic, "getMinBufferSize", "(IIII)I"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "<init>", "(IIIIIII)V"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "start", "()I"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "stop", "()V"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "release", "()V"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "setWay", "(I)V"},
    {"com/tavmo/vi/AudioRecorder", kField, "mJniData", "J"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "onReadData", "([BI)V"},
    {"com/tavmo/vi/AudioRecorder", kMethod, "onReadError", "()V"},
    {"com/tavmo/vi/MFE", kMethod, "<init>", "()V"},
    {"com/tavmo/vi/MFE", kMethod, "mfeInit", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeInit", "(II)I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeExit", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeOpen", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeClose", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeStart", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeStop", "()I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeSendData", "([SI)I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeGetCallbackData", "([BI)I"},
    {"com/tavmo/vi/MFE", kMethod, "mfeDetect", "()I"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "<init>", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "SetOnPlayCompletedListener", "(J)V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "SetOnErrorListener", "(J)V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "SetDataSource", "(Ljava/lang/String;)V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "Start", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "Pause", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "Stop", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "Release", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "Reset", "()V"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "IsPlaying", "()Z"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "GetCurrentPosition", "()I"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "GetDuration", "()I"},
    {"com/tavmo/vi/AudioFilePlayer", kMethod, "SeekTo", "(I)V"},
    {"com/tavmo/vi/AudioFilePlayer", kStatic, "GetVolume", "()F"},
    {"com/tavmo/vi/AudioFilePlayer", kStatic, "SetVolume", "(F)V"},
    {"com/tavmo/vi/AudioFilePlayer", kStatic, "onPlayCompleted", "(J)V"},
    {"com/tavmo/vi/AudioFilePlayer", kStatic, "onErrorOccured", "(JII)Z"},
    // Text drawing.
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "getTextSizeExt", "(Ljava/lang/String;II)[F"},
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "getTextSize", "(Ljava/lang/String;II)[S"},
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "drawTextExt",
     "(Ljava/lang/String;II[IIIIII)Landroid/graphics/Bitmap;"},
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "drawTextAlpha",
     "(Ljava/lang/String;III)Landroid/graphics/Bitmap;"},
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "isSystemFontChanged", "()Z"},
    {"vi/com/gdi/zgl/android/java/EnvDrawText", kStatic, "nativeIsBitmapSame",
     "(Landroid/graphics/Bitmap;Landroid/graphics/Bitmap;)Z"},
};

class HostClasses : public hosttest::JvmFrameTest {
protected:
    void SetUp() override {
        hosttest::JvmFrameTest::SetUp();
        if (HasFatalFailure()) return;
        host::fake::Reset();
    }

    std::string Text(jobject s) {
        if (!s) return "<null>";
        const char* chars = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
        std::string out(chars);
        env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
        return out;
    }
};

}  // namespace

TEST_F(HostClasses, EveryMemberTheEngineLooksUpResolves) {
    for (const Member& m : kMembers) {
        jclass cls = env->FindClass(m.cls);
        if (!cls) {
            ADD_FAILURE() << "class " << m.cls << ": " << host::TakeJavaException(env);
            continue;
        }
        bool found = false;
        switch (m.kind) {
            case kMethod:
                found = env->GetMethodID(cls, m.name, m.signature) != nullptr;
                break;
            case kStatic:
                found = env->GetStaticMethodID(cls, m.name, m.signature) != nullptr;
                break;
            case kField:
                found = env->GetFieldID(cls, m.name, m.signature) != nullptr;
                break;
            case kStaticField:
                found = env->GetStaticFieldID(cls, m.name, m.signature) != nullptr;
                break;
        }
        EXPECT_TRUE(found) << m.cls << " " << m.name << " " << m.signature << ": " << host::TakeJavaException(env);
        env->DeleteLocalRef(cls);
    }
}

TEST_F(HostClasses, BundleGettersAnswerDefaultsForMissingOrOtherTypedKeys) {
    jclass bundleClass = env->FindClass(kBundle);
    jobject bundle = env->NewObject(bundleClass, env->GetMethodID(bundleClass, "<init>", "()V"));
    jstring key = env->NewStringUTF("k");
    env->CallVoidMethod(bundle, env->GetMethodID(bundleClass, "putString", "(Ljava/lang/String;Ljava/lang/String;)V"),
                        key, env->NewStringUTF("text"));
    jmethodID getInt = env->GetMethodID(bundleClass, "getInt", "(Ljava/lang/String;)I");
    jmethodID getString = env->GetMethodID(bundleClass, "getString", "(Ljava/lang/String;)Ljava/lang/String;");
    jmethodID putInt = env->GetMethodID(bundleClass, "putInt", "(Ljava/lang/String;I)V");
    EXPECT_EQ(env->CallIntMethod(bundle, getInt, key), 0);
    EXPECT_EQ(Text(env->CallObjectMethod(bundle, getString, key)), "text");
    env->CallVoidMethod(bundle, putInt, key, 42);
    EXPECT_EQ(env->CallIntMethod(bundle, getInt, key), 42);
    EXPECT_EQ(Text(env->CallObjectMethod(bundle, getString, key)), "<null>");
    EXPECT_EQ(Text(env->CallObjectMethod(bundle, getString, env->NewStringUTF("absent"))), "<null>");
}

TEST_F(HostClasses, NavigationDeviceArithmeticWorksOnBigNumbersAndRefusesBadInput) {
    jclass device = env->FindClass(kNaviDevice);
    jmethodID add = env->GetStaticMethodID(device, "add", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jmethodID divide =
        env->GetStaticMethodID(device, "divide", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
    jmethodID powerMod =
        env->GetStaticMethodID(device, "powerMod", "(Ljava/lang/String;ILjava/lang/String;)Ljava/lang/String;");
    jmethodID gt = env->GetStaticMethodID(device, "gt", "(Ljava/lang/String;Ljava/lang/String;)Z");
    auto s = [this](const char* t) { return env->NewStringUTF(t); };
    EXPECT_EQ(Text(env->CallStaticObjectMethod(device, add, s("99999999999999999999"), s("1"))),
              "100000000000000000000");
    EXPECT_EQ(Text(env->CallStaticObjectMethod(device, divide, s("7"), s("0"))), "<null>");
    EXPECT_EQ(Text(env->CallStaticObjectMethod(device, add, s("x"), s("1"))), "<null>");
    EXPECT_EQ(Text(env->CallStaticObjectMethod(device, powerMod, s("4"), 13, s("497"))), "445");
    EXPECT_TRUE(env->CallStaticBooleanMethod(device, gt, s("10"), s("9")));
}

TEST_F(HostClasses, DrawTextBitmapsHaveTheReportedSizesAndGlyphBoxes) {
    jclass text = env->FindClass("vi/com/gdi/zgl/android/java/EnvDrawText");
    jmethodID draw =
        env->GetStaticMethodID(text, "drawTextExt", "(Ljava/lang/String;II[IIIIII)Landroid/graphics/Bitmap;");
    jmethodID measure = env->GetStaticMethodID(text, "getTextSizeExt", "(Ljava/lang/String;II)[F");
    jintArray sizes = env->NewIntArray(4);
    jobject bmp = env->CallStaticObjectMethod(text, draw, env->NewStringUTF("ab c"), 20, 0, sizes,
                                              static_cast<jint>(0xffff0000), static_cast<jint>(0xff0000ff), 0, 2, 0);
    ASSERT_NE(bmp, nullptr);
    jint got[4];
    env->GetIntArrayRegion(sizes, 0, 4, got);
    EXPECT_EQ(got[0], 48);  // 4 units x 12
    EXPECT_EQ(got[1], 20);
    EXPECT_EQ(got[2], 52);  // plus the halo margin on both sides
    EXPECT_EQ(got[3], 24);
    jfloatArray measured =
        static_cast<jfloatArray>(env->CallStaticObjectMethod(text, measure, env->NewStringUTF("ab c"), 20, 0));
    jfloat wh[2];
    env->GetFloatArrayRegion(measured, 0, 2, wh);
    EXPECT_FLOAT_EQ(wh[0], 48.0f);
    EXPECT_FLOAT_EQ(wh[1], 20.0f);

    jclass bitmapClass = env->GetObjectClass(bmp);
    jmethodID getPixel = env->GetMethodID(bitmapClass, "getPixel", "(II)I");
    EXPECT_EQ(static_cast<uint32_t>(env->CallIntMethod(bmp, getPixel, 2 + 6, 2 + 15)), 0xffff0000u) << "inside 'a'";
    EXPECT_EQ(static_cast<uint32_t>(env->CallIntMethod(bmp, getPixel, 2 + 24 + 6, 2 + 15)), 0u) << "the blank";
    EXPECT_EQ(static_cast<uint32_t>(env->CallIntMethod(bmp, getPixel, 2, 2 + 15)), 0xff0000ffu) << "halo left of 'a'";
}
