#!/usr/bin/env bash
# Sets up, builds the plug-in in Release, installs it into ~/.vst3, ~/.lv2 and ~/.clap, and renders
# the demo through the installed bundle into out/demo.
#
# `scripts/build.sh --arch arm64` cross-builds for 64-bit ARM into build/arm64
# instead (the VST3, the LV2, the CLAP and glimra-render), installs nothing on this
# machine, and renders the demo through the arm64 VST3 under qemu-user into
# out/arm64/demo.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

read_arch "$@"
if [ ${#rest[@]} -gt 0 ]; then
    echo "usage: scripts/build.sh [--arch arm64]" >&2
    exit 2
fi

if [ "$arch" = arm64 ]; then
    "$root/scripts/setup.sh" --arch arm64
    arm64_configure -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
    build_targets -C "$arm64_build" Glimra_VST3 Glimra_LV2 Glimra_CLAP glimra-render

    artefacts="$arm64_build/Glimra_artefacts/Release"
    vst3="$artefacts/VST3/QEL GLIMRA.vst3"
    lv2="$artefacts/LV2/qel-glimra.lv2"
    clap="$artefacts/CLAP/QEL GLIMRA.clap"
    check_aarch64 "$vst3/Contents/aarch64-linux/QEL GLIMRA.so" "$lv2/glimra_dsp.so" "$lv2/glimra_ui.so" "$clap" \
        "$arm64_build/tools/render/glimra-render"
    echo "Built for arm64 (copy these to the ARM machine; nothing is installed here):"
    echo "  $vst3"
    echo "  $lv2"
    echo "  $clap"
    echo "  $arm64_build/tools/render/glimra-render"
    echo

    # The arm64 render tool on the arm64 VST3, emulated; the X server it may
    # open stays this machine's.
    with_display "${arm64_emulator[@]}" "$arm64_build/tools/render/glimra-render" --plugin "$vst3" --demo "$root/out/arm64/demo"
    exit 0
fi

"$root/scripts/setup.sh"

build="$root/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build" Glimra_VST3 Glimra_LV2 Glimra_CLAP glimra-render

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
install_bundle "$artefacts/CLAP/QEL GLIMRA.clap" "$HOME/.clap"
# Earlier builds named the LV2 folder "QEL GLIMRA.lv2"; two bundles with one
# URI would leave hosts to pick either.
rm -rf "$HOME/.lv2/QEL GLIMRA.lv2"
echo

# The main job: audio through the installed plug-in, loaded as a DAW loads it.
with_display "$build/tools/render/glimra-render" --demo "$root/out/demo"
