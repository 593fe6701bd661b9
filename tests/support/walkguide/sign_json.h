// Sign actions as JSON for the journey walk: one object per active sign with
// its state, kinds, window, shown text and word ranges, remain information,
// highlight POI and crossing picture (point count, scale, unverified flag,
// shape indices). SignChangeLog keeps one line per change of a sign (a
// remain sign per state change and per 100 m), prefixed with the walker's
// distance, so golden files stay short.
//
// Threads: one thread.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_action_writer.h"
#include "vi/vos/VUtf8.h"

namespace walkguide {

using namespace walk_navi;

inline std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

inline std::string JsonRanges(const CRGRanges& r) {
    std::ostringstream out;
    out << '[';
    for (int i = 0; i < r.GetSize(); ++i) {
        out << (i ? "," : "") << '[' << r[i].unIdx << ',' << r[i].unWordCnt << ',' << r[i].unLineNo << ','
            << r[i].bHighLight << ',' << static_cast<unsigned>(r[i].enWordType) << ']';
    }
    return out.str() + "]";
}

// The sign without the walker's distance; "" for an action that is no sign.
inline std::string SignJson(const CRGAction& action) {
    if (action.GetActionKind() != RG_Action_Sign) return std::string();
    const CRGSignAction& a = static_cast<const CRGSignAction&>(action);
    std::ostringstream out;
    out << "{\"state\":" << a.GetActionState() << ",\"sign\":" << a.GetSignKind()
        << ",\"maneuver\":" << a.GetManeuverKind() << ",\"goAlong\":" << a.IsInsertDirectFlag()
        << ",\"add\":" << a.GetAddDist() << ",\"gp\":" << a.GetGPAddDist() << ",\"window\":[" << a.GetStartTiming()
        << ',' << a.GetStopTiming() << "]";
    if (a.GetSignKind() == RG_SignKind_SimpleMap) {
        CVString text;
        CRGRanges ranges;
        a.GetGuideText(text, ranges);
        out << ",\"text\":" << JsonString(_tavmo_vi::VUtf8(text)) << ",\"ranges\":" << JsonRanges(ranges)
            << ",\"guideType\":" << a.GetGuideType();
        if (a.isPassingPOI()) {
            CVString via;
            CRGRanges viaRanges;
            a.GetViaPOIGuideText(via, viaRanges);
            out << ",\"via\":" << JsonString(_tavmo_vi::VUtf8(via));
        }
        const CRGCrossShape& shape = a.CrossShape();
        _NE_ParagraphShapeIndex_t index{};
        a.GetParagraphShapeIndex(index);
        out << ",\"shape\":[" << shape.PointCount() << ',' << shape.Scale() << ',' << shape.UnverifiedData() << ','
            << index.startShapeIdx << ',' << index.endShapeIdx << "]";
    } else if (a.GetSignKind() == RG_SignKind_RemainInfo) {
        _RG_RemainInfo_t remain{};
        a.GetRemainInfo(remain);
        out << ",\"remain\":[" << remain.remainDist << ',' << remain.remainTime << "]";
    } else if (a.GetSignKind() == RG_SignKind_HighlightPOI) {
        _NE_HighlightPOIInfo_t poi{};
        a.GetPOIInfo(poi);
        out << ",\"poi\":" << JsonString(_tavmo_vi::VUtf8(CVString(poi.name)));
    }
    out << '}';
    return out.str();
}

// Lines "dist json", one each time a sign's JSON changes.
class SignChangeLog {
public:
    void Add(int dist, const CRGAction& action) {
        std::string json = SignJson(action);
        if (json.empty()) return;
        const CRGSignAction& a = static_cast<const CRGSignAction&>(action);
        std::ostringstream key;
        key << a.GetSignKind() << '/' << a.GetManeuverKind() << '/' << a.IsInsertDirectFlag() << '/' << a.GetAddDist()
            << '/' << a.GetGPAddDist();
        // A remain sign changes every metre: it is logged when its state
        // changes and at every 100 m of remaining distance.
        std::string compare = json;
        if (a.GetSignKind() == RG_SignKind_RemainInfo) {
            _RG_RemainInfo_t remain{};
            a.GetRemainInfo(remain);
            compare = std::to_string(a.GetActionState()) + '/' + std::to_string(remain.remainDist / 100);
        }
        std::string& last = m_last[key.str()];
        if (last == compare) return;
        last = compare;
        m_text += std::to_string(dist) + ' ' + json + '\n';
    }
    const std::string& Text() const { return m_text; }

private:
    std::map<std::string, std::string> m_last;
    std::string m_text;
};

}  // namespace walkguide
