// Framed server replies: a 4-byte big-endian head length H, the reply head
// (nano.RepHead) and the payload section holding the named parts.
//
// ReadReplyFrame checks the whole frame before anything is handed out:
// 0 < H <= len - 4, the head decodes, and every part lies inside the payload
// (offset >= 0, length >= 0, offset + length <= payload length). It keeps
// no copy: digest and names point into the reply's own bytes, so the reply
// must outlive the view.
//
// Threads: any thread; a view is read-only.
#pragma once

#include <cstdint>

namespace _tavmo_vi {

struct ReplyPart {
    int32_t offset = 0;  // from the start of the payload section
    int32_t length = 0;
    const char* name = nullptr;  // not terminated; null when absent
    int32_t nameLength = 0;

    bool NameIs(const char* text) const;
};

struct ReplyFrameView {
    const unsigned char* head = nullptr;
    int32_t headLength = 0;
    const unsigned char* payload = nullptr;
    int32_t payloadLength = 0;
    const char* digest = nullptr;  // not terminated; null when absent
    int32_t digestLength = 0;
    int32_t partCount = 0;
};

// True when the frame passes the checks above; view describes it.
bool ReadReplyFrame(const void* data, int len, ReplyFrameView& view);

// Calls visit(part, context) for every part in reply order; false as soon as
// visit answers false (or the head no longer decodes).
bool ForEachReplyPart(const ReplyFrameView& view, bool (*visit)(const ReplyPart&, void*), void* context);

// The MD5 of the payload section, as 32 lower-case hex digits, equals the
// head's digest. False without a digest or with an empty payload.
bool ReplyDigestMatches(const ReplyFrameView& view);

// Writes the lower-case hex MD5 of len bytes and a zero into out (33 bytes).
// False (nothing written) for null data or len < 1.
bool ReplyDigestText(const void* data, int len, char out[33]);

}  // namespace _tavmo_vi
