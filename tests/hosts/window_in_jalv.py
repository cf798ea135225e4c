#!/usr/bin/env python3
"""The LV2 window driven as a user drives it, in jalv's GTK 3 and Qt 5 front
ends, on an X server of its own with a window manager or none.

    window_in_jalv.py LV2_FOLDER PLUGIN_URI OUT_DIR keys WM
    window_in_jalv.py LV2_FOLDER PLUGIN_URI OUT_DIR scale

`keys` (WM: openbox, metacity or none), in each front end: the window is
535x400 and the host offers no resize handle (its window's least and largest
sizes are one); a click on FREQ and five Ups move FREQ, then a click on MIX
and five Ups move MIX and not FREQ; Page Up, Home and End on AMOUNT; a value
typed into a value box after a click applies with Return, every time, and
Escape cancels one; a picture with MIX's focus ring. `scale`: the window's
size and sharpness at each way a desktop says 2x (GDK_SCALE, QT_SCALE_FACTOR,
Xft.dpi, XSETTINGS) and at none, and a window the host forces to another size scales
the whole layout. Values are read from what the window writes to the host's ports
(GLIMRA_LV2_UI_TRACE), not from pixels. Pictures go to OUT_DIR.

Exits 77 (skipped) when the window manager, a front end, Xvfb or xdotool is
missing.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from editor_in_jalv import jack_server, read_window, write_png   # noqa: E402

SIZE = (535, 400)
BACKGROUND = (0x0C, 0x0C, 0x0E)
SECONDARY = (0x37, 0xB9, 0xA8)   # the theme's focus ring
TRACK = (0x26, 0x26, 0x2B)   # a meter's trough
PANEL = (0x14, 0x14, 0x17)   # a button's face
KNOB_X = (26 + 61, 164 + 61, 302 + 61)   # the knobs' centres in the window's logical pixels
KNOB_Y = 88 + 16 + 127
VALUE_BOX_Y = 88 + 16 + 254 + 8
FREQ_STEP_RANGE = (60, 100)   # Hz a hundredth of FREQ's travel is near 3 kHz


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def skip(message):
    print("SKIP: " + message)
    sys.exit(77)


def have(tool):
    return subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode == 0


class Session:
    """A private X server, a window manager, a JACK server and, per run, a host."""

    def __init__(self, wm, folder, uri, out):
        self.wm, self.folder, self.uri, self.out = wm, folder, uri, out
        self.processes = []
        self.log = tempfile.TemporaryFile()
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
        self.env = dict(os.environ, DISPLAY=":" + number.decode().strip(), LV2_PATH=folder,
                        JACK_DEFAULT_SERVER=jack_server("window"), JACK_NO_AUDIO_RESERVATION="1",
                        GLIMRA_LV2_UI_TRACE="1", NO_AT_BRIDGE="1")
        os.environ["DISPLAY"] = self.env["DISPLAY"]   # for read_window's xwd
        for name in ("GDK_SCALE", "QT_SCALE_FACTOR", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            self.env.pop(name, None)
        if wm == "openbox":
            self.start(["openbox"])
        elif wm == "metacity":
            self.start(["metacity", "--replace"])
        self.jack = self.start(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"])
        # A host started before the server listens finds no server (Ardour then
        # runs without audio): wait for its socket, which a busy machine can
        # take more than a second to open.
        socket = "/dev/shm/jack_%s_%d_0" % (self.env["JACK_DEFAULT_SERVER"], os.getuid())
        deadline = time.time() + 20
        while not os.path.exists(socket) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.5)
        self.host = None

    def start(self, command, env=None, **kwargs):
        process = subprocess.Popen(command, env=env or self.env, stdout=kwargs.pop("stdout", self.log),
                                   stderr=kwargs.pop("stderr", self.log), **kwargs)
        self.processes.append(process)
        return process

    def run(self, command, **kwargs):
        return subprocess.run(command, env=self.env, capture_output=True, text=True, **kwargs)

    def open_host(self, front_end, size, extra_env=None):
        """Starts the host until it shows a window of the size; returns its id."""
        env = dict(self.env, **(extra_env or {}))
        self.trace = tempfile.NamedTemporaryFile(prefix="glimra-trace-")
        deadline = time.time() + 30
        window = None
        while window is None and time.time() < deadline:
            if self.host is None or self.host.poll() is not None:
                time.sleep(0.3)   # jalv gives up when JACK is not up yet
                self.trace.seek(0)
                self.trace.truncate()
                self.host = self.start([front_end, self.uri], env=env, stdout=self.log, stderr=self.trace)
            time.sleep(0.25)
            window = self.find_window(size)
        if window is None:
            self.log.seek(0)
            fail("%s showed no %dx%d window; its output:\n%s" % ((front_end,) + size + (self.log.read().decode(errors="replace")[-3000:],)))
        time.sleep(1.0)   # the first paints
        return window

    def close_host(self):
        if self.host is not None and self.host.poll() is None:
            self.host.send_signal(signal.SIGINT)
            try:
                self.host.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.host.kill()
                self.host.wait()
        self.host = None

    def find_window(self, size):
        """The innermost window of the size under the host's window."""
        tree = self.run(["xwininfo", "-root", "-tree"]).stdout
        if '"QEL GLIMRA"' not in tree:
            return None
        ids = [line.split()[0] for line in tree.splitlines() if (" %dx%d+" % size) in line]
        return ids[-1] if ids else None

    def toplevel(self):
        """The host's own window, titled with the plug-in's name."""
        tree = self.run(["xwininfo", "-root", "-tree"]).stdout
        ids = [line.split()[0] for line in tree.splitlines() if '"QEL GLIMRA"' in line]
        return ids[0] if ids else None

    def geometry(self, window):
        info = self.run(["xwininfo", "-id", window]).stdout
        number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
        return number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")

    def click(self, window, x, y, scale=1.0):
        left, top, _, _ = self.geometry(window)
        self.run(["xdotool", "mousemove", str(left + int(x * scale)), str(top + int(y * scale)), "click", "1"], check=True)
        time.sleep(0.3)

    def keys(self, *names):
        for name in names:
            self.run(["xdotool", "key", name], check=True)
            time.sleep(0.08)
        time.sleep(0.4)

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "60", text], check=True)
        time.sleep(0.2)

    def values(self):
        """Every value the window wrote, per port, in order."""
        self.trace.seek(0)
        written = {}
        for line in self.trace.read().decode(errors="replace").splitlines():
            match = re.match(r"glimra-ui: (\w+) = ([-0-9.]+)", line)
            if match:
                written.setdefault(match.group(1), []).append(float(match.group(2)))
        return written

    def last(self, port, default):
        return self.values().get(port, [default])[-1]

    def snapshot(self, window, name):
        rows = read_window(window)
        path = os.path.join(self.out, name)
        write_png([[tuple(p) for p in row] for row in rows], path)
        return rows, path

    def close(self):
        self.close_host()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.xvfb.terminate()
        self.xvfb.wait()


