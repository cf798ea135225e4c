#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: a table on the terminal, the
# full results as JSON in out/bench/. The last line of the engine's table
# compares the engine, stereo at 512 samples with steady settings, with the
# floor and the reference measured in the same run, then each Oversampling
# choice against Off. Then the render tool is
# timed against sox on the same files, with its batches, memory and
# oversampling (benchmarks/render_bench.py); GLIMRA_SKIP_RENDER_BENCH=1 skips that.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" --for-bench

build="$root/build/bench"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_TOOLS=ON
ninja -C "$build" GlimraBenchmarks GlimraAliasing GlimraOversamplingAliasing glimra-render Glimra_VST3

out="$root/out/bench"
mkdir -p "$out"
json="$out/benchmarks.json"

# Repetitions give medians that hold on a busy machine.
with_display "$build/benchmarks/GlimraBenchmarks" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json \
    "$@" >/dev/null

"$build/benchmarks/GlimraAliasing" "$out/aliasing.png"
echo

# Each Oversampling choice's aliases over the grid of tones, as a table.
"$build/benchmarks/GlimraOversamplingAliasing" --markdown > "$out/oversampling-aliasing.md"
echo "Oversampling's aliases: $out/oversampling-aliasing.md"
echo

python3 "$root/scripts/bench_table.py" "$json"

if [ "${GLIMRA_SKIP_RENDER_BENCH:-0}" != "1" ]; then
    echo
    with_display python3 "$root/benchmarks/render_bench.py" "$build/tools/render/glimra-render" \
        "$build/Glimra_artefacts/Release/VST3/QEL GLIMRA.vst3" "$build/render-bench" | tee "$out/render.txt"
fi
