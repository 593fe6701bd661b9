#!/usr/bin/env bash
# Installs dependencies, builds the engine and the demo (no sanitizers), runs the demo.
set -euo pipefail
source "$(dirname "$0")/env.sh"
bash "$TOP/scripts/install-deps.sh"
configure "$TOP/build-demo" "" -DVI_BUILD_TESTS=OFF -DVI_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O2 -g" -DCMAKE_C_FLAGS="-O2 -g"
cmake --build "$TOP/build-demo" -j"$JOBS" --target demo
exec "$TOP/build-demo/demo" "$@"
