#include "vi/vos/VBundle.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "VBaseText.h"
#include "vi/vos/VJson.h"

namespace _tavmo_vi {

struct CVBundle::Entry {
    CVString key;
    int kind = kAbsent;
    bool b = false;
    bool integral = false;  // number held in i
    long long i = 0;
    double d = 0;
    void* handle = nullptr;
    std::unique_ptr<CVString> str;
    std::unique_ptr<CVBundle> bundle;
    std::unique_ptr<CVArray<double>> doubles;
    std::unique_ptr<CVArray<CVString>> strings;
    std::unique_ptr<CVArray<CVBundle>> bundles;

    void ResetValue() {
        kind = kAbsent;
        b = false;
        integral = false;
        i = 0;
        d = 0;
        handle = nullptr;
        str.reset();
        bundle.reset();
        doubles.reset();
        strings.reset();
        bundles.reset();
    }

    std::unique_ptr<Entry> Clone() const {
        std::unique_ptr<Entry> e(new Entry);
        e->key = key;
        e->kind = kind;
        e->b = b;
        e->integral = integral;
        e->i = i;
        e->d = d;
        e->handle = handle;
        if (str) e->str.reset(new CVString(*str));
        if (bundle) e->bundle.reset(new CVBundle(*bundle));
        if (doubles) e->doubles.reset(new CVArray<double>(*doubles));
        if (strings) e->strings.reset(new CVArray<CVString>(*strings));
        if (bundles) e->bundles.reset(new CVArray<CVBundle>(*bundles));
        return e;
    }

    double AsDouble() const {
        if (kind == kNumber) return integral ? static_cast<double>(i) : d;
        if (kind == kBool) return b ? 1.0 : 0.0;
        return 0.0;
    }

