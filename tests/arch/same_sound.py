#!/usr/bin/env python3
"""The same sound from builds for two architectures.

The same input files go through this machine's build and a cross build run
under its emulator, and every output sample of one must lie within 1e-6 of
the other's.

  same_sound.py engine NATIVE_RUN FOREIGN_RUN...
      glimra-engine-run of each build (FOREIGN_RUN: the emulator's command
      line, then the program): noise plus tones at 44.1 and 96 kHz, the five
      presets' settings and others across the ranges held, and every setting moving (a bypass switched on
      and off again included); every kernel of each build against every
      kernel of the other.

  same_sound.py render NATIVE_RENDER NATIVE_VST3 NATIVE_LV2 FOREIGN_RENDER FOREIGN_VST3 FOREIGN_LV2
      glimra-render of each build on its own bundles, both formats (FOREIGN_RENDER
      a command that runs the foreign tool, such as a script that starts the
      emulator): the five
      presets, settings of FREQ, AMOUNT and MIX from end to end of their
      ranges, a state saved by the native tool and loaded by the foreign
      one, and bypass (which must give the input back exactly).

Prints the largest difference of each case and where the largest of all
came from; exits 1 if any is above the tolerance.
"""

import array
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

TOLERANCE = 1e-6
RATES = (44100, 96000)
SECONDS = 2.0

# The factory presets' FREQ, AMOUNT and MIX (src/model/FactoryPresets.h).
PRESETS = {
    "Air": (8000, 35, 30),
    "Presence": (4000, 45, 35),
    "Sheen": (10000, 30, 25),
    "Aggressive": (3000, 70, 45),
    "Subtle": (6000, 25, 20),
}

# FREQ, AMOUNT and MIX from one end of their ranges to the other.
SETTINGS = [(1500, 100, 100), (12000, 0, 50), (2500, 60, 10), (7000, 90, 75)]


def stimulus(rate, seed):
    """Noise plus three tones, different on each channel, below full scale."""
    rng = random.Random(seed)
    frames = int(SECONDS * rate)
    samples = array.array("f")
    for i in range(frames):
        t = i / rate
        for ch in range(2):
            x = (0.3 * math.sin(2 * math.pi * 440 * t + ch)
                 + 0.2 * math.sin(2 * math.pi * 3500 * t)
                 + 0.15 * math.sin(2 * math.pi * (9000 + 500 * ch) * t)
                 + 0.1 * rng.uniform(-1.0, 1.0))
            samples.append(x)
    return samples


def write_wav_24(path, samples, rate):
    ints = bytearray()
    for x in samples:
        v = max(-8388608, min(8388607, int(round(x * 8388607.0))))
        ints += struct.pack("<i", v)[:3]
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(3)
        w.setframerate(rate)
        w.writeframes(bytes(ints))


