// Route overlay text and the routes remembered per car.
#include <gtest/gtest.h>

#include <string>

#include "jni/RouteOverlay.h"
#include "layer_support.h"

namespace sdktest {
namespace {

using tavmo_map::jni::ParseITSRouteOverlay;

struct Parsed {
    int answer;
    std::string result;
};

Parsed Parse(const std::string& json, const CVBundle& before = CVBundle()) {
    CVBundle result = before;
    CVString text(json.c_str());
    const int answer = ParseITSRouteOverlay(result, text);
    return {answer, Describe(result)};
}

TEST(RouteOverlay, RoutesAreRememberedPerCarAndReusedWithoutTraffic) {
    const std::string routes = "[{\"r\":1},{\"r\":2}]";
    const std::string traffic = ",\"traffic\":{\"legs\":[],\"routes\":" + routes + "}";
    const std::string described = "routes=[{r=1},{r=2}]";
    struct Case {
        const char* what;
        std::string json;
        int answer;
        std::string result;
    };
    const Case cases[] = {
        {"car 42 with traffic", "{\"idenMcar\":1,\"mcar\":{\"id\":42}" + traffic + "}", 1,
         "{mcar={id=42}," + described + "}"},
        {"car 42 without traffic: reused", "{\"idenMcar\":1,\"mcar\":{\"id\":42}}", 1,
         "{mcar={id=42}," + described + "}"},
        {"traffic without legs: reused", "{\"idenMcar\":1,\"mcar\":{\"id\":42},\"traffic\":{\"routes\":[]}}", 1,
         "{mcar={id=42}," + described + "}"},
        {"car 7 never had routes", "{\"idenMcar\":1,\"mcar\":{\"id\":7}}", 0, "{}"},
        {"no car: key 1, none yet", "{\"idenMcar\":0}", 0, "{}"},
        {"no car with traffic", "{\"idenMcar\":0,\"traffic\":{\"legs\":1,\"routes\":{\"k\":\"one\"}}}", 1,
         "{routes={k=\"one\"}}"},
        {"no car again: key 1", "{}", 1, "{routes={k=\"one\"}}"},
        {"car 42 still has its own", "{\"idenMcar\":1,\"mcar\":{\"id\":42}}", 1, "{mcar={id=42}," + described + "}"},
        {"idenMcar 1 without mcar", "{\"idenMcar\":1" + traffic + "}", 0, "{}"},
        {"bad text", "{", 0, "{}"},
        {"no object", "[1]", 0, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = Parse(c.json);
        EXPECT_EQ(p.answer, c.answer);
        EXPECT_EQ(p.result, c.result);
    }
}

TEST(RouteOverlay, ARefusedTextLeavesTheResultAndTheCacheAsTheyWere) {
    CVBundle before;
    before.SetInt(CVString("kept"), 5);
    ASSERT_EQ(Parse("{\"idenMcar\":1,\"mcar\":{\"id\":900},\"traffic\":{\"legs\":[],\"routes\":[{\"r\":9}]}}").answer,
              1);
    for (const char* bad : {"{", "{\"idenMcar\":1,\"mcar\":{\"id\":901}}", "{\"idenMcar\":1}"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Parse(bad, before).result, "{kept=5}");
    }
    EXPECT_EQ(Parse("{\"idenMcar\":1,\"mcar\":{\"id\":900}}").result, "{mcar={id=900},routes=[{r=9}]}");
}

TEST(RouteOverlay, TheRememberedCarsAreBounded) {
    auto withRoutes = [](int id) {
        return "{\"idenMcar\":1,\"mcar\":{\"id\":" + std::to_string(id) +
               "},\"traffic\":{\"legs\":[],\"routes\":[{\"r\":" + std::to_string(id) + "}]}}";
    };
    auto without = [](int id) { return "{\"idenMcar\":1,\"mcar\":{\"id\":" + std::to_string(id) + "}}"; };
    for (int id = 5000; id < 5000 + 2 * tavmo_map::jni::kMaxOverlayRoutes; ++id) ASSERT_EQ(Parse(withRoutes(id)).answer, 1);
    // The newest are kept, the oldest went.
    EXPECT_EQ(Parse(without(5000 + 2 * tavmo_map::jni::kMaxOverlayRoutes - 1)).answer, 1);
    EXPECT_EQ(Parse(without(5000)).answer, 0);
}

}  // namespace
}  // namespace sdktest
