// Records of the old favourite caches: raw memory images (fields end to end,
// integers int32 and reals float64 little-endian, texts in fixed fields of
// UTF-16LE units ending at the first zero unit or the field's end), and the
// bundles made of them. Reads check the length first and never go past it.
//
// Threads: one thread at a time per record.
#pragma once

#include <array>
#include <string>

#include "vi/vos/VBundle.h"

namespace _tavmo_framework {

// A place (264 bytes).
struct tagFavPoiInfo {
    static constexpr int kSize = 264;
    std::array<unsigned char, kSize> raw{};

    int GetSize() const { return kSize; }
    int ReadGen(const char* data, int length);
    void GetGenBundle(CVBundle& out) const;
};

// A route's start or end point (288 bytes).
struct tagFavNode {
    static constexpr int kSize = 288;
    std::array<unsigned char, kSize> raw{};

    int GetSize() const { return kSize; }
    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    void GetBundle(CVBundle& out) const;
};

// A point a route passes through (56 bytes).
struct tagFavPassNode {
    static constexpr int kSize = 56;
    std::array<unsigned char, kSize> raw{};

    int GetSize() const { return kSize; }
    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    void GetBundle(CVBundle& out) const;
};

// A count and ten pass points (564 bytes); at most 10 are in use.
struct tagFavPassNodeList {
    static constexpr int kMax = 10;
    static constexpr int kSize = 4 + kMax * tagFavPassNode::kSize;
    int count = 0;
    std::array<tagFavPassNode, kMax> nodes{};

    int GetSize() const { return kSize; }
    int Read(const char* data, int length);
    int Write(char* data, int length) const;
    // "wp", the bundles of the points in use; false with none in use.
    bool GetBundle(CVBundle& out) const;
};

// A route: the current layout (1292 bytes and the text) or the oldest one
// without pass points (728 bytes and the text).
struct tagFavPathInfo {
    static constexpr int kHead = 4 + 2 * tagFavNode::kSize;  // id, start, end
    static constexpr int kTail = 148;                          // route name .. text flag
    static constexpr int kSize = kHead + tagFavPassNodeList::kSize + kTail;
    static constexpr int kSizeOld = kHead + kTail;

    std::array<unsigned char, kHead> head{};
    tagFavPassNodeList pass;
    std::array<unsigned char, kTail> tail{};
    std::string text;  // held only when the text flag is set

    bool HasText() const;
    int GetSize() const;
    int GetSizeOld() const;
    // Up to and including the text flag; the text is not read.
    int ReadGen(const char* data, int length);
    // The oldest layout and its text.
    int ReadOld(const char* data, int length);
    // The current layout (with the text when held); bytes written or 0.
    int Write(char* data, int length) const;
    void GetGenBundle(CVBundle& out) const;
    int PathType() const;
};

}  // namespace _tavmo_framework
