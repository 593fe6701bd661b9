// Frames of the long link: the message item the tables keep, the packer that
// turns one item into the bytes of one frame, and the parser that reassembles
// the received stream into frames and routes each one.
//
// Every frame starts with L (16-bit little-endian: the bytes after it) and a
// type byte; the header size of a type (kHeaderSize) is the bytes before its
// payload and the smallest frame of that type the parser accepts. Payloads
// pass unchanged.
//
// Threads: packing and parsing run on "Quvex-LSocket"; a parser is used by one
// thread at a time. The packer's product id and highest push id are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "vi/com/http/VLongLinkSocket.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;
using _tavmo_vi::vi_map::SocketData;

enum _EProtoclType : int {
    LL_TYPE_NONE = 0,
    LL_LOGIN = 1,
    LL_LOGIN_RES = 2,
    LL_HEART = 3,
    LL_HEART_RES = 4,
    LL_MESSAGE = 5,
    LL_MESSAGE_TMP_RES = 6,
    LL_MESSAGE_RES = 7,
    LL_MESSAGE_RES_ACK = 8,
    LL_PUSH = 9,
    LL_PUSH_TMP_RES = 10,
    LL_PUSH_RES = 11,
    LL_PUSH_RES_RES = 12,
    LL_MESSAGE_REQUEST = 13,
    LL_MESSAGE_RESPONSE = 14,
    LL_PUSH_RECEIVE = 15,
    LL_PUSH_ACK = 16,
};

// Little-endian 32-bit words of frames and of "lkconfig.dat".
inline void PutLE32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}
inline uint32_t GetLE32(const unsigned char* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Header size of each type 0..16 (type 0 is never valid).
inline constexpr int kHeaderSize[17] = {0, 3, 3, 3, 3, 6, 7, 7, 7, 6, 7, 7, 7, 10, 9, 9, 9};

// One attachment: name and content, both owned CVMem blocks.
struct LongLinkMsgFile {
    char* fileName = nullptr;
    int fileNameLen = 0;
    char* binData = nullptr;
    int binDataLen = 0;

    LongLinkMsgFile() = default;
    LongLinkMsgFile(const LongLinkMsgFile& o);
    LongLinkMsgFile& operator=(const LongLinkMsgFile& o);
    ~LongLinkMsgFile();
    // Copies of the given bytes; false when memory runs out (then empty).
    bool Set(const void* name, int nameLen, const void* content, int contentLen);
    bool Valid() const;

private:
    void Free();
};

// One message. Copies are deep (data and attachments).
struct LongLinkMsgItem {
    char* data = nullptr;
    int len = 0;
    int moduleId = 0;
    int reqId = 0;
    int wireId = 0;
    unsigned int time = 0;
    _EProtoclType type = LL_TYPE_NONE;
    int status = 0;
    int retries = 0;
    CVArray<LongLinkMsgFile> files;
    int kind = 0;

    LongLinkMsgItem() = default;
    LongLinkMsgItem(const LongLinkMsgItem& o);
    LongLinkMsgItem& operator=(const LongLinkMsgItem& o);
    ~LongLinkMsgItem();
    // Replaces the payload with a copy; false when memory runs out (then none).
    bool SetData(const void* bytes, int n);
    // False when a copy came out short (memory ran out while copying).
    bool Complete() const { return m_bComplete; }

private:
    void CopyFrom(const LongLinkMsgItem& o);
    bool m_bComplete = true;
};

class CLongLinkPack {
public:
    CLongLinkPack() = default;
    virtual ~CLongLinkPack() = default;

    // Each packer frees what out holds, then gives it a block of exactly the
    // frame's size: 1, or 0 with out empty.
    int PackProtocl(SocketData& out, LongLinkMsgItem& item);
    int PackLogin(SocketData& out, LongLinkMsgItem& item);
    int PackHeart(SocketData& out, LongLinkMsgItem& item);
    int PackHeartRes(SocketData& out, LongLinkMsgItem& item);
    int PackMessage(SocketData& out, LongLinkMsgItem& item);
    int PackMessageRes(SocketData& out, LongLinkMsgItem& item);
    int PackPushTmpRes(SocketData& out, LongLinkMsgItem& item) { return PackMessageRes(out, item); }
    int PackPushRes(SocketData& out, LongLinkMsgItem& item) { return PackMessageRes(out, item); }
    int PackMessageRequest(SocketData& out, LongLinkMsgItem& item);
    int PackPushRespongse(SocketData& out, LongLinkMsgItem& item);

    // Keeps the low byte. 1.
    int SetProductID(int id);
    // Keeps the larger of the stored and the given id. 1.
    int SetMaxMsgID(int id);
    int GetMaxMsgID() const { return m_maxMsgId.load(); }

private:
    // A zeroed frame of size bytes with L and the type written; null when size
    // does not fit 16 bits or memory runs out.
    static unsigned char* Begin(SocketData& out, long long size, int type);

    std::atomic<unsigned char> m_productId{0};
    std::atomic<int> m_maxMsgId{0};
};

// What the parser reports beside the dispatches: login replies and the ids
// of 32-bit pushes. The engine is one.
class CLongLinkFrameOwner {
public:
    virtual int ParserLogin(const void* data, int len) = 0;
    virtual int SaveMaxMsgID(int id) = 0;

protected:
    ~CLongLinkFrameOwner() = default;
};

class CLongLinkMsg;

class CLongLinkParser {
public:
    // Largest number of bytes held while a frame is incomplete: one frame of
    // the largest L.
    static constexpr int kMaxHeld = 0xFFFF + 2 + 2048;

    CLongLinkParser() = default;
    virtual ~CLongLinkParser();
    CLongLinkParser(const CLongLinkParser&) = delete;
    CLongLinkParser& operator=(const CLongLinkParser&) = delete;

    // 0 when either is null.
    int SetObject(CLongLinkFrameOwner* owner, CLongLinkMsg* table);
    // Drops the bytes held (the buffer stays). 1.
    int ResetParam();
    // Appends and consumes whole frames: 1 when every whole frame was
    // accepted (also when more bytes are needed), 0 when one was rejected
    // (the bytes held are dropped) or the buffer cannot grow.
    int ParserProtocl(const void* bytes, int len, int flush);
    // One frame from its type byte on, len = L: the handler's result, 0 when
    // rejected.
    int ParserContent(const unsigned char* content, int len);
    int GetHeld() const { return m_nHeld; }

    // "host:port" or "[v6]:port". 1 on success.
    static int ParserHost(const CVString& endpoint, CVString& host, unsigned short& port);

private:
    int ParserLoginRes(int type, const unsigned char* p, int n);
    int ParserHeart(int type, const unsigned char* p, int n);
    int ParserMessageTmpRes(int type, const unsigned char* p, int n);
    int ParserMessageRes(int type, const unsigned char* p, int n);
    int ParserPush(int type, const unsigned char* p, int n);
    int ParserPushResRes(int type, const unsigned char* p, int n) { return ParserMessageTmpRes(type, p, n); }
    int ParserMessageResponse(int type, const unsigned char* p, int n);
    int ParserPushReceive(int type, const unsigned char* p, int n);

    CLongLinkFrameOwner* m_pOwner = nullptr;
    CLongLinkMsg* m_pTable = nullptr;
    unsigned char* m_pBuffer = nullptr;
    int m_nHeld = 0;
    int m_nCapacity = 0;
};

}  // namespace _tavmo_framework
