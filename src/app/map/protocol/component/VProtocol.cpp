#include "app/map/protocol/component/VProtocol.h"

#include <climits>
#include <cstring>

#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/reply_frame.h"
#include "vi/vos/VMem.h"

using _tavmo_vi::ReplyFrameView;
using _tavmo_vi::ReplyPart;

namespace _tavmo_framework {

namespace {

bool IsId(const CVString& iid, const char* id) { return iid.Compare(CVString(id)) == 0; }

// Reference counting shared by the component and its adapters.
template <class T>
int ReleaseObject(T* self, std::atomic<int>& ref) {
    const int left = ref.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) _tavmo_vi::VDelete(self);
    return left;
}

template <class T>
VHRESULT QueryOwn(T* self, const char* own, const CVString& iid, void** out) {
    if (!out || !IsId(iid, own)) return V_E_NOTIMPL;
    self->AddRef();
    *out = self;
    return V_S_OK;
}

// Creates T and asks it for iid; a refused query frees it again.
template <class T>
VHRESULT CreateAndQuery(const CVString& iid, void** out) {
    T* object = _tavmo_vi::VNew<T>(1, __FILE__, __LINE__);
    if (!object) return V_E_NOTIMPL;
    const VHRESULT status = object->QueryInterface(iid, out);
    if (status != V_S_OK) {
        _tavmo_vi::VDelete(object);
        *out = nullptr;
    }
    return status;
}

// The frame checks, at least one part, and a matching digest.
bool CheckedFrame(void* data, int len, ReplyFrameView& view) {
    if (!_tavmo_vi::ReadReplyFrame(data, len, view)) return false;
    if (view.partCount == 0) return false;
    return _tavmo_vi::ReplyDigestMatches(view);
}

struct ResultWalk {
    CVProtocolPbAdpter* adapter;
    const unsigned char* payload;
    CVBundle* bundle;
    int result;
};

bool ParseResultPart(const ReplyPart& part, void* context) {
    ResultWalk* walk = static_cast<ResultWalk*>(context);
    if (part.NameIs("Result")) {
        walk->result = walk->adapter->ParseResultMessage(const_cast<unsigned char*>(walk->payload) + part.offset,
                                                         part.length, *walk->bundle);
    }
    return true;
}

// Sizes of the gathered parts.
struct GatherPlan {
    int64_t total = 0;
    int parts = 0;  // parts other than "Result"
};

bool PlanPart(const ReplyPart& part, void* context) {
    GatherPlan* plan = static_cast<GatherPlan*>(context);
    if (part.NameIs("Result")) return true;
    plan->total += part.length;
    ++plan->parts;
    return plan->total <= INT_MAX;
}

struct GatherCopy {
    const unsigned char* payload;
    unsigned char* out;
    int64_t at;
};

bool CopyPart(const ReplyPart& part, void* context) {
    GatherCopy* copy = static_cast<GatherCopy*>(context);
    if (part.NameIs("Result")) return true;
    if (part.length > 0) {
        if (part.nameLength > 0) {
            memcpy(copy->out + copy->at, copy->payload + part.offset, static_cast<size_t>(part.length));
        } else {
            memset(copy->out + copy->at, 0, static_cast<size_t>(part.length));
        }
    }
    copy->at += part.length;
    return true;
}

// Encodes the descriptors of the gathered parts (named, non-empty) with
// offsets counted in the gathered buffer.
struct HeadEncode {
    const ReplyFrameView* view;
    pb_ostream_t* stream;
    const pb_field_t* field;
    int64_t at;
};

bool EncodeName(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const ReplyPart* part = static_cast<const ReplyPart*>(*arg);
    return pb_encode_tag_for_field(stream, field) &&
           pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(part->name),
                            static_cast<size_t>(part->nameLength));
}

bool EncodePart(const ReplyPart& part, void* context) {
    HeadEncode* enc = static_cast<HeadEncode*>(context);
    if (part.NameIs("Result")) return true;
    const int64_t at = enc->at;
    enc->at += part.length;
    if (part.length <= 0 || part.nameLength <= 0) return true;
    _nano_RepHead_nano_MessageHead head;
    memset(&head, 0, sizeof(head));
    head.has_offset = true;
    head.offset = static_cast<int32_t>(at);
    head.has_length = true;
    head.length = part.length;
    head.name.funcs.encode = EncodeName;
    head.name.arg = const_cast<ReplyPart*>(&part);
    return pb_encode_tag_for_field(enc->stream, enc->field) &&
           pb_encode_submessage(enc->stream, nano_RepHead_nano_MessageHead_fields, &head);
}

