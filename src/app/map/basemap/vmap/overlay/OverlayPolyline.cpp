#include "app/map/basemap/vmap/overlay/OverlayPolyline.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VGeoAlgo.h"

namespace _tavmo_framework {

namespace {



// A working list of segment values: all given, padded with the last to at
// least want values.
template <class T>
CVArray<T, T> Padded(const CVArray<double>& given, int want) {
    CVArray<T, T> out;
    for (int i = 0; i < given.GetSize(); ++i) out.Add(static_cast<T>(given[i]));
    if (out.GetSize() > 0)
        while (out.GetSize() < want && out.Add(out[out.GetSize() - 1]) >= 0) {
        }
    return out;
}

// Runs of equal segment value; negative fallback to the first value for
// texture indices only.
template <class T>
void Devide(CVArray<_VDPoint3>& pts, CVArray<T, T>& values, CVArray<T, T>& runValues, bool firstForNegative,
            CVArray<CVArray<_VDPoint3>>& runs, CVArray<tagMarkPoint, const tagMarkPoint&>& marks) {
    if (values.GetSize() == 0) return;
    runValues.RemoveAll();
    runValues.Add(values[0]);
    T v = values[0];
    CVArray<_VDPoint3> run;
    for (int i = 0; i < pts.GetSize(); ++i) {
        const float x = static_cast<float>(pts[i].x), y = static_cast<float>(pts[i].y);
        _VDPoint3 p{x, y, 0.0};
        tagMarkPoint m{x, y, 0.f, 0};
        if (i == pts.GetSize() - 1) {
            run.Add(p);
            runs.Add(run);
            run.RemoveAll();
            m.flag = 1;
        } else if (i < values.GetSize() && values[i] == v) {
            run.Add(p);
        } else {
            run.Add(p);
            runs.Add(run);
            run.RemoveAll();
            m.flag = 1;
            T next = i < values.GetSize() ? values[i] : values[values.GetSize() - 1];
            if (firstForNegative && next < 0) next = values[0];
            v = next;
            runValues.Add(next);
            run.Add(p);
        }
        marks.Add(m);
    }
}

// The enlargement factor of the view rectangle by level.
float RectFactor(unsigned level) {
    if (level <= 2) return 1.0f;
    if (level <= 4) return 1.3f;
    if (level <= 8) return 1.5f;
    if (level <= 12) return 2.6f;
    if (level <= 16) return 3.7f;
    if (level <= 18) return 4.8f;
    if (level <= 20) return 5.9f;
    if (level == 21) return 6.0f;
    return 6.5f;
}

// The host's zoom scale of textured runs; the engine has none of its own.
constexpr float kAdapterZoomUnits = 1.0f;

}  // namespace

int RoundOverlayLevel(float level) {
    if (!std::isfinite(level)) return 0;
    return OverlayTrunc(std::round(static_cast<double>(level)));
}

// --- Polyline ------------------------------------------------------------------

void CSDKLayerDataModelPolyline::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::InitFromBundle(b, status);
    const CVArray<double>* xs = b.GetDoubleArray(BUNDLE_KEY("x_array"));
    const CVArray<double>* ys = b.GetDoubleArray(BUNDLE_KEY("y_array"));
    const CVArray<double>* t = b.GetDoubleArray(BUNDLE_KEY("traffic_array"));
    const CVArray<double>* c = b.GetDoubleArray(BUNDLE_KEY("color_array"));
    const int n = xs && ys ? std::min(xs->GetSize(), ys->GetSize()) : 0;
    CVArray<float, float> traffic = t ? Padded<float>(*t, n - 1) : CVArray<float, float>();
    CVArray<double, double> colours = c ? Padded<double>(*c, n - 1) : CVArray<double, double>();
    CVRect rect(OverlayTrunc(location_x), OverlayTrunc(location_y), OverlayTrunc(location_x), OverlayTrunc(location_y));
    CVArray<_VDPoint3> local;
    bool havePrev = false;  // the first point is always kept
    double px = 0, py = 0;
    for (int i = 0; i < n; ++i) {
        const double x = (*xs)[i], y = (*ys)[i];
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // Kept relative to the location in single precision: a point that
        // far off is no place on the map.
        if (!std::isfinite(static_cast<float>(x - location_x)) || !std::isfinite(static_cast<float>(y - location_y)))
            continue;
        if (havePrev && std::fabs(px - x) < 1e-6 && std::fabs(py - y) < 1e-6) continue;
        if (t && i > 0 && i - 1 < traffic.GetSize()) traffic_array.Add(traffic[i - 1]);
        if (c && i > 0 && i - 1 < colours.GetSize()) color_array.Add(colours[i - 1]);
        BuildOverlayRect(rect, _VDPoint3{x, y, 0});
        geo_points.Add(_VDPoint3{x, y, 0});
        const _VDPoint3 rel{x - location_x, y - location_y, 0};
        local.Add(rel);
        _VPointF3 f{static_cast<float>(rel.x), static_cast<float>(rel.y), 0.f};
        points.Add(f);
        px = x, py = y, havePrev = true;
    }
    bound_rect = rect;
    local_points.Append(local);
    if (t) DevideWithTextureIndex(local, traffic_array, run_textures);
    if (c) {
        DevideWithColorIndex(local, color_array, run_color_values);
        RunColorsFromValues();
    }
    width = b.GetInt(BUNDLE_KEY("width"));
    dotline = b.GetInt(BUNDLE_KEY("dotline"));
    dotted_line_type = b.GetInt(BUNDLE_KEY("dotted_line_type"));
    keep = b.GetInt(BUNDLE_KEY("keep"));
    custom = b.GetInt(BUNDLE_KEY("custom"));
    customlist = b.GetInt(BUNDLE_KEY("customlist"));
    has_texture_list = b.GetInt(BUNDLE_KEY("total")) > 0 ? 1 : 0;
    isClickable = b.GetInt(BUNDLE_KEY("isClickable"));
    isThined = b.GetInt(BUNDLE_KEY("isThined"));
    lineJoinType = b.GetInt(BUNDLE_KEY("lineJoinType"));
    lineCapType = b.GetInt(BUNDLE_KEY("lineCapType"));
    lineDirectionCross180 = b.GetInt(BUNDLE_KEY("lineDirectionCross180"));
}

