#!/usr/bin/env bash
# Builds a libFuzzer target with clang (AddressSanitizer, UBSan) and runs it
# for the given number of seconds (default 300) on build/fuzz/corpus-TARGET:
#   scripts/fuzz.sh state [seconds]   the plug-in's state restore
#   scripts/fuzz.sh lv2-state [seconds]   the LV2's restore, through its descriptor
#   scripts/fuzz.sh input [seconds]   the render tool's WAV, AIFF and FLAC reading (5 s and
#                                     32 MB at most an input)
#   scripts/fuzz.sh clap-state [seconds]   the CLAP's state load, through its entry
#   scripts/fuzz.sh render-state [seconds]   the render tool's checks of --state files, VST3
#                                     and LV2 (5 s and 32 MB at most an input)
# An empty corpus folder is seeded by the target itself.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

case "${1:-}" in
    state) target=GlimraStateFuzzer ;;
    lv2-state) target=GlimraLv2StateFuzzer ;;
    input) target=GlimraRenderInputFuzzer ;;
    render-state) target=GlimraRenderStateFuzzer ;;
    clap-state) target=GlimraClapStateFuzzer ;;
    *) echo "usage: scripts/fuzz.sh state|lv2-state|clap-state|input|render-state [seconds]" >&2; exit 2 ;;
esac
seconds=${2:-300}

"$root/scripts/setup.sh" --for-tests

build="$root/build/fuzz"
configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=address,fuzzer-no-link \
    -DGLIMRA_BUILD_TOOLS=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" "$target"

corpus="$build/corpus-$1"
mkdir -p "$corpus"
cd "$build"

# A hang or a blow-up is a finding: each input gets a few seconds, and the
# reader of audio files (which keeps a few hundred kilobytes whatever a file
# declares) no allocation over 32 MB and a ceiling on the whole process.
# AddressSanitizer's quarantine is kept small there, so the process's size
# says what the reader holds rather than what freed blocks wait in.
limits=(-timeout=25 -rss_limit_mb=2048)
asan=""
if [ "$1" = input ] || [ "$1" = render-state ]; then
    limits=(-timeout=5 -rss_limit_mb=256 -malloc_limit_mb=32)
    asan=quarantine_size_mb=8
fi
ASAN_OPTIONS="$asan" UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "./tests/fuzz/$target" \
    -max_total_time="$seconds" "${limits[@]}" "$corpus"
