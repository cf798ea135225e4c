#!/usr/bin/env bash
# Installs what building the plug-ins and the render tool, installing them and
# rendering the demo need on a Debian 12 machine, and fetches JUCE's source:
#   scripts/setup.sh               building, installing and the render tool
#   scripts/setup.sh --for-tests   and what only the tests use: GoogleTest, the
#                                  hosts they drive (Ardour, Audacity, jalv on
#                                  JACK, PipeWire's daemon and tools, lilv's and
#                                  sord's tools), xdotool to click in a window,
#                                  the window managers openbox and metacity,
#                                  xsettingsd and xrdb to set a desktop's scale,
#                                  the Qt X11 extras suil embeds X11 windows in Qt with,
#                                  GNU parallel, and what building the LV2
#                                  checker lv2lint takes (meson, lilv, libelf)
#   scripts/setup.sh --for-bench   and Google Benchmark, with sox to compare against
#                                  and GNU time to read peak memory
#   scripts/setup.sh --arch arm64  and what cross-building for 64-bit ARM needs:
#                                  the cross compilers, the arm64 libraries
#                                  through multiarch (GoogleTest's too when
#                                  given with --for-tests) and qemu-user to run
#                                  what the build and the tests run
# Idempotent: a second run installs nothing and returns at once.
#
# JUCE 8 is not packaged for Debian 12, but its source package is in the next
# release's suite. We fetch only that source, through a private apt state and
# sources file (the system's own package lists stay untouched), verified by
# apt against Debian's archive keyring, and unpack it with dpkg-source, which
# applies Debian's patches. No binary package from that suite is installed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
juce_version="8.0.6+ds-2"
juce_dir="$root/third_party/juce"

# The libraries the build links (for the build machine's architecture here,
# for another's too with --arch).
target_libraries=(
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev
    libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev lv2-dev
    libfftw3-dev libebur128-dev libsoxr-dev
)
# And on 64-bit ARM the vector math of the engine's NEON kernel.
arm64_libraries=(libsleef-dev)

packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev ca-certificates debian-archive-keyring ccache
    "${target_libraries[@]}"
    xvfb xauth
)

arch=""
for_tests=0
while [ $# -gt 0 ]; do
    case "$1" in
        --for-tests)
            for_tests=1
            packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 x11-apps x11-utils
                       lilv-utils sordi ardour audacity jalv jackd2 xdotool parallel pipewire-bin
                       clang-format meson liblilv-dev libelf-dev libx11-dev openbox metacity xsettingsd
                       x11-xserver-utils libqt5x11extras5) ;;
        --for-bench)
            packages+=(libbenchmark-dev python3 sox time) ;;
        --arch)
            arch=${2:-}; shift ;;
        --arch=*)
            arch=${1#--arch=} ;;
        *)
            echo "usage: scripts/setup.sh [--for-tests] [--for-bench] [--arch arm64]" >&2
            exit 2 ;;
    esac
    shift
done

case "$arch" in
    ""|amd64)
        arch=""
        if [ "$(dpkg --print-architecture)" = arm64 ]; then
            packages+=("${arm64_libraries[@]}")
        fi ;;
    arm64)
        # The :arm64 libraries install beside the amd64 ones (multiarch); apt
        # brings the amd64 ones they share files with to the same version.
        packages+=(crossbuild-essential-arm64 qemu-user-static file python3 "${target_libraries[@]/%/:arm64}" \
                  "${arm64_libraries[@]/%/:arm64}")
        if [ "$for_tests" -eq 1 ]; then
            packages+=(libgtest-dev:arm64 libgmock-dev:arm64)
        fi ;;
    *)
        echo "setup: unknown architecture '$arch' (amd64 or arm64)" >&2
        exit 2 ;;
esac

as_root()
{
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    if [ -n "$arch" ] && ! { [ "$(dpkg --print-architecture)" = "$arch" ] || dpkg --print-foreign-architectures | grep -qx "$arch"; }; then
        as_root dpkg --add-architecture "$arch"
    fi
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f "$juce_dir/.glimra-juce-$juce_version" ]; then
    exit 0
fi

# The mirror this machine's own apt sources name.
mirror=""
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
    [ -f "$f" ] || continue
    # deb822 "URIs:" lines or one-line "deb URI suite" entries; comments skipped.
    mirror=$( (grep -E '^[[:space:]]*URIs:' "$f" | sed -E 's/^[[:space:]]*URIs:[[:space:]]*//' | tr ' ' '\n';
               grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -E 's/\[[^]]*\]//' | awk '{print $2}') \
             | grep -E '^https?://' | grep -v -- '-security' | head -n 1 || true)
    [ -n "$mirror" ] && break
done
if [ -z "$mirror" ]; then
    echo "setup: no Debian mirror found in the apt sources" >&2
    exit 1
fi
mirror=${mirror%/}

echo "setup: fetching JUCE $juce_version source from $mirror (trixie)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
cat > "$work/sources.list" <<SOURCES
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror trixie main
SOURCES

apt_private=(
    -o "Dir::Etc::SourceList=$work/sources.list"
    -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "Dir::State::Status=/var/lib/dpkg/status"
    -o "APT::Sandbox::User=root"
)
apt-get "${apt_private[@]}" update -qq 2>"$work/update.log"
if grep -qE '^(W|E):' "$work/update.log"; then
    cat "$work/update.log" >&2
    echo "setup: could not read the trixie source index from $mirror" >&2
    exit 1
fi
(cd "$work/src" && apt-get "${apt_private[@]}" source --download-only "juce=$juce_version")

rm -rf "$juce_dir"
mkdir -p "$(dirname "$juce_dir")"
# apt has checked every file against the archive's signed index; dpkg-source
# checks them again against the .dsc (whose uploader key is not in the keyring).
(cd "$work/src" && dpkg-source -x juce_*.dsc "$juce_dir" >/dev/null 2>"$work/unpack.log") \
    || { cat "$work/unpack.log" >&2; exit 1; }
touch "$juce_dir/.glimra-juce-$juce_version"
echo "setup: JUCE unpacked in $juce_dir"
