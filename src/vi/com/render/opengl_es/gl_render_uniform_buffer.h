// GLUniformBuffer: a zero-filled byte store of named, typed uniform values,
// sent to a program with apply. An entry keeps the offset and type of its
// first update.
//
// Threads: one thread at a time (the drawing thread); apply on the GL thread.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "vi/com/render/render_engine.h"

namespace _tavmo_vi {

class GLRenderShader;

class GLUniformBuffer : public UniformBuffer {
public:
    explicit GLUniformBuffer(unsigned size);
    ~GLUniformBuffer() override;

    // Copies the value's bytes into the store; a value that does not fit is
    // logged and ignored.
    void updateUniform(const std::string& name, int byteOffset, Uniform_DataType type, const void* value) override;
    // Sends every entry to the program (bools as integers); false, logged, for
    // a null program.
    bool apply(const GLRenderShader* shader) const;

    unsigned getSize() const { return static_cast<unsigned>(m_store.size()); }
    const unsigned char* getStore() const { return m_store.data(); }

private:
    struct Entry {
        int offset;
        Uniform_DataType type;
    };
    std::vector<unsigned char> m_store;
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace _tavmo_vi
