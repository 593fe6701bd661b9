#include "app/map/searchengine/SearchEngine.h"

#include <openssl/sha.h>
#include <pb_decode.h>

#include <cctype>
#include <string>

#include "app/comserver/VComServer.h"
#include "app/map/protocol/proto/misc.pb.h"
#include "app/map/searchengine/ResultAdapter.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"

using _tavmo_vi::CVMem;
using _tavmo_vi::CVUrlUtility;
using _tavmo_vi::vi_map::CVMsg;

namespace _tavmo_framework {
namespace {

const char kEngineIid[] = "tavmo_map_search_engine_control";
constexpr unsigned int kMsgPb = 2008;
constexpr unsigned int kMsgRaw = 2000;

bool Flag(const CVBundle* ext, const char* key, bool def) {
    const CVString k(key);
    return ext && ext->ContainsKey(k) ? ext->GetBool(k) : def;
}

int IntOr(const CVBundle* ext, const char* key, int def) {
    const CVString k(key);
    return ext && ext->ContainsKey(k) ? ext->GetInt(k) : def;
}

bool IsPb(const CVBundle* ext) {
    const CVString* f = ext ? ext->GetString(CVString("data_format")) : nullptr;
    return !f || *f == CVString("pb");
}

bool IsPost(const CVBundle* ext) {
    const CVString* m = ext ? ext->GetString(CVString("method")) : nullptr;
    return m && *m == CVString("post");
}

// Splits "scheme://host[:port]/path..." into host and the path up to any "?".
bool SplitDomain(const std::string& url, std::string& scheme, std::string& host, std::string& path) {
    const size_t colon = url.find("://");
    if (colon == std::string::npos) return false;
    scheme = url.substr(0, colon);
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    if (authority.empty() || authority.find('@') != std::string::npos) return false;
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    const size_t q = url.find_first_of("?#", end);
    path = url.substr(end, q == std::string::npos ? std::string::npos : q - end);
    return !host.empty();
}

// https, or http to a loopback host.
bool AllowedDomain(const CVString& domain, std::string& host, std::string& path) {
    std::string scheme;
    if (!SplitDomain(_tavmo_vi::VUtf8(domain), scheme, host, path)) return false;
    if (scheme == "https") return true;
    return scheme == "http" && _tavmo_vi::V_IsLoopbackHost(host);
}

// Whether b's string pairs keep to their places in a query: keys of
// letters, digits and "-_.~" only, and, when the values go unencoded, no
// value holding a separator ("&", "#", "?"), a space or a control character.
bool QuerySafe(const CVBundle& b, bool encoded) {
    _tavmo_vi::CVArray<CVString> keys;
    b.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* v = b.GetString(keys[i]);
        if (!v) continue;
        const std::string k = _tavmo_vi::VUtf8(keys[i]);
        if (k.empty()) return false;
        for (unsigned char c : k)
            if (!std::isalnum(c) && c != '-' && c != '_' && c != '.' && c != '~') return false;
        if (encoded) continue;
        for (unsigned char c : _tavmo_vi::VUtf8(*v))
            if (c <= 0x20 || c == 0x7F || c == '&' || c == '#' || c == '?') return false;
    }
    return true;
}

// Host, path and "qt" only (control characters shown as '?').
void LogRequest(int prio, const char* method, const std::string& host, const std::string& path,
                const CVBundle* uriParam) {
    const CVString* qt = uriParam ? uriParam->GetString(CVString("qt")) : nullptr;
    std::string line = host + path + " qt=" + (qt ? _tavmo_vi::VUtf8(*qt) : std::string());
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    _tavmo_vi::CVLog::Log(prio, "search %s %s", method, line.c_str());
}

template <typename T>
int Create(const char* clsid, const char* iid, VComFactoryFn factory, T*& out) {
    CVComServer::ComRegist(CVString(clsid), factory);
    void* p = nullptr;
    if (CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &p) != V_S_OK || !p) return 0;
    out = static_cast<T*>(p);
    return 1;
}

}  // namespace

