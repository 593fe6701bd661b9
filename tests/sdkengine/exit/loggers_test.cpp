// The sixteen exported named file loggers: exported data, their files under
// the storage root, level 0, and no file before a line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/map/basemap/navi/FileLoggers.h"
#include "exit_support.h"

extern FileLogger g_DiagStyleLogger;  // the car navigation layer's texture cache

namespace exittest {
namespace {

struct LoggerRow {
    const char* symbol;
    FileLogger* logger;
    const char* file;
};

const LoggerRow kLoggers[] = {
    {"g_CarAnimationLogger", &g_CarAnimationLogger, "navi_map_car_animation.txt"},
    {"g_StyleLogger", &g_StyleLogger, "style.log"},
    {"g_DMLog", &g_DMLog, "dynamic.log"},
    {"g_LogLogger", &g_LogLogger, "logger.log"},
    {"g_LabelSysLogger", &g_LabelSysLogger, "label.log"},
    {"g_RouteNameLogger", &g_RouteNameLogger, "route-name.log"},
    {"g_RouteIconLogger", &g_RouteIconLogger, "routeicon.log"},
    {"g_RouteUgcLogger", &g_RouteUgcLogger, "routeugc.log"},
    {"g_mapLogger", &g_mapLogger, "car_extension_layer.log"},
    {"g_pkgLayerRouteSearchLogger", &g_pkgLayerRouteSearchLogger, "pkgLayerRouteSearch.log"},
    {"g_DiagStyleLogger", &g_DiagStyleLogger, "d-routestyle.log"},
    {"g_IMLogger", &g_IMLogger, "im.log"},
    {"g_LabelLogger", &g_LabelLogger, "im_label.log"},
    {"g_dynamicCarLogo", &g_dynamicCarLogo, "dynamicCarLogo.log"},
    {"g_DrawCar2RouteStartLine", &g_DrawCar2RouteStartLine, "car2routestartline.log"},
    {"g_MGLogger", &g_MGLogger, "mg.log"},
};

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(NamedLoggersTest, ProductExportsTheSixteenAsDataObjects) {
    if (InChild()) GTEST_SKIP() << "a parent test";
    const ChildEnd nm = RunChild({"/usr/bin/nm", "-D", "--defined-only", PRODUCT_LIBRARY});
    ASSERT_EQ(nm.code, 0) << nm.out;
    for (const LoggerRow& row : kLoggers) {
        std::string type;
        for (const std::string& line : nm.lines) {
            std::istringstream fields(line);
            std::string address, kind, name;
            if (fields >> address >> kind >> name && name == row.symbol) type = kind;
        }
        EXPECT_TRUE(type == "B" || type == "D") << row.symbol << " has type \"" << type << "\"";
    }
}

TEST(NamedLoggersTest, LoggersWriteTheirFilesOnlyOnceALineComes) {
    EXIT_CHILD_ONLY();
    char dir[] = "/tmp/exit_loggers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = std::string(dir) + "/";
    FileLogger::setStorageRoot(root);
    for (const LoggerRow& row : kLoggers) {
        const std::string path = root + "NaviEngineLog/Map/" + row.file;
        EXPECT_EQ(row.logger->filePath(), path) << row.symbol;
        EXPECT_EQ(row.logger->level(), FileLogger::LEVEL_ALL) << row.symbol;
        EXPECT_FALSE(Exists(path)) << row.symbol;
    }
    g_MGLogger.log(FileLogger::LEVEL_ALL, "[%s:%d]: one line\n", "test", 1);
    // Readable at once: the logger flushes every line.
    std::ifstream mg(root + "NaviEngineLog/Map/mg.log");
    std::string line;
    ASSERT_TRUE(std::getline(mg, line));
    EXPECT_TRUE(std::regex_search(line, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\]\[A\])"))) << line;
    for (const LoggerRow& row : kLoggers) {
        if (row.logger != &g_MGLogger) {
            EXPECT_FALSE(Exists(root + "NaviEngineLog/Map/" + row.file)) << row.symbol;
        }
    }
    std::system((std::string("rm -rf '") + dir + "'").c_str());
}

TEST(NamedLoggersTest, FreshProcessFindsTheLoggersUnwritten) {
    if (InChild()) GTEST_SKIP() << "the parent of the fresh process";
    ExpectPassesInChild("NamedLoggersTest.LoggersWriteTheirFilesOnlyOnceALineComes");
}

}  // namespace
}  // namespace exittest
