#!/usr/bin/env bash
# Installs dependencies, builds and runs every test; exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build/test -DPLENIX_BUILD_BENCH=ON
export PLENIX_NO_BROWSER=1
ctest --test-dir build/test --output-on-failure --parallel "$(nproc)" --timeout 900
