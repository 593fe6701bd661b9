// A small, forgiving XML reader: UTF-16 text to a tree of element, attribute,
// text and comment nodes. No entities, character references, CDATA,
// namespaces or validation. It never reports an error: on input it cannot
// follow it stops and returns the tree built so far.
//
// Tree shape: the document is a sibling chain of top-level nodes. An
// element's children are its attributes, texts, comments and child elements
// in document order; an attribute's only child is a text node with its value.
// Node memory comes from malloc; free a document with xmlFreeDoc.
//
// Threads: any thread; one thread at a time per object (a document).
#pragma once

#include "vi/vos/VString.h"

namespace _tavmo_vi {

enum tag_XML_NodeType : int32_t {
    XML_ELEMENT_NODE = 0,
    XML_TEXT_NODE = 1,
    XML_ATTRIBUTE_NODE = 2,
    XML_COMMENT_NODE = 3,
};

struct tag_XML_NodeInfo {
    tag_XML_NodeType type;
    CVString text;  // element or attribute name, text, or comment content
    tag_XML_NodeInfo* next;
    tag_XML_NodeInfo* children;
};

// Token types of ReadToken.
enum {
    XML_TOKEN_END = 0,        // end of input, or input that cannot be followed
    XML_TOKEN_TEXT = 1,       // text outside a tag, or a quoted value inside one
    XML_TOKEN_TAG_OPEN = 2,   // "<"
    XML_TOKEN_TAG_CLOSE = 3,  // ">"
    XML_TOKEN_EQUAL = 4,      // "=" inside a tag
    XML_TOKEN_NAME = 5,       // a name inside a tag (with a leading "/", "?" or "<")
    XML_TOKEN_EMPTY_END = 6,  // "/>"
    XML_TOKEN_DECL_END = 7,   // "?>"
    XML_TOKEN_COMMENT = 8,    // a comment, or a "<!" declaration
};

struct tag_XML_ParseContext {
    const unsigned short* text;  // zero-terminated, not owned
    int pos;
    int inTag;
    int tokenType;
    unsigned short* token;
    int tokenCapacity;
    int tokenLength;
    int stackCapacity;
    int stackDepth;
    tag_XML_NodeInfo** stack;
    tag_XML_NodeInfo* root;
    // Last child of each open element and last top-level node, so that
    // appending stays constant-time.
    tag_XML_NodeInfo** lastChild;
    tag_XML_NodeInfo* lastTop;
};

tag_XML_NodeInfo* xmlParseBuff(CVString& text);
// UTF-16 LE with its mark, UTF-8 with its mark or with encoding="UTF-8" in its
// first 200 bytes; other files are read as 8-bit text.
tag_XML_NodeInfo* xmlParseFile(CVString& path);
// Frees node, its subtree and all its following siblings.
void xmlFreeDoc(tag_XML_NodeInfo* node);
// true for every node that is not an element.
bool xmlIsBlankNode(tag_XML_NodeInfo* node);
// The text of a text node; null for anything else.
CVString* xmlNodeListGetString(tag_XML_NodeInfo* doc, tag_XML_NodeInfo* node, int inLine);
// The first node of the chain from node on whose text equals name exactly:
// the text of its first child (null when none).
CVString* xmlGetProp(tag_XML_NodeInfo* doc, tag_XML_NodeInfo* node, const unsigned short* name);
// A new node, appended as parent's last child when a parent is given; null
// when memory runs out.
tag_XML_NodeInfo* xmlCreateXMLNode(tag_XML_NodeInfo* parent, tag_XML_NodeType type, const unsigned short* text);

// Inner steps of the parser.
unsigned short ReadChar(tag_XML_ParseContext* ctx);
bool AddToToken(tag_XML_ParseContext* ctx, unsigned short ch);
bool PushNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node);
void AttachNode(tag_XML_ParseContext* ctx, tag_XML_NodeInfo* node);
int ReadToken(tag_XML_ParseContext* ctx);

}  // namespace _tavmo_vi

// Byte-order hooks for UTF-16 text read from files: no-ops on little-endian targets.
void V_SwapBytesn(void* data, int count);
void V_SwapBytesStepn(void* data, int count, int step);
