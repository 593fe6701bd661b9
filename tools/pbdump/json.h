// Minimal streaming JSON writer of pbdump (two-space indentation).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/nanopb_glue.h"

namespace pbdump {

using _tavmo_vi::CVPbUIntArray;
using _tavmo_vi::_pb_map_bytes;

class Json {
public:
    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }

    void Number(const char* key, long long v) {
        Key(key);
        m_out += std::to_string(v);
    }
    void Unsigned(const char* key, unsigned long long v) {
        Key(key);
        m_out += std::to_string(v);
    }
    void Bool(const char* key, bool v) {
        Key(key);
        m_out += v ? "true" : "false";
    }
    void String(const char* key, const char* text, size_t length) {
        Key(key);
        Quote(text, length);
    }
    void String(const char* key, const char* text) { String(key, text, strlen(text)); }

    // Members that exist only when present.
    void OptU(const char* key, bool has, unsigned long long v) {
        if (has) Unsigned(key, v);
    }
    void OptI(const char* key, bool has, long long v) {
        if (has) Number(key, v);
    }
    void Text(const char* key, const pb_callback_s& slot) {
        if (slot.arg) String(key, static_cast<const char*>(slot.arg));
    }
    void Hex(const char* key, const pb_callback_s& slot) {
        auto* bytes = static_cast<const _pb_map_bytes*>(slot.arg);
        if (!bytes) return;
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (int i = 0; i < bytes->length; ++i) {
            hex += digits[bytes->data[i] >> 4];
            hex += digits[bytes->data[i] & 15];
        }
        String(key, hex.c_str(), hex.size());
    }
    void Points(const char* key, const pb_callback_s& slot) {
        auto* list = static_cast<const CVPbUIntArray*>(slot.arg);
        if (!list) return;
        Key(key);
        m_out += '[';
        for (int i = 0; i < list->GetSize(); ++i) {
            if (i) m_out += ", ";
            m_out += std::to_string(list->GetAt(i));
        }
        m_out += ']';
    }

    // Shortest text that reads back as the same double.
    // A number already written as text.
    void Raw(const char* key, const char* text) {
        Key(key);
        m_out += text;
    }
    void Double(const char* key, double v) {
        Key(key);
        char buf[40];
        for (int precision = 15; precision <= 17; ++precision) {
            snprintf(buf, sizeof(buf), "%.*g", precision, v);
            if (strtod(buf, nullptr) == v) break;
        }
        m_out += buf;
    }
    void OptD(const char* key, bool has, double v) {
        if (has) Double(key, v);
    }
    template <class List>
    void Numbers(const char* key, const List* list) {
        if (!list) return;
        Key(key);
        m_out += '[';
        for (int i = 0; i < list->GetSize(); ++i) {
            if (i) m_out += ", ";
            m_out += std::to_string(list->GetAt(i));
        }
        m_out += ']';
    }
    // Numbers on one line.
    template <class T>
    void Row(const char* key, const T* values, int count) {
        Key(key);
        m_out += '[';
        for (int i = 0; i < count; ++i) {
            if (i) m_out += ", ";
            m_out += std::to_string(values[i]);
        }
        m_out += ']';
    }
    // Raw bytes as hexadecimal text.
    void HexBlock(const char* key, const unsigned char* data, size_t length) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (size_t i = 0; i < length; ++i) {
            hex += digits[data[i] >> 4];
            hex += digits[data[i] & 15];
        }
        String(key, hex.c_str(), hex.size());
    }

    const std::string& str() const { return m_out; }

private:
    void Indent() {
        m_out += '\n';
        m_out.append(2 * m_first.size(), ' ');
    }
    void Key(const char* key) {
        if (!m_first.empty()) {
            if (!m_first.back()) m_out += ',';
            m_first.back() = false;
            Indent();
        }
        if (key) {
            Quote(key, strlen(key));
            m_out += ": ";
        }
    }
    void Open(const char* key, char c) {
        Key(key);
        m_out += c;
        m_first.push_back(true);
    }
    void Close(char c) {
        bool empty = m_first.back();
        m_first.pop_back();
        if (!empty) Indent();
        m_out += c;
    }
    void Quote(const char* s, size_t n) {
        m_out += '"';
        for (size_t i = 0; i < n; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            switch (c) {
                case '"': m_out += "\\\""; break;
                case '\\': m_out += "\\\\"; break;
                case '\n': m_out += "\\n"; break;
                case '\r': m_out += "\\r"; break;
                case '\t': m_out += "\\t"; break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        snprintf(buf, sizeof(buf), "\\u%04x", c);
                        m_out += buf;
                    } else {
                        m_out += static_cast<char>(c);
                    }
            }
        }
        m_out += '"';
    }

    std::string m_out;
    std::vector<bool> m_first;
};

}  // namespace pbdump
