// GL call journal for tests and benchmarks: a shim linked into the program
// that defines every OpenGL ES 2.0/3.0 function (and answers eglGetProcAddress
// with the same wrappers, plus the program-binary extension's two functions).
// Each wrapper records its name for the calling thread while recording is on,
// counts the call, and forwards to the driver's function. The engine is not
// changed: it simply links against these definitions.
//
// Threads: recording is per thread; TotalCalls counts every thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vitest {
namespace gl {

// Starts recording the calling thread's GL calls (an earlier journal is dropped).
void StartRecording();
// Stops recording and returns the names of the recorded calls, in order.
std::vector<std::string> StopRecording();
// How many entries of a journal name the function.
int Count(const std::vector<std::string>& journal, const char* name);
// Whether any entry names the function.
bool Contains(const std::vector<std::string>& journal, const char* name);
// GL calls made through the shim by any thread since the process started.
uint64_t TotalCalls();

}  // namespace gl
}  // namespace vitest
