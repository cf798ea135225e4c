#!/usr/bin/env python3
"""The LV2 applied by Audacity (3.2, Debian's), driven through its scripting
pipe the way a user's script drives it, checked sample for sample against the
project's render tool.

    effect_in_audacity.py LV2_FOLDER RENDER_TOOL OUT_FOLDER

Starts Audacity on the present DISPLAY with a private HOME, temporary folder
and working folder under OUT_FOLDER/session, LV2_PATH naming only LV2_FOLDER,
and mod-script-pipe enabled in its audacity.cfg. Checks that Audacity found
the plug-in and registered it as valid, then for each case imports a 32-bit
float WAV written here, applies the effect to all of it through the pipe,
exports it as 32-bit float WAV and compares it with what RENDER_TOOL renders
from the same file at the same settings: they must agree to within 1e-6, and
the effect must have changed the signal unless it is bypassed. Finally saves
the project and quits Audacity through the pipe, and checks that it exits
cleanly. Needs DISPLAY (run under xvfb-run), xdotool and xwd.

Audacity 3.2 ignores parameters given with an LV2 effect's scripting command
(`QelGlimra: Freq=6000 ...` runs with the last used settings and still answers
OK), so the settings reach it the way its own dialog keeps them: as user
presets in its pluginsettings.cfg, named in the command with Use_Preset, which
also takes the plug-in's factory presets. Its keys are the ports' names; for a
preset that lacks one of the input control ports Audacity says "Could not load
settings below. Default settings will be used." in a message box.

Audacity adds a relative folder "lv2" to the LV2 search path and crashes in
lilv when its working folder has an "lv2" folder with a bundle in it, so it
runs in a folder of its own. A dialog (a command with a bad parameter, the
welcome dialog) stalls the pipe: every wait has a deadline, and on a stall the
visible windows are named and each is written to OUT_FOLDER/stalled-N.png,
read with `xwd -id` (a dump of the root window leaves dialogs black).
"""

import array
import base64
import errno
import glob
import json
import math
import os
import random
import re
import select
import shutil
import struct
import subprocess
import sys
import time
import zlib

import floatwav   # beside this script

URI = "https://qel.audio/plugins/glimra"
NAME, VENDOR = "QEL GLIMRA", "QEL Audio"     # doap:name, the maintainer's foaf:name
PIPE_MODULE = "/usr/lib/audacity/modules/mod-script-pipe.so"
TOLERANCE = 1e-6
START_DEADLINE = 90
COMMAND_DEADLINE = 60

