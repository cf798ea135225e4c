#!/usr/bin/env bash
# Installs the package and the portable archive in minimal Debian 12 and 13
# systems made with debootstrap, and renders through what they installed:
#
#   scripts/check-install.sh [--arch arm64] [--deb FILE] [--tarball FILE] [RELEASE...]
#
# RELEASE is bookworm, trixie or both (the default). For each release, in a
# fresh copy of a minimal system each time:
#   - `apt-get install ./qel-glimra_<version>_<arch>.deb`; glimra-render, typed
#     by name in /tmp, renders the demo through the default (packaged) VST3
#     and through /usr/lib/lv2/qel-glimra.lv2 and /usr/lib/clap/QEL GLIMRA.clap; then `apt-get remove` and
#     `apt-get autoremove --purge`, after which /usr, /etc and /opt hold what
#     they held before;
#   - the portable archive, unpacked and installed by an ordinary user with
#     ./install.sh in a system that has only FreeType and Fontconfig added,
#     renders the same way (the LV2 from ~/.lv2, the CLAP from ~/.clap), and ./install.sh
#     --uninstall leaves the home as it was; then the same with
#     ./install.sh --system as root (/usr/local).
# Every render must equal the build's own (build/release, or build/arm64
# under qemu-user) bit for bit. With --arch arm64 the systems are arm64 ones,
# run under qemu-user (see scripts/chroots.sh).
#
# The minimal systems are cached (see scripts/chroots.sh). Needs root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

read_arch "$@"
set -- ${rest[@]+"${rest[@]}"}
deb=""
tarball=""
releases=()
while [ $# -gt 0 ]; do
    case "$1" in
        --deb) deb=$2; shift ;;
        --tarball) tarball=$2; shift ;;
        bookworm|trixie) releases+=("$1") ;;
        *) echo "usage: scripts/check-install.sh [--arch arm64] [--deb FILE] [--tarball FILE] [bookworm] [trixie]" >&2; exit 2 ;;
    esac
    shift
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)

source "$root/scripts/chroots.sh"
work=$chroot_work

version=$(sed -nE 's/^project \(QelGlimra VERSION ([0-9.]+) .*/\1/p' "$root/CMakeLists.txt")
if [ "$arch" = arm64 ]; then machine=aarch64; build="$arm64_build"; run_tool=("${arm64_emulator[@]}")
else machine=x86_64; build="$root/build/release"; run_tool=(); fi
deb=${deb:-$root/out/qel-glimra_${version}_$arch.deb}
tarball=${tarball:-$root/out/qel-glimra-$version-linux-$machine.tar.xz}
for f in "$deb" "$tarball"; do
    [ -f "$f" ] || { echo "check-install: no $f (run scripts/package.sh --arch $arch)" >&2; exit 1; }
done
deb=$(realpath "$deb")
tarball=$(realpath "$tarball")

render="$build/tools/render/glimra-render"
artefacts="$build/Glimra_artefacts/Release"
[ -x "$render" ] || { echo "check-install: no $render (run scripts/package.sh --arch $arch)" >&2; exit 1; }

# The build's own renders, through the build's bundles, with an empty home.
mkdir -p "$work/reference/home"
reference_render()
{
    HOME="$work/reference/home" ${run_tool[@]+"${run_tool[@]}"} "$render" "$@" >/dev/null
}
reference_render --plugin "$artefacts/VST3/QEL GLIMRA.vst3" --demo "$work/reference/demo"
input="$work/reference/demo/input.wav"
reference_render --plugin "$artefacts/LV2/qel-glimra.lv2" --preset Air "$input" "$work/reference/air-lv2.wav"
cmp "$work/reference/demo/air.wav" "$work/reference/air-lv2.wav"
reference_render --plugin "$artefacts/CLAP/QEL GLIMRA.clap" --preset Air "$input" "$work/reference/air-clap.wav"
cmp "$work/reference/demo/air.wav" "$work/reference/air-clap.wav"
reference="$work/reference/demo/air.wav"

# What /usr, /etc and /opt hold, to compare before installing and after removing.
snapshot()
{
    (cd "$1" && find usr etc opt -xdev \( -path etc/ld.so.cache -o -path etc/resolv.conf \) -prune -o -print | LC_ALL=C sort)
}

