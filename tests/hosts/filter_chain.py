#!/usr/bin/env python3
"""The LV2 as a system-wide effect: PipeWire's filter-chain hosting it on a
virtual sink, as the drop-in in docs/hosts.md sets it up.

    filter_chain.py LV2_BUNDLE GLIMRA_RENDER

Starts a private PipeWire daemon (its own runtime, config and LV2 folders in
a temporary folder, inside its own D-Bus session, nothing of a desktop
session touched) on a dummy clock at a 8192-frame quantum, with two
filter-chain sinks: a stereo one and a mono one (one channel, the plug-in's
left side). No session manager runs; the test configures the streams' ports
and links them itself, as WirePlumber would.

A recorder takes each sink's output while pw-cat plays a test file (silence,
a second of tones and noise, silence) into it:

  1. both sinks at the settings the config gives them;
  2. the stereo sink after a live change of FREQ, AMOUNT and MIX with pw-cli;
  3. after out-of-range values, which PipeWire passes on as they are: the
     plug-in plays at the ends of its ranges;
  4. after `enabled` set to 0: the plug-in bypassed, the input untouched.

Each play is found in the recording by its first sound and compared with
glimra-render's render of the same file at the same settings, sample for
sample (PipeWire runs the plug-in on whole quanta, the render tool on
512-frame blocks; the plug-in sounds the same through any block size). The
silence after each burst outlasts the plug-in's tail, so every play starts
from rest, and the changes are made between plays.

The large quantum leaves each cycle 170 ms, so the test holds on a machine
whose cores are busy with other work; at 1024 frames such a machine now and
then misses a cycle, and part of a burst is lost. LV2_BUNDLE is the .lv2
folder or the folder holding it. Exits 77 (skipped) when PipeWire's tools
are not installed. GLIMRA_KEEP_TEMP=1 keeps the temporary folder (configs,
logs, files played and recorded).
"""

import array
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

import floatwav   # beside this script

RATE = 48000
QUANTUM = 8192
LEAD, BODY, TAIL = RATE // 2, RATE, RATE   # the plug-in's tail dies within 0.7 s
URI = "https://qel.audio/plugins/glimra"
TOLERANCE = 0.0                            # sample for sample

STEREO_START = {"freq": 3000, "amount": 60, "mix": 50}
MONO_START = {"freq": 5000, "amount": 80, "mix": 40}

# Live changes: what pw-cli sets, and the settings the plug-in should play.
LIVE_CHANGES = [
    ("a live change", {"freq": 8000, "amount": 25, "mix": 70}, {"freq": 8000, "amount": 25, "mix": 70}),
    ("out-of-range values", {"freq": 50000, "amount": 150, "mix": 120}, {"freq": 12000, "amount": 100, "mix": 100}),
    ("enabled = 0", {"enabled": 0}, None),   # bypassed: the input itself
]

TOOLS = ["pipewire", "pw-cat", "pw-cli", "pw-link"]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def tail(path):
    with open(path, errors="replace") as f:
        return f.read()[-4000:]


# --- WAV files (32-bit float) --------------------------------------------------

def write_wav(path, samples, channels):
    floatwav.write(path, samples, channels, RATE)


def read_wav(path):
    """(channels, interleaved samples) of a 32-bit float WAV file at RATE."""
    try:
        rate, channels, samples = floatwav.read(path)
    except ValueError as error:
        fail(str(error))
    if rate != RATE:
        fail("%s is at %d Hz" % (path, rate))
    return channels, samples


def test_signal():
    """Stereo frames: silence, a second of tones under a swell and noise, silence."""
    rng = random.Random(11)
    frames = [0.0] * (2 * LEAD)
    for i in range(BODY):
        t = i / RATE
        swell = 0.5 + 0.5 * math.sin(2 * math.pi * 1.5 * t)
        frames.append(swell * (0.35 * math.sin(2 * math.pi * 800 * t) + 0.2 * math.sin(2 * math.pi * 3100 * t)
                               + 0.1 * math.sin(2 * math.pi * 7000 * t)) + 0.05 * rng.uniform(-1, 1))
        frames.append(swell * (0.3 * math.sin(2 * math.pi * 440 * t + 1) + 0.25 * math.sin(2 * math.pi * 5200 * t))
                      + 0.05 * rng.uniform(-1, 1))
    return frames + [0.0] * (2 * TAIL)


# --- PipeWire -------------------------------------------------------------------

