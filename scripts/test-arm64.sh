#!/usr/bin/env bash
# The tests of the 64-bit ARM build, cross-built here and run under qemu-user;
# started as `scripts/test.sh --arch arm64 [--engine]` (see there).
#
#   --engine   only what needs neither JUCE nor a display: the engine's and
#              the LV2 DSP module's tests, and the engine's output compared
#              with this machine's. Builds in about a minute.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

engine_only=0
case "${1:-}" in
    "") ;;
    --engine) engine_only=1 ;;
    *) echo "usage: scripts/test.sh --arch arm64 [--engine]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" --for-tests --arch arm64

# The engine and the LV2 DSP module without JUCE, for both architectures.
engine_build="$root/build/arm64-engine"
configure "$engine_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGLIMRA_ENGINE_ONLY=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
build_targets -C "$engine_build"
check_aarch64 "$engine_build/Glimra_artefacts/Release/LV2/qel-glimra.lv2/glimra_dsp.so"
# What the shipped arm64 DSP module needs: held to the same floor as amd64's
# (the full arm64 suite holds the rest to it through CTest's NeededLibraries).
python3 "$root/tests/binaries/needed_libraries.py" "$engine_build/Glimra_artefacts/Release/LV2/qel-glimra.lv2/glimra_dsp.so"
(cd "$engine_build" && ctest --output-on-failure)

native_engine="$root/build/amd64-engine"
configure "$native_engine" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_ENGINE_ONLY=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
build_targets -C "$native_engine" glimra-engine-run

echo "The engine, arm64 (emulated) against amd64:"
python3 "$root/tests/arch/same_sound.py" engine "$native_engine/tests/glimra-engine-run" \
    "${arm64_emulator[@]}" "$engine_build/tests/glimra-engine-run" | grep -v " Hz, "

if [ "$engine_only" -eq 1 ]; then
    exit 0
fi

# Everything else that runs under the emulator. Left out: the tests that need
# a host program built for this machine to load the arm64 modules (Ardour,
# jalv, Audacity, PipeWire's filter-chain, lv2apply).
arm64_configure -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
build_targets -C "$arm64_build"

artefacts="$arm64_build/Glimra_artefacts/Release"
vst3="$artefacts/VST3/QEL GLIMRA.vst3"
lv2="$artefacts/LV2/qel-glimra.lv2"
check_aarch64 "$vst3/Contents/aarch64-linux/QEL GLIMRA.so" "$lv2/glimra_dsp.so" "$lv2/glimra_ui.so" "$artefacts/CLAP/QEL GLIMRA.clap" \
    "$arm64_build/tools/render/glimra-render"

host_programs="ArdourRecall|Lv2EditorInJalv|Lv2EffectInAudacity|Lv2InPipeWireFilterChain|Lv2applyRendersWhatTheVst3Renders"
(cd "$arm64_build" && with_display ctest --output-on-failure -E "$host_programs")

# The render tool of each architecture on its own bundles: this machine's
# from the test build (built here if it is not there yet).
native="$root/build/test"
if [ ! -x "$native/tools/render/glimra-render" ]; then
    configure "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_BENCHMARKS=ON
    build_targets -C "$native" glimra-render Glimra_VST3 Glimra_LV2
fi
native_artefacts="$native/Glimra_artefacts/RelWithDebInfo"

echo "glimra-render and the bundles, arm64 (emulated) against amd64:"
with_display python3 "$root/tests/arch/same_sound.py" render \
    "$native/tools/render/glimra-render" "$native_artefacts/VST3/QEL GLIMRA.vst3" "$native_artefacts/LV2/qel-glimra.lv2" \
    "$arm64_build/emulated/glimra-render" "$vst3" "$lv2"
