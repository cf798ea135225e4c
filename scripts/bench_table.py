"""Prints the benchmark medians as a table and the engine's ratios."""
import json
import sys

with open(sys.argv[1]) as f:
    results = json.load(f)["benchmarks"]

medians = {r["run_name"]: r for r in results if r.get("aggregate_name") == "median" and "error_occurred" not in r}

print(f"{'case':<48} {'ns/block':>10} {'ns/sample':>10} {'x realtime':>11}")
for name, r in medians.items():
    ns_per_sample = r.get("ns_per_sample")
    realtime = r.get("x_realtime")
    print(f"{name:<48} {r['real_time']:>10.0f} "
          f"{'' if ns_per_sample is None else f'{ns_per_sample:.2f}':>10} "
          f"{'' if realtime is None else f'{realtime:.0f}':>11}")

def time_of(name):
    return medians[name]["real_time"] if name in medians else None

best = next((k for k in ("avx512", "avx2", "sse41") if f"engine/stereo_steady_{k}/512" in medians), None)
reference = time_of("engine/stereo_steady_scalar/512")

print()
if best is None and "engine/stereo_steady_neon/512" in medians:
    # 64-bit ARM: no floor is built there; the NEON kernel against the scalar one.
    neon = medians["engine/stereo_steady_neon/512"].get("ns_per_sample", 0.0)
    print("kernel: neon")
    print(f"stereo-512: {neon:.2f} ns per sample, {reference / time_of('engine/stereo_steady_neon/512'):.2f} x faster than reference")
elif best is None:
    # CPUs without a vector kernel: the scalar kernel is the engine.
    print("kernel: scalar (no vector kernel for this CPU)")
    scalar = medians["engine/stereo_steady_scalar/512"].get("ns_per_sample", 0.0)
    print(f"stereo-512: {scalar:.2f} ns per sample")
else:
    engine = time_of(f"engine/stereo_steady_{best}/512")
    floor = time_of(f"floor/stereo_{best}/512")
    print(f"kernel: {best}")
    print(f"stereo-512: {engine / floor:.2f} x floor, {reference / engine:.2f} x faster than reference")

# Each Oversampling choice against Off, the engine's best kernel side by side
# in the same run, per channel-sample; and what a short block costs per frame
# against a long one, the engine and the LV2 module alike.
off = time_of("engine/stereo_steady_best/512")
if off is not None:
    print()
    print(f"{'oversampling':<14} {'engine ns/sample':>17} {'x Off':>7} {'16 vs 512':>10} {'LV2 ns/frame 16 / 64 / 512':>28}")
    for label, key in (("Off", None), ("2x", "x2"), ("4x", "x4"), ("8x", "x8")):
        name = "engine/stereo_steady_best" if key is None else f"engine/stereo_steady_{key}_best"
        per_sample = medians.get(f"{name}/512", {}).get("ns_per_sample")
        short = medians.get(f"{name}/16", {}).get("ns_per_sample")
        lv2 = [medians.get(f"lv2Run/apart_{key or 'off'}/{n}", {}).get("ns_per_frame") for n in (16, 64, 512)]
        ratio = "" if per_sample is None else f"{per_sample / medians['engine/stereo_steady_best/512']['ns_per_sample']:.2f}"
        shortRatio = "" if short is None or per_sample is None else f"{short / per_sample:.2f}"
        lv2Text = " / ".join("-" if v is None else f"{v:.1f}" for v in lv2)
        print(f"{label:<14} {'' if per_sample is None else f'{per_sample:.2f}':>17} {ratio:>7} {shortRatio:>10} {lv2Text:>28}")
