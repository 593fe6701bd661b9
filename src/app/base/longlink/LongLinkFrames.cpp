#include "app/base/longlink/LongLinkFrames.h"

#include <climits>
#include <cstring>

#include "app/base/longlink/LongLinkMsg.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {

char* CopyBytes(const void* src, int n) {
    if (!src || n <= 0) return nullptr;
    char* p = static_cast<char*>(VALLOC(static_cast<size_t>(n)));
    if (p) memcpy(p, src, static_cast<size_t>(n));
    return p;
}

void Put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}


unsigned Get16(const unsigned char* p) { return p[0] | (static_cast<unsigned>(p[1]) << 8); }


void FreeOut(SocketData& out) {
    if (out.data) VFREE(out.data);
    out.data = nullptr;
    out.len = 0;
}

}  // namespace

// ---------------------------------------------------------------- items

LongLinkMsgFile::LongLinkMsgFile(const LongLinkMsgFile& o) { Set(o.fileName, o.fileNameLen, o.binData, o.binDataLen); }

LongLinkMsgFile& LongLinkMsgFile::operator=(const LongLinkMsgFile& o) {
    if (this != &o) Set(o.fileName, o.fileNameLen, o.binData, o.binDataLen);
    return *this;
}

LongLinkMsgFile::~LongLinkMsgFile() { Free(); }

void LongLinkMsgFile::Free() {
    if (fileName) VFREE(fileName);
    if (binData) VFREE(binData);
    fileName = binData = nullptr;
    fileNameLen = binDataLen = 0;
}

bool LongLinkMsgFile::Set(const void* name, int nameLen, const void* content, int contentLen) {
    char* n = CopyBytes(name, nameLen);
    char* c = CopyBytes(content, contentLen);
    bool ok = (n || !name || nameLen <= 0) && (c || !content || contentLen <= 0);
    if (!ok) {
        if (n) VFREE(n);
        if (c) VFREE(c);
        n = c = nullptr;
    }
    Free();
    fileName = n;
    fileNameLen = n ? nameLen : 0;
    binData = c;
    binDataLen = c ? contentLen : 0;
    return ok;
}

bool LongLinkMsgFile::Valid() const {
    return fileNameLen >= 0 && binDataLen >= 0 && (fileName || fileNameLen == 0) && (binData || binDataLen == 0);
}

LongLinkMsgItem::LongLinkMsgItem(const LongLinkMsgItem& o) { CopyFrom(o); }

LongLinkMsgItem& LongLinkMsgItem::operator=(const LongLinkMsgItem& o) {
    if (this != &o) CopyFrom(o);
    return *this;
}

LongLinkMsgItem::~LongLinkMsgItem() {
    if (data) VFREE(data);
}

bool LongLinkMsgItem::SetData(const void* bytes, int n) {
    char* copy = CopyBytes(bytes, n);
    if (data) VFREE(data);
    data = copy;
    len = copy ? n : 0;
    return copy || !bytes || n <= 0;
}

void LongLinkMsgItem::CopyFrom(const LongLinkMsgItem& o) {
    bool ok = SetData(o.data, o.len);
    if (!o.data) len = o.len;  // heartbeats count bytes they do not carry
    moduleId = o.moduleId;
    reqId = o.reqId;
    wireId = o.wireId;
    time = o.time;
    type = o.type;
    status = o.status;
    retries = o.retries;
    kind = o.kind;
    files.RemoveAll();
    if (o.files.GetSize() && !files.SetSize(o.files.GetSize())) ok = false;
    for (int i = 0; i < files.GetSize(); ++i) {
        const LongLinkMsgFile& f = o.files[i];
        if (!files[i].Set(f.fileName, f.fileNameLen, f.binData, f.binDataLen)) ok = false;
    }
    m_bComplete = ok && o.m_bComplete;
}

// ---------------------------------------------------------------- packer

