// A small GIF writer for the decoder tests: LZW (optionally never clearing a
// full table), graphic control blocks, local tables, interlacing and raw
// hand-made code streams.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace giftest {

typedef std::array<uint8_t, 3> Rgb;

class BitWriter {
public:
    void Put(unsigned code, int width) {
        acc_ |= static_cast<uint64_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            bytes.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    void Flush() {
        if (bits_ > 0) bytes.push_back(static_cast<uint8_t>(acc_));
        acc_ = 0;
        bits_ = 0;
    }
    std::vector<uint8_t> bytes;

private:
    uint64_t acc_ = 0;
    int bits_ = 0;
};

// LZW codes of the indices, clear code first and end code last. With
// clearWhenFull false a full table is kept to the end.
inline std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, bool clearWhenFull) {
    const unsigned clear = 1u << minCodeSize, eoi = clear + 1;
    unsigned next = clear + 2;
    int width = minCodeSize + 1;
    std::map<std::pair<unsigned, uint8_t>, unsigned> dict;
    BitWriter w;
    auto emit = [&](unsigned code) {
        w.Put(code, width);
        if (next >= (1u << width) && width < 12) ++width;
    };
    emit(clear);
    if (!indices.empty()) {
        unsigned prefix = indices[0];
        for (size_t i = 1; i < indices.size(); ++i) {
            uint8_t k = indices[i];
            auto it = dict.find({prefix, k});
            if (it != dict.end()) {
                prefix = it->second;
                continue;
            }
            emit(prefix);
            if (next < 4096) {
                dict[{prefix, k}] = next++;
            } else if (clearWhenFull) {
                emit(clear);
                dict.clear();
                next = clear + 2;
                width = minCodeSize + 1;
            }
            prefix = k;
        }
        emit(prefix);
    }
    emit(eoi);
    w.Flush();
    return w.bytes;
}

struct Image {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<Rgb> localTable;  // size a power of two, or empty
    std::vector<uint8_t> indices;  // natural row order
    int disposal = -1;             // -1: no graphic control block
    int delay = 0;                 // hundredths of a second
    int transparent = -1;
    int minCodeSize = 0;           // 0: from the table size
    bool clearWhenFull = true;
    std::vector<uint8_t> rawCodes;  // replaces the encoded indices when set
};

inline void PutU16(std::string& s, int v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}

inline int TableBits(size_t n) {
    int bits = 1;
    while ((1u << bits) < n) ++bits;
    return bits;
}

inline void PutTable(std::string& s, const std::vector<Rgb>& table) {
    for (const Rgb& c : table) s.append(reinterpret_cast<const char*>(c.data()), 3);
}

inline void PutSubBlocks(std::string& s, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        s += static_cast<char>(n);
        s.append(reinterpret_cast<const char*>(data.data() + i), n);
    }
    s += '\0';
}

inline std::string Build(int width, int height, const std::vector<Rgb>& global, const std::vector<Image>& images,
                         bool trailer = true, int loop = -1) {
    std::string s = "GIF89a";
    PutU16(s, width);
    PutU16(s, height);
    int gbits = global.empty() ? 1 : TableBits(global.size());
    s += static_cast<char>((global.empty() ? 0 : 0x80) | (gbits - 1));
    s += '\0';  // background index
    s += '\0';  // aspect
    PutTable(s, global);
    if (loop >= 0) {
        s += "\x21\xFF\x0B" "NETSCAPE2.0";
        s += '\x03';
        s += '\x01';
        PutU16(s, loop);
        s += '\0';
    }
    for (const Image& im : images) {
        if (im.disposal >= 0) {
            s += "\x21\xF9\x04";
            s += static_cast<char>((im.disposal << 2) | (im.transparent >= 0 ? 1 : 0));
            PutU16(s, im.delay);
            s += static_cast<char>(im.transparent >= 0 ? im.transparent : 0);
            s += '\0';
        }
        s += ',';
        PutU16(s, im.left);
        PutU16(s, im.top);
        PutU16(s, im.width);
        PutU16(s, im.height);
        int lbits = im.localTable.empty() ? 0 : TableBits(im.localTable.size());
        s += static_cast<char>((im.localTable.empty() ? 0 : 0x80 | (lbits - 1)) | (im.interlace ? 0x40 : 0));
        PutTable(s, im.localTable);
        int bits = im.localTable.empty() ? gbits : lbits;
        int m = im.minCodeSize ? im.minCodeSize : (bits < 2 ? 2 : bits);
        s += static_cast<char>(m);
        std::vector<uint8_t> order = im.indices;
        if (im.interlace) {
            order.clear();
            for (int pass = 0; pass < 4; ++pass) {
                static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                for (int y = start[pass]; y < im.height; y += step[pass]) {
                    order.insert(order.end(), im.indices.begin() + y * im.width,
                                 im.indices.begin() + (y + 1) * im.width);
                }
            }
        }
        PutSubBlocks(s, im.rawCodes.empty() ? LzwEncode(order, m, im.clearWhenFull) : im.rawCodes);
    }
    if (trailer) s += ';';
    return s;
}

}  // namespace giftest
