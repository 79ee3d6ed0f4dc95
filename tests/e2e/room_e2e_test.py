#!/usr/bin/env python3
"""The real program as it runs on a screen in a room: natively on headless Wayland compositors (sway, weston,
the cage kiosk), holding off a plain X server's own screen saver, and the files that start it unattended."""

import ctypes
import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile
import unittest

from harness import (ARTIFACTS, RESOURCES, TEST_DATA, Program, Sandbox, Xvfb, clean_env, make_bundle, poll,
                     private_bus)

HERE = os.path.dirname(os.path.abspath(__file__))
BACKGROUND = "#1E5AA0"  # plain.qtz's colour
SWAY_SCREEN = (1920, 1080)
CAGE_OUTPUT = (1280, 720)  # what wlroots' headless backend gives an output nobody configures


def run(argv, env=None, timeout=30):
    return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=timeout)


def histogram(shot, crop=None):
    argv = ["convert", shot] + (["-crop", crop, "+repage"] if crop else []) + ["-format", "%c", "histogram:info:-"]
    return run(argv).stdout.strip().splitlines()


def uses_wayland_natively(pid):
    """Whether the process drew through Qt's Wayland platform plugin rather than X11 (Xwayland)."""
    with open("/proc/%d/maps" % pid) as maps:
        text = maps.read()
    return "libqwayland" in text and "libqxcb" not in text


class Compositor:
    """A headless compositor on a private runtime folder. wlroots compositors refuse to run as root, so under
    root (a CI container) they run as nobody, in a folder nobody owns; the program still reaches them
    through the socket's full path."""

    def __init__(self, argv, env):
        self.runtime = tempfile.mkdtemp(prefix="ravezavo-compositor-")
        self.prefix = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.runtime, nobody.pw_uid, nobody.pw_gid)
            self.prefix = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
            self.owner = (nobody.pw_uid, nobody.pw_gid)
        else:
            self.owner = None
        self.env = clean_env(XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, **env)
        self.argv = argv
        self.log = open(os.path.join(self.runtime, "compositor.log"), "w")
        self.process = None

    def give(self, path):
        """Hands a file or folder made by the test to the compositor's user."""
        if self.owner:
            for root, dirs, files in os.walk(path):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    os.chown(name, *self.owner)

    def start(self, argv_tail=()):
        self.process = subprocess.Popen(self.prefix + self.argv + list(argv_tail), env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=self.runtime, start_new_session=True)
        return self.process

    def socket(self, timeout=20):
        def find():
            sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*")) if not p.endswith(".lock")]
            return sockets[0] if sockets else None
        found = poll(find, timeout)
        if not found:
            raise RuntimeError("no Wayland socket: " + self.log_text())
        return found

    def log_text(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()[-4000:]

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class XScreenSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


class ScreenSaverProbe:
    """Asks the X server whether its own screen saver is on now (MIT-SCREEN-SAVER)."""

    ON = 1

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverAllocInfo.restype = ctypes.POINTER(XScreenSaverInfo)
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XScreenSaverInfo)]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)
        self.info = self.xss.XScreenSaverAllocInfo()

    def on(self):
        if not self.xss.XScreenSaverQueryInfo(self.display, self.x11.XDefaultRootWindow(self.display), self.info):
            raise RuntimeError("no MIT-SCREEN-SAVER extension")
        return self.info.contents.state == self.ON

    def close(self):
        self.x11.XFree(self.info)
        self.x11.XCloseDisplay(self.display)