CSearchEngine::CSearchEngine() { m_sendLock.Create("SearchEngine_send", 0); }

CSearchEngine::~CSearchEngine() {
    if (m_http) m_http->RemoveHttpCallback(this);
    ReleaseServices();
}

VHRESULT CSearchEngine::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == CVString(kEngineIid))) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CSearchEngineInterface*>(this);
    return V_S_OK;
}

int CSearchEngine::AddRef() { return ++m_ref; }

int CSearchEngine::Release() {
    const int n = --m_ref;
    if (n == 0) delete this;
    return n;
}

void CSearchEngine::ReleaseServices() {
    if (m_params) m_params->Release();
    if (m_http) m_http->Release();
    if (m_protocol) m_protocol->Release();
    m_params = nullptr;
    m_http = nullptr;
    m_protocol = nullptr;
}

int CSearchEngine::ConnectServices() {
    if (!m_protocol && !Create(kProtocolClassId, kProtocolIid, IVProtocolFactory::CreateInstance, m_protocol))
        return 0;
    if (!m_http) {
        if (!Create(kHttpEngineClassId, kHttpEngineInterfaceId, IVHttpEngineFactory::CreateInstance, m_http)) {
            ReleaseServices();
            return 0;
        }
        m_http->SetHttpCallback(static_cast<Delegate*>(this));
    }
    if (!m_params &&
        !Create(kCommonMemCacheClassId, kCommonMemCacheInterfaceId, IVCommonMemCacheFactory::CreateInstance,
                m_params)) {
        m_http->RemoveHttpCallback(this);
        ReleaseServices();
        return 0;
    }
    return 1;
}

int CSearchEngine::Init(int cacheCount) {
    if (!ConnectServices()) return 0;
    if (!m_cache.SetMaxCacheSize(cacheCount)) {
        m_http->RemoveHttpCallback(this);
        ReleaseServices();
        return 0;
    }
    return 1;
}

int CSearchEngine::Init(CVBundle& config) {
    const CVString* path = config.GetString(CVString("path"));
    const CVString* pathd = config.GetString(CVString("pathd"));
    CVUrlUtility::SetPath(path ? *path : CVString(), pathd ? *pathd : CVString());
    const CVString key("cachecnt");
    return Init(config.ContainsKey(key) ? config.GetInt(key) : 100);
}

VHRESULT CSearchEngine::RequestData(unsigned char* data, int length) {
    if (!data || length < 0) return V_E_FAIL;
    M msg = M_init_zero;
    pb_istream_t in = pb_istream_from_buffer(data, static_cast<size_t>(length));
    if (!pb_decode(&in, M_fields, &msg)) return V_E_FAIL;
    CVUrlUtility::SetSelfSalt(msg.has_value1 ? msg.value1 : 0, msg.has_value2 ? msg.value2 : 0);
    return V_S_OK;
}

int CSearchEngine::GenerateErrorNO(int error, int businessId, int kind) {
    if (kind <= 0) return -1;
    if (kind == 1 && error > 10000000) return error + 100000000;
    return kind * 100000000 + businessId * 1000000 + (error >= 0 ? error : 90000 - error);
}

