#!/usr/bin/env python3
"""The LV2 editor opened by a real LV2 host: jalv's GTK 3 front end, which
embeds the plug-in's X11 UI through suil, the way most Linux LV2 hosts do.

    editor_in_jalv.py LV2_FOLDER PLUGIN_URI SNAPSHOT_PNG

Starts a private JACK server on its dummy driver (jalv needs JACK) with a
metronome client feeding the plug-in's left input, runs jalv with the UI
shown, LV2_PATH naming only LV2_FOLDER, and values set by the host (FREQ at
the bottom of its range, AMOUNT and MIX at the top). Waits for the editor's window
inside the host's, reads that window's pixels from the X server, writes them
to SNAPSHOT_PNG and checks them: the editor's size, its background, and the
knobs' value arcs in the accent colour, each as the host's value has it.
Then clicks the editor's BYPASS button as a user does, and reads the meter
ports jalv prints: before the click the output peaks above the input (the
added band), after it they are equal (the window's click reached the
plug-in through its port). Then closes the host as a user does and checks
that it exits cleanly. Needs DISPLAY.

The window is read with `xwd -id`, not from the root window: xwd's reading
of a screen that mixes visuals (the host's and the editor's) garbles the
embedded window's pixels in its copy, though the server shows them right.
"""

import os
import re
import signal
import struct
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

EDITOR_SIZE = (535, 400)
BACKGROUND = (0x0C, 0x0C, 0x0E)   # the theme's background


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def find_editor_window():
    """The innermost window of the editor's size under the host's window."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True).stdout
    if '"QEL GLIMRA"' not in tree:
        return None
    size = "%dx%d+" % EDITOR_SIZE
    ids = [line.split()[0] for line in tree.splitlines() if size in line]
    return ids[-1] if ids else None


def jack_server(kind):
    """The name of a JACK server of the test's own, ready to start.

    JACK keeps every server in a registry of eight entries and frees a dead
    server's entry only when a server of the same name starts: one name per
    kind of test, the same every run, so a server a killed run left behind
    does not hold its entry for good. When no JACK server runs on the
    machine at all, entries that earlier killed servers left under other
    names are cleared, as a restart of the machine would; so is the
    metadata database (jack_db-UID), whose lock a client killed while
    holding it keeps taken: every later client then hangs opening it."""
    running = subprocess.run(["pgrep", "-x", "jackd|jackdbus"], capture_output=True).returncode == 0
    if not running:
        for name in os.listdir("/dev/shm"):
            path = os.path.join("/dev/shm", name)
            if name.startswith("jack_db"):
                shutil.rmtree(path, ignore_errors=True)
            elif name.startswith(("jack-", "jack_")):
                try:
                    os.unlink(path)
                except OSError:
                    pass
    return "glimra-" + kind


def read_window(window):
    """The window's pixels (the whole screen's for "root") as rows of (r, g, b),
    from an xwd dump of 24 or 32 bits a pixel."""
    which = ["-root"] if window == "root" else ["-id", window]
    dump = subprocess.run(["xwd", *which, "-silent"], capture_output=True, check=True).stdout
    header = struct.unpack(">25I", dump[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, line_bytes, colours = header[7], header[11], header[12], header[19]
    if bits_per_pixel not in (24, 32):
        fail("unexpected xwd pixel size %d" % bits_per_pixel)
    size = bits_per_pixel // 8
    start = header_size + colours * 12
    rows = []
    for y in range(height):
        line = dump[start + y * line_bytes: start + y * line_bytes + width * size]
        if byte_order == 0:   # least significant byte first: B G R
            rows.append([(line[x + 2], line[x + 1], line[x]) for x in range(0, width * size, size)])
        else:
            rows.append([(line[x + size - 3], line[x + size - 2], line[x + size - 1]) for x in range(0, width * size, size)])
    return rows


def write_png(rows, path):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def click(window, x, y):
    """A left click at (x, y) in the window, as a user's."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=") for line in geometry.split())
    subprocess.run(["xdotool", "mousemove", str(int(values["X"]) + x), str(int(values["Y"]) + y), "click", "1"], check=True)


def read_meters(controls):
    """(input, output) peaks in dBFS in the order jalv printed them; it
    prints a port only when its value changed."""
    controls.seek(0)
    level = {"level_in": -60.0, "level_out": -60.0}
    pairs = []
    for line in controls.read().decode(errors="replace").splitlines():
        match = re.match(r"(level_in|level_out) = ([-0-9.]+)", line)
        if match:
            level[match.group(1)] = float(match.group(2))
            if match.group(1) == "level_out":
                pairs.append((level["level_in"], level["level_out"]))
    return pairs


