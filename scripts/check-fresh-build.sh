#!/usr/bin/env bash
# Builds the packages from a clone of this repository's HEAD in a fresh,
# minimal Debian 12 system, as a new machine would:
#
#   scripts/check-fresh-build.sh [--arch arm64]
#
# In a fresh copy of a debootstrap minbase system (see scripts/chroots.sh), a
# clone of HEAD runs `scripts/package.sh [--arch arm64]`, which installs what
# it needs itself, builds with an empty compiler cache, checks with lintian,
# reads what every binary needs, and renders through the unpacked package and
# archive (under qemu-user for arm64). The .deb and the archive it made are
# copied to out/fresh-build/. Prints how long the build took. Needs root.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

read_arch "$@"
if [ ${#rest[@]} -gt 0 ]; then
    echo "usage: scripts/check-fresh-build.sh [--arch arm64]" >&2
    exit 2
fi
source "$root/scripts/chroots.sh"

command -v git >/dev/null 2>&1 || apt-get install -y -qq --no-install-recommends git
commit=$(git -C "$root" rev-parse HEAD)

# The build machine is amd64 whatever the target is.
fresh_system bookworm amd64 fresh-build
dir=$system
git clone -q --no-local "$root" "$dir/root/qel-glimra"
git -C "$dir/root/qel-glimra" checkout -q "$commit"
echo "check-fresh-build: $commit in a fresh Debian 12 system"

start=$SECONDS
package_args=()
[ "$arch" = amd64 ] || package_args=(--arch "$arch")
if ! in_system "$dir" sh -c "cd /root/qel-glimra && scripts/package.sh ${package_args[*]-}" >"$chroot_work/package.log" 2>&1; then
    tail -n 40 "$chroot_work/package.log" >&2
    echo "check-fresh-build: scripts/package.sh ${package_args[*]-} failed in the fresh system" >&2
    exit 1
fi
elapsed=$((SECONDS - start))
grep -E '^(Package|Portable archive|The packaged|The portable|Every program)' "$chroot_work/package.log" || true

mkdir -p "$root/out/fresh-build"
cp "$dir"/root/qel-glimra/out/qel-glimra_*_"$arch".deb "$dir"/root/qel-glimra/out/qel-glimra-*.tar.xz "$root/out/fresh-build/"
echo "check-fresh-build: scripts/package.sh ${package_args[*]-} passed in a fresh Debian 12 system" \
     "in $((elapsed / 60)) min $((elapsed % 60)) s (set-up, cold build, checks); files in out/fresh-build/"
release_system "$dir"
