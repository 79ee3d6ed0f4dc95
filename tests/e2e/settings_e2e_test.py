#!/usr/bin/env python3
"""The settings, through the real program in a temporary bundle: the settings file and the command line,
--help and --version without a display, another composition and reloading it at each save, and the list of
players."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import DEMO_PLAYER, TEST_DATA, Program, Sandbox, clean_env, make_bundle, poll, private_bus  # noqa: E402

PLAIN = os.path.join(TEST_DATA, "plain.qtz")

# A composition in a folder of its own that uses a file beside it (Badge.qml) and an input: outputs.Count is
# the track's duration times ten plus the badge's number, so one log line shows the folder's file was read
# and whether the input survived a reload.
SCENE = """import QtQuick
Rectangle {
    anchors.fill: parent
    color: "#204060"
    Badge { id: badge }
    // Set a moment after the start: what a document sets while it is being made is not reported.
    Timer { id: started; interval: 50; running: true }
    Binding {
        target: outputs; property: "Count"; when: !started.running
        value: (inputs.Duration === undefined ? 0 : inputs.Duration) * 10 + badge.number
    }
}
"""
BADGE = "import QtQuick\nItem { property int number: %d }\n"
BROKEN = "import QtQuick\nRectangle { anchors.fill: parent; this is not QML\n"


class Settings(Sandbox):
    PREFIX = "ravezavo-settings-e2e-"

    def setUp(self):
        super().setUp()
        self.config = os.path.join(self.root, "config")

    def program_path(self, composition=PLAIN):
        if not hasattr(self, "_program"):
            self._program = make_bundle(os.path.join(self.root, "bundle"), composition)
        return self._program

    def env(self, **extra):
        return clean_env(XDG_CONFIG_HOME=self.config, XDG_CONFIG_DIRS=os.path.join(self.root, "no-system"), **extra)

    def settings_file(self, text):
        os.makedirs(os.path.join(self.config, "ravezavo"), exist_ok=True)
        with open(os.path.join(self.config, "ravezavo", "ravezavo.conf"), "w") as f:
            f.write(text)

    def run_once(self, argv, **env):
        return subprocess.run([self.program_path()] + argv, env=self.env(**env), capture_output=True, text=True,
                              timeout=30)

    def start(self, argv, composition=PLAIN, **env):
        program = Program([self.program_path(composition)] + argv, self.env(**env))
        self.cleanups.append(program.stop)
        return program

    def demo_player(self):
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        demo = subprocess.Popen([DEMO_PLAYER, "--seconds-per-track", "600"],
                                env=clean_env(DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (demo.terminate(), demo.wait()))
        return address

    def testHelpAndVersionNeedNoDisplay(self):
        # No DISPLAY, no WAYLAND_DISPLAY, no -platform: without a display they still answer and exit 0.
        self.settings_file("watch-composition = on\n")
        result = self.run_once(["--help"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        for name in ("--players", "--ignore-players", "--list-players", "--composition", "--watch-composition"):
            self.assertIn(name, result.stdout)
        result = self.run_once(["--version"])
        self.assertEqual((result.returncode, result.stdout, result.stderr), (0, "ravezavo 0.1.0\n", ""))

    def testBadValueIsOneLineAndExitCodeTwo(self):
        self.settings_file("players = vlc\nwatch-composition = sometimes\n")
        result = self.run_once(["-platform", "offscreen"])
        self.assertEqual(result.returncode, 2, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn('bad value "sometimes" for watch-composition', lines[0])
        self.assertIn("line 2; accepted: on or off", lines[0])
        # The command line is checked the same way, and wins over the file.
        self.settings_file("")
        result = self.run_once(["--players", "vlc,,mpv"])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
        self.assertIn('bad value "vlc,,mpv" for --players; accepted: NAME,...', result.stderr)

    def testUnknownKeyAndUnreadableFileAreOneLineAndStartUpGoesOn(self):
        self.settings_file("# mine\ncolour\x1b[31m = red\n")
        program = self.start(["-platform", "offscreen"])
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        warnings = [line for line in program.text().splitlines() if line.startswith("settings:")]
        self.assertEqual(warnings, ['settings: unknown setting "colour\\x1b[31m" in "%s" line 2; ignored'
                                    % os.path.join(self.config, "ravezavo", "ravezavo.conf")])
        self.assertEqual(program.stop(), 0)

        os.remove(os.path.join(self.config, "ravezavo", "ravezavo.conf"))
        os.makedirs(os.path.join(self.config, "ravezavo", "ravezavo.conf"))
        program = self.start(["-platform", "offscreen"])
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        warnings = [line for line in program.text().splitlines() if line.startswith("settings:")]
        self.assertEqual(len(warnings), 1, program.text())
        self.assertIn("cannot read", warnings[0])
        self.assertIn("using the defaults", warnings[0])

    def write_scene(self, folder, number, scene=SCENE, atomically=False):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Badge.qml"), "w") as f:
            f.write(BADGE % number)
        path = os.path.join(folder, "scene.qtz")
        # Many editors save by writing a new file and renaming it over the old one.
        target = path + ".new" if atomically else path
        with open(target, "w") as f:
            f.write(scene)
        if atomically:
            os.replace(target, path)
        return path

    def testCompositionFromTheSettingsFileWithItsFolder(self):
        self.write_scene(os.path.join(self.root, "scenes", "bar"), 7)
        # Relative to the settings file's folder; the installed composition is not even there.
        self.settings_file("composition = ../scenes/bar/scene.qtz\n")
        os.rename(os.path.join(self.root, "scenes"), os.path.join(self.config, "scenes"))
        program = self.start(["-platform", "offscreen"], composition=None)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 7"), program.text())
        self.assertIn("ovra.qtz has been loaded", program.text())

    def testMissingCompositionFailsLikeTheInstalledOneWithItsPath(self):
        missing = os.path.join(self.root, "nowhere", "scene.qtz")
        program = self.start(["-platform", "offscreen", "--composition", missing])
        self.assertIsNotNone(program.wait_for_line("composition %s: no such file" % missing), program.text())
        self.assertIsNotNone(program.wait_for_line("ovra.qtz failed to load"), program.text())
        self.assertEqual(program.process.wait(20), 1)

    @unittest.skipUnless(DEMO_PLAYER, "the demo player is not built")
    def testWatchedCompositionReloadsEachGoodSaveAndKeepsTheLastGoodScene(self):
        address = self.demo_player()
        folder = os.path.join(self.root, "scene")
        scene = self.write_scene(folder, 1)
        program = self.start(["-platform", "offscreen", "--composition", scene, "--watch-composition"],
                             DBUS_SESSION_BUS_ADDRESS=address)
        # The demo player's track is 600 s long: 600 * 10 + 1.
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 6001"), program.text())

        self.write_scene(folder, 1, scene=BROKEN)
        self.assertIsNotNone(program.wait_for_line("composition %s: keeping the scene shown so far" % scene),
                             program.text())
        self.assertTrue(any(line.startswith("composition %s:" % scene) and "Expected" in line
                            for line in program.text().splitlines()), "the broken save's error is logged")

        # Good again, the file beside it changed too: the inputs it had are still there (no new track came).
        self.write_scene(folder, 2, atomically=True)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 6002"), program.text())
        self.assertIn("composition %s: reloaded" % scene, program.text())
        self.assertIsNone(program.process.poll())
        self.assertEqual(program.stop(), 0, program.text())

    def testACompositionByNameIsTheUsersBeforeTheInstalledOne(self):
        share = os.path.join(self.root, "bundle", "share", "ravezavo", "compositions")
        self.program_path()
        data_home = os.path.join(self.root, "data")
        self.write_scene(os.path.join(data_home, "ravezavo", "compositions", "bar"), 7)
        self.write_scene(os.path.join(share, "bar"), 3)
        self.write_scene(os.path.join(share, "quiet"), 5)
        env = dict(XDG_DATA_HOME=data_home, XDG_DATA_DIRS=os.path.join(self.root, "no-system-data"))
        result = self.run_once(["--list-compositions"], **env)
        self.assertEqual(result.returncode, 0, result.stderr)
        listed = [line.split()[:2] for line in result.stdout.splitlines()[1:]]
        self.assertEqual(listed, [["bar", "yours"], ["bar", "installed"], ["quiet", "installed"]], result.stdout)
        self.assertIn("(hidden by the one above)", result.stdout.splitlines()[2])

        self.settings_file("composition = bar\n")
        program = self.start(["-platform", "offscreen"], **env)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 7"), program.text())
        self.assertEqual(program.stop(), 0)
        program = self.start(["-platform", "offscreen", "--composition", "quiet"], **env)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 5"), program.text())
        self.assertEqual(program.stop(), 0)
        result = self.run_once(["-platform", "offscreen", "--composition", "nosuch"], **env)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("no composition is called nosuch", result.stderr)

    def testTheQrCodesTextIsNeverOnTheCommandLineNorInTheLog(self):
        secret = "hunter2-wifi"
        wifi = "WIFI:T:WPA;S:Bar;P:%s;;" % secret
        result = self.run_once(["-platform", "offscreen", "--qr", wifi])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("--qr is not taken on the command line", result.stderr)
        self.assertNotIn(secret, result.stderr)
        missing = os.path.join(self.root, "no-such-qr.txt")
        result = self.run_once(["-platform", "offscreen", "--qr-file", missing])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("cannot read the QR code file %s" % missing, result.stderr)

        self.settings_file("qr = %s\nqr-label = Join us\nbogus line %s\n" % (wifi, secret))
        program = self.start(["-platform", "offscreen"])
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        self.assertEqual(program.stop(), 0)
        self.assertNotIn("P:" + secret, program.text())
        self.settings_file("qr = %s\x7f\n" % wifi)
        result = self.run_once(["-platform", "offscreen"])
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertNotIn(secret, result.stderr)

    @unittest.skipUnless(DEMO_PLAYER, "the demo player is not built")
    def testListPlayersNeedsNoDisplay(self):
        address = self.demo_player()

        def demo_on_the_bus():
            return "org.mpris.MediaPlayer2.ravezavo_demo" in subprocess.run(
                ["dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                capture_output=True, text=True, timeout=10).stdout

        self.assertTrue(poll(demo_on_the_bus, 10), "the demo player did not come")
        result = self.run_once(["--list-players"], DBUS_SESSION_BUS_ADDRESS=address)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 1, result.stdout)
        self.assertTrue(lines[0].startswith("ravezavo_demo  "), lines[0])
        self.assertIn("  playing \"", lines[0])
        self.assertTrue(lines[0].endswith("  followed"), lines[0])
        result = self.run_once(["--list-players", "--ignore-players", "RAVEZAVO"], DBUS_SESSION_BUS_ADDRESS=address)
        self.assertTrue(result.stdout.rstrip().endswith("not followed (players / ignore-players)"), result.stdout)
        result = self.run_once(["--list-players"], DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no"))
        self.assertEqual((result.returncode, result.stdout), (1, ""))
        self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
