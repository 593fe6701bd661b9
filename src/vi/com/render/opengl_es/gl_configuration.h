// GLConfiguration: what the GPU of the current context can do, gathered once
// by GatherGPUInfo. Only isSupportBinaryShader and isSupportVBO steer the
// engine.
//
// Threads: GatherGPUInfo on the GL thread; the getters from any thread after it.
#pragma once

#include <string>
#include <vector>

class GLConfiguration {
public:
    void GatherGPUInfo();

    // Plain substring search in the extension string; false when either is missing.
    bool checkForGLExtension(const char* extension) const;

    unsigned getMaxTextureUnits() const { return m_maxTextureUnits; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    bool isSupportsPVRTC() const { return m_supportsPVRTC; }
    bool isSupportsETC() const { return m_supportsETC1; }
    bool isSupportsS3TC() const { return m_supportsS3TC; }
    bool isSupportsATITC() const { return m_supportsATITC; }
    bool isSupports3DC() const { return m_supports3DC; }
    bool isSupportsASTC() const { return m_supportsASTC; }
    bool isSupportsNPOT() const { return m_supportsNPOT; }
    bool isSupportsBGRA8888() const { return m_supportsBGRA8888; }
    bool isSupportsDiscardFramebuffer() const { return m_supportsDiscardFramebuffer; }
    bool isSupportsShareableVAO() const { return m_supportsShareableVAO; }
    bool isSupportsMapBuffer() const { return m_supportsMapBuffer; }
    bool isSupportsOESDepth24() const { return m_supportsOESDepth24; }
    bool isSupportsOESPackedDepthStencil() const { return m_supportsOESPackedDepthStencil; }
    bool isSupportDerivative() const { return m_supportDerivative; }
    bool isSupportGeometryShader() const { return m_supportGeometryShader; }
    bool isSupportAnisotropic() const { return m_supportAnisotropic; }
    // The extension is listed and the driver offers at least one binary format
    // (a driver may list it with none, e.g. when its shader cache is off).
    bool isSupportBinaryShader() const { return m_supportBinaryShader; }
    bool isSupportVBO() const { return m_supportVBO; }

    // Renderer-string fragments of GPUs whose buffer objects are not used
    // ("Mali-400", "FIMG-3DSE"). The setter is a test seam.
    static std::vector<std::string> NoVBORenderers();
    static void SetNoVBORenderers(const std::vector<std::string>& fragments);

private:
    int m_maxTextureSize = 0;
    unsigned m_maxTextureUnits = 0;
    bool m_supportsPVRTC = false;
    bool m_supportsETC1 = false;
    bool m_supportsS3TC = false;
    bool m_supportsATITC = false;
    bool m_supports3DC = false;
    bool m_supportsASTC = false;
    bool m_supportsNPOT = false;
    bool m_supportsBGRA8888 = false;
    bool m_supportsDiscardFramebuffer = false;
    bool m_supportsShareableVAO = false;
    bool m_supportsMapBuffer = false;
    bool m_supportsOESDepth24 = false;
    bool m_supportsOESPackedDepthStencil = false;
    bool m_supportDerivative = false;
    bool m_supportGeometryShader = false;
    bool m_supportAnisotropic = false;
    bool m_supportBinaryShader = false;
    bool m_supportVBO = true;
    const char* m_glExtensions = nullptr;
};
