#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
#include "wire.h"

using namespace _tavmo_vi;

namespace {

typedef bool (*DecodeFn)(pb_istream_t*, const pb_field_t*, void**);

// Runs a field callback over bytes as nanopb would for one occurrence.
bool CallDecoder(DecodeFn fn, const std::string& bytes, void** arg) {
    pb_istream_t stream = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
    return fn(&stream, nullptr, arg);
}

std::string Text(const pb_callback_s& slot) { return slot.arg ? static_cast<const char*>(slot.arg) : "<null>"; }

template <class List>
std::vector<long long> Values(const pb_callback_s& slot) {
    std::vector<long long> out;
    if (const List* list = static_cast<const List*>(slot.arg)) {
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(list->GetAt(i));
    }
    return out;
}

std::string Bytes(const void* block, int length) { return std::string(static_cast<const char*>(block), length); }

struct RepHead {
    _nano_RepHead rec;
    RepHead() { memset(&rec, 0, sizeof(rec)); }
    ~RepHead() { nanopb_release_map_rephead(&rec); }
    CVPbMessageHeadArray* heads() { return static_cast<CVPbMessageHeadArray*>(rec.message_head.arg); }
};

// An indoor surface record: two point lists (tags 2 and 4).
struct Surface {
    _pb_vevedu_vectordata_SurfaceMessage rec;
    Surface() { memset(&rec, 0, sizeof(rec)); }
    ~Surface() {
        nanopb_release_repeated_vmap_mid_points(&rec.points);
        nanopb_release_repeated_vmap_mid_points(&rec.heights);
    }
    bool Decode(const std::string& bytes) {
        rec.points.funcs.decode = nanopb_decode_repeated_vmap_mid_points;
        rec.heights.funcs.decode = nanopb_decode_repeated_vmap_mid_points;
        pb_istream_t s = pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
        return pb_decode(&s, pb_vevedu_vectordata_SurfaceMessage_fields, &rec);
    }
};

class TextCallbacks : public CVMemLeakCheck {};
class ListDecoders : public CVMemLeakCheck {};
class RepHeadMessages : public CVMemLeakCheck {};
class Encoders : public CVMemLeakCheck {};

}  // namespace

// --- Strings, wide strings, bytes -----------------------------------------------

TEST_F(TextCallbacks, StringHoldsBytesAndTerminatorAndEmptyStringIsOneZeroByte) {
    RepHead head;
    std::string msg = wire::LenField(1, "") + wire::LenField(2, std::string("ab\0c", 4));
    ASSERT_TRUE(nanopb_decode_map_rephead(msg.data(), static_cast<int>(msg.size()), &head.rec));
    ASSERT_NE(head.rec.md5.arg, nullptr);
    EXPECT_EQ(static_cast<const char*>(head.rec.md5.arg)[0], '\0');
    EXPECT_EQ(Bytes(head.rec.text.arg, 5), std::string("ab\0c\0", 5));
}

TEST_F(TextCallbacks, StringSeenTwiceKeepsTheLastValueAndFreesTheFirst) {
    RepHead head;
    std::string msg = wire::LenField(1, "first") + wire::LenField(1, "second");
    long before = CVMem::LiveBlocks();
    ASSERT_TRUE(nanopb_decode_map_rephead(msg.data(), static_cast<int>(msg.size()), &head.rec));
    EXPECT_EQ(Text(head.rec.md5), "second");
    EXPECT_EQ(CVMem::LiveBlocks(), before + 1);
}

TEST_F(TextCallbacks, WideStringEndsWithTwoZeroBytes) {
    void* arg = nullptr;
    std::string utf16("A\0B\0", 4);
    ASSERT_TRUE(CallDecoder(nanopb_decode_map_wstring, utf16, &arg));
    EXPECT_EQ(Bytes(arg, 6), std::string("A\0B\0\0\0", 6));
    pb_callback_s slot{};
    slot.arg = arg;
    nanopb_release_map_wstring(&slot);
    EXPECT_EQ(slot.arg, nullptr);
}

TEST_F(TextCallbacks, BytesRecordHoldsExactLengthAndReplacesAnEarlierRecord) {
    void* arg = nullptr;
    ASSERT_TRUE(CallDecoder(nanopb_decode_map_bytes, std::string("\x00\x01\xff", 3), &arg));
    ASSERT_TRUE(CallDecoder(nanopb_decode_map_bytes, std::string("\x07\x00", 2), &arg));
    auto* bytes = static_cast<_pb_map_bytes*>(arg);
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(bytes->length, 2);
    EXPECT_EQ(Bytes(bytes->data, 2), std::string("\x07\x00", 2));
    pb_callback_s slot{};
    slot.arg = arg;
    nanopb_release_map_bytes(&slot);
    nanopb_release_map_bytes(&slot);
    EXPECT_EQ(slot.arg, nullptr);
}