int CSearchEngine::GetUrl(const CVString& domain, CVBundle* uriParam, const CVBundle* queryParam,
                          const CVBundle* ext, CVString& key, CVString& url) {
    const bool userParam = Flag(ext, "b_user_param", true);
    const bool sign = Flag(ext, "b_sign", true);
    const bool encode = Flag(ext, "b_encode", true);
    const bool token = Flag(ext, "b_signnew", false);
    // Outside text never adds or moves a parameter: such a request is refused.
    if ((uriParam && !QuerySafe(*uriParam, encode)) || (queryParam && !QuerySafe(*queryParam, encode))) return 0;
    key = domain + CVString("?");
    CVString signing;
    if (m_params) {
        CVBundle voice;
        if (m_params->GetKey(CVString("voice_pkginfo"), voice)) {
            _tavmo_vi::CVArray<CVString> keys;
            voice.GetKeys(keys);
            CVString text;
            for (int i = 0; i < keys.GetSize(); ++i) {
                const CVString* v = voice.GetString(keys[i]);
                if (!v) continue;
                if (i > 0) text += CVString("&");
                text += keys[i] + CVString("=") + *v;
            }
            key += text;
            signing += text;
        }
    }
    if (uriParam) {
        if (const CVString* qt = uriParam->GetString(CVString("qt")); qt && *qt == CVString("zq2"))
            uriParam->SetString(CVString("pbs"), CVString("1.0"));
        CVString text;
        CVUrlUtility::STDUri(CVBundle(*uriParam), text, encode ? 1 : 0);
        if (!text.IsEmpty()) {
            if (!signing.IsEmpty()) signing += CVString("&");
            signing += text;
            key += CVString("&") + text;
        }
    }
    if (queryParam) {
        CVString text;
        CVUrlUtility::STDUri(CVBundle(*queryParam), text, encode ? 1 : 0);
        if (!text.IsEmpty()) {
            if (!signing.IsEmpty()) signing += CVString("&");
            signing += text;
        }
    }
    url = key;
    if (m_params) {
        // One account's reply never answers another's request.
        CVString cuid, token;
        m_params->GetKey(CVString("cuid"), cuid);
        m_params->GetKey(CVString("token"), token);
        key += CVString("#cuid=") + cuid + CVString("#token=") + token;
    }
    if (userParam && m_params) {
        CVString common;
        if (m_params->GetPhoneInfoUrl(common, 1, 0, 0) && !common.IsEmpty()) {
            signing += common;
            url += common;
        }
    }
    if (sign) {
        CVString signature;
        if (!CVUrlUtility::Sign(signing, signature, CVString())) return 0;
        url += CVString("&sign=") + signature;
    }
    if (token) {
        CVString tk;
        if (!CVUrlUtility::SignNew(signing, tk, CVString())) return 0;  // no token key: refused
        url += CVString("&tk=") + tk;
    }
    return 1;
}

namespace {

// The description's caller flag: the reply is enciphered ("pbs" was sent).
constexpr int kDecipherFlag = 1;

// Deciphers an enciphered reply in place: XOR with the keystream of
// SHA-256(key ‖ block number, 4 bytes big-endian), 32 bytes a block. An
// empty key leaves the body as it is; false when hashing fails.
bool DecipherPbs(char* body, int length) {
    const std::string key = _tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_SEARCH_PBS_KEY);
    if (key.empty() || !body || length <= 0) return true;
    std::string block = key + std::string(4, '\0');
    unsigned char stream[SHA256_DIGEST_LENGTH];
    for (int at = 0, n = 0; at < length; at += SHA256_DIGEST_LENGTH, ++n) {
        for (int i = 0; i < 4; ++i) block[key.size() + i] = static_cast<char>(static_cast<uint32_t>(n) >> (24 - 8 * i));
        if (!SHA256(reinterpret_cast<const unsigned char*>(block.data()), block.size(), stream)) return false;
        for (int i = 0; i < SHA256_DIGEST_LENGTH && at + i < length; ++i) body[at + i] ^= static_cast<char>(stream[i]);
    }
    return true;
}

void FillRecord(CHttpReqProtocol& r, const CVString& url, int type, const CVBundle& request, const CVBundle* uri) {
    r.m_strUrl = url;
    r.m_nReqType = type;
    r.m_nTimeOut = 20000;
    r.m_bUseMMProxy = 0;
    r.m_bSupportRange = 0;
    r.m_bDetect = 0;
    r.m_bNotifyRelocation = 1;
    const CVBundle* monitor = request.GetBundle(CVString("monitor_param"));
    const int action = IntOr(monitor, "action", -1);
    r.m_bMonitor = action != -1 ? 1 : 0;
    r.m_nMonitorAction = action != -1 ? action : 0;
    r.m_nCallerFlag = uri && uri->ContainsKey(CVString("pbs")) ? kDecipherFlag : 0;
}

}  // namespace