def read_wav_24(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
    return array.array("f", (struct.unpack("<i", data[i:i + 3] + (b"\xff" if data[i + 2] & 0x80 else b"\0"))[0] / 8388608.0
                             for i in range(0, len(data), 3)))


def read_float_wav(path):
    """The samples of a 32-bit float WAV (what glimra-render writes by default)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 12
    while pos + 8 <= len(data):
        chunk, size = struct.unpack("<4sI", data[pos:pos + 8])
        if chunk == b"data":
            samples = array.array("f")
            samples.frombytes(data[pos + 8:pos + 8 + size])
            return samples
        pos += 8 + size + (size & 1)
    raise ValueError(f"{path}: no data chunk")


def read_raw(path):
    samples = array.array("f")
    with open(path, "rb") as f:
        samples.frombytes(f.read())
    return samples


def largest_difference(a, b):
    if len(a) != len(b):
        raise ValueError(f"lengths differ: {len(a)} and {len(b)}")
    return max(abs(x - y) for x, y in zip(a, b))


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}\n{result.stdout}")
    return result.stdout


class Report:
    def __init__(self):
        self.worst = (0.0, "")
        self.failed = []

    def add(self, name, difference):
        print(f"  {name:<58} {difference:.3g}")
        if difference > self.worst[0]:
            self.worst = (difference, name)
        if difference > TOLERANCE:
            self.failed.append(name)

    def finish(self):
        print(f"largest difference {self.worst[0]:.3g} ({self.worst[1] or 'every case identical'}); tolerance {TOLERANCE:g}")
        if self.failed:
            print("above the tolerance: " + ", ".join(self.failed))
            return 1
        return 0


def kernels_of(command):
    """The kernels a build has and its CPU (or emulator) runs."""
    return [k for k in ("scalar", "sse4.1", "avx2", "avx512", "neon")
            if subprocess.run([*command, "--kernel", k, "noise:1", "-"], stderr=subprocess.DEVNULL).returncode == 0]


def engine(native, foreign, work):
    report = Report()
    kernels = kernels_of([native])
    foreign_kernels = kernels_of(foreign)
    pairs = {}
    for rate in RATES:
        source = os.path.join(work, f"in-{rate}.f32")
        with open(source, "wb") as f:
            stimulus(rate, rate).tofile(f)
        cases = [(name, ["--settings", ",".join(map(str, values))]) for name, values in PRESETS.items()]
        cases += [(f"FREQ {f}, AMOUNT {a}, MIX {m}", ["--settings", f"{f},{a},{m}"]) for f, a, m in SETTINGS]
        cases.append(("moving, bypass on and off", ["--moving"]))
        cases += [(f"Oversampling {x}, moving", ["--moving", "--oversampling", str(i)]) for i, x in ((1, "2x"), (2, "4x"), (3, "8x"))]
        for name, options in cases:
            common = ["--rate", str(rate), *options, source]
            ours = {}
            for kernel in kernels:
                here = os.path.join(work, "native.f32")
                run([native, "--kernel", kernel, *common, here])
                ours[kernel] = read_raw(here)
            for foreign_kernel in foreign_kernels:
                there = os.path.join(work, "foreign.f32")
                run([*foreign, "--kernel", foreign_kernel, *common, there])
                theirs = read_raw(there)
                for kernel in kernels:
                    difference = largest_difference(ours[kernel], theirs)
                    report.add(f"{rate} Hz, {name}, {kernel} here, {foreign_kernel} there", difference)
                    pairs[kernel, foreign_kernel] = max(pairs.get((kernel, foreign_kernel), 0.0), difference)
    for (kernel, foreign_kernel), difference in pairs.items():
        print(f"  {kernel} here, {foreign_kernel} there: largest difference {difference:.3g}")
    return report.finish()


def render(native, native_vst3, native_lv2, foreign, foreign_vst3, foreign_lv2, work):
    report = Report()
    for rate in RATES:
        source = os.path.join(work, f"in-{rate}.wav")
        write_wav_24(source, stimulus(rate, rate), rate)
        original = read_wav_24(source)
        cases = [(name, ["--preset", name]) for name in PRESETS]
        cases += [(f"FREQ {f}, AMOUNT {a}, MIX {m}", ["--freq", str(f), "--amount", str(a), "--mix", str(m)])
                  for f, a, m in SETTINGS]
        cases.append(("bypass", ["--preset", "Aggressive", "--bypass"]))
        for fmt, here_bundle, there_bundle in (("VST3", native_vst3, foreign_vst3), ("LV2", native_lv2, foreign_lv2)):
            state = os.path.join(work, f"state-{fmt}.bin")
            cases_here = cases + [("state saved here, loaded there", None)]
            for name, options in cases_here:
                here = os.path.join(work, "native.wav")
                there = os.path.join(work, "foreign.wav")
                if options is None:
                    run([native, "--plugin", here_bundle, "--freq", "5500", "--amount", "80", "--mix", "65",
                         "--save-state", state, source, here])
                    run([*foreign, "--plugin", there_bundle, "--state", state, source, there])
                else:
                    run([native, "--plugin", here_bundle, *options, source, here])
                    run([*foreign, "--plugin", there_bundle, *options, source, there])
                ours, theirs = read_float_wav(here), read_float_wav(there)
                if name == "bypass":
                    for side, samples in (("here", ours), ("there", theirs)):
                        if largest_difference(samples, original) != 0.0:
                            report.failed.append(f"{rate} Hz {fmt} bypass {side} changed the input")
                report.add(f"{rate} Hz, {fmt}, {name}", largest_difference(ours, theirs))
    return report.finish()


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ("engine", "render"):
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as work:
        if sys.argv[1] == "engine":
            return engine(sys.argv[2], sys.argv[3:], work)
        # The tools' own home, so that a copy installed in ~/.lv2 is not in the way.
        os.environ["HOME"] = os.path.join(work, "home")
        os.makedirs(os.environ["HOME"])
        native, native_vst3, native_lv2 = sys.argv[2:5]
        foreign, foreign_vst3, foreign_lv2 = [sys.argv[5]], sys.argv[6], sys.argv[7]
        return render(native, native_vst3, native_lv2, foreign, foreign_vst3, foreign_lv2, work)


if __name__ == "__main__":
    sys.exit(main())
