#!/usr/bin/env bash
# Installs what building the plug-ins and the render tool, installing them and
# rendering the demo need on a Debian 12 machine, and fetches JUCE's source:
#   scripts/setup.sh               building, installing and the render tool
#   scripts/setup.sh --for-tests   and what only the tests use: GoogleTest, the
#                                  hosts they drive (Ardour, Audacity, jalv on
#                                  JACK, Qtractor, PipeWire's daemon and tools, lilv's and
#                                  sord's tools), xdotool to click in a window,
#                                  the window managers openbox and metacity,
#                                  xsettingsd and xrdb to set a desktop's scale,
#                                  the Qt X11 extras suil embeds X11 windows in Qt with,
#                                  GNU parallel,
#                                  and what building the LV2 checker lv2lint
#                                  takes (meson, lilv, libelf)
#   scripts/setup.sh --for-bench   and Google Benchmark, with sox to compare against
#                                  and GNU time to read peak memory
#   scripts/setup.sh --for-package and what scripts/package.sh checks with: lintian,
#                                  lilv's tools, Python (the needed-libraries
#                                  check) and patchelf (the archive's run path)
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
# Debian 12's libpng and libjpeg-turbo sources are fetched the same way.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
juce_version="8.0.6+ds-2"
juce_dir="$root/third_party/juce"
libpng_version="1.6.39-2+deb12u5"
libpng_dir="$root/third_party/libpng"
libjpeg_version="1:2.1.5-2"
libjpeg_dir="$root/third_party/libjpeg-turbo"
# The CLAP headers (CLAP 1.1.1, MIT): no Debian release packages them on
# their own, but Debian 12's dpf-source (Arch: all) carries them.
clap_package_version="1.6+ds-2"
clap_dir="$root/third_party/clap"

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
                       lilv-utils sordi ardour audacity jalv qtractor jackd2 xdotool parallel pipewire-bin
                       clang-format meson liblilv-dev libelf-dev libx11-dev openbox metacity xsettingsd
                       x11-xserver-utils libqt5x11extras5) ;;
        --for-bench)
            packages+=(libbenchmark-dev python3 sox time) ;;
        --for-package)
            packages+=(lintian lilv-utils patchelf xz-utils python3) ;;
        --arch)
            arch=${2:-}; shift ;;
        --arch=*)
            arch=${1#--arch=} ;;
        *)
            echo "usage: scripts/setup.sh [--for-tests] [--for-bench] [--for-package] [--arch arm64]" >&2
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
        # What the build runs under the emulator (the Turtle writer, JUCE's
        # VST3 manifest helper) needs the arm64 C++ runtime too, which none
        # of the libraries pulls in on a fresh machine.
        packages+=(crossbuild-essential-arm64 qemu-user-static file python3 "${target_libraries[@]/%/:arm64}" \
                  "${arm64_libraries[@]/%/:arm64}" libstdc++6:arm64 libgcc-s1:arm64)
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

# Source packages, fetched once each into an ignored folder under
# third_party, marked with their version.
juce_marker="$juce_dir/.glimra-juce-$juce_version"
libpng_marker="$libpng_dir/.glimra-libpng-$libpng_version"
libjpeg_marker="$libjpeg_dir/.glimra-libjpeg-$libjpeg_version"
clap_marker="$clap_dir/.glimra-dpf-source-$clap_package_version"
if [ -f "$juce_marker" ] && [ -f "$libpng_marker" ] && [ -f "$libjpeg_marker" ] && [ -f "$clap_marker" ]; then
    exit 0
fi

mirror=$(debian_mirror) || { echo "setup: no Debian mirror found in the apt sources" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An apt of our own for one fetch: the sources given, its own lists and cache
# under STATE, the system's package lists untouched; sets apt_private to the
# options that select it and reads its index, checked by apt against Debian's
# archive keyring.
private_apt()
{
    local state=$1 what=$2 sources=$3
    mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
    echo "$sources" > "$state/sources.list"
    apt_private=(
        -o "Dir::Etc::SourceList=$state/sources.list"
        -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$state/lists"
        -o "Dir::Cache=$state/cache"
        -o "Dir::State::Status=/var/lib/dpkg/status"
        -o "APT::Sandbox::User=root"
        -o "APT::Architecture=$(dpkg --print-architecture)"
    )
    apt-get "${apt_private[@]}" update -qq 2>"$state/update.log"
    if grep -qE '^(W|E):' "$state/update.log"; then
        cat "$state/update.log" >&2
        echo "setup: could not read $what from $mirror" >&2
        exit 1
    fi
}

# Fetches one source package of the suites given through a private apt state
# (the system's own package lists stay untouched), checked by apt against
# Debian's archive keyring, and unpacks it with dpkg-source, which applies
# Debian's patches and checks the files against the .dsc.
fetch_source()
{
    local package=$1 version=$2 dir=$3 marker=$4; shift 4
    local state="$work/$package"
    local suite
    echo "setup: fetching $package $version source from $mirror ($*)"
    private_apt "$state" "the source index of $*" "$(for suite in "$@"; do
        echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main"
    done)"
    mkdir -p "$state/src"
    (cd "$state/src" && apt-get "${apt_private[@]}" source --download-only "$package=$version" >/dev/null)
    rm -rf "$dir"
    mkdir -p "$(dirname "$dir")"
    (cd "$state/src" && dpkg-source -x ./*.dsc "$dir" >/dev/null 2>"$state/unpack.log") \
        || { cat "$state/unpack.log" >&2; exit 1; }
    touch "$marker"
    echo "setup: $package unpacked in $dir"
}

# JUCE 8 from Debian's next release (its source only).
[ -f "$juce_marker" ] || fetch_source juce "$juce_version" "$juce_dir" "$juce_marker" trixie
# Debian 12's libpng and libjpeg-turbo, built position-independent into the
# plug-in modules (Debian's static archives of them are not: see
# cmake/PicImageLibraries.cmake).
[ -f "$libpng_marker" ] || fetch_source libpng1.6 "$libpng_version" "$libpng_dir" "$libpng_marker" bookworm bookworm-updates
[ -f "$libjpeg_marker" ] || fetch_source libjpeg-turbo "$libjpeg_version" "$libjpeg_dir" "$libjpeg_marker" bookworm bookworm-updates

# The CLAP headers, from the binary package dpf-source of Debian 12 (the same
# in Debian 13), fetched through a private apt state as above and checked by
# apt against Debian's archive keyring; only its clap/ folder is kept, as
# third_party/clap/include/clap.
fetch_clap_headers()
{
    local state="$work/dpf-source"
    echo "setup: fetching the CLAP headers (dpf-source $clap_package_version) from $mirror"
    private_apt "$state" "the package index of bookworm" \
        "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main"
    mkdir -p "$state/deb"
    (cd "$state/deb" && apt-get "${apt_private[@]}" download "dpf-source=$clap_package_version" >/dev/null 2>"$state/download.log") \
        || { cat "$state/download.log" >&2; exit 1; }
    dpkg-deb -x "$state"/deb/dpf-source_*.deb "$state/unpacked"
    rm -rf "$clap_dir"
    mkdir -p "$clap_dir/include"
    cp -r "$state/unpacked/usr/share/dpf/distrho/src/clap" "$clap_dir/include/clap"
    touch "$clap_marker"
    echo "setup: CLAP headers unpacked in $clap_dir/include"
}
[ -f "$clap_marker" ] || fetch_clap_headers
