# Shared by the build and test scripts: configure a build tree with Ninja,
# using ccache when it is installed.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Paths relative to the checkout, so any clone on this machine shares the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

configure()
{
    local dir=$1; shift
    local launcher=()

    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi

    cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}

# Runs a command with a display: the current one, or a virtual one.
with_display()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}

# Ninja for the arm64 scripts; GLIMRA_JOBS=N caps its parallel jobs (a shared machine).
build_targets()
{
    ninja ${GLIMRA_JOBS:+-j "$GLIMRA_JOBS"} "$@"
}

# The cross build for 64-bit ARM (`--arch arm64`): one tree that build.sh,
# test.sh and package.sh share, configured with the aarch64 toolchain file.
arm64_build="$root/build/arm64"
arm64_configure()
{
    configure "$arm64_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
        -DCMAKE_BUILD_TYPE=Release "$@"
}

# The command that runs an arm64 program here: qemu-user, on the arm64 loader
# and libraries multiarch installs (see cmake/aarch64-linux-gnu.cmake).
arm64_emulator=(qemu-aarch64-static)

# Reads `--arch ARCH` from a script's arguments into $arch (amd64 when not
# given); the arguments left over are in $rest.
read_arch()
{
    arch=amd64
    rest=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --arch)   arch=${2:?--arch wants amd64 or arm64}; shift ;;
            --arch=*) arch=${1#--arch=} ;;
            *)        rest+=("$1") ;;
        esac
        shift
    done
    case "$arch" in
        amd64|arm64) ;;
        *) echo "unknown architecture '$arch' (amd64 or arm64)" >&2; exit 2 ;;
    esac
}

# Fails unless every file named is an AArch64 ELF object.
check_aarch64()
{
    local f
    for f in "$@"; do
        file -b "$f" | grep -q "ARM aarch64" || { echo "not an AArch64 object: $f ($(file -b "$f"))" >&2; return 1; }
    done
}

# Prints the Debian mirror this machine's own apt sources name (the first
# http(s) one that is not the security archive), without a trailing slash;
# fails when there is none.
debian_mirror()
{
    local f mirror
    for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
        [ -f "$f" ] || continue
        # deb822 "URIs:" lines or one-line "deb URI suite" entries; comments skipped.
        mirror=$( (grep -E '^[[:space:]]*URIs:' "$f" | sed -E 's/^[[:space:]]*URIs:[[:space:]]*//' | tr ' ' '\n';
                   grep -E '^[[:space:]]*deb[[:space:]]' "$f" | sed -E 's/\[[^]]*\]//' | awk '{print $2}') \
                 | grep -E '^https?://' | grep -v -- '-security' | head -n 1 || true)
        if [ -n "$mirror" ]; then
            echo "${mirror%/}"
            return 0
        fi
    done
    return 1
}
