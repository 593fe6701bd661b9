#include "vi/vos/VGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "VBaseText.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VJson.h"

namespace _tavmo_vi {

// ---------------------------------------------------------------- CVRect

bool CVRect::IsIntersect(const _VRect* a, const _VRect* b) {
    if (!a || !b) return false;
    const int aylo = std::min(a->top, a->bottom), ayhi = std::max(a->top, a->bottom);
    const int bylo = std::min(b->top, b->bottom), byhi = std::max(b->top, b->bottom);
    return std::max(a->left, b->left) < std::min(a->right, b->right) && std::max(aylo, bylo) < std::min(ayhi, byhi);
}

bool CVRect::LineInRect(_VPoint p0, _VPoint p1) const {
    // Liang-Barsky clipping against the closed rectangle.
    const double xmin = std::min(left, right), xmax = std::max(left, right);
    const double ymin = std::min(top, bottom), ymax = std::max(top, bottom);
    const double x0 = p0.x, y0 = p0.y, dx = static_cast<double>(p1.x) - p0.x, dy = static_cast<double>(p1.y) - p0.y;
    double t0 = 0, t1 = 1;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0) return false;
        } else {
            double t = q[i] / p[i];
            if (p[i] < 0) {
                if (t > t1) return false;
                if (t > t0) t0 = t;
            } else {
                if (t < t0) return false;
                if (t < t1) t1 = t;
            }
        }
    }
    return true;
}

void CVRect::InflateRect(int l, int t, int r, int b) {
    left -= l;
    right += r;
    if (top >= bottom) {  // y-up: top is the larger y
        top += t;
        bottom -= b;
    } else {
        top -= t;
        bottom += b;
    }
}

void CVRect::NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
}

void CVRect::UnionRect(const CVRect& a, const CVRect& b) {
    const bool ea = a.IsRectEmpty(), eb = b.IsRectEmpty();
    if (ea && eb) {
        SetRectEmpty();
        return;
    }
    if (ea || eb) {
        *this = ea ? b : a;
        return;
    }
    const bool yUp = a.top > a.bottom;
    const int l = std::min(a.left, b.left), r = std::max(a.right, b.right);
    const int ylo = std::min(std::min(a.top, a.bottom), std::min(b.top, b.bottom));
    const int yhi = std::max(std::max(a.top, a.bottom), std::max(b.top, b.bottom));
    SetRect(l, yUp ? yhi : ylo, r, yUp ? ylo : yhi);
}

void CVRect::AddPoint(int x, int y) {
    if (IsRectNull()) {
        SetRect(x, y, x, y);
        return;
    }
    NormalizeRect();
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
}

// ---------------------------------------------------------------- CComplexPt

CComplexPt::CComplexPt(const _VPoint& pt) { AddPoint(0, pt); }

CComplexPt::CComplexPt(int x, int y) { AddPoint(0, _VPoint{x, y}); }

CComplexPt::CComplexPt(const CVArray<_VPoint>& pts, int type) : m_nType(type) { AddPart(pts); }

const CVArray<_VPoint>* CComplexPt::GetPart(int i) const { return i >= 0 && i < m_parts.GetSize() ? &m_parts[i] : nullptr; }

CVArray<_VPoint>* CComplexPt::GetPart(int i) { return i >= 0 && i < m_parts.GetSize() ? &m_parts[i] : nullptr; }

int CComplexPt::AddPart(const CVArray<_VPoint>& part) {
    CVArray<_VPoint> copy(part);  // part may live in this set
    if (copy.GetSize() != part.GetSize()) return -1;
    int i = m_parts.GetSize();
    if (!m_parts.SetSize(i + 1)) return -1;
    m_parts[i].Swap(copy);
    return i;
}

int CComplexPt::AddPoint(int part, const _VPoint& pt) {
    if (part < 0 || part > m_parts.GetSize()) return 0;
    if (part == m_parts.GetSize() && !m_parts.SetSize(part + 1)) return 0;
    return m_parts[part].Add(pt) >= 0 ? 1 : 0;
}

int CComplexPt::GetPointCount() const {
    int n = 0;
    for (int i = 0; i < m_parts.GetSize(); ++i) n += m_parts[i].GetSize();
    return n;
}

