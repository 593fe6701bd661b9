// JourneyWalk: walks a walker along a real route one metre at a time and
// runs the real CRGActionWriterControl pass (trim, make, update, collect) at
// every metre, as the guidance director does on each match result. The
// journey progress of each pass comes from the route's own queries (the link
// at the walker's distance, its first shape point, arrival at the route's
// end). Active speak actions are expanded with GetVoiceBuffer; every active
// action becomes one row (distance, text, maneuver, sound level, state),
// written as CSV and compared with golden files under tests/data/walk.
// Active sign actions become rows whose text is the sign as JSON
// (sign_json.h), and SignLines() holds one line per change of a sign.
//
// It fakes nothing: the guide points, the control and the writers are the
// engine's. IdleWriter is a writer that makes no action, for pairing one
// real writer with the control's other slot.
//
// Ownership: the route stays the caller's and must outlive the walk; the two
// writers (NNew blocks of one) belong to the control from construction.
//
// Threads: one thread.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_action.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_voice.h"
#include "support/walkguide/sign_json.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VUtf8.h"

namespace walkguide {

using namespace walk_navi;

// A writer that makes nothing and reports nothing.
class IdleWriter : public CRGActionWriter {
public:
    int MakeAction(const _RG_JourneyProgress_t*) override { return 1; }
    int GetActiveActionCount() override { return 0; }
    int GetActiveAction(int, CRGAction**) override { return 2; }
};

// One active action of one pass.
struct WalkRow {
    int dist = 0;        // the walker's add distance of the pass, metres
    int kind = 0;        // 1 speak, 2 sign
    std::string text;    // speak: the spoken text (UTF-8); other kinds: the describer's text
    int maneuver = 0;
    int soundLevel = 0;  // speak actions only
    int state = 0;
    int addDist = 0;     // the action's anchor
    int gpAddDist = 0;
    int expand = 0;      // GetVoiceBuffer's result (speak actions)
    int notifyNPC = 0;
    int vibration = 0;   // speak actions only
};

struct JourneyOptions {
    _NE_NaviType_Enum naviType = NE_NaviType_Walk;
    _NE_NaviScene_Enum scene = NE_NaviScene_Outdoor;
    int indoorSupport = 0;
    int gpBatch = 100;  // guide points built at once; later ones are built as the writers ask
    _RG_GP_Kind_t kinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction | RG_GP_CrossFront;
    unsigned facePoiAgeMs = 60000;  // how long before the walk starts the face-POI prompt was built
};

class JourneyWalk {
public:
    // speak and sign: NNew writers taken over by the control (a null one is
    // replaced by an IdleWriter).
    JourneyWalk(CRoute* route, CRGActionWriter* speak, CRGActionWriter* sign, const CRGConfig& config,
                const JourneyOptions& options = JourneyOptions())
        : m_route(route),
          m_config(&config),
          m_options(options),
          m_control(speak ? speak : NNew<IdleWriter>(1, __FILE__, __LINE__),
                    sign ? sign : NNew<IdleWriter>(1, __FILE__, __LINE__)) {
        m_jp.guideStatus = NE_GuideStatus_Real;
        m_jp.guideSubStatus = NE_GuideSubStatus_OnRoute;
    }
    ~JourneyWalk() { m_control.Uninit(); }
    JourneyWalk(const JourneyWalk&) = delete;
    JourneyWalk& operator=(const JourneyWalk&) = delete;

    // Builds the guide points and initialises the writers: 1, or the failing
    // step's result.
    int Start(int startFlag = 1, int recordedFlag = 0) {
        m_gps.SetConfig(m_config);
        m_gps.SetNaviType(m_options.naviType);
        m_gps.SetNaviScene(m_options.scene);
        m_gps.SupportIndoorNavi(m_options.indoorSupport);
        m_gpConfig = _RG_GP_Config_t{m_options.gpBatch, m_options.kinds};
        int r = m_gps.Build(&m_gpConfig, m_route, RG_GP_RemoveMode_NoLimit);
        if (r != 1) return r;
        m_control.SetConfig(m_config);
        m_control.SetNaviType(m_options.naviType);
        m_control.SetNaviScene(m_options.scene);
        m_control.SupportIndoorNavi(m_options.indoorSupport);
        m_jp.startFacePoiBuildTime = V_GetTickCountEx() - m_options.facePoiAgeMs;
        m_pos = -1;
        return m_control.Init(m_route, &m_gps, startFlag, recordedFlag);
    }

