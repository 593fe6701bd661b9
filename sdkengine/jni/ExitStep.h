// The exit step: what stops the engine's threads when the process ends with
// the engine running, before any load-time global is destroyed.
//
// Threads: RegisterExitStep on the start-up's thread; the step runs on the
// thread that ends the process.
#pragma once

namespace tavmo_map {
namespace jni {

// Registers the step once (std::atexit: later than every load-time global,
// so it runs before their teardowns).
void RegisterExitStep();

// How long the step waits for each stop before it leaves that thread.
constexpr int kExitStopWaitMs = 2000;

}  // namespace jni
}  // namespace tavmo_map
