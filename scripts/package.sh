#!/usr/bin/env bash
# Builds the Debian package qel-glimra_<version>_<arch>.deb into out/ with CPack,
# checks it with lintian and tests what it holds: unpacked with dpkg-deb -x,
# both bundles load from the unpacked tree through the packaged glimra-render,
# and lilv's tools find the LV2 there.
#
# `scripts/package.sh --arch arm64` builds qel-glimra_<version>_arm64.deb from
# the cross build (build/arm64) the same way: its dependencies are found by
# dpkg-shlibdeps in the arm64 libraries' own records, and the unpacked
# package's tool runs under qemu-user.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

read_arch "$@"
if [ ${#rest[@]} -gt 0 ]; then
    echo "usage: scripts/package.sh [--arch arm64]" >&2
    exit 2
fi

if [ "$arch" = arm64 ]; then
    "$root/scripts/setup.sh" --arch arm64
else
    "$root/scripts/setup.sh"
fi

# The package's checks: lintian, and lilv's tools to find the unpacked LV2.
if ! command -v lintian >/dev/null 2>&1 || ! command -v lv2info >/dev/null 2>&1; then
    echo "package: installing lintian and lilv-utils"
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq --no-install-recommends lintian lilv-utils; \
    else sudo apt-get install -y -qq --no-install-recommends lintian lilv-utils; fi
fi

run_tool=()
if [ "$arch" = arm64 ]; then
    build="$arm64_build"
    arm64_configure -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
    build_targets -C "$build" Glimra_VST3 Glimra_LV2 glimra-render GlimraPackageDocs
    # dpkg-shlibdeps reads the arm64 libraries' shlibs and symbols files with
    # the arm64 objdump when told the package's architecture.
    export DEB_HOST_ARCH=arm64
    run_tool=("${arm64_emulator[@]}")
else
    build="$root/build/release"
    configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
    ninja -C "$build"
fi

mkdir -p "$root/out"
rm -f "$build"/package/qel-glimra_*.deb
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
deb=$(ls -t "$build"/package/qel-glimra_*.deb | head -n 1)
cp "$deb" "$root/out/"
deb="$root/out/$(basename "$deb")"
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo
dpkg-deb --contents "$deb" | awk '{ $1=$2=$3=$4=$5=""; print substr($0, 6) }'
echo

echo "lintian:"
lintian --info "$deb" || { echo "package: lintian found errors" >&2; exit 1; }
echo "(end of lintian)"
echo

# Load both bundles from the unpacked tree, as installed.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
render="$unpacked/usr/bin/glimra-render"

# An empty home, so the packaged glimra-render picks the packaged VST3 and
# nothing from ~/.lv2 hides the packaged LV2.
export HOME="$unpacked/home"
mkdir -p "$HOME"

if [ "$arch" = arm64 ]; then
    check_aarch64 "$render" "$unpacked/usr/lib/vst3/QEL GLIMRA.vst3/Contents/aarch64-linux/QEL GLIMRA.so" \
        "$unpacked/usr/lib/lv2/qel-glimra.lv2/glimra_dsp.so" "$unpacked/usr/lib/lv2/qel-glimra.lv2/glimra_ui.so"
    dpkg-deb --field "$deb" Architecture | grep -qx arm64
    echo "Every program and module in the package is AArch64; Architecture: arm64."
fi

with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --list | head -n 3
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --list | head -n 1
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --demo "$unpacked/demo" >/dev/null
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-lv2.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-lv2.wav"
echo "The packaged VST3 and LV2 render the demo identically (Air)."
LV2_PATH="$unpacked/usr/lib/lv2" lv2ls
LV2_PATH="$unpacked/usr/lib/lv2" lv2info https://qel.audio/plugins/glimra | grep -A6 "Presets:"
