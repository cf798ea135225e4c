#!/bin/sh
# Installs QEL GLIMRA from this folder (the portable archive, unpacked):
#
#   ./install.sh                    for you: ~/.vst3, ~/.lv2, ~/.clap,
#                                   ~/.local/bin
#   sudo ./install.sh --system      for everyone: /usr/local/lib/vst3,
#                                   /usr/local/lib/lv2, /usr/local/lib/clap,
#                                   /usr/local/bin
#   ./install.sh --uninstall        removes what ./install.sh installed
#   sudo ./install.sh --system --uninstall
#
# Each install writes the list of what it put there (share/qel-glimra/installed
# under the prefix); --uninstall removes exactly that, and folders it made
# only when they are empty. Installing again replaces the earlier install.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
system=0
uninstall=0
for argument in "$@"; do
    case "$argument" in
        --system) system=1 ;;
        --uninstall) uninstall=1 ;;
        -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "install.sh: unknown option '$argument' (--system, --uninstall)" >&2; exit 2 ;;
    esac
done

if [ "$system" -eq 1 ]; then
    prefix=/usr/local
    vst3=$prefix/lib/vst3
    lv2=$prefix/lib/lv2
    clap=$prefix/lib/clap
else
    home=${HOME:?install.sh: HOME is not set}
    prefix=$home/.local
    vst3=$home/.vst3
    lv2=$home/.lv2
    clap=$home/.clap
fi
bin=$prefix/bin
# The libraries glimra-render finds through its run path, $ORIGIN/../lib/qel-glimra.
libs=$prefix/lib/qel-glimra
man=$prefix/share/man/man1
record=$prefix/share/qel-glimra/installed

remove_recorded()
{
    [ -f "$record" ] || return 0
    list=$(mktemp)
    cp "$record" "$list"
    rm -f "$record"
    # Files first, then folders deepest first, and only those left empty.
    grep '^f ' "$list" | cut -c3- | while IFS= read -r path; do rm -f "$path"; done
    grep '^d ' "$list" | cut -c3- | sort -r | while IFS= read -r path; do rmdir "$path" 2>/dev/null || true; done
    rm -f "$list"
}

if [ "$uninstall" -eq 1 ]; then
    if [ ! -f "$record" ]; then
        echo "install.sh: nothing installed under $prefix (no $record)" >&2
        exit 1
    fi
    remove_recorded
    echo "Removed QEL GLIMRA from $prefix."
    exit 0
fi

if [ "$system" -eq 0 ] && [ "$(id -u)" -eq 0 ]; then
    echo "install.sh: installing for root alone, in $HOME; --system installs for everyone" >&2
fi

remove_recorded
# A bundle left by another install (scripts/build.sh, an older archive) is
# replaced: two copies of one plug-in leave hosts to pick either.
for old in "$vst3/QEL GLIMRA.vst3" "$lv2/qel-glimra.lv2" "$clap/QEL GLIMRA.clap"; do
    if [ -e "$old" ]; then
        echo "install.sh: replacing $old"
        rm -rf "$old"
    fi
done

# The list is kept aside until the install is complete.
list=$(mktemp)
trap 'rm -f "$list"' EXIT

# Makes a folder and each missing parent, listing the ones it made.
make_folder()
{
    if [ ! -d "$1" ]; then
        make_folder "$(dirname "$1")"
        mkdir "$1"
        echo "d $1" >> "$list"
    fi
}

# Copies a file, or a folder's whole tree, listing all it puts there.
put()
{
    if [ -d "$1" ]; then
        make_folder "$2"
        for entry in "$1"/* "$1"/.[!.]*; do
            [ -e "$entry" ] || continue
            put "$entry" "$2/$(basename "$entry")"
        done
    else
        make_folder "$(dirname "$2")"
        cp "$1" "$2.installing"
        if [ -x "$1" ]; then chmod 755 "$2.installing"; else chmod 644 "$2.installing"; fi
        mv -f "$2.installing" "$2"
        echo "f $2" >> "$list"
    fi
}

put "$here/lib/qel-glimra" "$libs"
put "$here/bin/glimra-render" "$bin/glimra-render"
put "$here/man/glimra-render.1" "$man/glimra-render.1"
put "$here/vst3/QEL GLIMRA.vst3" "$vst3/QEL GLIMRA.vst3"
put "$here/lv2/qel-glimra.lv2" "$lv2/qel-glimra.lv2"
put "$here/clap/QEL GLIMRA.clap" "$clap/QEL GLIMRA.clap"

make_folder "$(dirname "$record")"
cp "$list" "$record"
chmod 644 "$record"

echo "Installed QEL GLIMRA:"
echo "  VST3           $vst3/QEL GLIMRA.vst3"
echo "  LV2            $lv2/qel-glimra.lv2"
echo "  CLAP           $clap/QEL GLIMRA.clap"
echo "  glimra-render  $bin/glimra-render (manual: $man/glimra-render.1)"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "$bin is not on your PATH: add it, or run $bin/glimra-render by its path." ;;
esac
if [ "$system" -eq 1 ]; then
    echo "Remove with: sudo $0 --system --uninstall"
else
    echo "Remove with: $0 --uninstall"
fi