def near(a, b, tolerance):
    return max(abs(x - y) for x, y in zip(a, b)) <= tolerance


def check(condition, message):
    if not condition:
        fail(message)


def keys_run(session, front_end):
    label = "%s under %s" % (front_end, session.wm)
    window = session.open_host(front_end, SIZE)
    top = session.toplevel()
    hints = session.run(["xprop", "-id", top, "WM_NORMAL_HINTS"]).stdout
    minimum = re.search(r"minimum size: (\d+) by (\d+)", hints)
    maximum = re.search(r"maximum size: (\d+) by (\d+)", hints)
    check(minimum and maximum and minimum.groups() == maximum.groups(),
          "%s: the host's window can be resized (%s)" % (label, hints.strip()))

    session.click(window, KNOB_X[0], KNOB_Y)
    session.keys(*["Up"] * 5)
    freq = session.values().get("freq", [])
    check(len(freq) == 5 and FREQ_STEP_RANGE[0] * 5 <= freq[-1] - 3000.0 <= FREQ_STEP_RANGE[1] * 5,
          "%s: click FREQ, Up x5 wrote FREQ %s" % (label, freq))

    session.click(window, KNOB_X[2], KNOB_Y)
    session.keys(*["Up"] * 5)
    written = session.values()
    check(written.get("freq", []) == freq, "%s: after a click on MIX the keys still moved FREQ: %s" % (label, written.get("freq")))
    check(written.get("mix", [None])[-1] == 40.0, "%s: click MIX, Up x5 wrote MIX %s, not 35 -> 40" % (label, written.get("mix")))
    rows, focus_picture = session.snapshot(window, "window-%s-%s-mix-focused.png" % (front_end, session.wm))
    ring = rows[KNOB_Y][KNOB_X[2] - 60]
    check(near(ring, SECONDARY, 60), "%s: MIX shows no focus ring (%s at its edge)" % (label, ring))
    check(not near(rows[KNOB_Y][KNOB_X[0] - 60], SECONDARY, 60), "%s: FREQ still shows a focus ring" % label)

    session.click(window, KNOB_X[1], KNOB_Y)
    steps = [("Prior", 50.0), ("Next", 40.0), ("shift+Up", 40.1), ("Home", 0.0), ("End", 100.0)]
    for key, expected in steps:
        session.keys(key)
        value = session.last("amount", None)
        check(value is not None and abs(value - expected) < 1e-3, "%s: %s on AMOUNT gave %s, not %s" % (label, key, value, expected))

    # Typed values, three times over, and each followed by Up on the same knob.
    for text, port, expected in [("4.5k", "freq", 4500.0), ("55", "amount", 55.0), ("20", "mix", 20.0),
                                 ("4.50 kHz", "freq", 4500.0), ("61", "amount", 61.0)]:
        knob = {"freq": 0, "amount": 1, "mix": 2}[port]
        session.click(window, KNOB_X[knob], VALUE_BOX_Y)
        session.keys("ctrl+a")
        session.type(text)
        session.keys("Return")
        value = session.last(port, None)
        check(value is not None and abs(value - expected) < 0.5, "%s: typed %r into %s gave %s" % (label, text, port, value))
        if port == "amount":
            session.keys("Up")
            check(abs(session.last("amount", 0) - (expected + 1.0)) < 1e-3, "%s: Up after Return did not move AMOUNT" % label)

    before = session.last("mix", None)
    session.click(window, KNOB_X[2], VALUE_BOX_Y)
    session.keys("ctrl+a")
    session.type("99")
    session.keys("Escape")
    check(session.last("mix", None) == before, "%s: Escape applied the typed MIX" % label)

    session.close_host()
    print("%s: FREQ %s, MIX %s, AMOUNT keys %s, typed values applied; %s"
          % (label, freq[-1], written["mix"][-1], [s[1] for s in steps], focus_picture))


