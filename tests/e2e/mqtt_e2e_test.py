#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""Two real displays on one machine through a real mosquitto: one sees the demo player and publishes, the
other has no player at all (a bus of its own) and shows what the first one publishes."""

import os
import re
import http.server
import json
import signal
import socket
import subprocess
import threading
import time
import unittest

from harness import (ARTIFACTS, DEMO_PLAYER, RESOURCES, Program, Sandbox, Xvfb, clean_env, make_bundle, poll,
                     private_bus)

USER_INFO = re.compile(r"^\{ .*Player State = .* \}$")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Broker:
    def __init__(self, folder, user=None, password=None):
        self.port = free_port()
        config = os.path.join(folder, "mosquitto.conf")
        if user:
            passwords = os.path.join(folder, "passwords")
            subprocess.run(["mosquitto_passwd", "-b", "-c", passwords, user, password], check=True, timeout=30,
                           stdout=subprocess.DEVNULL)
        with open(config, "w") as out:
            out.write("listener %d 127.0.0.1\npersistence false\n" % self.port)
            out.write("allow_anonymous false\npassword_file %s\n" % passwords if user else "allow_anonymous true\n")
            if os.geteuid() == 0:
                out.write("user root\n")
        self.log = open(os.path.join(folder, "mosquitto.log"), "w")
        self.process = subprocess.Popen(["mosquitto", "-c", config], stdout=self.log, stderr=self.log)

        def accepts():
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return True
            except OSError:
                return False

        if not poll(accepts, 20):
            raise RuntimeError("mosquitto did not come up")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


class Mqtt(Sandbox):
    PREFIX = "ravezavo-mqtt-e2e-"

    def display(self, name, argv, **env):
        program = Program([make_bundle(os.path.join(self.root, name), os.path.join(RESOURCES, "ravezavo.qtz"))]
                          + argv, clean_env(**env))
        self.cleanups.append(program.stop)
        return program

    def screen(self):
        """An X server of its own: one display per screen, as on the machines of a venue."""
        x = Xvfb()
        self.cleanups.append(x.stop)
        return x

    def demo_player(self, bus):
        """The demo player on `bus`, one track every two minutes, ended with the test."""
        demo = subprocess.Popen([DEMO_PLAYER, "--seconds-per-track", "120"],
                                env=clean_env(DBUS_SESSION_BUS_ADDRESS=bus, QT_QPA_PLATFORM="offscreen"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (demo.terminate(), demo.wait()))

    def bus(self):
        daemon, address = private_bus()
        self.cleanups.append(lambda: (daemon.terminate(), daemon.wait(), daemon.stdout.close()))
        return address

    def settings_home(self, name, text):
        """An XDG_CONFIG_HOME whose ravezavo.conf says `text`."""
        home = os.path.join(self.root, name + "-config")
        os.makedirs(os.path.join(home, "ravezavo"))
        with open(os.path.join(home, "ravezavo", "ravezavo.conf"), "w") as out:
            out.write(text)
        os.chmod(os.path.join(home, "ravezavo", "ravezavo.conf"), 0o600)
        return home

    def testCredentialsFromTheSettingsNeverReachTheLog(self):
        password, wrong = "e2e-right-password-4711", "e2e-wrong-password-0815"
        broker = Broker(self.root, "venue", password)
        self.cleanups.append(broker.stop)
        players_bus = self.bus()
        self.demo_player(players_bus)
        with open(os.path.join(self.root, "password"), "w") as out:
            out.write(password + "\n")
        url = "mqtt://127.0.0.1:%d" % broker.port
        common = "mqtt = %s\nmqtt-topic = ravezavo/members\nmqtt-username = venue\n" % url
        # The leader has the password in its settings file, a follower in a file its settings name.
        leader = self.display("leader", [], DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=players_bus,
                              XDG_CONFIG_HOME=self.settings_home("leader", common + "mqtt-password = %s\n" % password))
        member = self.display("member", [], DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=self.bus(),
                              XDG_CONFIG_HOME=self.settings_home("member", common + "source = mqtt\n"
                                                                 "mqtt-password-file = %s\n"
                                                                 % os.path.join(self.root, "password")))
        stranger = self.display("stranger", [], DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=self.bus(),
                                XDG_CONFIG_HOME=self.settings_home("stranger", common + "source = mqtt\n"
                                                                   "mqtt-password = %s\n" % wrong))
        # Whether the track came before the display's start (its first look) or after (a notification), the
        # composition counts it.
        self.assertIsNotNone(member.wait_for_line("patch.Count.value = 1", 30),
                             "leader:\n%s\nmember:\n%s" % (leader.text(), member.text()))
        self.assertTrue(poll(lambda: "refused the connection" in stranger.text(), 30), stranger.text())
        # Retried every 0.5 s, then 1 s, 2 s: several refusals by now, said once.
        time.sleep(2.5)
        self.assertEqual(stranger.text().count("refused the connection"), 1, stranger.text())
        self.assertNotIn("Player State", stranger.text())
        self.assertIsNone(stranger.process.poll())
        for program in (leader, member, stranger):
            for secret in (password, wrong):
                self.assertNotIn(secret, program.text())

        # The command line is no place for one: refused without repeating it.
        given = subprocess.run([os.environ["RAVEZAVO_PROGRAM"], "--mqtt", url, "--mqtt-password", wrong],
                               env=clean_env(XDG_CONFIG_HOME=self.settings_home("argv", "")), capture_output=True,
                               text=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(given.returncode, 2, given.stderr)
        self.assertIn("--mqtt-password is not taken on the command line", given.stderr)
        self.assertNotIn(wrong, given.stderr + given.stdout)

    def testTwoDisplaysShowTheSameTrack(self):
        broker = Broker(self.root)
        self.cleanups.append(broker.stop)
        players_bus = self.bus()
        self.demo_player(players_bus)
        url = "mqtt://127.0.0.1:%d" % broker.port
        follower_screen = self.screen()
        leader = self.display("leader", ["--mqtt", url, "--mqtt-topic", "ravezavo/e2e"], DISPLAY=self.screen().display,
                              DBUS_SESSION_BUS_ADDRESS=players_bus)
        follower = self.display("follower", ["--source", "mqtt", "--mqtt", url, "--mqtt-topic", "ravezavo/e2e"],
                                DISPLAY=follower_screen.display, DBUS_SESSION_BUS_ADDRESS=self.bus())

        def shown(program):
            return [line for line in program.text().splitlines() if USER_INFO.match(line)]

        # The other player's notification is logged whole. A track that was there before a display started
        # (the demo player runs before both) is taken by the display's first look, without a notification: then
        # only the count says so.
        self.assertIsNotNone(leader.wait_for_line("patch.Count.value = 1", 30), leader.text())
        self.assertIsNotNone(follower.wait_for_line("patch.Count.value = 1", 30),
                             "leader:\n%s\nfollower:\n%s" % (leader.text(), follower.text()))
        first = shown(leader)[-1] if shown(leader) else None
        if first:
            self.assertIn('Player State = "Playing"', first)
        if first and shown(follower):
            self.assertEqual(shown(follower)[-1], first)

        subprocess.run(["dbus-send", "--session", "--type=method_call", "--dest=org.mpris.MediaPlayer2.ravezavo_demo",
                        "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Next"],
                       env=clean_env(DBUS_SESSION_BUS_ADDRESS=players_bus), check=True, timeout=10)
        self.assertTrue(poll(lambda: shown(follower) and shown(leader) and shown(follower)[-1] != first
                             and shown(follower)[-1] == shown(leader)[-1], 30),
                        "leader:\n%s\nfollower:\n%s" % (leader.text(), follower.text()))
        self.assertIsNotNone(follower.wait_for_line("patch.Count.value = 2", 20), follower.text())

        os.makedirs(ARTIFACTS, exist_ok=True)
        time.sleep(1.0)  # not a barrier: lets the cover's cross-fade settle before the picture
        ids = follower_screen.run(["xdotool", "search", "--onlyvisible", "--pid", str(follower.process.pid)]).split()
        if ids:
            follower_screen.run(["import", "-window", ids[-1], os.path.join(ARTIFACTS, "mqtt-follower.png")])

        # The leader dies without a goodbye: its will tells the follower, which shows the idle scene, told as
        # the players tell it when the last one leaves.
        os.killpg(leader.process.pid, signal.SIGKILL)
        self.assertIsNotNone(follower.wait_for_line('{ Player State = "Stopped" }', 30), follower.text())
        self.assertIsNone(follower.process.poll())

    def testAFollowerShowsTheLyricsItsLeaderFound(self):
        class Lrclib(http.server.BaseHTTPRequestHandler):
            """A lyrics server on this machine: synced lyrics for any track."""
            def do_GET(self):
                body = json.dumps({"syncedLyrics": "[00:00.50]Sung where the leader is\n[00:05.00]Second line"})
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body.encode())

            def log_message(self, *args):
                pass

        lyrics_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Lrclib)
        threading.Thread(target=lyrics_server.serve_forever, daemon=True).start()
        self.cleanups.append(lambda: (lyrics_server.shutdown(), lyrics_server.server_close()))
        broker = Broker(self.root)
        self.cleanups.append(broker.stop)
        players_bus = self.bus()
        self.demo_player(players_bus)
        url = "mqtt://127.0.0.1:%d" % broker.port
        leader = self.display("leader", ["--mqtt", url, "--mqtt-topic", "ravezavo/lyrics",
                                         "--lyrics-server", "http://127.0.0.1:%d" % lyrics_server.server_port],
                              DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=players_bus,
                              XDG_CACHE_HOME=os.path.join(self.root, "leader-cache"))
        # The follower asks no server of its own: what it shows can only have come from the leader.
        follower = self.display("follower", ["--source", "mqtt", "--mqtt", url, "--mqtt-topic", "ravezavo/lyrics"],
                                DISPLAY=self.screen().display, DBUS_SESSION_BUS_ADDRESS=self.bus(),
                                XDG_CACHE_HOME=os.path.join(self.root, "follower-cache"))
        self.assertTrue(poll(lambda: "from the server (synced, 2 lines)" in leader.text(), 30), leader.text())
        self.assertTrue(poll(lambda: "from the player (synced, 2 lines)" in follower.text(), 30),
                        "leader:\n%s\nfollower:\n%s" % (leader.text(), follower.text()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
