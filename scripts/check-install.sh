#!/usr/bin/env bash
# Installs the package and the portable archive in minimal Debian 12 and 13
# systems made with debootstrap, and renders through what they installed:
#
#   scripts/check-install.sh [--deb FILE] [--tarball FILE] [RELEASE...]
#
# RELEASE is bookworm, trixie or both (the default). For each release, in a
# fresh copy of a minimal system each time:
#   - `apt-get install ./qel-glimra_<version>_amd64.deb`; glimra-render, typed
#     by name in /tmp, renders the demo through the default (packaged) VST3
#     and through /usr/lib/lv2/qel-glimra.lv2; then `apt-get remove` and
#     `apt-get autoremove --purge`, after which /usr, /etc and /opt hold what
#     they held before;
#   - the portable archive, unpacked and installed by an ordinary user with
#     ./install.sh in a system that has only FreeType and Fontconfig added,
#     renders the same way (the LV2 from ~/.lv2), and ./install.sh
#     --uninstall leaves the home as it was; then the same with
#     ./install.sh --system as root (/usr/local).
# Every render must equal the build's own (build/release) bit for bit.
#
# The minimal systems are cached as tarballs in ~/.cache/glimra-chroots (or
# $GLIMRA_CHROOT_CACHE), made once from the mirror this machine's apt
# sources name. Needs root (debootstrap, chroot, mounting /proc and /dev in
# the copies; every mount is undone on exit, failure included).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

deb=""
tarball=""
releases=()
while [ $# -gt 0 ]; do
    case "$1" in
        --deb) deb=$2; shift ;;
        --tarball) tarball=$2; shift ;;
        bookworm|trixie) releases+=("$1") ;;
        *) echo "usage: scripts/check-install.sh [--deb FILE] [--tarball FILE] [bookworm] [trixie]" >&2; exit 2 ;;
    esac
    shift
done
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie)

if [ "$(id -u)" -ne 0 ]; then
    echo "check-install: needs root (debootstrap, chroot, mount)" >&2
    exit 1
fi

version=$(sed -nE 's/^project \(QelGlimra VERSION ([0-9.]+) .*/\1/p' "$root/CMakeLists.txt")
deb=${deb:-$root/out/qel-glimra_${version}_amd64.deb}
tarball=${tarball:-$root/out/qel-glimra-$version-linux-x86_64.tar.xz}
for f in "$deb" "$tarball"; do
    [ -f "$f" ] || { echo "check-install: no $f (run scripts/package.sh)" >&2; exit 1; }
done
deb=$(realpath "$deb")
tarball=$(realpath "$tarball")

build="$root/build/release"
render="$build/tools/render/glimra-render"
artefacts="$build/Glimra_artefacts/Release"
[ -x "$render" ] || { echo "check-install: no $render (run scripts/package.sh)" >&2; exit 1; }

for tool in debootstrap xz; do
    command -v "$tool" >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends debootstrap xz-utils
done

# The mirror this machine's own apt sources name.
mirror=$(sed -nE 's/^[[:space:]]*URIs:[[:space:]]*(https?:[^ ]*).*/\1/p; s/^[[:space:]]*deb[[:space:]]+(\[[^]]*\][[:space:]]+)?(https?:[^ ]*).*/\2/p' \
             /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null | grep -v -- '-security' | head -n 1 || true)
[ -n "$mirror" ] || { echo "check-install: no Debian mirror in the apt sources" >&2; exit 1; }