def sharpness(rows, scale):
    """The share of the scale's pixel blocks that are not one colour, over the
    knob row: near 0 for a 1x drawing blown up, well above for a sharp one."""
    step = int(scale)
    mixed = total = 0
    for y in range(int(90 * scale), int(390 * scale) - step, step):
        for x in range(0, len(rows[0]) - step, step):
            block = {rows[y + dy][x + dx] for dy in range(step) for dx in range(step)}
            total += 1
            mixed += len(block) > 1
    return mixed / total


def scale_runs(session):
    results = []
    xsettings = None
    cases = [("none", "jalv.gtk3", {}, None, 1),
             ("GDK_SCALE=2", "jalv.gtk3", {"GDK_SCALE": "2"}, None, 2),
             ("QT_SCALE_FACTOR=2", "jalv.qt5", {"QT_SCALE_FACTOR": "2"}, None, 2),
             ("Xft.dpi: 192", "jalv.gtk3", {}, "xrdb", 2),
             ("XSETTINGS Gdk/WindowScalingFactor 2", "jalv.gtk3", {}, "xsettings", 2)]
    for name, front_end, env, setting, scale in cases:
        if setting == "xrdb":
            session.run(["xrdb", "-merge"], input="Xft.dpi: 192\n")
        if setting == "xsettings":
            if not have("xsettingsd"):
                print("%s: xsettingsd is not installed, not tried" % name)
                continue
            config = tempfile.NamedTemporaryFile("w", suffix=".conf", delete=False)
            config.write("Gdk/WindowScalingFactor 2\n")
            config.close()
            xsettings = session.start(["xsettingsd", "-c", config.name])
            time.sleep(0.5)
        print("%s in %s..." % (name, front_end), flush=True)
        size = (SIZE[0] * scale, SIZE[1] * scale)
        window = session.open_host(front_end, size, env)
        # The host's window holds the plug-in's and a menu bar: told the size in
        # the host toolkit's units, it is no larger.
        frame = session.geometry(session.toplevel())
        check(frame[2] == size[0] and size[1] <= frame[3] <= size[1] + 60 * scale,
              "%s in %s: the host's window is %dx%d around a %dx%d window" % ((name, front_end) + frame[2:] + size))
        for attempt in range(4):   # the first paint may not be complete yet
            rows, picture = session.snapshot(window, "window-scale-%s.png" % re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-"))
            sharp = sharpness(rows, scale) if scale > 1 else None
            if sharp is None or sharp > 0.05:
                break
            time.sleep(1.0)
        measured = (len(rows[0]), len(rows))
        check(measured == size, "%s in %s: the window is %dx%d, not %dx%d" % ((name, front_end) + measured + size))
        if sharp is not None:
            check(sharp > 0.05, "%s: the window is a 1x drawing blown up (%.3f of blocks mixed)" % (name, sharp))
        results.append((name, front_end, measured, frame[2:], picture, sharp))
        session.close_host()
        if setting == "xrdb":
            session.run(["xrdb", "-remove"], input="Xft.dpi\n")
            session.run(["xrdb", "-load", "/dev/null"])
        if xsettings is not None:
            xsettings.terminate()
            xsettings.wait()
            xsettings = None

    # A host that gives the window another size anyway, as suil does with its
    # own window's: the whole layout scales to fit, nothing cut off. (Smaller:
    # jalv's own window stays at its size, so a larger one would be cut by it.)
    window = session.open_host("jalv.gtk3", SIZE)
    parent = re.search(r"Parent window id: (0x[0-9a-f]+)", session.run(["xwininfo", "-tree", "-id", window]).stdout).group(1)
    session.run(["xdotool", "windowsize", window, "500", "300"], check=True)
    time.sleep(1.5)
    rows, picture = session.snapshot(window, "window-forced-500x300.png")
    check((len(rows[0]), len(rows)) == (500, 300), "the forced window is %dx%d" % (len(rows[0]), len(rows)))
    fit = 0.75
    left = (500 - SIZE[0] * fit) / 2
    at = lambda x, y: rows[int(y * fit)][int(left + x * fit)]
    check(near(at(4, 4), BACKGROUND, 8) and near(rows[2][2], BACKGROUND, 8), "the forced window's corners are not the background")
    # The OUT meter's trough at the right and the BYPASS button's face at the
    # top are drawn where the layout scaled by 1.25 puts them.
    check(near(at(483 + 12, 200), TRACK, 6), "the forced window has no OUT meter at its place: %s" % (at(483 + 12, 200),))
    check(near(at(433 + 20, 30 + 8), PANEL, 6), "the forced window has no BYPASS at its place: %s" % (at(433 + 20, 30 + 8),))
    forced_frame = session.geometry(parent)[2:]
    session.close_host()
    results.append(("forced to 500x300", "jalv.gtk3", (500, 300), forced_frame, picture, None))

    for name, front_end, measured, frame, picture, sharp in results:
        print("%-36s %-10s window %4dx%-4d in %4dx%-4d %s%s" % (name, front_end, measured[0], measured[1], frame[0], frame[1],
                                                                picture, "" if sharp is None else "  (%.2f of 2x2 blocks mixed)" % sharp))


def main():
    if len(sys.argv) < 5 or sys.argv[4] not in ("keys", "scale") or (sys.argv[4] == "keys" and len(sys.argv) != 6):
        fail("usage: window_in_jalv.py LV2_FOLDER PLUGIN_URI OUT_DIR keys openbox|metacity|none | scale")
    folder, uri, out, mode = sys.argv[1:5]
    folder = os.path.abspath(folder)
    wm = sys.argv[5] if mode == "keys" else "openbox"
    needed = ["Xvfb", "xdotool", "xwininfo", "xwd", "xprop", "jackd", "jalv.gtk3", "jalv.qt5"]
    needed += [wm] if wm != "none" else []
    needed += ["xrdb"] if mode == "scale" else []
    missing = [tool for tool in needed if not have(tool)]
    if missing:
        skip("not installed: %s (scripts/setup.sh --for-tests installs them)" % ", ".join(missing))
    os.makedirs(out, exist_ok=True)

    session = Session(wm, folder, uri, out)
    try:
        if mode == "keys":
            for front_end in ("jalv.gtk3", "jalv.qt5"):
                keys_run(session, front_end)
        else:
            scale_runs(session)
    finally:
        session.close()


if __name__ == "__main__":
    main()
