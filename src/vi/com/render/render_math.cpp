#include "vi/com/render/render_math.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace _tavmo_vi {

namespace {

constexpr float kDegToRad = static_cast<float>(3.14159265358979323846 / 180.0);

inline float sgn(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

inline bool nearZero(float v, float eps) { return std::fabs(v) <= eps; }

// Rodrigues' rotation about a normalised axis into the upper 3x3 of a column-major 4x4.
void rotation3x3(float* r, float degrees, float x, float y, float z) {
    const float len = std::sqrt(x * x + y * y + z * z);
    const float u = x / len, v = y / len, w = z / len;
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
    r[0] = t * u * u + c;
    r[1] = t * u * v + w * s;
    r[2] = t * u * w - v * s;
    r[4] = t * u * v - w * s;
    r[5] = t * v * v + c;
    r[6] = t * v * w + u * s;
    r[8] = t * u * w + v * s;
    r[9] = t * v * w - u * s;
    r[10] = t * w * w + c;
}

// Gauss elimination with partial pivoting and back-substitution on the matrix
// augmented by the identity; false for a singular matrix (out untouched).
// Scalar is the working precision; the input and output stay column-major.
template <class Scalar, class In, class Out>
bool invert4x4(Out* out, const In* m) {
    constexpr Scalar kEps = static_cast<Scalar>(1e-7);
    auto isZero = [](Scalar v) { return std::fabs(v) <= kEps; };
    // a[row][0..3] = matrix row, a[row][4..7] = identity row.
    Scalar a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            a[r][c] = static_cast<Scalar>(m[c * 4 + r]);
            a[r][c + 4] = (r == c) ? Scalar(1) : Scalar(0);
        }
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r) {
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        }
        if (isZero(a[pivot][col])) return false;
        if (pivot != col) {
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[col][j]);
        }
        const Scalar p = a[col][col];
        for (int r = col + 1; r < 4; ++r) {
            const Scalar f = a[r][col] / p;
            if (f == Scalar(0)) continue;
            for (int j = col; j < 8; ++j) {
                if (!isZero(a[col][j])) a[r][j] -= f * a[col][j];
            }
            a[r][col] = Scalar(0);
        }
    }
    for (int col = 3; col >= 0; --col) {
        const Scalar inv = Scalar(1) / a[col][col];
        for (int j = 0; j < 8; ++j) a[col][j] *= inv;
        for (int r = 0; r < col; ++r) {
            const Scalar f = a[r][col];
            if (f == Scalar(0)) continue;
            for (int j = 0; j < 8; ++j) {
                if (!isZero(a[col][j])) a[r][j] -= f * a[col][j];
            }
            a[r][col] = Scalar(0);
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[c * 4 + r] = static_cast<Out>(a[r][c + 4]);
    }
    return true;
}

}  // namespace

void mtxLoadIdentity(float* m) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void mtxLoadTranslate(float* m, float x, float y, float z) {
    mtxLoadIdentity(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

void mtxLoadScale(float* m, float x, float y, float z) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = x;
    m[5] = y;
    m[10] = z;
    m[15] = 1.0f;
}

void mtxLoadRotateX(float* m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    mtxLoadIdentity(m);
    m[5] = c;
    m[6] = s;
    m[9] = -s;
    m[10] = c;
}

void mtxLoadRotateY(float* m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    mtxLoadIdentity(m);
    m[0] = c;
    m[2] = s;
    m[8] = -s;
    m[10] = c;
}

void mtxLoadRotateZ(float* m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    mtxLoadIdentity(m);
    m[0] = c;
    m[1] = s;
    m[4] = -s;
    m[5] = c;
}

void mtxLoadRotate(float* m, float degrees, float x, float y, float z) {
    mtxLoadIdentity(m);
    rotation3x3(m, degrees, x, y, z);
}

void mtxLoadPerspective(float* m, float fovyDegrees, float aspect, float zNear, float zFar, ProjectionType type) {
    const float f = std::tan(fovyDegrees * kDegToRad * 0.5f);
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = (1.0f / f) / aspect;
    m[5] = 1.0f / f;
    m[11] = -1.0f;
    if (type == eProjectionOpenGL) {
        m[10] = (zNear + zFar) / (zNear - zFar);
        m[14] = 2.0f * zFar * zNear / (zNear - zFar);
    } else {
        m[10] = zFar / (zNear - zFar);
        m[14] = zFar * zNear / (zNear - zFar);
        if (type == eProjectionZeroToOneFlipY) m[5] = -m[5];
    }
}

void mtxLoadFrustum(float* m, float left, float right, float bottom, float top, float zNear, float zFar,
                    ProjectionType type) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f * zNear / (right - left);
    m[5] = 2.0f * zNear / (top - bottom);
    m[8] = (right + left) / (right - left);
    m[9] = (top + bottom) / (top - bottom);
    m[11] = -1.0f;
    if (type == eProjectionOpenGL) {
        m[10] = -(zFar + zNear) / (zFar - zNear);
        m[14] = -2.0f * zFar * zNear / (zFar - zNear);
    } else {
        m[10] = -zFar / (zFar - zNear);
        m[14] = -zFar * zNear / (zFar - zNear);
        if (type == eProjectionZeroToOneFlipY) m[5] = -m[5];
    }
}

