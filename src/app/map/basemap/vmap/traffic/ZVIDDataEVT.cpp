#include "app/map/basemap/vmap/traffic/ZVIDDataEVT.h"

#include <cstdlib>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace _tavmo_framework {

namespace {

constexpr int kErrText = 102;
constexpr int kErrBad = 3;
constexpr int kMaxCityPrefix = 31;

std::string Narrow(CVString const& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i] < 128 ? s[i] : '?');
    return out;
}

int Decimal(char const* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

// ---------------------------------------------------------------- element

CZVIDDataEVTElement::CZVIDDataEVTElement() = default;

CZVIDDataEVTElement::CZVIDDataEVTElement(CZVIDDataEVTElement const& other) { CopyFrom(other); }

CZVIDDataEVTElement& CZVIDDataEVTElement::operator=(CZVIDDataEVTElement const& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CZVIDDataEVTElement::~CZVIDDataEVTElement() { Release(); }

void CZVIDDataEVTElement::CopyFrom(CZVIDDataEVTElement const& other) {
    m_nCityCode = other.m_nCityCode;
    m_nTime = other.m_nTime;
    m_nRecvTime = other.m_nRecvTime;
    m_nInterval = other.m_nInterval;
    m_labels.clear();
    for (auto const& label : other.m_labels) {
        std::shared_ptr<CZVDBGeoMEventLable> copy(new CZVDBGeoMEventLable);
        if (!copy) continue;
        *copy = *label;
        m_labels.push_back(copy);
    }
}

int CZVIDDataEVTElement::Init() {
    Release();
    return 1;
}

void CZVIDDataEVTElement::Release() {
    m_nCityCode = -1;
    m_nTime = m_nRecvTime = m_nInterval = 0;
    m_labels.clear();
}

std::shared_ptr<CZVDBGeoMEventLable> CZVIDDataEVTElement::GetAt(CVString const& name) const {
    std::string const wanted = Narrow(name);
    for (auto const& label : m_labels)
        if (wanted == label->m_szId) return label;
    return {};
}

int CZVIDDataEVTElement::Read(char const* data, int len, int& err) {
    if (!data || len <= 0) return -1;
    int textLen = 0;
    char* text = CVCMMap::Utf8ToAnsic(data, len, textLen);
    if (!text) {
        err = kErrText;
        return -1;
    }
    cJSON* root = cJSON_Parse(text);
    CVMem::Deallocate(text);
    int answer = -1;
    cJSON* result = root && cJSON_IsObject(root) ? cJSON_GetObjectItem(root, "result") : nullptr;
    if (!result || !cJSON_IsString(result) || !result->valuestring) {
        err = kErrBad;
    } else if (std::strcmp(result->valuestring, "1") == 0) {
        m_nRecvTime = static_cast<int>(V_GetTimeSecs());
        answer = 1;
    } else if (std::strcmp(result->valuestring, "0") != 0) {
        err = kErrBad;
    } else {
        Release();
        cJSON* time = cJSON_GetObjectItem(root, "time");
        cJSON* city = cJSON_GetObjectItem(root, "city_code");
        cJSON* content = cJSON_GetObjectItem(root, "content");
        bool ok = time && cJSON_IsNumber(time) && city && cJSON_IsString(city) && city->valuestring && content &&
                  cJSON_IsArray(content);
        if (ok) {
            double const t = time->valuedouble;
            m_nTime = t >= -2147483648.0 && t <= 2147483647.0 ? static_cast<int>(t) : 0;
            m_nRecvTime = static_cast<int>(V_GetTimeSecs());
            m_nCityCode = Decimal(city->valuestring);
            for (cJSON* item = content->child; ok && item; item = item->next) {
                std::shared_ptr<CZVDBGeoMEventLable> label(new CZVDBGeoMEventLable);
                int labelErr = 0;
                ok = label && cJSON_IsObject(item);
                if (!ok) break;
                label->m_nCityCode = m_nCityCode;
                label->m_nTime = m_nTime;
                ok = label->Read(item, labelErr) == 0;
                if (ok) m_labels.push_back(label);
            }
        }
        if (!ok) {
            err = kErrBad;
            Release();
        } else {
            cJSON* interval = cJSON_GetObjectItem(root, "Interval");
            if (interval && cJSON_IsString(interval) && interval->valuestring) {
                long const minutes = std::strtol(interval->valuestring, nullptr, 10);
                // Bounded so that the seconds fit an int.
                m_nInterval = minutes > 0 && minutes <= 35791394 ? static_cast<int>(minutes * 60) : 0;
            }
            answer = 0;
        }
    }
    if (root) cJSON_Delete(root);
    return answer;
}

// ---------------------------------------------------------------- store

CZVIDDataEVT::CZVIDDataEVT() { m_lock.Create(nullptr); }

CZVIDDataEVT::~CZVIDDataEVT() { Release(); }

int CZVIDDataEVT::Init(CVString const& name, CZVDEDataCfg* cfg, _tavmo_vi::CZVDBBuffer* buffer, int capacity,
                       CZVIDCache* cache) {
    if (name.IsEmpty() || !cfg || !buffer || !cache) return 0;
    Release();
    m_strName = name;
    m_pCfg = cfg;
    m_pBuffer = buffer;
    m_nCapacity = capacity;
    m_pCache = cache;
    return 1;
}

void CZVIDDataEVT::Release() {
    m_strName = CVString();
    m_pCfg = nullptr;
    m_pBuffer = nullptr;
    m_pCache = nullptr;
    m_nCapacity = 0;
    m_nInterval = 300;
    std::vector<CZVIDDataEVTElement*> gone;
    {
        CVMutexLock lock(m_lock);
        gone.swap(m_elements);
    }
    for (CZVIDDataEVTElement* e : gone) VDelete(e);
}

int CZVIDDataEVT::GetCount() {
    CVMutexLock lock(m_lock);
    return static_cast<int>(m_elements.size());
}

int CZVIDDataEVT::GetMission(int city, CVString const& time, CZVDBMission& mission) {
    CVString url;
    if (!m_url.GetItsEvent(url, city, time)) return 0;
    mission.m_strUrl = url;
    mission.m_strName.Format("%d", city);
    mission.m_nType = kMissionType;
    return 1;
}

int CZVIDDataEVT::RstParse(CVString const& city, char const* data, int len, int& err) {
    if (city.IsEmpty() || !data || len <= 0) return -1;
    int const code = Decimal(Narrow(city).c_str());
    CZVIDDataEVTElement* fresh = VNew<CZVIDDataEVTElement>(1, __FILE__, __LINE__);
    if (!fresh) return -1;
    int const read = fresh->Read(data, len, err);
    if (read != 0) {
        if (read == 1) {
            CVMutexLock lock(m_lock);
            for (auto it = m_elements.rbegin(); lock.IsLocked() && it != m_elements.rend(); ++it) {
                if ((*it)->m_nCityCode != code) continue;
                (*it)->m_nRecvTime = fresh->m_nRecvTime;
                break;
            }
        }
        VDelete(fresh);
        return -1;
    }
    if (fresh->m_nInterval != 0) m_nInterval = fresh->m_nInterval;
    std::vector<CZVIDDataEVTElement*> gone;
    {
        CVMutexLock lock(m_lock);
        if (!lock.IsLocked()) {
            gone.push_back(fresh);
            fresh = nullptr;
        } else {
            if (static_cast<int>(m_elements.size()) > m_nCapacity && !m_elements.empty()) {
                gone.push_back(m_elements.front());
                m_elements.erase(m_elements.begin());
            }
            for (auto it = m_elements.end(); it != m_elements.begin();) {
                --it;
                if ((*it)->m_nCityCode != fresh->m_nCityCode) continue;
                gone.push_back(*it);
                m_elements.erase(it);
                break;
            }
            m_elements.push_back(fresh);
        }
    }
    for (CZVIDDataEVTElement* e : gone) VDelete(e);
    if (!fresh) return -1;
    _tavmo_vi::vi_map::CVMsg::PostMessage(kMsgData, kMsgCode, 0, nullptr);
    return 0;
}

int CZVIDDataEVT::Query(int city, CZVIDDataEVTElement& out) {
    if (city == -1) return 0;
    CVMutexLock lock(m_lock);
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        if ((*it)->m_nCityCode != city) continue;
        out = **it;
        return 1;
    }
    return 0;
}

int CZVIDDataEVT::OnCommand(int action, CVString const& arg, void* out) {
    if (action == kActionGetAt) return OnEventGetAt(&arg, static_cast<CZVDBGeoMEventLable**>(out));
    if (action == kActionInterval) return OnEVTIntervalGet();
    return 0;
}

int CZVIDDataEVT::OnEventGetAt(CVString const* name, CZVDBGeoMEventLable** out) {
    if (!name || !out || name->GetLength() <= 30) return 0;
    std::string const text = Narrow(*name);
    size_t const bar = text.find('_');
    if (bar == std::string::npos || bar == 0 || bar > kMaxCityPrefix) return 0;
    int const city = Decimal(text.substr(0, bar).c_str());
    if (city == -1) return 0;
    // Each caller thread reads its own copy; the shared one raced.
    thread_local CZVDBGeoMEventLable scratch;
    CVMutexLock lock(m_lock);
    if (!lock.IsLocked()) return 0;
    for (auto it = m_elements.rbegin(); it != m_elements.rend(); ++it) {
        if ((*it)->m_nCityCode != city) continue;
        std::shared_ptr<CZVDBGeoMEventLable> label = (*it)->GetAt(*name);
        if (!label) return 0;
        scratch = *label;
        *out = &scratch;
        return 1;
    }
    return 0;
}

}  // namespace _tavmo_framework
