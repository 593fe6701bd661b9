// A style root of the style suites, written with stylegen:
//   mode_1: map (style 1 -> line 100, pack "map.dat"), car (style 5 -> line
//           500, pack "caronly.dat"), day (background green), traffic;
//   mode_3: night with basic style "mode_1/map.sty" (style 2 -> line 200);
//   mode_5: night with inheritance off; mode_6: night naming itself;
//   mode_14: day; indoor/: baseindoormap.sty and ResPackIndoorMap.rs of
//   format 1; Universal.rs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/map/style/StyleManager.h"

#include "style_test_support.h"
#include "vi/vos/VFile.h"
#include "vi/vos/storage/temp_dir.h"

namespace styletest {

inline const char* LineScene(int styleId, int drawId, unsigned color, const std::string& head = "{}") {
    static thread_local std::string text;
    text = "{\"head\": " + head + ", \"levels\": [{\"" + std::to_string(styleId) + "\": [" +
           std::to_string(drawId) + "]}], \"body\": {\"line\": [{\"draw_id\": " + std::to_string(drawId) +
           ", \"color\": " + std::to_string(color) + "}]}}";
    return text.c_str();
}

class StyleRoot {
public:
    // Green, opaque, as the head stores it (red in the low byte).
    static constexpr unsigned kDayBackground = 0xFF00FF00u;

    StyleRoot() {
        for (const char* d : {"mode_1", "mode_3", "mode_5", "mode_6", "mode_14", "indoor"})
            _tavmo_vi::CVFile::CreateDirectory(Cv(dir / d));
        Sty(dir / "mode_1/map.sty", LineScene(1, 100, 0xFF0000FFu));
        Write("mode_1/map.dat", "map v1");
        Pack(dir / "mode_1/map.rs", {"map.dat=" + (dir / "mode_1/map.dat")}, 1);
        Sty(dir / "mode_1/car.sty", LineScene(5, 500, 0xFFFF0000u));
        Write("mode_1/caronly.dat", "car");
        Pack(dir / "mode_1/car.rs", {"caronly.dat=" + (dir / "mode_1/caronly.dat")}, 1);
        Sty(dir / "mode_1/day.sty", LineScene(7, 700, 1, "{\"background\": " + std::to_string(kDayBackground) + "}"));
        Sty(dir / "mode_1/traffic.sty", LineScene(8, 800, 1));
        Sty(dir / "mode_3/night.sty", LineScene(2, 200, 1, "{\"name\": \"mode_1/map.sty\"}"));
        Sty(dir / "mode_5/night.sty", LineScene(2, 200, 1, "{\"enabled\": false}"));
        Sty(dir / "mode_6/night.sty", LineScene(2, 200, 1, "{\"name\": \"mode_6/night.sty\"}"));
        Sty(dir / "mode_14/day.sty", LineScene(7, 700, 1));
        Sty(dir / "indoor/baseindoormap.sty", LineScene(9, 900, 1));
        Write("indoor/in.dat", "indoor");
        IndoorPack("ResPackIndoorMap.rs", 1);
        Write("u.dat", "universal");
        Pack(dir / "Universal.rs", {"u.dat=" + (dir / "u.dat")}, 1);
    }
    // A copy of the files of the root at from (stylegen runs once, not per test).
    struct CopyTag {};
    StyleRoot(const std::string& from, CopyTag) {
        std::error_code ec;
        std::filesystem::copy(from, dir.path(), std::filesystem::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
    }
    void Write(const std::string& name, const std::string& bytes) { WriteFileBytes(dir / name, bytes); }
    void IndoorPack(const std::string& name, int version) {
        const std::string cmd = Stylegen() + "pack '" + (dir / ("indoor/" + name)) + "' --version " +
                                std::to_string(version) + " --format 1 'in.dat=" + (dir / "indoor/in.dat") + "'";
        int status = 0;
        RunCommand(cmd, &status);
        ASSERT_EQ(status, 0) << cmd;
    }
    _tavmo_vi::CVString Root() const { return Cv(dir.path() + "/"); }
    _tavmo_vi::CVString Indoor() const { return Cv(dir / "indoor/"); }
    bool Exists(const std::string& name) const { return _tavmo_vi::CVFile::IsFileExist(Cv(dir / name)); }

    TempDir dir;
};

// GetTheme under the style lock, as the style component calls it.
inline std::shared_ptr<_tavmo_vi::CVStyleTheme> LockedTheme(_tavmo_vi::CVStyleManager* manager, int id) {
    manager->GetLock().WriteLock();
    std::shared_ptr<_tavmo_vi::CVStyleTheme> theme = manager->GetTheme(id);
    manager->GetLock().WriteUnlock();
    return theme;
}

}  // namespace styletest
