// CMarkup: the popup templates' XML reader. It copies a UTF-8 text into a
// buffer of its own and parses it in place (names, values and texts are cut
// out with NUL bytes, entities decoded in place); elements are records of
// offsets into that buffer, record 0 a dummy, the first element index 1.
// Tolerant of comments, processing instructions and open elements at the
// end of the text; values only in double quotes; no text after children.
// Texts over 1 MiB and nesting deeper than 64 elements are refused.
//
// CMarkupNode: a value cursor on one element; valid while its markup keeps
// the same document. At most the first 64 attributes are visible.
//
// Threads: one thread at a time per markup and its nodes.
#pragma once

#include <cstddef>

namespace _tavmo_framework {

class CMarkup;

class CMarkupNode {
public:
    static constexpr int kMaxAttributes = 64;

    CMarkupNode();
    CMarkupNode(CMarkup* owner, int pos);

    bool IsValid() const { return m_pOwner != nullptr; }
    CMarkupNode GetParent();
    CMarkupNode GetSibling();
    CMarkupNode GetChild();
    CMarkupNode GetChild(const char* name);
    bool HasSiblings() const;
    bool HasChildren() const;
    const char* GetName() const;
    const char* GetValue() const;

    bool HasAttributes();
    bool HasAttribute(const char* name);
    int GetAttributeCount();
    const char* GetAttributeName(int index);
    const char* GetAttributeValue(int index);
    const char* GetAttributeValue(const char* name);
    bool GetAttributeValue(int index, char* value, size_t size);
    bool GetAttributeValue(const char* name, char* value, size_t size);

private:
    void _MapAttributes();

    struct XMLATTRIBUTE {
        int iName;
        int iValue;
    };
    int m_iPos;
    int m_nAttributes;
    XMLATTRIBUTE m_aAttributes[kMaxAttributes];
    CMarkup* m_pOwner;
};

class CMarkup {
public:
    static constexpr size_t kMaxText = 1u << 20;  // bytes, without the NUL
    static constexpr int kMaxDepth = 64;

    explicit CMarkup(const char* xml = nullptr);
    CMarkup(const CMarkup&) = delete;
    CMarkup& operator=(const CMarkup&) = delete;
    ~CMarkup();

    bool Load(const char* xml);
    // Parses again the text already held; the arguments are not used.
    bool LoadFromMem(const unsigned char* data, unsigned size, int encoding);
    // Templates are never read from files: releases and fails.
    bool LoadFromFile(const char* file, int encoding);
    void Release();
    bool IsValid() const { return m_pElements != nullptr; }

    void SetPreserveWhitespace(bool preserve) { m_bPreserveWhitespace = preserve; }
    void GetLastErrorMessage(char* message, size_t size) const;
    void GetLastErrorLocation(char* source, size_t size) const;

    CMarkupNode GetRoot();

    // The held text and its size in bytes (without the NUL); for checks.
    const char* GetText() const { return m_pstrXML; }
    size_t GetTextSize() const { return m_nTextSize; }
    int GetElementCount() const { return m_nElements; }

private:
    friend class CMarkupNode;
    struct XMLELEMENT {
        int iStart;
        int iChild;
        int iNext;
        int iParent;
        int iData;
    };

    bool _Parse();
    bool _Parse(char*& text, int parent, int depth);
    XMLELEMENT* _ReserveElement();
    void _SkipWhitespace(char*& p) const;
    void _SkipWhitespace(const char*& p) const;
    void _SkipIdentifier(char*& p) const;
    bool _ParseData(char*& text, char*& dest, char end);
    void _ParseMetaChar(char*& text, char*& dest);
    bool _ParseAttributes(char*& text);
    bool _Failed(const char* error, const char* location = nullptr);

    char* m_pstrXML = nullptr;
    size_t m_nTextSize = 0;
    XMLELEMENT* m_pElements = nullptr;
    int m_nElements = 0;
    int m_nReservedElements = 0;
    char m_szErrorMsg[100];
    char m_szErrorXML[50];
    bool m_bPreserveWhitespace = true;
};

}  // namespace _tavmo_framework