def is_accent(p):
    # The theme's amber accent, whatever the anti-aliasing leaves of it.
    return p[0] > 200 and 140 < p[1] < 200 and p[2] < 120


def main():
    if len(sys.argv) != 4:
        fail("usage: editor_in_jalv.py LV2_FOLDER PLUGIN_URI SNAPSHOT_PNG")
    folder, uri, snapshot = sys.argv[1:]

    for tool in ("jackd", "jack_metro", "jack_connect", "jalv.gtk3", "xwininfo", "xwd", "xdotool"):
        if subprocess.run(["sh", "-c", "command -v " + tool], capture_output=True).returncode != 0:
            fail(tool + " is not installed: scripts/setup.sh installs it")
    if not os.environ.get("DISPLAY"):
        fail("no DISPLAY: run under xvfb-run, as scripts/test.sh does")

    env = dict(os.environ, LV2_PATH=folder, JACK_DEFAULT_SERVER=jack_server("editor"),
               JACK_NO_AUDIO_RESERVATION="1")
    log = tempfile.TemporaryFile()
    controls = tempfile.TemporaryFile()
    jack = subprocess.Popen(["jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512"],
                            env=env, stdout=log, stderr=log)
    host = metronome = None
    try:
        # jalv gives up when the JACK server is not running yet: start it again
        # until the server answers, within the deadline.
        window = None
        deadline = time.time() + 30
        while window is None and time.time() < deadline:
            if host is None or host.poll() is not None:
                time.sleep(0.5)
                controls.seek(0)
                controls.truncate()
                host = subprocess.Popen(["jalv.gtk3", "--print-controls", "-c", "freq=1500", "-c", "amount=100",
                                         "-c", "mix=100", uri], env=env, stdout=controls, stderr=log)
            time.sleep(0.25)
            window = find_editor_window()
        if window is None:
            log.seek(0)
            fail("the host showed no %dx%d editor; its output:\n%s" % (EDITOR_SIZE + (log.read().decode(errors="replace"),)))

        time.sleep(1.5)   # the first paints and a few meter frames
        rows = read_window(window)
        os.makedirs(os.path.dirname(os.path.abspath(snapshot)), exist_ok=True)
        write_png(rows, snapshot)
        print("editor window %s, snapshot %s" % (window, snapshot))

        if (len(rows[0]), len(rows)) != EDITOR_SIZE:
            fail("editor window is %dx%d" % (len(rows[0]), len(rows)))
        corners = [rows[4][4], rows[4][-5], rows[-5][4], rows[-5][-5]]
        if any(max(abs(a - b) for a, b in zip(c, BACKGROUND)) > 8 for c in corners):
            fail("the corners are not the editor's background: %s" % corners)
        # One value arc per knob, each in its own third of the width: FREQ's
        # empty, AMOUNT's and MIX's swept to their ends, as the host set them.
        arcs = [sum(1 for row in rows[150:300] for p in row[third * 145: third * 145 + 145] if is_accent(p))
                for third in range(3)]
        if min(arcs[1:]) < 1500 or arcs[0] > 0.2 * min(arcs[1:]):
            fail("the knobs show %s accent pixels: the arcs do not follow the host's values" % arcs)

        # Clicks at 5 kHz, above the corner, through the plug-in: the added
        # band makes the output peak above the input.
        metronome = subprocess.Popen(["jack_metro", "-b", "600", "-f", "5000", "-A", "0.5", "-D", "50"],
                                     env=env, stdout=log, stderr=log)
        time.sleep(0.5)
        subprocess.run(["jack_connect", "metro:600_bpm", "QEL GLIMRA:in_left"], env=env, check=True)
        time.sleep(1.5)
        click(window, 472, 45)   # BYPASS
        time.sleep(1.5)
        host.send_signal(signal.SIGINT)
        try:
            status = host.wait(timeout=20)
        except subprocess.TimeoutExpired:
            fail("the host did not close")
        if status < 0:
            fail("the host died of signal %d while closing" % -status)
        print("host closed with status %d" % status)

        # What jalv printed of the meter ports, complete once it has exited.
        meters = read_meters(controls)
        louder = [pair for pair in meters if pair[1] > pair[0] + 1.0]
        if not louder:
            fail("the output never peaked above the input before bypass: %s" % meters[:20])
        last = meters[-10:]
        if len(last) < 10 or any(abs(a - b) > 1e-4 for a, b in last) or max(a for a, _ in last) < -20.0:
            fail("after BYPASS was clicked the output is not the input: %s" % last)
        print("meters (in, out) before bypass %s, after %s" % (louder[-1], last[-1]))
    finally:
        for process in (host, metronome):
            if process is not None and process.poll() is None:
                process.kill()
        jack.terminate()
        jack.wait()


if __name__ == "__main__":
    main()