unsigned char* CLongLinkPack::Begin(SocketData& out, long long size, int type) {
    FreeOut(out);
    if (size < 3 || size > 0xFFFF + 2 || ((size - 2) & 0xFFFF) == 0) return nullptr;
    unsigned char* p = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(size)));
    if (!p) return nullptr;
    memset(p, 0, static_cast<size_t>(size));
    Put16(p, static_cast<unsigned>(size - 2));
    p[2] = static_cast<unsigned char>(type);
    out.data = reinterpret_cast<char*>(p);
    out.len = static_cast<unsigned>(size);
    return p;
}

int CLongLinkPack::PackProtocl(SocketData& out, LongLinkMsgItem& item) {
    switch (item.type) {
        case LL_LOGIN:
            return PackLogin(out, item);
        case LL_HEART:
            return PackHeart(out, item);
        case LL_HEART_RES:
            return PackHeartRes(out, item);
        case LL_MESSAGE:
            return PackMessage(out, item);
        case LL_MESSAGE_RES_ACK:
        case LL_PUSH_TMP_RES:
        case LL_PUSH_RES:
            return PackMessageRes(out, item);
        case LL_MESSAGE_REQUEST:
            return PackMessageRequest(out, item);
        case LL_PUSH_ACK:
            return PackPushRespongse(out, item);
        default:
            FreeOut(out);
            return 0;
    }
}

int CLongLinkPack::PackLogin(SocketData& out, LongLinkMsgItem& item) {
    if (!item.data || item.len <= 0) {
        FreeOut(out);
        return 0;
    }
    unsigned char* p = Begin(out, 3LL + item.len, LL_LOGIN);
    if (!p) return 0;
    memcpy(p + 3, item.data, static_cast<size_t>(item.len));
    return 1;
}

int CLongLinkPack::PackHeart(SocketData& out, LongLinkMsgItem& item) {
    return Begin(out, 3LL + (item.len > 0 ? item.len : 0), LL_HEART) ? 1 : 0;
}

int CLongLinkPack::PackHeartRes(SocketData& out, LongLinkMsgItem& item) {
    return Begin(out, 3LL + (item.len > 0 ? item.len : 0), LL_HEART_RES) ? 1 : 0;
}

int CLongLinkPack::PackMessage(SocketData& out, LongLinkMsgItem& item) {
    if (!item.data || item.len <= 0) {
        FreeOut(out);
        return 0;
    }
    unsigned char* p = Begin(out, 6LL + item.len, LL_MESSAGE);
    if (!p) return 0;
    p[3] = static_cast<unsigned char>(item.moduleId);
    Put16(p + 4, static_cast<unsigned>(item.wireId));
    memcpy(p + 6, item.data, static_cast<size_t>(item.len));
    return 1;
}

int CLongLinkPack::PackMessageRes(SocketData& out, LongLinkMsgItem& item) {
    unsigned char* p = Begin(out, 7LL + (item.len > 0 ? item.len : 0), item.type);
    if (!p) return 0;
    p[3] = static_cast<unsigned char>(item.moduleId);
    Put16(p + 4, static_cast<unsigned>(item.wireId));
    p[6] = static_cast<unsigned char>(item.status);
    return 1;
}

