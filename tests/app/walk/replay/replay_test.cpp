// tools/walkreplay end to end: a synthetic plan (a left turn at 200 m, the
// destination at 400 m) against its golden file, the walk across Monaco
// planned online on the extract's ways, the signed online plan request, and
// the exits on bad input.
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/vitest/command.h"
#include "support/walkroute/walk_service.h"

namespace {

struct Outcome {
    int status = -1;
    std::vector<std::string> lines;  // stdout
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string part;
    while (std::getline(s, part, sep)) out.push_back(part);
    return out;
}

Outcome Replay(const std::vector<std::string>& args) {
    const std::string err = "/tmp/walkreplay_test_" + std::to_string(getpid()) + ".err";
    std::string cmd = Quote(WALKREPLAY_PATH);
    for (const std::string& a : args) cmd += " " + Quote(a);
    cmd += " 2>" + Quote(err) + "; echo \"exit=$?\"";
    Outcome r;
    for (const std::string& l : vitest::CommandLines(cmd)) {
        if (l.compare(0, 5, "exit=") == 0)
            r.status = std::atoi(l.c_str() + 5);
        else
            r.lines.push_back(l);
    }
    r.err = ReadFile(err);
    std::remove(err.c_str());
    return r;
}

struct Line {
    long m = -1;
    std::string kind, a, b;  // sign: picture, text; prompt: text
};

std::vector<Line> Parse(const std::vector<std::string>& lines) {
    std::vector<Line> out;
    for (const std::string& l : lines) {
        std::vector<std::string> f = Split(l, '\t');
        if (f.size() < 2) continue;
        Line x;
        x.m = std::atol(f[0].c_str());
        x.kind = f[1];
        if (f.size() > 2) x.a = f[2];
        if (f.size() > 3) x.b = f[3];
        out.push_back(x);
    }
    return out;
}

// walk.jsonl's objects (freed by the caller through Free).
std::vector<cJSON*> Jsonl(const std::string& path) {
    std::vector<cJSON*> out;
    for (const std::string& l : Split(ReadFile(path), '\n'))
        if (cJSON* j = cJSON_Parse(l.c_str())) out.push_back(j);
    return out;
}

void Free(std::vector<cJSON*>& v) {
    for (cJSON* j : v) cJSON_Delete(j);
    v.clear();
}

int Int(const cJSON* j, const char* key) {
    const cJSON* v = cJSON_GetObjectItem(j, key);
    return cJSON_IsNumber(v) ? v->valueint : -1;
}

std::string Str(const cJSON* j, const char* key) {
    const char* s = cJSON_GetStringValue(cJSON_GetObjectItem(j, key));
    return s ? s : "";
}

std::string FreshDir(const std::string& name) {
    const std::string dir = "/tmp/walkreplay_" + name + "_" + std::to_string(getpid());
    vitest::CommandOutput("rm -rf " + Quote(dir));
    return dir;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A sign shown again for the same guide point is never farther from it.
void ExpectSignDistancesShrink(const std::vector<cJSON*>& objs) {
    std::map<std::string, int> last;  // guide point -> last distance
    for (const cJSON* j : objs) {
        const cJSON* s = cJSON_GetObjectItem(j, "simpleMap");
        if (!s || Int(s, "updateType") == 3) continue;
        char* gp = cJSON_PrintUnformatted(cJSON_GetObjectItem(s, "gpPos"));
        const std::string key = std::string(gp ? gp : "") + Str(s, "picture");
        cJSON_free(gp);
        const int d = Int(s, "nDistance2GP");
        auto at = last.find(key);
        if (at != last.end()) EXPECT_LE(d, at->second) << "sign " << key << " at " << Int(j, "m") << " m";
        last[key] = d;
    }
}

}  // namespace

TEST(WalkReplaySynthetic, LeftTurnThenArrivalEqualsTheGolden) {
    const std::string out = FreshDir("synthetic");
    Outcome r = Replay({"--from", "Départ", "--to", "Arrivée", "--out", out, "--plan",
                    std::string(REPLAY_DATA_DIR) + "/synthetic.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Line> lines = Parse(r.lines);
    ASSERT_FALSE(lines.empty());

    // stdout: metres never go back; signs and prompts each in the golden's
    // order and wording; "arrived" last.
    long m = 0;
    std::vector<std::string> signs, prompts;
    for (const Line& l : lines) {
        EXPECT_GE(l.m, m) << l.kind << " " << l.a;
        m = l.m;
        if (l.kind == "sign") signs.push_back(l.a + "\t" + l.b);
        if (l.kind == "prompt") prompts.push_back(l.a);
    }
    EXPECT_EQ(lines.back().kind, "arrived");
    std::vector<std::string> goldenSigns, goldenPrompts;
    for (const std::string& g : Split(ReadFile(std::string(REPLAY_SOURCE_DIR) + "/synthetic_walk.golden"), '\n')) {
        if (g.compare(0, 5, "sign\t") == 0) goldenSigns.push_back(g.substr(5));
        if (g.compare(0, 7, "prompt\t") == 0) goldenPrompts.push_back(g.substr(7));
    }
    ASSERT_FALSE(goldenSigns.empty());
    EXPECT_EQ(signs, goldenSigns);
    EXPECT_EQ(prompts, goldenPrompts);

    // A prompt before the turn (200 m) and one at arrival.
    bool beforeTurn = false;
    for (const Line& l : lines)
        if (l.kind == "prompt" && l.m > 0 && l.m < 200) beforeTurn = true;
    EXPECT_TRUE(beforeTurn) << "a prompt on the way to the turn";
    const Line* lastPrompt = nullptr;
    for (const Line& l : lines)
        if (l.kind == "prompt") lastPrompt = &l;
    ASSERT_NE(lastPrompt, nullptr);
    EXPECT_GE(lastPrompt->m, lines.back().m - 30) << "the arrival prompt";
    EXPECT_NE(lastPrompt->a.find("目的地"), std::string::npos) << lastPrompt->a;

    // walk.jsonl: plan result, guidance start, left-turn signs nearing the
    // turn, arrival last among the status messages.
    std::vector<cJSON*> objs = Jsonl(out + "/walk.jsonl");
    ASSERT_FALSE(objs.empty());
    std::vector<std::string> order;
    int leftSigns = 0, lastLeft = -1, lastStatus = -1, finalSub = -1;
    for (const cJSON* j : objs) {
        const int id = Int(j, "id");
        if (id == 4099 && Int(j, "wParam") == 0) order.push_back("planned");
        if (id == 4098) {
            if (Int(j, "wParam") == 1 && Int(j, "lParam") == 0) order.push_back("started");
            lastStatus = id;
            finalSub = Int(j, "wParam");
        }
        const cJSON* s = cJSON_GetObjectItem(j, "simpleMap");
        if (s && Str(s, "picture") == "wn_turn_left.png" && Int(s, "updateType") != 3) {
            const int d = Int(s, "nDistance2GP");
            if (lastLeft >= 0) EXPECT_LE(d, lastLeft);
            lastLeft = d;
            ++leftSigns;
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"planned", "started"}));
    EXPECT_GT(leftSigns, 1) << "left-turn signs with their picture";
    EXPECT_EQ(lastStatus, 4098);
    EXPECT_GE(finalSub, 5);
    EXPECT_LE(finalSub, 7);
    std::vector<std::string> heard = Split(ReadFile(out + "/prompts.txt"), '\n');
    EXPECT_EQ(heard, prompts) << "prompts.txt holds what was heard";
    Free(objs);
    vitest::CommandOutput("rm -rf " + Quote(out));
}

// A host whose speech callback is slow hears each prompt at the fix it came
// at, the last one too: the replay waits for the prompt being spoken.
TEST(WalkReplaySynthetic, ASlowHostHearsEachPromptAtTheSameFixAndTheLastOne) {
    auto prompts = [](const char* ttsMs) {
        const std::string out = FreshDir(std::string("tts") + ttsMs);
        Outcome r = Replay({"--from", "Départ", "--to", "Arrivée", "--out", out, "--plan",
                            std::string(REPLAY_DATA_DIR) + "/synthetic.bin", "--tts-ms", ttsMs});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> heard;
        for (const Line& l : Parse(r.lines))
            if (l.kind == "prompt") heard.push_back(std::to_string(l.m) + " " + l.a);
        vitest::CommandOutput("rm -rf " + Quote(out));
        return heard;
    };
    const std::vector<std::string> quick = prompts("0");
    ASSERT_GE(quick.size(), 2u);
    EXPECT_EQ(prompts("150"), quick);
}

// The museum is mapped as an area: the walk ends at the walkable node
// nearest its centre.
TEST(WalkReplayMonaco, PlaceDArmesToTheOceanographicMuseum) {
    const std::string out = FreshDir("monaco");
    Outcome r = Replay({"--from", "Place d'Armes", "--to", "Musée Océanographique", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Line> lines = Parse(r.lines);
    long m = 0;
    int signs = 0, prompts = 0;
    std::map<std::string, int> pictures;
    std::string texts;
    for (const Line& l : lines) {
        EXPECT_GE(l.m, m) << l.kind << " " << l.a;
        m = l.m;
        if (l.kind == "sign") {
            ++signs;
            pictures[l.a]++;
            texts += l.b + "\n";
        }
        if (l.kind == "prompt") ++prompts;
    }
    EXPECT_GT(m, 500) << "about 800 m";
    EXPECT_LT(m, 1500);
    EXPECT_GE(signs, 3);
    EXPECT_GE(prompts, 3);
    EXPECT_EQ(lines.back().kind, "arrived");
    EXPECT_EQ(lines.back().m, m);
    // Turn pictures, and the street names of the plan in the sign texts.
    int turnPictures = 0;
    for (const auto& p : pictures)
        if (p.first.compare(0, 8, "wn_turn_") == 0) turnPictures += p.second;
    EXPECT_GT(turnPictures, 0);
    EXPECT_NE(texts.find("Rampe Major"), std::string::npos) << texts;

    std::vector<cJSON*> objs = Jsonl(out + "/walk.jsonl");
    ExpectSignDistancesShrink(objs);
    int finalSub = -1;
    for (const cJSON* j : objs)
        if (Int(j, "id") == 4098) finalSub = Int(j, "wParam");
    EXPECT_GE(finalSub, 5);
    EXPECT_LE(finalSub, 7);
    Free(objs);
    vitest::CommandOutput("rm -rf " + Quote(out));
}

// The walk of the acceptance, on a service started apart with its key: the
// ends come from /places, the route from one signed /phpui2/ plan request
// (no bare "/route" fetch), and the walk arrives.
TEST(WalkReplayOnline, MonacoToTheMuseumShopIsPlannedThroughOneSignedRequest) {
    const std::string bin = std::string(WALKREPLAY_PATH).substr(0, std::string(WALKREPLAY_PATH).rfind('/'));
    const std::string graph = "/tmp/walkreplay_graph_" + std::to_string(getpid()) + ".json";
    ASSERT_EQ(vitest::CommandOutput(Quote(bin + "/walkgraph") + " " +
                                    Quote(std::string(REPLAY_SOURCE_TREE) + "/data/osm/monaco.osm.pbf") + " " +
                                    Quote(graph) + " >/dev/null 2>&1; echo $?"),
              "0\n");
    const std::string log = "/tmp/walkreplay_online_" + std::to_string(getpid()) + ".log";
    walkroute::WalkService service({"--graph", graph, "--sign-key", "K"}, log);
    ASSERT_GT(service.Port(), 0);
    const std::string out = FreshDir("online");
    Outcome r = Replay({"--from", "Place d'Armes", "--to", "Boutique musée océanographie", "--service",
                        service.Base(), "--sign-key", "K", "--out", out});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Line> lines = Parse(r.lines);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().kind, "arrived");
    EXPECT_GT(lines.back().m, 500);
    EXPECT_LT(lines.back().m, 1500);
    std::vector<cJSON*> plans = service.Requests("walkplan");
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(Str(plans[0], "path"), "/phpui2/");
    EXPECT_EQ(Str(plans[0], "sign"), "ok");
    EXPECT_GT(Int(plans[0], "plan"), 0) << "a plan was served";
    Free(plans);
    const std::string logged = ReadFile(log);
    EXPECT_EQ(logged.find("\"/route\""), std::string::npos) << "no bare plan fetch";
    EXPECT_NE(logged.find("\"/places\""), std::string::npos);
    std::remove(graph.c_str());
    vitest::CommandOutput("rm -rf " + Quote(out));
}

// The request is signed under the key given: the service finds the
// signature good only for its own key; a walk planned under another key
// still goes (the service only logs), so the log tells them apart.
TEST(WalkReplayOnline, ThePlanRequestIsSignedUnderTheKeyGiven) {
    const struct {
        const char* key;
        const char* sign;
    } cases[] = {{"K", "ok"}, {"another key", "bad"}};
    walkroute::WalkService service({"--graph", std::string(REPLAY_SOURCE_DIR) + "/synthetic_graph.json", "--sign-key",
                                    "K"},
                                   "/tmp/walkreplay_sign_" + std::to_string(getpid()) + ".log");
    ASSERT_GT(service.Port(), 0);
    for (const auto& c : cases) {
        service.Mark();
        const std::string out = FreshDir("sign");
        Outcome r = Replay({"--from", "Départ", "--to", "Arrivée", "--service", service.Base(), "--sign-key", c.key,
                            "--out", out});
        EXPECT_EQ(r.status, 0) << c.key << ": " << r.err;
        std::vector<cJSON*> plans = service.Requests("walkplan");
        ASSERT_EQ(plans.size(), 1u) << c.key;
        EXPECT_EQ(Str(plans[0], "sign"), c.sign) << c.key;
        Free(plans);
        vitest::CommandOutput("rm -rf " + Quote(out));
    }
}

TEST(WalkReplayBadInput, UnknownPlaceExitsOneNamingItAndMakesNoDirectory) {
    walkroute::WalkService service({"--graph", std::string(REPLAY_SOURCE_DIR) + "/synthetic_graph.json"},
                                   "/tmp/walkreplay_places_" + std::to_string(getpid()) + ".log");
    ASSERT_GT(service.Port(), 0);
    const std::string out = FreshDir("unknown");
    Outcome r = Replay({"--from", "Départ", "--to", "Nowhere Square", "--out", out, "--service", service.Base()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Nowhere Square"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
    r = Replay({"--from", "Nowhere Square", "--to", "Arrivée", "--out", out, "--service", service.Base()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\"Nowhere Square\""), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
}

TEST(WalkReplayBadInput, AServiceThatNeverAnswersEndsInExitOne) {
    // Listens, never answers.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(fd, 8), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string base = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    const std::string out = FreshDir("silent");
    // The place look-up.
    Outcome r = Replay({"--from", "A", "--to", "B", "--out", out, "--service", base, "--timeout", "2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("place request"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
    close(fd);
}

// A stopped service fails the online plan request itself (a plan file skips
// the place look-up): exit 1 naming the request, no directory.
TEST(WalkReplayBadInput, AStoppedServiceFailsThePlanRequestWithExitOne) {
    std::string base;
    {
        walkroute::WalkService service({"--plan", std::string(REPLAY_DATA_DIR) + "/synthetic.bin"},
                                       "/tmp/walkreplay_stopped_" + std::to_string(getpid()) + ".log");
        ASSERT_GT(service.Port(), 0);
        base = service.Base();
    }
    const std::string out = FreshDir("stopped");
    Outcome r = Replay({"--from", "A", "--to", "B", "--out", out, "--service", base, "--plan",
                        std::string(REPLAY_DATA_DIR) + "/synthetic.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the plan request to " + base + " failed"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(out));
}

TEST(WalkReplayBadInput, UsageAndUnreadablePlanExitOne) {
    const struct {
        std::vector<std::string> args;
        const char* why;
    } cases[] = {
        {{}, "no arguments"},
        {{"--from", "A", "--to", "B"}, "no --out"},
        {{"--from", "A", "--out", "/tmp/x"}, "no --to"},
        {{"--from", "A", "--to", "B", "--out", "/tmp/x", "--speed", "3"}, "unknown option"},
        {{"--from", "A", "--to", "B", "--out", "/tmp/x", "--timeout", "0"}, "zero timeout"},
        {{"--from", "A", "--to", "B", "--out", "/tmp/x", "--sign-key", ""}, "empty signing key"},
        {{"--from", "A", "--to", "B", "--out", "/tmp/walkreplay_never", "--plan", "/nonexistent/plan.bin"},
         "unreadable plan"},
    };
    for (const auto& c : cases) {
        Outcome r = Replay(c.args);
        EXPECT_EQ(r.status, 1) << c.why;
        EXPECT_FALSE(r.err.empty()) << c.why;
    }
    EXPECT_FALSE(Exists("/tmp/walkreplay_never"));
}
