// Model-matrix stack that draw code builds its object transforms with.
//
// Threads: one thread at a time per object.
#pragma once

#include <cstddef>
#include <deque>

namespace _tavmo_vi {

class RenderMatrix {
public:
    struct Matrix {
        float m[16];
    };

    RenderMatrix();  // one identity matrix

    // Pushes a copy of the top.
    void pushMatrix();
    // Removes the top unless it is the only matrix.
    void popMatrix();

    void loadIdentity();
    void loadMatrixf(const float* m);
    const float* getMatrix() const { return m_stack.back().m; }

    // top = top * T / S / R; rotation in degrees about (x, y, z).
    void setTranslatef(float x, float y, float z);
    void setScalef(float x, float y, float z);
    void setRotatef(float degrees, float x, float y, float z);

    size_t depth() const { return m_stack.size(); }

private:
    float* top() { return m_stack.back().m; }

    std::deque<Matrix> m_stack;
};

}  // namespace _tavmo_vi
