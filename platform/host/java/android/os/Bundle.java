package android.os;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Set;

/** Key/value store; keys keep their insertion order. Getters of a missing key
 *  or of a value of another type answer the type's default. */
public class Bundle implements Parcelable {
    private final LinkedHashMap<String, Object> map = new LinkedHashMap<>();

    public Bundle() {}

    public int size() { return map.size(); }
    public boolean isEmpty() { return map.isEmpty(); }
    public boolean containsKey(String key) { return map.containsKey(key); }
    public void clear() { map.clear(); }
    public void remove(String key) { map.remove(key); }
    public Set<String> keySet() { return map.keySet(); }
    public Object get(String key) { return map.get(key); }

    private <T> T typed(String key, Class<T> type) {
        Object v = map.get(key);
        return type.isInstance(v) ? type.cast(v) : null;
    }

    public boolean getBoolean(String key) { Boolean v = typed(key, Boolean.class); return v != null && v; }
    public void putBoolean(String key, boolean value) { map.put(key, value); }
    public void putBooleanArray(String key, boolean[] value) { map.put(key, value); }
    public boolean[] getBooleanArray(String key) { return typed(key, boolean[].class); }

    public byte getByte(String key) { Byte v = typed(key, Byte.class); return v == null ? 0 : v; }
    public void putByte(String key, byte value) { map.put(key, value); }
    public void putByteArray(String key, byte[] value) { map.put(key, value); }
    public byte[] getByteArray(String key) { return typed(key, byte[].class); }

    public char getChar(String key) { Character v = typed(key, Character.class); return v == null ? 0 : v; }
    public void putChar(String key, char value) { map.put(key, value); }
    public void putCharArray(String key, char[] value) { map.put(key, value); }
    public char[] getCharArray(String key) { return typed(key, char[].class); }

    public short getShort(String key) { Short v = typed(key, Short.class); return v == null ? 0 : v; }
    public void putShort(String key, short value) { map.put(key, value); }
    public void putShortArray(String key, short[] value) { map.put(key, value); }
    public short[] getShortArray(String key) { return typed(key, short[].class); }

    public int getInt(String key) { Integer v = typed(key, Integer.class); return v == null ? 0 : v; }
    public void putInt(String key, int value) { map.put(key, value); }
    public int[] getIntArray(String key) { return typed(key, int[].class); }
    public void putIntArray(String key, int[] value) { map.put(key, value); }

    public long getLong(String key) { Long v = typed(key, Long.class); return v == null ? 0L : v; }
    public void putLong(String key, long value) { map.put(key, value); }
    public void putLongArray(String key, long[] value) { map.put(key, value); }
    public long[] getLongArray(String key) { return typed(key, long[].class); }

    public float getFloat(String key) { Float v = typed(key, Float.class); return v == null ? 0f : v; }
    public void putFloat(String key, float value) { map.put(key, value); }
    public void putFloatArray(String key, float[] value) { map.put(key, value); }
    public float[] getFloatArray(String key) { return typed(key, float[].class); }

    public double getDouble(String key) { Double v = typed(key, Double.class); return v == null ? 0d : v; }
    public void putDouble(String key, double value) { map.put(key, value); }
    public void putDoubleArray(String key, double[] value) { map.put(key, value); }
    public double[] getDoubleArray(String key) { return typed(key, double[].class); }

    public String getString(String key) { return typed(key, String.class); }
    public void putString(String key, String value) { map.put(key, value); }
    public String[] getStringArray(String key) { return typed(key, String[].class); }
    public void putStringArray(String key, String[] value) { map.put(key, value); }

    public void putBundle(String key, Bundle value) { map.put(key, value); }
    public Bundle getBundle(String key) { return typed(key, Bundle.class); }

    public Parcelable[] getParcelableArray(String key) { return typed(key, Parcelable[].class); }
    public void putParcelableArray(String key, Parcelable[] value) { map.put(key, value); }

    @SuppressWarnings("unchecked")
    public <T extends Parcelable> ArrayList<T> getParcelableArrayList(String key) {
        return (ArrayList<T>) typed(key, ArrayList.class);
    }
    public void putParcelableArrayList(String key, ArrayList<? extends Parcelable> value) { map.put(key, value); }

    @Override
    public String toString() {
        StringBuilder sb = new StringBuilder("Bundle[");
        boolean first = true;
        for (Map.Entry<String, Object> e : map.entrySet()) {
            if (!first) sb.append(", ");
            first = false;
            sb.append(e.getKey()).append('=').append(e.getValue());
        }
        return sb.append(']').toString();
    }
}