    // One pass with the walker at addDist; the control's result.
    int PassAt(int addDist) {
        Locate(addDist);
        m_gps.SetVehicleAddDist(addDist);
        if (m_route) m_route->SetVehicleAddDist(static_cast<unsigned>(addDist < 0 ? 0 : addDist));
        CVArray<CRGAction*> active;
        int r = m_control.GetActiveAction(&m_jp, active);
        for (int i = 0; i < active.GetSize(); ++i) Record(addDist, *active[i]);
        m_pos = addDist;
        ++m_passes;
        return r;
    }

    // Passes at every metre after the last one (from 0 on the first call) up
    // to and including `to`.
    void WalkTo(int to) {
        for (int d = m_pos + 1; d <= to; ++d) PassAt(d);
    }
    // Walks to the route's end; the pass there is marked arrived (sub-status 5).
    void WalkToEnd() {
        int end = RouteLength();
        WalkTo(end - 1);
        m_jp.guideSubStatus = NE_GuideSubStatus_PartArrived;
        if (m_pos < end) PassAt(end);
    }
    int RouteLength() const { return m_route ? static_cast<int>(m_route->GetLength()) : 0; }
    int Position() const { return m_pos; }
    int Passes() const { return m_passes; }

    // The progress of the next pass: tests may set what the route does not
    // say (indoor route index in matchShape.routeIdx, build time, validity).
    _RG_JourneyProgress_t& Progress() { return m_jp; }
    // A test fixes the validity flag itself (Locate leaves it alone).
    void HoldValidity(int onRoute) {
        m_holdValidity = 1;
        m_jp.onRoute = onRoute;
    }
    // The indoor route the walker is on; -1 for the outdoor route.
    void SetIndoorRoute(int k) { m_indoorRoute = k; }

    // Text of rows for actions other than speak actions.
    void SetDescriber(std::function<std::string(const CRGAction&)> describe) { m_describe = std::move(describe); }

    const std::vector<WalkRow>& Rows() const { return m_rows; }
    void ClearRows() { m_rows.clear(); }
    // The rows of speak actions.
    std::vector<WalkRow> SpeakRows() const {
        std::vector<WalkRow> out;
        for (const WalkRow& r : m_rows) {
            if (r.kind == RG_Action_Speak) out.push_back(r);
        }
        return out;
    }
    // "dist json" lines of the active signs, one per change of a sign.
    const std::string& SignLines() const { return m_signLines.Text(); }
    // "dist,text,maneuver,sound,state" then one line per row.
    std::string Csv() const { return CsvOf(m_rows); }
    static std::string CsvOf(const std::vector<WalkRow>& rows) {
        std::ostringstream out;
        out << "dist,text,maneuver,sound,state\n";
        for (const WalkRow& r : rows) {
            out << r.dist << ",\"";
            for (char c : r.text) {
                if (c == '"') out << '"';
                out << c;
            }
            out << "\"," << r.maneuver << ',' << r.soundLevel << ',' << r.state << '\n';
        }
        return out.str();
    }

    CRGActionWriterControl& Control() { return m_control; }
    CRGGuidePoints& GuidePoints() { return m_gps; }
    CRoute* Route() { return m_route; }

