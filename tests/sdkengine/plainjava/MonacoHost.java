import android.os.Bundle;
import com.tavmo.host.HostFake;
import com.tavmo.host.OffscreenGl;
import com.tavmo.host.TestClock;
import com.tavmo.nplatform.comjni.engine.NAEngine;
import com.tavmo.nplatform.comjni.map.basemap.NABaseMap;
import com.tavmo.nplatform.comjni.walknavi.NAWalkNavi;
import java.awt.image.BufferedImage;
import java.io.BufferedReader;
import java.io.File;
import java.io.FileReader;
import java.io.FileWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;

/**
 * A plain Java host of the engine: loads libtavmomap, points the map data at
 * a service, draws Monaco into PNGs on its own GL thread, walks a replayed
 * walk and hears its prompts, then checks what a host must be able to rely on.
 *
 * MonacoHost --out DIR --root DIR --data URL --size WxH --level L --center X,Y
 *            [--quiet-ms MS] [--reference PNG] [--walk URL --key KEY --fixes FILE --prompts N] [--stopped URL]
 *
 * Prints one "ok ..." line per check passed and "FAIL ..." per check failed;
 * exits 0 when every check passed, 1 otherwise, through System.exit with the
 * engine's threads running.
 */
public final class MonacoHost {
    /** Redraw requests end once none came for this long (--quiet-ms). */
    private int quietMs = 500;
    private static final int MAX_FRAMES = 60;
    /** Frames a view asks by its answer while labels wait for their glyphs. */
    private static final int MAX_OWED_FRAMES = 600;
    private static final int FRAME_MS = 16;

    private final Map<String, String> opt = new HashMap<>();
    private final ExecutorService gl = Executors.newSingleThreadExecutor(r -> new Thread(r, "host-gl"));
    private final Map<Long, LinkedBlockingQueue<Integer>> redraws = new HashMap<>();
    private final LinkedBlockingQueue<int[]> walkMessages = new LinkedBlockingQueue<>();
    private final List<String> heard = new ArrayList<>();
    private final List<Integer> speechZeros = new ArrayList<>();
    private long foreignRedraws;
    private volatile int fixIndex;
    private int failures;
    private OffscreenGl surface;
    private int width, height;

    public static void main(String[] args) throws Exception {
        MonacoHost host = new MonacoHost();
        for (int i = 0; i + 1 < args.length; i += 2) host.opt.put(args[i].substring(2), args[i + 1]);
        int status = 1;
        try {
            status = host.run();
        } catch (Exception e) {
            e.printStackTrace();
        }
        System.out.flush();
        System.exit(status);
    }

    private void check(boolean ok, String what) {
        System.out.println((ok ? "ok " : "FAIL ") + what);
        if (!ok) ++failures;
    }