CVRect CComplexPt::GetBound() const {
    CVRect r;
    bool first = true;
    for (int i = 0; i < m_parts.GetSize(); ++i) {
        for (int k = 0; k < m_parts[i].GetSize(); ++k) {
            const _VPoint& p = m_parts[i][k];
            if (first) {
                r.SetRect(p.x, p.y, p.x, p.y);
                first = false;
            } else {
                r.left = std::min(r.left, p.x);
                r.right = std::max(r.right, p.x);
                r.top = std::min(r.top, p.y);
                r.bottom = std::max(r.bottom, p.y);
            }
        }
    }
    return r;
}

void CComplexPt::Clean() {
    m_parts.RemoveAll();
    m_nType = 0;
}

bool CComplexPt::operator==(const CComplexPt& o) const {
    if (m_nType != o.m_nType || m_parts.GetSize() != o.m_parts.GetSize()) return false;
    for (int i = 0; i < m_parts.GetSize(); ++i) {
        const CVArray<_VPoint>& a = m_parts[i];
        const CVArray<_VPoint>& b = o.m_parts[i];
        if (a.GetSize() != b.GetSize()) return false;
        for (int k = 0; k < a.GetSize(); ++k) {
            if (a[k].x != b[k].x || a[k].y != b[k].y) return false;
        }
    }
    return true;
}

namespace {

bool ToInt(double v, int& out) {
    if (!std::isfinite(v) || v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
    return true;
}

// Rounds half away from zero.
bool RoundToInt(double v, int& out) { return ToInt(std::round(v), out); }

// "kind|x,y;x,y;..."
bool ParseServiceForm(const std::string& s, CComplexPt& out) {
    size_t bar = s.find('|');
    if (bar == std::string::npos || bar == 0) return false;
    char* end = nullptr;
    long kind = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() + bar || kind < 0 || kind > 0xFFFF) return false;
    CVArray<_VPoint> pts;
    const char* p = s.c_str() + bar + 1;
    while (*p) {
        char* e1 = nullptr;
        double x = std::strtod(p, &e1);
        if (e1 == p || *e1 != ',') return false;
        const char* q = e1 + 1;
        char* e2 = nullptr;
        double y = std::strtod(q, &e2);
        if (e2 == q) return false;
        _VPoint pt;
        if (!RoundToInt(x, pt.x) || !RoundToInt(y, pt.y)) return false;
        pts.Add(pt);
        if (*e2 == ';') {
            p = e2 + 1;
        } else if (*e2 == 0) {
            p = e2;
        } else {
            return false;
        }
    }
    if (pts.GetSize() == 0) return false;
    out.SetType(static_cast<int>(kind));
    out.AddPart(pts);
    return true;
}

bool ParseJsonForm(const std::string& s, CComplexPt& out) {
    cJSON* root = cJSON_Parse(s.c_str(), 1);
    if (!root) return false;
    bool ok = false;
    do {
        if (!cJSON_IsObject(root)) break;
        const cJSON* type = cJSON_GetObjectItem(root, "type");
        const cJSON* parts = cJSON_GetObjectItem(root, "parts");
        int t = 0;
        if (type && (!cJSON_IsNumber(type) || !ToInt(type->valuedouble, t))) break;
        if (!parts || !cJSON_IsArray(parts)) break;
        ok = true;
        for (const cJSON* part = parts->child; part && ok; part = part->next) {
            if (!cJSON_IsArray(part) || cJSON_GetArraySize(part) % 2 != 0) {
                ok = false;
                break;
            }
            CVArray<_VPoint> pts;
            for (const cJSON* v = part->child; v; v = v->next->next) {
                const cJSON* w = v->next;
                _VPoint pt;
                if (!cJSON_IsNumber(v) || !cJSON_IsNumber(w) || !RoundToInt(v->valuedouble, pt.x) || !RoundToInt(w->valuedouble, pt.y)) {
                    ok = false;
                    break;
                }
                pts.Add(pt);
            }
            if (ok) out.AddPart(pts);
        }
        if (ok) out.SetType(t);
    } while (false);
    cJSON_Delete(root);
    return ok;
}

}  // namespace

int CComplexPt::JsonToComplexPt(const CVString& json, CComplexPt& out) {
    out.Clean();
    std::string s = ToUtf8String(json);
    size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return 0;
    bool ok = s[first] == '{' ? ParseJsonForm(s, out) : ParseServiceForm(s.substr(first), out);
    if (!ok) {
        out.Clean();
        return 0;
    }
    return 1;
}

int CComplexPt::JsonToComplexPt(const CVString* json) {
    if (!json) {
        Clean();
        return 0;
    }
    return JsonToComplexPt(*json, *this);
}