SETTINGS_6K = {"Freq": 6000, "Amount": 55, "Mix": 30}
# name, sample rate, channels, the effect's settings (user preset values, or a
# factory preset's name), the render tool's options for the same settings
CASES = [
    ("stereo 48 kHz at 6 kHz", 48000, 2, SETTINGS_6K, ["--freq", "6000", "--amount", "55", "--mix", "30"]),
    ("mono 48 kHz at 6 kHz", 48000, 1, SETTINGS_6K, ["--freq", "6000", "--amount", "55", "--mix", "30"]),
    ("mono 44.1 kHz at the tops of the ranges", 44100, 1, {"Freq": 12000, "Amount": 100, "Mix": 100},
     ["--freq", "12000", "--amount", "100", "--mix", "100"]),
    ("stereo 48 kHz, factory preset Air", 48000, 2, "Air", ["--preset", "Air"]),
    ("stereo 48 kHz, bypassed", 48000, 2, dict(SETTINGS_6K, Enabled=0),
     ["--freq", "6000", "--amount", "55", "--mix", "30", "--bypass"]),
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


# --- WAV files --------------------------------------------------------------

def write_wav(path, channels, rate):
    """Planar channels to a 32-bit float WAV."""
    frames = len(channels[0])
    data = array.array("f", bytes(4 * frames * len(channels)))
    for c, samples in enumerate(channels):
        data[c::len(channels)] = array.array("f", samples)
    floatwav.write(path, data, len(channels), rate)


def read_wav(path):
    """(rate, planar channels) of a 32-bit float WAV; anything else fails."""
    try:
        rate, count, samples = floatwav.read(path)
    except ValueError as error:
        fail(str(error))
    return rate, [samples[c::count] for c in range(count)]


def test_signal(rate, count, seconds=3.0):
    """Tones below and above the corners plus noise, faded in and out."""
    rnd = random.Random(rate * 10 + count)
    frames = int(rate * seconds)
    channels = []
    for c in range(count):
        low, high = (440.0, 2500.0) if c == 0 else (660.0, 3700.0)
        channels.append([min(1.0, i / 2400.0, (frames - i) / 2400.0)
                         * (0.25 * math.sin(2 * math.pi * low * i / rate)
                            + 0.15 * math.sin(2 * math.pi * high * i / rate)
                            + 0.1 * (2 * rnd.random() - 1)) for i in range(frames)])
    return channels


def largest_difference(a, b):
    return max((abs(x - y) for ca, cb in zip(a, b) for x, y in zip(ca, cb)), default=0.0)


# --- Audacity and its pipe --------------------------------------------------

def pipe_names():
    uid = os.getuid()
    return "/tmp/audacity_script_pipe.to.%d" % uid, "/tmp/audacity_script_pipe.from.%d" % uid


def open_for_writing(path):
    """The pipe's write end if a reader has it open, else None."""
    try:
        return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    except OSError as error:
        if error.errno in (errno.ENXIO, errno.ENOENT):
            return None
        raise


class Pipe:
    def __init__(self, audacity, screenshot):
        self.audacity, self.screenshot, self.pending = audacity, screenshot, b""
        to_name, from_name = pipe_names()
        deadline = time.time() + START_DEADLINE
        # Audacity makes the pipes anew and then waits for a writer on the one to it: only
        # once that one has a reader are both of them the new ones.
        self.to = None
        while self.to is None:
            if audacity.poll() is not None:
                fail("Audacity exited with status %d before its scripting pipe opened" % audacity.returncode)
            if time.time() > deadline:
                self.stalled("the scripting pipe did not open within %d s" % START_DEADLINE)
            time.sleep(0.2)
            self.to = open_for_writing(to_name)
        os.set_blocking(self.to, True)
        self.reply = os.open(from_name, os.O_RDONLY | os.O_NONBLOCK)
        # Until Audacity has finished starting, it answers a command with an empty line and
        # drops it: ask it to echo a new token until the answer carries one.
        token = 0
        while True:
            token += 1
            os.write(self.to, b"Message: Text=ready%d\n" % token)
            expected = b"ready%d\nBatchCommand finished: OK\n\n" % token
            end = time.time() + 2
            while expected not in self.pending and time.time() < end:
                self.read_some(end)
            if expected in self.pending:
                self.pending = self.pending.split(expected, 1)[1]
                return
            if time.time() > deadline:
                self.stalled("Audacity did not answer on its scripting pipe within %d s" % START_DEADLINE)

    def read_some(self, end):
        if self.audacity.poll() is not None:
            fail("Audacity exited with status %d" % self.audacity.returncode)
        if select.select([self.reply], [], [], max(0.0, min(end - time.time(), 1.0)))[0]:
            chunk = os.read(self.reply, 65536)
            if chunk:
                self.pending += chunk
            else:
                time.sleep(0.05)   # no writer at the moment

    def stalled(self, message):
        windows = visible_windows(self.audacity.pid)
        for i, (window, _) in enumerate(windows):
            take_screenshot(window, self.screenshot % i)
        fail("%s; Audacity's windows: %s; last read from the pipe: %r; pictures in %s"
             % (message, [name for _, name in windows], self.pending[-300:], self.screenshot % 0))

    def send(self, command, deadline=COMMAND_DEADLINE):
        """Audacity's answer to the command, which must end in OK."""
        os.write(self.to, (command + "\n").encode())
        end = time.time() + deadline
        while b"\n\n" not in self.pending:
            if time.time() > end:
                self.stalled("no answer to %r within %d s" % (command, deadline))
            self.read_some(end)
        answer, self.pending = self.pending.split(b"\n\n", 1)
        answer = answer.decode(errors="replace")
        if not answer.rstrip().endswith("BatchCommand finished: OK"):
            fail("Audacity answered %r with:\n%s" % (command, answer))
        return answer[:answer.rfind("BatchCommand finished")].strip()


def visible_windows(pid):
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "."],
                         capture_output=True, text=True).stdout.split()
    return [(w, subprocess.run(["xdotool", "getwindowname", w], capture_output=True, text=True).stdout.strip())
            for w in ids]