TEST_F(TextCallbacks, EmptyBytesFieldSucceedsWithAnEmptySlot) {
    void* arg = nullptr;
    EXPECT_TRUE(CallDecoder(nanopb_decode_map_bytes, "", &arg));
    EXPECT_EQ(arg, nullptr);
}

TEST_F(TextCallbacks, FailedAllocationFailsTheField) {
    const DecodeFn decoders[] = {nanopb_decode_map_string, nanopb_decode_map_wstring, nanopb_decode_map_bytes,
                                 nanopb_decode_repeated_vmap_string, nanopb_decode_repeated_byte};
    for (DecodeFn fn : decoders) {
        void* arg = nullptr;
        CVMem::SetFailAfter(1);
        EXPECT_FALSE(CallDecoder(fn, "abc", &arg));
        CVMem::SetFailAfter(0);
        EXPECT_EQ(arg, nullptr);
    }
}

TEST_F(TextCallbacks, SetStringCopiesTheText) {
    pb_callback_s slot{};
    nanopb_map_set_string(&slot, "hello");
    EXPECT_EQ(Text(slot), "hello");
    nanopb_map_set_string(nullptr, "x");
    pb_callback_s untouched{};
    nanopb_map_set_string(&untouched, nullptr);
    EXPECT_EQ(untouched.arg, nullptr);
    nanopb_release_map_string(&slot);
    EXPECT_EQ(slot.arg, nullptr);
}

// --- Lists ------------------------------------------------------------------------

TEST_F(ListDecoders, MidPointsPackedAndUnpackedGiveTheSameList) {
    // Lengths of one to five bytes, at each length's edges.
    const std::vector<uint64_t> values = {0,       1,        127,       128,       16383, 16384, 2097151, 2097152,
                                          268435455, 268435456, 0xFFFFFFFFu, 300,  7};
    Surface packed, unpacked;
    ASSERT_TRUE(packed.Decode(wire::Packed(2, values)));
    ASSERT_TRUE(unpacked.Decode(wire::Unpacked(2, values)));
    std::vector<long long> expected(values.begin(), values.end());
    EXPECT_EQ(Values<CVPbUIntArray>(packed.rec.points), expected);
    EXPECT_EQ(Values<CVPbUIntArray>(unpacked.rec.points), expected);
}

TEST_F(ListDecoders, MidPointsPackedRunNeedsOneAllocation) {
    Surface s;
    std::string field = wire::Packed(2, {1, 2, 3, 200, 5});  // 6 payload bytes, 5 values
    ASSERT_TRUE(s.Decode(field));
    auto* list = static_cast<CVPbUIntArray*>(s.rec.points.arg);
    EXPECT_EQ(list->GetSize(), 5);
    EXPECT_EQ(list->GetCapacity(), 5);
    // A second run of the field grows by the first run's count.
    Surface t;
    ASSERT_TRUE(t.Decode(field + wire::Packed(2, {7, 8})));
    list = static_cast<CVPbUIntArray*>(t.rec.points.arg);
    EXPECT_EQ(list->GetSize(), 7);
    EXPECT_EQ(list->GetCapacity(), 10);
}

