#!/usr/bin/env bash
# Configures and builds the project:
#   scripts/build.sh [build-dir] [extra cmake arguments...] [-- targets...]
# Release unless the arguments say otherwise. Builds on CMAKE_BUILD_PARALLEL_LEVEL jobs when
# that is set, else on every core; CMake itself takes a compiler launcher such as ccache from
# CMAKE_CXX_COMPILER_LAUNCHER.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build/release}
shift || true
cmake_args=()
targets=()
while [ $# -gt 0 ]; do
  if [ "$1" = "--" ]; then
    shift
    targets=("$@")
    break
  fi
  cmake_args+=("$1")
  shift
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}"
build_args=(--build "$build_dir" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}")
if [ ${#targets[@]} -gt 0 ]; then build_args+=(--target "${targets[@]}"); fi
cmake "${build_args[@]}"
