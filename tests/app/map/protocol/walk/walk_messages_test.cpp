#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/walk_pano_message.h"
#include "app/map/protocol/walk_plan_message.h"
#include "app/map/protocol/wire.h"

using namespace _tavmo_vi;

namespace {

std::string Text(const pb_callback_s& slot) { return slot.arg ? static_cast<const char*>(slot.arg) : "<null>"; }

template <class List>
std::vector<long long> Values(const pb_callback_s& slot) {
    std::vector<long long> out;
    if (const List* list = static_cast<const List*>(slot.arg)) {
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(static_cast<long long>(list->GetAt(i)));
    }
    return out;
}

std::vector<double> Doubles(const pb_callback_s& slot) {
    std::vector<double> out;
    if (const CVPbDoubleArray* list = static_cast<const CVPbDoubleArray*>(slot.arg)) {
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    }
    return out;
}

template <class Rec>
const CVArray<Rec, Rec&>& List(const pb_callback_s& slot) {
    static const CVArray<Rec, Rec&> empty;
    return slot.arg ? *static_cast<const CVArray<Rec, Rec&>*>(slot.arg) : empty;
}

uint64_t Zig(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }

std::string Fixed64(uint32_t field, double v) {
    std::string out;
    wire::Tag(out, field, 1);
    uint64_t bits;
    memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(bits >> (8 * i)));
    return out;
}

// A plan with one route carrying only its identifier.
std::string PlanWithRouteId(const std::string& id) { return wire::LenField(1, wire::LenField(7, id)); }

// A plan whose first step holds the given step bytes.
std::string PlanWithStep(const std::string& step) {
    return wire::LenField(1, wire::LenField(1, wire::LenField(10, step)));
}

std::string Framed(const std::vector<std::string>& parts, bool digest) {
    std::string payload, head;
    for (const std::string& p : parts) {
        std::string d = wire::VarintField(1, payload.size()) + wire::VarintField(2, p.size()) + wire::LenField(3, "P");
        head += wire::LenField(3, d);
        payload += p;
    }
    if (digest) {
        char text[33];
        ReplyDigestText(payload.data(), static_cast<int>(payload.size()), text);
        head = wire::LenField(1, text) + head;
    }
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    return out + head + payload;
}

struct Plan {
    _WalkPlan rec;
    Plan() { memset(&rec, 0, sizeof(rec)); }
    ~Plan() { nanopb_release_walk_plan(&rec); }
    int Decode(std::string bytes) { return nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &rec); }
    const _WalkPlan_Routes_Legs_Steps& FirstStep() const {
        return List<_WalkPlan_Routes_Legs_Steps>(
            List<_WalkPlan_Routes_Legs>(List<_WalkPlan_Routes>(rec.routes)[0].legs)[0].steps)[0];
    }
};

struct Pano {
    _WalkPano rec;
    _nano_Result result;
    Pano() {
        memset(&rec, 0, sizeof(rec));
        memset(&result, 0, sizeof(result));
    }
    ~Pano() { nanopb_release_walk_pano(&rec); }
};

class WalkPlanMessages : public CVMemLeakCheck {};
class WalkPanoMessages : public CVMemLeakCheck {};

TEST_F(WalkPlanMessages, FixtureDecodesEveryFamily) {
    Plan plan;
    ASSERT_EQ(plan.Decode(LoadFixture("walkplan.bin")), 1);
    const auto& step = plan.FirstStep();
    EXPECT_EQ(Values<CVPbIntArray>(step.shape), (std::vector<long long>{0, 0, 0, 0, 0, 100000, 200000, 100, -100}));
    EXPECT_EQ(Values<CVPbUIntArray>(step.facility), (std::vector<long long>{7, 4294967295LL}));
    ASSERT_EQ(List<_WalkPlan_Routes_Legs_Steps_Links>(step.links).GetSize(), 2);
    const auto& v2 = List<_WalkPlan_Routes_Legs_Steps_DetailGuideInfoV2>(step.guide_v2)[0];
    const CVPbStringArray* templates = static_cast<const CVPbStringArray*>(v2.templates.arg);
    ASSERT_NE(templates, nullptr);
    ASSERT_EQ(templates->GetSize(), 3);
    EXPECT_STREQ(templates->GetAt(2), "R");
    const auto& leg = List<_WalkPlan_Routes_Legs>(List<_WalkPlan_Routes>(plan.rec.routes)[0].legs)[0];
    EXPECT_TRUE(leg.has_leg_linked && leg.leg_linked.has_prev && leg.leg_linked.next == 1);
    EXPECT_EQ(Text(plan.rec.option.session_id), "s-42");

    const auto& navis = List<_IndoorNavi>(plan.rec.indoor_navi);
    ASSERT_EQ(navis.GetSize(), 2);
    const auto& indoorStep = List<_IndoorNavi_Routes_Legs_Steps>(
        List<_IndoorNavi_Routes_Legs>(List<_IndoorNavi_Routes>(navis[0].routes)[0].legs)[0].steps)[0];
    EXPECT_EQ(Doubles(indoorStep.shape), (std::vector<double>{9, 8, 7, 6, 5, 100.25, 200.5, -0.25, 0.5}));
    EXPECT_EQ(Text(indoorStep.floor), "F1");
    EXPECT_EQ(List<_IndoorNavi_Routes>(navis[1].routes).GetSize(), 2);

    nanopb_release_walk_plan(&plan.rec);
    EXPECT_EQ(plan.rec.routes.arg, nullptr);
    EXPECT_EQ(plan.rec.indoor_navi.arg, nullptr);
    nanopb_release_walk_plan(&plan.rec);  // twice: harmless
    nanopb_release_walk_plan(nullptr);
}