bool EncodeParts(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    HeadEncode enc = {static_cast<const ReplyFrameView*>(*arg), stream, field, 0};
    return _tavmo_vi::ForEachReplyPart(*enc.view, EncodePart, &enc);
}

}  // namespace

// --- Interface defaults -------------------------------------------------------

VHRESULT IVProtocolInterface::QueryInterface(const CVString&, void**) { return V_E_NOINTERFACE; }
int IVProtocolInterface::GetRequestString(CVString&) { return 0; }
int IVProtocolInterface::ParseResultData(void*, int, CVBundle&, int) { return 0; }
int IVProtocolInterface::ParseDataGetBuffer(void*, int, void**, int&, int, int) { return 0; }
int IVProtocolInterface::ParseDataGetObj(void*, int, void**, int&, int) { return 0; }

VHRESULT IVProtocolAdpterInterface::QueryInterface(const CVString&, void**) { return V_E_NOINTERFACE; }
int IVProtocolAdpterInterface::ParseResultData(void*, int, CVBundle&) { return 0; }
int IVProtocolAdpterInterface::ParseDataGetBuffer(void*, int, void**, int&, int) { return 0; }
int IVProtocolAdpterInterface::ParseDataGetObj(void*, int, void**, int&) { return 0; }

// --- Factories -----------------------------------------------------------------

VHRESULT IVProtocolFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || !IsId(iid, kProtocolIid)) return V_E_NOTIMPL;
    return CreateAndQuery<CVProtocol>(iid, out);
}

VHRESULT IVProtocolAdpterFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (IsId(iid, kProtocolPbAdapterIid)) return CreateAndQuery<CVProtocolPbAdpter>(iid, out);
    if (IsId(iid, kProtocolJsonAdapterIid)) return CreateAndQuery<CVProtocolJsonAdpter>(iid, out);
    return V_E_NOTIMPL;
}

// --- CVProtocol ----------------------------------------------------------------

CVProtocol::CVProtocol() {
    m_adapters.InitHashTable(2);
    AddAdapter(kProtocolJsonAdapterClassId, kProtocolJsonAdapterIid, 2);
    AddAdapter(kProtocolPbAdapterClassId, kProtocolPbAdapterIid, 1);
}

void CVProtocol::AddAdapter(const char* clsid, const char* iid, unsigned short type) {
    // A second component finds the class id registered already: that is fine.
    (void)CVComServer::ComRegist(CVString(clsid), IVProtocolAdpterFactory::CreateInstance);
    void* adapter = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &adapter) != V_S_OK || !adapter) return;
    if (!m_adapters.SetAt(type, adapter)) static_cast<IVProtocolAdpterInterface*>(adapter)->Release();
}

CVProtocol::~CVProtocol() {
    POSITION pos = m_adapters.GetStartPosition();
    while (pos) {
        unsigned short type = 0;
        void* adapter = nullptr;
        m_adapters.GetNextAssoc(pos, type, adapter);
        if (adapter) static_cast<IVProtocolAdpterInterface*>(adapter)->Release();
    }
    m_adapters.RemoveAll();
}

VHRESULT CVProtocol::QueryInterface(const CVString& iid, void** out) { return QueryOwn(this, kProtocolIid, iid, out); }
int CVProtocol::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
int CVProtocol::Release() { return ReleaseObject(this, m_nRef); }

IVProtocolAdpterInterface* CVProtocol::Adapter(int type) const {
    void* adapter = nullptr;
    if (!m_adapters.Lookup(static_cast<unsigned short>(type), adapter)) return nullptr;
    return static_cast<IVProtocolAdpterInterface*>(adapter);
}

int CVProtocol::ParseResultData(void* data, int len, CVBundle& result, int type) {
    IVProtocolAdpterInterface* adapter = Adapter(type);
    return adapter ? adapter->ParseResultData(data, len, result) : 0;
}

int CVProtocol::ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int type, int withHead) {
    IVProtocolAdpterInterface* adapter = Adapter(type);
    return adapter ? adapter->ParseDataGetBuffer(data, len, out, outLen, withHead) : 0;
}

int CVProtocol::ParseDataGetObj(void* data, int len, void** out, int& outLen, int type) {
    IVProtocolAdpterInterface* adapter = Adapter(type);
    return adapter ? adapter->ParseDataGetObj(data, len, out, outLen) : 0;
}

