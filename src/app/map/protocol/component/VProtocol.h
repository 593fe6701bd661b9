// The protocol component: checks a framed server reply against its digest,
// reads its "Result" part into a bundle and hands the other parts out as one
// buffer, bare or re-framed. Created through the component registry:
//
//   CVComServer::ComRegist("tavmo_map_protocol_0", IVProtocolFactory::CreateInstance);
//   CVComServer::ComCreateInstance("tavmo_map_protocol_0", "tavmo_map_protocol_engine", &out);
//
// CVProtocol files one adapter per reply kind: type 1 protocol buffers
// (CVProtocolPbAdpter), type 2 JSON (CVProtocolJsonAdpter, which does
// nothing). The digest only detects corruption: it travels in the same reply.
//
// Threads: the parse operations keep no state and run on any thread;
// reference counts are atomic.
#pragma once

#include <atomic>

#include "app/comserver/VComServer.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

constexpr const char* kProtocolClassId = "tavmo_map_protocol_0";
constexpr const char* kProtocolIid = "tavmo_map_protocol_engine";
constexpr const char* kProtocolPbAdapterClassId = "tavmo_map_protocol_adpter_pb_0";
constexpr const char* kProtocolPbAdapterIid = "tavmo_map_protocol_adpter_pb_engine";
constexpr const char* kProtocolJsonAdapterClassId = "tavmo_map_protocol_adpter_json_0";
constexpr const char* kProtocolJsonAdapterIid = "tavmo_map_protocol_adpter_json_engine";

class IVProtocolInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int GetRequestString(CVString& request);
    virtual int ParseResultData(void* data, int len, CVBundle& result, int type);
    // On 1, *out is a CVMem block the caller frees with CVMem::Deallocate.
    virtual int ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int type, int withHead);
    virtual int ParseDataGetObj(void* data, int len, void** out, int& outLen, int type);
    virtual ~IVProtocolInterface() = default;
};

class IVProtocolAdpterInterface : public IVInterface {
public:
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override { return 0; }
    int AddRef() override { return 0; }
    virtual int GetType() { return m_nType; }
    virtual int ParseResultData(void* data, int len, CVBundle& result);
    virtual int ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int withHead);
    virtual int ParseDataGetObj(void* data, int len, void** out, int& outLen);
    virtual ~IVProtocolAdpterInterface() = default;

protected:
    int m_nType = 0;
};

class CVProtocol : public IVProtocolInterface {
public:
    CVProtocol();
    ~CVProtocol() override;
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int ParseResultData(void* data, int len, CVBundle& result, int type) override;
    int ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int type, int withHead) override;
    int ParseDataGetObj(void* data, int len, void** out, int& outLen, int type) override;

private:
    IVProtocolAdpterInterface* Adapter(int type) const;
    void AddAdapter(const char* clsid, const char* iid, unsigned short type);

    std::atomic<int> m_nRef{0};
    CVMapWordToPtr m_adapters;  // type -> adapter; one reference each
};

class CVProtocolPbAdpter : public IVProtocolAdpterInterface {
public:
    CVProtocolPbAdpter() { m_nType = 1; }
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    // 1 when the frame and digest check passed and the last "Result" part parsed.
    int ParseResultData(void* data, int len, CVBundle& result) override;
    // 1 when a buffer was handed out: the parts other than "Result" in reply
    // order (a part without name is zero-filled), behind a new head when
    // withHead is not 0.
    int ParseDataGetBuffer(void* data, int len, void** out, int& outLen, int withHead) override;
    int ParseDataGetObj(void*, int, void**, int&) override { return 0; }
    // 1 when the lower-case hex MD5 of the len bytes equals digest.
    static int CheckData(void* data, int len, const CVString& digest);
    // Decodes one Result message into "type" and "error" (absent fields
    // leave the keys alone); 1 on success.
    int ParseResultMessage(void* data, int len, CVBundle& result);

private:
    std::atomic<int> m_nRef{0};
};

class CVProtocolJsonAdpter : public IVProtocolAdpterInterface {
public:
    CVProtocolJsonAdpter() { m_nType = 2; }
    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int ParseResultData(void*, int, CVBundle&) override { return 0; }
    int ParseDataGetBuffer(void*, int, void**, int&, int) override { return 0; }
    int ParseDataGetObj(void*, int, void**, int&) override { return 0; }
    int ParseResultMessage(void*, int, CVBundle&) { return 0; }

private:
    std::atomic<int> m_nRef{0};
};

struct IVProtocolFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

struct IVProtocolAdpterFactory {
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

// Conversions between message forms; only the buffer decode does work.
class CProtocolTransformTool {
public:
    static int Pb2Json(void*) { return 0; }
    static int Pb2Json(void*, const char*, int) { return 0; }
    static int Pb2Json(const char*, const char*, int) { return 0; }
    static int Json2Pb(void**, const char*, const char*) { return 0; }
    static int Json2Pb(const char*, const char*) { return 0; }
    static int CreatePbMessage(const char*) { return 0; }
    // Decodes len bytes into message by the nanopb field table fields (a
    // const pb_msgdesc_t*); the decoder's result.
    static int SerializeMessageFromBuffer(void* message, const void* fields, void* buffer, int len);
    // 1 when message and buffer are set and len > 0; decodes nothing.
    static int SerializeMessageFromBuffer(void* message, void* buffer, int len);
};

}  // namespace _tavmo_framework
