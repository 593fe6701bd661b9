package vi.com.gdi.zgl.android.java;

import android.graphics.Bitmap;
import com.tavmo.host.HostFake;

/**
 * Text measuring and drawing of the host, deterministic and font-free: every
 * UTF-16 unit advances 0.6 x the font size and, unless it is a blank, is drawn
 * as a solid box inside its cell; the halo is the box widened by the halo width.
 * Text bitmaps get the halo width as margin on every side.
 */
public final class EnvDrawText {
    private static final String K = "vi/com/gdi/zgl/android/java/EnvDrawText.";

    private EnvDrawText() {}

    static float advance(int fontSize) { return fontSize * 0.6f; }

    /** {width, height} of the text. */
    public static float[] getTextSizeExt(String text, int fontSize, int fontWeight) {
        if (text == null) return null;
        return new float[] {advance(fontSize) * text.length(), fontSize};
    }

    /** The advance of each UTF-16 unit. */
    public static short[] getTextSize(String text, int fontSize, int fontWeight) {
        if (text == null) return null;
        short[] out = new short[text.length()];
        short w = (short) Math.round(advance(fontSize));
        for (int i = 0; i < out.length; i++) out[i] = w;
        return out;
    }

    private static int textWidth(String text, int fontSize) {
        return (int) Math.ceil(advance(fontSize) * text.length());
    }

    private interface Plot {
        void box(int x0, int y0, int x1, int y1);
    }

    // Calls plot for each glyph box, widened by grow, offset by the margin.
    private static void glyphBoxes(String text, int fontSize, int margin, int grow, int originX, Plot plot) {
        float adv = advance(fontSize);
        int top = Math.max(0, fontSize / 5);
        for (int i = 0; i < text.length(); i++) {
            if (Character.isWhitespace(text.charAt(i))) continue;
            int x0 = originX + margin + (int) Math.floor(i * adv) + 1;
            int x1 = originX + margin + (int) Math.floor((i + 1) * adv) - 1;
            int y0 = margin + top;
            int y1 = margin + fontSize - 1;
            if (x1 <= x0) x1 = x0 + 1;
            plot.box(x0 - grow, y0 - grow, x1 + grow, y1 + grow);
        }
    }

    private static void fill(Bitmap bmp, int x0, int y0, int x1, int y1, int argb) {
        for (int y = Math.max(0, y0); y < Math.min(bmp.getHeight(), y1); y++)
            for (int x = Math.max(0, x0); x < Math.min(bmp.getWidth(), x1); x++) bmp.setPixel(x, y, argb);
    }

    /**
     * RGBA text image. sizes[0], sizes[1] receive the text's width and height;
     * with four elements, sizes[2], sizes[3] request a bitmap size (used when
     * positive) and receive the actual one. align: 0 left, 1 centre, 2 right.
     */
    public static Bitmap drawTextExt(String text, int fontSize, int fontWeight, int[] sizes, int textColor, int haloColor,
                                     int bgColor, int haloWidth, int align) {
        HostFake.record(K + "drawTextExt", text, fontSize, fontWeight, textColor, haloColor, bgColor, haloWidth, align);
        if (text == null || fontSize <= 0 || sizes == null || sizes.length < 2) return null;
        int halo = Math.max(0, haloWidth);
        int tw = textWidth(text, fontSize);
        int th = fontSize;
        int bw = tw + 2 * halo;
        int bh = th + 2 * halo;
        if (sizes.length >= 4) {
            if (sizes[2] > 0) bw = sizes[2];
            if (sizes[3] > 0) bh = sizes[3];
        }
        if (bw <= 0 || bh <= 0) return null;
        int originX = 0;
        if (align == 1) originX = (bw - tw - 2 * halo) / 2;
        else if (align == 2) originX = bw - tw - 2 * halo;
        Bitmap bmp = Bitmap.createBitmap(bw, bh, Bitmap.Config.ARGB_8888);
        if ((bgColor >>> 24) != 0) bmp.eraseColor(bgColor);
        final Bitmap target = bmp;
        if (halo > 0 && (haloColor >>> 24) != 0)
            glyphBoxes(text, fontSize, halo, halo, originX, (x0, y0, x1, y1) -> fill(target, x0, y0, x1, y1, haloColor));
        glyphBoxes(text, fontSize, halo, 0, originX, (x0, y0, x1, y1) -> fill(target, x0, y0, x1, y1, textColor));
        sizes[0] = tw;
        sizes[1] = th;
        if (sizes.length >= 4) {
            sizes[2] = bw;
            sizes[3] = bh;
        }
        return bmp;
    }

    /** 8-bit alpha text image: 255 inside the glyph boxes (and their halo). */
    public static Bitmap drawTextAlpha(String text, int fontSize, int fontWeight, int haloWidth) {
        HostFake.record(K + "drawTextAlpha", text, fontSize, fontWeight, haloWidth);
        if (text == null || fontSize <= 0) return null;
        int halo = Math.max(0, haloWidth);
        int bw = textWidth(text, fontSize) + 2 * halo;
        int bh = fontSize + 2 * halo;
        if (bw <= 0) return null;
        Bitmap bmp = Bitmap.createBitmap(bw, bh, Bitmap.Config.ALPHA_8);
        glyphBoxes(text, fontSize, halo, halo, 0, (x0, y0, x1, y1) -> fill(bmp, x0, y0, x1, y1, 0xff000000));
        return bmp;
    }

    public static boolean isSystemFontChanged() { return HostFake.answerBoolean(K + "isSystemFontChanged", false); }

    public static native boolean nativeIsBitmapSame(Bitmap a, Bitmap b);
}