// --- Adapters ------------------------------------------------------------------

VHRESULT CVProtocolPbAdpter::QueryInterface(const CVString& iid, void** out) {
    return QueryOwn(this, kProtocolPbAdapterIid, iid, out);
}
int CVProtocolPbAdpter::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
int CVProtocolPbAdpter::Release() { return ReleaseObject(this, m_nRef); }

VHRESULT CVProtocolJsonAdpter::QueryInterface(const CVString& iid, void** out) {
    return QueryOwn(this, kProtocolJsonAdapterIid, iid, out);
}
int CVProtocolJsonAdpter::AddRef() { return m_nRef.fetch_add(1, std::memory_order_relaxed) + 1; }
int CVProtocolJsonAdpter::Release() { return ReleaseObject(this, m_nRef); }

int CVProtocolPbAdpter::CheckData(void* data, int len, const CVString& digest) {
    char text[33];
    if (!_tavmo_vi::ReplyDigestText(data, len, text)) return 0;
    return digest.Compare(CVString(text)) == 0 ? 1 : 0;
}

int CVProtocolPbAdpter::ParseResultMessage(void* data, int len, CVBundle& result) {
    if (!data || len <= 0) return 0;
    _nano_Result rec;
    memset(&rec, 0, sizeof(rec));
    if (!CProtocolTransformTool::SerializeMessageFromBuffer(&rec, nano_Result_fields, data, len)) return 0;
    if (rec.has_type) result.SetInt(CVString("type"), rec.type);
    if (rec.has_error) result.SetInt(CVString("error"), rec.error);
    return 1;
}

int CVProtocolPbAdpter::ParseResultData(void* data, int len, CVBundle& result) {
    ReplyFrameView view;
    if (!CheckedFrame(data, len, view)) return 0;
    ResultWalk walk = {this, view.payload, &result, 0};
    _tavmo_vi::ForEachReplyPart(view, ParseResultPart, &walk);
    return walk.result;
}

int CVProtocolPbAdpter::ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int withHead) {
    if (!out) return 0;
    ReplyFrameView view;
    if (!CheckedFrame(data, len, view)) return 0;
    GatherPlan plan;
    if (!_tavmo_vi::ForEachReplyPart(view, PlanPart, &plan) || plan.parts == 0) return 0;

    size_t headSize = 0;
    _nano_RepHead head;
    memset(&head, 0, sizeof(head));
    if (withHead) {
        head.message_head.funcs.encode = EncodeParts;
        head.message_head.arg = &view;
        if (!pb_get_encoded_size(&headSize, nano_RepHead_fields, &head)) return 0;
    }
    const size_t prefix = withHead ? 4 + headSize : 0;
    const size_t total = prefix + static_cast<size_t>(plan.total);
    if (total > static_cast<size_t>(INT_MAX)) return 0;
    unsigned char* buffer =
        static_cast<unsigned char*>(_tavmo_vi::CVMem::Allocate(total > 0 ? total : 1, __FILE__, __LINE__));
    if (!buffer) return 0;
    GatherCopy copy = {view.payload, buffer + prefix, 0};
    _tavmo_vi::ForEachReplyPart(view, CopyPart, &copy);
    if (withHead) {
        buffer[0] = static_cast<unsigned char>(headSize >> 24);
        buffer[1] = static_cast<unsigned char>(headSize >> 16);
        buffer[2] = static_cast<unsigned char>(headSize >> 8);
        buffer[3] = static_cast<unsigned char>(headSize);
        pb_ostream_t stream = pb_ostream_from_buffer(buffer + 4, headSize);
        if (!pb_encode(&stream, nano_RepHead_fields, &head) || stream.bytes_written != headSize) {
            _tavmo_vi::CVMem::Deallocate(buffer);
            outLen = 0;
            return 0;
        }
    }
    *out = buffer;
    outLen = static_cast<int>(total);
    return 1;
}

// --- Transform tool --------------------------------------------------------------

int CProtocolTransformTool::SerializeMessageFromBuffer(void* message, const void* fields, void* buffer, int len) {
    if (!message || !fields || !buffer || len < 0) return 0;
    pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(buffer), static_cast<size_t>(len));
    return pb_decode(&stream, static_cast<const pb_msgdesc_t*>(fields), message) ? 1 : 0;
}

int CProtocolTransformTool::SerializeMessageFromBuffer(void* message, void* buffer, int len) {
    return message && buffer && len > 0 ? 1 : 0;
}

}  // namespace _tavmo_framework