void mtxLoadOrthographic(float* m, float left, float right, float bottom, float top, float zNear, float zFar,
                         ProjectionType type) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[12] = -(right + left) / (right - left);
    m[13] = -(top + bottom) / (top - bottom);
    m[15] = 1.0f;
    if (type == eProjectionOpenGL) {
        m[10] = -2.0f / (zFar - zNear);
        m[14] = -(zFar + zNear) / (zFar - zNear);
    } else {
        m[10] = -1.0f / (zFar - zNear);
        m[14] = -zNear / (zFar - zNear);
        if (type == eProjectionZeroToOneFlipY) m[5] = -m[5];
    }
}

void mtxMultiply(float* out, const float* a, const float* b) {
    float r[16];
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            r[c * 4 + row] =
                a[row] * b[c * 4] + a[4 + row] * b[c * 4 + 1] + a[8 + row] * b[c * 4 + 2] + a[12 + row] * b[c * 4 + 3];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

void mtxTransformVec4(float* out, const float* m, const float* v) {
    float r[4];
    for (int row = 0; row < 4; ++row) {
        r[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * v[3];
    }
    std::memcpy(out, r, sizeof(r));
}

void mtxTranspose(float* out, const float* m) {
    float r[16];
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) r[row * 4 + c] = m[c * 4 + row];
    }
    std::memcpy(out, r, sizeof(r));
}

void mtxInvert(float* out, const float* m) {
    if (out == nullptr || m == nullptr) return;
    invert4x4<double>(out, m);
}

void mtxTranslateApply(float* m, float x, float y, float z) {
    for (int r = 0; r < 3; ++r) m[12 + r] += m[r] * x + m[4 + r] * y + m[8 + r] * z;
}

void mtxScaleApply(float* m, float x, float y, float z) {
    for (int r = 0; r < 4; ++r) {
        m[r] *= x;
        m[4 + r] *= y;
        m[8 + r] *= z;
    }
}

void mtxRotateXApply(float* m, float degrees) {
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    for (int r = 0; r < 4; ++r) {
        const float c1 = m[4 + r], c2 = m[8 + r];
        m[4 + r] = c1 * c + c2 * s;
        m[8 + r] = -c1 * s + c2 * c;
    }
}

void mtxRotateYApply(float* m, float degrees) {
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    for (int r = 0; r < 4; ++r) {
        const float c0 = m[r], c2 = m[8 + r];
        m[r] = c0 * c + c2 * s;
        m[8 + r] = -c0 * s + c2 * c;
    }
}

void mtxRotateZApply(float* m, float degrees) {
    const float a = degrees * kDegToRad;
    const float c = std::cos(a), s = std::sin(a);
    for (int r = 0; r < 4; ++r) {
        const float c0 = m[r], c1 = m[4 + r];
        m[r] = c0 * c + c1 * s;
        m[4 + r] = -c0 * s + c1 * c;
    }
}

void mtxRotateApply(float* m, float degrees, float x, float y, float z) {
    constexpr float kEps = 1e-6f;
    if (nearZero(y, kEps) && nearZero(z, kEps)) {
        mtxRotateXApply(m, degrees);
    } else if (nearZero(x, kEps) && nearZero(z, kEps)) {
        mtxRotateYApply(m, degrees);
    } else if (nearZero(x, kEps) && nearZero(y, kEps)) {
        mtxRotateZApply(m, degrees);
    } else {
        float rot[16];
        rotation3x3(rot, degrees, x, y, z);
        for (int r = 0; r < 4; ++r) {
            const float c0 = m[r], c1 = m[4 + r], c2 = m[8 + r];
            for (int c = 0; c < 3; ++c) {
                m[c * 4 + r] = c0 * rot[c * 4] + c1 * rot[c * 4 + 1] + c2 * rot[c * 4 + 2];
            }
        }
    }
}

