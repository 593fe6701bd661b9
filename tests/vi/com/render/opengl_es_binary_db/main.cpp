// The program-binary database across starts of the library. The cache status
// is per process, so every start is this program run again as a helper:
//
//   test_..._opengl_es_binary_db --cache-run FOLDER STEP...
//
// The helper sets the folder, builds a render engine on a GL surface and
// prints "key=value" lines: the status, how the programs were built, then
// for each step: "1" or "2" sends message 39 with that first argument,
// "wait" draws frames on the surface until the writer finished.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMsg.h"

using namespace _tavmo_vi;
namespace journal = vitest::gl;
namespace fs = std::filesystem;

namespace {

std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

// Clears the surface to a colour and reads one pixel back.
bool DrawsFrame(RenderEngine& engine, int r) {
    auto render = engine.getRender();
    render->beginFrame(eClearAll, static_cast<unsigned>(r) | 0xFF000000u, 1.0f, 0);
    render->endFrame();
    uint8_t px[4] = {};
    render->getFrameBuffer(4, 4, 1, 1, px);
    return px[0] == r && px[3] == 255;
}

int CacheRun(int argc, char** argv) {
    vi_map::CVMsg::GlobalInit();
    ShaderCacheHelper::SetStrDbPath(CVString(argv[2]));
    host::GlSurface surface;
    std::string error;
    if (!surface.Create(64, 64, &error)) {
        printf("error=%s\n", error.c_str());
        return 1;
    }
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &formats);
    printf("binary_formats=%d\n", formats);
    journal::StartRecording();
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, 64, 64);
    const auto calls = journal::StopRecording();
    if (!engine) return 1;
    GLShaderCacheHelper* cache = GLShaderCacheHelper::GetInstance();
    printf("status=%d\n", cache->GetShaderStatus());
    printf("database=%s\n", Ascii(ShaderCacheHelper::DatabasePath()).c_str());
    printf("binary_loads=%d\n",
           journal::Count(calls, "glProgramBinary") + journal::Count(calls, "glProgramBinaryOES"));
    printf("links=%d\n", journal::Count(calls, "glLinkProgram"));
    auto* shaders = static_cast<GLRenderEngine*>(engine.get())->getShaderCache();
    int linked = 0;
    for (int type = 0; type < kShaderTypeCount; ++type) linked += shaders->getShader(type)->isLinked() ? 1 : 0;
    printf("linked=%d\n", linked);
    int sends = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "wait") {
            int frames = 0;
            bool drew = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (cache->IsGenerating() && std::chrono::steady_clock::now() < until) {
                drew = DrawsFrame(*engine, 10 + frames % 200) && drew;
                ++frames;
            }
            printf("generating=%d\nframes_while_writing=%d\ndrew=%d\n", cache->IsGenerating() ? 1 : 0, frames,
                   drew && DrawsFrame(*engine, 250) ? 1 : 0);
        } else {
            const bool handled = vi_map::CVMsg::SendMessage(39, static_cast<unsigned>(std::stoi(step)), 0);
            printf("send%d_handled=%d\n", ++sends, handled ? 1 : 0);
        }
    }
    engine.reset();
    surface.Destroy();
    fflush(stdout);
    return 0;
}

std::string Sqlite(const fs::path& db, const std::string& sql) {
    std::string out;
    const std::string command = "sqlite3 '" + db.string() + "' \"" + sql + "\" 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Runs this program as a helper with Mesa's shader disk cache on, in a
// folder of the test: the driver offers program binaries only with it.
std::map<std::string, std::string> RunHelper(const fs::path& mesaCache, const std::string& folder,
                                       const std::string& steps) {
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::map<std::string, std::string> out;
    if (n <= 0) return out;
    const std::string command = "MESA_SHADER_CACHE_DISABLE=false MESA_SHADER_CACHE_DIR='" + mesaCache.string() +
                                "' " + std::string(self) + " --cache-run '" + folder + "' " + steps + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const size_t eq = text.find('=');
        if (eq != std::string::npos && eq > 0 && text.find(' ') > eq) {
            out[text.substr(0, eq)] = text.substr(eq + 1);
        } else {
            out["output"] += text + "\n";
        }
    }
    out["exit"] = std::to_string(pclose(pipe));
    return out;
}

class ProgramBinaryDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("shader_db_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // Backslashes and no trailing separator.
        written = root.string();
        for (char& c : written) c = c == '/' ? '\\' : c;
        db = root / "shader" / "shaderdb.sdb";
    }
    void TearDown() override { fs::remove_all(root); }

    std::map<std::string, std::string> StartLibrary(const std::string& folder, const std::string& steps = "") {
        return RunHelper(root / "mesa", folder, steps);
    }

    fs::path root, db;
    std::string written;
};