void CSDKLayerDataModelPolyline::RunColorsFromValues() {
    run_colors.RemoveAll();
    for (int i = 0; i < run_color_values.GetSize(); ++i) {
        const uint32_t v = static_cast<uint32_t>(OverlayTrunc(run_color_values[i]));
        CColor col;
        col.red = static_cast<float>((v >> 16) & 255u) / 255.f;
        col.green = static_cast<float>((v >> 8) & 255u) / 255.f;
        col.blue = static_cast<float>(v & 255u) / 255.f;
        col.alpha = static_cast<float>(v >> 24) / 255.f;
        run_colors.Add(col);
    }
}

void CSDKLayerDataModelPolyline::DevideWithTextureIndex(CVArray<_VDPoint3>& pts, CVArray<float, float>& values,
                                                        CVArray<float, float>& runValues) {
    Devide(pts, values, runValues, true, runs, mark_points);
}

void CSDKLayerDataModelPolyline::DevideWithColorIndex(CVArray<_VDPoint3>& pts, CVArray<double, double>& values,
                                                      CVArray<double, double>& runValues) {
    Devide(pts, values, runValues, false, runs, mark_points);
}

void CSDKLayerDataModelPolyline::GetPartDrawPoints(CVArray<_VDPoint3> pts, CVArray<_VDPoint3>& out, unsigned level,
                                                   CVRect viewRect) {
    CVArray<_VDPoint3> quad = CreatRectangularWith(viewRect, level);
    int begin = 0, end = pts.GetSize() - 1;
    DetectionBidirectionalIndexs(pts, pts.GetSize(), begin, end, quad, viewRect);
    for (int i = std::max(begin, 0); i <= end && i < local_points.GetSize(); ++i) {
        out.Add(local_points[i]);
        if (!has_texture_list) continue;
        if (customlist == 1) {
            if (i < traffic_array.GetSize()) part_traffic_array.Add(traffic_array[i]);
        } else if (i < color_array.GetSize()) {
            part_color_array.Add(color_array[i]);
        }
    }
}

