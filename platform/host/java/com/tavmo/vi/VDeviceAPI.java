package com.tavmo.vi;

import android.net.wifi.ScanResult;
import com.tavmo.host.HostFake;

/** Device queries and actions of the map side. Answers come from HostFake
 *  (keys "com/tavmo/vi/VDeviceAPI.<method>") or the defaults below. */
public final class VDeviceAPI {
    private static final String K = "com/tavmo/vi/VDeviceAPI.";

    private VDeviceAPI() {}

    public static long getTotalSpace() { return HostFake.answerLong(K + "getTotalSpace", 64L << 30); }
    public static long getFreeSpace() { return HostFake.answerLong(K + "getFreeSpace", 32L << 30); }
    public static long getTotalMemory() { return HostFake.answerLong(K + "getTotalMemory", 4L << 30); }
    public static long getAvailableMemory() { return HostFake.answerLong(K + "getAvailableMemory", 2L << 30); }

    public static String getOsVersion() { return HostFake.answerString(K + "getOsVersion", "13"); }
    public static String getModuleFileName() {
        return HostFake.answerString(K + "getModuleFileName", HostFake.tempPath("vi-app/lib/libtavmomap.so"));
    }
    public static String getSdcardPath() { return HostFake.answerString(K + "getSdcardPath", HostFake.tempPath("vi-sdcard")); }
    public static String getCuid() { return HostFake.answerString(K + "getCuid", "0123456789ABCDEF0123456789ABCDEF|0"); }
    public static String getCachePath() { return HostFake.answerString(K + "getCachePath", HostFake.tempPath("vi-cache")); }
    public static String getAppVersion() { return HostFake.answerString(K + "getAppVersion", "1.0.0"); }
    public static String getCellId() { return HostFake.answerString(K + "getCellId", "0"); }
    public static String getLac() { return HostFake.answerString(K + "getLac", "0"); }
    public static String getImei() { return HostFake.answerString(K + "getImei", "000000000000000"); }
    public static String getImsi() { return HostFake.answerString(K + "getImsi", "000000000000000"); }

    public static void setupSoftware(String path) { HostFake.record(K + "setupSoftware", path); }
    public static void makeCall(String number) { HostFake.record(K + "makeCall", number); }
    public static void openUrl(String url) { HostFake.record(K + "openUrl", url); }
    public static void sendSMS(String number, String text) { HostFake.record(K + "sendSMS", number, text); }
    /** 0 sent, 1 invalid address. */
    public static int sendMMS(String number, String subject, String text, String filePath) {
        return HostFake.answerInt(K + "sendMMS", 0, number, subject, text, filePath);
    }

    public static int getCurrentNetworkType() { return HostFake.answerInt(K + "getCurrentNetworkType", 1); }
    public static boolean isWifiConnected() { return HostFake.answerBoolean(K + "isWifiConnected", true); }
    public static VNetworkInfo getNetworkInfo(int type) {
        return (VNetworkInfo) HostFake.answer(K + "getNetworkInfo", new VNetworkInfo(type == 1 ? "WIFI" : "MOBILE", type, 1), type);
    }
    public static int getTelecomInfo() { return HostFake.answerInt(K + "getTelecomInfo", 0); }
    public static ScanResult[] getWifiHotpot() {
        return (ScanResult[]) HostFake.answer(K + "getWifiHotpot", new ScanResult[0]);
    }

    public static float getSystemMetricsX() { return HostFake.answerFloat(K + "getSystemMetricsX", 1080f); }
    public static float getSystemMetricsY() { return HostFake.answerFloat(K + "getSystemMetricsY", 1920f); }
    public static float getScreenDensity() { return HostFake.answerFloat(K + "getScreenDensity", 3.0f); }
    public static int getScreenDensityDpi() { return HostFake.answerInt(K + "getScreenDensityDpi", 480); }
    /** -1 when the brightness cannot be read. */
    public static int getScreenBrightness() { return HostFake.answerInt(K + "getScreenBrightness", 128); }
    public static void setScreenAlwaysOn(boolean on) { HostFake.record(K + "setScreenAlwaysOn", on); }

    public static void setNetworkChangedCallback() { HostFake.record(K + "setNetworkChangedCallback"); }
    public static void unsetNetworkChangedCallback() { HostFake.record(K + "unsetNetworkChangedCallback"); }

    /** Tells the engine that connectivity changed. */
    public static native void onNetworkStateChanged();
}
