#!/usr/bin/env bash
# Qtractor's own plug-in scanner (Debian 12's qtractor, 0.9.31) on the built
# CLAP, as Qtractor scans a new plug-in: one effect, named, with two audio
# channels in and out, no MIDI, five parameters in and none out, and a window
# (GUI among its flags).
#
#   tests/hosts/clap_in_qtractor_scan.sh CLAP_FILE
#
# Skipped (77) without Qtractor, which scripts/setup.sh --for-tests installs.
set -euo pipefail

clap=$1
scanner=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/qtractor/qtractor_plugin_scan

if [ ! -x "$scanner" ]; then
    echo "Qtractor's scanner is not at $scanner: skipped"
    exit 77
fi

# The scanner reads "TYPE:path" lines and prints one line per plug-in:
# type|name|audio in:out|MIDI in:out|parameters in:out|flags|path|index|id
found=$(echo "CLAP:$clap" | timeout 60 xvfb-run -a "$scanner" 2>/dev/null)
echo "$found"

IFS='|' read -r type name audio midi parameters flags path _ <<<"$found"
fail=0
check()
{
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1 is '$2', not '$3'" >&2
        fail=1
    fi
}
check type "$type" CLAP
check name "$name" "QEL GLIMRA"
check "audio in:out" "$audio" 2:2
check "MIDI in:out" "$midi" 0:0
check "parameters in:out" "$parameters" 5:0
check path "$path" "$clap"
case ",$flags," in
    *,GUI,*) ;;
    *) echo "FAIL: the flags '$flags' have no GUI" >&2; fail=1 ;;
esac
exit $fail