int CSearchEngine::Send(CHttpReqProtocol& record, const CVString& key, const CVBundle& copy, int& id) {
    if (!m_http) return 0;
    int got = 0;
    m_sendLock.Lock();
    const int sent = m_http->Request(record, got) == 1 && got != 0;
    const int ok = sent && m_cache.Add(key, got, copy);
    m_sendLock.Unlock();
    if (sent && !ok) m_http->CancelRequest(got);  // no entry would ever take its reply
    if (ok) id = got;
    return ok;
}

namespace {

// Takes "domain" out of copy; false when it is missing or not allowed.
bool TakeDomain(CVBundle& copy, CVString& domain, std::string& host, std::string& path) {
    const CVString* d = copy.GetString(CVString("domain"));
    if (!d) return false;
    domain = *d;
    copy.Remove(CVString("domain"));
    return AllowedDomain(domain, host, path);
}

// Moves the bundle under name out of copy; whether there was one.
bool TakeBundle(CVBundle& copy, const char* name, CVBundle& out) {
    const CVString key(name);
    const CVBundle* b = copy.GetBundle(key);
    if (!b) return false;
    out = *b;
    copy.Remove(key);
    return true;
}

}  // namespace

int CSearchEngine::ReqGet(const CVBundle& request, int& id) {
    CVBundle copy(request), uri;
    CVString domain;
    std::string host, path;
    if (!TakeDomain(copy, domain, host, path)) return 0;
    const bool hasUri = TakeBundle(copy, "uri_param", uri);
    const CVBundle* ext = copy.GetBundle(CVString("ext_param"));
    CVString key, url;
    if (!GetUrl(domain, hasUri ? &uri : nullptr, nullptr, ext, key, url)) return 0;
    LogRequest(4, "GET", host, path, hasUri ? &uri : nullptr);
    const unsigned int msgId = IsPb(ext) ? kMsgPb : kMsgRaw;
    if (Flag(ext, "b_cache", true) && m_cache.IsExistCache(key)) {
        int cached = 0;
        if (m_cache.GetValue(key, cached) && m_cache.UpdateValue(cached, copy)) {
            id = cached;
            SendCacheAnswer(cached, msgId, IntOr(ext, "type", -1));
            return 1;
        }
    }
    CHttpReqProtocol record;
    FillRecord(record, url, 1, request, hasUri ? &uri : nullptr);
    return Send(record, key, copy, id);
}

int CSearchEngine::ReqPost(const CVBundle& request, int& id) {
    CVBundle copy(request), uri, form;
    CVString domain;
    std::string host, path;
    if (!TakeDomain(copy, domain, host, path)) return 0;
    const bool hasUri = TakeBundle(copy, "uri_param", uri);
    const bool hasForm = TakeBundle(copy, "query_param", form);
    const CVBundle* ext = copy.GetBundle(CVString("ext_param"));
    CVString key, url;
    if (!GetUrl(domain, hasUri ? &uri : nullptr, hasForm ? &form : nullptr, ext, key, url)) return 0;
    LogRequest(5, "POST", host, path, hasUri ? &uri : nullptr);
    CHttpReqProtocol record;
    FillRecord(record, url, 2, request, hasUri ? &uri : nullptr);
    // The map side's HTTP client sends form fields as they are: encoded here,
    // as the signing string has them (unencoded values were found free of
    // separators by GetUrl), so a value never adds a field.
    CVUrlUtility::STDLUrl(form, !ext || Flag(ext, "b_encode", true) ? 1 : 0);
    _tavmo_vi::CVArray<CVString> keys;
    form.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i)
        if (const CVString* v = form.GetString(keys[i])) record.m_mapPostParam.SetAt(keys[i], *v);
    return Send(record, url, copy, id);
}

