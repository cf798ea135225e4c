#!/usr/bin/env bash
# Sets up, builds and runs every test: the in-process suite, the tests of the
# built VST3 bundle loaded through a host, and the in-process suite again
# under AddressSanitizer (skip that with GLIMRA_SKIP_ASAN=1).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

build="$root/build/test"
configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLIMRA_BUILD_BENCHMARKS=ON
ninja -C "$build"

# The tests leave the editor's pictures in build/test/snapshots.
(cd "$build" && with_display ctest --output-on-failure)

if [ "${GLIMRA_SKIP_ASAN:-0}" != "1" ]; then
    asan="$root/build/asan"
    # -O1 keeps the sanitized build quick to compile and still readable in a report.
    configure "$asan" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
        -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DGLIMRA_SANITIZE=address \
        -DGLIMRA_BUILD_BENCHMARKS=OFF -DGLIMRA_BUILD_TOOLS=OFF
    ninja -C "$asan" GlimraTests
    echo "AddressSanitizer run:"
    (cd "$asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        with_display ./tests/GlimraTests --gtest_brief=1)
fi