# Renders the input in the system's /tmp with glimra-render typed by name,
# through the default VST3 and the LV2 and CLAP given, and compares each with
# the build's.
render_and_compare()
{
    local dir=$1 runner=$2 lv2=$3 clap=$4 label=$5
    cp "$input" "$dir/tmp/input.wav"
    chmod 644 "$dir/tmp/input.wav"
    chmod 1777 "$dir/tmp"
    "$runner" "$dir" "cd /tmp && glimra-render --preset Air input.wav out-vst3.wav >/dev/null && \
        glimra-render --plugin '$lv2' --preset Air input.wav out-lv2.wav >/dev/null && \
        glimra-render --plugin '$clap' --preset Air input.wav out-clap.wav >/dev/null"
    cmp "$reference" "$dir/tmp/out-vst3.wav"
    cmp "$reference" "$dir/tmp/out-lv2.wav"
    cmp "$reference" "$dir/tmp/out-clap.wav"
    echo "  $label: the VST3, the LV2 and the CLAP render the build's bytes"
    rm -f "$dir/tmp/out-vst3.wav" "$dir/tmp/out-lv2.wav" "$dir/tmp/out-clap.wav"
}

check_package()
{
    local release=$1
    local dir
    fresh_system "$release" "$arch" "$release-package"
    dir=$system
    snapshot "$dir" > "$work/before"
    cp "$deb" "$dir/tmp/"
    as_root_shell "$dir" "cd /tmp && apt-get install -y --no-install-recommends ./$(basename "$deb")" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log" >&2; return 1; }
    rm -f "$dir/tmp/$(basename "$deb")"
    echo "  apt-get install ./$(basename "$deb"): installed with $(in_system "$dir" dpkg-query -W -f '${Depends}' qel-glimra)"
    render_and_compare "$dir" as_root_shell /usr/lib/lv2/qel-glimra.lv2 "/usr/lib/clap/QEL GLIMRA.clap" "package, glimra-render from /tmp as root"
    in_system "$dir" apt-get remove -y -qq qel-glimra >/dev/null
    in_system "$dir" apt-get autoremove --purge -y -qq >/dev/null
    snapshot "$dir" > "$work/after"
    if ! diff "$work/before" "$work/after"; then
        echo "check-install: removing the package left the system changed ($release)" >&2
        return 1
    fi
    echo "  apt-get remove qel-glimra and autoremove: /usr, /etc and /opt as before"
    release_system "$dir"
}

check_tarball()
{
    local release=$1
    local dir name
    name=$(basename "$tarball" .tar.xz)
    fresh_system "$release" "$arch" "$release-tarball"
    dir=$system
    # Only what the archive asks of a system beyond glibc and GCC's runtime.
    in_system "$dir" apt-get install -y -qq --no-install-recommends libfreetype6 libfontconfig1 >/dev/null
    in_system "$dir" useradd -m tester
    tar -C "$dir/tmp" -xJf "$tarball"
    chown -R "$(in_system "$dir" id -u tester):$(in_system "$dir" id -g tester)" "$dir/tmp/$name"
    (cd "$dir" && find home/tester | LC_ALL=C sort) > "$work/home-before"

    as_user "$dir" "cd /tmp/$name && ./install.sh >/dev/null"
    render_and_compare "$dir" as_user /home/tester/.lv2/qel-glimra.lv2 "/home/tester/.clap/QEL GLIMRA.clap" "portable archive as a user"
    as_user "$dir" "/tmp/$name/install.sh --uninstall >/dev/null"
    (cd "$dir" && find home/tester | LC_ALL=C sort) > "$work/home-after"
    if ! diff "$work/home-before" "$work/home-after"; then
        echo "check-install: install.sh --uninstall left the home changed ($release)" >&2
        return 1
    fi
    echo "  install.sh --uninstall: the home as before"

    snapshot "$dir" > "$work/before"
    as_root_shell "$dir" "cd /tmp/$name && ./install.sh --system >/dev/null"
    render_and_compare "$dir" as_user /usr/local/lib/lv2/qel-glimra.lv2 "/usr/local/lib/clap/QEL GLIMRA.clap" "portable archive with --system, rendered by a user"
    as_root_shell "$dir" "/tmp/$name/install.sh --system --uninstall >/dev/null"
    snapshot "$dir" > "$work/after"
    if ! diff "$work/before" "$work/after"; then
        echo "check-install: install.sh --system --uninstall left the system changed ($release)" >&2
        return 1
    fi
    echo "  install.sh --system --uninstall: /usr, /etc and /opt as before"
    release_system "$dir"
}

for release in "${releases[@]}"; do
    echo "Debian $release ($arch):"
    start=$SECONDS
    check_package "$release"
    check_tarball "$release"
    echo "  ($((SECONDS - start)) s)"
done
echo "Installed, rendered and removed cleanly on: ${releases[*]} ($arch)"
