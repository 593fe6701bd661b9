#include "vi/vos/VXml.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

const int kFirstTokenCapacity = 10;
const int kStackStep = 10;
// Larger files are not read (the text is held three times while parsing).
const long long kMaxFileBytes = 256LL * 1024 * 1024;

bool IsBlank(unsigned short c) { return (c >= 9 && c <= 13) || c == 32; }

bool IsNameChar(unsigned short c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == ':';
}

void FreeNode(tag_XML_NodeInfo* node) {
    node->text.~CVString();
    free(node);
}

tag_XML_NodeInfo* NewNode(tag_XML_NodeType type, const unsigned short* text) {
    void* mem = malloc(sizeof(tag_XML_NodeInfo));
    if (mem == nullptr) return nullptr;
    tag_XML_NodeInfo* node = static_cast<tag_XML_NodeInfo*>(mem);
    node->type = type;
    new (&node->text) CVString(text);
    node->next = nullptr;
    node->children = nullptr;
    return node;
}

void ResetToken(tag_XML_ParseContext* ctx) {
    ctx->tokenLength = 0;
    if (ctx->token != nullptr) ctx->token[0] = 0;
}

void PopNode(tag_XML_ParseContext* ctx) {
    if (ctx->stackDepth > 0) --ctx->stackDepth;
}

tag_XML_NodeInfo* Top(tag_XML_ParseContext* ctx) {
    return ctx->stackDepth > 0 ? ctx->stack[ctx->stackDepth - 1] : nullptr;
}

// Attaches a new node of the token's text; false when memory runs out.
bool AttachNew(tag_XML_ParseContext* ctx, tag_XML_NodeType type, tag_XML_NodeInfo** out = nullptr) {
    tag_XML_NodeInfo* node = NewNode(type, ctx->token);
    if (node == nullptr) return false;
    AttachNode(ctx, node);
    if (out != nullptr) *out = node;
    return true;
}

// Reads "name = value" after the name token; false stops the parse.
bool ParseAttribute(tag_XML_ParseContext* ctx) {
    tag_XML_NodeInfo* attr = nullptr;
    if (!AttachNew(ctx, XML_ATTRIBUTE_NODE, &attr)) return false;
    if (ReadToken(ctx) != XML_TOKEN_EQUAL) return false;
    int t = ReadToken(ctx);
    if (t != XML_TOKEN_TEXT && t != XML_TOKEN_NAME) return false;
    return xmlCreateXMLNode(attr, XML_TEXT_NODE, ctx->token) != nullptr;
}

tag_XML_NodeInfo* Parse(const unsigned short* text) {
    tag_XML_ParseContext ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.text = text;
    // The token buffer starts with one blank, emptied by the first token.
    if (!AddToToken(&ctx, ' ')) return nullptr;

    bool go = true;
    while (go) {
        int t = ReadToken(&ctx);
        switch (t) {
            case XML_TOKEN_END:
                go = false;
                break;
            case XML_TOKEN_TEXT:
                go = !ctx.inTag && AttachNew(&ctx, XML_TEXT_NODE);
                break;
            case XML_TOKEN_TAG_OPEN: {
                if (ReadToken(&ctx) != XML_TOKEN_NAME) {
                    go = false;
                    break;
                }
                if (ctx.token[0] != '/') {
                    tag_XML_NodeInfo* element = nullptr;
                    go = AttachNew(&ctx, XML_ELEMENT_NODE, &element) && PushNode(&ctx, element);
                    break;
                }
                tag_XML_NodeInfo* top = Top(&ctx);
                if (top == nullptr || _wcsicmp(ctx.token + 1, top->text) != 0 ||
                    ReadToken(&ctx) != XML_TOKEN_TAG_CLOSE) {
                    go = false;
                    break;
                }
                PopNode(&ctx);
                break;
            }
            case XML_TOKEN_TAG_CLOSE:
                go = ctx.stackDepth > 0;
                break;
            case XML_TOKEN_NAME:
                go = ParseAttribute(&ctx);
                break;
            case XML_TOKEN_EMPTY_END:
                go = ctx.stackDepth > 0;
                PopNode(&ctx);
                break;
            case XML_TOKEN_DECL_END: {
                tag_XML_NodeInfo* top = Top(&ctx);
                go = top != nullptr && top->text.GetLength() > 0 && top->text.GetAt(0) == '?';
                if (go) PopNode(&ctx);
                break;
            }
            case XML_TOKEN_COMMENT:
                go = AttachNew(&ctx, XML_COMMENT_NODE);
                break;
            default:
                go = false;
                break;
        }
    }
    free(ctx.token);
    free(ctx.stack);
    free(ctx.lastChild);
    return ctx.root;
}

