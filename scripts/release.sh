#!/usr/bin/env bash
# Builds every release file into out/release/ with their SHA256SUMS:
#
#   qel-glimra_<version>_amd64.deb           qel-glimra-<version>-linux-x86_64.tar.xz
#   qel-glimra_<version>_arm64.deb           qel-glimra-<version>-linux-aarch64.tar.xz
#
#   scripts/release.sh                 amd64 and arm64
#   scripts/release.sh --arch amd64    one architecture only
#
# scripts/package.sh makes and checks each pair (lintian, what every binary
# needs, renders from the unpacked files); then every file in out/release is
# checked again as it will be downloaded: what its binaries need, and
# scripts/check-install.sh installs, renders and removes both in fresh
# Debian 12 and 13 systems of their architecture (arm64 ones under
# qemu-user). Needs root for check-install.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

arches=(amd64 arm64)
case "${1:-}" in
    "") ;;
    --arch) arches=("${2:?--arch wants amd64 or arm64}") ;;
    *) echo "usage: scripts/release.sh [--arch amd64|arm64]" >&2; exit 2 ;;
esac

version=$(sed -nE 's/^project \(QelGlimra VERSION ([0-9.]+) .*/\1/p' "$root/CMakeLists.txt")
changelog_version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
if [ "$changelog_version" != "$version" ]; then
    echo "release: CMakeLists.txt says $version, packaging/changelog $changelog_version" >&2
    exit 1
fi
grep -q "^## $version " "$root/CHANGELOG.md" || { echo "release: CHANGELOG.md has no $version section" >&2; exit 1; }

release="$root/out/release"
rm -rf "$release"
mkdir -p "$release"

for arch in "${arches[@]}"; do
    if [ "$arch" = arm64 ]; then machine=aarch64; else machine=x86_64; fi
    start=$SECONDS
    "$root/scripts/package.sh" --arch "$arch"
    cp "$root/out/qel-glimra_${version}_$arch.deb" "$root/out/qel-glimra-$version-linux-$machine.tar.xz" "$release/"
    echo "release: $arch packed and checked in $((SECONDS - start)) s"
done

# What the downloaded files' binaries need, read from the files themselves.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for file in "$release"/*; do
    mkdir -p "$unpacked/$(basename "$file")"
    case "$file" in
        *.deb) dpkg-deb -x "$file" "$unpacked/$(basename "$file")" ;;
        *.tar.xz) tar -C "$unpacked/$(basename "$file")" -xJf "$file" ;;
    esac
    python3 "$root/tests/binaries/needed_libraries.py" "$unpacked/$(basename "$file")" >/dev/null
    echo "release: $(basename "$file"): every binary within glibc 2.35, GCC 12's runtime and the allowed libraries"
done

for arch in "${arches[@]}"; do
    if [ "$arch" = arm64 ]; then machine=aarch64; else machine=x86_64; fi
    start=$SECONDS
    "$root/scripts/check-install.sh" --arch "$arch" --deb "$release/qel-glimra_${version}_$arch.deb" \
        --tarball "$release/qel-glimra-$version-linux-$machine.tar.xz" bookworm trixie
    echo "release: $arch installed in Debian 12 and 13 in $((SECONDS - start)) s"
done

(cd "$release" && sha256sum -- *.deb *.tar.xz > SHA256SUMS)
echo
echo "Release $version in $release:"
cat "$release/SHA256SUMS"
