// The offline city manager's removal while the download client streams the
// same city on its HTTP thread: the records' mutex is never held across a
// call into the client, so the client's order (slot, then records) holds.
#include <gtest/gtest.h>

#include <string>

#include "app/map/basemap/offline/manager_support.h"

using namespace _tavmo_framework;

namespace {

class OfflineManagerThreads : public managertest::ManagerFixture {};

// A round takes about 25 ms here (three saves of the records, a request
// sent and cancelled): the rounds are kept to what a CI run affords.
constexpr int kRounds = 300;

TEST_F(OfflineManagerThreads, RemovingADownloadingCityWhileItsChunksArrive) {
    Serve(5);
    const int bytes = static_cast<int>(managertest::ReadFile(Path("service/5.dat")).size());
    Switch("chunk=512&pause_ms=1");
    Start();
    int removed = 0, streamed = 0;
    vitest::FinishOrExit("rounds of action 207 on a downloading city", 120000, [&] {
        for (int round = 0; round < kRounds; ++round) {
            Put(Downloading(5, "city5", bytes));
            ASSERT_EQ(1, Act(204, 5));
            // Every 10th round waits for the first chunk before removing.
            if (round % 10 == 0 && vitest::WaitFor([&] { return Record(5).local.ratio > 0; }, 2000)) ++streamed;
            if (Act(207, 5) == 1) ++removed;
        }
    });
    EXPECT_EQ(kRounds, removed);
    EXPECT_GT(streamed, 0);
    EXPECT_FALSE(Has(5));
}

}  // namespace