def filter_chain_module(name, settings, channels):
    """A filter-chain module as the drop-in in docs/hosts.md has it; the mono one
    runs the plug-in's left side on a one-channel sink."""
    controls = " ".join("%s = %s" % item for item in settings.items())
    ports = "" if channels == 2 else 'inputs = [ "glimra:in_left" ] outputs = [ "glimra:out_left" ]'
    return """
    {   name  = libpipewire-module-filter-chain
        flags = [ nofail ]
        args = {
            node.description = "GLIMRA exciter (%(name)s)"
            media.name       = "GLIMRA exciter (%(name)s)"
            filter.graph = {
                nodes = [
                    {
                        type    = lv2
                        name    = glimra
                        plugin  = "%(uri)s"
                        control = { %(controls)s }
                    }
                ]
                %(ports)s
            }
            audio.channels = %(channels)d
            audio.position = [ %(position)s ]
            capture.props  = { node.name = "%(name)s_input" media.class = Audio/Sink }
            playback.props = { node.name = "%(name)s_output" node.passive = true }
        }
    }""" % {"name": name, "uri": URI, "controls": controls, "ports": ports, "channels": channels,
            "position": "FL FR" if channels == 2 else "MONO"}


DAEMON_CONFIG = """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = %(rate)d
    default.clock.allowed-rates = [ %(rate)d ]
    default.clock.quantum = %(quantum)d
    default.clock.min-quantum = %(quantum)d
    default.clock.max-quantum = %(quantum)d
    default.clock.quantum-limit = %(quantum)d
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt args = { nice.level = -11 } flags = [ ifexists nofail ] }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver
                 node.group = pipewire.dummy priority.driver = 20000 } }
]
""" % {"rate": RATE, "quantum": QUANTUM}


class PipeWire:
    def __init__(self, folder, bundle):
        self.folder = folder
        run, config, lv2 = (os.path.join(folder, d) for d in ("run", "config", "lv2"))
        for d in (run, config, lv2, os.path.join(config, "pipewire.conf.d")):
            os.makedirs(d, mode=0o700)
        os.symlink(os.path.abspath(bundle), os.path.join(lv2, "qel-glimra.lv2"))
        with open(os.path.join(config, "pipewire.conf"), "w") as f:
            f.write(DAEMON_CONFIG)
        with open(os.path.join(config, "pipewire.conf.d", "glimra-sinks.conf"), "w") as f:
            f.write("context.modules = [%s%s\n]\n" % (filter_chain_module("glimra", STEREO_START, 2),
                                                     filter_chain_module("glimra_mono", MONO_START, 1)))

        # Nothing of the caller's session: its own runtime folder (the socket),
        # config, state and LV2 folders.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("PIPEWIRE_", "PULSE_", "JACK_", "XDG_", "LV2_"))}
        self.env.update(XDG_RUNTIME_DIR=run, XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(folder, "state"),
                        HOME=folder, LV2_PATH=lv2)
        self.log = open(os.path.join(folder, "pipewire.log"), "w")
        self.daemon = subprocess.Popen(["pipewire"], env=dict(self.env, PIPEWIRE_CONFIG_DIR=config),
                                       stdout=self.log, stderr=subprocess.STDOUT)
        self.clients = []

    def daemon_log(self):
        return tail(self.log.name)

    def cli(self, *args, check=True):
        result = subprocess.run(["pw-cli"] + list(args), env=self.env, capture_output=True, text=True, timeout=20)
        if check and (result.returncode != 0 or "Error" in result.stdout + result.stderr):
            fail("pw-cli %s: %s%s" % (" ".join(args), result.stdout, result.stderr))
        return result.stdout

    def wait_for(self, what, ready, seconds=20):
        deadline = time.monotonic() + seconds
        while not ready():
            if self.daemon.poll() is not None:
                fail("PipeWire exited (%d) while waiting for %s:\n%s" % (self.daemon.returncode, what,
                                                                         self.daemon_log()))
            if time.monotonic() > deadline:
                fail("timed out waiting for %s; PipeWire's log:\n%s" % (what, self.daemon_log()))
            time.sleep(0.05)

    def nodes(self):
        return self.cli("ls", "Node", check=False)

    def ports(self):
        return subprocess.run(["pw-link", "-io"], env=self.env, capture_output=True, text=True,
                              timeout=20).stdout.split()

    def wait_for_node(self, name):
        self.wait_for("node " + name, lambda: 'node.name = "%s"' % name in self.nodes())

    def configure_ports(self, node, direction, channels):
        """What a session manager does: give the node's audio one port per channel."""
        position = "FL, FR" if channels == 2 else "MONO"
        self.cli("set-param", node, "PortConfig",
                 "{ direction: %s, mode: dsp, format: { mediaType: audio, mediaSubtype: raw, format: F32P, "
                 "rate: %d, channels: %d, position: [ %s ] } }" % (direction, RATE, channels, position))

    def link(self, pairs):
        self.wait_for("ports " + ", ".join(p for pair in pairs for p in pair),
                      lambda: all(p in self.ports() for pair in pairs for p in pair))
        for output, input in pairs:
            result = subprocess.run(["pw-link", output, input], env=self.env, capture_output=True, text=True,
                                    timeout=20)
            if result.returncode != 0:
                fail("pw-link %s %s: %s" % (output, input, result.stderr))

    def pw_cat(self, mode, name, channels, path):
        with open(os.path.join(self.folder, name + ".log"), "w") as log:
            process = subprocess.Popen(["pw-cat", mode, "--format", "f32", "--rate", str(RATE),
                                        "--channels", str(channels), "-P", "{ node.name = %s }" % name, path],
                                       env=self.env, stdout=log, stderr=subprocess.STDOUT)
        process.log = log.name
        self.clients.append(process)
        self.wait_for_node(name)
        return process

    def close(self):
        for process in self.clients + [self.daemon]:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.log.close()


