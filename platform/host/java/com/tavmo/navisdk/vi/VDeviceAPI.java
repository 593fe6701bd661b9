package com.tavmo.navisdk.vi;

import android.net.wifi.ScanResult;
import com.tavmo.host.HostFake;
import com.tavmo.vi.VNetworkInfo;
import java.math.BigInteger;

/** Device queries of the navigation side. Answers come from HostFake (keys
 *  "com/tavmo/navisdk/vi/VDeviceAPI.<method>") or the defaults below. The
 *  text arithmetic answers null (false for comparisons) on malformed input. */
public final class VDeviceAPI {
    private static final String K = "com/tavmo/navisdk/vi/VDeviceAPI.";

    public static String APP_NAME_TAVMO_MAP = "TavmoMap";

    private VDeviceAPI() {}

    public static long getTotalSpace() { return HostFake.answerLong(K + "getTotalSpace", 64L << 30); }
    public static long getFreeSpace() { return HostFake.answerLong(K + "getFreeSpace", 32L << 30); }
    public static long getTotalMemory() { return HostFake.answerLong(K + "getTotalMemory", 4L << 30); }
    public static long getAvailableMemory() { return HostFake.answerLong(K + "getAvailableMemory", 2L << 30); }
    public static String getOsVersion() { return HostFake.answerString(K + "getOsVersion", "13"); }
    public static void setupSoftware(String path) { HostFake.record(K + "setupSoftware", path); }
    public static String getMacAddress() { return HostFake.answerString(K + "getMacAddress", "02:00:00:00:00:00"); }
    public static String getModuleFileName() {
        return HostFake.answerString(K + "getModuleFileName", HostFake.tempPath("vi-app/lib/libtavmomap.so"));
    }
    public static String getSdcardPath() { return HostFake.answerString(K + "getSdcardPath", HostFake.tempPath("vi-sdcard")); }
    public static String getCachePath() { return HostFake.answerString(K + "getCachePath", HostFake.tempPath("vi-cache")); }
    public static String getDataVersion() { return HostFake.answerString(K + "getDataVersion", "1"); }
    public static String getSDKVersion() { return HostFake.answerString(K + "getSDKVersion", "1.0.0"); }
    public static String getAppPackageVersion() { return HostFake.answerString(K + "getAppPackageVersion", "1.0.0"); }
    public static int getAppVersionCode() { return HostFake.answerInt(K + "getAppVersionCode", 1); }
    public static String getChannelID() { return HostFake.answerString(K + "getChannelID", "host"); }
    public static String getAppPackageName() { return HostFake.answerString(K + "getAppPackageName", "com.tavmo.map"); }
    public static int getCurrentNetworkType() { return HostFake.answerInt(K + "getCurrentNetworkType", 1); }
    public static int isWifiConnected() { return HostFake.answerInt(K + "isWifiConnected", 1); }
    public static VNetworkInfo getNetworkInfo(int type) {
        return (VNetworkInfo) HostFake.answer(K + "getNetworkInfo", new VNetworkInfo(type == 1 ? "WIFI" : "MOBILE", type, 1), type);
    }
    public static boolean setNetworkChangedCallback() { return HostFake.answerBoolean(K + "setNetworkChangedCallback", true); }
    public static boolean unsetNetworkChangedCallback() { return HostFake.answerBoolean(K + "unsetNetworkChangedCallback", true); }
    public static boolean unsetNetworkChangedCallbackFun() {
        return HostFake.answerBoolean(K + "unsetNetworkChangedCallbackFun", true);
    }
    public static ScanResult[] getWifiHotpot() { return (ScanResult[]) HostFake.answer(K + "getWifiHotpot", new ScanResult[0]); }
    public static float getSystemMetricsX() { return HostFake.answerFloat(K + "getSystemMetricsX", 1080f); }
    public static float getSystemMetricsY() { return HostFake.answerFloat(K + "getSystemMetricsY", 1920f); }
    public static int getWindowWidth() { return HostFake.answerInt(K + "getWindowWidth", 1080); }
    public static String getAppProductKind() { return HostFake.answerString(K + "getAppProductKind", "map"); }
    public static int getWindowHeight() { return HostFake.answerInt(K + "getWindowHeight", 1920); }
    public static float getScreenDensity() { return HostFake.answerFloat(K + "getScreenDensity", 3.0f); }
    public static int getScreenDensityDpi() { return HostFake.answerInt(K + "getScreenDensityDpi", 480); }
    public static int getScreenBrightness() { return HostFake.answerInt(K + "getScreenBrightness", 128); }
    public static void setScreenAlwaysOn(boolean on) { HostFake.record(K + "setScreenAlwaysOn", on); }
    public static void makeCall(String number) { HostFake.record(K + "makeCall", number); }
    public static void showJniToast(String text) { HostFake.record(K + "showJniToast", text); }
    public static void sendSMS(String number, String text) { HostFake.record(K + "sendSMS", number, text); }
    public static int sendMMS(String number, String subject, String text, String filePath) {
        return HostFake.answerInt(K + "sendMMS", 0, number, subject, text, filePath);
    }
    public static void openUrl(String url) { HostFake.record(K + "openUrl", url); }
    public static String getCellId() { return HostFake.answerString(K + "getCellId", "0"); }
    public static String getLac() { return HostFake.answerString(K + "getLac", "0"); }
    public static String getImei() { return HostFake.answerString(K + "getImei", "000000000000000"); }
    public static String getImsi() { return HostFake.answerString(K + "getImsi", "000000000000000"); }
    public static String getPhoneType() { return HostFake.answerString(K + "getPhoneType", "GSM"); }
    public static String getCuid() { return HostFake.answerString(K + "getCuid", "0123456789ABCDEF0123456789ABCDEF|0"); }

    private static BigInteger num(String s) {
        if (s == null) return null;
        try {
            return new BigInteger(s.trim());
        } catch (NumberFormatException e) {
            return null;
        }
    }

    private static String text(BigInteger v) { return v == null ? null : v.toString(); }

    public static String add(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x == null || y == null ? null : text(x.add(y));
    }
    public static String subtract(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x == null || y == null ? null : text(x.subtract(y));
    }
    public static String multiply(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x == null || y == null ? null : text(x.multiply(y));
    }
    public static String divide(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x == null || y == null || y.signum() == 0 ? null : text(x.divide(y));
    }
    public static String mod(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x == null || y == null || y.signum() <= 0 ? null : text(x.mod(y));
    }
    public static boolean gt(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x != null && y != null && x.compareTo(y) > 0;
    }
    public static boolean lt(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x != null && y != null && x.compareTo(y) < 0;
    }
    public static boolean equals(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x != null && y != null && x.compareTo(y) == 0;
    }
    public static boolean nlt(String a, String b) {
        BigInteger x = num(a), y = num(b);
        return x != null && y != null && x.compareTo(y) >= 0;
    }
    public static String powerMod(String base, int exponent, String modulus) {
        BigInteger x = num(base), m = num(modulus);
        if (x == null || m == null || m.signum() <= 0 || exponent < 0) return null;
        return text(x.modPow(BigInteger.valueOf(exponent), m));
    }

    public static native void onNetworkStateChanged();
}