TEST_F(WalkPlanMessages, PackedAndUnpackedIntegersGiveOneList) {
    const std::vector<int64_t> shape = {0, 0, 0, 0, 0, 100000, -200000, 100, -100};
    std::vector<uint64_t> zig;
    for (int64_t v : shape) zig.push_back(Zig(v));
    Plan packed, unpacked;
    ASSERT_EQ(packed.Decode(PlanWithStep(wire::Packed(1, zig) + wire::Packed(19, {5, 0xFFFFFFFFFFFFFFFFull}))), 1);
    ASSERT_EQ(unpacked.Decode(PlanWithStep(wire::Unpacked(1, zig) + wire::Unpacked(19, {5, 0xFFFFFFFFFFFFFFFFull}))),
              1);
    const std::vector<long long> expected(shape.begin(), shape.end());
    EXPECT_EQ(Values<CVPbIntArray>(packed.FirstStep().shape), expected);
    EXPECT_EQ(Values<CVPbIntArray>(unpacked.FirstStep().shape), expected);
    EXPECT_EQ(Values<CVPbUIntArray>(packed.FirstStep().facility), (std::vector<long long>{5, 4294967295LL}));
    EXPECT_EQ(Values<CVPbUIntArray>(unpacked.FirstStep().facility), Values<CVPbUIntArray>(packed.FirstStep().facility));

    // Packed runs and single values of one field append in order; a long run
    // outgrows the list's first room; a value cut at the end of its run fails.
    const std::vector<uint64_t> many(5000, Zig(-3));
    Plan mixed;
    ASSERT_EQ(mixed.Decode(PlanWithStep(wire::Packed(1, {zig[0], zig[5]}) + wire::Unpacked(1, {zig[6]}) +
                                        wire::Packed(1, many))),
              1);
    const std::vector<long long> got = Values<CVPbIntArray>(mixed.FirstStep().shape);
    ASSERT_EQ(got.size(), 5003u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 100000);
    EXPECT_EQ(got[2], -200000);
    EXPECT_EQ(got[3], -3);
    EXPECT_EQ(got[5002], -3);
    Plan cut;
    EXPECT_EQ(cut.Decode(PlanWithStep(wire::LenField(1, std::string("\x02\x80", 2)))), 0);

    // Indoor doubles: packed and one per tag.
    std::string packedDoubles;
    for (double v : {1.5, -2.25}) {
        std::string one = Fixed64(1, v);
        packedDoubles += one.substr(1);
    }
    auto indoorPlan = [](const std::string& legStart) {
        return wire::LenField(5, wire::LenField(2, wire::LenField(3, legStart)));
    };
    Plan a, b;
    ASSERT_EQ(a.Decode(indoorPlan(wire::LenField(1, packedDoubles))), 1);
    ASSERT_EQ(b.Decode(indoorPlan(Fixed64(1, 1.5) + Fixed64(1, -2.25))), 1);
    for (Plan* p : {&a, &b}) {
        const auto& leg = List<_IndoorNavi_Routes_Legs>(
            List<_IndoorNavi_Routes>(List<_IndoorNavi>(p->rec.indoor_navi)[0].routes)[0].legs)[0];
        EXPECT_EQ(Doubles(leg.start), (std::vector<double>{1.5, -2.25}));
    }
}

TEST_F(WalkPlanMessages, EmptyElementsFailTheWholePlanAndReleaseClean) {
    const std::string fine = wire::LenField(4, "Road");
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero-length routes element", wire::LenField(1, "")},
        {"zero-length step after a good one", PlanWithStep(fine) + wire::LenField(1, wire::LenField(1, ""))},
        {"empty packed shape", PlanWithStep(fine + wire::LenField(1, ""))},
        {"empty string list element",
         PlanWithStep(fine + wire::LenField(25, wire::LenField(3, "P") + wire::LenField(3, "")))},
        {"zero-length option end", wire::LenField(3, wire::LenField(5, ""))},
        {"zero-length indoor navi", wire::LenField(5, "")},
        {"empty indoor double list",
         wire::LenField(5, wire::LenField(2, wire::LenField(3, wire::LenField(5, wire::LenField(8, "")))))},
        {"truncated", PlanWithStep(fine).substr(0, 5)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan plan;
        EXPECT_EQ(plan.Decode(c.bytes), 0);
    }
    Plan plan;
    EXPECT_EQ(nanopb_decode_walk_plan(nullptr, 4, &plan.rec), 0);
    std::string one = "\x08\x01";
    EXPECT_EQ(nanopb_decode_walk_plan(&one[0], 0, &plan.rec), 0);
    EXPECT_EQ(nanopb_decode_walk_plan(&one[0], 2, nullptr), 0);
}

