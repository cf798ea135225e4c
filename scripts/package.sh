#!/usr/bin/env bash
# Builds the Debian package qel-glimra_<version>_<arch>.deb into out/ with CPack,
# checks it with lintian and tests what it holds: unpacked with dpkg-deb -x,
# every binary needs only what tests/binaries/needed_libraries.py allows, both
# bundles load from the unpacked tree through the packaged glimra-render, and
# lilv's tools find the LV2 there.
#
# Beside it, the portable archive for other distributions,
# out/qel-glimra-<version>-linux-<x86_64|aarch64>.tar.xz: the same binaries,
# glimra-render with the two libraries it needs that are not everywhere
# (libebur128, libsoxr, and libsoxr's libgomp) found through its run path,
# install.sh, the manual, README, LICENSE and CHANGELOG.md. It is checked the
# same way, and renders what the package renders.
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

# What building takes, and what the package is checked with.
if [ "$arch" = arm64 ]; then
    "$root/scripts/setup.sh" --for-package --arch arm64
else
    "$root/scripts/setup.sh" --for-package
fi

run_tool=()
if [ "$arch" = arm64 ]; then
    build="$arm64_build"
    arm64_configure -DGLIMRA_BUILD_TESTS=OFF -DGLIMRA_BUILD_BENCHMARKS=OFF
    build_targets -C "$build" Glimra_VST3 Glimra_LV2 Glimra_CLAP glimra-render GlimraPackageDocs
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
# CPack gives a package ldconfig calls (postinst, postrm) when a shared object
# lies one folder below /usr/lib, as the CLAP does in /usr/lib/clap: a plug-in
# is no library of ldconfig's, so the package is rebuilt without those two
# scripts, its files as they were.
repack=$(mktemp -d)
dpkg-deb -R "$deb" "$repack"
rm -f "$repack/DEBIAN/postinst" "$repack/DEBIAN/postrm"
dpkg-deb --root-owner-group --build "$repack" "$deb" >/dev/null
rm -rf "$repack"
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

echo "What the package's binaries need:"
python3 "$root/tests/binaries/needed_libraries.py" "$unpacked/usr/lib/vst3" "$unpacked/usr/lib/lv2" "$unpacked/usr/lib/clap" "$render"
echo "Depends: $(dpkg-deb --field "$deb" Depends)"
echo

# An empty home, so the packaged glimra-render picks the packaged VST3 and
# nothing from ~/.lv2 hides the packaged LV2.
export HOME="$unpacked/home"
mkdir -p "$HOME"

if [ "$arch" = arm64 ]; then
    check_aarch64 "$render" "$unpacked/usr/lib/vst3/QEL GLIMRA.vst3/Contents/aarch64-linux/QEL GLIMRA.so" \
        "$unpacked/usr/lib/lv2/qel-glimra.lv2/glimra_dsp.so" "$unpacked/usr/lib/lv2/qel-glimra.lv2/glimra_ui.so" \
        "$unpacked/usr/lib/clap/QEL GLIMRA.clap"
    dpkg-deb --field "$deb" Architecture | grep -qx arm64
    echo "Every program and module in the package is AArch64; Architecture: arm64."
fi

with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --list | head -n 3
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --list | head -n 1
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --demo "$unpacked/demo" >/dev/null
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --plugin "$unpacked/usr/lib/lv2/qel-glimra.lv2" --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-lv2.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-lv2.wav"
with_display ${run_tool[@]+"${run_tool[@]}"} "$render" --plugin "$unpacked/usr/lib/clap/QEL GLIMRA.clap" --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-clap.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-clap.wav"
echo "The packaged VST3, LV2 and CLAP render the demo identically (Air)."
LV2_PATH="$unpacked/usr/lib/lv2" lv2ls
LV2_PATH="$unpacked/usr/lib/lv2" lv2info https://qel.audio/plugins/glimra | grep -A6 "Presets:"

