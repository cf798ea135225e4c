#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, installs it into ~/.vst3 and renders
# the demo through the installed bundle into out/demo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

build="$root/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" Glimra_VST3 glimra-render

bundle="$build/Glimra_artefacts/Release/VST3/QEL GLIMRA.vst3"
target="$HOME/.vst3/QEL GLIMRA.vst3"
mkdir -p "$HOME/.vst3"

# Replace the installed bundle in one step, so a host never sees half of it.
staging="$HOME/.vst3/.QEL GLIMRA.vst3.installing"
rm -rf "$staging"
cp -R "$bundle" "$staging"
rm -rf "$target"
mv "$staging" "$target"

echo "Installed: $target"
echo

# The main job: audio through the installed plug-in, loaded as a DAW loads it.
with_display "$build/tools/render/glimra-render" --demo "$root/out/demo"
