// GLUniformBuffer: a zero-filled byte store of named, typed uniform values,
// sent to a program with apply. An entry keeps the offset and type of its
// first update. The last layout table whose fields all fitted is remembered:
// updating through it again copies the bytes without looking the names up.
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
    void updateFields(const UniformField* fields, const std::string* names, uint32_t count,
                      const unsigned char* base) override;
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
    // updateUniform, answering whether the value fitted.
    bool store(const std::string& name, int byteOffset, Uniform_DataType type, const void* value);
    // updateFields through a table not fitted last: each field stored by
    // name, the table remembered when all fitted. Kept out of line, so the
    // fitted table's copy needs no frame.
    [[gnu::noinline]] void fit(const UniformField* fields, const std::string* names, uint32_t count,
                               const unsigned char* base);

    std::vector<unsigned char> m_store;
    std::unordered_map<std::string, Entry> m_entries;
    // The table last fitted whole: its names are entries, its fields fit.
    // Its fields as byte spans, fields next to each other in the table and
    // in the record joined into one.
    struct Span {
        uint32_t offset;
        uint32_t size;
    };
    const UniformField* m_fitted = nullptr;
    const std::string* m_fittedNames = nullptr;
    uint32_t m_fittedCount = 0;
    std::vector<Span> m_fittedSpans;
};

}  // namespace _tavmo_vi
