#include "app/map/basemap/extension/ExtLineDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

namespace {

constexpr float kTwoPi = static_cast<float>(2.0 * M_PI);

// Indices of a fixed or repeat build of n points.
int RunIndices(int n) { return n >= 2 ? 12 * n - 18 : 0; }

// Heading of the segment (dx, dy): radians clockwise from north, north 2 pi.
float SegmentHeading(float dx, float dy) {
    const float a = std::atan2(dy, dx) + 3.0f * static_cast<float>(M_PI) / 2.0f;
    return a >= kTwoPi ? kTwoPi - (a - kTwoPi) : kTwoPi - a;
}

// Degrees in (0, 360]: north stays 360, also after float rounding.
float HeadingDegrees(double radians) {
    double d = radians * 180.0 / M_PI;
    if (d > 360.0) d -= 360.0;
    if (d < 0.0) d += 360.0;
    if (d < 1e-3 || d > 360.0 - 1e-3) d = 360.0;
    return static_cast<float>(d);
}

// The element's colour as floats and its width in map units.
bool ScaledLook(CBaseLayer* layer, const CGeoElement3D& element, float scale, float rgba[4], float& width,
                int& textureStyle) {
    uint32_t colour = 0;
    int pixels = 0;
    if (!ElementLineLook(layer, element, colour, pixels, textureStyle)) return false;
    SplitColour(colour, rgba);
    width = static_cast<float>(pixels) * scale;
    return true;
}

// lo: first length not below target; hi: first above it.
void Bounds(const float* lengths, int n, float target, int& lo, int& hi) {
    lo = static_cast<int>(std::lower_bound(lengths, lengths + n, target) - lengths);
    hi = static_cast<int>(std::upper_bound(lengths, lengths + n, target) - lengths);
}

}  // namespace

void CurveSmooth(const std::vector<_VPointF3>& in, std::vector<_VPointF3>& out) {
    const size_t m = in.size();
    out.resize(m);
    if (m <= 4) {
        for (size_t i = 0; i < m; ++i) out[i] = in[i];
        return;
    }
    auto mix = [&](size_t i, std::initializer_list<double> w, size_t from) {
        double x = 0.0, y = 0.0;
        size_t k = from;
        for (double c : w) {
            x += c * in[k].x;
            y += c * in[k].y;
            ++k;
        }
        out[i].x = static_cast<float>(x / 35.0);
        out[i].y = static_cast<float>(y / 35.0);
    };
    mix(0, {31, 9, -3, -5, 3}, 0);
    mix(1, {9, 13, 12, 6, -5}, 0);
    for (size_t i = 2; i + 2 < m; ++i) mix(i, {-3, 12, 17, 12, -3}, i - 2);
    mix(m - 2, {-5, 6, 12, 13, 9}, m - 5);
    mix(m - 1, {3, -5, -3, 9, 31}, m - 5);
}

ExtLineDrawObj::ExtLineDrawObj() {
    m_pDashLine = VNew<CDashLine>(1, __FILE__, __LINE__);
    if (m_pDashLine) m_pDashLine->Clear();
}

ExtLineDrawObj::~ExtLineDrawObj() { Release(); }

void ExtLineDrawObj::SetBaseLayer(CBaseLayer* layer) {
    m_pLayer = layer;
    if (m_pDashLine) m_pDashLine->SetLayer(layer);
}

void ExtLineDrawObj::Release() {
    if (m_pDashLine) {
        m_pDashLine->Clear();
        VDelete(m_pDashLine);
        m_pDashLine = nullptr;
    }
    m_arrDrawKey.RemoveAll();
    m_arrKeyOrigin.RemoveAll();
    m_arrLine.RemoveAll();
    m_arrSectionEnd.RemoveAll();
    m_arrSectionWidth.RemoveAll();
    m_arrSectionStart.RemoveAll();
    m_smoothed.clear();
    m_smoothedLengths.clear();
    m_headings.clear();
    m_arrFullPath.RemoveAll();
    m_arrFullLengths.RemoveAll();
}

