#!/usr/bin/env python3
"""The window on real X servers: which monitor it covers per `screen` setting, following monitors that come
and go, full screen from the window manager, leaving it, staying above other windows, no window manager at
all, and one display per screen.

Xvfb has one wide screen; `xrandr --setmonitor` splits it into RandR monitors, which Qt reports as screens
named like connectors: a laptop's panel eDP-1 (primary) and a TV HDMI-1 beside it."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (ARTIFACTS, BACKGROUND, SCREEN, TEST_DATA, CursorProbe, Program, Sandbox, Xvfb,  # noqa: E402
                     clean_env, make_bundle, poll)

PLAIN = os.path.join(TEST_DATA, "plain.qtz")
WIDE = (3840, 1080)
# name: (x, y, width, height); the panel holds the server's one output and is the primary monitor.
PANEL = ("eDP-1", (0, 0, 1600, 900))
TV = ("HDMI-1", (1600, 0, 2240, 1080))
WINDOWED = (1280, 720)  # the main interface file's window.size


def set_monitor(x, monitor, primary=False, output="none"):
    name, (left, top, width, height) = monitor
    # RandR wants a physical size too; 0.26 mm pixels, as a common TV has.
    geometry = "%d/%dx%d/%d+%d+%d" % (width, width * 26 // 100, height, height * 26 // 100, left, top)
    subprocess.run(["xrandr", "--setmonitor", ("*" if primary else "") + name, geometry, output], env=x.env,
                   check=True, capture_output=True, timeout=10)


def delete_monitor(x, monitor):
    subprocess.run(["xrandr", "--delmonitor", monitor[0]], env=x.env, check=True, capture_output=True, timeout=10)


def window(x):
    ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
    return ids[0] if ids else None


def geometry(x, w, frame=False):
    info = x.run(["xwininfo"] + (["-frame"] if frame else []) + ["-id", w])
    numbers = [int(re.search(label + r":\s+(-?\d+)", info).group(1))
               for label in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(numbers)


def net_wm_state(x, w):
    return x.run(["xprop", "-id", w, "_NET_WM_STATE"])


def full_screen_on(x, rect):
    """The window in full screen, covering exactly `rect`, kept above."""
    w = window(x)
    if not w:
        return False
    state = net_wm_state(x, w)
    return "_NET_WM_STATE_FULLSCREEN" in state and "_NET_WM_STATE_ABOVE" in state and geometry(x, w) == rect


def windowed_on_screen(x, area):
    """The window out of full screen at its windowed size, its frame entirely inside `area`."""
    w = window(x)
    if not w or "_NET_WM_STATE_FULLSCREEN" in net_wm_state(x, w):
        return False
    if geometry(x, w)[2:] != WINDOWED:
        return False
    left, top, width, height = geometry(x, w, frame=True)
    return (left >= area[0] and top >= area[1] and left + width <= area[0] + area[2]
            and top + height <= area[1] + area[3])


def histogram(shot, crop):
    return subprocess.run(["convert", shot, "-crop", crop, "+repage", "-format", "%c", "histogram:info:-"],
                          capture_output=True, text=True, timeout=30).stdout


def picture_showing_the_composition(x, name, rect, timeout=10):
    """Pictures of the root window until one shows the composition over `rect` (the frame reaches the screen a
    moment after the window covers it); the last picture's path, or None."""
    os.makedirs(ARTIFACTS, exist_ok=True)
    shot = os.path.join(ARTIFACTS, name)

    def taken():
        x.run(["import", "-window", "root", shot])
        return shows_the_composition(shot, rect) and shot
    return poll(taken, timeout, interval=0.2)


