package android.graphics;

import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/** Pixels in a direct buffer, rows packed without padding. ARGB_8888 keeps
 *  premultiplied R, G, B, A bytes; ALPHA_8 one alpha byte per pixel. */
public final class Bitmap {
    public enum Config {
        ALPHA_8(8, 1), RGB_565(4, 2), ARGB_4444(7, 2), ARGB_8888(1, 4);

        final int nativeFormat;
        final int bytesPerPixel;

        Config(int nativeFormat, int bytesPerPixel) {
            this.nativeFormat = nativeFormat;
            this.bytesPerPixel = bytesPerPixel;
        }
    }

    // Read by the native bitmap functions.
    private final int mWidth;
    private final int mHeight;
    private final int mFormat;
    private ByteBuffer mBuffer;
    private final Config mConfig;

    private Bitmap(int width, int height, Config config) {
        mWidth = width;
        mHeight = height;
        mConfig = config;
        mFormat = config.nativeFormat;
        mBuffer = ByteBuffer.allocateDirect(width * height * config.bytesPerPixel).order(ByteOrder.nativeOrder());
    }

    public static Bitmap createBitmap(int width, int height, Config config) {
        if (width <= 0 || height <= 0) throw new IllegalArgumentException("width and height must be > 0");
        return new Bitmap(width, height, config);
    }

    public int getWidth() { return mWidth; }
    public int getHeight() { return mHeight; }
    public Config getConfig() { return mConfig; }
    public int getRowBytes() { return mWidth * mConfig.bytesPerPixel; }
    public int getByteCount() { return getRowBytes() * mHeight; }
    public boolean isRecycled() { return mBuffer == null; }

    /** Frees the pixels at once, as a device does (a direct buffer's memory
     *  would otherwise wait for a collection that a small heap seldom needs). */
    public void recycle() {
        ByteBuffer buffer = mBuffer;
        mBuffer = null;
        if (buffer == null || CLEANER == null) return;
        try {
            CLEANER.invoke(UNSAFE, buffer);
        } catch (ReflectiveOperationException | RuntimeException e) {
            // Left to the collector.
        }
    }

    // The runtime's way to free a direct buffer now, found by reflection.
    private static final Object UNSAFE;
    private static final Method CLEANER;
    static {
        Object unsafe = null;
        Method cleaner = null;
        try {
            Class<?> type = Class.forName("sun.misc.Unsafe");
            Field field = type.getDeclaredField("theUnsafe");
            field.setAccessible(true);
            unsafe = field.get(null);
            cleaner = type.getMethod("invokeCleaner", ByteBuffer.class);
        } catch (ReflectiveOperationException | RuntimeException e) {
            unsafe = null;
            cleaner = null;
        }
        UNSAFE = unsafe;
        CLEANER = cleaner;
    }

    /** Fills with an ARGB colour (premultiplied for ARGB_8888, alpha only for ALPHA_8). */
    public void eraseColor(int argb) {
        for (int y = 0; y < mHeight; y++)
            for (int x = 0; x < mWidth; x++) setPixel(x, y, argb);
    }

    /** Stores an ARGB colour at (x, y); y = 0 is the top row. */
    public void setPixel(int x, int y, int argb) {
        if (mBuffer == null || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
        int a = (argb >>> 24) & 0xff, r = (argb >>> 16) & 0xff, g = (argb >>> 8) & 0xff, b = argb & 0xff;
        int at = (y * mWidth + x) * mConfig.bytesPerPixel;
        switch (mConfig) {
            case ARGB_8888:
                mBuffer.put(at, (byte) (r * a / 255));
                mBuffer.put(at + 1, (byte) (g * a / 255));
                mBuffer.put(at + 2, (byte) (b * a / 255));
                mBuffer.put(at + 3, (byte) a);
                break;
            case ALPHA_8:
                mBuffer.put(at, (byte) a);
                break;
            case RGB_565: {
                int v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                mBuffer.putShort(at, (short) v);
                break;
            }
            case ARGB_4444: {
                int v = ((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4);
                mBuffer.putShort(at, (short) v);
                break;
            }
        }
    }

    /** The stored pixel as ARGB (premultiplied values for ARGB_8888). */
    public int getPixel(int x, int y) {
        if (mBuffer == null || x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
        int at = (y * mWidth + x) * mConfig.bytesPerPixel;
        switch (mConfig) {
            case ARGB_8888: {
                int r = mBuffer.get(at) & 0xff, g = mBuffer.get(at + 1) & 0xff, b = mBuffer.get(at + 2) & 0xff;
                int a = mBuffer.get(at + 3) & 0xff;
                return (a << 24) | (r << 16) | (g << 8) | b;
            }
            case ALPHA_8:
                return (mBuffer.get(at) & 0xff) << 24;
            case RGB_565: {
                int v = mBuffer.getShort(at) & 0xffff;
                return 0xff000000 | (((v >> 11) & 0x1f) << 19) | (((v >> 5) & 0x3f) << 10) | ((v & 0x1f) << 3);
            }
            default: {
                int v = mBuffer.getShort(at) & 0xffff;
                return (((v & 0xf) * 17) << 24) | ((((v >> 12) & 0xf) * 17) << 16) | ((((v >> 8) & 0xf) * 17) << 8)
                        | (((v >> 4) & 0xf) * 17);
            }
        }
    }
}