int CLongLinkPack::PackMessageRequest(SocketData& out, LongLinkMsgItem& item) {
    long long dataLen = item.data && item.len > 0 ? item.len : 0;
    long long size = 10 + dataLen;
    for (int i = 0; i < item.files.GetSize(); ++i) {
        const LongLinkMsgFile& f = item.files[i];
        if (!f.Valid() || f.fileNameLen > 0xFFFF || f.binDataLen > 0xFFFF) {
            FreeOut(out);
            return 0;
        }
        size += 4LL + f.fileNameLen + f.binDataLen;
        if (size > 0xFFFF + 2) break;
    }
    if (dataLen > 0xFFFF) size = 0;
    unsigned char* p = Begin(out, size, LL_MESSAGE_REQUEST);
    if (!p) return 0;
    p[3] = m_productId.load();
    p[4] = static_cast<unsigned char>(item.moduleId);
    Put16(p + 5, static_cast<unsigned>(item.wireId));
    p[7] = static_cast<unsigned char>(item.kind);
    Put16(p + 8, static_cast<unsigned>(dataLen));
    size_t at = 10;
    if (dataLen) {
        memcpy(p + at, item.data, static_cast<size_t>(dataLen));
        at += static_cast<size_t>(dataLen);
    }
    for (int i = 0; i < item.files.GetSize(); ++i) {
        const LongLinkMsgFile& f = item.files[i];
        Put16(p + at, static_cast<unsigned>(f.fileNameLen));
        at += 2;
        if (f.fileNameLen) memcpy(p + at, f.fileName, static_cast<size_t>(f.fileNameLen));
        at += static_cast<size_t>(f.fileNameLen);
        Put16(p + at, static_cast<unsigned>(f.binDataLen));
        at += 2;
        if (f.binDataLen) memcpy(p + at, f.binData, static_cast<size_t>(f.binDataLen));
        at += static_cast<size_t>(f.binDataLen);
    }
    return 1;
}

int CLongLinkPack::PackPushRespongse(SocketData& out, LongLinkMsgItem& item) {
    long long payload = item.data && item.len > 0 ? item.len : 0;
    unsigned char* p = Begin(out, 9 + payload, LL_PUSH_ACK);
    if (!p) return 0;
    p[3] = m_productId.load();
    p[4] = static_cast<unsigned char>(item.moduleId);
    PutLE32(p + 5, static_cast<uint32_t>(m_maxMsgId.load()));
    if (payload) memcpy(p + 9, item.data, static_cast<size_t>(payload));
    return 1;
}

int CLongLinkPack::SetProductID(int id) {
    m_productId.store(static_cast<unsigned char>(id & 0xFF));
    return 1;
}

int CLongLinkPack::SetMaxMsgID(int id) {
    int cur = m_maxMsgId.load();
    while (id > cur && !m_maxMsgId.compare_exchange_weak(cur, id)) {
    }
    return 1;
}

// ---------------------------------------------------------------- parser

CLongLinkParser::~CLongLinkParser() {
    if (m_pBuffer) VFREE(m_pBuffer);
}

int CLongLinkParser::SetObject(CLongLinkFrameOwner* owner, CLongLinkMsg* table) {
    if (!owner || !table) return 0;
    m_pOwner = owner;
    m_pTable = table;
    return 1;
}

int CLongLinkParser::ResetParam() {
    m_nHeld = 0;
    return 1;
}

int CLongLinkParser::ParserProtocl(const void* bytes, int len, int flush) {
    if (!bytes || len <= 0) {
        if (!flush) return 1;
        len = 0;
    }
    if (len > INT_MAX - m_nHeld) return 0;
    if (m_nCapacity < m_nHeld + len) {
        void* grown = _tavmo_vi::CVMem::Reallocate(m_pBuffer, static_cast<size_t>(m_nHeld + len), __FILE__, __LINE__);
        if (!grown) return 0;
        m_pBuffer = static_cast<unsigned char*>(grown);
        m_nCapacity = m_nHeld + len;
    }
    if (len) memcpy(m_pBuffer + m_nHeld, bytes, static_cast<size_t>(len));
    m_nHeld += len;
    while (m_nHeld >= 2) {
        int frame = static_cast<int>(Get16(m_pBuffer)) + 2;
        if (m_nHeld < frame) break;
        if (!ParserContent(m_pBuffer + 2, frame - 2)) {
            m_nHeld = 0;
            return 0;
        }
        m_nHeld -= frame;
        if (m_nHeld) memmove(m_pBuffer, m_pBuffer + frame, static_cast<size_t>(m_nHeld));
    }
    return 1;
}