    long long AsLong() const {
        if (kind == kBool) return b ? 1 : 0;
        if (kind != kNumber) return 0;
        if (integral) return i;
        if (std::isnan(d)) return 0;
        if (d >= 9.2233720368547758e18) return LLONG_MAX;
        if (d <= -9.2233720368547758e18) return LLONG_MIN;
        return static_cast<long long>(d);
    }
};

CVBundle::CVBundle() = default;
CVBundle::~CVBundle() = default;
CVBundle::CVBundle(CVBundle&& o) noexcept = default;
CVBundle& CVBundle::operator=(CVBundle&& o) noexcept = default;

CVBundle::CVBundle(const CVBundle& o) {
    m_entries.reserve(o.m_entries.size());
    for (const auto& e : o.m_entries) m_entries.push_back(e->Clone());
}

CVBundle& CVBundle::operator=(const CVBundle& o) {
    if (this != &o) {
        CVBundle copy(o);
        m_entries.swap(copy.m_entries);
    }
    return *this;
}

void CVBundle::Clear() { m_entries.clear(); }

CVBundle::Entry* CVBundle::Find(const CVString& key) const {
    const int len = key.GetLength();
    for (const auto& e : m_entries) {
        if (e->key.GetLength() == len && e->key.Compare(key) == 0) return e.get();
    }
    return nullptr;
}

CVBundle::Entry& CVBundle::Slot(const CVString& key) {
    Entry* e = Find(key);
    if (e) {
        e->ResetValue();
        return *e;
    }
    m_entries.emplace_back(new Entry);
    m_entries.back()->key = key;
    return *m_entries.back();
}

bool CVBundle::ContainsKey(const CVString& key) const { return Find(key) != nullptr; }

int CVBundle::GetType(const CVString& key) const {
    const Entry* e = Find(key);
    return e ? e->kind : kAbsent;
}

void CVBundle::GetKeys(CVArray<CVString>& out) const {
    for (const auto& e : m_entries) out.Add(e->key);
}

bool CVBundle::Remove(const CVString& key) {
    for (size_t k = 0; k < m_entries.size(); ++k) {
        if (m_entries[k]->key.Compare(key) == 0) {
            m_entries.erase(m_entries.begin() + static_cast<long>(k));
            return true;
        }
    }
    return false;
}

int CVBundle::GetInt(const CVString& key) const {
    long long v = GetLong(key);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

long long CVBundle::GetLong(const CVString& key) const {
    const Entry* e = Find(key);
    return e ? e->AsLong() : 0;
}

float CVBundle::GetFloat(const CVString& key) const { return static_cast<float>(GetDouble(key)); }

double CVBundle::GetDouble(const CVString& key) const {
    const Entry* e = Find(key);
    return e ? e->AsDouble() : 0.0;
}

bool CVBundle::GetBool(const CVString& key) const {
    const Entry* e = Find(key);
    if (!e) return false;
    if (e->kind == kBool) return e->b;
    if (e->kind == kNumber) return e->integral ? e->i != 0 : e->d != 0.0;
    return false;
}

const CVString* CVBundle::GetString(const CVString& key) const {
    const Entry* e = Find(key);
    return e && e->kind == kString ? e->str.get() : nullptr;
}

CVString CVBundle::GetStringOr(const CVString& key, const CVString& def) const {
    const CVString* s = GetString(key);
    return s ? *s : def;
}

CVBundle* CVBundle::GetBundle(const CVString& key) {
    Entry* e = Find(key);
    return e && e->kind == kBundle ? e->bundle.get() : nullptr;
}
const CVBundle* CVBundle::GetBundle(const CVString& key) const { return const_cast<CVBundle*>(this)->GetBundle(key); }

CVArray<CVBundle>* CVBundle::GetBundleArray(const CVString& key) {
    Entry* e = Find(key);
    return e && e->kind == kBundleArray ? e->bundles.get() : nullptr;
}
const CVArray<CVBundle>* CVBundle::GetBundleArray(const CVString& key) const {
    return const_cast<CVBundle*>(this)->GetBundleArray(key);
}

CVArray<double>* CVBundle::GetDoubleArray(const CVString& key) {
    Entry* e = Find(key);
    return e && e->kind == kDoubleArray ? e->doubles.get() : nullptr;
}
const CVArray<double>* CVBundle::GetDoubleArray(const CVString& key) const {
    return const_cast<CVBundle*>(this)->GetDoubleArray(key);
}

CVArray<CVString>* CVBundle::GetStringArray(const CVString& key) {
    Entry* e = Find(key);
    return e && e->kind == kStringArray ? e->strings.get() : nullptr;
}
const CVArray<CVString>* CVBundle::GetStringArray(const CVString& key) const {
    return const_cast<CVBundle*>(this)->GetStringArray(key);
}

void* CVBundle::GetHandle(const CVString& key) const {
    const Entry* e = Find(key);
    return e && e->kind == kHandle ? e->handle : nullptr;
}

void CVBundle::SetInt(const CVString& key, int v) { SetLong(key, v); }

void CVBundle::SetLong(const CVString& key, long long v) {
    Entry& e = Slot(key);
    e.kind = kNumber;
    e.integral = true;
    e.i = v;
}

void CVBundle::SetBool(const CVString& key, bool v) {
    Entry& e = Slot(key);
    e.kind = kBool;
    e.b = v;
}

void CVBundle::SetFloat(const CVString& key, float v) { SetDouble(key, static_cast<double>(v)); }

void CVBundle::SetDouble(const CVString& key, double v) {
    Entry& e = Slot(key);
    e.kind = kNumber;
    e.integral = false;
    e.d = v;
}

void CVBundle::SetString(const CVString& key, const CVString& v) {
    CVString copy(v);  // v may live in this bundle
    Entry& e = Slot(key);
    e.kind = kString;
    e.str.reset(new CVString(std::move(copy)));
}

void CVBundle::SetBundle(const CVString& key, const CVBundle& v) {
    std::unique_ptr<CVBundle> copy(new CVBundle(v));  // v may be this bundle or live in it
    Entry& e = Slot(key);
    e.kind = kBundle;
    e.bundle = std::move(copy);
}

void CVBundle::SetBundleArray(const CVString& key, const CVArray<CVBundle>& v) {
    std::unique_ptr<CVArray<CVBundle>> copy(new CVArray<CVBundle>(v));
    Entry& e = Slot(key);
    e.kind = kBundleArray;
    e.bundles = std::move(copy);
}

void CVBundle::SetDoubleArray(const CVString& key, const CVArray<double>& v) {
    std::unique_ptr<CVArray<double>> copy(new CVArray<double>(v));
    Entry& e = Slot(key);
    e.kind = kDoubleArray;
    e.doubles = std::move(copy);
}

void CVBundle::SetStringArray(const CVString& key, const CVArray<CVString>& v) {
    std::unique_ptr<CVArray<CVString>> copy(new CVArray<CVString>(v));
    Entry& e = Slot(key);
    e.kind = kStringArray;
    e.strings = std::move(copy);
}

void CVBundle::SetHandle(const CVString& key, const void* v) {
    Entry& e = Slot(key);
    e.kind = kHandle;
    e.handle = const_cast<void*>(v);
}

bool CVBundle::operator==(const CVBundle& o) const {
    if (m_entries.size() != o.m_entries.size()) return false;
    for (size_t k = 0; k < m_entries.size(); ++k) {
        const Entry& a = *m_entries[k];
        const Entry& b = *o.m_entries[k];
        if (a.kind != b.kind || a.key.Compare(b.key) != 0) return false;
        switch (a.kind) {
            case kBool:
                if (a.b != b.b) return false;
                break;
            case kNumber:
                if (a.integral && b.integral) {
                    if (a.i != b.i) return false;
                } else if (a.AsDouble() != b.AsDouble()) {
                    return false;
                }
                break;
            case kString:
                if (a.str->Compare(*b.str) != 0) return false;
                break;
            case kBundle:
                if (*a.bundle != *b.bundle) return false;
                break;
            case kHandle:
                if (a.handle != b.handle) return false;
                break;
            case kDoubleArray:
                if (a.doubles->GetSize() != b.doubles->GetSize()) return false;
                for (int i = 0; i < a.doubles->GetSize(); ++i) {
                    if ((*a.doubles)[i] != (*b.doubles)[i]) return false;
                }
                break;
            case kStringArray:
                if (a.strings->GetSize() != b.strings->GetSize()) return false;
                for (int i = 0; i < a.strings->GetSize(); ++i) {
                    if ((*a.strings)[i].Compare((*b.strings)[i]) != 0) return false;
                }
                break;
            case kBundleArray:
                if (a.bundles->GetSize() != b.bundles->GetSize()) return false;
                for (int i = 0; i < a.bundles->GetSize(); ++i) {
                    if ((*a.bundles)[i] != (*b.bundles)[i]) return false;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

// ---------------------------------------------------------------- JSON

namespace {

CVString FromUtf8(const char* s) { return s ? CVString(s) : CVString(); }

bool IsIntegral(double v) { return std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15; }

}  // namespace

bool CVBundle::InitWithJsonObject(const cJSON* obj) {
    Clear();
    if (!obj || !cJSON_IsObject(obj)) return false;
    for (const cJSON* item = obj->child; item; item = item->next) {
        CVString key = FromUtf8(item->string);
        if (cJSON_IsBool(item)) {
            SetBool(key, cJSON_IsTrue(item) != 0);
        } else if (cJSON_IsNumber(item)) {
            if (IsIntegral(item->valuedouble)) {
                SetLong(key, static_cast<long long>(item->valuedouble));
            } else {
                SetDouble(key, item->valuedouble);
            }
        } else if (cJSON_IsString(item)) {
            SetString(key, FromUtf8(item->valuestring));
        } else if (cJSON_IsObject(item)) {
            CVBundle sub;
            sub.InitWithJsonObject(item);
            SetBundle(key, sub);
        } else if (cJSON_IsArray(item)) {
            int objects = 0, numbers = 0, strings = 0, others = 0;
            for (const cJSON* x = item->child; x; x = x->next) {
                if (cJSON_IsObject(x)) {
                    ++objects;
                } else if (cJSON_IsNumber(x)) {
                    ++numbers;
                } else if (cJSON_IsString(x)) {
                    ++strings;
                } else if (!cJSON_IsNull(x)) {
                    ++others;
                }
            }
            const int kinds = (objects > 0) + (numbers > 0) + (strings > 0) + (others > 0);
            if (kinds == 0 || (kinds == 1 && objects > 0)) {
                CVArray<CVBundle> arr;
                for (const cJSON* x = item->child; x; x = x->next) {
                    if (!cJSON_IsObject(x)) continue;
                    CVBundle sub;
                    sub.InitWithJsonObject(x);
                    arr.Add(sub);
                }
                SetBundleArray(key, arr);
            } else if (kinds == 1 && numbers > 0) {
                CVArray<double> arr;
                for (const cJSON* x = item->child; x; x = x->next) {
                    if (cJSON_IsNumber(x)) arr.Add(x->valuedouble);
                }
                SetDoubleArray(key, arr);
            } else if (kinds == 1 && strings > 0) {
                CVArray<CVString> arr;
                for (const cJSON* x = item->child; x; x = x->next) {
                    if (cJSON_IsString(x)) arr.Add(FromUtf8(x->valuestring));
                }
                SetStringArray(key, arr);
            }
            // Nested or mixed arrays have no bundle form: left out.
        }
        // null: absent.
    }
    return true;
}

bool CVBundle::InitWithString(const CVString& json) {
    Clear();
    std::string text = ToUtf8String(json);
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    if (!root) return false;
    bool ok = InitWithJsonObject(root);
    cJSON_Delete(root);
    return ok;
}

namespace {

void AppendQuoted(std::string& out, const std::string& s) {
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof(buf), "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void AppendDouble(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "null";  // JSON has no form for it
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "1e999" : "-1e999";  // reads back as the same infinity
        return;
    }
    char buf[40];
    if (IsIntegral(v)) {
        std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(v));
    } else {
        std::snprintf(buf, sizeof(buf), "%.15g", v);
        if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof(buf), "%.17g", v);
    }
    out += buf;
}

}  // namespace

static void AppendBundle(std::string& out, const CVBundle& b);

namespace {

void AppendValue(std::string& out, const CVBundle& b, const CVString& key) {
    switch (b.GetType(key)) {
        case CVBundle::kBool:
            out += b.GetBool(key) ? "true" : "false";
            break;
        case CVBundle::kNumber: {
            double d = b.GetDouble(key);
            long long l = b.GetLong(key);
            if (static_cast<double>(l) == d && std::isfinite(d)) {
                char buf[32];
                std::snprintf(buf, sizeof(buf), "%lld", l);
                out += buf;
            } else {
                AppendDouble(out, d);
            }
            break;
        }
        case CVBundle::kString:
            AppendQuoted(out, ToUtf8String(*b.GetString(key)));
            break;
        case CVBundle::kBundle:
            AppendBundle(out, *b.GetBundle(key));
            break;
        case CVBundle::kHandle: {
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(b.GetHandle(key))));
            out += buf;
            break;
        }
        case CVBundle::kDoubleArray: {
            const CVArray<double>& a = *b.GetDoubleArray(key);
            out += '[';
            for (int i = 0; i < a.GetSize(); ++i) {
                if (i) out += ',';
                AppendDouble(out, a[i]);
            }
            out += ']';
            break;
        }
        case CVBundle::kStringArray: {
            const CVArray<CVString>& a = *b.GetStringArray(key);
            out += '[';
            for (int i = 0; i < a.GetSize(); ++i) {
                if (i) out += ',';
                AppendQuoted(out, ToUtf8String(a[i]));
            }
            out += ']';
            break;
        }
        case CVBundle::kBundleArray: {
            const CVArray<CVBundle>& a = *b.GetBundleArray(key);
            out += '[';
            for (int i = 0; i < a.GetSize(); ++i) {
                if (i) out += ',';
                AppendBundle(out, a[i]);
            }
            out += ']';
            break;
        }
        default:
            out += "null";
    }
}

}  // namespace

static void AppendBundle(std::string& out, const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    out += '{';
    for (int i = 0; i < keys.GetSize(); ++i) {
        if (i) out += ',';
        AppendQuoted(out, ToUtf8String(keys[i]));
        out += ':';
        AppendValue(out, b, keys[i]);
    }
    out += '}';
}

bool CVBundle::SerializeToString(CVString& out) const {
    std::string text;
    AppendBundle(text, *this);
    out = CVString(text.c_str(), static_cast<int>(text.size()));
    return true;
}

}  // namespace _tavmo_vi