// Reads n bytes at offset into a new buffer of n + pad zeroed bytes.
char* ReadBytes(CVFile& file, long long offset, long long n, int pad) {
    char* buf = static_cast<char*>(calloc(static_cast<size_t>(n + pad > 0 ? n + pad : 1), 1));
    if (buf == nullptr) return nullptr;
    if (n > 0) {
        if (file.Seek(offset, 0) != offset ||
            static_cast<long long>(file.Read(buf, static_cast<unsigned int>(n))) != n) {
            free(buf);
            return nullptr;
        }
    }
    return buf;
}

// A name starting with c: c and the name characters after it.
int ReadName(tag_XML_ParseContext* ctx, unsigned short c) {
    if (!AddToToken(ctx, c)) return XML_TOKEN_END;
    while (IsNameChar(ctx->text[ctx->pos])) {
        if (!AddToToken(ctx, ReadChar(ctx))) return XML_TOKEN_END;
    }
    return XML_TOKEN_NAME;
}

}  // namespace

unsigned short ReadChar(tag_XML_ParseContext* ctx) {
    unsigned short c = ctx->text[ctx->pos];
    if (c != 0) ++ctx->pos;
    return c;
}

bool AddToToken(tag_XML_ParseContext* ctx, unsigned short ch) {
    if (ctx->token == nullptr) {
        ctx->token = static_cast<unsigned short*>(malloc(kFirstTokenCapacity * sizeof(unsigned short)));
        if (ctx->token == nullptr) return false;
        ctx->tokenCapacity = kFirstTokenCapacity;
        ctx->tokenLength = 0;
    }
    if (ctx->tokenLength >= ctx->tokenCapacity - 2) {
        if (ctx->tokenCapacity > (1 << 28)) return false;
        int cap = ctx->tokenCapacity * 2;
        void* grown = realloc(ctx->token, static_cast<size_t>(cap) * sizeof(unsigned short));
        if (grown == nullptr) return false;
        ctx->token = static_cast<unsigned short*>(grown);
        ctx->tokenCapacity = cap;
    }
    ctx->token[ctx->tokenLength++] = ch;
    ctx->token[ctx->tokenLength] = 0;
    return true;
}

bool PushNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node) {
    if (ctx->stackDepth >= ctx->stackCapacity) {
        // At least 10 more entries, and half as many again as held, so that
        // deep documents do not cost quadratic time.
        int step = ctx->stackCapacity / 2 > kStackStep ? ctx->stackCapacity / 2 : kStackStep;
        if (ctx->stackCapacity > (1 << 26)) return false;
        int cap = ctx->stackCapacity + step;
        void* s = realloc(ctx->stack, static_cast<size_t>(cap) * sizeof(tag_XML_NodeInfo*));
        if (s == nullptr) return false;
        ctx->stack = static_cast<tag_XML_NodeInfo**>(s);
        void* l = realloc(ctx->lastChild, static_cast<size_t>(cap) * sizeof(tag_XML_NodeInfo*));
        if (l == nullptr) return false;
        ctx->lastChild = static_cast<tag_XML_NodeInfo**>(l);
        ctx->stackCapacity = cap;
    }
    ctx->stack[ctx->stackDepth] = node;
    // The element may already hold children (never, in the parser's order,
    // but keep the tail right).
    tag_XML_NodeInfo* last = node->children;
    while (last != nullptr && last->next != nullptr) last = last->next;
    ctx->lastChild[ctx->stackDepth] = last;
    ++ctx->stackDepth;
    return true;
}

void AttachNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node) {
    if (ctx->root == nullptr) {
        ctx->root = node;
        ctx->lastTop = node;
        return;
    }
    if (ctx->stackDepth > 0) {
        int i = ctx->stackDepth - 1;
        tag_XML_NodeInfo* parent = ctx->stack[i];
        if (ctx->lastChild[i] == nullptr) {
            parent->children = node;
        } else {
            ctx->lastChild[i]->next = node;
        }
        ctx->lastChild[i] = node;
        return;
    }
    tag_XML_NodeInfo* last = ctx->lastTop;
    if (last == nullptr) {
        last = ctx->root;
        while (last->next != nullptr) last = last->next;
    }
    last->next = node;
    ctx->lastTop = node;
}

int ReadToken(tag_XML_ParseContext* ctx) {
    ResetToken(ctx);
    const unsigned short* s = ctx->text;
    unsigned short c = ReadChar(ctx);
    while (IsBlank(c)) c = ReadChar(ctx);

    int type = XML_TOKEN_END;
    if (c == 0) {
        type = XML_TOKEN_END;
    } else if (c == '<') {
        int p = ctx->pos;
        if (s[p] == '!' && s[p + 1] == '-' && s[p + 2] == '-') {
            ctx->pos += 3;
            for (;;) {
                p = ctx->pos;
                if (s[p] == '-' && s[p + 1] == '-' && s[p + 2] == '>') {
                    ctx->pos += 3;
                    type = XML_TOKEN_COMMENT;
                    break;
                }
                unsigned short ch = ReadChar(ctx);
                if (ch == 0 || !AddToToken(ctx, ch)) {
                    type = XML_TOKEN_END;
                    break;
                }
            }
        } else if (s[p] == '!') {
            ++ctx->pos;
            type = XML_TOKEN_COMMENT;
            while (s[ctx->pos] != 0 && s[ctx->pos] != '>') {
                if (!AddToToken(ctx, ReadChar(ctx))) {
                    type = XML_TOKEN_END;
                    break;
                }
            }
            if (s[ctx->pos] == '>') ++ctx->pos;
        } else if (ctx->inTag) {
            type = ReadName(ctx, c);
        } else {
            ctx->inTag = 1;
            type = XML_TOKEN_TAG_OPEN;
        }
    } else if (c == '>' && ctx->inTag) {
        ctx->inTag = 0;
        type = XML_TOKEN_TAG_CLOSE;
    } else if (c == '=' && ctx->inTag) {
        type = XML_TOKEN_EQUAL;
    } else if ((c == '/' || c == '?') && ctx->inTag) {
        if (s[ctx->pos] == '>') {
            ++ctx->pos;
            ctx->inTag = 0;
            type = c == '/' ? XML_TOKEN_EMPTY_END : XML_TOKEN_DECL_END;
        } else {
            type = ReadName(ctx, c);
        }
    } else if (ctx->inTag) {
        if (c == '"' || c == '\'') {
            type = XML_TOKEN_TEXT;
            for (;;) {
                unsigned short ch = ReadChar(ctx);
                if (ch == c) break;
                if (ch == 0 || !AddToToken(ctx, ch)) {
                    type = XML_TOKEN_END;
                    break;
                }
            }
        } else {
            type = ReadName(ctx, c);
        }
    } else {
        // Text up to the next "<".
        type = XML_TOKEN_TEXT;
        if (!AddToToken(ctx, c)) {
            type = XML_TOKEN_END;
        } else {
            while (s[ctx->pos] != 0 && s[ctx->pos] != '<') {
                if (!AddToToken(ctx, ReadChar(ctx))) {
                    type = XML_TOKEN_END;
                    break;
                }
            }
        }
    }
    ctx->tokenType = type;
    return type;
}

tag_XML_NodeInfo* xmlParseBuff(CVString& text) { return Parse(static_cast<const unsigned short*>(text)); }

