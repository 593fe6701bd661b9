import android.os.Bundle;
import com.tavmo.nplatform.comjni.engine.NAEngine;
import com.tavmo.nplatform.comjni.map.basemap.NABaseMap;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.atomic.AtomicInteger;

/** A plain Java host that starts the engine with its sockets and a view drawing
 *  and animating, then leaves while all of it runs: by System.exit(0) (argument
 *  "exit") or by returning from main ("return"). The second argument is a
 *  directory for the view's data folders. */
public final class ExitHost {
    private ExitHost() {}

    private static void check(boolean ok, String what) {
        if (!ok) {
            System.out.println("failed: " + what);
            System.exit(2);
        }
    }

    /** The ids of this process's threads. */
    private static Set<Long> tasks() {
        final Set<Long> ids = new TreeSet<>();
        final String[] names = new File("/proc/self/task").list();
        if (names != null) for (String n : names) ids.add(Long.parseLong(n));
        return ids;
    }

    private static String comm(long tid) {
        try {
            return new String(Files.readAllBytes(Paths.get("/proc/self/task/" + tid + "/comm"))).trim();
        } catch (IOException e) {
            return "";
        }
    }

    /** Prints, by thread id, the engine threads ("NE-...") the load added. */
    private static void printLoadedThreads(Set<Long> before) throws InterruptedException {
        final Set<Long> added = tasks();
        added.removeAll(before);
        // A new thread carries its creator's name ("java") until it names itself.
        for (int i = 0; i < 5000; ++i) {
            boolean named = true;
            for (long tid : added) named &= !comm(tid).equals("java");
            if (named) break;
            Thread.sleep(2);
        }
        for (long tid : added) {
            final String name = comm(tid);
            if (name.startsWith("NE-")) System.out.println("loaded-thread " + tid + " " + name);
        }
    }

    public static void main(String[] args) throws InterruptedException {
        final String how = args.length > 0 ? args[0] : "exit";
        final File root = new File(args.length > 1 ? args[1] : System.getProperty("java.io.tmpdir"));
        final Set<Long> before = tasks();
        System.loadLibrary("tavmomap");
        printLoadedThreads(before);
        final AtomicInteger messages = new AtomicInteger();
        NAEngine.setMessageListener((id, arg1, arg2, handle) -> messages.incrementAndGet());
        check(NAEngine.nativeCreate(), "start-up");
        check(NAEngine.nativeStartSocketProc(), "sockets");

        final long view = NABaseMap.nativeCreate();
        check(view != 0, "view");
        final Bundle config = new Bundle();
        final String[][] dirs = {{"cfgdataroot", "cfg"}, {"vmpdataroot", "vmp"}, {"tmpdataroot", "tmp"},
                                 {"tmpdatapast", "past"}, {"importroot", "import"}, {"idrdataroot", "idr"},
                                 {"stylerespath", "style"}};
        for (String[] d : dirs) {
            final File dir = new File(root, d[1]);
            check(dir.isDirectory() || dir.mkdirs(), "folder " + dir);
            config.putString(d[0], dir.getPath() + "/");
        }
        final Bundle size = new Bundle();
        size.putInt("cx", 256);
        size.putInt("cy", 256);
        config.putBundle("viewsize", size);
        System.out.println("init " + NABaseMap.nativeInit(view, config));
        NABaseMap.nativeRenderInit(view, 256, 256, null, 0);

        // An animation that outlives the program, and draws in flight.
        final Bundle status = new Bundle();
        status.putDouble("level", 17.0);
        status.putDouble("rotation", 90.0);
        status.putInt("animation", 1);
        status.putInt("animatime", 60000);
        NABaseMap.nativeSetMapStatus(view, status);
        for (int i = 0; i < 3; ++i) NABaseMap.nativeDraw(view);
        final Thread drawer = new Thread(() -> {
            for (;;) NABaseMap.nativeDraw(view);
        }, "ExitHost-draw");
        drawer.setDaemon(true);
        drawer.start();

        System.out.println("leaving by " + how);
        if (how.equals("exit")) System.exit(0);
    }
}
