package vi.com.gdi.zgl.android.java;

import android.graphics.Bitmap;
import com.tavmo.host.HostFake;

import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics2D;
import java.awt.RenderingHints;
import java.awt.image.BufferedImage;

/**
 * Text measuring and drawing of the host. Two rasters:
 * - "box" (the default): deterministic and font-free; every UTF-16 unit
 *   advances 0.6 x the font size and, unless it is a blank, is drawn as a
 *   solid box inside its cell; the halo is the box widened by the halo width.
 * - "awt" (HostFake key "vi/com/gdi/zgl/android/java/EnvDrawText.raster"):
 *   headless java.awt with an anti-aliased sans-serif font; sizes from its
 *   FontMetrics.
 * Text bitmaps get the halo width as margin on every side. Every call is
 * recorded in HostFake and throws when its key is marked throwing.
 * Alignment codes: 0 centre, 1 left, 2 right.
 */
public final class EnvDrawText {
    private static final String K = "vi/com/gdi/zgl/android/java/EnvDrawText.";

    private EnvDrawText() {}

    private static boolean awt() { return "awt".equals(HostFake.peek(K + "raster", "box")); }

    static float advance(int fontSize) { return fontSize * 0.6f; }

    /** {width, height} of the text. */
    public static float[] getTextSizeExt(String text, int fontSize, int fontWeight) {
        HostFake.record(K + "getTextSizeExt", text, fontSize, fontWeight);
        if (text == null) return null;
        if (awt()) {
            FontMetrics fm = Awt.metrics(fontSize, fontWeight);
            return new float[] {fm.stringWidth(text), fm.getHeight()};
        }
        return new float[] {advance(fontSize) * text.length(), fontSize};
    }

