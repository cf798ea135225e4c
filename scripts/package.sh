#!/usr/bin/env bash
# Builds the Debian package qel-glimra_<version>_<arch>.deb into out/ with CPack,
# checks it with lintian and tests what it holds: unpacked with dpkg-deb -x,
# both bundles load from the unpacked tree through the packaged glimra-render,
# and lilv's tools find the LV2 there.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh"

# The package's checks: lintian, and lilv's tools to find the unpacked LV2.
if ! command -v lintian >/dev/null 2>&1 || ! command -v lv2info >/dev/null 2>&1; then
    echo "package: installing lintian and lilv-utils"
    if [ "$(id -u)" -eq 0 ]; then apt-get install -y -qq --no-install-recommends lintian lilv-utils; \
    else sudo apt-get install -y -qq --no-install-recommends lintian lilv-utils; fi
fi

build="$root/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_LTO=ON -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
ninja -C "$build"

mkdir -p "$root/out"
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

with_display "$render" --list | head -n 3
with_display "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --list | head -n 1
with_display "$render" --demo "$unpacked/demo" >/dev/null
with_display "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-lv2.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-lv2.wav"
echo "The packaged VST3 and LV2 render the demo identically (Air)."
LV2_PATH="$unpacked/usr/lib/lv2" lv2ls
LV2_PATH="$unpacked/usr/lib/lv2" lv2info https://qel.audio/plugins/glimra | grep -A6 "Presets:"
