#include "app/map/popupui/Markup.h"

#include <cstring>

#include "app/map/popupui/PopTypes.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMem;

namespace {

bool IsWhitespace(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 1 && u <= 32;
}

bool IsIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_';
}

// Bounded copy: at most size bytes, NUL-terminated only when shorter.
void CopyOut(const char* from, char* to, size_t size) {
    if (to == nullptr || size == 0) return;
    std::strncpy(to, from, size);
}

}  // namespace

// ---- CMarkupNode

CMarkupNode::CMarkupNode() : m_iPos(0), m_nAttributes(0), m_pOwner(nullptr) {}

CMarkupNode::CMarkupNode(CMarkup* owner, int pos) : m_iPos(pos), m_nAttributes(0), m_pOwner(owner) {}

CMarkupNode CMarkupNode::GetSibling() {
    if (m_pOwner == nullptr) return CMarkupNode();
    const int pos = m_pOwner->m_pElements[m_iPos].iNext;
    return pos == 0 ? CMarkupNode() : CMarkupNode(m_pOwner, pos);
}

CMarkupNode CMarkupNode::GetChild() {
    if (m_pOwner == nullptr) return CMarkupNode();
    const int pos = m_pOwner->m_pElements[m_iPos].iChild;
    return pos == 0 ? CMarkupNode() : CMarkupNode(m_pOwner, pos);
}

CMarkupNode CMarkupNode::GetParent() {
    if (m_pOwner == nullptr) return CMarkupNode();
    const int pos = m_pOwner->m_pElements[m_iPos].iParent;
    return pos == 0 ? CMarkupNode() : CMarkupNode(m_pOwner, pos);
}

CMarkupNode CMarkupNode::GetChild(const char* name) {
    if (m_pOwner == nullptr || name == nullptr) return CMarkupNode();
    for (int pos = m_pOwner->m_pElements[m_iPos].iChild; pos != 0; pos = m_pOwner->m_pElements[pos].iNext) {
        if (std::strcmp(m_pOwner->m_pstrXML + m_pOwner->m_pElements[pos].iStart, name) == 0) {
            return CMarkupNode(m_pOwner, pos);
        }
    }
    return CMarkupNode();
}

bool CMarkupNode::HasSiblings() const { return m_pOwner != nullptr && m_pOwner->m_pElements[m_iPos].iNext != 0; }

bool CMarkupNode::HasChildren() const { return m_pOwner != nullptr && m_pOwner->m_pElements[m_iPos].iChild != 0; }

const char* CMarkupNode::GetName() const {
    if (m_pOwner == nullptr) return nullptr;
    return m_pOwner->m_pstrXML + m_pOwner->m_pElements[m_iPos].iStart;
}

const char* CMarkupNode::GetValue() const {
    if (m_pOwner == nullptr) return nullptr;
    return m_pOwner->m_pstrXML + m_pOwner->m_pElements[m_iPos].iData;
}

int CMarkupNode::GetAttributeCount() {
    if (m_pOwner == nullptr) return 0;
    if (m_nAttributes == 0) _MapAttributes();
    return m_nAttributes;
}

bool CMarkupNode::HasAttributes() { return GetAttributeCount() > 0; }

bool CMarkupNode::HasAttribute(const char* name) {
    if (m_pOwner == nullptr || name == nullptr) return false;
    if (m_nAttributes == 0) _MapAttributes();
    for (int i = 0; i < m_nAttributes; ++i) {
        if (std::strcmp(m_pOwner->m_pstrXML + m_aAttributes[i].iName, name) == 0) return true;
    }
    return false;
}

const char* CMarkupNode::GetAttributeName(int index) {
    if (m_pOwner == nullptr) return nullptr;
    if (m_nAttributes == 0) _MapAttributes();
    if (index < 0 || index >= m_nAttributes) return "";
    return m_pOwner->m_pstrXML + m_aAttributes[index].iName;
}

