#!/usr/bin/env bash
# Builds the state-restore fuzzer with clang (AddressSanitizer and libFuzzer)
# and runs it for the given number of seconds (default 300) on build/fuzz/corpus.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"
seconds=${1:-300}

build="$root/build/fuzz"
configure "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DGLIMRA_FUZZ=ON -DGLIMRA_SANITIZE=address,fuzzer-no-link \
    -DGLIMRA_BUILD_TOOLS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" GlimraStateFuzzer

mkdir -p "$build/corpus"
cd "$build"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./tests/fuzz/GlimraStateFuzzer -max_total_time="$seconds" -timeout=2 -rss_limit_mb=2048 corpus
