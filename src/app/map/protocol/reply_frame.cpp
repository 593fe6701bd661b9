#include "app/map/protocol/reply_frame.h"

#include <cstring>

#include "app/map/protocol/nanopb_glue.h"
#include "vi/com/util/md5/VMD5.h"

namespace _tavmo_vi {

namespace {

// A length-delimited field kept as a pointer into the head. nanopb hands a
// field sent with another wire type to the callback from a copy on its own
// stack: such a field lies outside [low, high) and is refused.
struct Span {
    const char* data;
    int32_t length;
    const char* low;
    const char* high;
};

bool CaptureSpan(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || !*arg || !nanopb_glue::IsMemoryStream(*stream)) return false;
    Span* span = static_cast<Span*>(*arg);
    const char* at = static_cast<const char*>(stream->state);
    if (at < span->low || at > span->high || stream->bytes_left > static_cast<size_t>(span->high - at)) return false;
    span->data = at;
    span->length = static_cast<int32_t>(stream->bytes_left);
    return pb_read(stream, nullptr, stream->bytes_left);
}

struct WalkState {
    const char* headLow;
    const char* headHigh;
    int64_t payloadLength;
    int32_t count;
    bool (*visit)(const ReplyPart&, void*);
    void* context;
};

bool DecodePart(pb_istream_t* stream, const pb_field_t*, void** arg) {
    if (!stream || !arg || !*arg) return false;
    WalkState* state = static_cast<WalkState*>(*arg);
    _nano_RepHead_nano_MessageHead rec;
    memset(&rec, 0, sizeof(rec));
    Span name = {nullptr, 0, state->headLow, state->headHigh};
    rec.name.funcs.decode = CaptureSpan;
    rec.name.arg = &name;
    if (!pb_decode_ex(stream, nano_RepHead_nano_MessageHead_fields, &rec, PB_DECODE_NOINIT)) return false;
    ReplyPart part;
    part.offset = rec.offset;
    part.length = rec.length;
    part.name = name.data;
    part.nameLength = name.length;
    if (part.offset < 0 || part.length < 0 ||
        static_cast<int64_t>(part.offset) + static_cast<int64_t>(part.length) > state->payloadLength) {
        return false;
    }
    ++state->count;
    return state->visit == nullptr || state->visit(part, state->context);
}

// Decodes the head; digest may be null.
bool WalkHead(const unsigned char* head, int32_t headLength, int64_t payloadLength, Span* digest, WalkState& state) {
    _nano_RepHead rec;
    memset(&rec, 0, sizeof(rec));
    const char* low = reinterpret_cast<const char*>(head);
    const char* high = low + headLength;
    Span text = {nullptr, 0, low, high};
    Span unused = {nullptr, 0, low, high};
    if (digest) {
        digest->low = low;
        digest->high = high;
    }
    rec.md5.funcs.decode = CaptureSpan;
    rec.md5.arg = digest ? digest : &unused;
    rec.text.funcs.decode = CaptureSpan;
    rec.text.arg = &text;
    rec.message_head.funcs.decode = DecodePart;
    rec.message_head.arg = &state;
    state.headLow = low;
    state.headHigh = high;
    state.payloadLength = payloadLength;
    state.count = 0;
    pb_istream_t stream = pb_istream_from_buffer(head, static_cast<size_t>(headLength));
    return pb_decode_ex(&stream, nano_RepHead_fields, &rec, PB_DECODE_NOINIT);
}

}  // namespace

bool ReplyPart::NameIs(const char* text) const {
    if (!name) return false;
    const size_t n = strlen(text);
    return static_cast<size_t>(nameLength) == n && memcmp(name, text, n) == 0;
}

bool ReadReplyFrame(const void* data, int len, ReplyFrameView& view) {
    view = ReplyFrameView();
    if (!data || len < 4) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const uint32_t h = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    if (h == 0 || h > 0x7FFFFFFFu || static_cast<int64_t>(h) > static_cast<int64_t>(len) - 4) return false;
    ReplyFrameView out;
    out.head = bytes + 4;
    out.headLength = static_cast<int32_t>(h);
    out.payload = bytes + 4 + h;
    out.payloadLength = len - 4 - static_cast<int32_t>(h);
    Span digest = {nullptr, 0, nullptr, nullptr};
    WalkState state = {nullptr, nullptr, 0, 0, nullptr, nullptr};
    if (!WalkHead(out.head, out.headLength, out.payloadLength, &digest, state)) return false;
    out.digest = digest.data;
    out.digestLength = digest.length;
    out.partCount = state.count;
    view = out;
    return true;
}

bool ForEachReplyPart(const ReplyFrameView& view, bool (*visit)(const ReplyPart&, void*), void* context) {
    if (!view.head) return false;
    WalkState state = {nullptr, nullptr, 0, 0, visit, context};
    return WalkHead(view.head, view.headLength, view.payloadLength, nullptr, state);
}

bool ReplyDigestText(const void* data, int len, char out[33]) {
    if (!data || len < 1 || !out) return false;
    memset(out, 0, 33);
    MD5 md5;
    md5.MD5Check(reinterpret_cast<unsigned char*>(out), static_cast<const unsigned char*>(data),
                 static_cast<unsigned int>(len));
    return strlen(out) == 32;
}

bool ReplyDigestMatches(const ReplyFrameView& view) {
    if (!view.digest || view.digestLength != 32) return false;
    char text[33];
    if (!ReplyDigestText(view.payload, view.payloadLength, text)) return false;
    return memcmp(text, view.digest, 32) == 0;
}

}  // namespace _tavmo_vi
