#!/usr/bin/env bash
# Sets up, builds and runs every test: the in-process suite, the tests of the
# built VST3 bundle loaded through a host, and the in-process suite again
# under AddressSanitizer and under ThreadSanitizer (skip those with
# GLIMRA_SKIP_ASAN=1 and GLIMRA_SKIP_TSAN=1). `scripts/test.sh --tsan` runs
# only the ThreadSanitizer configuration.
#
# `scripts/test.sh --arch arm64` cross-builds for 64-bit ARM (build/arm64) and
# runs under qemu-user every test that can run there: the in-process suite
# (the editor's pictures under Xvfb, whose server stays this machine's), the
# bundle suite, the render tool's tests, the engine's and the LV2 module's
# tests; then tests/arch/same_sound.py compares renders of both architectures.
# Left out: what needs a host program of this machine's architecture to load
# an arm64 module (Ardour, jalv, Audacity, PipeWire, lv2apply) and the
# sanitizer builds. `scripts/test.sh --arch arm64 --engine` runs only the
# parts without JUCE and without a display (CI runs that).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

read_arch "$@"
set -- ${rest[@]+"${rest[@]}"}

if [ "$arch" = arm64 ]; then
    exec "$root/scripts/test-arm64.sh" "$@"
fi

"$root/scripts/setup.sh" --for-tests

# The code's format first: it takes a second.
"$root/scripts/check-format.sh"

# A sanitized build of the in-process suite in a tree of its own. Unoptimised
# and without debug information it compiles fastest (JUCE is most of it), and
# the sanitizers' reports still name every function. The RelWithDebInfo type
# with its flags replaced: JUCE's recommended flags add -O3 to a Release build,
# which made this build take 14 minutes instead of 4 here.
sanitized_suite()
{
    local dir=$1 sanitizer=$2
    configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O0 -DNDEBUG" -DGLIMRA_SANITIZE="$sanitizer" \
        -DGLIMRA_BUILD_BENCHMARKS=OFF
    ninja -C "$dir" GlimraTests
}

# The audio, message and host threads under ThreadSanitizer. Reports from
# inside JUCE that are not ours are suppressed, each with its reason, in
# tests/tsan.supp.
thread_sanitizer_run()
{
    sanitized_suite "$root/build/tsan" thread
    echo "ThreadSanitizer run:"
    (cd "$root/build/tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
        with_display ./tests/GlimraTests --gtest_brief=1)
}

if [ "${1:-}" = "--tsan" ]; then
    thread_sanitizer_run
    exit 0
fi

build="$root/build/test"
configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_BENCHMARKS=ON
ninja -C "$build"

# The tests leave the editor's pictures in build/test/snapshots.
(cd "$build" && with_display ctest --output-on-failure)

if [ "${GLIMRA_SKIP_ASAN:-0}" != "1" ]; then
    sanitized_suite "$root/build/asan" address
    echo "AddressSanitizer run:"
    (cd "$root/build/asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        with_display ./tests/GlimraTests --gtest_brief=1)
fi

if [ "${GLIMRA_SKIP_TSAN:-0}" != "1" ]; then
    thread_sanitizer_run
fi
