// The label masker's rules as a plain walk over the reservation list, and
// owners that record their defeats: the reference the indexed masker is
// compared with.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/DataControl.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"

namespace label_walk {

// ASCII keys only.
inline std::string Ascii(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

// Accepts or declines PkDefeat and records every call, also in order.
class RecordingOwner : public CMapPoiOwner {
public:
    explicit RecordingOwner(bool accept = true) : accept(accept) {}
    int PkDefeat(CLableMasker*, const CVString& key, int priority) override {
        defeats.insert({Ascii(key), priority});
        heard.push_back(Ascii(key));
        return accept ? 1 : 0;
    }
    bool accept;
    std::set<std::pair<std::string, int>> defeats;
    std::vector<std::string> heard;
};

struct Reservation {
    CMapPoiOwner* owner;
    std::string key;
    unsigned priority;
    int margin;
    std::vector<CVRect> rects;
};

class LabelWalk {
public:
    // The route test's answer for a rectangle.
    std::function<bool(const CVRect&)> onRoute;

    int Emplace(const std::string& key, const std::vector<CVRect>& rects, unsigned priority, int margin,
                CMapPoiOwner* owner, unsigned flags) {
        std::vector<CVRect> cand = rects;
        if (margin != 0 && !(flags & 8))
            for (CVRect& r : cand) r.InflateRect(4, 4);
        std::vector<size_t> marked;
        for (size_t i = 0; i < list.size(); ++i) {
            const Reservation& m = list[i];
            if ((flags & 2) && m.margin == 0) continue;
            bool hit = false;
            for (const CVRect& s : m.rects)
                for (const CVRect& c : cand) hit = hit || s.IsIntersect(c);
            if (!hit) continue;
            if ((flags & 16) && owner && m.owner == owner) return 0;
            if (flags & 1) return 0;
            if (flags & 4) {
                if (m.priority < priority) marked.push_back(i);
                continue;
            }
            if (!m.owner || m.priority >= priority) return 0;
            marked.push_back(i);
        }
        if (!(flags & 4) && onRoute)
            for (const CVRect& r : rects)
                if (onRoute(r)) return 0;
        std::vector<bool> gone(list.size(), false);
        for (size_t i : marked) {
            Reservation& m = list[i];
            gone[i] = !m.owner || m.owner->PkDefeat(nullptr, CVString(m.key.c_str()), static_cast<int>(m.priority)) != 0;
        }
        std::vector<Reservation> kept;
        for (size_t i = 0; i < list.size(); ++i)
            if (!gone[i]) kept.push_back(list[i]);
        list.swap(kept);
        size_t at = 0;
        while (at < list.size() && list[at].priority > priority) ++at;
        list.insert(list.begin() + static_cast<long>(at),
                    Reservation{(flags & 4) ? nullptr : owner, key, priority, margin, rects});
        return 1;
    }

    std::vector<Reservation> list;
};

}  // namespace label_walk
