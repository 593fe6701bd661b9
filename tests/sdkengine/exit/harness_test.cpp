// The product loaded by a program without the engine: what it registers for
// exit at load, in which order the teardowns run, and what is left after.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exit_support.h"

namespace exittest {
namespace {

// The library's first registrations at load, in order (their objects).
// The route overlay's "mRouteBundle" follows the registry lock once it lands.
const char* const kLeadingObjects[] = {
    "CVComServer::m_mutex",
};

struct Registered {
    int index = -1;
    std::string object, function;
};

std::vector<Registered> Registrations(const ChildEnd& end) {
    std::vector<Registered> regs;
    for (const std::string& line : end.Tagged("reg")) {
        Registered r;
        const size_t space = line.find(' '), bar = line.find(" | ");
        r.index = std::atoi(line.substr(0, space).c_str());
        r.object = line.substr(space + 1, bar - space - 1);
        r.function = bar == std::string::npos ? "" : line.substr(bar + 3);
        regs.push_back(r);
    }
    return regs;
}

TEST(ExitHarnessTest, TeardownsRunInReverseOfLoadWithTheRegistryLockLast) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"exit after dlopen", {}},
        {"exit after dlclose", {"dlclose"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {EXIT_HARNESS, PRODUCT_LIBRARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ChildEnd end = RunChild(argv);
        ExpectCleanEnd(end);

        const std::vector<Registered> regs = Registrations(end);
        ASSERT_GE(regs.size(), std::size(kLeadingObjects)) << end.out;
        for (size_t i = 0; i < std::size(kLeadingObjects); ++i) {
            EXPECT_EQ(regs[i].index, static_cast<int>(i));
            EXPECT_EQ(regs[i].object, kLeadingObjects[i]) << end.out;
        }
        for (const Registered& r : regs) {
            EXPECT_EQ(r.object.find("ZVDBMemoryPool"), std::string::npos) << r.object;
            EXPECT_EQ(r.function.find("ZVDBMemoryPool"), std::string::npos) << r.function;
        }

        // Every registration runs once, in exactly the reverse order.
        std::vector<int> runs;
        for (const std::string& r : end.Tagged("run")) runs.push_back(std::atoi(r.c_str()));
        std::vector<int> reversed;
        for (size_t i = regs.size(); i-- > 0;) reversed.push_back(regs[i].index);
        EXPECT_EQ(runs, reversed) << end.out;
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs.back(), 0);

        EXPECT_TRUE(end.Tagged("left").empty()) << end.out;
        ASSERT_FALSE(end.lines.empty());
        EXPECT_EQ(end.lines.back(), "end") << end.out;

        // dlclose unmaps nothing and runs no teardown: they all come at exit.
        if (!c.args.empty()) {
            const auto closed = std::find(end.lines.begin(), end.lines.end(), "dlclose 0");
            ASSERT_NE(closed, end.lines.end()) << end.out;
            const auto firstRun = std::find_if(end.lines.begin(), end.lines.end(),
                                               [](const std::string& l) { return l.rfind("run ", 0) == 0; });
            EXPECT_GT(firstRun, closed) << end.out;
        }
    }
}

}  // namespace
}  // namespace exittest