const char* CMarkupNode::GetAttributeValue(int index) {
    if (m_pOwner == nullptr) return nullptr;
    if (m_nAttributes == 0) _MapAttributes();
    if (index < 0 || index >= m_nAttributes) return "";
    return m_pOwner->m_pstrXML + m_aAttributes[index].iValue;
}

const char* CMarkupNode::GetAttributeValue(const char* name) {
    if (m_pOwner == nullptr) return nullptr;
    if (m_nAttributes == 0) _MapAttributes();
    if (name == nullptr) return "";
    for (int i = 0; i < m_nAttributes; ++i) {
        if (std::strcmp(m_pOwner->m_pstrXML + m_aAttributes[i].iName, name) == 0) {
            return m_pOwner->m_pstrXML + m_aAttributes[i].iValue;
        }
    }
    return "";
}

bool CMarkupNode::GetAttributeValue(int index, char* value, size_t size) {
    if (m_pOwner == nullptr) return false;
    if (m_nAttributes == 0) _MapAttributes();
    if (index < 0 || index >= m_nAttributes) return false;
    CopyOut(m_pOwner->m_pstrXML + m_aAttributes[index].iValue, value, size);
    return true;
}

bool CMarkupNode::GetAttributeValue(const char* name, char* value, size_t size) {
    if (m_pOwner == nullptr || name == nullptr) return false;
    if (m_nAttributes == 0) _MapAttributes();
    for (int i = 0; i < m_nAttributes; ++i) {
        if (std::strcmp(m_pOwner->m_pstrXML + m_aAttributes[i].iName, name) == 0) {
            CopyOut(m_pOwner->m_pstrXML + m_aAttributes[i].iValue, value, size);
            return true;
        }
    }
    return false;
}

// Walks the cut-up start tag: name NUL, then per attribute whitespace, name,
// NUL, the space that replaced "=", a quote, value, NUL. Every step stays
// before the element's data.
void CMarkupNode::_MapAttributes() {
    m_nAttributes = 0;
    const char* xml = m_pOwner->m_pstrXML;
    const char* end = xml + m_pOwner->m_pElements[m_iPos].iData;
    const char* p = xml + m_pOwner->m_pElements[m_iPos].iStart;
    auto pastNul = [end](const char* s) {
        while (s < end && *s != '\0') ++s;
        return s < end ? s + 1 : end;
    };
    auto skipWhitespace = [end](const char* s) {
        while (s < end && IsWhitespace(*s)) ++s;
        return s;
    };
    p = pastNul(p);
    while (p < end) {
        p = skipWhitespace(p);
        const char* name = p;
        p = pastNul(p);
        p = skipWhitespace(p);
        if (p >= end || *p != '"') return;
        ++p;
        if (p >= end) return;
        m_aAttributes[m_nAttributes].iName = static_cast<int>(name - xml);
        m_aAttributes[m_nAttributes].iValue = static_cast<int>(p - xml);
        if (++m_nAttributes >= kMaxAttributes) return;
        p = pastNul(p);
    }
}

// ---- CMarkup

CMarkup::CMarkup(const char* xml) {
    m_szErrorMsg[0] = '\0';
    m_szErrorXML[0] = '\0';
    if (xml != nullptr) Load(xml);
}

CMarkup::~CMarkup() { Release(); }

bool CMarkup::Load(const char* xml) {
    Release();
    if (xml == nullptr) return false;
    const size_t length = strnlen(xml, kMaxText + 1);
    if (length < 10 || length > kMaxText) return false;
    m_pstrXML = static_cast<char*>(CVMem::Allocate(length + 1, __FILE__, __LINE__));
    if (m_pstrXML == nullptr) return false;
    std::memcpy(m_pstrXML, xml, length + 1);
    m_nTextSize = length;
    const bool ok = _Parse();
    if (!ok) Release();
    return ok;
}

bool CMarkup::LoadFromMem(const unsigned char*, unsigned, int) {
    if (m_pstrXML == nullptr) return false;
    m_nElements = 0;
    const bool ok = _Parse();
    if (!ok) Release();
    return ok;
}