TEST_F(ListDecoders, RepeatedFieldSeenTwiceAppendsToTheSameList) {
    Surface s;
    ASSERT_TRUE(s.Decode(wire::Packed(2, {1, 2}) + wire::Packed(4, {9}) + wire::Packed(2, {3})));
    EXPECT_EQ(Values<CVPbUIntArray>(s.rec.points), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(Values<CVPbUIntArray>(s.rec.heights), (std::vector<long long>{9}));
}

TEST_F(ListDecoders, EmptyPackedFieldFailsTheDecode) {
    Surface s;
    EXPECT_FALSE(s.Decode(wire::Packed(2, {1}) + wire::LenField(4, "")));
}

TEST_F(ListDecoders, TruncatedVarintFailsTheDecode) {
    for (const char* run : {"\x81", "\x01\x02\x81\x80", "\x01\xff\xff\xff\xff"}) {
        Surface s;
        EXPECT_FALSE(s.Decode(wire::LenField(2, run))) << run;
    }
}

TEST_F(ListDecoders, SingleValueDecodersReadOneValuePerCall) {
    // int32: a 64-bit varint keeps its low 32 bits.
    void* ints = nullptr;
    std::string minus2, big;
    wire::Varint(minus2, static_cast<uint64_t>(-2LL));
    wire::Varint(big, 0x1234567890ULL);
    ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_vmap_int32, minus2, &ints));
    ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_vmap_int32, big, &ints));
    pb_callback_s intSlot{};
    intSlot.arg = ints;
    EXPECT_EQ(Values<CVPbInt32Array>(intSlot), (std::vector<long long>{-2, 0x34567890}));
    nanopb_release_repeated_vmap_int32(&intSlot);

    // Style ids: unsigned; point values: the same bits read as signed.
    std::string max32;
    wire::Varint(max32, 0xFFFFFFFFu);
    void* ids = nullptr;
    void* points = nullptr;
    ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_styleid, max32, &ids));
    ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_point_message, max32, &points));
    pb_callback_s idSlot{}, pointSlot{};
    idSlot.arg = ids;
    pointSlot.arg = points;
    EXPECT_EQ(Values<CVPbUIntArray>(idSlot), (std::vector<long long>{0xFFFFFFFFLL}));
    EXPECT_EQ(Values<CVPbIntArray>(pointSlot), (std::vector<long long>{-1}));
    nanopb_release_repeated_styleid(&idSlot);
    nanopb_release_repeated_point_message(&pointSlot);
    EXPECT_EQ(idSlot.arg, nullptr);
}

TEST_F(ListDecoders, IntegerListDecodersRejectAnEmptyField) {
    const DecodeFn decoders[] = {nanopb_decode_repeated_vmap_mid_points, nanopb_decode_repeated_vmap_int32,
                                 nanopb_decode_repeated_styleid, nanopb_decode_repeated_point_message};
    for (DecodeFn fn : decoders) {
        void* arg = nullptr;
        EXPECT_FALSE(CallDecoder(fn, "", &arg));
        EXPECT_FALSE(fn(nullptr, nullptr, &arg));
        EXPECT_EQ(arg, nullptr);
    }
}

TEST_F(ListDecoders, RepeatedStringsKeepOrderAndAcceptEmptyElements) {
    for (DecodeFn fn : {nanopb_decode_repeated_vmap_string, nanopb_decode_repeated_name_set}) {
        void* arg = nullptr;
        ASSERT_TRUE(CallDecoder(fn, "one", &arg));
        ASSERT_TRUE(CallDecoder(fn, "", &arg));
        ASSERT_TRUE(CallDecoder(fn, "three", &arg));
        auto* list = static_cast<CVPbSlotArray*>(arg);
        ASSERT_EQ(list->GetSize(), 3);
        EXPECT_EQ(Text(list->GetAt(0)), "one");
        EXPECT_EQ(Text(list->GetAt(1)), "");
        EXPECT_EQ(Text(list->GetAt(2)), "three");
        EXPECT_EQ(list->GetAt(0).funcs.decode, nanopb_decode_map_string);
        pb_callback_s slot{};
        slot.arg = arg;
        nanopb_release_repeated_vmap_string(&slot);
        EXPECT_EQ(slot.arg, nullptr);
    }
}

TEST_F(ListDecoders, RepeatedBytesKeepExactBlocks) {
    void* arg = nullptr;
    ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_byte, std::string("\x00\x01", 2), &arg));
    auto* list = static_cast<CVPbSlotArray*>(arg);
    ASSERT_EQ(list->GetSize(), 1);
    EXPECT_EQ(Bytes(list->GetAt(0).arg, 2), std::string("\x00\x01", 2));
    EXPECT_EQ(list->GetAt(0).funcs.decode, nanopb_decode_map_bytes);
    pb_callback_s slot{};
    slot.arg = arg;
    nanopb_release_repeated_vmap_string(&slot);
}

TEST_F(ListDecoders, ListThatCannotGrowFailsInsteadOfDroppingTheValue) {
    void* arg = nullptr;
    std::vector<long long> kept;
    do {  // fill the list's first block
        std::string value(1, static_cast<char>(kept.size() + 1));
        ASSERT_TRUE(CallDecoder(nanopb_decode_repeated_styleid, value, &arg));
        kept.push_back(static_cast<long long>(kept.size() + 1));
    } while (static_cast<CVPbUIntArray*>(arg)->GetSize() < static_cast<CVPbUIntArray*>(arg)->GetCapacity());
    CVMem::SetFailAfter(1);  // the growth fails
    EXPECT_FALSE(CallDecoder(nanopb_decode_repeated_styleid, "\x7f", &arg));
    CVMem::SetFailAfter(0);
    pb_callback_s slot{};
    slot.arg = arg;
    EXPECT_EQ(Values<CVPbUIntArray>(slot), kept);
    nanopb_release_repeated_styleid(&slot);
}