    private int run() throws Exception {
        System.loadLibrary("tavmomap");
        quietMs = Integer.parseInt(opt.getOrDefault("quiet-ms", "500"));
        String[] size = opt.get("size").split("x");
        width = Integer.parseInt(size[0]);
        height = Integer.parseInt(size[1]);
        // Real letters, as basemapdemo draws them.
        HostFake.setString("vi/com/gdi/zgl/android/java/EnvDrawText.raster", "awt");
        NAEngine.setMessageListener(this::onMessage);
        NAWalkNavi.setSpeechListener(this::onSpeak);
        check(NAEngine.nativeCreate(), "engine started");
        check(NAEngine.nativeStartSocketProc(), "sockets started");
        NAEngine.nativeReqRunningEnable();

        // Map-data hosts: https or loopback only.
        check(!NAEngine.nativeSetServiceHost(0, 2, "http://example.com"), "a plain http map-data host is refused");
        check(NAEngine.nativeSetServiceHost(0, 2, "https://example.com"), "an https map-data host is taken");
        String data = opt.get("data");
        check(NAEngine.nativeSetServiceHost(0, 1, data) && NAEngine.nativeSetServiceHost(0, 2, data),
              "the map-data hosts point at " + data);

        surface = onGl(() -> {
            OffscreenGl s = OffscreenGl.create(width, height);
            return s != null && s.makeCurrent() ? s : null;
        });
        check(surface != null, "an offscreen GL surface of " + width + "x" + height);
        if (surface == null) return 1;

        String[] centre = opt.get("center").split(",");
        double cx = Double.parseDouble(centre[0]), cy = Double.parseDouble(centre[1]);
        float level = Float.parseFloat(opt.get("level"));
        long view = openView(cx, cy, level);
        check(view != 0, "a map view");
        if (view == 0) return 1;
        // The first request may come before the style is read; the status set
        // again once the view has drawn asks for the whole frame.
        int frames = settle(view);
        look(view, cx, cy, level);
        frames += settle(view);
        check(frames > 1, "the view drew " + frames + " frames on its own redraw requests");
        String frame = opt.get("out") + "/monaco_java.png";
        check(onGl(() -> surface.writePng(frame)), "wrote monaco_java.png");
        if (opt.containsKey("reference")) compare(frame, opt.get("reference"));
        if (opt.containsKey("fixes")) location(view, level);

        twoViews(view, cx, cy, level);
        if (opt.containsKey("walk")) walk();
        badWalkInput(view);
        if (opt.containsKey("stopped")) stoppedService();
        check(foreignRedraws == 0, "every redraw drawn for carried its view's handle (" + foreignRedraws + " did not)");
        System.out.println(failures == 0 ? "all checks passed" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }

    /** Within 8 per channel of the reference on 99 % of the pixels. */
    private void compare(String path, String reference) throws IOException {
        BufferedImage a = ImageIO.read(new File(path)), b = ImageIO.read(new File(reference));
        if (a == null || b == null || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight()) {
            check(false, "the frame and " + reference + " have the same size");
            return;
        }
        long near = 0, all = (long) a.getWidth() * a.getHeight();
        for (int y = 0; y < a.getHeight(); ++y) {
            for (int x = 0; x < a.getWidth(); ++x) {
                int p = a.getRGB(x, y), q = b.getRGB(x, y);
                boolean ok = true;
                for (int shift = 0; shift <= 16; shift += 8)
                    ok &= Math.abs(((p >> shift) & 0xff) - ((q >> shift) & 0xff)) <= 8;
                if (ok) ++near;
            }
        }
        double share = 100.0 * near / all;
        String what = String.format("the frame is within 8 per channel of basemapdemo's on %.2f %% of pixels", share);
        check(share >= 99.0, what);
    }

    private <T> T onGl(java.util.concurrent.Callable<T> task) throws Exception {
        Future<T> f = gl.submit(task);
        return f.get(120, TimeUnit.SECONDS);
    }

    private void onMessage(int id, int arg1, int arg2, long handle) {
        if (id == 39) {
            LinkedBlockingQueue<Integer> q;
            synchronized (redraws) {
                q = redraws.get(handle);
                if (q == null) {
                    ++foreignRedraws;
                    return;
                }
            }
            q.offer(arg1);
        } else if (id >= 4098 && id <= 4116) {
            walkMessages.offer(new int[] {id, arg1, arg2});
        }
    }

    private int onSpeak(String text, int zero, int soundType, int level) {
        synchronized (heard) {
            heard.add(text);
            speechZeros.add(zero);
            System.out.println("prompt at fix " + fixIndex + ": " + text);
            heard.notifyAll();
        }
        return 1;
    }

    private long openView(double cx, double cy, float level) throws Exception {
        long view = NABaseMap.nativeCreate();
        if (view == 0) return 0;
        synchronized (redraws) {
            redraws.put(view, new LinkedBlockingQueue<>());
        }
        String root = opt.get("root");
        Bundle config = new Bundle();
        Bundle viewSize = new Bundle();
        viewSize.putInt("cx", width);
        viewSize.putInt("cy", height);
        config.putBundle("viewsize", viewSize);
        config.putString("stylerespath", root + "/style/");
        config.putString("idrdataroot", root + "/style/indoor/");
        config.putString("cfgdataroot", root + "/cfg/");
        config.putString("vmpdataroot", root + "/vmp/h/");
        config.putString("tmpdataroot", root + "/tmp/");
        config.putString("tmpdatapast", root + "/past/");
        config.putString("importroot", root + "/import/");
        config.putInt("maptmpmax", 64 << 20);
        config.putInt("domtmpmax", 8 << 20);
        config.putInt("itstmpmax", 8 << 20);
        config.putInt("ssgtmpmax", 8 << 20);
        if (!NABaseMap.nativeInit(view, config)) return 0;
        onGl(() -> {
            NABaseMap.nativeRenderInit(view, width, height, null, 0);
            return null;
        });
        look(view, cx, cy, level);
        return view;
    }

    private static void look(long view, double x, double y, float level) {
        Bundle status = new Bundle();
        status.putDouble("level", level);
        status.putDouble("rotation", 0);
        status.putDouble("overlooking", 0);
        status.putDouble("ptx", x);
        status.putDouble("pty", y);
        NABaseMap.nativeSetMapStatus(view, status);
    }

    /**
     * Draws on the view's own redraw requests until none came for quietMs or
     * MAX_FRAMES were drawn on them, and again at the next frame interval
     * while a frame answers 1 (at most MAX_OWED_FRAMES such frames). A request
     * made while an answered frame is owed is not posted again: a host that
     * drops that answer misses the POI layout's frame.
     */
    private int settle(long view) throws Exception {
        LinkedBlockingQueue<Integer> q;
        synchronized (redraws) {
            q = redraws.get(view);
        }
        int asked = 0, owed = 0;
        // The first request waits for the style and the first tiles.
        long wait = 60000;
        boolean again = false;
        while (asked < MAX_FRAMES && owed < MAX_OWED_FRAMES) {
            // An owed frame comes at the next interval, as a display's would.
            Integer request = q.poll(again ? FRAME_MS : wait, TimeUnit.MILLISECONDS);
            if (request == null && !again) break;
            if (request == null) ++owed;
            else ++asked;
            q.clear();
            again = onGl(() -> {
                surface.makeCurrent();
                return NABaseMap.nativeDraw(view);
            }) == 1;
            TestClock.advance(FRAME_MS);
            wait = quietMs;
        }
        return asked + owed;
    }

    /** The walk's start in map units: the first place line of the fixes file. */
    private double[] startPlace() throws IOException {
        try (BufferedReader in = new BufferedReader(new FileReader(opt.get("fixes")))) {
            for (String line; (line = in.readLine()) != null;) {
                String[] f = line.split("\t");
                if (f[0].equals("place")) return new double[] {Double.parseDouble(f[4]), Double.parseDouble(f[5])};
            }
        }
        return null;
    }

    /** A layer by tag "location" with one mark at the walk's start, drawn as a 32x32 red host image. */
    private void location(long view, float level) throws Exception {
        double[] at = startPlace();
        check(at != null, "the walk's start from the fixes");
        if (at == null) return;
        Bundle mark = new Bundle();
        mark.putInt("ptx", (int) Math.round(at[0]));
        mark.putInt("pty", (int) Math.round(at[1]));
        mark.putInt("radius", 0);
        mark.putInt("direction", -1);
        Bundle answer = new Bundle();
        answer.putParcelableArray("data", new Bundle[] {mark});
        int[] asked = new int[1];
        NABaseMap.setLayerDataProvider((request, layer) -> {
            synchronized (asked) {
                ++asked[0];
            }
            return answer;
        });
        long layer = NABaseMap.nativeAddLayer(view, 2, 0, "location");
        check(layer != 0, "a layer added by tag \"location\"");
        if (layer == 0) return;
        byte[] red = new byte[32 * 32 * 4];
        for (int i = 0; i < red.length; i += 4) {
            red[i] = (byte) 255;
            red[i + 3] = (byte) 255;
        }
        Bundle image = new Bundle();
        image.putInt("rotation", 0);
        image.putInt("w", 32);
        image.putInt("h", 32);
        image.putString("name", "host_location_red");
        image.putByteArray("imgbin", red);
        Bundle data = new Bundle();
        data.putLong("locationaddr", layer);
        data.putParcelableArray("imagedata", new Bundle[] {image});
        check(NABaseMap.nativeSetLocationLayerData(view, data), "the location layer took the host image");
        look(view, at[0], at[1], level);
        int frames = settle(view);
        synchronized (asked) {
            check(asked[0] > 0, "the location layer asked the host for its mark (" + asked[0] + " times)");
        }
        String path = opt.get("out") + "/monaco_java_location.png";
        check(frames > 0 && onGl(() -> surface.writePng(path)), "wrote monaco_java_location.png");
        BufferedImage png = ImageIO.read(new File(path));
        int reds = 0;
        for (int dy = -3; dy <= 3; ++dy) {
            for (int dx = -3; dx <= 3; ++dx) {
                int p = png.getRGB(width / 2 + dx, height / 2 + dy);
                if (((p >> 16) & 0xff) >= 240 && ((p >> 8) & 0xff) <= 15 && (p & 0xff) <= 15) ++reds;
            }
        }
        check(reds == 49, "the centre pixels of monaco_java_location.png are the host image's red (" + reds + " of 49)");
        NABaseMap.setLayerDataProvider(null);
    }

    private void twoViews(long first, double cx, double cy, float level) throws Exception {
        long second = openView(cx, cy, level);
        check(second != 0 && second != first, "a second view with its own handle");
        if (second == 0) return;
        check(NABaseMap.nativeRelease(first), "the first view released");
        synchronized (redraws) {
            redraws.remove(first);
        }
        look(second, cx + 50, cy, level);
        int frames = settle(second);
        check(frames > 0, "the second view draws after the first is released (" + frames + " frames)");
        check(NABaseMap.nativeDraw(first) == -1, "the released view draws no more");
    }

    private void walk() throws Exception {
        // A fresh view for the walk's layers.
        String[] centre = opt.get("center").split(",");
        long view = openView(Double.parseDouble(centre[0]), Double.parseDouble(centre[1]), 17);
        List<double[]> places = new ArrayList<>();
        List<double[]> fixes = new ArrayList<>();
        try (BufferedReader in = new BufferedReader(new FileReader(opt.get("fixes")))) {
            for (String line; (line = in.readLine()) != null;) {
                String[] f = line.split("\t");
                if (f[0].equals("place")) places.add(new double[] {Double.parseDouble(f[2]), Double.parseDouble(f[3])});
                if (f[0].equals("fix")) {
                    double[] v = new double[5];
                    for (int i = 0; i < 5; ++i) v[i] = Double.parseDouble(f[i + 1]);
                    fixes.add(v);
                }
            }
        }
        String walkHost = opt.get("walk");
        check(NAEngine.nativeSetSignKey(opt.get("key")), "the sign key is set");
        check(NAEngine.nativeSetServiceHost(1, 0, walkHost) && NAEngine.nativeSetServiceHost(1, 1, walkHost),
              "the walking hosts point at " + walkHost);
        long manager = NAWalkNavi.nativeCreate();
        check(manager != 0, "a walking manager");
        try {
            walkOn(manager, view, places, fixes);
        } finally {
            WalkProbe.detach();
            NAWalkNavi.nativeStopGuide(manager);
            check(NAWalkNavi.nativeRelease(manager) == 0, "the walking manager released");
            TestClock.reset();
            NABaseMap.nativeRelease(view);
        }
    }

    private void walkOn(long manager, long view, List<double[]> places, List<double[]> fixes) throws Exception {
        check(NAWalkNavi.nativeInit(manager, view, opt.get("root")) == 0, "the manager on the view");
        double[] nodes = {places.get(0)[0], places.get(0)[1], places.get(1)[0], places.get(1)[1]};
        walkMessages.clear();
        check(NAWalkNavi.nativeSetNodes(manager, nodes) == 0, "the walk's two nodes");
        check(NAWalkNavi.nativeCalcRoute(manager, 0, 0, 0, null) == 0, "an online plan asked for");
        int[] plan = waitFor(m -> m[0] == 4099, 150000);
        check(plan != null && plan[1] == 0, "the plan came back (" + (plan == null ? "none" : "result " + plan[1]) + ")");
        if (plan == null || plan[1] != 0) return;
        TestClock.freeze();
        check(WalkProbe.attach(manager), "the walk's pacing watches the engine");
        check(NAWalkNavi.nativeStartGuide(manager) == 0, "guidance started");
        boolean arrived = false;
        long t = 0;
        int untold = 0;
        for (double[] f : fixes) {
            // What came since the last fix (an arrival among it ends the walk).
            for (int[] m; (m = walkMessages.poll()) != null;)
                arrived |= m[0] == 4098 && m[1] >= 5 && m[1] <= 7;
            if (arrived) break;
            TestClock.advance(1000);
            t += 1000;
            ++fixIndex;
            NAWalkNavi.nativeTriggerGps(manager, f[0], f[1], (float) f[2], (float) f[3], (float) f[4], t);
            if (!WalkProbe.settle()) ++untold;
        }
        System.out.println("fixes fed until arrival: " + fixIndex + ", not settled: " + untold);
        if (!arrived) arrived = waitFor(x -> x[0] == 4098 && x[1] >= 5 && x[1] <= 7, 10000) != null;
        check(arrived, "an arrival (4098, 5-7) reached onMessage");
        int want = Integer.parseInt(opt.getOrDefault("prompts", "1"));
        List<String> got = new ArrayList<>();
        synchronized (heard) {
            long end = System.currentTimeMillis() + 30000;
            while (heard.size() < want && System.currentTimeMillis() < end) heard.wait(1000);
            got.addAll(heard);
            boolean zeros = speechZeros.stream().allMatch(z -> z == 0);
            check(zeros, "the second speech argument was always 0");
        }
        try (PrintWriter out = new PrintWriter(new FileWriter(opt.get("out") + "/walk_java.txt"))) {
            for (String p : got) out.println(p);
        }
        check(!got.isEmpty(), "heard " + got.size() + " prompts through onSpeak");
    }

    private interface Test {
        boolean match(int[] m);
    }

    private int[] waitFor(Test test, long ms) throws InterruptedException {
        long end = System.currentTimeMillis() + ms;
        for (;;) {
            long left = end - System.currentTimeMillis();
            if (left <= 0) return null;
            int[] m = walkMessages.poll(left, TimeUnit.MILLISECONDS);
            if (m == null) return null;
            if (test.match(m)) return m;
        }
    }

    private void badWalkInput(long view) {
        check(NAWalkNavi.nativeCalcRoute(0, 0, 0, 0, null) == 2, "calc route with manager 0 answers 2");
        check(NAWalkNavi.nativeCalcRoute(12345, 0, 0, 0, null) == 3, "calc route with manager 12345 answers 3");
        check(NAWalkNavi.nativeTriggerGps(0, 7.42, 43.73, 1, 0, 5, 0) == 2, "a fix with manager 0 answers 2");
        check(NAWalkNavi.nativeTriggerGps(12345, 7.42, 43.73, 1, 0, 5, 0) == 3, "a fix with manager 12345 answers 3");
        long manager = NAWalkNavi.nativeCreate();
        check(NAWalkNavi.nativeInit(manager, 0, "") == 3, "init on map 0 answers 3");
        NAWalkNavi.nativeRelease(manager);
    }

    private void stoppedService() throws Exception {
        String[] centre = opt.get("center").split(",");
        long view = openView(Double.parseDouble(centre[0]), Double.parseDouble(centre[1]), 17);
        String stopped = opt.get("stopped");
        NAEngine.nativeSetServiceHost(1, 0, stopped);
        NAEngine.nativeSetServiceHost(1, 1, stopped);
        long manager = NAWalkNavi.nativeCreate();
        NAWalkNavi.nativeInit(manager, view, opt.get("root"));
        walkMessages.clear();
        NAWalkNavi.nativeSetNodes(manager, new double[] {7.4196, 43.7322, 7.4253, 43.7307});
        NAWalkNavi.nativeCalcRoute(manager, 0, 0, 0, null);
        int[] plan = waitFor(m -> m[0] == 4099, 150000);
        check(plan != null && plan[1] != 0, "with the walking service stopped the plan fails ("
              + (plan == null ? "no answer" : "result " + plan[1]) + ")");
        int[] guide = waitFor(m -> m[0] == 4098, 2000);
        check(guide == null, "no guidance starts");
        NAWalkNavi.nativeRelease(manager);
        NABaseMap.nativeRelease(view);
    }
}