void ExtLineDrawObj::SetShapePoint(CVArray<_VPointF3>& points, float tolerance) {
    const int n = points.GetSize();
    if (n < 2) return;
    CVArray<float> lengths;
    lengths.SetSize(n);
    double sum = 0.0;
    lengths[0] = 0.0f;
    for (int i = 1; i < n; ++i) {
        const double dx = static_cast<double>(points[i].x) - points[i - 1].x;
        const double dy = static_cast<double>(points[i].y) - points[i - 1].y;
        sum += std::sqrt(dx * dx + dy * dy);
        lengths[i] = static_cast<float>(sum);
    }
    // Douglas-Peucker by triangle height; a later point wins a tie.
    std::vector<char> keep(static_cast<size_t>(n), 0);
    keep[0] = keep[static_cast<size_t>(n - 1)] = 1;
    std::vector<std::pair<int, int>> ranges{{0, n - 1}};
    while (!ranges.empty()) {
        const std::pair<int, int> r = ranges.back();
        ranges.pop_back();
        double best = -1.0;
        int at = -1;
        // Distance from the line through the range's ends (from its first
        // point when they meet), the base's length taken once per range.
        const _VPointF3 a = points[r.first], b = points[r.second];
        const double bx = static_cast<double>(b.x) - a.x, by = static_cast<double>(b.y) - a.y;
        const double base = std::sqrt(bx * bx + by * by);
        const _VPointF3* p = &points[0];
        for (int i = r.first + 1; i < r.second; ++i) {
            const double px = static_cast<double>(p[i].x) - a.x, py = static_cast<double>(p[i].y) - a.y;
            const double d = base == 0.0 ? std::sqrt(px * px + py * py) : std::fabs(bx * py - by * px) / base;
            if (d >= best) {
                best = d;
                at = i;
            }
        }
        if (at < 0 || static_cast<double>(tolerance) >= best) continue;
        keep[static_cast<size_t>(at)] = 1;
        ranges.emplace_back(at, r.second);
        ranges.emplace_back(r.first, at);
    }
    std::vector<_VPointF3> simplified;
    for (int i = 0; i < n; ++i) {
        if (keep[static_cast<size_t>(i)]) simplified.push_back(points[i]);
    }
    std::vector<_VPointF3> smoothed;
    CurveSmooth(simplified, smoothed);
    m_smoothed = smoothed;
    m_smoothedLengths.assign(1, 0.0f);
    double run = 0.0;
    for (size_t i = 1; i < m_smoothed.size(); ++i) {
        const double dx = static_cast<double>(m_smoothed[i].x) - m_smoothed[i - 1].x;
        const double dy = static_cast<double>(m_smoothed[i].y) - m_smoothed[i - 1].y;
        run += std::sqrt(dx * dx + dy * dy);
        m_smoothedLengths.push_back(static_cast<float>(run));
    }
    m_fSmoothedLength = m_smoothedLengths.back();
    if (m_smoothed.size() >= 2) {
        std::vector<float> h;
        for (size_t k = 1; k < m_smoothed.size(); ++k)
            h.push_back(SegmentHeading(m_smoothed[k].x - m_smoothed[k - 1].x, m_smoothed[k].y - m_smoothed[k - 1].y));
        m_headings.push_back(h.front());
        m_headings.insert(m_headings.end(), h.begin(), h.end());
        m_headings.push_back(h.back());
    }
    CVArray<_VPointF3> old;
    old.Swap(m_arrFullPath);
    m_arrFullPath.Swap(points);
    points.Swap(old);
    m_arrFullLengths.Swap(lengths);
    m_fUnused = 0.0f;
    m_fFullLength = m_arrFullLengths[m_arrFullLengths.GetSize() - 1];
}

