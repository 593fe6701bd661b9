#include "app/map/favrite/VFavRecords.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace _tavmo_framework {

namespace {

int I32(const unsigned char* p) {
    const unsigned int u = static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
                           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
    int v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

double F64(const unsigned char* p) {
    unsigned long long u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Truncated toward zero, saturating; NaN gives 0.
int Truncated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

CVString Text(const unsigned char* p, int units) {
    CVString out;
    int n = 0;
    while (n < units && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
    if (n == 0) return out;
    unsigned short* buf = out.GetBufferSetLength(n);
    if (!buf) return CVString();
    for (int i = 0; i < n; ++i) buf[i] = static_cast<unsigned short>(p[2 * i] | p[2 * i + 1] << 8);
    return out;
}

template <size_t N>
int CopyIn(std::array<unsigned char, N>& raw, const char* data, int length) {
    if (!data || length < static_cast<int>(N)) return 0;
    std::memcpy(raw.data(), data, N);
    return static_cast<int>(N);
}

template <size_t N>
int CopyOut(const std::array<unsigned char, N>& raw, char* data, int length) {
    if (!data || length < static_cast<int>(N)) return 0;
    std::memcpy(data, raw.data(), N);
    return static_cast<int>(N);
}

}  // namespace

int tagFavPoiInfo::ReadGen(const char* data, int length) { return CopyIn(raw, data, length); }

void tagFavPoiInfo::GetGenBundle(CVBundle& out) const {
    const unsigned char* p = raw.data();
    out.Clear();
    out.SetInt(CVString("nid"), I32(p));
    out.SetString(CVString("uspoiname"), Text(p + 4, 22));
    CVBundle pt;
    pt.SetDouble(CVString("x"), F64(p + 48));
    pt.SetDouble(CVString("y"), F64(p + 56));
    out.SetBundle(CVString("pt"), pt);
    out.SetString(CVString("uscontent"), Text(p + 64, 52));
    out.SetInt(CVString("npoistyle"), I32(p + 168));
    out.SetString(CVString("uspoiuid"), Text(p + 176, 32));
    out.SetInt(CVString("ncityid"), I32(p + 172));
    out.SetInt(CVString("npoitype"), I32(p + 240));
    out.SetInt(CVString("nversion"), I32(p + 244));
    out.SetInt(CVString("nactiontype"), I32(p + 252));
    out.SetBool(CVString("bissync"), I32(p + 248) != 0);
}

int tagFavNode::Read(const char* data, int length) { return CopyIn(raw, data, length); }
int tagFavNode::Write(char* data, int length) const { return CopyOut(raw, data, length); }

void tagFavNode::GetBundle(CVBundle& out) const {
    const unsigned char* p = raw.data();
    out.Clear();
    out.SetString(CVString("usname"), Text(p, 100));
    out.SetInt(CVString("ncityid"), I32(p + 200));
    out.SetInt(CVString("x"), Truncated(F64(p + 204)));
    out.SetInt(CVString("y"), Truncated(F64(p + 212)));
    out.SetString(CVString("uid"), Text(p + 220, 32));
    out.SetInt(CVString("type"), I32(p + 284));
}

int tagFavPassNode::Read(const char* data, int length) { return CopyIn(raw, data, length); }
int tagFavPassNode::Write(char* data, int length) const { return CopyOut(raw, data, length); }

void tagFavPassNode::GetBundle(CVBundle& out) const {
    const unsigned char* p = raw.data();
    out.Clear();
    char buf[720];
    std::snprintf(buf, sizeof buf, "%0.1f,%0.1f", F64(p), F64(p + 8));
    out.SetString(CVString("p"), CVString(buf));
    out.SetString(CVString("n"), Text(p + 16, 20));
}

int tagFavPassNodeList::Read(const char* data, int length) {
    if (!data || length < kSize) return 0;
    count = I32(reinterpret_cast<const unsigned char*>(data));
    for (int i = 0; i < kMax; ++i) nodes[i].Read(data + 4 + i * tagFavPassNode::kSize, tagFavPassNode::kSize);
    return kSize;
}

int tagFavPassNodeList::Write(char* data, int length) const {
    if (!data || length < kSize) return 0;
    const unsigned int u = static_cast<unsigned int>(count);
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>(u >> (8 * i));
    for (int i = 0; i < kMax; ++i) nodes[i].Write(data + 4 + i * tagFavPassNode::kSize, tagFavPassNode::kSize);
    return kSize;
}

bool tagFavPassNodeList::GetBundle(CVBundle& out) const {
    if (count < 1) return false;
    const int used = count < kMax ? count : kMax;
    CVArray<CVBundle> wp;
    for (int i = 0; i < used; ++i) {
        CVBundle b;
        nodes[i].GetBundle(b);
        wp.Add(b);
    }
    out.SetBundleArray(CVString("wp"), wp);
    return true;
}

bool tagFavPathInfo::HasText() const { return I32(tail.data() + kTail - 4) != 0 && !text.empty(); }
int tagFavPathInfo::GetSize() const { return kSize + (HasText() ? static_cast<int>(text.size()) + 1 : 0); }
int tagFavPathInfo::GetSizeOld() const { return kSizeOld + (HasText() ? static_cast<int>(text.size()) + 1 : 0); }
int tagFavPathInfo::PathType() const { return I32(tail.data() + 44); }

int tagFavPathInfo::ReadGen(const char* data, int length) {
    if (!data || length < kSize) return 0;
    std::memcpy(head.data(), data, kHead);
    pass.Read(data + kHead, tagFavPassNodeList::kSize);
    std::memcpy(tail.data(), data + kHead + tagFavPassNodeList::kSize, kTail);
    text.clear();
    return kSize;
}

int tagFavPathInfo::ReadOld(const char* data, int length) {
    if (!data || length < kSizeOld) return 0;
    std::memcpy(head.data(), data, kHead);
    pass = tagFavPassNodeList();
    std::memcpy(tail.data(), data + kHead, kTail);
    text.clear();
    if (I32(tail.data() + kTail - 4) != 0) {
        const char* t = data + kSizeOld;
        const size_t room = static_cast<size_t>(length - kSizeOld);
        const void* end = std::memchr(t, 0, room);
        text.assign(t, end ? static_cast<const char*>(end) - t : room);
    }
    return GetSizeOld();
}

int tagFavPathInfo::Write(char* data, int length) const {
    const int size = GetSize();
    if (!data || length < size) return 0;
    std::memcpy(data, head.data(), kHead);
    pass.Write(data + kHead, tagFavPassNodeList::kSize);
    std::memcpy(data + kHead + tagFavPassNodeList::kSize, tail.data(), kTail);
    if (HasText()) {
        std::memcpy(data + kSize, text.data(), text.size());
        data[kSize + text.size()] = 0;
    }
    return size;
}

void tagFavPathInfo::GetGenBundle(CVBundle& out) const {
    const unsigned char* p = head.data();
    const unsigned char* t = tail.data();
    out.Clear();
    out.SetInt(CVString("nid"), I32(p));
    tagFavNode node;
    CVBundle b;
    node.Read(reinterpret_cast<const char*>(p + 4), tagFavNode::kSize);
    node.GetBundle(b);
    out.SetBundle(CVString("startnode"), b);
    node.Read(reinterpret_cast<const char*>(p + 4 + tagFavNode::kSize), tagFavNode::kSize);
    node.GetBundle(b);
    out.SetBundle(CVString("endnode"), b);
    pass.GetBundle(out);
    out.SetString(CVString("uspathname"), Text(t, 22));
    const char* ints[] = {"epathtype", "eplankind", "ncurcityid", "nbusidx", "ndataversion"};
    for (int i = 0; i < 5; ++i) out.SetInt(CVString(ints[i]), I32(t + 44 + 4 * i));
    out.SetInt(CVString("nactiontype"), I32(t + 68));
    out.SetBool(CVString("bissync"), I32(t + 64) != 0);
}

}  // namespace _tavmo_framework