void CSDKLayerDataModelPolyline::SmoothPoints(CVArray<_VDPoint3>& in, CVArray<_VDPoint3>& out, unsigned tolerance) {
    CVArray<_VPoint> ints, result;
    for (int i = 0; i < in.GetSize(); ++i) {
        const double x = std::trunc(in[i].x * 100.0), y = std::trunc(in[i].y * 100.0);
        if (!(x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX)) return;
        ints.Add(_VPoint{static_cast<int>(x), static_cast<int>(y)});
    }
    const int tol = tolerance > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(tolerance);
    if (smooth_dp(ints, result, tol) <= 1) return;
    for (int i = 0; i < result.GetSize(); ++i)
        out.Add(_VDPoint3{static_cast<float>(result[i].x * 0.01), static_cast<float>(result[i].y * 0.01), 0});
}

void CSDKLayerDataModelPolyline::BuildDrawGeometry(const CVArray<_VDPoint3>& input, int level) {
    CVArray<_VDPoint3> in(input);
    if (isThined)
        SmoothPoints(in, draw_points, static_cast<unsigned>(std::max(level, 0)));
    else
        draw_points.Append(in);
}

void CSDKLayerDataModelPolyline::BuildTexturedRuns(int level) {
    const float step = std::min(2.0f, kAdapterZoomUnits / static_cast<float>(std::pow(2.0, 18 - level)));
    CVArray<tagMarkPoint, const tagMarkPoint&> marks, smoothed;
    CVArray<_VDPoint3> run;
    for (int i = 0; i < mark_points.GetSize(); ++i) {
        const tagMarkPoint& m = mark_points[i];
        if (m.flag == 0) {
            run.Add(_VDPoint3{m.x, m.y, 0});
            continue;
        }
        CVArray<_VDPoint3> thinned;
        if (run.GetSize() >= 3 && isThined) SmoothPoints(run, thinned, static_cast<unsigned>(std::max(level, 0)));
        const CVArray<_VDPoint3>& use = run.GetSize() >= 3 && isThined ? thinned : run;
        for (int k = 0; k < use.GetSize(); ++k)
            marks.Add(tagMarkPoint{static_cast<float>(use[k].x), static_cast<float>(use[k].y), 0.f, 0});
        marks.Add(m);
        run.RemoveAll();
    }
    const bool good = BerzierSoomthSimpleLine(marks, smoothed, step) != 0;
    const CVArray<tagMarkPoint, const tagMarkPoint&>& chosen = good ? smoothed : marks;
    CVArray<int, int> ends;
    for (int k = 0; k < chosen.GetSize(); ++k) {
        const _VDPoint3 p{chosen[k].x, chosen[k].y, 0};
        draw_points.Add(p);
        if (chosen[k].flag != 0) {
            ends.Add(k);
            CVArray<_VDPoint3> one;
            one.Add(p);
            draw_runs.Add(one);
        }
    }
    const int last = draw_points.GetSize() - 1;
    if (ends.GetSize() > 0 && ends[ends.GetSize() - 1] < last) ends[ends.GetSize() - 1] = last;
    int first = 0;
    for (int i = 0; i < ends.GetSize(); ++i) {
        const int n = ends[i] - (i == 0 ? -1 : ends[i - 1]);
        int count;
        if (i == 0)
            count = n == 2 ? 6 : (n > 2 ? 12 * n - 18 : 0);
        else if (i == ends.GetSize() - 1)
            count = 12 * n + 6;
        else
            count = 12 * n;
        tagExtLayerDrawKey key;
        key.nFirstIndex = first;
        key.nIndexCount = count;
        draw_keys.Add(key);
        first += count;
    }
}

