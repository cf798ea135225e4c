#!/usr/bin/env python3
"""A plug-in in Qtractor, driven headless as a user would drive it: a session
with one audio track holding a tone and the plug-in, opened from Qtractor's
command line; the plug-in's window opened from the track's plug-in list, then
the session played.

    qtractor_session.py [options] PLUGIN

PLUGIN is an LV2 plug-in's URI (with --lv2-path naming the folder that holds
its bundle), or the path to a .clap file or a .vst3 bundle. Options:

    --out DIR          pictures and Qtractor's output (default: a new folder in /tmp)
    --scale N          Qt's scale for Qtractor (QT_SCALE_FACTOR), 1 when not given
    --seconds N        how long to play (default 3)
    --standin FILE     the ALSA sequencer's stand-in, built (tests/hosts/qtractor/
                       seq_standin.c); compiled with cc when not given
    --scan             also run Qtractor's plug-in scanner on the plug-in and print
                       what it says
    --glimra           check QEL GLIMRA's window: 535x400 at the scale, in device
                       pixels, drawn sharp; both meters at rest before the
                       first play and showing the tone while it plays

Qtractor will not start its engine without the ALSA sequencer, which a machine
without /dev/snd lacks; the stand-in (LD_PRELOAD) gives it one that carries no
MIDI. Qtractor runs on a private X server (3840x2160) and a private JACK
server with the dummy driver; its settings go to a private home.

Prints the window's sizes and the pictures' paths; exits 1 when a check
fails, 77 (skipped) when Qtractor, Xvfb, jackd, xdotool or the X tools are
missing.
"""

import argparse
import glob
import os
import platform
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import wave
import xml.etree.ElementTree as ET
import zlib
import math

SCANNER = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan"
HERE = os.path.dirname(os.path.abspath(__file__))

# QEL GLIMRA's window, in its own (unscaled) pixels.
GLIMRA_SIZE = (535, 400)
GLIMRA_TRACK = (0x26, 0x26, 0x2B)   # a meter's empty trough
GLIMRA_METERS = ((451, 90, 24, 282), (483, 90, 24, 282))   # IN and OUT
GLIMRA_DANGER = (0xE0, 0x4B, 0x4B)


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def skip(message):
    print("SKIP: " + message, flush=True)
    sys.exit(77)


def have(tool):
    return shutil.which(tool) is not None


def plugin_kind(plugin):
    """Qtractor's name for the plug-in's format, from its URI or path."""
    if plugin.endswith(".clap"):
        return "CLAP"
    if plugin.rstrip("/").endswith(".vst3"):
        return "VST3"
    return "LV2"


