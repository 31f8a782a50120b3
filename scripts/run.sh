#!/usr/bin/env bash
# The main job: installs dependencies, builds Release and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh build/release -DPLENIX_BUILD_TESTS=OFF
if [ -x build/release/apps/plenix-benchmark ]; then
  exec build/release/apps/plenix-benchmark --robot-type orun_1 "$@"
fi
status=0
while IFS= read -r program; do
  echo "== ${program#build/release/}"
  "$program" --benchmark_min_time=0.05 || status=1
done < <(find build/release/bench -type f -name 'bench_*' -perm -u+x | sort)
exit $status
