// (internal) GL headers and the log helpers of the OpenGL ES back end.
#pragma once

#include <GLES2/gl2.h>
#include <GLES3/gl3.h>
// The extension header needs the core headers first.
#include <GLES2/gl2ext.h>

#include "vi/vos/VLog.h"

namespace _tavmo_vi {

// Android log priorities used by the back end.
constexpr int kGLLogVerbose = 2;
constexpr int kGLLogInfo = 4;

}  // namespace _tavmo_vi

// "<message>\t<function>\t<file>(<line>)" under the tag "VLog" at priority 4.
#define VI_GL_LOG_HERE(message)                                                                                        \
    ::_tavmo_vi::CVLog::LogTag(::_tavmo_vi::kGLLogInfo, "VLog", message "\t%s\t%s(%d)", __PRETTY_FUNCTION__, __FILE__, \
                               __LINE__)
