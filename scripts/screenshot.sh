#!/usr/bin/env bash
# Redraws docs/editor.png from the real editor (and the spectrum picture of the
# "Air" preset from the demo, when scripts/build.sh has made it).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

build="$root/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" glimra-snapshot

mkdir -p "$root/docs"
with_display "$build/tools/snapshot/glimra-snapshot" "$root/docs/editor.png"

if [ -f "$root/out/demo/air.png" ]; then
    cp "$root/out/demo/air.png" "$root/docs/air-added-band.png"
    echo "$root/docs/air-added-band.png"
fi