void ExtLineDrawObj::GetCurrentPoint(float fraction, _VDPoint3& position, float& heading) const {
    const int n = static_cast<int>(m_smoothedLengths.size());
    if (n == 0) return;
    heading = 0.0f;
    const float target = fraction * m_fSmoothedLength;
    int lo = 0, hi = 0;
    Bounds(m_smoothedLengths.data(), n, target, lo, hi);
    auto pointAt = [&](int i) {
        position.x = m_smoothed[static_cast<size_t>(i)].x;
        position.y = m_smoothed[static_cast<size_t>(i)].y;
        position.z = m_smoothed[static_cast<size_t>(i)].z;
    };
    auto headingAt = [&](size_t i) { return i < m_headings.size() ? m_headings[i] : 0.0f; };
    int a = 0, b = 0;
    if (lo == hi) {
        if (lo == n) {
            pointAt(n - 1);
            heading = HeadingDegrees(m_headings.empty() ? 0.0 : m_headings.back());
            return;
        }
        if (lo == 0) {
            pointAt(0);
            heading = HeadingDegrees(headingAt(0));
            return;
        }
        a = lo - 1;
        b = lo;
    } else if (hi < n) {
        a = lo;
        b = hi;
    } else {
        pointAt(lo);
        heading = HeadingDegrees(headingAt(static_cast<size_t>(lo)));
        return;
    }
    const _VPointF3& pa = m_smoothed[static_cast<size_t>(a)];
    const _VPointF3& pb = m_smoothed[static_cast<size_t>(b)];
    const double dx = static_cast<double>(pb.x) - pa.x, dy = static_cast<double>(pb.y) - pa.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    // A zero-length segment places the marker at its end.
    const double t = d > 0.0 ? (target - m_smoothedLengths[static_cast<size_t>(a)]) / d : 1.0;
    position.x = pa.x * (1.0 - t) + pb.x * t;
    position.y = pa.y * (1.0 - t) + pb.y * t;
    position.z = 0.0;
    auto blend = [](double from, double to, double w) {
        double diff = to - from;
        if (diff > M_PI) diff -= 2.0 * M_PI;
        if (diff < -M_PI) diff += 2.0 * M_PI;
        return from + diff * w;
    };
    const size_t ua = static_cast<size_t>(a), ub = static_cast<size_t>(b);
    double h;
    if (t < 0.5)
        h = blend(headingAt(ua), headingAt(ub), t + 0.5);
    else if (t > 0.5)
        h = blend(headingAt(ua + 1), headingAt(ub + 1), t - 0.5);
    else
        h = headingAt(ub);
    heading = HeadingDegrees(h);
}

int ExtLineDrawObj::GetPathPoint(float fraction, _VDPoint3& position) const {
    const int n = m_arrFullLengths.GetSize();
    if (n < 2 || m_arrFullPath.GetSize() != n) return 0;
    const float target = fraction * m_fFullLength;
    int lo = 0, hi = 0;
    Bounds(m_arrFullLengths.GetData(), n, target, lo, hi);
    auto pointAt = [&](int i) {
        position.x = m_arrFullPath[i].x;
        position.y = m_arrFullPath[i].y;
        position.z = m_arrFullPath[i].z;
    };
    if (lo == n && hi == n) {
        pointAt(n - 1);
        return 1;
    }
    if (hi < n) {
        const int a = lo == hi ? std::max(lo - 1, 0) : lo;
        const int b = hi;
        const _VPointF3& pa = m_arrFullPath[a];
        const _VPointF3& pb = m_arrFullPath[b];
        const double dx = static_cast<double>(pb.x) - pa.x, dy = static_cast<double>(pb.y) - pa.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double t = d > 0.0 ? (target - m_arrFullLengths[a]) / d : 1.0;
        position.x = pa.x * (1.0 - t) + pb.x * t;
        position.y = pa.y * (1.0 - t) + pb.y * t;
        position.z = 0.0;
        return 1;
    }
    pointAt(lo);
    return 1;
}

void ExtLineDrawObj::AppendKey(const float colour[4], const CVString& record, const CVString& texture,
                               const CVString& focus, const CVString& overlay, int count, int elementId) {
    tagExtLayerDrawKey key;
    std::copy(colour, colour + 4, key.color);
    key.strRecordTexture = record;
    key.strTexture = texture;
    key.strFocusTexture = focus;
    key.strOverlayTexture = overlay;
    key.nFirstIndex = m_nKeyedIndices;
    key.nIndexCount = count;
    key.nElementId = elementId;
    m_arrDrawKey.Add(key);
    m_nKeyedIndices += count;
}