def write_tone(path, seconds, rate=48000, level=0.5, frequency=1000.0):
    """A stereo 16-bit sine at the level (0.5: -6 dBFS)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(int(seconds * rate)):
            v = int(32767 * level * math.sin(2 * math.pi * frequency * i / rate))
            frames += struct.pack("<hh", v, v)
        w.writeframes(bytes(frames))


def write_session(path, kind, plugin, tone, frames, rate=48000):
    """A session as Qtractor saves one: a stereo Master bus, one audio track
    with the tone from the start and the plug-in, active, in its list."""
    def element(parent, tag, text=None, **attributes):
        e = ET.SubElement(parent, tag, {k.replace("_", "-"): str(v) for k, v in attributes.items()})
        if text is not None:
            e.text = str(text)
        return e

    def fields(parent, **values):
        for key, value in values.items():
            element(parent, key.replace("_", "-"), value)

    session = ET.Element("session", name="check", version="Qtractor 0.9.31")
    fields(element(session, "properties"), directory=os.path.dirname(path), sample_rate=rate, tempo=120,
           ticks_per_beat=960, beats_per_bar=4, beat_divisor=2)
    audio = element(element(session, "devices"), "audio-engine")
    fields(element(audio, "audio-bus", name="Master", mode="duplex"), monitor=0, channels=2, auto_connect=0)
    track = element(element(session, "tracks"), "track", name="Tone", type="audio")
    fields(element(track, "properties"), input_bus="Master", output_bus="Master")
    fields(element(track, "state"), mute=0, solo=0, record=0, monitor=0, gain=1, panning=0)
    clip = element(element(track, "clips"), "clip", name="tone")
    fields(element(clip, "properties"), name="tone", start=0, offset=0, length=frames, fade_in=0, fade_out=0)
    fields(element(clip, "audio-clip"), filename=tone)
    entry = element(element(track, "plugins"), "plugin", type=kind)
    fields(entry, filename=plugin, index=0, activated=1)
    ET.indent(session, " ")
    with open(path, "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE qtractorSession>\n')
        f.write(ET.tostring(session, encoding="unicode") + "\n")


def read_window(window):
    """The window's pixels as rows of (r, g, b), from an xwd dump."""
    dump = subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True, check=True).stdout
    header = struct.unpack(">25I", dump[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, line_bytes, colours = header[7], header[11], header[12], header[19]
    size = bits_per_pixel // 8
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        line = dump[start + y * line_bytes: start + y * line_bytes + width * size]
        if byte_order == 0:
            rows.append(list(zip(line[2::size], line[1::size], line[0::size])))
        else:
            rows.append(list(zip(line[size - 3::size], line[size - 2::size], line[size - 1::size])))
    return rows


def write_png(rows, path):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def near(a, b, tolerance):
    return max(abs(x - y) for x, y in zip(a, b)) <= tolerance


class Qtractor:
    """A private X server and JACK server, and Qtractor on a session."""

    def __init__(self, out, scale, standin, lv2_path):
        self.out, self.scale = out, scale
        self.processes = []
        self.log = open(os.path.join(out, "qtractor.log"), "wb")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "3840x2160x24", "-nolisten", "tcp"],
                                     pass_fds=(write,), stdout=self.log, stderr=self.log)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                fail("Xvfb did not start")
            number += chunk
        os.close(read)
        self.home = tempfile.mkdtemp(prefix="qtractor-home-")
        # Qtractor's own settings: what a plug-in prints goes to the log, not
        # to Qtractor's Messages window.
        os.makedirs(os.path.join(self.home, ".config", "rncbc.org"))
        with open(os.path.join(self.home, ".config", "rncbc.org", "Qtractor.conf"), "w") as conf:
            conf.write("[Options]\nDisplay\\StdoutCapture=false\n")
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), HOME=self.home,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"), XDG_RUNTIME_DIR=self.home,
                        JACK_DEFAULT_SERVER="qtractor-check-%d" % os.getpid(), JACK_NO_AUDIO_RESERVATION="1",
                        NO_AT_BRIDGE="1", QT_SCALE_FACTOR=str(scale))
        for name in ("GDK_SCALE", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"):
            self.env.pop(name, None)
        os.environ["DISPLAY"] = self.env["DISPLAY"]   # for xwd
        if lv2_path:
            self.env["LV2_PATH"] = lv2_path
        self.standin = standin
        self.start(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"])
        socket = "/dev/shm/jack_%s_%d_0" % (self.env["JACK_DEFAULT_SERVER"], os.getuid())
        deadline = time.time() + 20
        while not os.path.exists(socket) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        self.qtractor = None

    def start(self, command, env=None):
        process = subprocess.Popen(command, env=env or self.env, stdout=self.log, stderr=self.log)
        self.processes.append(process)
        return process

    def run(self, command, **kwargs):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, **kwargs)

    def windows(self):
        """Every window on the server: id -> (name, width, height)."""
        found = {}
        for line in self.run(["xwininfo", "-root", "-tree"]).stdout.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?\s(\d+)x(\d+)\+', line)
            if match:
                found[match.group(1)] = (match.group(2) or "", int(match.group(3)), int(match.group(4)))
        return found

    def toplevels(self):
        """The root's children that are mapped, by id: (name, width, height)."""
        found = {}
        tree = self.run(["xwininfo", "-root", "-children"]).stdout
        for line in tree.splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)).*?\s(\d+)x(\d+)\+', line)
            if match and int(match.group(3)) > 1:
                info = self.run(["xwininfo", "-id", match.group(1)]).stdout
                if "IsViewable" in info:
                    found[match.group(1)] = (match.group(2) or "", int(match.group(3)), int(match.group(4)))
        return found

    def wait_for(self, what, condition, seconds=40):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.qtractor is not None and self.qtractor.poll() is not None:
                self.fail_with_log("Qtractor exited (%d) while waiting for %s" % (self.qtractor.returncode, what))
            found = condition()
            if found:
                return found
            time.sleep(0.5)
        self.fail_with_log("no %s after %d s" % (what, seconds))

    def fail_with_log(self, message):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            tail = f.read().decode(errors="replace")[-3000:]
        self.picture("root", "failure.png")
        fail("%s; Qtractor's output:\n%s" % (message, tail))

    def open(self, session):
        env = dict(self.env, LD_PRELOAD=self.standin)
        self.qtractor = self.start(["qtractor", session], env=env)
        # Titled with the session's name and Qtractor's; the largest such
        # window, as a message box Qtractor shows is titled the same way.
        name = os.path.splitext(os.path.basename(session))[0]

        def main_window():
            found = [(w * h, window) for window, (title, w, h) in self.toplevels().items()
                     if name in title and title.endswith("Qtractor")]
            return max(found)[1] if found else None
        return self.wait_for("Qtractor window on " + name, main_window)

    def picture(self, window, name):
        path = os.path.join(self.out, name)
        try:
            rows = read_window(window) if window != "root" else read_window(self.root())
        except subprocess.CalledProcessError:
            return None, None
        write_png(rows, path)
        return rows, path

    def root(self):
        return re.search(r"(0x[0-9a-f]+)", self.run(["xwininfo", "-root"]).stdout).group(1)

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window]).stdout
        number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")

    def plugin_item(self, main):
        """Where the plug-in sits in the track's plug-in list: right of its
        green 'active' light, the lowest in the track list's columns."""
        rows = read_window(main)
        width = len(rows[0])
        lights = [(x, y) for y in range(len(rows)) for x in range(width * 2 // 5)
                  if rows[y][x][1] >= 0xF0 and rows[y][x][0] <= 0x20 and rows[y][x][2] <= 0x30]
        if not lights:
            return None
        y = max(p[1] for p in lights)
        x = max(p[0] for p in lights if p[1] == y)
        return x + int(16 * self.scale), y

    def double_click(self, window, x, y):
        left, top, _, _ = self.geometry(window)
        self.run(["xdotool", "mousemove", str(left + x), str(top + y), "click", "--repeat", "2", "--delay", "80", "1"], check=True)

    def key(self, window, name):
        self.run(["xdotool", "windowfocus", "--sync", window], check=False)
        self.run(["xdotool", "key", "--window", window, name], check=True)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGKILL if process is self.qtractor else signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.home, ignore_errors=True)
        self.log.close()


