#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""Control from the couch and from Home Assistant, through the real program: keys pressed on its window under
Xvfb (xdotool) reach the demo player and a real mpv through MPRIS2; commands on the room's topic of a real
mosquitto reach the player and switch scenes, and a follower's keys reach its leader's player. And what comes
next, from a real VLC's TrackList."""

import math
import os
import pwd
import shutil
import struct
import subprocess
import unittest
import wave

import mqtt_e2e_test
from harness import DEMO_PLAYER, TEST_DATA, Program, clean_env, make_bundle, poll
from mqtt_e2e_test import Broker

PLAIN = os.path.join(TEST_DATA, "plain.qtz")
DEMO = "org.mpris.MediaPlayer2.ravezavo_demo"
# A scene of the user's own that says when it is shown.
# A composition that logs the next track as it is given.
UP_NEXT = 'import QtQuick\nRectangle { anchors.fill: parent; color: "#203040"\n' \
          '    readonly property string next: String(inputs.NextSong) + "|" + String(inputs.NextArtist)\n' \
          '    onNextChanged: console.log("e2e next [" + next + "]") }\n'
SCENE_TWO = 'import QtQuick\nRectangle { anchors.fill: parent; color: "#402010"\n' \
            '    Component.onCompleted: console.log("e2e scene two shown") }\n'