void ExtLineDrawObj::CalculateLine(CGeoElement3D& element, float scale) {
    if (element.m_geoPt3D.GetType() != 2) return;
    m_bNormalised = 0;
    float rgba[4], lineWidth = 0.0f;
    int textureStyle = 0;
    if (!ScaledLook(m_pLayer, element, scale, rgba, lineWidth, textureStyle)) return;
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    CComplexPt3D& geo = element.m_geoPt3D;
    const CVString none;
    if (textureStyle != 0) {
        if (!style) return;
        auto* texStyle = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(textureStyle));
        ImageTextrueRes* res =
            texStyle ? m_pLayer->AddTextrueToGroup(texStyle->strImage, texStyle, nullptr, static_cast<EMAPSCENE>(0))
                     : nullptr;
        const auto* focusLine = static_cast<const tagLineStyle*>(style->GetLineDrawParam(element.m_attr.m_nFocusStyle));
        if (!focusLine) return;
        auto* focusStyle = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(LineTextureStyleId(*focusLine)));
        if (focusStyle && !m_pLayer->AddTextrueToGroup(focusStyle->strImage, focusStyle, nullptr, static_cast<EMAPSCENE>(0)))
            focusStyle = nullptr;
        if (!res || !texStyle) return;
        element.m_attr.m_strText = texStyle->strImage;
        const float textureLength = static_cast<float>(res->height) * scale;
        for (int p = 0; p < geo.GetPartSize(); ++p) {
            CVArray<_VPoint3>* part = geo.GetPart(p);
            if (!part || part->GetSize() == 0) continue;
            int from = 0;
            if (p > 0 && m_arrLine.GetSize() > 0 && (*part)[0].x == m_arrLine[m_arrLine.GetSize() - 1].x &&
                (*part)[0].y == m_arrLine[m_arrLine.GetSize() - 1].y)
                from = 1;
            for (int i = from; i < part->GetSize(); ++i) m_arrLine.Add((*part)[i]);
            const int n = part->GetSize() - 1;
            if (n < 2) continue;
            const int lengthsBefore = m_builder.Current().lengths.GetSize();
            const int batchesBefore = m_builder.BatchCount();
            double s = 0.0;
            m_builder.BuildRun(&(*part)[1], n, textureLength, lineWidth, ExtStripBuilder::kFixed, m_nKeyedIndices,
                               part->GetSize() > 2 ? &s : nullptr);
            if (m_builder.BatchCount() == batchesBefore) {
                FloatArray& l = m_builder.Current().lengths;
                const float last = l.GetSize() > lengthsBefore ? l[l.GetSize() - 1] : 0.0f;
                if (last > 0.0f)
                    for (int i = lengthsBefore; i < l.GetSize(); ++i) l[i] /= last;
            }
            if (focusStyle) element.m_attr.m_strText2 = focusStyle->strImage;
            AppendKey(rgba, none, element.m_attr.m_strText, focusStyle ? focusStyle->strImage : none, none,
                      RunIndices(n), element.m_attr.m_nIn);
            m_arrKeyOrigin.Add((*part)[0]);
        }
    } else {
        for (int p = 0; p < geo.GetPartSize(); ++p) {
            CVArray<_VPoint3>* part = geo.GetPart(p);
            if (!part || part->GetSize() < 2) continue;
            const int added = m_builder.BuildCrop(&(*part)[1], part->GetSize() - 1, lineWidth, m_nKeyedIndices,
                                                  part->GetSize() - 1 > 1);
            if (added > 0) {
                AppendKey(rgba, none, none, none, none, added, element.m_attr.m_nIn);
                m_arrKeyOrigin.Add((*part)[0]);
            }
        }
    }
    m_bNormalised = 1;
}

void ExtLineDrawObj::Densify(CVArray<_VPoint3>& part) {
    for (int i = 0; i + 1 < part.GetSize(); ++i) {
        const _VPoint3 a = part[i], b = part[i + 1];
        const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
        if (std::llabs(dx) <= kDensifyDistance && std::llabs(dy) <= kDensifyDistance) continue;
        const long long sx = dx / 29, sy = dy / 29, sz = (static_cast<long long>(b.z) - a.z) / 29;
        for (int k = 1; k <= 28; ++k) {
            const _VPoint3 q = {static_cast<int>(a.x + sx * k), static_cast<int>(a.y + sy * k),
                                static_cast<int>(a.z + sz * k)};
            if (!part.InsertAt(i + k, q)) return;
        }
        i += 28;
    }
}