void CSDKLayerDataModelPolyline::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelPolyline*>(source);
    points.Copy(s->points);
    traffic_array.Copy(s->traffic_array);
    color_array.Copy(s->color_array);
    runs.Copy(s->runs);
    geo_points.Copy(s->geo_points);
    local_points.Copy(s->local_points);
    mark_points.Copy(s->mark_points);
    run_textures.Copy(s->run_textures);
    has_texture_list = s->has_texture_list;
    isClickable = s->isClickable;
    isThined = s->isThined;
    lineJoinType = s->lineJoinType;
    lineCapType = s->lineCapType;
    lineDirectionCross180 = s->lineDirectionCross180;

    const bool isLong = s->IsLong();
    const float level = std::isfinite(status.level) ? status.level : 0.f;
    CVArray<_VDPoint3> part;
    if (isLong) {
        s->runs.RemoveAll();
        s->mark_points.RemoveAll();
        s->part_color_array.RemoveAll();
        s->part_traffic_array.RemoveAll();
        int left = status.geoBound[0].x, right = left, top = status.geoBound[0].y, bottom = top;
        for (const CVPoint& p : status.geoBound) {
            left = std::min(left, p.x), right = std::max(right, p.x);
            top = std::max(top, p.y), bottom = std::min(bottom, p.y);
        }
        CVArray<_VDPoint3> geo(s->geo_points);
        s->GetPartDrawPoints(geo, part, static_cast<unsigned>(std::max(0, OverlayTrunc(level))),
                             CVRect(left, top, right, bottom));
        if (s->has_texture_list) {
            if (s->customlist == 1) {
                s->DevideWithTextureIndex(part, s->part_traffic_array, s->run_textures);
            } else {
                s->DevideWithColorIndex(part, s->part_color_array, s->run_color_values);
                s->RunColorsFromValues();
            }
        }
    }
    const int L = RoundOverlayLevel(level);
    if (L != s->draw_level || isLong || !s->draw_built) {
        s->draw_runs.RemoveAll();
        s->draw_keys.RemoveAll();
        s->draw_points.RemoveAll();
        if (!s->has_texture_list) {
            CVArray<_VDPoint3> widened;
            if (!isLong)
                for (int i = 0; i < points.GetSize(); ++i) widened.Add(_VDPoint3{points[i].x, points[i].y, 0});
            s->BuildDrawGeometry(isLong ? part : widened, OverlayTrunc(level));
        } else {
            s->BuildTexturedRuns(L);
        }
        s->draw_built = 1;
    }
    draw_points.Copy(s->draw_points);
    s->draw_level = L;
    draw_level = L;
    draw_built = 1;
    width = s->width;
    dotline = s->dotline;
    dotted_line_type = s->dotted_line_type;
    keep = s->keep;
    custom = s->custom;
    customlist = s->customlist;
    traffic_array.Copy(s->traffic_array);
    run_textures.Copy(s->run_textures);
    color_array.Copy(s->color_array);
    part_color_array.Copy(s->part_color_array);
    part_traffic_array.Copy(s->part_traffic_array);
    run_color_values.Copy(s->run_color_values);
    run_colors.Copy(s->run_colors);
    runs.Copy(s->runs);
    mark_points.Copy(s->mark_points);
    draw_runs.Copy(s->draw_runs);
    draw_keys.Copy(s->draw_keys);
    has_texture_list = s->has_texture_list;
}

// --- Polygon -------------------------------------------------------------------

void CSDKLayerDataModelPolygon::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelPolyline::InitFromBundle(b, status);
    has_stroke = b.GetInt(BUNDLE_KEY("has_stroke"));
    if (has_stroke == 1 && !ReadOverlayStroke(b, stroke, status)) has_stroke = 0;
    if (has_stroke == 1) {
        has_dotted_stroke = b.GetInt(BUNDLE_KEY("has_dotted_stroke"));
        if (has_dotted_stroke == 1) {
            dotted_stroke_location_x = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_x"));
            dotted_stroke_location_y = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_y"));
            _VPointF3 origin{0.f, 0.f, 0.f};
            points.Add(origin);
        }
    }
    has_holes = b.GetInt(BUNDLE_KEY("has_holes"));
    if (has_holes == 1) {
        if (const CVBundle* h = b.GetBundle(BUNDLE_KEY("holes"))) {
            CVBundle holeBundle = *h;
            holes.origin = _VDPoint3{location_x, location_y, location_z};
            holes.InitFromBundle(holeBundle, status);
            if (!holes.BuildSurface(points.GetData(), static_cast<unsigned>(points.GetSize()))) has_holes = 0;
        }
        return;
    }
    if (points.GetSize() >= 3)
        _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(surface_points, surface_indices, points.GetData(),
                                                     static_cast<unsigned>(points.GetSize()), 0, 1.0f);
}