TEST_F(WalkPlanMessages, FramedRepliesKeepTheLastPlan) {
    Plan plan;
    std::string three = Framed({PlanWithRouteId("first"), PlanWithRouteId("second"), PlanWithRouteId("third")}, false);
    ASSERT_EQ(nanopb_unwrap_walk_plan(three.data(), static_cast<int>(three.size()), 1, &plan.rec), 1);
    ASSERT_EQ(List<_WalkPlan_Routes>(plan.rec.routes).GetSize(), 1);
    EXPECT_EQ(Text(List<_WalkPlan_Routes>(plan.rec.routes)[0].route_id), "third");

    const std::string bare = PlanWithRouteId("bare");
    ASSERT_EQ(nanopb_unwrap_walk_plan(bare.data(), static_cast<int>(bare.size()), 0, &plan.rec), 1);
    EXPECT_EQ(Text(List<_WalkPlan_Routes>(plan.rec.routes)[0].route_id), "bare");

    std::string badSecond = Framed({PlanWithRouteId("first"), wire::LenField(1, ""), PlanWithRouteId("third")}, false);
    std::string topBit = three;
    topBit[0] = static_cast<char>(0x80);
    std::string zeroHead = three;
    zeroHead[0] = zeroHead[1] = zeroHead[2] = zeroHead[3] = 0;
    for (const std::string& reply : {badSecond, topBit, zeroHead, Framed({}, false), three.substr(0, 3)}) {
        EXPECT_EQ(nanopb_unwrap_walk_plan(reply.data(), static_cast<int>(reply.size()), 1, &plan.rec), 0);
    }
    EXPECT_EQ(nanopb_unwrap_walk_plan(bare.data(), 3, 0, &plan.rec), 0);
}

TEST_F(WalkPanoMessages, ResultAndPanoDecodeInEitherOrder) {
    for (const char* name : {"pano_result_first.bin", "pano_result_last.bin"}) {
        SCOPED_TRACE(name);
        const std::string reply = LoadFixture(name);
        ASSERT_FALSE(reply.empty());
        Pano pano;
        ASSERT_EQ(nanopb_unwrap_walk_pano(reply.data(), static_cast<int>(reply.size()), &pano.rec, &pano.result), 1);
        EXPECT_TRUE(pano.result.has_error);
        EXPECT_EQ(pano.result.type, 4);
        const auto& groups = List<_WalkPano_Links>(pano.rec.links);
        ASSERT_EQ(groups.GetSize(), 2);
        EXPECT_EQ(Text(groups[0].link_id), "L1");
        ASSERT_EQ(List<_WalkPano_Links_Link>(groups[0].link).GetSize(), 2);
        EXPECT_EQ(Text(List<_WalkPano_Links_Link>(groups[0].link)[1].pano_id), "P-2");
        EXPECT_EQ(groups[1].link.arg, nullptr) << "a group without nodes stays empty";
        const _pb_map_bytes* image = static_cast<const _pb_map_bytes*>(pano.rec.image.arg);
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->length, 9) << "the image keeps its bytes past a zero";
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image->data), 9), std::string("JPG\0data\1", 9));
        EXPECT_EQ(image->data[9], 0);
        EXPECT_TRUE(pano.rec.has_option && pano.rec.option.image_flag == 1);
    }
}

TEST_F(WalkPanoMessages, RefusesChangedPayloadBeforeDecoding) {
    const std::string good = LoadFixture("pano_result_first.bin");
    ASSERT_GT(good.size(), 8u);
    std::string changed = good;
    changed.back() ^= 0x40;
    std::string noDigest = Framed({LoadFixture("walkpano.bin")}, false);
    std::string emptyPart = Framed({LoadFixture("walkpano.bin"), ""}, true);
    struct Case {
        std::string reply;
        bool decodesNothing;
    } cases[] = {{changed, true}, {noDigest, true}, {emptyPart, false}, {good.substr(0, 3), true}};
    for (const Case& c : cases) {
        Pano pano;
        EXPECT_EQ(nanopb_unwrap_walk_pano(c.reply.data(), static_cast<int>(c.reply.size()), &pano.rec, &pano.result), 0);
        if (c.decodesNothing) {
            EXPECT_EQ(pano.rec.links.arg, nullptr) << "refused before decoding";
        }
    }
    Pano pano;
    EXPECT_EQ(nanopb_decode_walk_pano(nullptr, 3, &pano.rec), 0);
    nanopb_release_walk_pano(&pano.rec);
    nanopb_release_walk_pano(nullptr);
}

}  // namespace
