// Label masker: a frame of labels (1-3 rectangles of 20-240 px over a
// 1080 x 1920 view, priorities 0-99, 10% forced, 10% refusing their own
// owner) emplaced into CLableMasker beside the plain walk over the list on
// the same stream; placements are checked equal before timing.
// The LabelMaskerReordered rows send the same labels in a new order each
// frame (eight orders in turn), so that no frame repeats back to back: a
// frame sent again and again lets the branch predictor learn a small one.
// Budget: a frame of 5,000 labels in under 2 ms (budget_us, scaled by the
// labels for the other sizes), and the cost per label (per_label_us) at
// 20,000 within twice that at 1,000.
#include <benchmark/benchmark.h>

#include <memory>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "support/masker/label_walk.h"

namespace {

struct Label {
    CVString key;
    std::string narrowKey;
    std::vector<CVRect> rects;
    CVArray<CVRect> array;
    unsigned priority;
    int margin;
    int owner;  // -1 none
    unsigned flags;
};

std::vector<Label> Frame(int n) {
    std::mt19937 rng(static_cast<unsigned>(n));
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Label> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Label& l = out[static_cast<size_t>(i)];
        l.narrowKey = "poi" + std::to_string(i);
        l.key = CVString(l.narrowKey.c_str());
        const int count = pick(1, 3);
        const int x = pick(0, 1080), y = pick(0, 1920);
        for (int r = 0; r < count; ++r) {
            const int w = pick(20, 240), h = pick(20, 240);
            const int rx = x + pick(-20, 20), ry = y + r * 30;
            l.rects.emplace_back(rx - w / 2, ry - h / 2, rx + w / 2, ry + h / 2);
            l.array.Add(l.rects.back());
        }
        l.priority = static_cast<unsigned>(pick(0, 99));
        l.margin = pick(0, 1);
        l.owner = pick(-1, 7);
        const int kind = pick(0, 9);
        l.flags = kind == 0 ? 4u : (kind == 1 ? 16u : 0u);
    }
    return out;
}

// Owners of the timed runs only count their defeats; a quarter decline.
class CountingOwner : public CMapPoiOwner {
public:
    explicit CountingOwner(bool accept) : accept(accept) {}
    int PkDefeat(CLableMasker*, const CVString&, int) override {
        ++defeats;
        return accept ? 1 : 0;
    }
    bool accept;
    long defeats = 0;
};

template <class Owner>
struct OwnersOf {
    OwnersOf() {
        for (int i = 0; i < 8; ++i) list.push_back(std::make_unique<Owner>(i % 4 != 0));
    }
    CMapPoiOwner* Get(int i) { return i < 0 ? nullptr : list[static_cast<size_t>(i)].get(); }
    std::vector<std::unique_ptr<Owner>> list;
};
using Owners = OwnersOf<CountingOwner>;
using Recording = OwnersOf<label_walk::RecordingOwner>;

// The frame in kOrders orders, the first as generated; each copy is made
// label by label in its own order, so its memory runs in that order too.
constexpr size_t kOrders = 8;
std::vector<std::vector<Label>> Reordered(const std::vector<Label>& frame) {
    std::vector<std::vector<Label>> out(1, frame);
    std::vector<size_t> order(frame.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::mt19937 rng(static_cast<unsigned>(frame.size()) + 1);
    while (out.size() < kOrders) {
        std::shuffle(order.begin(), order.end(), rng);
        out.emplace_back();
        out.back().reserve(frame.size());
        for (size_t i : order) out.back().push_back(frame[i]);
    }
    return out;
}

template <class O>
std::vector<int> RunOurs(const std::vector<Label>& frame, CLableMasker& masker, O& owners) {
    std::vector<int> placed;
    placed.reserve(frame.size());
    masker.Clear();
    for (const Label& l : frame)
        placed.push_back(masker.Emplace(l.key, l.array, l.priority, l.margin, owners.Get(l.owner), l.flags, 0));
    return placed;
}

template <class O>
std::vector<int> RunPeer(const std::vector<Label>& frame, label_walk::LabelWalk& walk, O& owners) {
    std::vector<int> placed;
    placed.reserve(frame.size());
    walk.list.clear();
    for (const Label& l : frame)
        placed.push_back(walk.Emplace(l.narrowKey, l.rects, l.priority, l.margin, owners.Get(l.owner), l.flags));
    return placed;
}

bool SamePlacements(const std::vector<Label>& frame) {
    CLableMasker masker;
    label_walk::LabelWalk walk;
    Recording a, b;
    if (RunOurs(frame, masker, a) != RunPeer(frame, walk, b)) return false;
    for (size_t i = 0; i < a.list.size(); ++i)
        if (a.list[i]->defeats != b.list[i]->defeats) return false;
    return masker.Results().size() == walk.list.size();
}

// Items per frame, the frame's budget and the time per label.
void Budget(benchmark::State& state) {
    const auto labels = static_cast<double>(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["budget_us"] = 2000.0 * labels / 5000.0;
    state.counters["per_label_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * labels * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LabelMasker_Ours(benchmark::State& state) {
    const auto frame = Frame(static_cast<int>(state.range(0)));
    if (!SamePlacements(frame)) {
        state.SkipWithError("placements differ from the walk");
        return;
    }
    CLableMasker masker;
    Owners owners;
    for (auto _ : state) benchmark::DoNotOptimize(RunOurs(frame, masker, owners));
    Budget(state);
}

void BM_LabelMasker_Peer(benchmark::State& state) {
    const auto frame = Frame(static_cast<int>(state.range(0)));
    label_walk::LabelWalk walk;
    Owners owners;
    for (auto _ : state) benchmark::DoNotOptimize(RunPeer(frame, walk, owners));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LabelMaskerReordered_Ours(benchmark::State& state) {
    const auto frames = Reordered(Frame(static_cast<int>(state.range(0))));
    for (const auto& frame : frames)
        if (!SamePlacements(frame)) {
            state.SkipWithError("placements differ from the walk");
            return;
        }
    CLableMasker masker;
    Owners owners;
    size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(RunOurs(frames[next++ % kOrders], masker, owners));
    Budget(state);
}

void BM_LabelMaskerReordered_Peer(benchmark::State& state) {
    const auto frames = Reordered(Frame(static_cast<int>(state.range(0))));
    label_walk::LabelWalk walk;
    Owners owners;
    size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(RunPeer(frames[next++ % kOrders], walk, owners));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_LabelMasker_Ours)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelMasker_Peer)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelMaskerReordered_Ours)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelMaskerReordered_Peer)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
