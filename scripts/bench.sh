#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: a table on the terminal, the
# full results as JSON in out/bench/. The last line compares the engine, stereo
# at 512 samples with steady settings, with the floor and the reference
# measured in the same run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

build="$root/build/bench"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_TOOLS=OFF
ninja -C "$build" GlimraBenchmarks GlimraAliasing

out="$root/out/bench"
mkdir -p "$out"
json="$out/benchmarks.json"

# Repetitions give medians that hold on a busy machine.
with_display "$build/benchmarks/GlimraBenchmarks" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json \
    "$@" >/dev/null

"$build/benchmarks/GlimraAliasing" "$out/aliasing.png"
echo

python3 "$root/scripts/bench_table.py" "$json"
