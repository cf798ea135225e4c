#!/usr/bin/env bash
# The LV2 community's checker, lv2lint, on the built bundle, its X11 UI test
# included, on an X server of its own where no window manager has ever run:
# no FAIL and no WARN.
#
#   tests/hosts/lv2lint.sh BUNDLE URI LV2LINT_SOURCE WORK_FOLDER
#
# lv2lint is not in Debian's archive; its source sits in ../shared/tools beside
# the checkout (as in CI). Without it the test is skipped (77). It is built
# once in WORK_FOLDER, outside the source, and rebuilt when its source changes.
set -euo pipefail

bundle=$1 uri=$2 source=$3 work=$4

if [ ! -f "$source/meson.build" ]; then
    echo "lv2lint's source is not at $source: skipped"
    exit 77
fi
for tool in meson ninja xvfb-run; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup.sh --for-tests installs it" >&2; exit 1; }
done

stamp=$(cd "$source" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16)
if [ ! -x "$work/build/lv2lint" ] || [ "$(cat "$work/stamp" 2>/dev/null)" != "$stamp" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    cp -R "$source" "$work/src"
    meson setup "$work/build" "$work/src" -Delf-tests=enabled -Dx11-tests=enabled >"$work/setup.log"
    ninja -C "$work/build" >"$work/build.log"
    echo "$stamp" >"$work/stamp"
fi

# The bundle alone in the folder lilv searches, beside LV2's own vocabularies.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
lv2_path=$scratch/lv2
mkdir "$lv2_path"
cp -R "$bundle" "$lv2_path/"

report=$scratch/report.txt
status=0
env -u DISPLAY LV2_PATH="$lv2_path:/usr/lib/lv2" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$work/build/lv2lint" -I "$lv2_path/$(basename "$bundle")/" -S warn "$uri" >"$report" 2>&1 || status=$?
cat "$report"

if [ "$status" -ne 0 ]; then
    echo "lv2lint exited with status $status" >&2
    exit 1
fi
if grep -E "\[(FAIL|WARN)\]" "$report" >/dev/null; then
    echo "lv2lint reported the FAIL or WARN above" >&2
    exit 1
fi
if ! grep -q "<$uri>" "$report"; then
    echo "lv2lint did not check <$uri>" >&2
    exit 1
fi
echo "lv2lint: no FAIL, no WARN"