class Room(Sandbox):
    PREFIX = "ravezavo-room-"

    def start_on_wayland(self, compositor, composition=os.path.join(TEST_DATA, "plain.qtz"), argv=()):
        """The program as a client of `compositor`, on a runtime folder of its own."""
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env = clean_env(WAYLAND_DISPLAY=compositor.socket(), XDG_RUNTIME_DIR=runtime)
        if "LSAN_OPTIONS" in env:
            # Qt's Wayland EGL integration (Mesa's, unloaded before the leak check) leaves what only a full stack
            # names, and the suppressions match names.
            env["LSAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        program = Program([make_bundle(tempfile.mkdtemp(dir=self.root), composition)] + list(argv), env)
        self.cleanups.append(program.stop)
        return program

    def screenshot(self, socket, name, output=None):
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, name)
        result = run(["grim"] + (["-o", output] if output else []) + [shot],
                     env=clean_env(WAYLAND_DISPLAY=socket, XDG_RUNTIME_DIR=self.root))
        self.assertEqual(result.returncode, 0, result.stderr)
        return shot

    def assertCoveredEdgeToEdgeSoon(self, socket, name, size, output=None, timeout=10):
        """The frame reaches the output a moment after the window is full screen: pictures until one shows it."""
        failure = []

        def covered():
            try:
                self.assertCoveredEdgeToEdge(self.screenshot(socket, name, output), size)
                return True
            except AssertionError as e:
                failure[:] = [str(e)]
                return False
        self.assertTrue(poll(covered, timeout, interval=0.2), failure and failure[0])

    def assertCoveredEdgeToEdge(self, shot, size):
        """Every edge pixel is the composition's background, and the composition's text is drawn: a frame of
        the scene, not a blank buffer."""
        width, height = size
        for crop in ("%dx1+0+0" % width, "%dx1+0+%d" % (width, height - 1), "1x%d+0+0" % height,
                     "1x%d+%d+0" % (height, width - 1)):
            edge = histogram(shot, crop)
            self.assertEqual(len(edge), 1, "edge %s: %s" % (crop, edge))
            self.assertIn(BACKGROUND, edge[0], "edge %s" % crop)
        self.assertGreater(len(histogram(shot)), 2, "no text on the scene")

    def start_sway(self, config, outputs=1):
        sway = Compositor(["sway", "--config", "sway.conf"],
                          dict(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                               WLR_HEADLESS_OUTPUTS=str(outputs)))
        self.cleanups.append(sway.stop)
        with open(os.path.join(sway.runtime, "sway.conf"), "w") as f:
            f.write("xwayland disable\n" + config)
        sway.give(sway.runtime)
        sway.start()
        sway.socket()
        ipc = poll(lambda: glob.glob(os.path.join(sway.runtime, "sway-ipc.*.sock")), 10)
        self.assertTrue(ipc, sway.log_text())
        sway.ipc = ipc[0]
        return sway

    def sway_window(self, sway):
        """The program's window in sway's tree, with the output it is on."""
        tree = run(["swaymsg", "-s", sway.ipc, "-t", "get_tree"])
        nodes = [(json.loads(tree.stdout), None)] if tree.returncode == 0 else []
        while nodes:
            node, output = nodes.pop()
            if node.get("type") == "output":
                output = node["name"]
            if node.get("app_id") == "ravezavo":
                return dict(node, output=output)
            nodes += [(child, output) for child in node.get("nodes", []) + node.get("floating_nodes", [])]
        return None

    def assertFullScreenOn(self, sway, output, rect, timeout=15):
        def there():
            window = self.sway_window(sway) or {}
            r = window.get("rect", {})
            return (window.get("fullscreen_mode") == 1 and window.get("output") == output
                    and (r.get("x"), r.get("y"), r.get("width"), r.get("height")) == rect)
        self.assertTrue(poll(there, timeout), "not full screen on %s %s: %s" % (output, rect, self.sway_window(sway)))

    @unittest.skipUnless(shutil.which("sway") and shutil.which("grim"), "sway and grim are not installed")
    def testSwayShowsItFullScreen(self):
        sway = self.start_sway("output HEADLESS-1 resolution %dx%d\n" % SWAY_SCREEN)
        program = self.start_on_wayland(sway)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        self.assertFullScreenOn(sway, "HEADLESS-1", (0, 0) + SWAY_SCREEN)
        self.assertTrue(uses_wayland_natively(program.process.pid))
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 3"), program.text())
        self.assertCoveredEdgeToEdgeSoon(sway.socket(), "sway.png", SWAY_SCREEN, "HEADLESS-1")
        self.assertIsNone(program.process.poll())
        self.assertEqual(program.stop(), 0, program.text())

    @unittest.skipUnless(shutil.which("sway"), "sway is not installed")
    def testSwayFollowsTheChosenOutput(self):
        """The chosen output is not the one the compositor opens the window on; it is there from the start, or
        appears later (a TV switched on), and the window goes full screen on it. sway 1.7 on headless outputs
        cannot take one away again (disabling fails to commit, and it has no unplug)."""
        second = "output HEADLESS-2 resolution %dx%d position %d 0\n" % (SWAY_SCREEN + (CAGE_OUTPUT[0],))
        for outputs in (2, 1):
            with self.subTest(outputs_at_start=outputs):
                sway = self.start_sway("output HEADLESS-1 resolution %dx%d position 0 0\n" % CAGE_OUTPUT + second,
                                       outputs)
                program = self.start_on_wayland(sway, argv=["--screen", "HEADLESS-2"])
                if outputs == 1:
                    self.assertIsNotNone(program.wait_for_line(
                        "screen = HEADLESS-2 is not connected; showing on HEADLESS-1 until it is"), program.text())
                    self.assertFullScreenOn(sway, "HEADLESS-1", (0, 0) + CAGE_OUTPUT)
                    created = run(["swaymsg", "-s", sway.ipc, "create_output"])
                    self.assertEqual(created.returncode, 0, created.stdout + created.stderr)
                    self.assertIsNotNone(program.wait_for_line("moving to screen HEADLESS-2"), program.text())
                self.assertFullScreenOn(sway, "HEADLESS-2", (CAGE_OUTPUT[0], 0) + SWAY_SCREEN)
                self.assertIsNone(program.process.poll(), program.text())
                self.assertEqual(program.stop(), 0, program.text())
                sway.stop()

    @unittest.skipUnless(shutil.which("weston"), "weston is not installed")
    def testWestonWithoutAKeyboardDoesNotCrashIt(self):
        """weston's headless backend has a seat with no keyboard: Qt 6.4's Wayland text input dereferences the
        missing device at the first text item, unless the program starts without an input method."""
        weston = Compositor(["weston", "--backend=headless-backend.so", "--no-config", "--socket=wayland-test",
                             "--width=1280", "--height=720", "--idle-time=0"], {})
        self.cleanups.append(weston.stop)
        weston.start()
        # The default composition: its empty texts ask the input method which way text runs.
        program = self.start_on_wayland(weston, os.path.join(RESOURCES, "ravezavo.qtz"))
        loaded = program.wait_for_line("ovra.qtz has been loaded")
        self.assertIsNotNone(loaded, "exit %s:\n%s" % (program.process.poll(), program.text()))
        self.assertIsNone(program.process.poll(), program.text())
        self.assertTrue(uses_wayland_natively(program.process.pid))
        self.assertEqual(program.stop(), 0, program.text())

    @unittest.skipUnless(shutil.which("cage") and shutil.which("grim"), "cage and grim are not installed")
    def testCageKioskShowsItFullScreen(self):
        # Two outputs: with one, cage hands the program's buffer straight to the output, and screen capture
        # on the headless backend then reads black. Across two, cage draws it, spread over both (its default).
        cage = Compositor(["cage", "--"], dict(WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                                                WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="2"))
        self.cleanups.append(cage.stop)
        # The kiosk starts the program itself, as its own user: the bundle lives in the kiosk's folder.
        executable = make_bundle(os.path.join(cage.runtime, "bundle"), os.path.join(TEST_DATA, "plain.qtz"))
        cage.give(cage.runtime)
        cage.start([executable])
        socket = cage.socket()
        self.assertTrue(poll(lambda: "ovra.qtz has been loaded" in cage.log_text(), 20), cage.log_text())
        self.assertTrue(poll(lambda: "patch.Count.value = 3" in cage.log_text(), 20), cage.log_text())
        # setpriv runs cage in its own place, so the program is the compositor's child.
        children = run(["pgrep", "-P", str(cage.process.pid), "-x", "ravezavo"]).stdout.split()
        self.assertEqual(len(children), 1, cage.log_text())
        self.assertTrue(uses_wayland_natively(int(children[0])))
        self.assertCoveredEdgeToEdgeSoon(socket, "cage.png", (2 * CAGE_OUTPUT[0], CAGE_OUTPUT[1]))
        self.assertNotIn("Segmentation fault", cage.log_text())

    def testPlainXServerDoesNotBlankWhileItRuns(self):
        """No screen-saver service on the bus (a plain X session, with a window manager or none as under
        `xinit ravezavo`): the X server's own saver, set to a one-second timeout, stays off while the display
        runs and comes on again once it has ended."""
        for window_manager in (True, False):
            with self.subTest(window_manager=window_manager):
                self.checkXServerSaverHeldOff(window_manager)

    def checkXServerSaverHeldOff(self, window_manager):
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        x.run(["xset", "s", "1", "1"])
        # The probe's connection also keeps the server from resetting its settings when its last client leaves.
        probe = ScreenSaverProbe(x.display)
        self.cleanups.append(probe.close)
        if not window_manager:
            x.wm.terminate()
            x.wm.wait()
        self.assertTrue(poll(probe.on, 10), "the saver does not come on by itself: the probe sees nothing")
        before = x.run(["xset", "q"])

        bundle = os.path.join(self.root, "with-wm" if window_manager else "without-wm")
        program = Program([make_bundle(bundle, os.path.join(TEST_DATA, "plain.qtz"))],
                          clean_env(DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=address))
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line("ravezavo: holding off the X server's own screen saver until "
                                                   "the display ends"), program.text())
        self.assertTrue(poll(lambda: not probe.on(), 10), "the saver is still on")
        # Three of its timeouts pass without it coming on.
        self.assertFalse(poll(probe.on, 3), "the X server blanked the screen while the display ran")
        self.assertEqual(program.stop(), 0, program.text())

        self.assertTrue(poll(probe.on, 10), "the saver was not given back")
        self.assertEqual(x.run(["xset", "q"]), before, "the user's X settings changed")

    def testDesktopServiceLeavesTheXServerAlone(self):
        """With the desktop's screen-saver service on the bus, the inhibition goes to it, and the X server's own
        saver is left to the desktop: it still comes on at its timeout."""
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        service = subprocess.Popen([os.path.join(HERE, "fake_screensaver.py")], stdout=subprocess.PIPE, text=True,
                                   env=clean_env(DBUS_SESSION_BUS_ADDRESS=address))
        self.cleanups.append(lambda: (service.terminate(), service.wait(), service.stdout.close()))
        self.assertEqual(service.stdout.readline(), "ready\n")
        x.run(["xset", "s", "1", "1"])
        probe = ScreenSaverProbe(x.display)
        self.cleanups.append(probe.close)

        program = Program([make_bundle(self.root, os.path.join(TEST_DATA, "plain.qtz"))],
                          clean_env(DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=address))
        self.cleanups.append(program.stop)
        self.assertEqual(service.stdout.readline(), "Inhibit ravezavo showing what is playing\n")
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        self.assertTrue(poll(probe.on, 10), "the X server's saver was held off as well")
        self.assertNotIn("X server", program.text())
        self.assertEqual(program.stop(), 0, program.text())
        self.assertEqual(service.stdout.readline(), "UnInhibit 7\n")

    def testUnattendedStartFilesAreValid(self):
        prefix = os.path.join(self.root, "prefix")
        result = run([os.environ["RAVEZAVO_CMAKE"], "--install", os.environ["RAVEZAVO_BUILD_DIR"], "--prefix", prefix],
                     timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        program = os.path.join(prefix, "bin", "ravezavo")
        unit = os.path.join(prefix, "share", "systemd", "user", "ravezavo.service")
        autostart = os.path.join(prefix, "share", "ravezavo", "autostart", "ravezavo.desktop")
        with open(unit) as f:
            text = f.read()
        for line in ("ExecStart=" + program, "Restart=on-failure", "RestartPreventExitStatus=2 3",
                     "WantedBy=graphical-session.target"):
            self.assertIn(line + "\n", text)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        # The user manager's own checks: every line parses and ExecStart names an executable.
        verify = run(["systemd-analyze", "--user", "verify", unit], env=clean_env(XDG_RUNTIME_DIR=runtime))
        self.assertEqual((verify.returncode, verify.stdout + verify.stderr), (0, ""))

        for entry in (autostart, os.path.join(prefix, "share", "applications", "ravezavo.desktop")):
            with self.subTest(entry=os.path.relpath(entry, prefix)):
                validate = run(["desktop-file-validate", entry])
                self.assertEqual((validate.returncode, validate.stdout + validate.stderr), (0, ""))
        with open(autostart) as f:
            self.assertIn("Exec=%s\n" % program, f.read())


if __name__ == "__main__":
    unittest.main(verbosity=2)
