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
