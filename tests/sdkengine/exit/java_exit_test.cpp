// A plain Java host leaves with the engine running: by System.exit(0) and by
// returning from main.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exit_support.h"

namespace exittest {
namespace {

std::string LibraryDir() {
    const std::string lib = PRODUCT_LIBRARY;
    return lib.substr(0, lib.rfind('/'));
}

TEST(ExitHostTest, JavaHostLeavesCleanlyWithTheEngineRunning) {
    if (InChild()) GTEST_SKIP() << "a parent test";
    char root[] = "/tmp/exit_host_XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::vector<std::string> env;
    if (*SANITIZER_PRELOAD) {
        env.push_back(std::string("LD_PRELOAD=") + SANITIZER_PRELOAD);
        // The leak checker's tracer misreads the JVM's dynamic-TLS records.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":intercept_tls_get_addr=0");
    }
    for (const char* how : {"exit", "return"}) {
        SCOPED_TRACE(how);
        // timeout ends a hang (exit code 124) instead of the suite's limit.
        const ChildEnd end = RunChild({"/usr/bin/timeout", "120", JAVA_LAUNCHER, "-cp", EXIT_HOST_CLASS_PATH,
                                       "-Djava.library.path=" + LibraryDir(), "ExitHost", how, root},
                                      env);
        ExpectCleanEnd(end);
        EXPECT_NE(end.out.find("init true"), std::string::npos) << end.out;
        EXPECT_NE(end.out.find(std::string("leaving by ") + how), std::string::npos) << end.out;
        EXPECT_EQ(end.out.find("failed: "), std::string::npos) << end.out;
        // Loading started the two loops, listed by thread id.
        std::vector<std::pair<long, std::string>> loaded;
        for (const std::string& t : end.Tagged("loaded-thread")) {
            const size_t space = t.find(' ');
            loaded.emplace_back(std::atol(t.substr(0, space).c_str()), t.substr(space + 1));
        }
        std::sort(loaded.begin(), loaded.end());
        std::vector<std::string> names;
        for (const auto& t : loaded) names.push_back(t.second);
        EXPECT_EQ(names, (std::vector<std::string>{"NE-Map-DrawFPSC", "NE-ProbDiag"})) << end.out;
    }
    std::system((std::string("rm -rf '") + root + "'").c_str());
}

}  // namespace
}  // namespace exittest
