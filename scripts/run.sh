#!/usr/bin/env bash
# The main job: installs dependencies, builds the benchmark tool and the Google Benchmark
# programs (Release, in the build tree that scripts/test.sh uses too) and benchmarks orun_1.
# The results go to benchmark_results.json in the project root.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build/release -DPLENIX_BUILD_TESTS=ON -DPLENIX_BUILD_BENCH=ON -- plenix-benchmark plenix_benchmarks
exec build/release/bin/plenix-benchmark --robot-type orun_1 "$@"
