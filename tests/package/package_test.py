#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""The Debian package as a user gets it: unpacked into a temporary root (dpkg-deb -x), its program run from
there under Xvfb with its own demo player, its render tool, man pages and shell completions.

Usage: package_test.py PACKAGE.deb [unittest arguments]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

DEB = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 and sys.argv[1].endswith(".deb") else None
if DEB is None:
    sys.exit("usage: package_test.py PACKAGE.deb [unittest arguments]")

ROOT = tempfile.mkdtemp(prefix="ravezavo-package-")
subprocess.run(["dpkg-deb", "-x", DEB, ROOT], check=True, timeout=120)
USR = os.path.join(ROOT, "usr")
PROGRAM = os.path.join(USR, "bin", "ravezavo")
RENDER = os.path.join(USR, "bin", "ravezavo-render")
DEMO_PLAYER = os.path.join(USR, "libexec", "ravezavo", "ravezavo-demo-player")
RESOURCES = os.path.join(USR, "share", "ravezavo")
ARTIFACTS = os.environ.get("RAVEZAVO_ARTIFACTS", os.path.join(os.path.dirname(DEB), "artifacts"))

# The end-to-end helpers (Xvfb, a private bus, the program's log read line by line), pointed at the package.
os.environ.update(RAVEZAVO_PROGRAM=PROGRAM, RAVEZAVO_RESOURCES=RESOURCES, RAVEZAVO_DEMO_PLAYER=DEMO_PLAYER,
                  RAVEZAVO_TEST_DATA=os.path.join(os.path.dirname(__file__), "..", "data"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import Program, Sandbox, Xvfb, clean_env, poll, private_bus  # noqa: E402


class Package(Sandbox):
    PREFIX = "ravezavo-package-test-"

    def testLayout(self):
        share = os.path.join(USR, "share")
        for path in ("bin/ravezavo", "bin/ravezavo-render", "libexec/ravezavo/ravezavo-demo-player"):
            self.assertTrue(os.access(os.path.join(USR, path), os.X_OK), path)
        for size in (48, 64, 128, 256):
            icon = os.path.join(share, "icons/hicolor/%dx%d/apps/ravezavo.png" % (size, size))
            found = subprocess.run(["identify", "-format", "%wx%h", icon], capture_output=True, text=True,
                                   timeout=30).stdout
            self.assertEqual(found, "%dx%d" % (size, size), icon)
        for path in ("icons/hicolor/scalable/apps/ravezavo.svg", "applications/ravezavo.desktop",
                     "man/man1/ravezavo.1.gz", "man/man1/ravezavo-render.1.gz", "bash-completion/completions/ravezavo",
                     "zsh/vendor-completions/_ravezavo", "fish/vendor_completions.d/ravezavo.fish",
                     "systemd/user/ravezavo.service", "doc/ravezavo/copyright"):
            self.assertTrue(os.path.isfile(os.path.join(share, path)), path)
        self.assertEqual(len(os.listdir(os.path.join(share, "metainfo"))), 1)
        # Nothing of the build or the tests: no headers, static libraries or test programs.
        for folder, _, files in os.walk(ROOT):
            for name in files:
                self.assertFalse(name.endswith((".h", ".a", ".cmake")) or "test" in name, os.path.join(folder, name))

    def testVersionCarriesTheLicence(self):
        result = subprocess.run([PROGRAM, "--version"], capture_output=True, text=True, timeout=30, env=clean_env())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertRegex(result.stdout, r"^ravezavo \d+\.\d+\.\d+\n")
        self.assertIn("GPL-3.0-or-later", result.stdout)
        self.assertIn("NO WARRANTY", result.stdout)

    def testTheUnpackedProgramShowsTheDemoPlayersTrack(self):
        """What a user of the package sees: the demo player's first track, full screen."""
        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        demo = subprocess.Popen([DEMO_PLAYER, "--seconds-per-track", "120"],
                                env=clean_env(DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="offscreen"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (demo.terminate(), demo.wait()))

        def playing_title():
            """The title the demo player announces on the bus, once it is there."""
            reply = subprocess.run(["dbus-send", "--print-reply", "--dest=org.mpris.MediaPlayer2.ravezavo_demo",
                                    "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                    "string:org.mpris.MediaPlayer2.Player", "string:Metadata"],
                                   env=clean_env(DBUS_SESSION_BUS_ADDRESS=address), capture_output=True, text=True,
                                   timeout=10).stdout
            match = re.search(r'"xesam:title"\s+variant\s+string "([^"]+)"', reply)
            return match.group(1) if match else None

        title = poll(playing_title, 10)
        self.assertTrue(title, "the demo player is not on the bus")
        program = Program([PROGRAM], clean_env(DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=address))
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        # The default composition counts the tracks it has shown: the first is the demo player's. A player there
        # before the display's first look is taken by it with no notification to log; one that answers later is
        # logged, with its title.
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 1", 20), program.text())
        if "Name = " in program.text():
            self.assertIn(title, program.text())

        def full_screen():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
            return ids and "_NET_WM_STATE_FULLSCREEN" in x.run(["xprop", "-id", ids[0], "_NET_WM_STATE"])

        self.assertTrue(poll(full_screen, 10), "the window never went full screen")
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "package-demo-player.png")
        time.sleep(1.0)  # not a barrier: lets the cover's cross-fade settle before the picture
        x.run(["import", "-window", "root", shot])
        # A scene, not an empty window: many colours (the cover, the colour fields, the text).
        colours = subprocess.run(["identify", "-format", "%k", shot], capture_output=True, text=True,
                                 timeout=30).stdout
        self.assertGreater(int(colours or 0), 1000, shot)
        self.assertNotIn("no installed font", program.text())
        self.assertEqual(program.stop(), 0, program.text())

    def testRenderToolDrawsTheInstalledComposition(self):
        out = os.path.join(self.root, "playing.png")
        result = subprocess.run([RENDER, "--composition", os.path.join(RESOURCES, "ravezavo.qtz"), "--size", "640x360",
                                 "--out", out, "--set", "Song=Blue in Green", "--set", "State=true", "--print-count"],
                                capture_output=True, text=True, timeout=60,
                                env=clean_env(QT_QPA_PLATFORM="offscreen"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Count=", result.stdout)
        size = subprocess.run(["identify", "-format", "%wx%h", out], capture_output=True, text=True, timeout=30).stdout
        self.assertEqual(size, "640x360")

    def testManPagesRenderWithoutWarnings(self):
        for page in ("ravezavo.1.gz", "ravezavo-render.1.gz"):
            with self.subTest(page):
                # As lintian reads them: every groff warning counts.
                result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z",
                                         os.path.join(USR, "share", "man", "man1", page)], capture_output=True,
                                        timeout=60, env=dict(clean_env(), LC_ALL="C.UTF-8", MANROFFSEQ="",
                                                             MANWIDTH="80"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, b"")
                self.assertGreater(len(result.stdout), 1000)
        # Every option --help lists is in the man page (both come from the settings table, by different paths).
        help_text = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=30,
                                   env=clean_env()).stdout
        options = set(re.findall(r"^  (?:-\w, )?(--[a-z-]+)", help_text, re.M))
        self.assertGreater(len(options), 10)
        page = subprocess.run(["man", "-l", os.path.join(USR, "share", "man", "man1", "ravezavo.1.gz")],
                              capture_output=True, text=True, timeout=60,
                              env=dict(clean_env(), MANWIDTH="200", MAN_KEEP_FORMATTING="")).stdout
        page = re.sub(".\b", "", page)
        for option in sorted(options):
            self.assertIn(option, page)

    def testCompletions(self):
        completions = os.path.join(USR, "share")
        bash = ('source "%s"; complete_for() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _ravezavo; '
                'printf "%%s\\n" "${COMPREPLY[@]}"; }; ' % os.path.join(completions, "bash-completion/completions/ravezavo"))
        for words, expected in ((["ravezavo", "--wat"], ["--watch-composition"]),
                                (["ravezavo", "--no-ly"], ["--no-lyrics"]),
                                (["ravezavo", "--source", ""], ["players", "mqtt"]),
                                (["ravezavo", "-platform", "w"], ["wayland"])):
            with self.subTest(words=words):
                quoted = " ".join("'%s'" % word for word in words)
                got = subprocess.run(["bash", "-c", bash + "complete_for " + quoted], capture_output=True, text=True,
                                     timeout=30).stdout.split()
                self.assertEqual(sorted(got), sorted(expected))
        # A secret is never offered on the command line, where it is refused.
        got = subprocess.run(["bash", "-c", bash + "complete_for ravezavo --mqtt-pa"], capture_output=True, text=True,
                             timeout=30).stdout.split()
        self.assertEqual(got, ["--mqtt-password-file"])
        zsh = os.path.join(completions, "zsh/vendor-completions/_ravezavo")
        fish = os.path.join(completions, "fish/vendor_completions.d/ravezavo.fish")
        if shutil.which("zsh"):
            result = subprocess.run(["zsh", "-n", zsh], capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
        if shutil.which("fish"):
            result = subprocess.run(["fish", "--no-config", "-c", "source %s; complete -C 'ravezavo --sour'; "
                                     "complete -C 'ravezavo --source '" % fish],
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = [line.split("\t")[0] for line in result.stdout.splitlines()]
            self.assertEqual(lines, ["--source", "mqtt", "players"])


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(ROOT, ignore_errors=True)