class Control(mqtt_e2e_test.Mqtt):
    """The room's helpers (a private bus, a screen, the demo player), with the plain test composition."""
    PREFIX = "ravezavo-control-e2e-"

    def display(self, name, argv, **env):
        program = Program([make_bundle(os.path.join(self.root, name), PLAIN)] + argv, clean_env(**env))
        self.cleanups.append(program.stop)
        return program

    def scenes_home(self):
        """An XDG_DATA_HOME with a scene called "two"."""
        home = os.path.join(self.root, "data")
        os.makedirs(os.path.join(home, "ravezavo", "compositions", "two"))
        with open(os.path.join(home, "ravezavo", "compositions", "two", "scene.qtz"), "w") as out:
            out.write(SCENE_TWO)
        return home

    @staticmethod
    def player_property(bus, name, prop):
        reply = subprocess.run(["dbus-send", "--bus=" + bus, "--print-reply", "--dest=" + name,
                                "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                                "string:org.mpris.MediaPlayer2.Player", "string:" + prop],
                               capture_output=True, text=True, timeout=10).stdout
        return reply

    def status(self, bus, name=DEMO):
        reply = self.player_property(bus, name, "PlaybackStatus")
        for state in ("Playing", "Paused", "Stopped"):
            if '"%s"' % state in reply:
                return state
        return None

    def title(self, bus, name=DEMO):
        reply = self.player_property(bus, name, "Metadata")
        marker = 'string "xesam:title"'
        if marker not in reply:
            return None
        rest = reply.split(marker, 1)[1]
        return rest.split('string "', 1)[1].split('"', 1)[0]

    def press(self, x, program, key):
        """The key on the program's window, as a keyboard or a remote's receiver types it (XTEST)."""
        ids = x.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.process.pid)]).split()
        self.assertTrue(ids, "the program has no window")
        x.run(["xdotool", "windowactivate", "--sync", ids[-1]])
        x.run(["xdotool", "key", "--clearmodifiers", key])

    def wait_track(self, program, logged):
        """The display has taken the player's track: the composition counts it (a player already running is
        taken by the display's first look, which logs no notification), or its notification says `logged`."""
        self.assertTrue(poll(lambda: "patch.Count.value = " in program.text() or logged in program.text(), 20),
                        program.text())

    def wait_shown(self, program, x):
        self.assertIsNotNone(program.wait_for_line("ovra.qtz has been loaded"), program.text())
        self.assertTrue(poll(lambda: x.run(["xdotool", "search", "--onlyvisible", "--pid",
                                            str(program.process.pid)]).split(), 20), "no window")

    @unittest.skipUnless(DEMO_PLAYER, "the demo player is not built")
    @staticmethod
    def last_state(program):
        states = [line for line in program.text().splitlines() if "Player State = " in line]
        return states[-1] if states else ""

    def testKeysActOnTheDemoPlayer(self):
        x = self.screen()
        bus = self.bus()
        self.demo_player(bus)
        self.assertTrue(poll(lambda: self.status(bus) == "Playing", 20), "the demo player did not start")
        program = self.display("display", [], DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=bus)
        self.wait_shown(program, x)
        self.wait_track(program, 'Player State = "Playing"')
        first = self.title(bus)

        # Each key, and what the player does: (key, its state after, whether the track changed from the last).
        steps = [("space", "Paused", False), ("space", "Playing", False), ("Right", "Playing", True),
                 ("Left", "Playing", True), ("XF86AudioPause", "Paused", False),
                 ("XF86AudioPause", "Paused", False),  # Pause only pauses
                 ("XF86AudioPlay", "Playing", False), ("XF86AudioNext", "Playing", True),
                 ("XF86AudioPrev", "Playing", True)]
        title = first
        for key, state, changes in steps:
            self.press(x, program, key)
            if changes:
                self.assertTrue(poll(lambda: self.title(bus) != title, 10), "%s did not change the track" % key)
                title = self.title(bus)
            self.assertTrue(poll(lambda: self.status(bus) == state, 10),
                            "after %s the player is %s, not %s" % (key, self.status(bus), state))
            # The display has seen the change before the next key: the key acts on what it shows.
            # (Its last state line, not its last line: a cover or a lyrics line may come after it.)
            self.assertTrue(poll(lambda: ('Player State = "%s"' % state) in self.last_state(program)
                                 or state == "Paused" and key == "XF86AudioPause", 10), program.text())
        self.assertEqual(title, first, "Left and Previous came back to the first track")
        self.assertIsNone(program.process.poll())

    def testKeysActOnRealMpv(self):
        if not shutil.which("mpv"):
            self.skipTest("mpv is not installed: this case needs mpv and mpv-mpris (debian-packages.txt)")
        script = next((p for p in ("/usr/lib/mpv-mpris/mpris.so", "/etc/mpv/scripts/mpris.so")
                       if os.path.exists(p)), None)
        self.assertTrue(script, "mpv is installed without its MPRIS2 script: install mpv-mpris")
        x = self.screen()
        bus = self.bus()
        tracks = []
        for number, pitch in (("one", 0.3), ("two", 0.5)):
            path = os.path.join(self.root, "tone %s.wav" % number)
            with wave.open(path, "wb") as out:
                out.setnchannels(1)
                out.setsampwidth(2)
                out.setframerate(8000)
                out.writeframes(b"".join(struct.pack("<h", int(3000 * math.sin(i * pitch)))
                                         for i in range(8000 * 60)))
            tracks.append(path)
        mpv = subprocess.Popen(["mpv", "--no-video", "--ao=null", "--no-config", "--script=" + script,
                                "--loop-playlist"] + tracks,
                               env=clean_env(DBUS_SESSION_BUS_ADDRESS=bus), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (mpv.poll() is None and mpv.kill(), mpv.wait()))
        name = "org.mpris.MediaPlayer2.mpv"
        self.assertTrue(poll(lambda: self.title(bus, name) is not None, 20), "mpv-mpris never answered")
        program = self.display("display", [], DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=bus)
        self.wait_shown(program, x)
        self.wait_track(program, "tone one.wav")

        self.press(x, program, "space")
        self.assertTrue(poll(lambda: self.status(bus, name) == "Paused", 10), self.status(bus, name))
        self.assertTrue(poll(lambda: 'Player State = "Paused"' in program.text(), 10), program.text())
        self.press(x, program, "space")
        self.assertTrue(poll(lambda: self.status(bus, name) != "Paused", 10), self.status(bus, name))
        self.press(x, program, "Right")
        self.assertTrue(poll(lambda: self.title(bus, name) == "tone two.wav", 10), self.title(bus, name))
        self.assertTrue(poll(lambda: "tone two.wav" in program.text(), 20), program.text())
        self.press(x, program, "Left")
        self.assertTrue(poll(lambda: self.title(bus, name) == "tone one.wav", 10), self.title(bus, name))
        self.assertIsNone(program.process.poll())

    @unittest.skipUnless(DEMO_PLAYER, "the demo player is not built")
    def testHomeAssistantCommandsAndAFollowersKeysReachTheLeadersPlayer(self):
        broker = Broker(self.root)
        self.cleanups.append(broker.stop)
        url = "mqtt://127.0.0.1:%d" % broker.port
        topic = "ravezavo/e2e-control"
        bus = self.bus()
        self.demo_player(bus)
        self.assertTrue(poll(lambda: self.status(bus) == "Playing", 20), "the demo player did not start")
        data = self.scenes_home()
        leader = self.display("leader", ["--mqtt", url, "--mqtt-topic", topic, "--mqtt-home-assistant"],
                              DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=bus, XDG_DATA_HOME=data)
        self.assertIsNotNone(leader.wait_for_line("ovra.qtz has been loaded"), leader.text())
        self.wait_track(leader, 'Player State = "Playing"')

        # The discovery messages: the sensor, three buttons and the select of the scenes, all retained.
        discovery = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(broker.port), "-t",
                                    "homeassistant/#", "-v", "-C", "5", "-W", "20"],
                                   capture_output=True, text=True, timeout=30).stdout
        for part in ("homeassistant/sensor/", "_play_pause/config", "_next/config", "_previous/config",
                     "homeassistant/select/", '"payload_press":"next"', '"options":["two"]',
                     '"command_topic":"%s/command"' % topic, '"command_template":"composition {{ value }}"'):
            self.assertIn(part, discovery)

        def publish(payload):
            subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic + "/command",
                            "-q", "1", "-m", payload], check=True, timeout=10)

        first = self.title(bus)
        publish("play_pause")
        self.assertTrue(poll(lambda: self.status(bus) == "Paused", 10), leader.text())
        publish("play_pause")
        self.assertTrue(poll(lambda: self.status(bus) == "Playing", 10), leader.text())
        publish("next")
        self.assertTrue(poll(lambda: self.title(bus) != first, 10), leader.text())
        publish("previous")
        self.assertTrue(poll(lambda: self.title(bus) == first, 10), leader.text())
        publish("composition two")
        self.assertTrue(poll(lambda: "e2e scene two shown" in leader.text(), 20), leader.text())
        for bad in ("reboot", "composition ../../etc", "composition nosuch", "next\x07"):
            publish(bad)
        self.assertTrue(poll(lambda: leader.text().count("was refused") == 3
                             and "no composition is called nosuch" in leader.text(), 10), leader.text())
        self.assertEqual(self.status(bus), "Playing")
        self.assertEqual(self.title(bus), first, "a refused command did something")

        # A follower's keys go to the leader's player through the same topic.
        follower_screen = self.screen()
        follower = self.display("follower", ["--source", "mqtt", "--mqtt", url, "--mqtt-topic", topic],
                                DISPLAY=follower_screen.display, DBUS_SESSION_BUS_ADDRESS=self.bus(),
                                XDG_DATA_HOME=data)
        self.wait_shown(follower, follower_screen)
        # A track that was there before the follower started comes without a notification: the next one says
        # that the follower shows the leader's player.
        publish("next")
        self.assertTrue(poll(lambda: 'Player State = "Playing"' in follower.text(), 20), follower.text())
        second = self.title(bus)
        self.assertNotEqual(second, first)
        self.press(follower_screen, follower, "Right")
        self.assertTrue(poll(lambda: self.title(bus) != second, 10), "leader:\n%s\nfollower:\n%s"
                        % (leader.text(), follower.text()))
        self.press(follower_screen, follower, "space")
        self.assertTrue(poll(lambda: self.status(bus) == "Paused", 10), follower.text())
        self.assertIsNone(leader.process.poll())
        self.assertIsNone(follower.process.poll())


