#!/usr/bin/env python3
"""Music servers through the real program: Debian's mpd plays a tagged file of a music folder with a .lrc
beside it, and the default composition shows its track and the lyrics line with source = mpd://... alone
(no player on the bus); the server stopped under the display is one log line, and started again the track
comes back."""

import os
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ARTIFACTS, RESOURCES, Program, Sandbox, Xvfb, clean_env, make_bundle, poll  # noqa: E402

TITLE = "Song From MPD"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def mpd_command(port, *commands):
    """Sends MPD protocol commands in order on a connection of its own; the server's answer to the last."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        reader = s.makefile("rb")
        reader.readline()  # OK MPD <version>
        answer = b""
        for command in commands:
            s.sendall(command.encode() + b"\n")
            answer = b""
            while True:
                line = reader.readline()
                answer += line
                if not line or line.startswith(b"OK") or line.startswith(b"ACK"):
                    break
        return answer.decode(errors="replace")


class Sources(Sandbox):
    PREFIX = "ravezavo-sources-e2e-"

    def start_mpd(self, port):
        mpd = subprocess.Popen(["mpd", "--no-daemon", os.path.join(self.root, "mpd.conf")],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assertTrue(poll(lambda: accepts(port), 20), "mpd did not come up")
        return mpd

    def testAnMpdServersSongAndItsLyricsOnTheDefaultComposition(self):
        music = os.path.join(self.root, "music")
        os.makedirs(os.path.join(music, "album"))
        song = os.path.join(music, "album", "song.flac")
        subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", "--comment", "TITLE=" + TITLE, "--add-comment",
                        "ARTIST=The Server", "--add-comment", "ALBUM=Far Away", song, "synth", "300", "sine",
                        "300"], check=True, timeout=60)
        with open(os.path.join(music, "album", "song.lrc"), "w") as lrc:
            lrc.write("[00:00.00]A line from the music folder\n[04:00.00]Much later\n")
        port = free_port()
        with open(os.path.join(self.root, "mpd.conf"), "w") as conf:
            conf.write('music_directory "%s"\ndb_file "%s"\nstate_file "%s"\nbind_to_address "127.0.0.1"\n'
                       'port "%d"\nzeroconf_enabled "no"\nauto_update "no"\n'
                       'audio_output {\n type "null"\n name "null"\n mixer_type "none"\n}\n'
                       % (music, os.path.join(self.root, "database"), os.path.join(self.root, "state"), port))
        mpd = self.start_mpd(port)
        self.cleanups.append(lambda: (mpd.terminate(), mpd.wait()))
        mpd_command(port, "update")
        self.assertTrue(poll(lambda: "updating_db" not in mpd_command(port, "status"), 20), "no database")
        self.assertIn("OK", mpd_command(port, 'add "album/song.flac"', "play 0"))

        x = Xvfb()
        self.cleanups.append(x.stop)
        home = os.path.join(self.root, "home")
        os.makedirs(home)
        # No session bus at all: the server is the only source.
        env = clean_env(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), DISPLAY=x.display,
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"),
                        DBUS_SYSTEM_BUS_ADDRESS="unix:path=" + os.path.join(self.root, "no-bus"))
        bundle = make_bundle(self.root, os.path.join(RESOURCES, "ravezavo.qtz"))
        program = Program([bundle, "--source", "mpd://127.0.0.1:%d" % port, "--mpd-music-folder", music], env)
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line("patch.Count.value = 1", 30), program.text())
        self.assertTrue(poll(lambda: "from the file (synced, 2 lines)" in program.text(), 10), program.text())

        def full_screen():
            ids = x.run(["xdotool", "search", "--onlyvisible", "--name", "^ravezavo$"]).split()
            return ids and "_NET_WM_STATE_FULLSCREEN" in x.run(["xprop", "-id", ids[0], "_NET_WM_STATE"])

        self.assertTrue(poll(full_screen, 10), "the window never went full screen")
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.join(ARTIFACTS, "mpd-source.png")
        time.sleep(1.0)  # not a barrier: lets the scene's fade settle before the picture
        x.run(["import", "-window", "root", shot])

        # The server goes away: one line, the idle scene; back, the track again.
        mpd.terminate()
        mpd.wait()
        self.assertTrue(poll(lambda: "lost (" in program.text(), 10), program.text())
        mpd = self.start_mpd(port)
        self.cleanups.append(lambda: (mpd.terminate(), mpd.wait()))
        self.assertTrue(poll(lambda: "reached again" in program.text(), 20), program.text())
        self.assertEqual(program.text().count("mpd 127.0.0.1:%d: lost" % port), 1, program.text())
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
