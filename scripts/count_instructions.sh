#!/usr/bin/env bash
# Instructions the engine executes per channel-sample, kernel by kernel, on
# arm64 and amd64: a figure that, unlike time, an emulator gives faithfully.
#
# qemu-user runs glimra-engine-run one instruction per translation block with
# block chaining off and logs every block it enters (-singlestep -d
# exec,nochain), so the log has one line per instruction executed. Each
# figure is a difference of four runs: stereo noise through the engine at
# 48 kHz in 512-frame blocks, steady settings, for two lengths, minus the
# same two runs with the engine bypassed (which returns at once): start-up,
# the noise and the copies cancel out. The amd64 kernels are counted the
# same way (qemu's "max" CPU runs SSE4.1 and AVX2, not AVX-512), and again
# under valgrind (callgrind's instruction count) as a check of the method.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

"$root/scripts/setup.sh" --arch arm64
command -v valgrind >/dev/null 2>&1 || { echo "count: installing valgrind"; apt-get install -y -qq --no-install-recommends valgrind; }

arm64_engine="$root/build/arm64-engine"
amd64_engine="$root/build/amd64-engine"
configure "$arm64_engine" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGLIMRA_ENGINE_ONLY=ON -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
configure "$amd64_engine" -DCMAKE_BUILD_TYPE=Release -DGLIMRA_ENGINE_ONLY=ON -DGLIMRA_BUILD_TESTS=ON -DGLIMRA_BUILD_BENCHMARKS=OFF
build_targets -C "$arm64_engine" glimra-engine-run >/dev/null
build_targets -C "$amd64_engine" glimra-engine-run >/dev/null

short=2048
long=6144
settings=(--rate 48000 --block 512 --settings 3000,40,35)

traced()   # instructions of one run under qemu
{
    "$@" 2>/dev/null | grep -c '^Trace' || true
}

per_sample()   # counter program kernel
{
    local counter=$1 program=$2 kernel=$3
    local a b c d
    a=$($counter "$program" --kernel "$kernel" "${settings[@]}" "noise:$long" -)
    b=$($counter "$program" --kernel "$kernel" "${settings[@]}" "noise:$short" -)
    c=$($counter "$program" --kernel "$kernel" "${settings[@]}" --bypass "noise:$long" -)
    d=$($counter "$program" --kernel "$kernel" "${settings[@]}" --bypass "noise:$short" -)
    python3 -c "print(f'{(($a - $b) - ($c - $d)) / (($long - $short) * 2):.1f}')"
}

qemu_arm64()   { traced "${arm64_emulator[@]}" -singlestep -d exec,nochain -D /dev/stdout "$@"; }
qemu_amd64()   { traced qemu-x86_64-static -cpu max -singlestep -d exec,nochain -D /dev/stdout "$@"; }
callgrind()
{
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null \
        | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

echo "instructions per channel-sample, stereo 48 kHz, 512-frame blocks, steady settings"
printf '%-8s %-8s %10s %10s\n' arch kernel qemu callgrind
for kernel in scalar neon; do
    printf '%-8s %-8s %10s %10s\n' arm64 "$kernel" "$(per_sample qemu_arm64 "$arm64_engine/tests/glimra-engine-run" "$kernel")" "-"
done
for kernel in scalar sse4.1 avx2; do
    printf '%-8s %-8s %10s %10s\n' amd64 "$kernel" \
        "$(per_sample qemu_amd64 "$amd64_engine/tests/glimra-engine-run" "$kernel")" \
        "$(per_sample callgrind "$amd64_engine/tests/glimra-engine-run" "$kernel")"
done
echo "(AVX-512 runs in neither emulator; its kernel is not counted.)"