VHRESULT CSearchEngine::Request(const CVBundle& request, int& id) {
    const CVBundle* ext = request.GetBundle(CVString("ext_param"));
    const int ok = IsPost(ext) ? ReqPost(request, id) : ReqGet(request, id);
    return ok ? V_S_OK : V_E_FAIL;
}

void CSearchEngine::PostFailure(unsigned int msgId, int first, int second, int id, const CHttpReqProtocol& record,
                                int businessId, int kind) {
    if (businessId != 0) second = GenerateErrorNO(record.m_nResultCode, businessId, kind);
    CVMsg::PostMessage(msgId, static_cast<unsigned int>(first), second, reinterpret_cast<void*>(static_cast<intptr_t>(id)));
}

int CSearchEngine::CheckPbData(char* body, int length, int id, unsigned int msgId, int& resultType,
                               CHttpReqProtocol& record, int businessId) {
    if (!body || length <= 0) {
        record.m_nResultCode = 1030;
        PostFailure(msgId, resultType, 3, id, record, businessId, 2);
        return 0;
    }
    CVBundle fields;
    const int parsed = m_protocol && m_protocol->ParseResultData(body, length, fields, 1);
    const CVString typeKey("type"), errorKey("error");
    if (parsed && fields.ContainsKey(typeKey)) resultType = fields.GetInt(typeKey);
    if (!parsed || !fields.ContainsKey(typeKey) || !fields.ContainsKey(errorKey)) {
        record.m_nResultCode = 1030;
        PostFailure(msgId, -1, 3, id, record, businessId, 2);
        return 0;
    }
    const int error = fields.GetInt(errorKey);
    if (error != 0) {
        record.m_nResultCode = error;
        PostFailure(msgId, resultType, error, id, record, businessId, 1);
        return 0;
    }
    return 1;
}

int CSearchEngine::Update(unsigned int event, CHttpReqProtocol& record, int id) {
    CVBundle stored;
    m_sendLock.Lock();
    const int ours = m_cache.GetValue(id, stored);
    m_sendLock.Unlock();
    if (!ours) return 0;
    const CVBundle* ext = stored.GetBundle(CVString("ext_param"));
    const unsigned int msgId = IsPb(ext) ? kMsgPb : kMsgRaw;
    int resultType = IntOr(ext, "type", -1);
    const int businessId = IntOr(ext, "businessid", 0);
    const int cacheFlag = Flag(ext, "b_cache", true) && !IsPost(ext) ? 1 : 0;
    void* idPtr = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    if (event == HTTP_CB_FAILED || event == HTTP_CB_NET_FAILED) {
        m_cache.Remove(id);
        PostFailure(msgId, -1, static_cast<int>(event), id, record, businessId, 2);
        return 1;
    }
    if (event == HTTP_CB_DONE) {
        char* body = nullptr;
        int length = 0;
        record.GetReqResult(body, length);
        if (msgId == kMsgPb && (record.m_nCallerFlag & kDecipherFlag) && !DecipherPbs(body, length)) {
            m_cache.Remove(id);
            PostFailure(msgId, resultType, 3, id, record, businessId, 2);
            return 1;
        }
        if (msgId == kMsgPb && !CheckPbData(body, length, id, msgId, resultType, record, businessId)) {
            m_cache.Remove(id);
            return 1;
        }
        if (m_cache.Add(id, body, length, cacheFlag))
            CVMsg::PostMessage(msgId, static_cast<unsigned int>(resultType), 0, idPtr);
        return 1;
    }
    if (event == HTTP_CB_RELOCATED && resultType == 508) {
        CVString target;
        if (!record.GetRelocationURL(target) || target.IsEmpty()) {
            PostFailure(msgId, 508, 1040, id, record, businessId, 2);
            return 1;
        }
        CVBundle b;
        b.SetString(CVString("url"), target);
        CVString text;
        b.SerializeToString(text);
        const std::string bytes = _tavmo_vi::VUtf8(text);
        if (bytes.empty()) {
            PostFailure(msgId, 508, 1041, id, record, businessId, 2);
            return 1;
        }
        if (m_cache.Add(id, bytes.data(), static_cast<int>(bytes.size()), cacheFlag))
            CVMsg::PostMessage(msgId, 508, 0, idPtr);
        return 1;
    }
    return 0;
}

