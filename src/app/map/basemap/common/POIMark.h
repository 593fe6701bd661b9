// The POI label record of the POI layout. Texture keys hold references in
// the owner layer's texture group; copying or freeing a mark does not touch
// them (whoever copies or frees one takes or gives them back).
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/image/gif_loader.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

class CXmlPopView;

namespace _tavmo_framework {

// An atomic opacity that copies its value: the layout reads a shown mark's
// alpha while the GL thread fades it.
struct sAtomicAlpha : std::atomic<float> {
    sAtomicAlpha() : std::atomic<float>(0.0f) {}
    sAtomicAlpha(const sAtomicAlpha& o) : std::atomic<float>(o.load(std::memory_order_relaxed)) {}
    sAtomicAlpha& operator=(const sAtomicAlpha& o) {
        store(o.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    sAtomicAlpha& operator=(float v) {
        store(v, std::memory_order_relaxed);
        return *this;
    }
};

enum EPOIPOS : unsigned int { POI_POS_BELOW = 0, POI_POS_RIGHT = 1, POI_POS_ABOVE = 2, POI_POS_LEFT = 3, POI_POS_CENTER = 4 };

// Text of a mark shared between copies: a copy takes one more reference to
// the same characters, a change gives the changed mark characters of its own
// (copy on write). Reference counts are atomic: the layout copies a mark of
// the previous layout while the GL thread reads it. Allocation failure keeps
// the previous text, as CVString does. A texture key also carries the group
// entry a reference was last taken on under it; copies carry it along, any
// change of the text forgets it.
class sMarkText {
public:
    sMarkText() = default;
    sMarkText(const sMarkText& o) : m_rep(o.m_rep), m_entry(o.m_entry) { Retain(); }
    sMarkText(sMarkText&& o) noexcept : m_rep(o.m_rep), m_entry(o.m_entry) {
        o.m_rep = nullptr;
        o.m_entry = ImageEntryRef();
    }
    sMarkText(const CVString& s) { Assign(s); }  // NOLINT: stands where a CVString did
    ~sMarkText() { Drop(); }

    sMarkText& operator=(const sMarkText& o) {
        if (m_rep != o.m_rep) {
            o.Retain();
            Drop();
            m_rep = o.m_rep;
        }
        m_entry = o.m_entry;
        return *this;
    }
    sMarkText& operator=(sMarkText&& o) noexcept {
        if (this != &o) {
            Drop();
            m_rep = o.m_rep;
            m_entry = o.m_entry;
            o.m_rep = nullptr;
            o.m_entry = ImageEntryRef();
        }
        return *this;
    }
    sMarkText& operator=(const CVString& s) {
        Assign(s);
        return *this;
    }
    sMarkText& operator=(CVString&& s) {
        if (s.IsEmpty()) {
            Empty();
            return *this;
        }
        Rep* rep = Fresh();
        if (rep != nullptr) rep->text = std::move(s);
        return *this;
    }
    sMarkText& operator=(const char* s) { return *this = CVString(s); }
    sMarkText& operator=(const unsigned short* s) { return *this = CVString(s); }

    const CVString& Get() const { return m_rep != nullptr ? m_rep->text : kBlank; }
    operator const CVString&() const { return Get(); }  // NOLINT: reads as a CVString
    explicit operator const unsigned short*() const { return Get(); }
    int GetLength() const { return Get().GetLength(); }
    int Compare(const CVString& s) const { return Get().Compare(s); }
    bool IsEmpty() const { return m_rep == nullptr || m_rep->text.IsEmpty(); }
    void Empty() { Drop(); }
    // Characters of this mark alone, to change in place.
    CVString& Edit() {
        m_entry = ImageEntryRef();
        if (m_rep == nullptr || m_rep->refs.load(std::memory_order_acquire) != 1) {
            const CVString now = Get();
            Rep* rep = Fresh();
            if (rep == nullptr) return Scratch();
            rep->text = now;
        }
        return m_rep->text;
    }
    // Whether both hold the very same characters (not only equal ones).
    bool SharesWith(const sMarkText& o) const { return m_rep != nullptr && m_rep == o.m_rep; }
    // The group entry a reference was last taken on under this text.
    const ImageEntryRef& Entry() const { return m_entry; }
    void NoteEntry(const ImageEntryRef& ref) { m_entry = IsEmpty() ? ImageEntryRef() : ref; }

private:
    struct Rep {
        std::atomic<int> refs{1};
        CVString text;
    };
    void Retain() const {
        if (m_rep != nullptr) m_rep->refs.fetch_add(1, std::memory_order_relaxed);
    }
    void Drop() {
        if (m_rep != nullptr && m_rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete m_rep;
        m_rep = nullptr;
        m_entry = ImageEntryRef();
    }
    // This holder on characters of its own, empty; null (old text kept) on failure.
    Rep* Fresh() {
        Rep* rep = new (std::nothrow) Rep;
        if (rep == nullptr) return nullptr;
        Drop();
        m_rep = rep;
        return rep;
    }
    void Assign(const CVString& s) {
        if (s.IsEmpty()) {
            Empty();
            return;
        }
        if (m_rep != nullptr && m_rep->refs.load(std::memory_order_acquire) == 1) {
            m_rep->text = s;
            m_entry = ImageEntryRef();
            return;
        }
        Rep* rep = Fresh();
        if (rep != nullptr) rep->text = s;
    }
    static inline const CVString kBlank{};
    static CVString& Scratch() {
        thread_local CVString scratch;
        scratch.Empty();
        return scratch;
    }

    Rep* m_rep = nullptr;
    ImageEntryRef m_entry;
};

inline bool operator==(const sMarkText& a, const sMarkText& b) { return a.SharesWith(b) || a.Get() == b.Get(); }
inline bool operator!=(const sMarkText& a, const sMarkText& b) { return !(a == b); }
inline bool operator==(const sMarkText& a, const CVString& b) { return a.Get() == b; }
inline bool operator!=(const sMarkText& a, const CVString& b) { return a.Get() != b; }
inline bool operator==(const CVString& a, const sMarkText& b) { return a == b.Get(); }
inline bool operator!=(const CVString& a, const sMarkText& b) { return a != b.Get(); }
inline bool operator==(const sMarkText& a, const char* b) { return a.Get() == b; }
inline bool operator!=(const sMarkText& a, const char* b) { return a.Get() != b; }

struct sPOIMark {
    enum : unsigned int { FLAG_VIEW_KEPT = 1, FLAG_PLACED = 2, FLAG_DEFEATED = 4, FLAG_MISSED = 8 };

    sPOIMark() = default;
    sPOIMark(const sPOIMark& o) = default;
    sPOIMark& operator=(const sPOIMark& o) = default;
    ~sPOIMark() {
        popupView.reset();
        gifLoader.reset();
    }

    sMarkText iconKey;
    sMarkText textKey;
    sMarkText text;
    unsigned int styleId = 0;
    unsigned char level = 0;
    unsigned int uid0 = 0;
    unsigned int uid1 = 0;
    _VPoint3 position{0, 0, 0};
    EPOIPOS textPos = POI_POS_BELOW;
    sAtomicAlpha alpha;
    unsigned short iconMargin = 0;
    unsigned short textMargin = 0;
    float iconScale = 0.0f;
    unsigned int reserved0 = 0;
    unsigned int rank = 0;
    CVString reserved1;
    unsigned int clickable = 0;
    unsigned int objectWord = 0;
    unsigned char noMask = 0;
    unsigned int flags = 0;
    // CVMapStringToPtr::Hash of the key the layout keeps the mark under in
    // its shown or defeated map, set as it is stored there; 0: not known.
    size_t keyHash = 0;
    _VPointF2 layoutCentre{0.0f, 0.0f};
    int maskWidth = 0;
    int maskHeight = 0;
    short maskOffsetX = 0;
    short maskOffsetY = 0;
    CVString reserved2;
    unsigned short reserved3 = 0;
    sMarkText tagIconKey;
    sMarkText tagTextKey;
    sMarkText tagText;
    unsigned int tagStyleId = 0;
    unsigned int extraIconStyleId = 0;
    int streetKind = 0;
    unsigned int extraIconPos = 2;
    sMarkText extraIconKey;
    unsigned int interveneType = 0;
    unsigned int extraValue = 0;
    unsigned int tapMessage = 0;
    unsigned char uidFlag = 0;
    unsigned char isGif = 0;
    unsigned char isSimpleText = 0;
    unsigned char forceShow = 0;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gifLoader;
    _EIconAlignType iconAlign = _EIconAlignType(0);
    std::shared_ptr<CXmlPopView> popupView;
};

}  // namespace _tavmo_framework

namespace _tavmo_vi {

// Marks are allocated as other VNew blocks, but no count gives no block.
template <>
inline _tavmo_framework::sPOIMark* VNew<_tavmo_framework::sPOIMark>(int count, const char* file, int line) {
    if (count <= 0) return nullptr;
    const size_t bytes = kVNewHeader + sizeof(_tavmo_framework::sPOIMark) * static_cast<size_t>(count);
    void* block = CVMem::Allocate(bytes, file, line);
    if (!block) return nullptr;
    std::memset(block, 0, bytes);
    *static_cast<int64_t*>(block) = count;
    auto* first = reinterpret_cast<_tavmo_framework::sPOIMark*>(static_cast<char*>(block) + kVNewHeader);
    for (int i = 0; i < count; ++i) new (first + i) _tavmo_framework::sPOIMark();
    return first;
}

}  // namespace _tavmo_vi