def take_screenshot(window, path):
    """A window as a PNG, from an xwd dump (32 bits a pixel)."""
    dump = subprocess.run(["xwd", "-id", window, "-silent"], capture_output=True).stdout
    if len(dump) < 100:
        return
    header = struct.unpack(">25I", dump[:100])
    size, width, height, order, line = header[0], header[4], header[5], header[7], header[12]
    start = size + header[19] * 12
    rows = []
    for y in range(height):
        row = dump[start + y * line: start + y * line + width * 4]
        rows.append(b"\0" + b"".join(bytes((p[2], p[1], p[0]) if order == 0 else (p[1], p[2], p[3]))
                                     for p in (row[x:x + 4] for x in range(0, width * 4, 4))))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def config_key(text):
    """A group name as Audacity's config files write it."""
    return "base64\\:" + base64.b64encode(text.encode()).decode().replace("=", "\\=")


def write_config(home, temp, presets, version):
    folder = os.path.join(home, ".config", "audacity")
    os.makedirs(folder)
    stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(os.stat(PIPE_MODULE).st_mtime))
    with open(os.path.join(folder, "audacity.cfg"), "w") as cfg:
        # Without its own version in the file Audacity takes it for an older one's and resets
        # [GUI], and so shows its welcome dialog, which stalls the pipe.
        cfg.write("PrefsVersion=1.1.1r1\n[Version]\nMajor=%s\nMinor=%s\nMicro=%s\n" % version
                  + "[GUI]\nShowSplashScreen=0\n[Directories]\nTempDir=%s\n"
                  "[Module]\nmod-script-pipe=1\n[ModulePath]\nmod-script-pipe=%s\n"
                  "[ModuleDateTime]\nmod-script-pipe=%s\n" % (temp, PIPE_MODULE, stamp))
    group = "pluginsettings/" + config_key("Effect_LV2_%s_%s" % (VENDOR, NAME)) + "/private/UserPresets"
    with open(os.path.join(folder, "pluginsettings.cfg"), "w") as cfg:
        cfg.write("pluginsettingsversion=1.0\n[pluginsettings]\n[%s]\n" % group)
        for name, values in presets.items():
            cfg.write("[%s/%s]\nParameters=%s\n" % (group, name, " ".join(
                '%s="%s"' % item for item in sorted(values.items()))))


def registered(home):
    """The plug-in's entry in Audacity's plug-in registry, as a dict."""
    with open(os.path.join(home, ".config", "audacity", "pluginregistry.cfg")) as registry:
        entries = registry.read().split("\n[")
    for entry in entries:
        values = dict(line.split("=", 1) for line in entry.splitlines()[1:] if "=" in line)
        if values.get("Path") == URI:
            return values
    return None


def find_bundle(folder):
    for manifest in glob.glob(os.path.join(folder, "*.lv2", "manifest.ttl")):
        with open(manifest) as f:
            if "<%s>" % URI in f.read():
                return os.path.dirname(manifest)
    return None