def innermost(session, toplevel):
    """The deepest window under the toplevel whose size is the largest at its
    depth: the plug-in's own window inside the host's frame."""
    tree = session.run(["xwininfo", "-tree", "-id", toplevel]).stdout
    best = None
    for line in tree.splitlines():
        match = re.match(r'(\s*)(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+', line)
        if match:
            depth, window, w, h = len(match.group(1)), match.group(2), int(match.group(3)), int(match.group(4))
            if w > 1 and h > 1 and (best is None or depth > best[0] or (depth == best[0] and w * h > best[2] * best[3])):
                best = (depth, window, w, h)
    return best[1:] if best else (toplevel,) + session.geometry(toplevel)[2:]


def meters_at_rest(rows, scale, left, top):
    """Whether both of GLIMRA's meters show an empty trough all the way up."""
    for x, y, w, h in GLIMRA_METERS:
        centre = left + int((x + w / 2) * scale)
        for step in range(10):
            py = top + int((y + 6 + step * (h - 30) / 9) * scale)
            if not near(rows[py][centre], GLIMRA_TRACK, 10):
                return False, (centre, py, rows[py][centre])
    return True, None


def meters_lit(rows, scale, left, top):
    """Whether both meters show a bar at their foot (the tone's level)."""
    for x, y, w, h in GLIMRA_METERS:
        centre = left + int((x + w / 2) * scale)
        foot = top + int((y + h - 30) * scale)
        if near(rows[foot][centre], GLIMRA_TRACK, 10):
            return False, (centre, foot, rows[foot][centre])
    return True, None


def sharpness(rows, left, top, scale):
    """The share of the scale's pixel blocks over GLIMRA's knob row that are
    not one colour: near 0 for a drawing at 1x blown up, well above for a
    sharp one."""
    step = int(scale)
    if step < 2:
        return None
    mixed = total = 0
    for y in range(top + int(90 * scale), top + int(390 * scale) - step, step):
        for x in range(left, left + int(GLIMRA_SIZE[0] * scale) - step, step):
            block = {rows[y + dy][x + dx] for dy in range(step) for dx in range(step)}
            total += 1
            mixed += len(block) > 1
    return mixed / total


def scan(plugin, kind, env):
    """Qtractor's plug-in scanner, fed the line it reads for the plug-in."""
    if not os.path.exists(SCANNER):
        return "(no %s)" % SCANNER
    done = subprocess.run([SCANNER], input="%s:%s\n" % (kind, plugin), capture_output=True, text=True, env=env, timeout=60)
    return (done.stdout + done.stderr).strip() or "(nothing; exit status %d)" % done.returncode