def shows_the_composition(shot, rect):
    """Whether the composition's flat colour fills `rect` of the picture: its right half and its bottom half,
    which the plain composition's text (top left) does not reach."""
    left, top, width, height = rect
    for crop in ("%dx%d+%d+%d" % (width // 2, height, left + width // 2, top),
                 "%dx%d+%d+%d" % (width, height // 2, left, top + height // 2)):
        colours = histogram(shot, crop).strip().splitlines()
        if len(colours) != 1 or BACKGROUND not in colours[0]:
            return False
    return True


class Screens(Sandbox):
    PREFIX = "ravezavo-screens-e2e-"

    def setUp(self):
        super().setUp()
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.executable = make_bundle(os.path.join(self.root, "bundle"), PLAIN)

    def env(self, x, **extra):
        # An empty settings folder: the machine's own settings file must not choose the screen.
        return clean_env(DISPLAY=x.display, XDG_RUNTIME_DIR=self.runtime, XDG_CONFIG_HOME=os.path.join(self.root, "c"),
                         XDG_CONFIG_DIRS=os.path.join(self.root, "no-system"),
                         DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"), **extra)

    def start(self, x, argv=()):
        program = Program([self.executable] + list(argv), self.env(x))
        self.cleanups.append(program.stop)
        return program

    def server(self, size=SCREEN, window_manager=True):
        x = Xvfb(size, window_manager)
        self.cleanups.append(x.stop)
        return x

    def two_monitors(self):
        x = self.server(WIDE)
        set_monitor(x, PANEL, primary=True, output="screen")
        set_monitor(x, TV)
        return x

    def testScreenSettingChoosesTheMonitor(self):
        x = self.two_monitors()
        for argv, monitor in (([], PANEL), (["--screen", "primary"], PANEL), (["--screen", "HDMI-1"], TV),
                              (["--screen", "hdmi-1"], TV), (["--screen", "0"], PANEL), (["--screen", "1"], TV),
                              (["--screen", "largest"], TV), (["--screen", "external"], TV)):
            with self.subTest(argv=argv):
                program = self.start(x, argv)
                try:
                    self.assertTrue(poll(lambda: full_screen_on(x, monitor[1]), 20),
                                    "not full screen on %s: %s\n%s" % (monitor[0], window(x) and geometry(x, window(x)),
                                                                       program.text()))
                    if argv == ["--screen", "HDMI-1"]:
                        # What a person sees: the TV filled edge to edge, the laptop's panel left alone.
                        shot = picture_showing_the_composition(x, "screen-hdmi-1.png", TV[1])
                        self.assertTrue(shot, "the TV is not covered")
                        panel = histogram(shot, "%dx%d+0+0" % PANEL[1][2:])
                        self.assertNotIn(BACKGROUND, panel, "the panel shows the display too")
                finally:
                    self.assertEqual(program.stop(), 0, program.text())

    def testListScreensPrintsThemAndExits(self):
        x = self.two_monitors()
        result = subprocess.run([self.executable, "--list-screens", "--screen", "largest"], env=self.env(x),
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 2, result.stdout)
        self.assertRegex(lines[0], r"^0\s+eDP-1\s+1600x900\+0\+0\s+primary\s+built-in$")
        self.assertRegex(lines[1], r"^1\s+HDMI-1\s+2240x1080\+1600\+0\s+<- screen = largest$")
        self.assertIsNone(window(x), "a list opens no window")

        missing = subprocess.run([self.executable, "--list-screens", "--screen", "DP-3"], env=self.env(x),
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual(missing.returncode, 0, missing.stderr)
        self.assertIn("screen = DP-3 is not connected", missing.stdout)

    def testFollowsTheChosenScreenAsItComesAndGoes(self):
        x = self.server(WIDE)
        set_monitor(x, PANEL, primary=True, output="screen")
        program = self.start(x, ["--screen", "HDMI-1"])
        # The TV is off: the panel, full screen, until it comes.
        self.assertTrue(poll(lambda: full_screen_on(x, PANEL[1]), 20), program.text())
        self.assertIsNotNone(program.wait_for_line("screen = HDMI-1 is not connected; showing on eDP-1 until it is"),
                             program.text())
        for step, change, monitor in (("switched on", lambda: set_monitor(x, TV), TV),
                                      ("switched off", lambda: delete_monitor(x, TV), PANEL),
                                      ("switched on again", lambda: set_monitor(x, TV), TV)):
            with self.subTest(step):
                change()
                self.assertTrue(poll(lambda: full_screen_on(x, monitor[1]), 20),
                                "the TV was %s: %s\n%s" % (step, geometry(x, window(x)), program.text()))
        self.assertIsNone(program.process.poll())

    def testAMovedWindowLeftByTheManagerGoesBackToFullScreen(self):
        # Under load openbox has applied the leaving of a move (leave, move, enter) after its entry: the window
        # stayed windowed on the TV. The same late leaving, sent right after the move, is undone.
        x = self.server(WIDE)
        set_monitor(x, PANEL, primary=True, output="screen")
        program = self.start(x, ["--screen", "HDMI-1"])
        self.assertTrue(poll(lambda: full_screen_on(x, PANEL[1]), 20), program.text())
        set_monitor(x, TV)
        self.assertIsNotNone(program.wait_for_line("moving to screen HDMI-1"), program.text())
        x.run(["wmctrl", "-r", "ravezavo", "-b", "remove,fullscreen"])
        self.assertTrue(poll(lambda: full_screen_on(x, TV[1]), 20),
                        "%s\n%s" % (geometry(x, window(x)), program.text()))
        self.assertIsNone(program.process.poll())

    def testFullScreenFromTheWindowManagerRunsTheEntry(self):
        x = self.server()
        program = self.start(x)
        whole = (0, 0) + SCREEN
        self.assertTrue(poll(lambda: full_screen_on(x, whole), 20), program.text())
        x.run(["xdotool", "key", "--window", window(x), "F11"])
        self.assertTrue(poll(lambda: windowed_on_screen(x, whole), 10), geometry(x, window(x)))
        # The pointer rests on the desktop beside the window: no movement over the window starts the
        # two-second hide, so only the entry's own step can hide it.
        x.run(["xdotool", "mousemove", "5", "5"])
        probe = CursorProbe(x.display)
        self.cleanups.append(probe.close)
        self.assertTrue(poll(probe.visible, 5))
        # The window manager's own full screen: the window, fixed at its windowed size since the first entry,
        # must be let grow to the whole screen.
        x.run(["wmctrl", "-r", "ravezavo", "-b", "add,fullscreen"])
        self.assertTrue(poll(lambda: full_screen_on(x, whole), 10), geometry(x, window(x)))
        self.assertTrue(poll(lambda: not probe.visible(), 5), "the pointer was not hidden")
        # And its own way out gives the windowed size back.
        x.run(["wmctrl", "-r", "ravezavo", "-b", "remove,fullscreen"])
        self.assertTrue(poll(lambda: windowed_on_screen(x, whole), 10), geometry(x, window(x)))
        self.assertNotIn("_NET_WM_STATE_ABOVE", net_wm_state(x, window(x)), "kept above out of full screen")

    def testLeavingFullScreenGivesTheWindowedSizeOnScreen(self):
        x = self.server()
        program = self.start(x)
        whole = (0, 0) + SCREEN
        self.assertTrue(poll(lambda: full_screen_on(x, whole), 20), program.text())
        # Leaving once came back right and the second time gave a screen-sized window, its bottom off screen:
        # several rounds, each way out.
        for round_number in range(3):
            for way_out in ("F11", "Escape"):
                with self.subTest(round=round_number, key=way_out):
                    x.run(["xdotool", "key", "--window", window(x), way_out])
                    self.assertTrue(poll(lambda: windowed_on_screen(x, whole), 10),
                                    "%s, frame %s" % (geometry(x, window(x)), geometry(x, window(x), frame=True)))
                    x.run(["xdotool", "key", "--window", window(x), "F11"])
                    self.assertTrue(poll(lambda: full_screen_on(x, whole), 10), geometry(x, window(x)))
        self.assertIsNone(program.process.poll())

    def testFullScreenStaysAboveAWindowOpenedLater(self):
        x = self.server()
        program = self.start(x)
        whole = (0, 0) + SCREEN
        self.assertTrue(poll(lambda: full_screen_on(x, whole), 20), program.text())
        # A player's window opening later, as the window manager gives it the focus.
        other = subprocess.Popen(["xmessage", "-name", "player", "-geometry", "600x300+1100+600", "a player"],
                                 env=x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (other.terminate(), other.wait()))

        def player():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--classname", "^player$"]).split()
            return ids[0] if ids else None

        self.assertTrue(poll(player, 10), "the other window did not open")

        def stacking():
            listed = x.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).split("#")[-1]
            return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", listed)]

        ours, theirs = int(window(x)), int(player())
        self.assertTrue(poll(lambda: theirs in stacking(), 10), stacking())
        order = stacking()  # bottom to top
        self.assertGreater(order.index(ours), order.index(theirs), "the other window covers the display")
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "above-other-window.png")
        x.run(["import", "-window", "root", shot])
        self.assertTrue(shows_the_composition(shot, (1100, 600, 600, 300)), "the other window shows")

    def testWithoutAWindowManagerFullScreenCoversTheScreen(self):
        x = self.server(window_manager=False)
        program = self.start(x)
        whole = (0, 0) + SCREEN

        def covers():
            w = window(x)
            return w and geometry(x, w) == whole

        self.assertTrue(poll(covers, 20), "%s\n%s" % (window(x) and geometry(x, window(x)), program.text()))
        self.assertTrue(picture_showing_the_composition(x, "no-window-manager.png", whole), "the screen is not covered")
        # Out and back in, with nobody else to place the window.
        x.run(["xdotool", "key", "--window", window(x), "F11"])
        centred = ((SCREEN[0] - WINDOWED[0]) // 2, (SCREEN[1] - WINDOWED[1]) // 2) + WINDOWED
        self.assertTrue(poll(lambda: geometry(x, window(x)) == centred, 10), geometry(x, window(x)))
        x.run(["xdotool", "key", "--window", window(x), "F11"])
        self.assertTrue(poll(covers, 10), geometry(x, window(x)))

    def testOneDisplayPerScreen(self):
        x = self.two_monitors()
        first = self.start(x)
        self.assertTrue(poll(lambda: full_screen_on(x, PANEL[1]), 20), first.text())
        second = subprocess.run([self.executable], env=self.env(x), capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 3, second.stderr)
        lines = second.stderr.splitlines()
        refusal = [line for line in lines if "already shows" in line]
        self.assertEqual(refusal, ["ravezavo: another ravezavo already shows on screen %s eDP-1 (process %d); not "
                                   "starting a second one" % (x.display, first.process.pid)], second.stderr)
        # The TV beside it is another screen: a display there is welcome.
        beside = self.start(x, ["--screen", "HDMI-1"])
        self.assertTrue(poll(lambda: beside.process.poll() is None and "ovra.qtz has been loaded" in beside.text(), 20),
                        beside.text())
        self.assertIsNone(first.process.poll())
        # Once the first has ended, its screen is free again.
        self.assertEqual(first.stop(), 0)
        again = self.start(x)
        self.assertIsNotNone(again.wait_for_line("ovra.qtz has been loaded"), again.text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
