#!/usr/bin/env python3
"""The real program, run in a temporary bundle (TMP/bin/ravezavo with TMP/share/ravezavo beside it)."""

import json
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (ARTIFACTS, BACKGROUND, DEMO_PLAYER, RESOURCES, SCREEN, TEST_DATA, CursorProbe, Program,  # noqa: E402
                     Sandbox, Xvfb, clean_env, make_bundle, poll, private_bus)


class E2E(Sandbox):
    def start(self, composition, argv=(), **env):
        program = Program([make_bundle(self.root, composition)] + list(argv), clean_env(**env))
        self.cleanups.append(program.stop)
        return program

    def testNoDisplay(self):
        result = subprocess.run([make_bundle(self.root, os.path.join(TEST_DATA, "plain.qtz"))], env=clean_env(),
                                capture_output=True, text=True, timeout=30)
        self.assertNotEqual(result.returncode, 0)
        self.assertGreater(result.returncode, 0, "ended by a signal, not by a clear failure")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("no display", lines[0])

    def testMissingComposition(self):
        for kind, make, reason in (("missing", None, "no such file"), ("folder", os.mkdir, "is a folder, not a file"),
                                   ("fifo", os.mkfifo, "is a FIFO, not a file")):
            with self.subTest(kind):
                executable = make_bundle(os.path.join(self.root, kind), None)
                composition = os.path.realpath(os.path.join(os.path.dirname(executable), "..", "share", "ravezavo",
                                                            "ravezavo.qtz"))
                if make:
                    make(composition)
                program = Program([executable, "-platform", "offscreen"], clean_env())
                self.cleanups.append(program.stop)
                failed = program.wait_for_line("ovra.qtz failed to load")
                self.assertIsNotNone(failed, program.text())
                self.assertEqual(program.process.wait(20), 1)
                program.reader.join(5)
                lines = program.text().splitlines()
                why = "resource %s: %s" % (composition, reason)
                self.assertIn(why, lines)
                self.assertLess(lines.index(why), lines.index("ovra.qtz failed to load"))
                self.assertNotIn("ovra.qtz has been loaded", program.text())

    def testPlainComposition(self):
        program = self.start(os.path.join(TEST_DATA, "plain.qtz"), ["-platform", "offscreen"])
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        # The composition sets outputs.Count a second after it starts; the observer logs it.
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 3"), program.text())
        self.assertIsNone(program.process.poll())
        self.assertNotIn("no installed font", program.text())
        # A stop request ends the loop in order (in the sanitizer build this is also the leak check).
        self.assertEqual(program.stop(), 0, program.text())

    def testNoSessionBus(self):
        program = self.start(os.path.join(TEST_DATA, "plain.qtz"), ["-platform", "offscreen"],
                             DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"))
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 3"), program.text())
        self.assertIsNone(program.process.poll(), "the display must run on without a bus")

    def testInstalledProgramRuns(self):
        prefix = os.path.join(self.root, "prefix")
        subprocess.run([os.environ["RAVEZAVO_CMAKE"], "--install", os.environ["RAVEZAVO_BUILD_DIR"], "--prefix", prefix],
                       check=True, capture_output=True, timeout=120)
        for path in ("bin/ravezavo", "share/ravezavo/ravezavo.qtz", "share/ravezavo/MainMenu.interface",
                     "share/ravezavo/icon_128x128.png", "share/applications/ravezavo.desktop",
                     "share/icons/hicolor/128x128/apps/ravezavo.png"):
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)
        # The default composition's folder of components comes along whole: the load below needs every file.
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "components")
        for name in os.listdir(source):
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share/ravezavo/components", name)), name)
        program = Program([os.path.join(prefix, "bin", "ravezavo"), "-platform", "offscreen"], clean_env())
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())

    def testFullScreenAndPointer(self):
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        # The pointer rests outside the window as it opens.
        x.run(["xdotool", "mousemove", "1900", "1060"])
        program = self.start(os.path.join(TEST_DATA, "plain.qtz"), DISPLAY=x.display,
                             DBUS_SESSION_BUS_ADDRESS=address)
        loaded = program.wait_for_line("ovra.qtz has been loaded")
        self.assertIsNotNone(loaded, program.text())

        def window():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
            return ids[0] if ids else None

        def full_screen():
            w = window()
            return w and "_NET_WM_STATE_FULLSCREEN" in x.run(["xprop", "-id", w, "_NET_WM_STATE"])

        self.assertTrue(poll(window, 10), "no window")
        windowed_at = time.monotonic() - program.started
        self.assertFalse(full_screen(), "full screen before its time")
        self.assertTrue(poll(full_screen, 10), "the window never went full screen")
        full_at = time.monotonic() - program.started
        # Half a second after the launch sequence; the window was still windowed a moment before.
        self.assertGreaterEqual(full_at - loaded, 0.45)
        print("loaded at %.2fs, windowed at %.2fs, full screen by %.2fs" % (loaded, windowed_at, full_at))

        info = x.run(["xwininfo", "-id", window()])
        self.assertIn("Width: %d" % SCREEN[0], info)
        self.assertIn("Height: %d" % SCREEN[1], info)

        # Covered entirely by the composition: every edge pixel is its colour, and nothing of the black root
        # shows anywhere.
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "fullscreen.png")
        time.sleep(0.5)  # not a barrier: lets the first full-screen frame reach the screen before the picture
        x.run(["import", "-window", "root", shot])
        histogram = subprocess.run(["convert", shot, "-format", "%c", "histogram:info:-"], capture_output=True,
                                   text=True, timeout=30).stdout
        self.assertNotIn("#000000", histogram, "part of the screen is not covered")
        for crop in ("%dx1+0+0" % SCREEN[0], "%dx1+0+%d" % (SCREEN[0], SCREEN[1] - 1),
                     "1x%d+0+0" % SCREEN[1], "1x%d+%d+0" % (SCREEN[1], SCREEN[0] - 1)):
            edge = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-format", "%c", "histogram:info:-"],
                                  capture_output=True, text=True, timeout=30).stdout.strip().splitlines()
            self.assertEqual(len(edge), 1, "edge %s: %s" % (crop, edge))
            self.assertIn(BACKGROUND, edge[0], "edge %s" % crop)

        # The pointer: hidden on entering full screen, shown by a movement, hidden again two seconds after it.
        probe = CursorProbe(x.display)
        self.cleanups.append(probe.close)
        self.assertTrue(poll(lambda: not probe.visible(), 5), "the pointer was not hidden in full screen")
        x.run(["xdotool", "mousemove", "900", "500"])
        moved = time.monotonic()
        self.assertTrue(poll(probe.visible, 1.5), "a movement did not show the pointer")
        self.assertTrue(poll(lambda: not probe.visible(), 6), "the pointer stayed visible")
        hidden_after = time.monotonic() - moved
        self.assertGreaterEqual(hidden_after, 1.9, "hidden before two seconds of rest")
        print("pointer hidden %.2fs after the last movement" % hidden_after)
        self.assertIsNone(program.process.poll())

    def testNoFontsIsLoggedWithTheFamilies(self):
        # A font configuration that finds no font at all, as in a bare container.
        config = os.path.join(self.root, "fonts.conf")
        with open(config, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig><dir>%s</dir>'
                    '<cachedir>%s</cachedir></fontconfig>\n' % (os.path.join(self.root, "no-fonts"),
                                                                 os.path.join(self.root, "font-cache")))
        program = self.start(os.path.join(RESOURCES, "ravezavo.qtz"), ["-platform", "offscreen"], FONTCONFIG_FILE=config)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        missing = [line for line in program.text().splitlines() if "no installed font has any of the families" in line]
        self.assertEqual(len(missing), 1, program.text())
        self.assertIn("Noto Sans", missing[0])
        self.assertIsNone(program.process.poll(), "the display must run on without fonts")

    def testEveryStopSignalEndsItCleanly(self):
        for number in (signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                program = Program([make_bundle(os.path.join(self.root, number.name), os.path.join(TEST_DATA, "plain.qtz")),
                                   "-platform", "offscreen"], clean_env())
                self.cleanups.append(program.stop)
                self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
                program.process.send_signal(number)
                self.assertEqual(program.process.wait(20), 0, program.text())

    def testAStopSignalEndsAStuckDisplay(self):
        """A composition whose GUI thread never returns (rich text naming a FIFO blocks in open()) still ends
        on SIGTERM, a few seconds later, with a line that says so."""
        fifo = os.path.join(self.root, "fifo")
        os.mkfifo(fifo)
        composition = os.path.join(self.root, "stuck.qtz")
        with open(composition, "w") as f:
            f.write("""import QtQuick
Item {
    anchors.fill: parent
    Text { id: label; textFormat: Text.RichText }
    Timer {
        interval: 300; running: true
        onTriggered: { outputs.Count = 1; label.text = '<img src="file://%s">' }
    }
}
""" % fifo)
        program = self.start(composition, ["-platform", "offscreen"])
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 1"), program.text())
        program.process.send_signal(signal.SIGTERM)
        try:
            code = program.process.wait(20)
        except subprocess.TimeoutExpired:
            code = None
        finally:
            # Lets a program that is still stuck go, so that the clean-up can end it.
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass  # no reader: it has ended
        self.assertEqual(code, 1, program.text())
        program.reader.join(5)
        self.assertIn("did not close within 5 s of the stop request", program.text())

    def testLosingTheXServerEndsItWithAFailure(self):
        x = Xvfb()
        self.cleanups.append(x.stop)
        program = self.start(os.path.join(TEST_DATA, "plain.qtz"), DISPLAY=x.display)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        x.server.kill()
        x.server.wait()
        self.assertEqual(program.process.wait(20), 1, program.text())

    @unittest.skipUnless(DEMO_PLAYER, "the demo player is not built")
    def testDefaultCompositionShowsAPlayersTrack(self):
        """What a person sees: a player's track on the default composition, full screen, edge to edge."""
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        demo = subprocess.Popen([DEMO_PLAYER, "--seconds-per-track", "120"],
                                env=clean_env(DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (demo.terminate(), demo.wait()))
        program = self.start(os.path.join(RESOURCES, "ravezavo.qtz"), DISPLAY=x.display,
                             DBUS_SESSION_BUS_ADDRESS=address)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        # The default composition counts the tracks it has shown: the first is the demo player's.
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 1", 20), program.text())
        self.assertIn('Player State = "Playing"', program.text())

        def full_screen():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
            return ids and "_NET_WM_STATE_FULLSCREEN" in x.run(["xprop", "-id", ids[0], "_NET_WM_STATE"])

        self.assertTrue(poll(full_screen, 10), "the window never went full screen")
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "default-composition.png")
        time.sleep(1.0)  # not a barrier: lets the cover's cross-fade settle before the picture
        x.run(["import", "-window", "root", shot])
        # A view left at the windowed size would leave the window's own white along the right and bottom
        # edges and in the lower right corner, where the composition draws only its dark background.
        width, height = SCREEN
        for crop in ("1x%d+%d+0" % (height, width - 1), "%dx1+0+%d" % (width, height - 1),
                     "%dx%d+%d+%d" % (width // 8, height // 8, width - width // 8, height - height // 8)):
            histogram = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-format", "%c",
                                        "histogram:info:-"], capture_output=True, text=True, timeout=30).stdout
            self.assertTrue(histogram.strip(), "no picture")
            self.assertNotIn("#FFFFFF", histogram.upper(), "region %s is not covered" % crop)
        self.assertIsNone(program.process.poll())

    def testRealMpvIdleThenAFileThenStopThenQuit(self):
        """mpv with mpv-mpris, from Debian: nothing loaded, a file, stopped, quit. No "(null)" may reach the
        composition, and each time there is nothing to show, the idle scene comes back."""
        if not shutil.which("mpv"):
            self.skipTest("mpv is not installed: this case needs mpv and mpv-mpris (debian-packages.txt)")
        script = next((p for p in ("/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so")
                       if os.path.exists(p)), None)
        self.assertTrue(script, "mpv is installed without its MPRIS2 script: install mpv-mpris (debian-packages.txt)")
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))

        # The default composition, with a few lines that log what it is given and whether it is idle.
        with open(os.path.join(RESOURCES, "ravezavo.qtz"), encoding="utf-8") as original:
            source = original.read()
        marker = "    id: root\n"
        self.assertIn(marker, source)
        watched = source.replace(marker, marker + (
            '    readonly property string seenSong: inputs.Song === undefined ? "<absent>" : String(inputs.Song)\n'
            '    onSeenSongChanged: console.log("e2e song [" + seenSong + "]")\n'
            '    onIdleChanged: console.log("e2e idle " + idle)\n'
            '    readonly property bool seenPlaying: playing\n'
            '    onSeenPlayingChanged: console.log("e2e playing " + seenPlaying)\n'), 1)
        scene = os.path.join(self.root, "scene")
        shutil.copytree(os.path.dirname(os.path.join(RESOURCES, "ravezavo.qtz")), scene,
                        ignore=shutil.ignore_patterns("*.interface", "*.desktop", "CMakeLists.txt"))
        with open(os.path.join(scene, "ravezavo.qtz"), "w", encoding="utf-8") as out:
            out.write(watched)
        program = self.start(os.path.join(scene, "ravezavo.qtz"), DISPLAY=x.display,
                             DBUS_SESSION_BUS_ADDRESS=address)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())

        def logged(part, after=0):
            return lambda: any(part in line for _, line in program.lines[after:])

        # Twenty seconds of a quiet tone: long enough to be stopped while it plays.
        track = os.path.join(self.root, "tone one.wav")
        with wave.open(track, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(8000)
            out.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * 0.35))) for i in range(8000 * 20)))
        ipc = os.path.join(self.root, "mpv.socket")
        mpv = subprocess.Popen(["mpv", "--idle", "--no-video", "--ao=null", "--no-config", "--script=" + script,
                                "--input-ipc-server=" + ipc],
                               env=clean_env(DBUS_SESSION_BUS_ADDRESS=address), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (mpv.poll() is None and mpv.kill(), mpv.wait()))
        self.assertTrue(poll(lambda: os.path.exists(ipc), 20), "mpv did not start")

        def command(*words):
            with socket.socket(socket.AF_UNIX) as connection:
                connection.settimeout(10)
                connection.connect(ipc)
                connection.sendall((json.dumps({"command": list(words)}) + "\n").encode())
                connection.recv(4096)

        # mpv --idle is on the bus with nothing loaded ("/noplaylist"): nothing to show.
        self.assertTrue(poll(lambda: "mpv" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.ListNames"], env=clean_env(DBUS_SESSION_BUS_ADDRESS=address),
            capture_output=True, text=True, timeout=10).stdout, 20), "mpv-mpris never took its bus name")
        # Long enough for the first read and a slow re-read of it: nothing loaded must not leave the idle scene.
        time.sleep(4)
        self.assertFalse(logged("e2e idle false")(), program.text())
        self.assertFalse(any("e2e song [" in line and "e2e song [<absent>]" not in line
                             for _, line in program.lines), program.text())
        command("loadfile", track)
        self.assertTrue(poll(logged("e2e song [tone one.wav]"), 20), program.text())
        self.assertTrue(poll(logged("e2e idle false"), 20), program.text())
        # mpv-mpris says Stopped for a file loaded into mpv --idle while it plays: the position, read again
        # every 3 s, runs on, and the view is told Playing.
        self.assertTrue(poll(logged("e2e playing true"), 20), "a playing file was not shown playing\n"
                        + program.text())
        shown = len(program.lines)
        command("stop")
        self.assertTrue(poll(logged("e2e idle true", shown), 20), "stopping did not bring the idle scene back\n"
                        + program.text())

        command("loadfile", track)
        self.assertTrue(poll(logged("e2e idle false", len(program.lines)), 20), program.text())
        shown = len(program.lines)
        command("quit")
        self.assertEqual(mpv.wait(20), 0)
        self.assertTrue(poll(logged("e2e idle true", shown), 20), "quitting did not bring the idle scene back\n"
                        + program.text())
        self.assertNotIn("(null)", program.text())
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    # A case that could not run (a player that is not installed) says so to ctest instead of passing.
    outcome = unittest.main(verbosity=2, exit=False).result
    if not outcome.wasSuccessful():
        sys.exit(1)
    sys.exit(77 if outcome.skipped and len(outcome.skipped) == outcome.testsRun else 0)
