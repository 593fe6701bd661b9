package com.tavmo.host;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Answers and call record of the host's stand-in classes. A key is the class
 * path, a dot and the member name, e.g. "com/tavmo/vi/VDeviceAPI.getOsVersion".
 * A member answers its configured value, or its default when none is set;
 * a key marked throwing makes the member throw IllegalStateException.
 */
public final class HostFake {
    private static final int MAX_CALLS = 10000;
    private static final Map<String, Object> answers = new HashMap<>();
    private static final Set<String> throwing = new HashSet<>();
    private static final List<String> calls = new ArrayList<>();

    private HostFake() {}

    public static synchronized void setInt(String key, int value) { answers.put(key, value); }
    public static synchronized void setLong(String key, long value) { answers.put(key, value); }
    public static synchronized void setFloat(String key, float value) { answers.put(key, value); }
    public static synchronized void setBoolean(String key, boolean value) { answers.put(key, value); }
    /** A null value makes the member answer null. */
    public static synchronized void setString(String key, String value) { answers.put(key, value); }
    public static synchronized void setObject(String key, Object value) { answers.put(key, value); }
    public static synchronized void clear(String key) { answers.remove(key); throwing.remove(key); }
    public static synchronized void setThrows(String key, boolean value) {
        if (value) throwing.add(key); else throwing.remove(key);
    }
    public static synchronized void reset() { answers.clear(); throwing.clear(); calls.clear(); }

    /** Calls since the last takeCalls, oldest first, as key(arg,arg...). */
    public static synchronized String[] takeCalls() {
        String[] out = calls.toArray(new String[0]);
        calls.clear();
        return out;
    }

    public static synchronized int countCalls(String key) {
        int n = 0;
        for (String c : calls) if (c.startsWith(key + "(")) n++;
        return n;
    }

    public static synchronized void record(String key, Object... args) {
        StringBuilder sb = new StringBuilder(key).append('(');
        for (int i = 0; i < args.length; i++) {
            if (i > 0) sb.append(',');
            sb.append(String.valueOf(args[i]));
        }
        sb.append(')');
        if (calls.size() >= MAX_CALLS) calls.remove(0);
        calls.add(sb.toString());
        if (throwing.contains(key)) throw new IllegalStateException("HostFake: " + key);
    }

    /** The configured value of key, or def; records nothing. */
    public static synchronized Object peek(String key, Object def) {
        return answers.containsKey(key) ? answers.get(key) : def;
    }

    public static synchronized Object answer(String key, Object def, Object... args) {
        record(key, args);
        return answers.containsKey(key) ? answers.get(key) : def;
    }

    public static int answerInt(String key, int def, Object... args) {
        return ((Number) answer(key, def, args)).intValue();
    }
    public static long answerLong(String key, long def, Object... args) {
        return ((Number) answer(key, def, args)).longValue();
    }
    public static float answerFloat(String key, float def, Object... args) {
        return ((Number) answer(key, def, args)).floatValue();
    }
    public static boolean answerBoolean(String key, boolean def, Object... args) {
        return (Boolean) answer(key, def, args);
    }
    public static String answerString(String key, String def, Object... args) {
        return (String) answer(key, def, args);
    }

    /** A directory below the temporary directory, for paths the device reports. */
    public static String tempPath(String leaf) {
        String base = System.getProperty("vi.host.dir", System.getProperty("java.io.tmpdir"));
        return base + "/" + leaf;
    }
}