// --- Reply head ----------------------------------------------------------------------

TEST_F(RepHeadMessages, FixtureDecodesIntoDigestTextAndPartsInOrder) {
    std::string bytes = LoadFixture("rephead.bin");
    ASSERT_FALSE(bytes.empty());
    RepHead head;
    ASSERT_TRUE(nanopb_decode_map_rephead(bytes.data(), static_cast<int>(bytes.size()), &head.rec));
    EXPECT_EQ(Text(head.rec.md5), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(Text(head.rec.text), "v2");
    ASSERT_NE(head.heads(), nullptr);
    ASSERT_EQ(head.heads()->GetSize(), 2);
    const _nano_RepHead_nano_MessageHead& second = head.heads()->GetAt(1);
    EXPECT_TRUE(second.has_offset);
    EXPECT_EQ(second.offset, 12);
    EXPECT_EQ(second.length, 300);
    EXPECT_EQ(Text(second.name), "WalkPlan");
    EXPECT_EQ(Text(head.heads()->GetAt(0).name), "Result");
}

TEST_F(RepHeadMessages, EncodingTheDecodedHeadGivesTheSameBytes) {
    std::string bytes = LoadFixture("rephead.bin");
    RepHead head;
    ASSERT_TRUE(nanopb_decode_map_rephead(bytes.data(), static_cast<int>(bytes.size()), &head.rec));
    void* out = nullptr;
    int length = -1;
    ASSERT_TRUE(nanopb_encode_map_rephead(&head.rec, &out, length));
    EXPECT_EQ(Bytes(out, length), bytes);
    CVMem::Deallocate(out);
}

TEST_F(RepHeadMessages, HeadWithoutPartListCannotBeEncodedAndEmptyListWritesTheStringsOnly) {
    RepHead head;
    void* out = reinterpret_cast<void*>(1);
    int length = -1;
    EXPECT_FALSE(nanopb_encode_map_rephead(&head.rec, &out, length));
    EXPECT_EQ(length, -1);

    head.rec.message_head.arg = VNew<CVPbMessageHeadArray>(1, __FILE__, __LINE__);
    nanopb_map_set_string(&head.rec.md5, "d");
    ASSERT_TRUE(nanopb_encode_map_rephead(&head.rec, &out, length));
    EXPECT_EQ(Bytes(out, length), std::string("\x0a\x01" "d" "\x12\x00", 5));
    CVMem::Deallocate(out);
}

TEST_F(RepHeadMessages, ZeroLengthPartDescriptorFailsTheDecode) {
    RepHead head;
    std::string msg = wire::LenField(3, wire::VarintField(1, 4)) + wire::LenField(3, "");
    EXPECT_FALSE(nanopb_decode_map_rephead(msg.data(), static_cast<int>(msg.size()), &head.rec));
    ASSERT_NE(head.heads(), nullptr);
    EXPECT_EQ(head.heads()->GetSize(), 1);  // kept for the release
}

TEST_F(RepHeadMessages, BadArgumentsLeaveTheRecordUntouched) {
    std::string bytes = LoadFixture("rephead.bin");
    RepHead head;
    EXPECT_FALSE(nanopb_decode_map_rephead(bytes.data(), 0, &head.rec));
    EXPECT_FALSE(nanopb_decode_map_rephead(bytes.data(), -4, &head.rec));
    EXPECT_FALSE(nanopb_decode_map_rephead(nullptr, 10, &head.rec));
    EXPECT_FALSE(nanopb_decode_map_rephead(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    EXPECT_EQ(head.rec.md5.funcs.decode, nullptr);
    nanopb_release_map_rephead(nullptr);
}

TEST_F(RepHeadMessages, EveryAllocationFailureFailsWithoutLeaking) {
    std::string bytes = LoadFixture("rephead.bin");
    for (long n = 1;; ++n) {
        ASSERT_LT(n, 100);
        RepHead head;
        CVMem::SetFailAfter(n);
        bool ok = nanopb_decode_map_rephead(bytes.data(), static_cast<int>(bytes.size()), &head.rec);
        CVMem::SetFailAfter(0);
        if (ok) {
            ASSERT_EQ(head.heads()->GetSize(), 2);
            EXPECT_EQ(Text(head.heads()->GetAt(1).name), "WalkPlan");
            break;
        }
    }
}

// --- Encoders ---------------------------------------------------------------------------

TEST_F(Encoders, ResultRoundTripsWithZigZagError) {
    _nano_Result result{};
    result.has_type = true;
    result.type = 1;
    result.has_error = true;
    result.error = -3;
    void* out = nullptr;
    int length = 0;
    ASSERT_TRUE(nanopb_encode_map_result(&result, &out, length));
    EXPECT_EQ(Bytes(out, length), std::string("\x08\x01\x10\x05", 4));

    _nano_Result back{};
    pb_istream_t s = pb_istream_from_buffer(static_cast<const pb_byte_t*>(out), length);
    ASSERT_TRUE(pb_decode(&s, nano_Result_fields, &back));
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(back.error, -3);
    CVMem::Deallocate(out);
}

TEST_F(Encoders, EmptyMessageGivesNullBlockAndZeroLength) {
    _nano_Result result{};
    void* out = reinterpret_cast<void*>(1);
    int length = 5;
    ASSERT_TRUE(nanopb_encode_map_result(&result, &out, length));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(nanopb_encode_map_result(nullptr, &out, length));
}

TEST_F(Encoders, EncoderFailsWhenTheBlockCannotBeHad) {
    _nano_Result result{};
    result.has_type = true;
    void* out = nullptr;
    int length = 0;
    CVMem::SetFailAfter(1);
    EXPECT_FALSE(nanopb_encode_map_result(&result, &out, length));
    EXPECT_EQ(out, nullptr);
}

TEST_F(Encoders, BytesAndStringSlotsRoundTripAndEmptySlotsWriteEmptyValues) {
    _pb_vevedu_vectordata_IndoorFloorMessage floor;
    memset(&floor, 0, sizeof(floor));
    floor.name.funcs.encode = nanopb_encode_map_string;
    floor.data.funcs.encode = nanopb_encode_map_bytes;
    void* out = nullptr;
    int length = 0;
    ASSERT_TRUE(nanopb_glue::EncodeToBlock(pb_vevedu_vectordata_IndoorFloorMessage_fields, &floor, &out, length));
    EXPECT_EQ(Bytes(out, length), std::string("\x0a\x00\x1a\x00", 4));
    CVMem::Deallocate(out);

    nanopb_map_set_string(&floor.name, "F2");
    _pb_map_bytes* data = VNew<_pb_map_bytes>(1, __FILE__, __LINE__);
    data->length = 3;
    data->data = static_cast<unsigned char*>(CVMem::Allocate(3, __FILE__, __LINE__));
    memcpy(data->data, "\x00\xfe\x01", 3);
    floor.data.arg = data;
    ASSERT_TRUE(nanopb_glue::EncodeToBlock(pb_vevedu_vectordata_IndoorFloorMessage_fields, &floor, &out, length));
    nanopb_release_map_string(&floor.name);
    nanopb_release_map_bytes(&floor.data);

    _pb_vevedu_vectordata_IndoorFloorMessage back;
    memset(&back, 0, sizeof(back));
    back.name.funcs.decode = nanopb_decode_map_string;
    back.data.funcs.decode = nanopb_decode_map_bytes;
    pb_istream_t s = pb_istream_from_buffer(static_cast<const pb_byte_t*>(out), length);
    ASSERT_TRUE(pb_decode(&s, pb_vevedu_vectordata_IndoorFloorMessage_fields, &back));
    CVMem::Deallocate(out);
    EXPECT_EQ(Text(back.name), "F2");
    auto* bytes = static_cast<_pb_map_bytes*>(back.data.arg);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes->data, bytes->length), std::string("\x00\xfe\x01", 3));
    nanopb_release_map_string(&back.name);
    nanopb_release_map_bytes(&back.data);
}

TEST_F(Encoders, FieldEncodersRefuseNullStreamOrField) {
    void* arg = nullptr;
    EXPECT_FALSE(nanopb_encode_map_string(nullptr, nullptr, &arg));
    EXPECT_FALSE(nanopb_encode_map_bytes(nullptr, nullptr, &arg));
    EXPECT_FALSE(nanopb_encode_map_repeated_message_head(nullptr, nullptr, &arg));
}
