#!/usr/bin/env python3
"""Both formats' windows in Ardour's GUI at its 200 % scale, driven as a user
drives them, on an X server of its own (3840x2160) under openbox:

    window_in_ardour.py VST3_BUNDLE LV2_FOLDER OUT_DIR

A session with one stereo track per format, each with QEL GLIMRA on it, is
made with ardour7-lua; Ardour opens it with its GUI scale at 200 % on a JACK
server of the test's own. In the mixer a double click on each plug-in opens
its window, which must be 1070x800, drawn sharp (not a 1x drawing blown up),
in a host window whose least and largest sizes are one (no resize handle).
Then: a click on FREQ and five Ups, a click on MIX and five Ups; the values
Ardour saves with the session must show MIX one step per key up (1 %) and
FREQ moved by its own five steps, not ten. Pictures go to OUT_DIR.

Ardour 7's mixer is drawn the same way every time on the same server, so the
plug-ins' places in it are fixed offsets from its window at 200 %; Ardour 8's
layout differs, so other versions are skipped, as are missing tools (exit 77).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_in_jalv import Session, check, fail, have, sharpness, skip, KNOB_X, KNOB_Y   # noqa: E402

SCALE = 2
SIZE = (535 * SCALE, 400 * SCALE)
# Where the mixer draws each track's first plug-in, from its window's corner, at 200 %.
PROCESSOR = {"lv2": (630, 353), "vst3": (850, 353)}
MAKE_SESSION = """
local dir = arg[1]
assert (create_session (dir, "window", 48000))
for _, spec in ipairs ({ { "lv2", arg[2], ARDOUR.PluginType.LV2 }, { "vst3", "QEL GLIMRA", ARDOUR.PluginType.VST3 } }) do
  local tracks = Session:new_audio_track (2, 2, nil, 1, spec[1], ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
  local plugin = ARDOUR.LuaAPI.new_plugin (Session, spec[2], spec[3], "")
  assert (not plugin:isnil (), "no plug-in for " .. spec[1])
  tracks:front ():add_processor_by_index (plugin, 0, nil, true)
end
Session:save_state ("", false, false, false, false, false)
close_session ()
quit ()
"""


def prepare(root, vst3_bundle, uri, base_env):
    """Ardour's folders: config (GUI scale, JACK, the VST3 folder, first run
    done), the VST3 scanned, the session made."""
    for name in ("home", "cache", "config/ardour7", "vst3"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    vst3 = os.path.join(root, "vst3", os.path.basename(vst3_bundle.rstrip("/")))
    shutil.copytree(vst3_bundle, vst3)
    # Ardour takes a scan only when it is newer than the module, to the second.
    back = time.time() - 60
    for folder, _, files in os.walk(vst3):
        for name in files:
            os.utime(os.path.join(folder, name), (back, back))
    config = os.path.join(root, "config/ardour7")
    open(os.path.join(config, ".a7"), "w").close()   # not a first run: no welcome wizard
    with open(os.path.join(config, "ui_config"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <UI>\n'
                '    <Option name="font-scale" value="%d"/>\n  </UI>\n</Ardour>\n' % (102400 * SCALE))
    with open(os.path.join(config, "config"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                '    <Option name="plugin-path-vst3" value="%s"/>\n'
                '    <Option name="try-autostart-engine" value="1"/>\n  </Config>\n'
                '  <Extra>\n  <AudioMIDISetup>\n    <EngineStates>\n'
                '      <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000"'
                ' buffer-size="512" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output=""'
                ' active="1" use-buffered-io="0" midi-option="" lru="1"><MIDIDevices/></State>\n'
                '    </EngineStates>\n  </AudioMIDISetup>\n  </Extra>\n</Ardour>\n' % os.path.join(root, "vst3"))
    env = dict(HOME=os.path.join(root, "home"), XDG_CONFIG_HOME=os.path.join(root, "config"),
               XDG_CACHE_HOME=os.path.join(root, "cache"))
    scanner = "/usr/lib/ardour7/ardour-vst3-scanner"
    scan = subprocess.run([scanner, "-q", vst3], env=dict(base_env, LD_LIBRARY_PATH="/usr/lib/ardour7", **env),
                          capture_output=True, text=True, timeout=60)
    if scan.returncode != 0:
        fail("Ardour's VST3 scanner failed: " + scan.stderr[-400:])
    script = os.path.join(root, "make-session.lua")
    with open(script, "w") as f:
        f.write(MAKE_SESSION)
    made = subprocess.run(["ardour7-lua", script, os.path.join(root, "session"), uri],
                          env=dict(base_env, **env), capture_output=True, text=True, timeout=120)
    if made.returncode != 0 or not os.path.exists(os.path.join(root, "session/window.ardour")):
        fail("ardour7-lua could not make the session: " + (made.stdout + made.stderr)[-600:])
    return env


def window_named(session, pattern):
    for line in session.run(["xwininfo", "-root", "-tree"]).stdout.splitlines():
        match = re.match(r'\s*(0x[0-9a-f]+) "([^"]*)"', line)
        if match and re.search(pattern, match.group(2)):
            return match.group(1)
    return None


def wait_for(probe, seconds, what, session=None):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = probe()
        if found:
            return found
        time.sleep(0.5)
    if session is not None:   # what the screen showed instead
        session.snapshot("root", "ardour-timeout.png")
    fail("timed out waiting for " + what)


def plugin_view(session, toplevel):
    """The innermost window of the plug-in's size in Ardour's plug-in window."""
    tree = session.run(["xwininfo", "-tree", "-id", toplevel]).stdout
    ids = [line.split()[0] for line in tree.splitlines() if (" %dx%d+" % SIZE) in line]
    return ids[-1] if ids else None


def saved_values(session, main, path):
    """Asks Ardour to save (Ctrl+S in its main window) and reads the plug-ins'
    parameters from the session: {format: {name: value}}."""
    before = os.stat(path).st_mtime_ns
    session.run(["xdotool", "windowactivate", "--sync", main])
    session.run(["xdotool", "key", "--window", main, "ctrl+s"], check=True)
    wait_for(lambda: os.stat(path).st_mtime_ns != before, 20, "Ardour to save the session")
    time.sleep(0.5)
    text = open(path).read()
    values = {}
    for route in re.finditer(r'<Route [^>]*name="(lv2|vst3)"(.*?)</Route>', text, re.S):
        controls = re.findall(r'<Controllable name="(Freq|Amount|Mix)" id="\d+" flags="[^"]*" value="([^"]+)" parameter',
                              route.group(2))
        values[route.group(1)] = {name: float(value) for name, value in controls}
    return values


def main():
    if len(sys.argv) != 4:
        fail("usage: window_in_ardour.py VST3_BUNDLE LV2_FOLDER OUT_DIR")
    vst3_bundle, lv2_folder, out = sys.argv[1:]
    for tool in ("ardour", "ardour7-lua", "jackd", "Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xwd"):
        if not have(tool):
            skip(tool + " is not installed")
    version = subprocess.run(["ardour7-lua", "--version"], capture_output=True, text=True).stdout
    if not re.search(r"\b7\.\d", version):
        skip("the mixer's layout is known for Ardour 7 only (%s)" % version.strip())
    os.makedirs(out, exist_ok=True)

    root = tempfile.mkdtemp(prefix="glimra-ardour-window-")
    session = Session("openbox", lv2_folder, "https://qel.audio/plugins/glimra", out)
    ardour = None
    try:
        env = prepare(root, vst3_bundle, session.uri, session.env)
        session.env.update(env)
        ardour = session.start(["ardour", "-n", "-a", os.path.join(root, "session/window.ardour")])
        main = wait_for(lambda: window_named(session, r"^\*?window - Ardour$"), 90, "Ardour's main window", session)
        time.sleep(3)
        session.run(["xdotool", "windowmove", "--sync", main, "0", "0"])
        session.run(["xdotool", "windowactivate", "--sync", main])
        session.run(["xdotool", "key", "--window", main, "alt+m"], check=True)   # the mixer
        time.sleep(3)
        session.snapshot(main, "ardour-200-mixer.png")
        path = os.path.join(root, "session/window.ardour")
        defaults = saved_values(session, main, path)
        check(set(defaults) == {"lv2", "vst3"}, "the session does not hold both plug-ins: %s" % defaults)

        results = []
        for name in ("lv2", "vst3"):
            left, top, _, _ = session.geometry(main)
            x, y = PROCESSOR[name]
            session.run(["xdotool", "mousemove", str(left + x), str(top + y), "click", "--repeat", "2", "--delay", "80", "1"],
                        check=True)
            toplevel = wait_for(lambda: window_named(session, r"^%s: QEL GLIMRA" % name), 20,
                                "the %s window (has Ardour's mixer moved? see %s)" % (name, out), session)
            view = wait_for(lambda: plugin_view(session, toplevel), 10, "a %dx%d %s view" % (SIZE + (name,)))
            def fixed_size():   # Ardour sets its window's hints once the plug-in's view is in
                hints = session.run(["xprop", "-id", toplevel, "WM_NORMAL_HINTS"]).stdout
                least = re.search(r"minimum size: (\d+) by (\d+)", hints)
                largest = re.search(r"maximum size: (\d+) by (\d+)", hints)
                return least and largest and least.groups() == largest.groups()
            wait_for(fixed_size, 10, "Ardour's %s window to take a fixed size (no resize handle)" % name)
            for attempt in range(4):   # the first paint may not be complete yet
                rows, picture = session.snapshot(view, "ardour-200-%s.png" % name)
                sharp = sharpness(rows, SCALE)
                if sharp > 0.05:
                    break
                time.sleep(1.0)
            check((len(rows[0]), len(rows)) == SIZE, "%s: the window is %dx%d" % (name, len(rows[0]), len(rows)))
            check(sharp > 0.05, "%s: the window is a 1x drawing blown up (%.3f of blocks mixed)" % (name, sharp))

            session.click(view, KNOB_X[0], KNOB_Y, SCALE)
            session.keys(*["Up"] * 5)
            session.click(view, KNOB_X[2], KNOB_Y, SCALE)
            session.keys(*["Up"] * 5)
            after = saved_values(session, main, path)[name]
            before = defaults[name]
            frame = session.geometry(toplevel)[2:]
            session.run(["xdotool", "windowmove", "--sync", toplevel, "2700", "1250"])   # out of the mixer's way
            time.sleep(0.5)
            mix_step, freq_moved = after["Mix"] - before["Mix"], after["Freq"] - before["Freq"]
            if name == "lv2":   # plain values
                check(abs(mix_step - 5) < 1e-3, "lv2: five Ups after a click on MIX moved it by %g %%, not 5" % mix_step)
                check(300 <= freq_moved <= 500, "lv2: FREQ moved by %g Hz, not by its own five steps" % freq_moved)
            else:   # normalised values
                check(abs(mix_step - 0.05) < 1e-5, "vst3: five Ups after a click on MIX moved it by %g, not 0.05" % mix_step)
                check(0.03 <= freq_moved <= 0.07, "vst3: FREQ moved by %g of its range, not by its own five steps" % freq_moved)
            check(after["Amount"] == before["Amount"], "%s: AMOUNT moved" % name)
            results.append((name, frame, picture, sharp, before, after))

        for name, frame, picture, sharp, before, after in results:
            print("Ardour 7 at 200%%, %-4s: window %dx%d in %dx%d, %.2f of 2x2 blocks mixed, %s" % (
                name, SIZE[0], SIZE[1], frame[0], frame[1], sharp, picture))
            print("    FREQ %g -> %g, MIX %g -> %g after a click and five Ups on each" % (
                before["Freq"], after["Freq"], before["Mix"], after["Mix"]))
    finally:
        if ardour is not None and ardour.poll() is None:
            ardour.kill()
            ardour.wait()
        session.close()
        shutil.rmtree(root, ignore_errors=True)
    print("PASS")


if __name__ == "__main__":
    main()