void mtxTranslateMatrix(float* m, float x, float y, float z) {
    const float t[3] = {x, y, z};
    for (int c = 0; c < 4; ++c) {
        const float w = m[c * 4 + 3];
        for (int r = 0; r < 3; ++r) m[c * 4 + r] += w * t[r];
    }
}

void mtxScaleMatrix(float* m, float x, float y, float z) {
    for (int c = 0; c < 4; ++c) {
        m[c * 4] *= x;
        m[c * 4 + 1] *= y;
        m[c * 4 + 2] *= z;
    }
}

void mtxRotateXMatrix(float* m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    for (int col = 0; col < 4; ++col) {
        const float r1 = m[col * 4 + 1], r2 = m[col * 4 + 2];
        m[col * 4 + 1] = c * r1 - s * r2;
        m[col * 4 + 2] = s * r1 + c * r2;
    }
}

void mtxRotateYMatrix(float* m, float radians) {
    // Same sense as mtxLoadRotateY: column 0 = (c, 0, s), column 2 = (-s, 0, c).
    const float c = std::cos(radians), s = std::sin(radians);
    for (int col = 0; col < 4; ++col) {
        const float r0 = m[col * 4], r2 = m[col * 4 + 2];
        m[col * 4] = c * r0 - s * r2;
        m[col * 4 + 2] = s * r0 + c * r2;
    }
}

void mtxRotateZMatrix(float* m, float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    for (int col = 0; col < 4; ++col) {
        const float r0 = m[col * 4], r1 = m[col * 4 + 1];
        m[col * 4] = c * r0 - s * r1;
        m[col * 4 + 1] = s * r0 + c * r1;
    }
}

void mtxRotateMatrix(float* m, float degrees, float x, float y, float z) {
    float rot[16];
    mtxLoadRotate(rot, degrees, x, y, z);
    float src[16];
    std::memcpy(src, m, sizeof(src));
    mtxMultiply(m, rot, src);
}

void mtxModifyObliqueProjection(float* out, const float* proj, const float* plane) {
    float p[16];
    std::memcpy(p, proj, sizeof(p));
    const float q[4] = {(sgn(plane[0]) + p[8]) / p[0], (sgn(plane[1]) + p[9]) / p[5], -1.0f, (1.0f + p[10]) / p[14]};
    const float k = 2.0f / vec4DotProduct(plane, q);
    std::memcpy(out, p, sizeof(p));
    // Third row = scaled plane minus the fourth row (0, 0, -1, 0), so that the
    // plane lands on the near clip plane.
    out[2] = plane[0] * k;
    out[6] = plane[1] * k;
    out[10] = plane[2] * k + 1.0f;
    out[14] = plane[3] * k;
}

void mtx3x3LoadIdentity(float* m) {
    std::memset(m, 0, 9 * sizeof(float));
    m[0] = m[4] = m[8] = 1.0f;
}

void mtx3x3FromTopLeftOf4x4(float* out, const float* m4) {
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) out[c * 3 + r] = m4[c * 4 + r];
    }
}

void mtx3x3Transpose(float* out, const float* m) {
    float r[9];
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) r[row * 3 + c] = m[c * 3 + row];
    }
    std::memcpy(out, r, sizeof(r));
}

void mtx3x3Multiply(float* out, const float* a, const float* b) {
    float r[9];
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) {
            r[c * 3 + row] = a[row] * b[c * 3] + a[3 + row] * b[c * 3 + 1] + a[6 + row] * b[c * 3 + 2];
        }
    }
    std::memcpy(out, r, sizeof(r));
}

void mtx3x3Invert(float* out, const float* m) {
    // Element (row, col) = m[col * 3 + row].
    const float a = m[0], b = m[3], c = m[6];
    const float d = m[1], e = m[4], f = m[7];
    const float g = m[2], h = m[5], i = m[8];
    const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    if (std::fabs(det) < 5e-4f) {
        mtx3x3LoadIdentity(out);
        return;
    }
    float r[9];
    // inverse(row, col) = cofactor(col, row) / det
    r[0] = c00 / det;
    r[3] = -(b * i - c * h) / det;
    r[6] = (b * f - c * e) / det;
    r[1] = c01 / det;
    r[4] = (a * i - c * g) / det;
    r[7] = -(a * f - c * d) / det;
    r[2] = c02 / det;
    r[5] = -(a * h - b * g) / det;
    r[8] = (a * e - b * d) / det;
    std::memcpy(out, r, sizeof(r));
}