def main():
    parser = argparse.ArgumentParser(description="A plug-in in Qtractor, headless.")
    parser.add_argument("plugin")
    parser.add_argument("--lv2-path")
    parser.add_argument("--out")
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--standin")
    parser.add_argument("--scan", action="store_true")
    parser.add_argument("--glimra", action="store_true")
    args = parser.parse_args()

    missing = [tool for tool in ("qtractor", "Xvfb", "jackd", "xdotool", "xwininfo", "xwd") if not have(tool)]
    if missing:
        skip("not installed: %s (scripts/setup.sh --for-tests installs them)" % ", ".join(missing))
    out = os.path.abspath(args.out or tempfile.mkdtemp(prefix="qtractor-check-"))
    os.makedirs(out, exist_ok=True)
    kind = plugin_kind(args.plugin)
    plugin = args.plugin if kind == "LV2" else os.path.abspath(args.plugin)
    if kind == "VST3" and os.path.isdir(plugin):
        # Qtractor names a VST3 by its module, inside the bundle.
        modules = glob.glob(os.path.join(plugin, "Contents", platform.machine() + "-linux", "*.so"))
        if not modules:
            fail("no %s module in %s" % (platform.machine(), plugin))
        plugin = modules[0]
    version = subprocess.run(["qtractor", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    version = re.search(r"Qtractor:?\s+(\d\S*)", version)
    print("Qtractor %s, %s plug-in %s, QT_SCALE_FACTOR=%g" % (version.group(1) if version else "?", kind, plugin, args.scale),
          flush=True)

    standin = args.standin
    if standin is None:
        standin = os.path.join(out, "seq_standin.so")
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", standin, os.path.join(HERE, "qtractor", "seq_standin.c")], check=True)
    standin = os.path.abspath(standin)

    tone = os.path.join(out, "tone.wav")
    rate, seconds = 48000, max(args.seconds + 4.0, 8.0)
    write_tone(tone, seconds)
    session_file = os.path.join(out, "check.qtr")
    write_session(session_file, kind, plugin, tone, int(seconds * rate))

    session = Qtractor(out, args.scale, standin, os.path.abspath(args.lv2_path) if args.lv2_path else None)
    try:
        if args.scan:
            print("Scanner (%s:%s):\n%s" % (kind, plugin, scan(plugin, kind, session.env)), flush=True)

        main_window = session.open(session_file)
        time.sleep(3.0)   # the session's files and plug-ins loaded, the window drawn
        session.picture(main_window, "qtractor-main.png")
        item = session.wait_for("plug-in in the track's list", lambda: session.plugin_item(main_window), 20)
        before = set(session.toplevels())
        session.double_click(main_window, *item)
        editor = session.wait_for("plug-in window", lambda: next(iter(set(session.toplevels()) - before), None), 30)
        time.sleep(2.0)   # the first paints
        name, frame_w, frame_h = session.toplevels()[editor]
        inner = innermost(session, editor)
        frame_left, frame_top, _, _ = session.geometry(editor)
        inner_left, inner_top, _, _ = session.geometry(inner[0])
        left, top = inner_left - frame_left, inner_top - frame_top
        print("window %r: %dx%d; the plug-in's own %dx%d at +%d+%d in it" % (name, frame_w, frame_h, inner[1], inner[2], left, top),
              flush=True)
        rows, stopped = session.picture(editor, "window-before-play.png")
        print("before play: %s" % stopped, flush=True)

        failures = []
        if args.glimra:
            size = (round(GLIMRA_SIZE[0] * args.scale), round(GLIMRA_SIZE[1] * args.scale))
            # The layout fills the plug-in's window at the scale: look where the
            # layout draws the meters inside the frame, which can be larger.
            if (inner[1], inner[2]) != size:
                failures.append("the plug-in's window is %dx%d, not %dx%d" % ((inner[1], inner[2]) + size))
            if not (size[0] <= frame_w <= size[0] + 16 * args.scale and size[1] <= frame_h <= size[1] + 16 * args.scale):
                failures.append("Qtractor's window is %dx%d around a %dx%d plug-in" % ((frame_w, frame_h) + size))
            sharp = sharpness(rows, left, top, args.scale) if not failures else None
            if sharp is not None:
                print("sharpness: %.2f of %dx%d blocks mixed" % (sharp, args.scale, args.scale), flush=True)
                if sharp < 0.05:
                    failures.append("the window is a 1x drawing blown up (%.3f of blocks mixed)" % sharp)
            if not failures:
                rest, where = meters_at_rest(rows, args.scale, left, top)
                if not rest:
                    failures.append("before the first play a meter is not at rest (%s at %d,%d)" % (where[2], where[0], where[1]))

        session.key(main_window, "space")
        time.sleep(args.seconds)
        rows, playing = session.picture(editor, "window-playing.png")
        print("playing: %s" % playing, flush=True)
        session.picture(main_window, "qtractor-main-playing.png")
        if args.glimra and not failures:
            lit, where = meters_lit(rows, args.scale, left, top)
            if not lit:
                failures.append("while the tone plays a meter shows nothing (%s at %d,%d)" % (where[2], where[0], where[1]))
        session.key(main_window, "space")

        for message in failures:
            print("FAIL: " + message, flush=True)
        if failures:
            sys.exit(1)
        print("Qtractor loaded the plug-in, opened its window and played it.", flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