void CSearchEngine::SendCacheAnswer(int id, unsigned int msgId, int resultType) {
    char* body = nullptr;
    int length = 0;
    void* idPtr = reinterpret_cast<void*>(static_cast<intptr_t>(id));
    if (!m_cache.GetValue(id, body, length) || !body) {
        CVMsg::PostMessage(msgId, static_cast<unsigned int>(resultType), 3, idPtr);
        return;
    }
    int first = resultType;
    if (msgId == kMsgPb && m_protocol) {
        CVBundle fields;
        if (m_protocol->ParseResultData(body, length, fields, 1) && fields.ContainsKey(CVString("type")))
            first = fields.GetInt(CVString("type"));
    }
    CVMem::Deallocate(body);
    CVMsg::PostMessage(msgId, static_cast<unsigned int>(first), 0, idPtr);
}

VHRESULT CSearchEngine::GetResult(int id, void** out, int& length, EN_EXPECT_DATA_TYPE type) {
    if (!out) return V_E_FAIL;
    CVBundle stored;
    m_cache.GetValue(id, stored);
    char* body = nullptr;
    int n = 0;
    if (!m_cache.GetValue(id, body, n) || !body) return V_E_FAIL;
    const CVBundle* ext = stored.GetBundle(CVString("ext_param"));
    int ok = 0;
    if (!IsPb(ext)) {
        *out = body;
        length = n;
        return V_S_OK;
    }
    if (m_protocol) {
        ok = type == EN_EXPECT_DATA_PROTOBUF ? m_protocol->ParseDataGetBuffer(body, n, out, length, 1, 1)
                                             : m_protocol->ParseDataGetObj(body, n, out, length, 1);
    }
    CVMem::Deallocate(body);
    return ok ? V_S_OK : V_E_FAIL;
}

VHRESULT CSearchEngine::GetResult(int id, CVBundle& result) {
    CVBundle stored;
    m_cache.GetValue(id, stored);
    char* body = nullptr;
    int n = 0;
    if (!m_cache.GetValue(id, body, n) || !body) return V_E_FAIL;
    const int ok =
        CResultAdapter::ParserJsonBufToBundle(body, n, IntOr(stored.GetBundle(CVString("ext_param")), "type", -1),
                                              result);
    CVMem::Deallocate(body);
    if (!ok) m_cache.Remove(id);
    return ok ? V_S_OK : V_E_FAIL;
}

VHRESULT CSearchEngine::CancelRequest(int id) {
    if (!m_cache.IsExist(id) || m_cache.IsExistCache(id)) return V_E_FAIL;
    m_cache.Remove(id);
    return m_http && m_http->CancelRequest(id) ? V_S_OK : V_E_FAIL;
}

}  // namespace _tavmo_framework

VHRESULT IVSearchEngineFactory::CreateInstance(const CVString& iid, void** out) {
    if (!out || !(iid == CVString("tavmo_map_search_engine_control"))) return V_E_NOTIMPL;
    auto* engine = new (std::nothrow) _tavmo_framework::CSearchEngine();
    if (!engine) return V_E_NOTIMPL;
    const VHRESULT r = engine->QueryInterface(iid, out);
    if (r != V_S_OK) {
        delete engine;
        *out = nullptr;
    }
    return r;
}