void ExtLineDrawObj::BuildCollected(int dashMode, bool final) {
    const int n = m_arrLine.GetSize();
    if (n >= 2) {
        if (dashMode == 1) {
            double s = final ? m_builder.LastLength() : 0.0;
            m_builder.BuildRun(m_arrLine.GetData(), n, 2.0f * m_fLineWidth, m_fLineWidth, ExtStripBuilder::kRepeat,
                               m_nRunGlobal, &s);
        } else if (!final || m_arrSectionEnd.GetSize() == 0) {
            double s = final && m_arrSectionStart.GetSize() > 0 ? m_arrSectionStart[0] : 0.0;
            m_builder.BuildRun(m_arrLine.GetData(), n, m_fTextureLength, m_fLineWidth, ExtStripBuilder::kFixed,
                               m_nRunGlobal, &s);
        } else {
            for (int l = 0; l <= m_arrSectionEnd.GetSize(); ++l) {
                const int from = l == 0 ? 0 : std::min(m_arrSectionEnd[l - 1], n);
                const int to = l < m_arrSectionEnd.GetSize() ? std::min(m_arrSectionEnd[l], n) : n;
                if (to - from < 2) continue;
                const float width = l < m_arrSectionWidth.GetSize() ? m_arrSectionWidth[l] : m_fLineWidth;
                double s = l < m_arrSectionStart.GetSize() ? m_arrSectionStart[l] : 0.0;
                m_builder.BuildRun(&m_arrLine[from], to - from, m_fTextureLength, width, ExtStripBuilder::kFixed,
                                   m_nRunGlobal + 12 * from, &s);
            }
        }
    }
    m_arrLine.RemoveAll();
    m_arrSectionEnd.RemoveAll();
    m_arrSectionWidth.RemoveAll();
    m_arrSectionStart.RemoveAll();
}

void ExtLineDrawObj::CalculateConnectLine(CGeoElement3D& element, float scale, int& newLine, int& dashMode,
                                          int continues, float startLength) {
    if (element.m_geoPt3D.GetType() != 2) return;
    m_bNormalised = 0;
    if (dashMode != element.m_attr.m_nDash) {
        BuildCollected(dashMode, false);
        newLine = 1;
    }
    float rgba[4], lineWidth = 0.0f;
    int textureStyle = 0;
    if (!ScaledLook(m_pLayer, element, scale, rgba, lineWidth, textureStyle)) return;
    if (!continues && m_arrLine.GetSize() > 0) {
        m_arrSectionEnd.Add(m_arrLine.GetSize());
        m_arrSectionWidth.Add(lineWidth);
        m_arrSectionStart.Add(startLength);
    }
    const Attribute& a = element.m_attr;
    CComplexPt3D& geo = element.m_geoPt3D;
    IVStyleInterface* style = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    const CVString none;
    if (textureStyle == 0 && a.m_nSmooth == 0) {
        // A plain strip, built now.
        int added = 0;
        for (int p = 0; p < geo.GetPartSize(); ++p) {
            CVArray<_VPoint3>* part = geo.GetPart(p);
            if (!part || part->GetSize() == 0) continue;
            added += m_builder.BuildCrop(part->GetData(), part->GetSize(), lineWidth, m_nKeyedIndices + added,
                                         part->GetSize() > 1);
        }
        m_bNormalised = 1;
        if (added > 0) {
            AppendKey(rgba, none, none, none, none, added, a.m_nIn);
            dashMode = a.m_nDash;
        }
        return;
    }
    if (!style || !m_pLayer) return;
    CVString record, overlay, focusName;
    ImageTextrueRes* res = nullptr;
    tagMapDisIconStyle* texStyle = nullptr;
    float keyColour[4];
    std::copy(rgba, rgba + 4, keyColour);
    if (textureStyle == 0) {
        if (a.m_nSmooth != 1) return;
        texStyle = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kSmoothTextureStyle));
        res = texStyle ? m_pLayer->AddTextrueToGroup(texStyle->strImage, texStyle, nullptr, static_cast<EMAPSCENE>(0))
                       : nullptr;
        if (!res) return;
        record = texStyle->strImage;
        if (a.m_nArrow != 0) {
            auto* arrow = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(kArrowTextureStyle));
            if (arrow && m_pLayer->AddTextrueToGroup(arrow->strImage, arrow, nullptr, static_cast<EMAPSCENE>(0)))
                overlay = arrow->strImage;
        }
    } else {
        texStyle = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(textureStyle));
        res = texStyle ? m_pLayer->AddTextrueToGroup(texStyle->strImage, texStyle, nullptr, static_cast<EMAPSCENE>(0))
                       : nullptr;
        const auto* focusLine = static_cast<const tagLineStyle*>(style->GetLineDrawParam(a.m_nFocusStyle));
        if (!focusLine) return;
        if (auto* focus = static_cast<tagMapDisIconStyle*>(style->GetPointDrawParam(LineTextureStyleId(*focusLine)))) {
            if (m_pLayer->AddTextrueToGroup(focus->strImage, focus, nullptr, static_cast<EMAPSCENE>(0)))
                focusName = focus->strImage;
        }
        std::fill(keyColour, keyColour + 4, 1.0f);
        if (!res || !texStyle) return;
    }
    // Collect into the run.
    element.m_attr.m_strText = texStyle->strImage;
    if (m_arrSectionWidth.GetSize() == 0) {
        m_arrSectionWidth.Add(lineWidth);
        m_arrSectionStart.Add(startLength);
    }
    m_fTextureLength = static_cast<float>(res->height) * scale;
    m_fLineWidth = lineWidth;
    int predicted = 0;
    for (int p = 0; p < geo.GetPartSize(); ++p) {
        CVArray<_VPoint3>* part = geo.GetPart(p);
        if (!part || part->GetSize() == 0) continue;
        if (p == 0 && newLine) {
            if (scale < 10.0f) Densify(*part);
            m_nRunGlobal = m_nKeyedIndices;
            for (int i = 0; i < part->GetSize(); ++i) m_arrLine.Add((*part)[i]);
            predicted += 12 * part->GetSize() - 18;
            newLine = 0;
        } else if (m_arrLine.GetSize() > 0 && (*part)[0].x == m_arrLine[m_arrLine.GetSize() - 1].x &&
                   (*part)[0].y == m_arrLine[m_arrLine.GetSize() - 1].y) {
            for (int i = 1; i < part->GetSize(); ++i) m_arrLine.Add((*part)[i]);
            predicted += 12 * part->GetSize() - 12;
        } else {
            for (int i = 0; i < part->GetSize(); ++i) m_arrLine.Add((*part)[i]);
            predicted += 12 * part->GetSize();
        }
    }
    if (textureStyle != 0) element.m_attr.m_strText2 = focusName;
    if (predicted > 0) {
        AppendKey(keyColour, record, texStyle->strImage, focusName, overlay, predicted, a.m_nIn);
        dashMode = a.m_nDash;
    }
}