# The portable archive, made of the package's own binaries.
version=$(dpkg-deb --field "$deb" Version)
if [ "$arch" = arm64 ]; then triplet=aarch64-linux-gnu; machine=aarch64; else triplet=x86_64-linux-gnu; machine=x86_64; fi
name="qel-glimra-$version-linux-$machine"
stage="$unpacked/portable/$name"
mkdir -p "$stage/bin" "$stage/lib/qel-glimra" "$stage/vst3" "$stage/lv2" "$stage/clap" "$stage/man" "$stage/licenses"
cp -R "$unpacked/usr/lib/vst3/QEL GLIMRA.vst3" "$stage/vst3/"
cp -R "$unpacked/usr/lib/lv2/qel-glimra.lv2" "$stage/lv2/"
cp "$unpacked/usr/lib/clap/QEL GLIMRA.clap" "$stage/clap/"
cp "$render" "$stage/bin/"
# The libraries glimra-render needs that other distributions may not have or
# name differently, beside it; everything else it needs is linked in.
carry=(libebur128.so.1 libsoxr.so.0 libgomp.so.1)
[ "$arch" = arm64 ] && carry+=(libsleef.so.3)
for library in "${carry[@]}"; do
    cp -L "/usr/lib/$triplet/$library" "$stage/lib/qel-glimra/"
done
patchelf --set-rpath '$ORIGIN/../lib/qel-glimra' "$stage/bin/glimra-render"
# A run path serves only its own file's needs: libsoxr finds libgomp beside it.
patchelf --set-rpath '$ORIGIN' "$stage/lib/qel-glimra/libsoxr.so.0"
if [ "$arch" = arm64 ]; then
    # The NEON kernel's SLEEF (no static archive in Debian) inside each bundle,
    # found by each module through its run path.
    for module in "$stage/vst3/QEL GLIMRA.vst3/Contents/aarch64-linux/QEL GLIMRA.so" \
                  "$stage/lv2/qel-glimra.lv2/glimra_dsp.so" "$stage/lv2/qel-glimra.lv2/glimra_ui.so"; do
        cp -L "/usr/lib/$triplet/libsleef.so.3" "$(dirname "$module")/"
        patchelf --set-rpath '$ORIGIN' "$module"
    done
    # The CLAP is one file, installed alone (~/.clap, /usr/local/lib/clap): it
    # finds the SLEEF glimra-render carries, from wherever install.sh puts it
    # (~/.local/lib/qel-glimra, /usr/local/lib/qel-glimra) or the unpacked archive.
    patchelf --set-rpath '$ORIGIN/../lib/qel-glimra:$ORIGIN/../.local/lib/qel-glimra:$ORIGIN/../qel-glimra' \
        "$stage/clap/QEL GLIMRA.clap"
fi
cp "$root/docs/glimra-render.1" "$stage/man/"
cp "$root/README.md" "$root/LICENSE" "$root/CHANGELOG.md" "$stage/"
mkdir -p "$stage/docs"
cp "$root"/docs/*.md "$root"/docs/*.png "$stage/docs/"
cp "$root/packaging/install.sh" "$stage/"
chmod 755 "$stage/install.sh"
# The licences of the libraries linked in or carried, as Debian ships them.
carried=(libebur128-1 libsoxr0 libgomp1 libflac12 libvorbis0a libogg0 libfftw3-double3 libpng16-16 libjpeg62-turbo zlib1g)
[ "$arch" = arm64 ] && carried+=(libsleef3)
for package in "${carried[@]}"; do
    cp "/usr/share/doc/$package/copyright" "$stage/licenses/$package"
done

echo "What the portable archive's binaries need:"
python3 "$root/tests/binaries/needed_libraries.py" "$stage"
echo

# The archive's tool renders what the package's renders, through the
# archive's own bundles and libraries.
with_display ${run_tool[@]+"${run_tool[@]}"} "$stage/bin/glimra-render" --plugin "$stage/vst3/QEL GLIMRA.vst3" \
    --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-portable.wav" >/dev/null
with_display ${run_tool[@]+"${run_tool[@]}"} "$stage/bin/glimra-render" --plugin "$stage/lv2/qel-glimra.lv2" \
    --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-portable-lv2.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-portable.wav"
with_display ${run_tool[@]+"${run_tool[@]}"} "$stage/bin/glimra-render" --plugin "$stage/clap/QEL GLIMRA.clap" \
    --preset Air "$unpacked/demo/input.wav" "$unpacked/demo/air-portable-clap.wav" >/dev/null
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-portable-lv2.wav"
cmp "$unpacked/demo/air.wav" "$unpacked/demo/air-portable-clap.wav"
echo "The portable archive's VST3, LV2 and CLAP render the demo as the package's do (Air)."

tarball="$root/out/$name.tar.xz"
# The same bytes for the same files: sorted, owned by root, dated by the changelog.
epoch=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp)
(cd "$unpacked/portable" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" \
    --mode='u+rwX,go+rX,go-w' -cf - "$name" | xz -9 -T1 > "$tarball")
echo "Portable archive: $tarball ($(du -h "$tarball" | cut -f1))"