def channel_ports(node, prefix, channels):
    return ["%s:%s_%s" % (node, prefix, c) for c in (["FL", "FR"] if channels == 2 else ["MONO"])]


def start_recorder(pw, sink, channels, path):
    name = "glimra-test-record-" + sink
    recorder = pw.pw_cat("--record", name, channels, path)
    pw.configure_ports(name, "Input", channels)
    pw.link(list(zip(channel_ports(sink + "_output", "output", channels), channel_ports(name, "input", channels))))
    return recorder


def play(pw, sinks, paths, channels):
    """Plays each file into its sink at once; returns when all are played."""
    players = []
    for sink, path, n in zip(sinks, paths, channels):
        name = "glimra-test-play-" + sink
        players.append((name, pw.pw_cat("--playback", name, n, path)))
        pw.configure_ports(name, "Output", n)
        pw.link(list(zip(channel_ports(name, "output", n), channel_ports(sink + "_input", "playback", n))))
    for name, player in players:
        try:
            player.wait(timeout=(LEAD + BODY + TAIL) / RATE + 30)
        except subprocess.TimeoutExpired:
            fail("%s did not finish playing: %s" % (name, tail(player.log)))
        if player.returncode != 0:
            fail("%s exited %d: %s" % (name, player.returncode, tail(player.log)))
    # The last quantum's output reaches the recorder in the same cycle; a few
    # more cycles of silence part this play from the next.
    time.sleep(3 * QUANTUM / RATE)


def set_controls(pw, sink, values):
    params = " ".join('"glimra:%s" %s' % item for item in values.items())
    pw.cli("set-param", sink + "_input", "Props", "{ params = [ %s ] }" % params)
    shown = pw.cli("enum-params", sink + "_input", "Props")
    for symbol, value in values.items():
        # pw-cli prints the struct as String "glimra:freq" then Float 50000.000000
        lines = shown.split('String "glimra:%s"' % symbol)
        if len(lines) < 2 or float(lines[1].split()[1]) != float(value):
            fail("pw-cli shows no %s = %s after setting it:\n%s" % (symbol, value, shown))


# --- comparison -----------------------------------------------------------------

def first_sound(samples, channels, start_frame):
    for i in range(start_frame * channels, len(samples)):
        if samples[i] != 0.0:
            return i // channels
    return None


