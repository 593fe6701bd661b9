// Matrix and vector maths on plain float arrays.
//
// A 4x4 matrix is 16 floats in column-major order (index = column * 4 + row), a
// 3x3 matrix 9 floats (index = column * 3 + row). Points are column vectors
// transformed as M * v. Results go through the first pointer argument; no
// function allocates and, except mtxInvert, none checks its pointers.
//
// Threads: any thread.
#pragma once

namespace _tavmo_vi {

// Clip-space convention: 0 OpenGL (depth -1..1), 1 depth 0..1, 2 depth 0..1 with y flipped.
enum ProjectionType : int {
    eProjectionOpenGL = 0,
    eProjectionZeroToOne = 1,
    eProjectionZeroToOneFlipY = 2,
};

// Loading 4x4 matrices. Angles of mtxLoadRotateX/Y/Z are radians; mtxLoadRotate
// and the field of view of mtxLoadPerspective are degrees.
void mtxLoadIdentity(float* m);
void mtxLoadTranslate(float* m, float x, float y, float z);
void mtxLoadScale(float* m, float x, float y, float z);
void mtxLoadRotateX(float* m, float radians);
void mtxLoadRotateY(float* m, float radians);
void mtxLoadRotateZ(float* m, float radians);
void mtxLoadRotate(float* m, float degrees, float x, float y, float z);
void mtxLoadPerspective(float* m, float fovyDegrees, float aspect, float zNear, float zFar, ProjectionType type);
void mtxLoadFrustum(float* m, float left, float right, float bottom, float top, float zNear, float zFar,
                    ProjectionType type);
void mtxLoadOrthographic(float* m, float left, float right, float bottom, float top, float zNear, float zFar,
                         ProjectionType type);

// Combining 4x4 matrices.
void mtxMultiply(float* out, const float* a, const float* b);  // out = a * b; out must not alias a or b
void mtxTransformVec4(float* out, const float* m, const float* v);
void mtxTranspose(float* out, const float* m);
void mtxInvert(float* out, const float* m);  // singular m (or a null pointer): out unchanged

// m = m * T / S / R (post-multiplication). Rotations in degrees.
void mtxTranslateApply(float* m, float x, float y, float z);
void mtxScaleApply(float* m, float x, float y, float z);
void mtxRotateXApply(float* m, float degrees);
void mtxRotateYApply(float* m, float degrees);
void mtxRotateZApply(float* m, float degrees);
void mtxRotateApply(float* m, float degrees, float x, float y, float z);

// m = T / S / R * m (pre-multiplication). mtxRotateX/Y/ZMatrix take radians.
void mtxTranslateMatrix(float* m, float x, float y, float z);
void mtxScaleMatrix(float* m, float x, float y, float z);
void mtxRotateXMatrix(float* m, float radians);
void mtxRotateYMatrix(float* m, float radians);
void mtxRotateZMatrix(float* m, float radians);
void mtxRotateMatrix(float* m, float degrees, float x, float y, float z);

// out = proj with its near plane moved onto the eye-space plane (a, b, c, d).
void mtxModifyObliqueProjection(float* out, const float* proj, const float* plane);

// 3x3 matrices.
void mtx3x3LoadIdentity(float* m);
void mtx3x3FromTopLeftOf4x4(float* out, const float* m4);
void mtx3x3Transpose(float* out, const float* m);
void mtx3x3Multiply(float* out, const float* a, const float* b);
void mtx3x3Invert(float* out, const float* m);  // |det| < 5e-4: identity

// Projection. viewport = x, y, width, height.
// mtxUnProjectf answers the point of the object-space plane z = 0 under the window point.
bool mtxUnProjectf(float winX, float winY, const float* modelView, const float* projection, const int* viewport,
                   float* objX, float* objY, float* objZ, ProjectionType type);
// True when the window depth lies in 0..1; the outputs are written whenever w is usable.
bool mtxProjectf(float objX, float objY, float objZ, const float* modelView, const float* projection,
                 const int* viewport, float* winX, float* winY, float* winZ, ProjectionType type);
// As mtxProjectf, dividing by the eye-space depth: also true for points in front of the eye
// beyond the depth range.
bool mtxProjectfForback(float objX, float objY, float objZ, const float* modelView, const float* projection,
                        const int* viewport, float* winX, float* winY, float* winZ, ProjectionType type);

// Vectors (component-wise out = a op b).
void vec4Add(float* out, const float* a, const float* b);
void vec4Subtract(float* out, const float* a, const float* b);
void vec4Multiply(float* out, const float* a, const float* b);
void vec4Divide(float* out, const float* a, const float* b);
void vec3Add(float* out, const float* a, const float* b);
void vec3Subtract(float* out, const float* a, const float* b);
void vec3Multiply(float* out, const float* a, const float* b);
void vec3Divide(float* out, const float* a, const float* b);
float vec3DotProduct(const float* a, const float* b);
float vec4DotProduct(const float* a, const float* b);
void vec3CrossProduct(float* out, const float* a, const float* b);
float vec3Length(const float* v);
float vec3Distance(const float* a, const float* b);
void vec3Normalize(float* out, const float* v);  // no guard for the zero vector

}  // namespace _tavmo_vi
