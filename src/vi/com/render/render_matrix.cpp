#include "vi/com/render/render_matrix.h"

#include <cstring>

#include "vi/com/render/render_math.h"

namespace _tavmo_vi {

RenderMatrix::RenderMatrix() {
    m_stack.emplace_back();
    mtxLoadIdentity(top());
}

void RenderMatrix::pushMatrix() {
    Matrix copy = m_stack.back();
    m_stack.push_back(copy);
}

void RenderMatrix::popMatrix() {
    if (m_stack.size() >= 2) m_stack.pop_back();
}

void RenderMatrix::loadIdentity() { mtxLoadIdentity(top()); }

void RenderMatrix::loadMatrixf(const float* m) { std::memcpy(top(), m, 16 * sizeof(float)); }

void RenderMatrix::setTranslatef(float x, float y, float z) { mtxTranslateApply(top(), x, y, z); }

void RenderMatrix::setScalef(float x, float y, float z) { mtxScaleApply(top(), x, y, z); }

void RenderMatrix::setRotatef(float degrees, float x, float y, float z) { mtxRotateApply(top(), degrees, x, y, z); }

}  // namespace _tavmo_vi