TEST_F(ProgramBinaryDatabase, GeneratedOnceThenLoadedAtTheNextStart) {
    auto first = StartLibrary(written, "1 2 wait 2 wait");
    ASSERT_EQ(first["exit"], "0") << first["output"];
    ASSERT_NE(first["binary_formats"], "0") << "the driver offers no program-binary format: Mesa's shader disk cache "
                                               "is off or cannot write "
                                            << (root / "mesa").string();
    EXPECT_EQ(first["database"], root.string() + "/shader/shaderdb.sdb");
    EXPECT_EQ(first["status"], "1");
    EXPECT_EQ(first["binary_loads"], "0");
    EXPECT_EQ(first["links"], "23");
    EXPECT_EQ(first["send1_handled"], "0") << "argument 1 starts nothing";
    EXPECT_EQ(first["send2_handled"], "1") << "argument 2 starts the writer";
    EXPECT_EQ(first["send3_handled"], "0") << "a second message 39 finds no observer";
    EXPECT_EQ(first["generating"], "0");
    EXPECT_EQ(first["drew"], "1") << "the host's surface draws while and after the worker writes";
    ASSERT_TRUE(fs::exists(db));
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM db_cache_shader"), "24");
    EXPECT_EQ(Sqlite(db, "SELECT length(value), format FROM db_cache_shader WHERE key = 'shaderMd5'"), "33|0");
    EXPECT_EQ(Sqlite(db, "SELECT count(*) FROM db_cache_shader WHERE length(value) > 0 AND format != 0"), "23");
    EXPECT_EQ(Sqlite(db, ".schema"),
              "CREATE TABLE db_cache_shader (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `key` varchar(30), "
              "`value` blob , `format` INTEGER(30));\n"
              "CREATE TABLE sqlite_sequence(name,seq);\n"
              "CREATE INDEX db_cache_shader_idx_key ON db_cache_shader( key );");

    auto second = StartLibrary(written, "2");
    ASSERT_EQ(second["exit"], "0") << second["output"];
    EXPECT_EQ(second["status"], "0");
    EXPECT_EQ(second["binary_loads"], "23");
    EXPECT_EQ(second["links"], "0");
    EXPECT_EQ(second["linked"], "23");
    EXPECT_EQ(second["send1_handled"], "0") << "a ready cache does not listen";
    ASSERT_TRUE(fs::exists(db));
    const fs::path good = root / "good.sdb";
    fs::copy_file(db, good);

    // A stored binary the driver rejects: that type and every later one come
    // from sources, and the files go.
    const std::string key = GetShaderValue(5, 2);
    Sqlite(db, "UPDATE db_cache_shader SET value = zeroblob(64) WHERE key = '" + key + "'");
    auto third = StartLibrary(written);
    ASSERT_EQ(third["exit"], "0") << third["output"];
    EXPECT_EQ(third["status"], "0");
    EXPECT_EQ(third["binary_loads"], "6");
    EXPECT_EQ(third["links"], "18");
    EXPECT_EQ(third["linked"], "23");
    EXPECT_FALSE(fs::exists(db));

    // Stale or incomplete data: unusable at start, files removed.
    struct Case {
        const char* what;
        const char* sql;
    } cases[] = {
        {"no digest row", "DELETE FROM db_cache_shader WHERE key = 'shaderMd5'"},
        {"other digest", "UPDATE db_cache_shader SET value = CAST('0123456789abcdef0123456789abcdef' AS BLOB) || "
                         "zeroblob(1) WHERE key = 'shaderMd5'"},
        {"empty value", "UPDATE db_cache_shader SET value = zeroblob(0) WHERE id = 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(good, db, fs::copy_options::overwrite_existing);
        Sqlite(db, c.sql);
        auto run = StartLibrary(written);
        ASSERT_EQ(run["exit"], "0") << run["output"];
        EXPECT_EQ(run["status"], "2");
        EXPECT_EQ(run["links"], "23");
        EXPECT_FALSE(fs::exists(db));
    }
}

TEST_F(ProgramBinaryDatabase, WithoutFolderNothingIsTouched) {
    auto run = StartLibrary("", "2");
    ASSERT_EQ(run["exit"], "0") << run["output"];
    EXPECT_EQ(run["status"], "2");
    EXPECT_EQ(run["links"], "23");
    EXPECT_EQ(run["send1_handled"], "0");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--cache-run") return CacheRun(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
