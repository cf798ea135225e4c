"""Times glimra-render against sox on the same files in one run, and measures
what --oversample does to the aliases of a 7 kHz sine at AMOUNT 100 %.

    python3 benchmarks/render_bench.py GLIMRA_RENDER BUNDLE WORK_FOLDER

Writes about 1.5 GB of audio into WORK_FOLDER and removes it at the end.
Each time is the median of three runs, wall clock, with the page cache warm;
"one core" runs are pinned with taskset to CPU 0. CPU time is user plus
system time. Peak memory is the largest resident set of the process, from GNU
time (ru_maxrss of a child forked from this script would count Python's own).
"""
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

render, bundle, work = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
here = lambda name: os.path.join(work, name)


def run(command):
    """Runs a command; returns (wall seconds, CPU seconds, peak resident MB)."""
    peak_file = here("peak.txt")
    started = time.perf_counter()
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + command,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - started
    error = child.stderr.read().decode()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(command)}\n{error}")
    with open(peak_file) as f:
        peak_kb = int(f.read().split()[-1])
    return wall, usage.ru_utime + usage.ru_stime, peak_kb / 1024.0


def timed(command, repeats=3):
    runs = [run(command) for _ in range(repeats)]
    return (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs), max(r[2] for r in runs))


def tool(*arguments, cores="0"):
    pin = ["taskset", "-c", cores] if cores else []
    return pin + [render, "--plugin", bundle] + list(arguments)


def sox(*arguments):
    subprocess.run(["sox"] + list(arguments), check=True)


def warm(path):
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


# The inputs: ten minutes of stereo pink noise at 48 kHz, 24-bit, and the same
# cut into 600 one-second files.
sox("-n", "-r", "48000", "-b", "24", "-c", "2", here("long.wav"), "synth", "600", "pinknoise", "pinknoise", "vol", "0.3")
sox("-n", "-r", "48000", "-b", "24", "-c", "2", here("minute.wav"), "synth", "60", "pinknoise", "pinknoise", "vol", "0.3")
os.makedirs(here("parts"))
sox(here("long.wav"), here("parts/part.wav"), "trim", "0", "1", ":", "newfile", ":", "restart")
parts = len(os.listdir(here("parts")))
warm(here("long.wav"))

long_seconds = 600.0
print(f"{'10 min stereo 48 kHz 24-bit WAV to 32-bit float WAV':<52} {'wall s':>8} {'CPU s':>8} {'x real time':>12} {'peak MB':>8}")
print(f"{'':<52} {'':>8} {'':>8} {'(wall)':>12}")

rows = {}


def row(name, figures, seconds=long_seconds):
    rows[name] = figures
    wall, cpu, peak = figures
    print(f"{name:<52} {wall:>8.2f} {cpu:>8.2f} {seconds / wall:>12.0f} {peak:>8.1f}", flush=True)


row("sox (same run)", timed(["taskset", "-c", "0", "sox", here("long.wav"), "-e", "floating-point", "-b", "32", here("sox.wav")]))
os.remove(here("sox.wav"))
row("glimra-render, default options, one core", timed(tool(here("long.wav"), here("out.wav"))))
row("glimra-render --spectrum, one core", timed(tool("--spectrum", here("s.png"), here("long.wav"), here("out.wav"))))
row("glimra-render --loudness, one core", timed(tool("--loudness", here("long.wav"), here("out.wav"))))
for factor in ("2", "4", "8"):
    row(f"glimra-render --oversample {factor}, one core", timed(tool("--oversample", factor, here("long.wav"), here("out.wav")), 1))
row("glimra-render, 1 minute (memory flat with length)", timed(tool(here("minute.wav"), here("out.wav"))), 60.0)
os.remove(here("out.wav"))

print()
default, default_cpu, _ = rows["glimra-render, default options, one core"]
print(f"default render / sox: {default / rows['sox (same run)'][0]:.2f} x sox's time, "
      f"{long_seconds / default:.0f} x real time on one core ({long_seconds / default_cpu:.0f} x by CPU time)")

print()
print(f"{parts} one-second files against one 600-second file, default options")
os.makedirs(here("rendered"))
jobs_one = timed(tool("--jobs", "1", here("parts"), here("rendered")), 1)
print(f"  --jobs 1, one core:   {jobs_one[0]:.2f} s  ({jobs_one[0] / default:.2f} x the 600-second file's {default:.2f} s)")
shutil.rmtree(here("rendered"))
os.makedirs(here("rendered"))
cores = os.cpu_count()
all_cores = timed(tool(here("parts"), here("rendered"), cores=None), 1)
print(f"  all {cores} cores:          {all_cores[0]:.2f} s  ({jobs_one[0] / all_cores[0]:.2f} x faster than --jobs 1; CPU {all_cores[1]:.2f} s)")
shutil.rmtree(here("rendered"))
shutil.rmtree(here("parts"))


# Aliasing: a 7 kHz sine at 48 kHz, AMOUNT 100 %, MIX 100 %. Harmonics and
# aliases all fall on whole kilohertz; a second of steady output, taken after
# 0.1 s, holds whole periods of each, so single DFT bins measure them exactly.
def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at, channels = 12, 1
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"fmt ":
            channels = struct.unpack("<H", data[at + 10:at + 12])[0]
        if kind == b"data":
            samples = struct.unpack(f"<{size // 4}f", data[at + 8:at + 8 + size])
            return samples[0::channels]
        at += 8 + size + (size & 1)
    sys.exit(f"no audio in {path}")


def power_at(x, hz, rate=48000.0):
    coefficient = 2.0 * math.cos(2.0 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + coefficient * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2


def aliases_db(path):
    x = read_float_wav(path)[4800:52800]
    harmonics = aliases = 0.0
    for k in range(1, 24):
        p = power_at(x, 1000.0 * k)
        if k % 7 == 0:
            harmonics += p
        else:
            aliases += p
    return 10.0 * math.log10(aliases / harmonics)


print()
sox("-n", "-r", "48000", "-b", "32", "-e", "floating-point", "-c", "1", here("seven.wav"), "synth", "1.2", "sine", "7000", "vol", "0.5")
print("7 kHz sine at 48 kHz, AMOUNT 100 %, MIX 100 %: aliases relative to the harmonics;")
print("speed on the 10-minute stereo file, one core (from the table above)")
print(f"{'--oversample':<14} {'aliases':>9} {'x real time':>12}")
for factor in ("1", "2", "4", "8"):
    run(tool("--amount", "100", "--mix", "100", "--oversample", factor, here("seven.wav"), here("seven-out.wav")))
    name = "glimra-render, default options, one core" if factor == "1" else f"glimra-render --oversample {factor}, one core"
    print(f"{factor:<14} {aliases_db(here('seven-out.wav')):>7.1f} dB {long_seconds / rows[name][0]:>12.0f}")

shutil.rmtree(work)