int CComplexPt::ComplexPtToJson(const CComplexPt& pt, CVString& out) {
    out.Empty();
    if (pt.IsEmpty()) return 0;
    std::string s = "{\"type\":" + std::to_string(pt.GetType()) + ",\"parts\":[";
    for (int i = 0; i < pt.GetPartSize(); ++i) {
        if (i) s += ',';
        s += '[';
        const CVArray<_VPoint>& part = *pt.GetPart(i);
        for (int k = 0; k < part.GetSize(); ++k) {
            if (k) s += ',';
            s += std::to_string(part[k].x);
            s += ',';
            s += std::to_string(part[k].y);
        }
        s += ']';
    }
    s += "]}";
    out = CVString(s.c_str());
    return 1;
}

int CComplexPt::DoubleArrToComplexPt(const CVArray<double>& values, CComplexPt& out) {
    out.Clean();
    const int n = values.GetSize();
    if (n <= 6 || (n - 5) % 2 != 0) return 0;
    CVArray<_VPoint> pts;
    double x = 0, y = 0;
    for (int i = 5; i < n; i += 2) {
        x += values[i];
        y += values[i + 1];
        _VPoint pt;
        if (!ToInt(x * 100.0, pt.x) || !ToInt(y * 100.0, pt.y)) return 0;
        if (pts.Add(pt) < 0) return 0;
    }
    out.SetType(2);
    return out.AddPart(pts) >= 0 ? 1 : 0;
}

int CComplexPt::SGeoToComplexPt(const CVBundle& sgeo, CComplexPt& out) {
    out.Clean();
    const CVArray<CVBundle>* parts = sgeo.GetBundleArray("parts");
    if (!parts) return 0;
    for (int i = 0; i < parts->GetSize(); ++i) {
        const CVArray<double>* v = (*parts)[i].GetDoubleArray("pts");
        if (!v || v->GetSize() % 2 != 0) {
            out.Clean();
            return 0;
        }
        CVArray<_VPoint> pts;
        for (int k = 0; k + 1 < v->GetSize(); k += 2) {
            _VPoint pt;
            if (!RoundToInt((*v)[k], pt.x) || !RoundToInt((*v)[k + 1], pt.y)) {
                out.Clean();
                return 0;
            }
            pts.Add(pt);
        }
        out.AddPart(pts);
    }
    out.SetType(sgeo.GetInt("type"));
    return 1;
}

// ---------------------------------------------------------------- CComplexPt3D

CComplexPt3D& CComplexPt3D::operator=(const CComplexPt& pt) {
    CVArray<CVArray<_VPoint3>> parts;
    parts.SetSize(pt.GetPartSize());
    for (int i = 0; i < pt.GetPartSize(); ++i) {
        const CVArray<_VPoint>& src = *pt.GetPart(i);
        CVArray<_VPoint3>& dst = parts[i];
        if (!dst.SetSize(src.GetSize())) break;
        for (int k = 0; k < src.GetSize(); ++k) dst[k] = _VPoint3{src[k].x / 100, src[k].y / 100, 0};
    }
    m_parts.Swap(parts);
    m_nType = pt.GetType();
    return *this;
}

const CVArray<_VPoint3>* CComplexPt3D::GetPart(int i) const { return i >= 0 && i < m_parts.GetSize() ? &m_parts[i] : nullptr; }

CVArray<_VPoint3>* CComplexPt3D::GetPart(int i) { return i >= 0 && i < m_parts.GetSize() ? &m_parts[i] : nullptr; }

int CComplexPt3D::AddPart(const CVArray<_VPoint3>& part) {
    CVArray<_VPoint3> copy(part);
    int i = m_parts.GetSize();
    if (!m_parts.SetSize(i + 1)) return -1;
    m_parts[i].Swap(copy);
    return i;
}

int CComplexPt3D::InsertPoint(int part, int index, const _VPoint3& pt) {
    if (part < 0 || part > m_parts.GetSize()) return 0;
    if (part == m_parts.GetSize() && !m_parts.SetSize(part + 1)) return 0;
    CVArray<_VPoint3>& p = m_parts[part];
    if (index < 0) index = 0;
    if (index >= p.GetSize()) return p.Add(pt) >= 0 ? 1 : 0;
    return p.InsertAt(index, pt);
}

int CComplexPt3D::GetPointCount() const {
    int n = 0;
    for (int i = 0; i < m_parts.GetSize(); ++i) n += m_parts[i].GetSize();
    return n;
}

void CComplexPt3D::Clean() {
    m_parts.RemoveAll();
    m_nType = 0;
}

}  // namespace _tavmo_vi
