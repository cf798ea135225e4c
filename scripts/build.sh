#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, installs it into ~/.vst3 and ~/.lv2, and renders
# the demo through the installed bundle into out/demo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

build="$root/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" Glimra_VST3 Glimra_LV2 glimra-render

# Replaces an installed bundle in one step, so a host never sees half of it.
install_bundle()
{
    local bundle=$1 folder=$2
    local name
    name=$(basename "$bundle")
    mkdir -p "$folder"
    # Staged beside the folder, not in it, where a host scanning it could meet half a bundle.
    local staging
    staging="$(dirname "$folder")/.$name.installing"
    rm -rf "$staging"
    cp -R "$bundle" "$staging"
    rm -rf "${folder:?}/$name"
    mv "$staging" "$folder/$name"
    echo "Installed: $folder/$name"
}

artefacts="$build/Glimra_artefacts/Release"
install_bundle "$artefacts/VST3/QEL GLIMRA.vst3" "$HOME/.vst3"
install_bundle "$artefacts/LV2/qel-glimra.lv2" "$HOME/.lv2"
# Earlier builds named the LV2 folder "QEL GLIMRA.lv2"; two bundles with one
# URI would leave hosts to pick either.
rm -rf "$HOME/.lv2/QEL GLIMRA.lv2"
echo

# The main job: audio through the installed plug-in, loaded as a DAW loads it.
with_display "$build/tools/render/glimra-render" --demo "$root/out/demo"