bool CMarkup::LoadFromFile(const char*, int) {
    Release();
    return false;
}

void CMarkup::Release() {
    CVMem::Deallocate(m_pstrXML);
    CVMem::Deallocate(m_pElements);
    m_pstrXML = nullptr;
    m_pElements = nullptr;
    m_nTextSize = 0;
    m_nElements = 0;
}

void CMarkup::GetLastErrorMessage(char* message, size_t size) const { CopyOut(m_szErrorMsg, message, size); }

void CMarkup::GetLastErrorLocation(char* source, size_t size) const { CopyOut(m_szErrorXML, source, size); }

CMarkupNode CMarkup::GetRoot() {
    if (m_nElements <= 1) return CMarkupNode();
    return CMarkupNode(this, 1);
}

bool CMarkup::_Parse() {
    if (_ReserveElement() == nullptr) return false;  // record 0
    std::memset(m_pElements, 0, sizeof(XMLELEMENT));
    m_szErrorMsg[0] = '\0';
    m_szErrorXML[0] = '\0';
    char* text = m_pstrXML;
    return _Parse(text, 0, 1);
}

CMarkup::XMLELEMENT* CMarkup::_ReserveElement() {
    if (m_nElements == 0) m_nReservedElements = 0;
    if (m_nElements >= m_nReservedElements) {
        const int reserved = m_nReservedElements + m_nReservedElements / 2 + 500;
        XMLELEMENT* block = static_cast<XMLELEMENT*>(
            CVMem::Reallocate(m_pElements, sizeof(XMLELEMENT) * static_cast<size_t>(reserved), __FILE__, __LINE__));
        if (block == nullptr) {
            CVMem::Deallocate(m_pElements);
            m_pElements = nullptr;
            m_nElements = 0;
            return nullptr;
        }
        m_pElements = block;
        m_nReservedElements = reserved;
    }
    return &m_pElements[m_nElements++];
}

void CMarkup::_SkipWhitespace(char*& p) const {
    while (IsWhitespace(*p)) ++p;
}

void CMarkup::_SkipWhitespace(const char*& p) const {
    while (IsWhitespace(*p)) ++p;
}

void CMarkup::_SkipIdentifier(char*& p) const {
    while (IsIdentifierChar(*p)) ++p;
}

bool CMarkup::_Parse(char*& text, int parent, int depth) {
    _SkipWhitespace(text);
    int previous = 0;
    for (;;) {
        if (*text == '\0' && parent <= 1) return true;
        if (*text != '<') return _Failed("Expected start tag", text);
        if (text[1] == '/') return true;
        *text++ = '\0';
        _SkipWhitespace(text);
        // Processing instructions, the declaration and comments.
        if (*text == '?' || *text == '!') {
            const char close = *text == '?' ? '?' : '-';
            while (*text != '\0' && !(text[0] == close && text[1] == '>')) text = CharNext(text);
            if (*text != '\0') text += 2;
            _SkipWhitespace(text);
            continue;
        }
        if (depth > kMaxDepth) return _Failed("Nesting too deep", text);
        XMLELEMENT* element = _ReserveElement();
        if (element == nullptr) return false;
        const int pos = static_cast<int>(element - m_pElements);
        element->iStart = static_cast<int>(text - m_pstrXML);
        element->iChild = 0;
        element->iNext = 0;
        element->iParent = parent;
        element->iData = element->iStart;
        if (previous != 0) {
            m_pElements[previous].iNext = pos;
        } else if (parent > 0) {
            m_pElements[parent].iChild = pos;
        }
        previous = pos;

        const char* name = text;
        _SkipIdentifier(text);
        char* nameEnd = text;
        if (*text == '\0') return _Failed("Error parsing element name", text);
        if (!_ParseAttributes(text)) return false;
        _SkipWhitespace(text);
        if (text[0] == '/' && text[1] == '>') {
            m_pElements[pos].iData = static_cast<int>(text - m_pstrXML);
            *text = '\0';
            text += 2;
        } else {
            if (*text != '>') return _Failed("Expected start-tag closing", text);
            ++text;
            m_pElements[pos].iData = static_cast<int>(text - m_pstrXML);
            char* dest = text;
            if (!_ParseData(text, dest, '<')) return false;
            if (*text == '\0') {
                if (parent > 1) return _Failed("Expected end-tag start", text);
                // The open elements end with the text.
                *dest = '\0';
                *nameEnd = '\0';
                return true;
            }
            if (text[1] != '/') {
                if (!_Parse(text, pos, depth + 1)) return false;
            }
            if (text[0] == '<' && text[1] == '/') {
                *dest = '\0';
                *text = '\0';
                text += 2;
                _SkipWhitespace(text);
                const size_t nameLength = static_cast<size_t>(nameEnd - name);
                if (std::strncmp(text, name, nameLength) != 0) return _Failed("Unmatched closing tag", text);
                text += nameLength;
                _SkipWhitespace(text);
                if (*text != '>') return _Failed("Unmatched closing tag", text);
                ++text;
            }
        }
        *nameEnd = '\0';
        _SkipWhitespace(text);
    }
}