bool mtxUnProjectf(float winX, float winY, const float* modelView, const float* projection, const int* viewport,
                   float* objX, float* objY, float* objZ, ProjectionType type) {
    if (viewport[2] == 0 || viewport[3] == 0) return false;  // would divide by zero
    if (type == eProjectionZeroToOneFlipY) winY = static_cast<float>(viewport[3]) - winY;
    // Worked in double: projection times a camera model-view is badly conditioned
    // (its depth and w rows are nearly parallel), and float rounding of the
    // product alone moves the ground point by a noticeable fraction of a pixel.
    double a[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double v = 0.0;
            for (int k = 0; k < 4; ++k) v += static_cast<double>(projection[k * 4 + r]) * modelView[c * 4 + k];
            a[c * 4 + r] = v;
        }
    }
    double inv[16];
    if (!invert4x4<double>(inv, a)) return false;
    const double nx = (static_cast<double>(winX) - viewport[0]) / viewport[2] * 2.0 - 1.0;
    const double ny = (static_cast<double>(winY) - viewport[1]) / viewport[3] * 2.0 - 1.0;
    if (std::fabs(inv[10]) <= 1e-8) return false;
    // Depth that puts the object-space point on z = 0.
    const double nz = -(inv[2] * nx + inv[6] * ny + inv[14]) / inv[10];
    double o[4];
    for (int r = 0; r < 4; ++r) o[r] = inv[r] * nx + inv[4 + r] * ny + inv[8 + r] * nz + inv[12 + r];
    if (std::fabs(o[3]) <= 1e-6) return false;
    *objX = static_cast<float>(o[0] / o[3]);
    *objY = static_cast<float>(o[1] / o[3]);
    *objZ = static_cast<float>(o[2] / o[3]);
    return true;
}

namespace {

// Shared tail of the two projections: c already scaled to normalised device coordinates.
bool toWindow(const float* ndc, const int* viewport, float* winX, float* winY, float* winZ, ProjectionType type) {
    *winX = (ndc[0] * 0.5f + 0.5f) * static_cast<float>(viewport[2]) + static_cast<float>(viewport[0]);
    *winY = (ndc[1] * 0.5f + 0.5f) * static_cast<float>(viewport[3]) + static_cast<float>(viewport[1]);
    float d = ndc[2];
    if (type == eProjectionOpenGL) d = (d + 1.0f) * 0.5f;
    *winZ = d;
    return d >= 0.0f && d <= 1.0f;
}

}  // namespace

bool mtxProjectf(float objX, float objY, float objZ, const float* modelView, const float* projection,
                 const int* viewport, float* winX, float* winY, float* winZ, ProjectionType type) {
    const float obj[4] = {objX, objY, objZ, 1.0f};
    float e[4], c[4];
    mtxTransformVec4(e, modelView, obj);
    mtxTransformVec4(c, projection, e);
    if (std::fabs(c[3]) <= 1e-7f) return false;
    const float ndc[3] = {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
    return toWindow(ndc, viewport, winX, winY, winZ, type);
}

bool mtxProjectfForback(float objX, float objY, float objZ, const float* modelView, const float* projection,
                        const int* viewport, float* winX, float* winY, float* winZ, ProjectionType type) {
    const float obj[4] = {objX, objY, objZ, 1.0f};
    float e[4], c[4];
    mtxTransformVec4(e, modelView, obj);
    mtxTransformVec4(c, projection, e);
    if (std::fabs(e[2]) <= 1e-7f) return false;
    const float v = 1.0f / -e[2];
    const float ndc[3] = {c[0] * v, c[1] * v, c[2] * v};
    const bool inRange = toWindow(ndc, viewport, winX, winY, winZ, type);
    return inRange || v > 0.0f;
}

void vec4Add(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] + b[i];
}
void vec4Subtract(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] - b[i];
}
void vec4Multiply(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] * b[i];
}
void vec4Divide(float* out, const float* a, const float* b) {
    for (int i = 0; i < 4; ++i) out[i] = a[i] / b[i];
}
void vec3Add(float* out, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] + b[i];
}
void vec3Subtract(float* out, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}
void vec3Multiply(float* out, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] * b[i];
}
void vec3Divide(float* out, const float* a, const float* b) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] / b[i];
}

float vec3DotProduct(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float vec4DotProduct(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

void vec3CrossProduct(float* out, const float* a, const float* b) {
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

float vec3Length(const float* v) { return std::sqrt(vec3DotProduct(v, v)); }

float vec3Distance(const float* a, const float* b) {
    float d[3];
    vec3Subtract(d, a, b);
    return vec3Length(d);
}

void vec3Normalize(float* out, const float* v) {
    const float len = vec3Length(v);
    for (int i = 0; i < 3; ++i) out[i] = v[i] / len;
}

}  // namespace _tavmo_vi
