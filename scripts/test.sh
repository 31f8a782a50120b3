#!/usr/bin/env bash
# Installs dependencies, builds everything (Release, the build tree that scripts/run.sh uses
# too) and runs every test; exits non-zero on any failure. Runs CTEST_PARALLEL_LEVEL tests
# at once when that is set, else one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build/release -DPLENIX_BUILD_TESTS=ON -DPLENIX_BUILD_BENCH=ON
export PLENIX_NO_BROWSER=1
ctest_args=(--test-dir build/release --output-on-failure --timeout 900)
if [ -z "${CTEST_PARALLEL_LEVEL:-}" ]; then ctest_args+=(--parallel "$(nproc)"); fi
ctest "${ctest_args[@]}"