int CLongLinkParser::ParserContent(const unsigned char* content, int len) {
    if (!content || len <= 0) return 0;
    int type = content[0];
    if (type > LL_PUSH_RECEIVE || len + 2 < kHeaderSize[type]) return 0;
    const unsigned char* p = content + 1;
    int n = len - 1;
    switch (type) {
        case LL_LOGIN_RES:
            return ParserLoginRes(type, p, n);
        case LL_HEART:
        case LL_HEART_RES:
            return ParserHeart(type, p, n);
        case LL_MESSAGE_TMP_RES:
            return ParserMessageTmpRes(type, p, n);
        case LL_PUSH_RES_RES:
            return ParserPushResRes(type, p, n);
        case LL_MESSAGE_RES:
            return ParserMessageRes(type, p, n);
        case LL_PUSH:
            return ParserPush(type, p, n);
        case LL_MESSAGE_RESPONSE:
            return ParserMessageResponse(type, p, n);
        case LL_PUSH_RECEIVE:
            return ParserPushReceive(type, p, n);
        default:
            return 0;
    }
}

int CLongLinkParser::ParserLoginRes(int, const unsigned char* p, int n) {
    if (!p || n <= 0 || !m_pOwner) return 0;
    m_pOwner->ParserLogin(p, n);
    return 1;
}

int CLongLinkParser::ParserHeart(int type, const unsigned char*, int) {
    if (!m_pTable) return 0;
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), 0, 0, 0, nullptr, 0);
}

int CLongLinkParser::ParserMessageTmpRes(int type, const unsigned char* p, int) {
    if (!m_pTable) return 0;
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), static_cast<int>(Get16(p + 1)), p[0], p[3],
                                     nullptr, 0);
}

int CLongLinkParser::ParserMessageRes(int type, const unsigned char* p, int n) {
    if (!m_pTable) return 0;
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), static_cast<int>(Get16(p + 1)), p[0], p[3],
                                     p + 4, n - 4);
}

int CLongLinkParser::ParserPush(int type, const unsigned char* p, int n) {
    if (!m_pTable) return 0;
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), static_cast<int>(Get16(p + 1)), p[0], 0, p + 3,
                                     n - 3);
}

int CLongLinkParser::ParserMessageResponse(int type, const unsigned char* p, int n) {
    if (!m_pTable) return 0;
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), static_cast<int>(Get16(p + 2)), p[1], p[4],
                                     p + 6, n - 6);
}

int CLongLinkParser::ParserPushReceive(int type, const unsigned char* p, int n) {
    if (!m_pTable || !m_pOwner) return 0;
    int id = static_cast<int>(GetLE32(p + 2));
    m_pOwner->SaveMaxMsgID(id);
    return m_pTable->DispatchMseeage(static_cast<_EProtoclType>(type), id, p[1], 0, p + 6, n - 6);
}

int CLongLinkParser::ParserHost(const CVString& endpoint, CVString& host, unsigned short& port) {
    if (endpoint.IsEmpty()) return 0;
    int colon;
    CVString h;
    if (endpoint[0] == '[') {
        int close = endpoint.Find("]:");
        if (close < 0) return 0;
        h = endpoint.Mid(1, close - 1);
        colon = close + 1;
    } else {
        colon = endpoint.ReverseFind(':');
        if (colon < 0) return 0;
        h = endpoint.Left(colon);
    }
    if (colon == endpoint.GetLength() - 1 || h.IsEmpty()) return 0;
    CVString digits = endpoint.Mid(colon + 1);
    unsigned long value = 0;
    for (int i = 0; i < digits.GetLength(); ++i) {
        unsigned short c = digits[i];
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
        if (value > 0xFFFF) return 0;
    }
    host = h;
    port = static_cast<unsigned short>(value);
    return 1;
}

}  // namespace _tavmo_framework