cache=${GLIMRA_CHROOT_CACHE:-$HOME/.cache/glimra-chroots}
work=$(mktemp -d /tmp/glimra-check-install.XXXXXX)
mounts=()
cleanup()
{
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    mounts=()
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

# The build's own renders, through the build's bundles, with an empty home.
mkdir -p "$work/reference/home"
HOME="$work/reference/home" "$render" --plugin "$artefacts/VST3/QEL GLIMRA.vst3" --demo "$work/reference/demo" >/dev/null
input="$work/reference/demo/input.wav"
HOME="$work/reference/home" "$render" --plugin "$artefacts/LV2/qel-glimra.lv2" --preset Air "$input" "$work/reference/air-lv2.wav" >/dev/null
cmp "$work/reference/demo/air.wav" "$work/reference/air-lv2.wav"
reference="$work/reference/demo/air.wav"

# A minimal system of the release, made once and kept as a tarball.
base_tarball()
{
    local release=$1
    local saved="$cache/$release-amd64.tar"
    if [ ! -f "$saved" ]; then
        echo "check-install: making a minimal $release system (once; cached in $cache)" >&2
        mkdir -p "$cache"
        local fresh="$work/debootstrap-$release"
        debootstrap --variant=minbase --arch=amd64 "$release" "$fresh" "$mirror" >"$work/debootstrap-$release.log" 2>&1 \
            || { tail -n 20 "$work/debootstrap-$release.log" >&2; return 1; }
        tar -C "$fresh" --numeric-owner -cf "$saved.partial" .
        mv "$saved.partial" "$saved"
        rm -rf --one-file-system "$fresh"
    fi
    echo "$saved"
}

# A fresh copy of the release's minimal system, with /proc and /dev, in
# $system (not printed: the mounts must be recorded in this shell, not a subshell).
fresh_system()
{
    local release=$1 name=$2
    local dir="$work/$name"
    local saved
    saved=$(base_tarball "$release")
    system=$dir
    mkdir -p "$dir"
    tar -C "$dir" --numeric-owner -xf "$saved"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    # dpkg's terminal log wants /dev/pts, which is not mounted here.
    echo 'Dpkg::Use-Pty "0";' > "$dir/etc/apt/apt.conf.d/90glimra-check"
    mount -t proc proc "$dir/proc"
    mounts+=("$dir/proc")
    mount --bind /dev "$dir/dev"
    mounts+=("$dir/dev")
    in_system "$dir" apt-get update -qq
}

release_system()
{
    local dir=$1
    umount "$dir/dev" "$dir/proc"
    mounts=("${mounts[@]:0:${#mounts[@]}-2}")
    rm -rf --one-file-system "$dir"
}

in_system()
{
    local dir=$1; shift
    chroot "$dir" env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root LC_ALL=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

as_root_shell()
{
    local dir=$1; shift
    in_system "$dir" sh -c "$*"
}

as_user()
{
    local dir=$1; shift
    chroot --userspec=tester:tester "$dir" env -i HOME=/home/tester LC_ALL=C.UTF-8 \
        PATH=/home/tester/.local/bin:/usr/local/bin:/usr/bin:/bin sh -c "$*"
}

# What /usr, /etc and /opt hold, to compare before installing and after removing.
snapshot()
{
    (cd "$1" && find usr etc opt -xdev \( -path etc/ld.so.cache -o -path etc/resolv.conf \) -prune -o -print | LC_ALL=C sort)
}

# Renders the input in the system's /tmp with glimra-render typed by name,
# through the default VST3 and the LV2 given, and compares each with the build's.
render_and_compare()
{
    local dir=$1 runner=$2 lv2=$3 label=$4
    cp "$input" "$dir/tmp/input.wav"
    chmod 644 "$dir/tmp/input.wav"
    chmod 1777 "$dir/tmp"
    "$runner" "$dir" "cd /tmp && glimra-render --preset Air input.wav out-vst3.wav >/dev/null && \
        glimra-render --plugin '$lv2' --preset Air input.wav out-lv2.wav >/dev/null"
    cmp "$reference" "$dir/tmp/out-vst3.wav"
    cmp "$reference" "$dir/tmp/out-lv2.wav"
    echo "  $label: the VST3 and the LV2 render the build's bytes"
    rm -f "$dir/tmp/out-vst3.wav" "$dir/tmp/out-lv2.wav"
}

check_package()
{
    local release=$1
    local dir
    fresh_system "$release" "$release-package"
    dir=$system
    snapshot "$dir" > "$work/before"
    cp "$deb" "$dir/tmp/"
    as_root_shell "$dir" "cd /tmp && apt-get install -y --no-install-recommends ./$(basename "$deb")" >"$work/apt.log" 2>&1 \
        || { cat "$work/apt.log" >&2; return 1; }
    rm -f "$dir/tmp/$(basename "$deb")"
    echo "  apt-get install ./$(basename "$deb"): installed with $(in_system "$dir" dpkg-query -W -f '${Depends}' qel-glimra)"
    render_and_compare "$dir" as_root_shell /usr/lib/lv2/qel-glimra.lv2 "package, glimra-render from /tmp as root"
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
    fresh_system "$release" "$release-tarball"
    dir=$system
    # Only what the archive asks of a system beyond glibc and GCC's runtime.
    in_system "$dir" apt-get install -y -qq --no-install-recommends libfreetype6 libfontconfig1 >/dev/null
    in_system "$dir" useradd -m tester
    tar -C "$dir/tmp" -xJf "$tarball"
    chown -R "$(in_system "$dir" id -u tester):$(in_system "$dir" id -g tester)" "$dir/tmp/$name"
    (cd "$dir" && find home/tester | LC_ALL=C sort) > "$work/home-before"

    as_user "$dir" "cd /tmp/$name && ./install.sh >/dev/null"
    render_and_compare "$dir" as_user /home/tester/.lv2/qel-glimra.lv2 "portable archive as a user"
    as_user "$dir" "/tmp/$name/install.sh --uninstall >/dev/null"
    (cd "$dir" && find home/tester | LC_ALL=C sort) > "$work/home-after"
    if ! diff "$work/home-before" "$work/home-after"; then
        echo "check-install: install.sh --uninstall left the home changed ($release)" >&2
        return 1
    fi
    echo "  install.sh --uninstall: the home as before"

    snapshot "$dir" > "$work/before"
    as_root_shell "$dir" "cd /tmp/$name && ./install.sh --system >/dev/null"
    render_and_compare "$dir" as_user /usr/local/lib/lv2/qel-glimra.lv2 "portable archive with --system, rendered by a user"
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
    echo "Debian $release:"
    start=$SECONDS
    check_package "$release"
    check_tarball "$release"
    echo "  ($((SECONDS - start)) s)"
done
echo "Installed, rendered and removed cleanly on: ${releases[*]}"