    /** The advance of each UTF-16 unit. */
    public static short[] getTextSize(String text, int fontSize, int fontWeight) {
        HostFake.record(K + "getTextSize", text, fontSize, fontWeight);
        if (text == null) return null;
        short[] out = new short[text.length()];
        if (awt()) {
            FontMetrics fm = Awt.metrics(fontSize, fontWeight);
            for (int i = 0; i < out.length; i++) out[i] = (short) fm.charWidth(text.charAt(i));
            return out;
        }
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

    // Horizontal start of a text of width tw in a bitmap of width bw.
    private static int originFor(int align, int bw, int tw, int halo) {
        int room = bw - tw - 2 * halo;
        if (align == 1) return 0;
        if (align == 2) return room;
        return room / 2;
    }

    /**
     * RGBA text image. sizes[0], sizes[1] receive the text's width and height;
     * with four elements, sizes[2], sizes[3] request a bitmap size (used when
     * positive) and receive the actual one.
     */
    public static Bitmap drawTextExt(String text, int fontSize, int fontWeight, int[] sizes, int textColor, int haloColor,
                                     int bgColor, int haloWidth, int align) {
        HostFake.record(K + "drawTextExt", text, fontSize, fontWeight, textColor, haloColor, bgColor, haloWidth, align);
        if (text == null || fontSize <= 0 || sizes == null || sizes.length < 2) return null;
        if (awt()) return Awt.drawExt(text, fontSize, fontWeight, sizes, textColor, haloColor, bgColor, haloWidth, align);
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
        int originX = originFor(align, bw, tw, halo);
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
        if (awt()) return Awt.drawAlpha(text, fontSize, fontWeight, haloWidth);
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

    /** The java.awt raster. */
    private static final class Awt {
        static {
            System.setProperty("java.awt.headless", "true");
        }

        private static final BufferedImage SCRATCH = new BufferedImage(1, 1, BufferedImage.TYPE_INT_ARGB);

        static Font font(int fontSize, int fontWeight) {
            return new Font(Font.SANS_SERIF, fontWeight >= 6 ? Font.BOLD : Font.PLAIN, Math.max(1, fontSize));
        }

        static synchronized FontMetrics metrics(int fontSize, int fontWeight) {
            Graphics2D g = SCRATCH.createGraphics();
            try {
                g.setRenderingHint(RenderingHints.KEY_FRACTIONALMETRICS, RenderingHints.VALUE_FRACTIONALMETRICS_OFF);
                return g.getFontMetrics(font(fontSize, fontWeight));
            } finally {
                g.dispose();
            }
        }

        // The text drawn in white on transparent, halo pixels in the second image.
        static BufferedImage[] raster(String text, int fontSize, int fontWeight, int halo, int bw, int bh, int originX) {
            FontMetrics fm = metrics(fontSize, fontWeight);
            BufferedImage ink = new BufferedImage(bw, bh, BufferedImage.TYPE_INT_ARGB);
            Graphics2D g = ink.createGraphics();
            g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_ON);
            g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_ON);
            g.setFont(font(fontSize, fontWeight));
            g.setColor(java.awt.Color.WHITE);
            g.drawString(text, originX + halo, halo + fm.getAscent());
            g.dispose();
            BufferedImage haloImage = null;
            if (halo > 0) {
                haloImage = new BufferedImage(bw, bh, BufferedImage.TYPE_INT_ARGB);
                for (int y = 0; y < bh; y++)
                    for (int x = 0; x < bw; x++) {
                        int best = 0;
                        for (int dy = -halo; dy <= halo && best < 255; dy++)
                            for (int dx = -halo; dx <= halo; dx++) {
                                int sx = x + dx, sy = y + dy;
                                if (sx < 0 || sy < 0 || sx >= bw || sy >= bh) continue;
                                best = Math.max(best, ink.getRGB(sx, sy) >>> 24);
                            }
                        haloImage.setRGB(x, y, best << 24);
                    }
            }
            return new BufferedImage[] {ink, haloImage};
        }

        static int scale(int argb, int coverage) {
            int a = ((argb >>> 24) * coverage + 127) / 255;
            return (a << 24) | (argb & 0xffffff);
        }

        // src over dst, both ARGB not premultiplied.
        static int over(int src, int dst) {
            int sa = src >>> 24, da = dst >>> 24;
            int oa = sa + da * (255 - sa) / 255;
            if (oa == 0) return 0;
            int out = oa << 24;
            for (int shift = 0; shift <= 16; shift += 8) {
                int sc = (src >>> shift) & 0xff, dc = (dst >>> shift) & 0xff;
                int c = (sc * sa + dc * da * (255 - sa) / 255) / oa;
                out |= (c & 0xff) << shift;
            }
            return out;
        }

        static Bitmap drawExt(String text, int fontSize, int fontWeight, int[] sizes, int textColor, int haloColor,
                              int bgColor, int haloWidth, int align) {
            FontMetrics fm = metrics(fontSize, fontWeight);
            int halo = Math.max(0, haloWidth);
            int tw = Math.max(1, fm.stringWidth(text));
            int th = fm.getHeight();
            int bw = tw + 2 * halo, bh = th + 2 * halo;
            if (sizes.length >= 4) {
                if (sizes[2] > 0) bw = sizes[2];
                if (sizes[3] > 0) bh = sizes[3];
            }
            int originX = originFor(align, bw, tw, halo);
            BufferedImage[] layers = raster(text, fontSize, fontWeight, halo, bw, bh, originX);
            Bitmap bmp = Bitmap.createBitmap(bw, bh, Bitmap.Config.ARGB_8888);
            for (int y = 0; y < bh; y++)
                for (int x = 0; x < bw; x++) {
                    int px = (bgColor >>> 24) != 0 ? bgColor : 0;
                    if (layers[1] != null && (haloColor >>> 24) != 0)
                        px = over(scale(haloColor, layers[1].getRGB(x, y) >>> 24), px);
                    px = over(scale(textColor, layers[0].getRGB(x, y) >>> 24), px);
                    if (px != 0) bmp.setPixel(x, y, px);
                }
            sizes[0] = tw;
            sizes[1] = th;
            if (sizes.length >= 4) {
                sizes[2] = bw;
                sizes[3] = bh;
            }
            return bmp;
        }

        static Bitmap drawAlpha(String text, int fontSize, int fontWeight, int haloWidth) {
            FontMetrics fm = metrics(fontSize, fontWeight);
            int halo = Math.max(0, haloWidth);
            int bw = Math.max(1, fm.stringWidth(text)) + 2 * halo;
            int bh = fm.getHeight() + 2 * halo;
            BufferedImage[] layers = raster(text, fontSize, fontWeight, halo, bw, bh, 0);
            BufferedImage source = layers[1] != null ? layers[1] : layers[0];
            Bitmap bmp = Bitmap.createBitmap(bw, bh, Bitmap.Config.ALPHA_8);
            for (int y = 0; y < bh; y++)
                for (int x = 0; x < bw; x++) bmp.setPixel(x, y, source.getRGB(x, y) & 0xff000000);
            return bmp;
        }
    }
}