void CSDKLayerDataModelPolygon::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelPolyline::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelPolygon*>(source);
    has_stroke = s->has_stroke;
    if (has_stroke == 1) {
        stroke.Copy(s->stroke);
        has_dotted_stroke = s->has_dotted_stroke;
        dotted_stroke_location_x = s->dotted_stroke_location_x;
        dotted_stroke_location_y = s->dotted_stroke_location_y;
        dotted_stroke_location_z = s->dotted_stroke_location_z;
    }
    surface_points.Copy(s->surface_points);
    surface_indices.Copy(s->surface_indices);
    has_holes = s->has_holes;
    if (has_holes != 0) holes.Copy(s->holes);
}

// --- Free functions ------------------------------------------------------------

CVArray<_VDPoint3> CreatRectangularWith(CVRect rect, unsigned level) {
    const float f = RectFactor(level);
    const float w = static_cast<float>(rect.Width()) * f, h = static_cast<float>(rect.Height()) * f;
    const float l = static_cast<float>(rect.left) - w, r = static_cast<float>(rect.right) + w;
    const float t = static_cast<float>(rect.top) + h, b = static_cast<float>(rect.bottom) - h;
    CVArray<_VDPoint3> quad;
    quad.Add(_VDPoint3{l, t, 0});
    quad.Add(_VDPoint3{l, b, 0});
    quad.Add(_VDPoint3{r, b, 0});
    quad.Add(_VDPoint3{r, t, 0});
    return quad;
}

bool isRectangularIncludePt(CVArray<_VDPoint3> quad, _VDPoint3 p) {
    if (quad.GetSize() != 4) return false;
    constexpr double kTol = 1e-6;
    return GetCross(quad[2], quad[3], p) * GetCross(quad[0], quad[1], p) >= -kTol &&
           GetCross(quad[3], quad[0], p) * GetCross(quad[1], quad[2], p) >= -kTol;
}

double distanceSquareRectCentertoPoint(_VDPoint3 p, CVRect rect) {
    const double cx = rect.left + 0.5 * rect.Width(), cy = rect.bottom + 0.5 * rect.Height();
    return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy);
}

void DetectionBidirectionalIndexs(CVArray<_VDPoint3> pts, int count, int& begin, int& end, CVArray<_VDPoint3> quad,
                                  CVRect rect) {
    count = std::min(count, pts.GetSize());
    const int last = count - 1;
    if (count <= 10) return;
    int i = 0, j = last;
    bool front = false, back = false;
    while (true) {
        if (!front) front = isRectangularIncludePt(quad, pts[i]);
        if (!back) back = isRectangularIncludePt(quad, pts[j]);
        if (front && back) {
            begin = i, end = j;
            break;
        }
        if (!front) ++i;
        if (!back) --j;
        if (i > j) {
            if (front || back) return;
            // Nothing inside: the points nearest the view's centre.
            auto d = [&](int k) { return distanceSquareRectCentertoPoint(pts[k], rect); };
            double frontMin = 0, backMin = 0;
            for (int f = 0, b = last, step = 0; f <= b && f + 1 <= last && b - 1 >= 0; f += 2, b -= 2, ++step) {
                if (step == 0) {
                    begin = d(1) < d(0) ? 1 : 0;
                    frontMin = d(begin);
                    end = d(last - 1) < d(last) ? last - 1 : last;
                    backMin = d(end);
                }
                if (d(f) <= frontMin && d(f) <= d(f + 1)) {
                    begin = f;
                } else if (d(f + 1) <= frontMin && d(f + 1) < d(f)) {
                    begin = f + 1;
                }
                frontMin = d(begin);
                if (d(b) <= backMin && d(b) < d(b - 1)) {
                    end = b;
                } else if (d(b - 1) <= backMin && d(b - 1) <= d(b)) {
                    end = b - 1;
                }
                backMin = d(end);
            }
            break;
        }
    }
    begin = std::max(begin - 5, 0);
    end = std::min(end + 5, last);
}

}  // namespace _tavmo_framework