bool CMarkup::_ParseAttributes(char*& text) {
    if (*text == '>') return true;
    if (text[0] == '/' && text[1] == '>') return true;
    *text++ = '\0';
    _SkipWhitespace(text);
    while (*text != '\0' && *text != '>' && *text != '/') {
        _SkipIdentifier(text);
        char* nameEnd = text;
        _SkipWhitespace(text);
        if (*text != '=') return _Failed("Error while parsing attributes", text);
        *text++ = ' ';
        *nameEnd = '\0';
        _SkipWhitespace(text);
        if (*text != '"') return _Failed("Expected attribute value", *text != '\0' ? text + 1 : text);
        ++text;
        char* dest = text;
        if (!_ParseData(text, dest, '"')) return false;
        if (*text == '\0') return _Failed("Error while parsing attribute string", text);
        *dest = '\0';
        if (dest != text) *text = ' ';
        ++text;
        _SkipWhitespace(text);
    }
    return true;
}

bool CMarkup::_ParseData(char*& text, char*& dest, char end) {
    while (*text != '\0' && *text != end) {
        if (*text == '&') {
            while (*text == '&') {
                ++text;
                _ParseMetaChar(text, dest);
            }
            if (*text == end || *text == '\0') break;
        }
        if (*text == ' ') {
            *dest++ = *text++;
            if (!m_bPreserveWhitespace) _SkipWhitespace(text);
        } else {
            const char* next = CharNext(text);
            while (text < next) *dest++ = *text++;
        }
    }
    // Spaces over what decoding freed, so attribute mapping can walk it.
    for (char* fill = dest + 1; fill < text; ++fill) *fill = ' ';
    return true;
}

void CMarkup::_ParseMetaChar(char*& text, char*& dest) {
    struct Entity {
        const char* name;
        size_t length;
        char value;
    };
    static const Entity kEntities[] = {
        {"amp;", 4, '&'}, {"lt;", 3, '<'}, {"gt;", 3, '>'}, {"quot;", 5, '"'}, {"apos;", 5, '\''},
    };
    for (const Entity& e : kEntities) {
        if (std::strncmp(text, e.name, e.length) == 0) {
            *dest++ = e.value;
            text += e.length;
            return;
        }
    }
    *dest++ = '&';
}

bool CMarkup::_Failed(const char* error, const char* location) {
    std::strncpy(m_szErrorMsg, error, sizeof(m_szErrorMsg) - 1);
    m_szErrorMsg[sizeof(m_szErrorMsg) - 1] = '\0';
    std::strncpy(m_szErrorXML, location != nullptr ? location : "", sizeof(m_szErrorXML) - 1);
    m_szErrorXML[sizeof(m_szErrorXML) - 1] = '\0';
    return false;
}

}  // namespace _tavmo_framework
