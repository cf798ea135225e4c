#!/usr/bin/env bash
# Sets up, builds and runs every test: the in-process suite, the tests of the
# built VST3 bundle loaded through a host, and the in-process suite again
# under AddressSanitizer and under ThreadSanitizer (skip those with
# GLIMRA_SKIP_ASAN=1 and GLIMRA_SKIP_TSAN=1). `scripts/test.sh --tsan` runs
# only the ThreadSanitizer configuration.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" --for-tests

# A sanitized build of the in-process suite in a tree of its own. Unoptimised
# and without debug information it compiles fastest (JUCE is most of it), and
# the sanitizers' reports still name every function.
sanitized_suite()
{
    local dir=$1 sanitizer=$2
    configure "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O0 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELEASE="-O0 -DNDEBUG" -DGLIMRA_SANITIZE="$sanitizer" \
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
