#!/usr/bin/env bash
# Runs a plug-in in Qtractor 1.5 (Debian 13's), in a minimal Debian 13 system
# made with debootstrap, as tests/hosts/qtractor_session.py drives it:
#
#   scripts/qtractor-check.sh [--scale N] [PLUGIN]
#
# PLUGIN is the LV2's URI (the default: the built bundle in build/test), or
# the path to a .clap or .vst3 file or folder. The session, pictures and
# Qtractor's output go to build/qtractor-check/. Qtractor 1.5 needs glibc 2.38,
# newer than this project's Debian 12, hence the separate system; its
# packages are downloaded once and kept with the system in the chroot cache
# (see scripts/chroots.sh). Opt-in, not part of scripts/test.sh: the first run
# downloads about 300 MB. Needs root; every mount made is undone on exit.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

scale=1
plugin=""
while [ $# -gt 0 ]; do
    case "$1" in
        --scale) scale=${2:?--scale wants a number}; shift ;;
        --scale=*) scale=${1#--scale=} ;;
        -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) [ -z "$plugin" ] || { echo "qtractor-check: one plug-in at a time" >&2; exit 2; }; plugin=$1 ;;
    esac
    shift
done

source "$root/scripts/chroots.sh"

out="$root/build/qtractor-check"
lv2_bundle="$root/build/test/Glimra_artefacts/RelWithDebInfo/LV2/qel-glimra.lv2"
if [ -z "$plugin" ]; then
    plugin=$(sed -nE 's/^set \(GLIMRA_LV2_URI "([^"]+)"\)/\1/p' "$root/CMakeLists.txt")
    [ -d "$lv2_bundle" ] || { echo "qtractor-check: no $lv2_bundle (build the Glimra_LV2 target in build/test)" >&2; exit 1; }
elif [ -e "$plugin" ]; then
    plugin=$(realpath "$plugin")
fi

# Debian 13 with Qtractor and what the harness runs, made once and kept.
packages=(qtractor jackd2 xvfb xauth x11-utils x11-apps xdotool python3 libasound2t64)
prepared="$chroot_cache/trixie-amd64-qtractor.tar"
if [ ! -f "$prepared" ]; then
    echo "qtractor-check: installing Qtractor in a minimal Debian 13 system (once; cached in $chroot_cache)" >&2
    fresh_system trixie amd64 qtractor-prepare
    in_system "$system" apt-get install -y -qq --no-install-recommends "${packages[@]}" >"$chroot_work/apt.log" 2>&1 \
        || { tail -n 30 "$chroot_work/apt.log" >&2; exit 1; }
    in_system "$system" apt-get clean
    umount "$system/dev" "$system/proc"
    chroot_mounts=("${chroot_mounts[@]:0:${#chroot_mounts[@]}-2}")
    tar -C "$system" --numeric-owner -cf "$prepared.partial" .
    mv "$prepared.partial" "$prepared"
    rm -rf --one-file-system "$system"
fi

dir="$chroot_work/qtractor"
mkdir -p "$dir"
tar -C "$dir" --numeric-owner -xf "$prepared"
mount -t proc proc "$dir/proc"
chroot_mounts+=("$dir/proc")
mount --bind /dev "$dir/dev"
chroot_mounts+=("$dir/dev")
# JACK's shared memory, private to the system (the bind of /dev does not
# bring the machine's /dev/shm along).
mount -t tmpfs tmpfs "$dir/dev/shm"
chroot_mounts+=("$dir/dev/shm")

# The harness, the sequencer's stand-in (built here: the system has no
# compiler) and the plug-in, copied in.
mkdir -p "$dir/check/lv2"
cp "$root/tests/hosts/qtractor_session.py" "$dir/check/"
cc -shared -fPIC -O2 -o "$dir/check/seq_standin.so" "$root/tests/hosts/qtractor/seq_standin.c"
args=()
if [ -e "$plugin" ]; then
    cp -r "$plugin" "$dir/check/"
    args+=("/check/$(basename "$plugin")")
else
    cp -r "$lv2_bundle" "$dir/check/lv2/"
    args+=(--glimra --lv2-path /check/lv2 "$plugin")
fi

status=0
in_system "$dir" python3 /check/qtractor_session.py --scan --standin /check/seq_standin.so --scale "$scale" \
    --out /check/out "${args[@]}" || status=$?
rm -rf "$out"
mkdir -p "$out"
cp -r "$dir/check/out/." "$out/" 2>/dev/null || true
echo "qtractor-check: pictures and logs in $out"
exit $status
