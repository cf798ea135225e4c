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