    // The spoken text of a speak action (UTF-8) and GetVoiceBuffer's result.
    static std::string Expand(const CRGSpeakAction& action, int* result = nullptr) {
        CRGSpeakContent content;
        content.soundMode = NE_SoundMode_Text;
        int r = action.GetVoiceBuffer(content);
        if (result) *result = r;
        if (content.voiceBuffer == nullptr || content.voiceLength < 2) return std::string();
        return _tavmo_vi::VUtf8(CVString(content.voiceBuffer));
    }

private:
    void Locate(int addDist) {
        if (!m_holdValidity) m_jp.onRoute = 1;
        m_jp.addDist = addDist;
        m_jp.journeyAddDist = addDist;
        _Route_ShapeID_t shape{};
        if (m_indoorRoute >= 0) {
            shape.routeKind = 1;
            shape.routeIdx = m_indoorRoute;
        } else if (m_route) {
            _Route_LinkID_t link{};
            unsigned at = static_cast<unsigned>(addDist < 0 ? 0 : addDist);
            if (!m_route->GetLinkIDByAddDist(at, link) && at > 0) m_route->GetLinkIDByAddDist(at - 1, link);
            shape = _Route_ShapeID_t{0, 0, link.legIdx, link.stepIdx, link.linkIdx, 0, 0};
            const CRPLink* l = nullptr;
            if (m_route->GetLinkByID(link, &l) == 1 && l) l->GetShapePointByIdx(0, m_jp.matchPos);
        }
        m_jp.matchShape = shape;
    }

    void Record(int dist, const CRGAction& a) {
        WalkRow row;
        row.dist = dist;
        row.kind = a.GetActionKind();
        row.maneuver = a.GetManeuverKind();
        row.state = a.GetActionState();
        row.addDist = a.GetAddDist();
        row.gpAddDist = a.GetGPAddDist();
        row.notifyNPC = a.GetNotifyNPC();
        if (row.kind == RG_Action_Speak) {
            const CRGSpeakAction& s = static_cast<const CRGSpeakAction&>(a);
            row.text = Expand(s, &row.expand);
            row.soundLevel = s.GetSoundLevel();
            row.vibration = s.GetVibrationFlag();
        } else if (m_describe) {
            row.text = m_describe(a);
        } else if (row.kind == RG_Action_Sign) {
            row.text = SignJson(a);
        }
        if (row.kind == RG_Action_Sign) m_signLines.Add(dist, a);
        m_rows.push_back(row);
    }

    CRoute* m_route;
    const CRGConfig* m_config;
    JourneyOptions m_options;
    _RG_GP_Config_t m_gpConfig{};
    CRGGuidePoints m_gps;
    CRGActionWriterControl m_control;
    _RG_JourneyProgress_t m_jp{};
    int m_pos = -1;
    int m_passes = 0;
    int m_holdValidity = 0;
    int m_indoorRoute = -1;
    std::function<std::string(const CRGAction&)> m_describe;
    std::vector<WalkRow> m_rows;
    SignChangeLog m_signLines;
};

// Golden CSV files under tests/data/walk. With VI_UPDATE_GOLDEN=1 in the
// environment the file is (re)written from csv instead of compared.
inline std::string GoldenPath(const std::string& name, const char* ext = ".csv") {
    const char* src = std::getenv("VI_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/data/walk/" + name + ext;
}

// "" when csv equals the golden file; else what differs (first line apart).
inline std::string CompareGolden(const std::string& name, const std::string& csv, const char* ext = ".csv") {
    const std::string path = GoldenPath(name, ext);
    const char* update = std::getenv("VI_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(path, std::ios::binary);
        out << csv;
        return out ? std::string() : "cannot write " + path;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return "no golden file " + path;
    std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (want == csv) return std::string();
    std::istringstream a(want), b(csv);
    std::string la, lb;
    for (int line = 1;; ++line) {
        bool ga = static_cast<bool>(std::getline(a, la)), gb = static_cast<bool>(std::getline(b, lb));
        if (!ga && !gb) break;
        if (!ga || !gb || la != lb) {
            return path + " line " + std::to_string(line) + ": want [" + (ga ? la : "<end>") + "] got [" +
                   (gb ? lb : "<end>") + "]";
        }
    }
    return path + ": differs";
}

}  // namespace walkguide
