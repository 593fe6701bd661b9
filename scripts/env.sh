# Shared settings of the build scripts (sourced).
TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export JAVA_HOME=${JAVA_HOME_17:-/usr/lib/jvm/java-17-openjdk-amd64}
export PATH="$JAVA_HOME/bin:$PATH"
export CCACHE_BASEDIR="$TOP"
# Scripts, fixtures and tests run Debian's python3 (install-deps.sh installs
# it), never a version manager's shim found first on PATH: a shim starts a
# shell and its manager on every call, seconds each on a busy machine.
# (The link is skipped while /usr/bin/python3 is not installed yet.)
export PATH="$TOP/scripts/sys-python:$PATH"
# Engine code asks EGL for the default display: make it the surfaceless one.
export EGL_PLATFORM=surfaceless
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_COMPILERCHECK=content
# Other checkouts (worktrees) share the cache even with debug information on;
# an object taken from the cache may then name another checkout's source paths.
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
# The tests' precompiled headers are cacheable only with these.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
JOBS=${JOBS:-$(nproc)}
# The JVM installs its own signal handlers; the sanitizers must leave SEGV to it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-handle_segv=0:allow_user_segv_handler=1:detect_leaks=1:detect_stack_use_after_return=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$TOP/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$TOP/scripts/tsan.supp}

# VI_STEP_CPU_LOG=<file> at configure and build time: each compile and link
# appends its CPU time to the file (scripts/step-cpu.sh).
configure() { # configure <build dir> <sanitizers> [extra cmake args]
  local dir=$1 san=$2 launch=ccache link=""; shift 2
  if [ -n "${VI_STEP_CPU_LOG:-}" ]; then
    launch="$TOP/scripts/step-cpu.sh;ccache"
    link="$TOP/scripts/step-cpu.sh"
  fi
  cmake -S "$TOP" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g" -DCMAKE_C_FLAGS="-O1 -g" \
    -DCMAKE_C_COMPILER_LAUNCHER="$launch" -DCMAKE_CXX_COMPILER_LAUNCHER="$launch" \
    -DCMAKE_C_LINKER_LAUNCHER="$link" -DCMAKE_CXX_LINKER_LAUNCHER="$link" \
    -DJAVA_HOME="$JAVA_HOME" -DVI_SANITIZE="$san" \
    -DPython3_EXECUTABLE="$(command -v python3)" -DPYTHON3_EXECUTABLE="$(command -v python3)" "$@" >/dev/null
}
