#!/usr/bin/env bash
# glimra-render, run by name from another folder, finds the VST3 installed
# beside it, as the package and install.sh lay them out:
#
#   finds_installed_bundle.sh GLIMRA_RENDER VST3_BUNDLE
#
#   <prefix>/bin/glimra-render   finds <prefix>/lib/vst3 (the package's /usr,
#                                install.sh --system's /usr/local)
#   <home>/.local/bin/...        finds <home>/.vst3 (install.sh as a user),
#                                even when HOME is another folder
#   with neither, and no ~/.vst3, it names ~/.vst3 in its error
set -euo pipefail

render=$1
bundle=$2
name="QEL GLIMRA.vst3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/elsewhere"

# What --list says the bundle is, running the tool by name from another folder.
listed_bundle()
{
    local bin=$1
    (cd "$work/elsewhere" && HOME="$work/home" PATH="$bin:/usr/bin:/bin" glimra-render --list) \
        | sed -n 's/^bundle: //p'
}

expect()
{
    local case=$1 got=$2 wanted=$3
    if [ "$got" != "$wanted" ]; then
        echo "FAIL $case: found '$got', wanted '$wanted'" >&2
        exit 1
    fi
    echo "ok   $case: $got"
}

# A prefix: bin/ and lib/vst3/.
mkdir -p "$work/usr/bin" "$work/usr/lib/vst3"
cp "$render" "$work/usr/bin/glimra-render"
cp -R "$bundle" "$work/usr/lib/vst3/$name"
expect "prefix/bin -> prefix/lib/vst3" "$(listed_bundle "$work/usr/bin")" "$work/usr/lib/vst3/$name"

# Another user's ~/.local/bin (HOME is not that home).
mkdir -p "$work/user/.local/bin" "$work/user/.vst3"
cp "$render" "$work/user/.local/bin/glimra-render"
cp -R "$bundle" "$work/user/.vst3/$name"
expect "~/.local/bin -> ~/.vst3" "$(listed_bundle "$work/user/.local/bin")" "$work/user/.vst3/$name"

# Nothing beside it: the error names the user's folder.
mkdir -p "$work/bare/bin"
cp "$render" "$work/bare/bin/glimra-render"
message=$(cd "$work/elsewhere" && HOME="$work/home" PATH="$work/bare/bin:/usr/bin:/bin" glimra-render --list 2>&1 || true)
expect "nothing installed" "$(sed -n 's/.*error: no plug-in at //p' <<<"$message")" "$work/home/.vst3/$name"