class UpNextFromVlc(Control):
    """VLC 3 with a playlist, on a bus it shares with the display. VLC refuses to run as root: under root (a CI
    container) it runs as nobody, and the test's bus lets every user of the machine in."""

    def vlc_bus(self):
        # Reachable by nobody: the sandbox itself is its owner's only.
        os.chmod(self.root, 0o755)
        folder = os.path.join(self.root, "vlc-bus")
        os.makedirs(folder)
        os.chmod(folder, 0o777)
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as out:
            out.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" '
                      '"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                      "<busconfig><type>session</type><listen>unix:dir=%s</listen><auth>EXTERNAL</auth>"
                      '<policy context="default"><allow user="*"/><allow send_destination="*" eavesdrop="true"/>'
                      '<allow eavesdrop="true"/><allow own="*"/>'
                      "</policy></busconfig>\n" % folder)
        daemon = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--print-address=1", "--nofork"],
                                  stdout=subprocess.PIPE, text=True)
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        return daemon.stdout.readline().strip()

    def testNextTrackOfAPlaylist(self):
        if not shutil.which("cvlc") or not os.path.exists("/usr/lib/x86_64-linux-gnu/vlc/plugins/control/libdbus_plugin.so"):
            self.skipTest("VLC is not installed: this case needs vlc-bin and vlc-plugin-base (debian-packages.txt)")
        x = self.screen()
        bus = self.vlc_bus()
        home = os.path.join(self.root, "vlc-home")
        os.makedirs(home)
        os.chmod(home, 0o777)
        tracks = []
        for number, frequency in (("one", 300), ("two", 400), ("three", 500)):
            path = os.path.join(home, "%s.wav" % number)
            subprocess.run(["sox", "-n", "-r", "8000", "-c", "1", path, "synth", "120", "sine", str(frequency)],
                           check=True, timeout=30)
            os.chmod(path, 0o644)
            tracks.append(path)
        prefix = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            prefix = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid, "--clear-groups"]
        vlc = subprocess.Popen(prefix + ["cvlc", "--intf", "dummy", "--control", "dbus", "--aout", "dummy",
                                         "--no-video", "--no-random"] + tracks,
                               env=clean_env(DBUS_SESSION_BUS_ADDRESS=bus, HOME=home), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "vlc.log"), "w"))
        self.cleanups.append(lambda: (vlc.poll() is None and vlc.terminate(), vlc.wait()))
        name = "org.mpris.MediaPlayer2.vlc"

        def log():
            with open(os.path.join(self.root, "vlc.log"), errors="replace") as f:
                return f.read()[-2000:]

        self.assertTrue(poll(lambda: self.status(bus, name) == "Playing", 30), "VLC did not start playing\n" + log())

        scene = os.path.join(self.root, "up-next.qtz")
        with open(scene, "w") as out:
            out.write(UP_NEXT)
        program = Program([make_bundle(os.path.join(self.root, "display"), scene)],
                          clean_env(DISPLAY=x.display, DBUS_SESSION_BUS_ADDRESS=bus))
        self.cleanups.append(program.stop)
        self.wait_shown(program, x)
        # VLC names an untagged file's track by its file name without the extension.
        self.assertTrue(poll(lambda: "e2e next [two|undefined]" in program.text(), 20), program.text())
        # The display's own key moves VLC on; the next track follows.
        self.press(x, program, "Right")
        self.assertTrue(poll(lambda: "e2e next [three|undefined]" in program.text(), 20), program.text())
        self.press(x, program, "Right")
        self.assertTrue(poll(lambda: "e2e next [undefined|undefined]" in program.text().split("three|undefined]")[-1],
                             20), "the last track has no next one\n" + program.text())
        self.assertIsNone(program.process.poll())


if __name__ == "__main__":
    outcome = unittest.main(verbosity=2, exit=False).result
    raise SystemExit(0 if outcome.wasSuccessful() else 1)
