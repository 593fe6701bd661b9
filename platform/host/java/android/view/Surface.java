package android.view;

/** A drawing surface of a given size; the native window reads its fields. */
public class Surface {
    private int mWidth;
    private int mHeight;
    private int mFormat = 1;  // RGBA_8888

    public Surface(int width, int height) {
        mWidth = width;
        mHeight = height;
    }

    public synchronized void setSize(int width, int height) {
        mWidth = width;
        mHeight = height;
    }

    public int getWidth() { return mWidth; }
    public int getHeight() { return mHeight; }
    public boolean isValid() { return mWidth > 0 && mHeight > 0; }
}
