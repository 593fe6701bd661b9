import android.os.Bundle;
import com.tavmo.nplatform.comjni.engine.NAEngine;
import com.tavmo.nplatform.comjni.map.basemap.NABaseMap;
import java.io.File;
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

    public static void main(String[] args) {
        final String how = args.length > 0 ? args[0] : "exit";
        final File root = new File(args.length > 1 ? args[1] : System.getProperty("java.io.tmpdir"));
        System.loadLibrary("tavmomap");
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
