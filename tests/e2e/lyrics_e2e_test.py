#!/usr/bin/env python3
"""Lyrics through the real program and a real player: mpv with its MPRIS plugin plays a local file that
has a .lrc beside it, and the default composition shows the line sung now and the next one."""

import os
import struct
import subprocess
import sys
import time
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (ARTIFACTS, RESOURCES, Program, Sandbox, Xvfb, clean_env, make_bundle, poll,  # noqa: E402
                     private_bus)

MPRIS_PLUGIN = "/etc/mpv/scripts/mpris.so"  # where Debian's mpv-mpris puts it
LINES = ["First line from the file", "Second line, sung later", "Third line at the end"]


def silent_wav(path, seconds):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(8000)
        out.writeframes(struct.pack("<h", 0) * (8000 * seconds))


def max_brightness(shot, crop):
    """The brightest channel value in the region, 0..255."""
    value = subprocess.run(["convert", shot, "-crop", crop, "+repage", "-colorspace", "Gray", "-format",
                            "%[fx:int(255*maxima)]", "info:-"], capture_output=True, text=True, timeout=30).stdout
    return int(value.strip() or "0")


class Lyrics(Sandbox):
    PREFIX = "ravezavo-lyrics-e2e-"

    def show(self, arguments):
        """mpv playing a silent local track with a .lrc beside it, the program showing it full screen under
        Xvfb; answers the program and a function that takes a picture and tells whether the lyrics band is
        lit."""
        music = os.path.join(self.root, "music")
        os.makedirs(music)
        track = os.path.join(music, "song.wav")
        silent_wav(track, 120)
        # CRLF and a metadata tag, as editors write them; the first line from the start, the next far later.
        with open(os.path.join(music, "song.lrc"), "w", newline="") as lrc:
            lrc.write("[ar:Someone]\r\n[00:00.00]%s\r\n[01:00.00]%s\r\n[01:50.00]%s\r\n" % tuple(LINES))

        x = Xvfb()
        self.cleanups.append(x.stop)
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        env = clean_env(DBUS_SESSION_BUS_ADDRESS=address, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"))
        player = subprocess.Popen(["mpv", "--no-config", "--script=" + MPRIS_PLUGIN, "--ao=null", "--vo=null",
                                   "--no-terminal", track], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (player.terminate(), player.wait()))

        bundle = make_bundle(self.root, os.path.join(RESOURCES, "ravezavo.qtz"))
        program = Program([bundle] + list(arguments), dict(env, DISPLAY=x.display))
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 1", 30), program.text())

        def full_screen():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
            return ids and "_NET_WM_STATE_FULLSCREEN" in x.run(["xprop", "-id", ids[0], "_NET_WM_STATE"])

        self.assertTrue(poll(full_screen, 10), "the window never went full screen")
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "lyrics-%s.png" % ("off" if arguments else "on"))

        # Full screen, the band across the bottom holds the line's white text; without lyrics it is the dark
        # background (the title and the artwork are above it). Kept clear of the screen's edges.
        def band_lit():
            x.run(["import", "-window", "root", shot])
            return max_brightness(shot, "1600x150+160+900") > 200

        return program, band_lit

    def testAnLrcBesideThePlayersLocalTrackIsShownInTime(self):
        program, band_lit = self.show([])
        # Lyrics are on by default: the file beside the track answers, all three lines of it.
        self.assertTrue(poll(lambda: "from the file (synced, 3 lines)" in program.text(), 10), program.text())
        self.assertTrue(poll(band_lit, 20, interval=0.5), "no lyrics line in the bottom band")
        self.assertIsNone(program.process.poll())

    def testLyricsOffLeavesTheLayoutAsItWas(self):
        program, band_lit = self.show(["--no-lyrics"])
        time.sleep(1.5)  # not a barrier: what lyrics there would be have had time to show
        self.assertFalse(band_lit(), "the bottom band is lit with lyrics off")
        self.assertNotIn("lyrics:", program.text())
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
