#include "vi/com/image/gif_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace _tavmo_vi {

namespace {

constexpr int kMaxCodes = 4096;
constexpr size_t kMaxFileBytes = size_t(256) << 20;

// Colours read from a table carry alpha 255; bytes in memory r, g, b, a.
inline uint32_t Colour(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t c;
    const uint8_t bytes[4] = {r, g, b, 255};
    std::memcpy(&c, bytes, 4);
    return c;
}

bool ReadFile(const char* path, std::vector<unsigned char>* out) {
    if (!path) return false;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    try {
        out->resize(static_cast<size_t>(st.st_size));
    } catch (...) {
        ok = false;
    }
    size_t done = 0;
    while (ok && done < out->size()) {
        ssize_t n = ::read(fd, out->data() + done, out->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool DataBlock::read(void* out, int32_t count) {
    if (count < 0 || count > remaining) return false;
    std::memcpy(out, data, static_cast<size_t>(count));
    data += count;
    remaining -= count;
    return true;
}

bool DataBlock::readByte(uint8_t* out) {
    if (remaining < 1) return false;
    *out = *data++;
    --remaining;
    return true;
}

bool DataBlock::readU16(uint16_t* out) {
    if (remaining < 2) return false;
    *out = static_cast<uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    remaining -= 2;
    return true;
}

// ---- BitmapIterator ----

BitmapIterator::BitmapIterator(GifDecoder* decoder, std::shared_ptr<std::vector<unsigned char>> data)
    : m_decoder(decoder), m_data(std::move(data)) {
    reset();
}

void BitmapIterator::reset() {
    m_pending = false;
    m_finished = false;
    m_block = DataBlock(m_data->data(), static_cast<int32_t>(m_data->size()));
    m_headerOk = m_decoder->readHeader(&m_block);
    if (!m_headerOk) m_finished = true;
}

bool BitmapIterator::hasNext() {
    if (m_finished) return false;
    if (m_pending) return true;
    int before = m_decoder->getFrameCount();
    if (m_decoder->readContents(&m_block, true) && m_decoder->getFrameCount() > before) {
        m_pending = true;
        return true;
    }
    m_finished = true;
    return false;
}

bool BitmapIterator::next(const unsigned int** pixels, unsigned int* delay) {
    if (!m_pending) return false;
    int n = m_decoder->getFrameCount();
    if (pixels) *pixels = m_decoder->getFrame(n - 1);
    if (delay) *delay = m_decoder->getDelay(n - 1);
    m_pending = false;
    return true;
}

// ---- GifDecoder ----

GifDecoder::GifDecoder() {
    std::memset(m_gct, 0, sizeof(m_gct));
    std::memset(m_block, 0, sizeof(m_block));
}

GifDecoder::~GifDecoder() {
    VFREE(m_pixels);
    freeFrames();
    if (m_iterator) VDelete(m_iterator);
}

void GifDecoder::init() {
    m_loopCount = 1;
    m_dispose = 0;
    m_transparency = false;
    m_delay = 0;
    m_frameCount = 0;
    m_width = 0;
    m_height = 0;
    m_interlace = false;
    VFREE(m_pixels);
    m_pixels = nullptr;
    m_pixelsSize = 0;
    m_iw = m_ih = 0;
    m_lastDispose = 0;
    // Frames of an earlier load go too: counts and frames stay in step.
    freeFrames();
}

void GifDecoder::freeFrames() {
    for (GifFrame& f : m_frames) VFREE(f.pixels);
    m_frames.clear();
    m_liveFrameBytes = 0;
    m_image = nullptr;
    m_lastImage = nullptr;
}

bool GifDecoder::loadFromMemory(const unsigned char* data, unsigned length) {
    if (!data || length > 0x7FFFFFFFu) return false;
    DataBlock block(data, static_cast<int32_t>(length));
    return readHeader(&block) && readContents(&block, false);
}

bool GifDecoder::load(const char* path) {
    init();
    std::vector<unsigned char> bytes;
    if (!ReadFile(path, &bytes)) return false;
    return loadFromMemory(bytes.data(), static_cast<unsigned>(bytes.size()));
}

BitmapIterator* GifDecoder::loadFromMemoryUsingIterator(std::shared_ptr<std::vector<unsigned char>> data) {
    if (!data || data->size() > 0x7FFFFFFFu) return nullptr;
    BitmapIterator* it = VNew<BitmapIterator>(1, __FILE__, __LINE__, this, data);
    if (!it) return nullptr;
    if (!it->headerOk()) {
        VDelete(it);
        return nullptr;
    }
    if (m_iterator) VDelete(m_iterator);
    m_iterator = it;
    return it;
}

BitmapIterator* GifDecoder::loadUsingIterator(const char* path) {
    init();
    std::shared_ptr<std::vector<unsigned char>> bytes;
    try {
        bytes = std::make_shared<std::vector<unsigned char>>();
    } catch (...) {
        return nullptr;
    }
    if (!ReadFile(path, bytes.get())) return nullptr;
    return loadFromMemoryUsingIterator(bytes);
}

const uint32_t* GifDecoder::getFrame(int index) const {
    int n = static_cast<int>(m_frames.size());
    if (n <= 0) return nullptr;
    int i = index % n;
    if (i < 0) i += n;
    return m_frames[static_cast<size_t>(i)].pixels;
}

uint32_t GifDecoder::getDelay(int index) const {
    int n = static_cast<int>(m_frames.size());
    if (n <= 0) return 0;
    int i = index % n;
    if (i < 0) i += n;
    return m_frames[static_cast<size_t>(i)].delay;
}

void GifDecoder::resetBitmapIterator() {
    if (m_iterator) m_iterator->reset();
    freeFrames();
    m_frameCount = 0;
    // The first frame after a reset starts on an empty canvas.
    m_dispose = 0;
    resetFrame();
}

void GifDecoder::premultiplyFrames() {
    const size_t count = static_cast<size_t>(m_width) * m_height;
    for (GifFrame& f : m_frames) {
        if (!f.pixels) continue;
        unsigned char* p = reinterpret_cast<unsigned char*>(f.pixels);
        for (size_t i = 0; i < count; ++i, p += 4) {
            unsigned a = p[3];
            if (a == 255) continue;
            float k = a / 255.0f;
            p[0] = static_cast<unsigned char>(p[0] * k);
            p[1] = static_cast<unsigned char>(p[1] * k);
            p[2] = static_cast<unsigned char>(p[2] * k);
        }
    }
}

bool GifDecoder::readHeader(DataBlock* block) {
    char id[6];
    if (!block->read(id, 6)) return false;
    if (std::memcmp(id, "GIF", 3) != 0) return false;
    return readLSD(block);
}

bool GifDecoder::readLSD(DataBlock* block) {
    uint8_t packed;
    if (!block->readU16(&m_width) || !block->readU16(&m_height) || !block->readByte(&packed) ||
        !block->readByte(&m_bgIndex) || !block->readByte(&m_pixelAspect)) {
        return false;
    }
    if (m_width == 0 || m_height == 0 || m_width > kGifMaxSide || m_height > kGifMaxSide) return false;
    m_gctFlag = (packed & 0x80) != 0;
    m_gctSize = 2 << (packed & 7);
    std::memset(m_gct, 0, sizeof(m_gct));
    m_bgColor = 0;
    if (m_gctFlag) {
        if (!readColorTable(block, m_gct, m_gctSize)) return false;
        m_bgColor = m_gct[m_bgIndex];
    }
    return true;
}

bool GifDecoder::readColorTable(DataBlock* block, uint32_t* table, int size) {
    uint8_t rgb[3 * 256];
    if (!block->read(rgb, 3 * size)) return false;
    for (int i = 0; i < size; ++i) table[i] = Colour(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    return true;
}

bool GifDecoder::readContents(DataBlock* block, bool iterate) {
    for (;;) {
        uint8_t code;
        if (!block->readByte(&code)) return false;
        switch (code) {
        case 0x2C:
            if (!readBitmap(block)) return false;
            if (iterate) {
                dropOldFrames();
                return true;
            }
            break;
        case 0x3B:
            return true;
        case 0x21: {
            uint8_t label;
            if (!block->readByte(&label)) return false;
            if (label == 0xF9) {
                if (!readGraphicControlExt(block)) return false;
            } else if (label == 0xFF) {
                int n = readBlock(block);
                if (n < 0) return false;
                if (n >= 11 && std::memcmp(m_block, "NETSCAPE2.0", 11) == 0) {
                    if (!readNetscapeExt(block)) return false;
                } else if (n > 0 && !skip(block)) {
                    return false;
                }
            } else if (!skip(block)) {
                return false;
            }
            break;
        }
        default:
            return false;
        }
    }
}

void GifDecoder::dropOldFrames() {
    size_t n = m_frames.size();
    if (n < 2) return;
    // The next frame starts from the newest one, or, when the newest is
    // "restore to previous", from the frame before it.
    size_t keep = m_lastDispose == 3 ? n - 2 : n;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (i == keep || !m_frames[i].pixels) continue;
        VFREE(m_frames[i].pixels);
        m_frames[i].pixels = nullptr;
        m_liveFrameBytes -= static_cast<size_t>(m_width) * m_height * 4;
    }
}

int GifDecoder::readBlock(DataBlock* block) {
    uint8_t size;
    if (!block->readByte(&size)) return -1;
    if (size > 0 && !block->read(m_block, size)) return -1;
    return size;
}

bool GifDecoder::skip(DataBlock* block) {
    int n;
    do {
        n = readBlock(block);
    } while (n > 0);
    return n == 0;
}

bool GifDecoder::readGraphicControlExt(DataBlock* block) {
    uint8_t size, packed, terminator;
    uint16_t delay;
    if (!block->readByte(&size) || !block->readByte(&packed) || !block->readU16(&delay) ||
        !block->readByte(&m_transIndex) || !block->readByte(&terminator)) {
        return false;
    }
    m_dispose = (packed >> 2) & 7;
    if (m_dispose == 0) m_dispose = 1;
    m_transparency = (packed & 1) != 0;
    m_delay = static_cast<uint16_t>(delay * 10);
    return true;
}

bool GifDecoder::readNetscapeExt(DataBlock* block) {
    int n;
    do {
        n = readBlock(block);
        if (n >= 3 && m_block[0] == 1) m_loopCount = m_block[1] | (m_block[2] << 8);
    } while (n > 0);
    return n == 0;
}

bool GifDecoder::readBitmap(DataBlock* block) {
    uint8_t packed;
    if (!block->readU16(&m_ix) || !block->readU16(&m_iy) || !block->readU16(&m_iw) || !block->readU16(&m_ih) ||
        !block->readByte(&packed)) {
        return false;
    }
    bool lctFlag = (packed & 0x80) != 0;
    m_interlace = (packed & 0x40) != 0;
    int lctSize = 2 << (packed & 7);

    uint32_t lct[256];
    uint32_t* act;
    if (lctFlag) {
        std::memset(lct, 0, sizeof(lct));
        if (!readColorTable(block, lct, lctSize)) return false;
        act = lct;
    } else {
        act = m_gct;
        if (m_transparency && m_bgIndex == m_transIndex) m_bgColor = 0;
    }
    uint32_t saved = 0;
    if (m_transparency) {
        saved = act[m_transIndex];
        act[m_transIndex] = 0;
    }
    bool ok = decodeBitmapData(block) && (m_dataEnded || skip(block));
    if (ok) {
        ++m_frameCount;
        ok = setPixels(act);
        if (!ok) --m_frameCount;
    }
    if (m_transparency) act[m_transIndex] = saved;
    if (!ok) return false;
    resetFrame();
    return true;
}

bool GifDecoder::decodeBitmapData(DataBlock* block) {
    m_dataEnded = false;
    const size_t npix = static_cast<size_t>(m_iw) * m_ih;
    if (npix > kGifMaxImagePixels) return false;
    if (!m_pixels || npix != m_pixelsSize) {
        VFREE(m_pixels);
        m_pixels = nullptr;
        m_pixelsSize = 0;
        if (npix > 0) {
            m_pixels = static_cast<unsigned char*>(VALLOC(npix));
            if (!m_pixels) return false;
            m_pixelsSize = npix;
        }
    }
    if (npix > 0) std::memset(m_pixels, 0, npix);

    uint8_t dataSize;
    if (!block->readByte(&dataSize)) return false;
    // The clear code must stay inside the 4096-entry tables.
    if (dataSize > 8) return false;
    const int clear = 1 << dataSize;
    const int endOfInfo = clear + 1;
    int available = clear + 2;
    int oldCode = -1;
    int codeSize = dataSize + 1;
    int codeMask = (1 << codeSize) - 1;

    uint16_t prefix[kMaxCodes];
    uint8_t suffix[kMaxCodes];
    uint8_t pixelStack[kMaxCodes + 1];
    std::memset(prefix, 0, sizeof(prefix));
    for (int code = 0; code < kMaxCodes; ++code) suffix[code] = static_cast<uint8_t>(code < clear ? code : 0);

    uint32_t datum = 0;
    int bits = 0;
    int count = 0;  // bytes left in the current sub-block
    const unsigned char* in = m_block;
    int first = 0;
    int top = 0;
    size_t pi = 0;
    unsigned char* out = m_pixels;

    while (pi < npix) {
        if (top == 0) {
            while (bits < codeSize) {
                if (count == 0) {
                    count = readBlock(block);
                    if (count < 0) return false;
                    if (count == 0) {
                        m_dataEnded = true;
                        return true;
                    }
                    in = m_block;
                }
                datum |= static_cast<uint32_t>(*in++) << bits;
                bits += 8;
                --count;
            }
            int code = static_cast<int>(datum & static_cast<uint32_t>(codeMask));
            datum >>= codeSize;
            bits -= codeSize;

            if (code > available || code == endOfInfo) break;
            if (code == clear) {
                codeSize = dataSize + 1;
                codeMask = (1 << codeSize) - 1;
                available = clear + 2;
                oldCode = -1;
                continue;
            }
            if (oldCode == -1) {
                pixelStack[top++] = suffix[code];
                oldCode = code;
                first = code;
                continue;
            }
            const int inCode = code;
            if (code == available) {
                pixelStack[top++] = static_cast<uint8_t>(first);
                code = oldCode;
            }
            while (code > clear && top < kMaxCodes) {
                pixelStack[top++] = suffix[code];
                code = prefix[code];
            }
            first = suffix[code];
            pixelStack[top++] = static_cast<uint8_t>(first);
            if (available < kMaxCodes) {
                prefix[available] = static_cast<uint16_t>(oldCode);
                suffix[available] = static_cast<uint8_t>(first);
            }
            ++available;
            if ((available & codeMask) == 0 && available < kMaxCodes) {
                ++codeSize;
                codeMask += available;
            }
            oldCode = inCode;
        }
        // Pop the stacked string into the index buffer.
        size_t room = npix - pi;
        size_t n = static_cast<size_t>(top) < room ? static_cast<size_t>(top) : room;
        for (size_t k = 0; k < n; ++k) out[pi++] = pixelStack[--top];
        if (pi == npix) break;
    }
    return true;
}

bool GifDecoder::setPixels(const uint32_t* act) {
    const size_t canvasPixels = static_cast<size_t>(m_width) * m_height;
    const size_t canvasBytes = canvasPixels * 4;
    if (canvasPixels == 0 || m_liveFrameBytes + canvasBytes > m_frameBudget) return false;
    try {
        if (m_frames.size() == m_frames.capacity()) m_frames.reserve(m_frames.size() < 8 ? 8 : 2 * m_frames.size());
    } catch (...) {
        return false;
    }
    uint32_t* dest = static_cast<uint32_t*>(VALLOC(canvasBytes));
    if (!dest) return false;

    const uint32_t* start = nullptr;
    if (m_lastDispose > 0) {
        if (m_lastDispose == 3) {
            size_t n = m_frames.size();
            if (n >= 2) start = m_frames[n - 2].pixels;
        } else {
            start = m_lastImage;
        }
    }
    if (start) {
        std::memcpy(dest, start, canvasBytes);
    } else {
        std::memset(dest, 0, canvasBytes);
    }
    if (m_lastDispose == 2) {
        uint32_t c = m_transparency ? 0 : m_lastBgColor;
        unsigned right = static_cast<unsigned>(m_lrx) + m_lrw;
        unsigned bottom = static_cast<unsigned>(m_lry) + m_lrh;
        if (right > m_width) right = m_width;
        if (bottom > m_height) bottom = m_height;
        for (unsigned y = m_lry; y < bottom; ++y) {
            uint32_t* row = dest + static_cast<size_t>(y) * m_width;
            for (unsigned x = m_lrx; x < right; ++x) row[x] = c;
        }
    }

    // Rows of an interlaced image come in four passes: 0, 8, ...; 4, 12, ...;
    // 2, 6, ...; 1, 3, ....
    int pass = 1;
    int inc = 8;
    int iline = 0;
    for (int i = 0; i < m_ih; ++i) {
        int line = i;
        if (m_interlace) {
            while (iline >= m_ih && pass < 4) {
                ++pass;
                switch (pass) {
                case 2: iline = 4; break;
                case 3: iline = 2; inc = 4; break;
                default: iline = 1; inc = 2; break;
                }
            }
            line = iline;
            iline += inc;
        }
        line += m_iy;
        if (line >= m_height) continue;
        uint32_t* row = dest + static_cast<size_t>(line) * m_width;
        unsigned left = m_ix;
        unsigned end = left + m_iw;
        if (end > m_width) end = m_width;
        const unsigned char* src = m_pixels + static_cast<size_t>(i) * m_iw;
        for (unsigned x = left; x < end; ++x) {
            uint32_t c = act[*src++];
            if (c != 0) row[x] = c;
        }
    }

    m_frames.push_back(GifFrame{dest, m_delay});
    m_liveFrameBytes += canvasBytes;
    m_image = dest;
    return true;
}

void GifDecoder::resetFrame() {
    m_lastDispose = m_dispose;
    m_transparency = false;
    m_delay = 0;
    m_lrx = m_ix;
    m_lry = m_iy;
    m_lrw = m_iw;
    m_lrh = m_ih;
    m_lastImage = m_image;
    m_lastBgColor = m_bgColor;
    m_dispose = 0;
}

}  // namespace _tavmo_vi