void ExtLineDrawObj::SetDashLineData(CMapStatus& status, CGeoElement3D& element, int continueRun,
                                     double startDistance, double totalLength) {
    if (!m_pDashLine) return;
    m_pDashLine->SetMapStatus(status);
    m_pDashLine->SetData(element, m_pLayer, continueRun, startDistance, totalLength);
}

void ExtLineDrawObj::GenerateDash() {
    if (m_pDashLine) m_pDashLine->GenerateTriangleVertex();
}

void ExtLineDrawObj::CalculateAll(int dashMode, float) {
    BuildCollected(dashMode, true);
    if (!m_bNormalised) {
        m_builder.NormaliseLengths();
        m_bNormalised = 1;
    }
    m_builder.PadLengths();
    std::shared_ptr<RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_builder.Upload(*engine, true, m_batches);
}

void ExtLineDrawObj::DrawLineElement(CMapStatus& status, const CGeoElement3D* highlighted, float fraction) {
    if (!m_pLayer || m_batches.empty()) return;
    std::shared_ptr<RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    if (!m_states.pipeline)
        m_states.pipeline = engine->createRenderPipelineWithDescriptor(ExtBlendPipeline(eKShaderPositionTextureColorSegment));
    if (!m_vertexUniform) m_vertexUniform = engine->createUniformBufferWithSize(64);
    if (!m_fragmentUniform) m_fragmentUniform = engine->createUniformBufferWithSize(32);
    if (!m_states.pipeline || !m_vertexUniform || !m_fragmentUniform) return;
    render->setRenderStatus(m_states);
    std::shared_ptr<TextureSampler> sampler = engine->createSamplerWithDescriptor(ExtSampler(eWrapRepeat, eWrapRepeat));
    IVStyleInterface* style = m_pLayer->GetStyle();
    const tagLineStyle* focusStyle = nullptr;
    if (highlighted && style)
        focusStyle = static_cast<const tagLineStyle*>(style->GetLineDrawParam(highlighted->m_attr.m_nFocusStyle));
    IVMapbaseInterface* map = m_pLayer->GetMapControl();
    const bool perKey = m_arrKeyOrigin.GetSize() == m_arrDrawKey.GetSize();
    auto fragment = [&](const float colour[4]) {
        PostionTextureColorSegment_Frag_Uniforms f{};
        f.u_accuLengthScale = fraction;
        std::copy(colour, colour + 4, f.u_color);
        m_fragmentUniform->updateUniforms(&f);
        m_fragmentUniform->syncUniformData();
        render->setFragmentUniformBuffer(m_fragmentUniform, 0);
    };
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const ExtStripBatch& batch : m_batches) {
        if (!batch.vertexBuffer || !batch.texCoordBuffer || !batch.lengthBuffer || !batch.indexBuffer) continue;
        if (batch.vertexCount < 2 || batch.vertexCount > 65536) continue;
        render->setVertexBuffer(batch.vertexBuffer, 0);
        render->setVertexBuffer(batch.texCoordBuffer, 1);
        render->setVertexBuffer(batch.lengthBuffer, 2);
        if (!perKey) {
            SetModelMatrix(*engine, status, batch.origin.x, batch.origin.y, *m_vertexUniform);
            render->setVertexUniformBuffer(m_vertexUniform, 3);
        }
        for (int k = 0; k < m_arrDrawKey.GetSize(); ++k) {
            const tagExtLayerDrawKey& key = m_arrDrawKey[k];
            if (highlighted && key.nElementId != highlighted->m_attr.m_nIn) continue;
            // The draws of this key in this batch, chunk by chunk.
            std::vector<std::pair<int, int>> draws;
            const int chunks = key.nIndexCount / kChunkIndices;
            for (int c = 0; c <= chunks; ++c) {
                const int count = c < chunks ? kChunkIndices : key.nIndexCount - chunks * kChunkIndices;
                if (count <= 0) continue;
                for (const auto& d : MapIndexRange(batch, key.nFirstIndex + c * kChunkIndices, count)) draws.push_back(d);
            }
            if (draws.empty()) continue;
            if (perKey) {
                SetModelMatrix(*engine, status, static_cast<double>(m_arrKeyOrigin[k].x) + batch.origin.x,
                               static_cast<double>(m_arrKeyOrigin[k].y) + batch.origin.y, *m_vertexUniform);
                render->setVertexUniformBuffer(m_vertexUniform, 3);
            }
            const CVString& name = highlighted ? key.strFocusTexture : key.strTexture;
            if (name.IsEmpty()) {
                float colour[4];
                if (focusStyle)
                    SplitColour(focusStyle->clrLine, colour);
                else
                    std::copy(key.color, key.color + 4, colour);
                std::shared_ptr<RenderTexture> texture = map ? map->GetDefaultTexture() : nullptr;
                std::shared_ptr<TextureSampler> defaultSampler = map ? map->GetDefaultSampler() : nullptr;
                if (!texture || !defaultSampler) continue;
                fragment(colour);
                render->setTextureAndSampler(texture, defaultSampler, 0);
                for (const auto& d : draws)
                    render->drawIndexedPrimitives(ePrimitiveTriangles, d.second, eIndexUInt16, batch.indexBuffer,
                                                  d.first);
                continue;
            }
            std::shared_ptr<RenderTexture> texture = GroupTexture(*m_pLayer, name, &key.strTexture);
            if (!texture || !texture->isTextureValid()) continue;
            std::shared_ptr<RenderTexture> overlay;
            if (!key.strOverlayTexture.IsEmpty()) overlay = GroupTexture(*m_pLayer, key.strOverlayTexture);
            if (overlay && !overlay->isTextureValid()) overlay.reset();
            for (const auto& d : draws) {
                render->setTextureAndSampler(texture, sampler, 0);
                fragment(key.color);
                render->drawIndexedPrimitives(ePrimitiveTriangles, d.second, eIndexUInt16, batch.indexBuffer, d.first);
                if (overlay) {
                    render->setTextureAndSampler(overlay, sampler, 0);
                    fragment(white);
                    render->drawIndexedPrimitives(ePrimitiveTriangles, d.second, eIndexUInt16, batch.indexBuffer,
                                                  d.first);
                }
            }
        }
    }
}

void ExtLineDrawObj::Draw(CMapStatus& status, float fraction) {
    DrawLineElement(status, nullptr, fraction);
    if (m_pDashLine && m_pLayer) m_pDashLine->DrawTriangle(m_pLayer, status, fraction);
}

}  // namespace _tavmo_framework
