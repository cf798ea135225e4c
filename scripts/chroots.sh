# Minimal Debian systems for the install and build checks, sourced after
# common.sh by scripts/check-install.sh and scripts/check-fresh-build.sh.
#
# Each release and architecture is made once with debootstrap from the mirror
# this machine's apt sources name and kept as a tarball in
# ~/.cache/glimra-chroots (or $GLIMRA_CHROOT_CACHE); every check gets a fresh
# copy. arm64 systems run under qemu-user through binfmt_misc, registered
# here when it is not already and unregistered on exit. Needs root. Every
# mount made here is undone on exit, failure included.

chroot_cache=${GLIMRA_CHROOT_CACHE:-$HOME/.cache/glimra-chroots}
chroot_work=$(mktemp -d /tmp/glimra-chroots.XXXXXX)
chroot_mounts=()
chroot_undo=()

chroot_cleanup()
{
    local i
    for ((i = ${#chroot_mounts[@]} - 1; i >= 0; i--)); do
        umount "${chroot_mounts[i]}" 2>/dev/null || umount -l "${chroot_mounts[i]}" 2>/dev/null || true
    done
    chroot_mounts=()
    for ((i = ${#chroot_undo[@]} - 1; i >= 0; i--)); do
        eval "${chroot_undo[i]}" 2>/dev/null || true
    done
    chroot_undo=()
    rm -rf --one-file-system "$chroot_work"
}
trap chroot_cleanup EXIT

if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0"): needs root (debootstrap, chroot, mount)" >&2
    exit 1
fi
for tool in debootstrap xz; do
    command -v "$tool" >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends debootstrap xz-utils
done

chroot_mirror=$(debian_mirror) || { echo "$(basename "$0"): no Debian mirror in the apt sources" >&2; exit 1; }

# Lets this machine run arm64 programs inside a chroot: qemu-user-static's
# binfmt_misc entry, with the interpreter opened at registration (flag F), so
# it works inside the chroot without a copy of the emulator there.
chroot_enable_arm64()
{
    command -v qemu-aarch64-static >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends qemu-user-static
    local binfmt=/proc/sys/fs/binfmt_misc
    if [ ! -f "$binfmt/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt"
        chroot_undo+=("umount $binfmt")
    fi
    if [ ! -f "$binfmt/qemu-aarch64" ]; then
        cat /usr/lib/binfmt.d/qemu-aarch64.conf > "$binfmt/register"
        chroot_undo+=("echo -1 > $binfmt/qemu-aarch64")
    fi
    grep -qx enabled "$binfmt/qemu-aarch64" || { echo "$(basename "$0"): qemu-aarch64 is registered but disabled" >&2; return 1; }
}

# Prints the cached tarball of a minimal system of the release and
# architecture, making it first when there is none.
chroot_base()
{
    local release=$1 arch=$2
    local saved="$chroot_cache/$release-$arch.tar"
    if [ ! -f "$saved" ]; then
        echo "$(basename "$0"): making a minimal $release $arch system (once; cached in $chroot_cache)" >&2
        mkdir -p "$chroot_cache"
        local fresh="$chroot_work/debootstrap-$release-$arch"
        debootstrap --variant=minbase --arch="$arch" "$release" "$fresh" "$chroot_mirror" \
            >"$chroot_work/debootstrap-$release-$arch.log" 2>&1 \
            || { tail -n 20 "$chroot_work/debootstrap-$release-$arch.log" >&2; return 1; }
        tar -C "$fresh" --numeric-owner -cf "$saved.partial" .
        mv "$saved.partial" "$saved"
        rm -rf --one-file-system "$fresh"
    fi
    echo "$saved"
}

# A fresh copy of the release's minimal system, with /proc and /dev mounted,
# in $system (not printed: the mounts must be recorded in this shell, not in
# a subshell).
fresh_system()
{
    local release=$1 arch=$2 name=$3
    local dir="$chroot_work/$name"
    local saved
    [ "$arch" = amd64 ] || chroot_enable_arm64
    saved=$(chroot_base "$release" "$arch")
    system=$dir
    mkdir -p "$dir"
    tar -C "$dir" --numeric-owner -xf "$saved"
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    # dpkg's terminal log wants /dev/pts, which is not mounted here.
    echo 'Dpkg::Use-Pty "0";' > "$dir/etc/apt/apt.conf.d/90glimra-check"
    mount -t proc proc "$dir/proc"
    chroot_mounts+=("$dir/proc")
    mount --bind /dev "$dir/dev"
    chroot_mounts+=("$dir/dev")
    in_system "$dir" apt-get update -qq
}

release_system()
{
    local dir=$1
    umount "$dir/dev" "$dir/proc"
    chroot_mounts=("${chroot_mounts[@]:0:${#chroot_mounts[@]}-2}")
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