def compare_plays(what, recording, channels, expected):
    """Finds each expected render in the recording, in order, each from its
    first sound, and compares it sample for sample. Returns one line per play."""
    lines, frame = [], 0
    for label, reference in expected:
        ref_start = first_sound(reference, channels, 0)
        rec_start = first_sound(recording, channels, frame)
        if rec_start is None:
            fail("%s: no sound for %s in the recording" % (what, label))
        length = len(reference) // channels - ref_start
        end = rec_start + length
        if end * channels > len(recording):
            fail("%s: the recording stops %d frames into %s's %d" % (what, len(recording) // channels - rec_start,
                                                                     label, length))
        got = recording[rec_start * channels:end * channels]
        want = reference[ref_start * channels:]
        worst, at = 0.0, 0
        for i, (a, b) in enumerate(zip(got, want)):
            if abs(a - b) > worst:
                worst, at = abs(a - b), i
        if worst > TOLERANCE:
            fail("%s, %s: the recording differs from the render by %.3g at frame %d of %d (channel %d); "
                 "aligned at recording frame %d" % (what, label, worst, at // channels, length,
                                                    at % channels, rec_start))
        lines.append("%s, %s: %d frames equal (largest difference %.3g), sound from frame %d of the recording"
                     % (what, label, length, worst, rec_start))
        frame = end
    return lines


def render(tool, bundle, source, settings, path):
    # A home of its own, so that a copy installed in ~/.lv2 is not in the way.
    home = os.path.join(os.path.dirname(path), "render-home")
    os.makedirs(home, exist_ok=True)
    result = subprocess.run([tool, "--plugin", bundle, "--freq", str(settings["freq"]),
                             "--amount", str(settings["amount"]), "--mix", str(settings["mix"]), source, path],
                            capture_output=True, text=True, timeout=120, env=dict(os.environ, HOME=home))
    if result.returncode != 0:
        fail("glimra-render: %s%s" % (result.stdout, result.stderr))
    return read_wav(path)[1]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    bundle, tool = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(bundle, "manifest.ttl")):
        bundle = os.path.join(bundle, "qel-glimra.lv2")

    missing = [t for t in TOOLS if shutil.which(t) is None]
    if missing:
        print("SKIP: PipeWire is not installed (no %s)" % ", ".join(missing))
        sys.exit(77)

    # Inside a D-Bus session of its own, whatever a PipeWire module may ask of one.
    if os.environ.get("GLIMRA_PRIVATE_BUS") is None and shutil.which("dbus-run-session"):
        os.environ["GLIMRA_PRIVATE_BUS"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)]
                  + sys.argv[1:])
    os.environ.pop("GLIMRA_PRIVATE_BUS", None)

    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="glimra-filter-chain-")
    pw = None
    try:
        stereo = test_signal()
        mono = stereo[0::2]
        files = {n: os.path.join(folder, n + ".wav") for n in ("stereo", "mono")}
        write_wav(files["stereo"], stereo, 2)
        write_wav(files["mono"], mono, 1)

        expected_stereo = [("the config's settings",
                            render(tool, bundle, files["stereo"], STEREO_START, os.path.join(folder, "ref-0.wav")))]
        for i, (label, _, plays) in enumerate(LIVE_CHANGES, 1):
            reference = stereo if plays is None else render(tool, bundle, files["stereo"], plays,
                                                             os.path.join(folder, "ref-%d.wav" % i))
            expected_stereo.append((label, array.array("f", reference)))
        expected_mono = [("the config's settings",
                          render(tool, bundle, files["mono"], MONO_START, os.path.join(folder, "ref-mono.wav")))]

        pw = PipeWire(folder, bundle)
        for sink, channels in (("glimra", 2), ("glimra_mono", 1)):
            pw.wait_for_node(sink + "_input")
            pw.configure_ports(sink + "_input", "Input", channels)
            pw.configure_ports(sink + "_output", "Output", channels)

        recordings = {n: os.path.join(folder, "recorded-%s.wav" % n) for n in ("stereo", "mono")}
        recorders = [start_recorder(pw, "glimra", 2, recordings["stereo"]),
                     start_recorder(pw, "glimra_mono", 1, recordings["mono"])]

        play(pw, ["glimra", "glimra_mono"], [files["stereo"], files["mono"]], [2, 1])
        for _, values, _ in LIVE_CHANGES:
            set_controls(pw, "glimra", values)
            play(pw, ["glimra"], [files["stereo"]], [2])

        for recorder in recorders:
            recorder.send_signal(signal.SIGINT)   # pw-cat finishes its file (and exits 1)
            recorder.wait(timeout=20)

        lines = compare_plays("stereo sink", read_wav(recordings["stereo"])[1], 2, expected_stereo)
        lines += compare_plays("mono sink", read_wav(recordings["mono"])[1], 1, expected_mono)
        for line in lines:
            print(line)
        print("PASS (%.1f s)" % (time.monotonic() - started))
    finally:
        if pw is not None:
            pw.close()
        if os.environ.get("GLIMRA_KEEP_TEMP"):
            print("kept " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
