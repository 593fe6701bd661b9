// Signs: their texts, distances and crossing pictures.
#include "app/walk/guidance/driver_guide/src/walk_routeguide_sign_common.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "app/walk/guidance/driver_guide/src/walk_routeguide_utility.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

using namespace sign_detail;

// --- CRGSignAction -----------------------------------------------------------

void CRGSignAction::SetViaPOIArray(const CVArray<CRGGuidePoint>& pois) {
    m_viaPOIs.Copy(pois);
    m_passingPOIGp = nullptr;
}

int CRGSignAction::GetViaPOIArray(CVArray<CRGGuidePoint*>& out) const {
    out.RemoveAll();
    for (int i = 0; i < m_viaPOIs.GetSize(); ++i) out.Add(const_cast<CRGGuidePoint*>(&m_viaPOIs[i]));
    return 1;
}

void CRGSignAction::MakeGuideDistText() const {
    if (!m_distSource.pending) return;
    const DistSource src = m_distSource;
    m_distSource = DistSource{};
    CVString text;
    CRGRanges ranges;
    if (src.builder == kDistDirect) {
        CRGSignActionWriter::BuildDirectGuideDistText(src.dist, text, ranges);
    } else if (src.builder == kDistDest) {
        CRGSignActionWriter::BuildDestGuideDistText(src.dist, text, ranges);
    } else {
        CRGSignActionWriter::BuildTurnGuideDistText(src.dist, text, ranges);
    }
    m_dist.Set(text, ranges);
    m_distKey = src.key;
}

int CRGSignAction::GetGuideText(CVString& text, CRGRanges& ranges, int) const {
    MakeGuideDistText();
    const unsigned distLen = static_cast<unsigned>(m_dist.text.GetLength());
    if (GetRouteId().routeKind == 1 || GetManeuverKind() == 1) {
        text = m_guide.text;
        AddRanges(ranges, m_guide.ranges, 0, 0);
    } else if (m_insertDirect) {
        SetJoined(text, m_guide.text, m_dist.text);
        AddRanges(ranges, m_guide.ranges, 0, 0);
        AddRanges(ranges, m_dist.ranges, static_cast<unsigned>(m_guide.text.GetLength()), 0);
    } else if (IsDest() && m_dist.text.IsEmpty()) {
        // Without a distance the text reads "near the destination": the last
        // range grows over the appended words.
        text = m_guide.text;
        text += CVString(u"附近");
        int first = ranges.GetSize();
        AddRanges(ranges, m_guide.ranges, 0, 0);
        if (ranges.GetSize() > first) {
            _NE_StrSeparateIdx_t& last = ranges[ranges.GetSize() - 1];
            unsigned end = static_cast<unsigned>(text.GetLength());
            last.unWordCnt = end > last.unIdx ? end - last.unIdx : 0;
        }
    } else {
        const bool fcross = !IsDest() && IsFCrossGP() && m_guideDist > m_fcrossDist;
        const CVString& words = fcross ? m_fcross.text : m_guide.text;
        const CRGRanges& wordRanges = fcross ? m_fcross.ranges : m_guide.ranges;
        SetJoined(text, m_dist.text, words);
        AddRanges(ranges, m_dist.ranges, 0, 0);
        AddRanges(ranges, wordRanges, distLen, 1);
    }
    return 1;
}

int CRGSignAction::GetViaPOIGuideText(CVString& text, CRGRanges& ranges, int) const {
    if (!m_insertDirect) return 1;
    text = m_viaDist.text;
    AddRanges(ranges, m_viaDist.ranges, 0, 0);
    unsigned shift = static_cast<unsigned>(text.GetLength());
    text += m_via.text;
    AddRanges(ranges, m_via.ranges, shift, 0);
    return 1;
}

CRGCrossShape::~CRGCrossShape() { NFree(m_block); }

bool CRGCrossShape::Assign(const _NE_Pos_t* points, unsigned count, double scale, int unverifiedData,
                           int turnFlag) {
    const unsigned held = count < kMostPoints ? count : kMostPoints;
    _NE_Pos_t* to = m_inline;
    if (held > kInlinePoints) {
        if (held > m_blockSize) {
            NFree(m_block);
            m_block = nullptr;
            m_blockSize = 0;
            void* block = NMalloc(held * sizeof(_NE_Pos_t), __FILE__, __LINE__);
            if (block == nullptr) {
                m_count = 0;
                m_scale = 0;
                m_unverifiedData = 0;
                m_turnFlag = 0;
                return false;
            }
            m_block = static_cast<_NE_Pos_t*>(block);
            m_blockSize = held;
        }
        to = m_block;
    } else if (m_block != nullptr) {
        NFree(m_block);
        m_block = nullptr;
        m_blockSize = 0;
    }
    if (held > 0) std::memmove(to, points, held * sizeof(_NE_Pos_t));
    m_count = count;
    m_scale = scale;
    m_unverifiedData = unverifiedData;
    m_turnFlag = turnFlag;
    return true;
}

void CRGCrossShape::CopyTo(_NE_CrossShape_t& to) const {
    std::memcpy(to.points, Points(), HeldCount() * sizeof(_NE_Pos_t));
    to.pointCount = m_count;
    to.scale = m_scale;
    to.unverifiedData = m_unverifiedData;
    to.turnFlag = m_turnFlag;
}

CRGSignAction::CRGSignAction() = default;

_NE_CrossShape_t CRGSignAction::GetCrossShape() const {
    _NE_CrossShape_t out{};
    m_crossShape.CopyTo(out);
    return out;
}

int CRGSignAction::GetShapePoints(CVArray<_NE_Pos_t>& out) const {
    if (m_insertDirect) {
        for (int i = 0; i < m_directShape.GetSize(); ++i) out.Add(m_directShape[i]);
    } else {
        const _NE_Pos_t* points = m_crossShape.Points();
        for (unsigned i = 0, n = m_crossShape.HeldCount(); i < n; ++i) out.Add(points[i]);
    }
    return 1;
}

int CRGSignAction::IsValid() {
    int d = Adjusted(m_distToNextGP);
    if (m_filterDist == -1 || d != m_filterDist) {
        m_filterDist = d;
        return 1;
    }
    // Whole seconds: the coarse clock answers them cheaply.
    unsigned now = V_GetTimeSecsCoarse();
    if (now <= m_lastValidTime + 5) return 0;
    m_lastValidTime = now;
    return 1;
}

}  // namespace walk_navi