tag_XML_NodeInfo* xmlParseFile(CVString& path) {
    CVFile file;
    if (!file.Open(path, 1)) return nullptr;
    long long len = static_cast<long long>(file.GetLength());
    if (len <= 0 || len > kMaxFileBytes) {
        file.Close();
        return nullptr;
    }
    unsigned char mark[3] = {0, 0, 0};
    long long got = static_cast<long long>(file.Read(mark, len < 3 ? static_cast<unsigned int>(len) : 3u));
    if (got <= 0) {
        file.Close();
        return nullptr;
    }

    CVString text;
    bool ok = true;
    if (got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) {
        // UTF-16 little-endian; an odd last byte is dropped.
        long long units = (len - 2) / 2;
        char* buf = ReadBytes(file, 2, units * 2, 2);
        if (buf == nullptr) {
            ok = false;
        } else {
            V_SwapBytesStepn(buf, static_cast<int>(units), 2);
            text = CVString(reinterpret_cast<const unsigned short*>(buf), static_cast<int>(units));
            free(buf);
        }
    } else if (got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        // UTF-8 with its mark; the buffer holds exactly the text, so the
        // decoder cannot read past a sequence cut at the end.
        char* buf = ReadBytes(file, 3, len - 3, 0);
        if (buf == nullptr) {
            ok = false;
        } else {
            text = CVCMMap::Utf8ToUnicode(buf, static_cast<int>(len - 3));
            free(buf);
        }
    } else {
        char* buf = ReadBytes(file, 0, len, 0);
        if (buf == nullptr) {
            ok = false;
        } else {
            static const char kDecl[] = "encoding=\"UTF-8\"";
            const long long declLen = static_cast<long long>(sizeof(kDecl) - 1);
            bool utf8 = false;
            for (long long i = 0; i < 200 && i + declLen <= len && !utf8; ++i)
                utf8 = std::memcmp(buf + i, kDecl, static_cast<size_t>(declLen)) == 0;
            if (utf8) {
                text = CVCMMap::Utf8ToUnicode(buf, static_cast<int>(len));
            } else {
                text = CVString(buf, static_cast<int>(len));
            }
            free(buf);
        }
    }
    file.Close();
    if (!ok) return nullptr;
    return xmlParseBuff(text);
}

void xmlFreeDoc(tag_XML_NodeInfo* node) {
    // Iterative (deep documents must not exhaust the stack): rotate children
    // in front of their parent until the node at hand has none, then free it.
    while (node != nullptr) {
        tag_XML_NodeInfo* child = node->children;
        if (child != nullptr) {
            node->children = child->next;
            child->next = node;
            node = child;
        } else {
            tag_XML_NodeInfo* next = node->next;
            FreeNode(node);
            node = next;
        }
    }
}

bool xmlIsBlankNode(tag_XML_NodeInfo* node) { return node != nullptr && node->type != XML_ELEMENT_NODE; }

CVString* xmlNodeListGetString(tag_XML_NodeInfo*, tag_XML_NodeInfo* node, int) {
    if (node == nullptr || node->type != XML_TEXT_NODE) return nullptr;
    return &node->text;
}

CVString* xmlGetProp(tag_XML_NodeInfo* doc, tag_XML_NodeInfo* node, const unsigned short* name) {
    if (name == nullptr) return nullptr;
    for (; node != nullptr; node = node->next) {
        if (node->text.Compare(name) == 0) return xmlNodeListGetString(doc, node->children, 0);
    }
    return nullptr;
}

tag_XML_NodeInfo* xmlCreateXMLNode(tag_XML_NodeInfo* parent, tag_XML_NodeType type, const unsigned short* text) {
    tag_XML_NodeInfo* node = NewNode(type, text);
    if (node == nullptr || parent == nullptr) return node;
    if (parent->children == nullptr) {
        parent->children = node;
    } else {
        tag_XML_NodeInfo* last = parent->children;
        while (last->next != nullptr) last = last->next;
        last->next = node;
    }
    return node;
}

}  // namespace _tavmo_vi

void V_SwapBytesn(void* data, int count) { V_SwapBytesStepn(data, count, 2); }

void V_SwapBytesStepn(void* data, int count, int step) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    unsigned char* p = static_cast<unsigned char*>(data);
    for (int i = 0; p != nullptr && i < count; ++i, p += step) {
        for (int a = 0, b = step - 1; a < b; ++a, --b) {
            unsigned char t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
#else
    (void)data;
    (void)count;
    (void)step;
#endif
}
