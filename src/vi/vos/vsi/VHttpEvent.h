// Vocabulary shared by the map-side HTTP client and its observers: the kind of
// request, the extra parameters that travel with every event, the observer
// interface and the event codes.
//
// Unless an event says otherwise, Update's data argument carries the request
// type (the integer cast to a pointer) and its len argument the request id,
// the same values as in the extra parameters.
//
// Threads: Update runs on the thread that raises the event (normally the socket thread).
#pragma once

#include <cstddef>
#include <cstdint>

namespace _tavmo_vi {
namespace vi_map {

// The client's current kind of request.
enum EN_HTTP_TYPE : int32_t {
    EN_HTTP_GET = 0,
    EN_HTTP_POST = 1,
};

// Extra parameters passed (by reference) with every event.
struct tag_MessageExtParam {
    int32_t httpType;     // the client's EN_HTTP_TYPE when the event was sent
    int32_t requestType;  // the value last given to SetRequestType (-1 until then)
    uint32_t requestId;   // the request the event belongs to (0 for event 1100)
};
static_assert(sizeof(tag_MessageExtParam) == 12, "three 32-bit words");
static_assert(offsetof(tag_MessageExtParam, requestId) == 8, "the request id is the third word");

// Event codes. "Ends" marks the events after which the request is over.
enum EN_HTTP_EVENT : unsigned int {
    HTTP_EVENT_CONNECTED = 1000,        // the request's connection is up
    HTTP_EVENT_STATUS = 1001,           // the reply's status line has arrived
    HTTP_EVENT_DATA = 1002,             // a piece of the body: data = bytes (valid during the call), len = count
    HTTP_EVENT_COMPLETE = 1003,         // ends; gzip reply: data/len = the whole decoded body, else null/0
    HTTP_EVENT_FAILED = 1004,           // ends; cannot start, or a failure without a detailed code
    HTTP_EVENT_SEND_ERROR = 1005,       // ends
    HTTP_EVENT_BAD_REPLY = 1006,        // ends; receive/data error, unusable reply
    HTTP_EVENT_NO_MEMORY = 1007,        // ends
    HTTP_EVENT_RANGE_REFUSED = 1008,    // ends; the server does not honour ranges
    HTTP_EVENT_CHUNK_MISMATCH = 1009,   // ends; follows 1006 when a chunk's size or check code differs
    HTTP_EVENT_CANCELLED = 1010,        // ends; cancel or stop by the caller
    HTTP_EVENT_FAIL_COUNT = 1011,       // ends; too many failures of a count-based kind
    HTTP_EVENT_CONNECT_TIMEOUT = 1012,  // ends
    HTTP_EVENT_SEND_TIMEOUT = 1013,     // ends
    HTTP_EVENT_RECV_TIMEOUT = 1014,     // ends
    HTTP_EVENT_DNS_ERROR = 1015,        // ends
    HTTP_EVENT_DNS_TIMEOUT = 1016,      // ends
    // 1017 is not used.
    HTTP_EVENT_TLS_CONNECT_ERROR = 1018,  // ends
    HTTP_EVENT_TLS_TIMEOUT = 1019,        // ends
    HTTP_EVENT_NETWORK_UP = 1100,         // once per process; data = request type, len = 0, request id 0
    HTTP_EVENT_REDIRECT = 1120,           // ends; GetLastReq(1, url) gives the URL to request next
};

// Whether code is one of the events above.
constexpr bool IsHttpEvent(unsigned int code) {
    return (code >= HTTP_EVENT_CONNECTED && code <= HTTP_EVENT_TLS_TIMEOUT && code != 1017) ||
           code == HTTP_EVENT_NETWORK_UP || code == HTTP_EVENT_REDIRECT;
}

// Whether the event ends its request.
constexpr bool IsHttpEventTerminal(unsigned int code) {
    return IsHttpEvent(code) && code != HTTP_EVENT_CONNECTED && code != HTTP_EVENT_STATUS && code != HTTP_EVENT_DATA &&
           code != HTTP_EVENT_NETWORK_UP;
}

// Observer of a client's events. The client calls Update on the thread that
// raises the event (normally the socket thread) with its observer lock held;
// an observer may call the same client from inside Update. A result of 1 means
// "handled": later observers are not offered the event. Observers serving
// several clients compare client and ext.requestId with their own and answer
// 0 for the others.
class CVHttpEventObserver {
public:
    CVHttpEventObserver() = default;
    virtual ~CVHttpEventObserver() = default;
    virtual int Update(void* client, unsigned int event, void* data, unsigned int len,
                       const tag_MessageExtParam& ext) = 0;

protected:
    CVHttpEventObserver(const CVHttpEventObserver&) = default;
    CVHttpEventObserver& operator=(const CVHttpEventObserver&) = default;
};

}  // namespace vi_map

using vi_map::EN_HTTP_TYPE;

}  // namespace _tavmo_vi
