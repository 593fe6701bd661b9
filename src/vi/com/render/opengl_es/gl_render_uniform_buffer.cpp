#include "vi/com/render/opengl_es/gl_render_uniform_buffer.h"

#include <cstring>

#include "vi/com/render/opengl_es/gl_render_shader.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_vi {

namespace {

// One span's bytes: the sizes of the common fields and records as fixed
// copies the compiler writes out, others in 16-, 4- and 1-byte steps (no
// call, so the fitted copy needs no frame).
inline void CopySpan(unsigned char* to, const unsigned char* from, uint32_t size) {
    switch (size) {
        case 4: std::memcpy(to, from, 4); return;
        case 8: std::memcpy(to, from, 8); return;
        case 16: std::memcpy(to, from, 16); return;
        case 64: std::memcpy(to, from, 64); return;
        default: break;
    }
    uint32_t k = 0;
    for (; k + 16 <= size; k += 16) std::memcpy(to + k, from + k, 16);
    for (; k + 4 <= size; k += 4) std::memcpy(to + k, from + k, 4);
    for (; k < size; ++k) to[k] = from[k];
}

}  // namespace

GLUniformBuffer::GLUniformBuffer(unsigned size) : m_store(size, 0), m_entries(10) {}

GLUniformBuffer::~GLUniformBuffer() = default;

void GLUniformBuffer::updateUniform(const std::string& name, int byteOffset, Uniform_DataType type, const void* value) {
    store(name, byteOffset, type, value);
}

bool GLUniformBuffer::store(const std::string& name, int byteOffset, Uniform_DataType type, const void* value) {
    const unsigned size = GetUniformDataTypeSize(type);
    const long long end = static_cast<long long>(byteOffset) + size;
    if (byteOffset < 0 || end > static_cast<long long>(m_store.size()) || value == nullptr) {
        VI_GL_LOG_HERE("uniform buffer size overflow!");
        return false;
    }
    if (m_entries.find(name) == m_entries.end()) m_entries.emplace(name, Entry{byteOffset, type});
    std::memcpy(m_store.data() + byteOffset, value, size);
    return true;
}

void GLUniformBuffer::updateFields(const UniformField* fields, const std::string* names, uint32_t count,
                                   const unsigned char* base) {
    if (fields == m_fitted && names == m_fittedNames && count == m_fittedCount) {
        // Entries made and sizes checked when the table was fitted; the
        // store never changes size.
        unsigned char* store = m_store.data();
        for (const Span& span : m_fittedSpans) CopySpan(store + span.offset, base + span.offset, span.size);
        return;
    }
    fit(fields, names, count, base);
}

void GLUniformBuffer::fit(const UniformField* fields, const std::string* names, uint32_t count,
                          const unsigned char* base) {
    bool fitted = true;
    for (uint32_t i = 0; i < count; ++i)
        fitted = store(names[i], static_cast<int>(fields[i].offset), fields[i].type, base + fields[i].offset) && fitted;
    m_fitted = fitted ? fields : nullptr;
    m_fittedNames = fitted ? names : nullptr;
    m_fittedCount = fitted ? count : 0;
    m_fittedSpans.clear();
    if (!fitted) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t size = GetUniformDataTypeSize(fields[i].type);
        if (!m_fittedSpans.empty() && m_fittedSpans.back().offset + m_fittedSpans.back().size == fields[i].offset)
            m_fittedSpans.back().size += size;
        else
            m_fittedSpans.push_back(Span{fields[i].offset, size});
    }
}

bool GLUniformBuffer::apply(const GLRenderShader* shader) const {
    if (shader == nullptr) {
        VI_GL_LOG_HERE("invalid shader pointer!");
        return false;
    }
    for (const auto& item : m_entries) {
        const GLint location = shader->getUniformLocation(item.first);
        const unsigned char* at = m_store.data() + item.second.offset;
        float f[16];
        switch (item.second.type) {
            case eUniformBool:
                glUniform1i(location, *at != 0 ? 1 : 0);
                break;
            case eUniformInt: {
                GLint v;
                std::memcpy(&v, at, sizeof v);
                glUniform1i(location, v);
                break;
            }
            case eUniformFloat:
                std::memcpy(f, at, 4);
                glUniform1f(location, f[0]);
                break;
            case eUniformFloat2:
                std::memcpy(f, at, 8);
                glUniform2f(location, f[0], f[1]);
                break;
            case eUniformFloat3:
                std::memcpy(f, at, 12);
                glUniform3f(location, f[0], f[1], f[2]);
                break;
            case eUniformFloat4:
                std::memcpy(f, at, 16);
                glUniform4f(location, f[0], f[1], f[2], f[3]);
                break;
            case eUniformFloat3x3:
                std::memcpy(f, at, 36);
                glUniformMatrix3fv(location, 1, GL_FALSE, f);
                break;
            case eUniformFloat4x4:
                std::memcpy(f, at, 64);
                glUniformMatrix4fv(location, 1, GL_FALSE, f);
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace _tavmo_vi