def main():
    if len(sys.argv) != 4:
        fail("usage: effect_in_audacity.py LV2_FOLDER RENDER_TOOL OUT_FOLDER")
    folder, render_tool, out = (os.path.abspath(p) for p in sys.argv[1:])
    for tool in ("audacity", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            fail(tool + " is not installed")
    if not os.path.exists(PIPE_MODULE):
        fail(PIPE_MODULE + " is missing (Debian's audacity package has it)")
    if not os.environ.get("DISPLAY"):
        fail("no DISPLAY: run under xvfb-run")
    bundle = find_bundle(folder)
    if bundle is None:
        fail("no bundle in %s declares %s" % (folder, URI))
    # Audacity also searches these folders: another copy there would be the one tested.
    for system in ("/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2"):
        if find_bundle(system):
            fail("%s holds another copy of the plug-in, which Audacity would load too" % system)
    to_name, _ = pipe_names()
    other = open_for_writing(to_name)
    if other is not None:
        os.close(other)
        fail("another Audacity is listening on %s" % to_name)

    session = os.path.join(out, "session")
    shutil.rmtree(session, ignore_errors=True)   # no crash-recovery leftovers from an earlier run
    for picture in glob.glob(os.path.join(out, "stalled-*.png")):
        os.remove(picture)
    home, temp, work = (os.path.join(session, name) for name in ("home", "tmp", "work"))
    for path in (temp, work):
        os.makedirs(path)
    # Every input control port, Oversampling too, or Audacity refuses the preset.
    presets = {"case%d" % i: dict({"Enabled": 1, "Oversampling": 0}, **settings)
               for i, (_, _, _, settings, _) in enumerate(CASES) if isinstance(settings, dict)}
    package = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "audacity"], capture_output=True, text=True).stdout
    version = re.match(r"(?:\d+:)?(\d+)\.(\d+)\.(\d+)", package)
    if not version:
        fail("cannot tell the installed Audacity's version from %r" % package)
    write_config(home, temp, presets, version.groups())

    inputs = {}
    for _, rate, count, _, _ in CASES:
        if (rate, count) not in inputs:
            inputs[rate, count] = os.path.join(out, "in-%d-%dch.wav" % (rate, count))
            write_wav(inputs[rate, count], test_signal(rate, count), rate)

    env = dict(os.environ, HOME=home, LV2_PATH=folder)
    log = open(os.path.join(out, "audacity.log"), "w")
    audacity = subprocess.Popen(["audacity"], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        pipe = Pipe(audacity, os.path.join(out, "stalled-%d.png"))
        started = time.time()
        pipe.send("SetPreference: Name=FileFormats/ExportFormat_SF1_Type/WAV_10000 Value=6")   # 32-bit float
        others = [name for _, name in visible_windows(audacity.pid) if name != "Audacity"]
        if others:
            pipe.stalled("Audacity opened windows besides its own at start: %s" % others)

        entry = registered(home)
        if entry is None:
            fail("Audacity did not register %s" % URI)
        if (entry.get("Name"), entry.get("Vendor"), entry.get("Valid"), entry.get("Enabled")) != (NAME, VENDOR, "1", "1"):
            fail("Audacity registered the plug-in as %s" % entry)
        commands = json.loads(pipe.send("GetInfo: Type=Commands Format=JSON"))
        ids = [c["id"] for c in commands if c.get("name") == NAME]
        if len(ids) != 1:
            fail("Audacity lists %d commands named %s" % (len(ids), NAME))
        print("registered: %s, %s, family %s, realtime %s; scripting id %s"
              % (entry["Name"], entry["Vendor"], entry.get("EffectFamily"), entry.get("EffectRealtime"), ids[0]))

        failures = []
        for i, (case, rate, count, settings, options) in enumerate(CASES):
            preset = ("User Preset:case%d" % i) if isinstance(settings, dict) else ("Factory Preset:" + settings)
            source = inputs[rate, count]
            result = os.path.join(out, "audacity-case%d.wav" % i)
            reference = os.path.join(out, "render-case%d.wav" % i)
            for command in ("SelectAll:", "RemoveTracks:", "SetProject: Rate=%d" % rate,
                            "Import2: Filename=" + source, "SelectAll:",
                            '%s: Use_Preset="%s"' % (ids[0], preset),
                            "Export2: Filename=%s NumChannels=%d" % (result, count)):
                pipe.send(command)
            render = subprocess.run([render_tool, "--plugin", bundle, "--bits", "32"] + options + [source, reference],
                                    env=dict(os.environ, HOME=home), capture_output=True, text=True, timeout=120)
            if render.returncode != 0:
                fail("%s: the render tool failed:\n%s%s" % (case, render.stdout, render.stderr))

            got_rate, got = read_wav(result)
            want_rate, want = read_wav(reference)
            _, dry = read_wav(source)
            shape = (got_rate, len(got), len(got[0]))
            if shape != (want_rate, len(want), len(want[0])) or shape != (rate, count, len(dry[0])):
                failures.append("%s: Audacity wrote %d Hz, %d channels, %d frames; the render tool %d Hz, %d, %d"
                                % ((case,) + shape + (want_rate, len(want), len(want[0]))))
                continue
            difference = largest_difference(got, want)
            change = largest_difference(got, dry)
            print("%-42s largest difference from the render tool %.3g, from the input %.3g"
                  % (case, difference, change))
            if difference > TOLERANCE:
                failures.append("%s: Audacity's result differs from the render tool's by up to %.3g"
                                % (case, difference))
            if "--bypass" not in options and change < 0.01:
                failures.append("%s: the effect left the signal unchanged (%.3g)" % (case, change))
        if failures:
            fail("\n".join(failures))

        # Quit as a user does, with the project saved so that Audacity asks nothing.
        pipe.send("SaveProject2: Filename=" + os.path.join(work, "checked.aup3"))
        os.write(pipe.to, b"Exit:\n")
        try:
            status = audacity.wait(timeout=30)
        except subprocess.TimeoutExpired:
            pipe.stalled("Audacity did not quit")
        if status != 0:
            fail("Audacity exited with status %d" % status)
        print("Audacity quit cleanly; %d cases in %.1f s" % (len(CASES), time.time() - started))
    finally:
        if audacity.poll() is None:
            audacity.kill()
            audacity.wait()
        log.close()
    shutil.rmtree(session, ignore_errors=True)


if __name__ == "__main__":
    main()
