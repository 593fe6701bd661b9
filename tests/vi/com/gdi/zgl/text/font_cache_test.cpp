// The Java text stack on a machine whose font caches are empty, as after a
// fresh install: a font glyph test of this suite runs again as a child
// program with fontconfig's cache folder and the JDK's home (~/.java/fonts)
// in an empty folder of its own, and must pass, leak check included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(FontCaches, FirstUseWithEmptyCachesPasses) {
    const fs::path root = fs::temp_directory_path() / ("vi_font_cache_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "home");
    std::ofstream(root / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>/usr/share/fonts</dir>\n  <cachedir>" << (root / "fontconfig").string() << "</cachedir>\n"
        << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n</fontconfig>\n";

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string home = (root / "home").string();
    const std::string command = "FONTCONFIG_FILE='" + (root / "fonts.conf").string() + "' HOME='" + home +
                                "' XDG_CACHE_HOME='" + home + "/.cache' VI_JVM_OPTION='-Duser.home=" + home + "' '" +
                                self + "' --gtest_filter='TextRender.AntiAliasedFontGlyphs*' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    const int status = pclose(pipe);

    EXPECT_EQ(status, 0) << output.substr(output.size() > 4000 ? output.size() - 4000 : 0);
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output.substr(0, 2000);
    // The child's fontconfig started from nothing and built its cache.
    EXPECT_TRUE(fs::exists(root / "fontconfig") && !fs::is_empty(root / "fontconfig"));
    fs::remove_all(root);
}

}  // namespace
