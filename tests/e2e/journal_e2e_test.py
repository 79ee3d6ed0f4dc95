#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""The log as journald gets it, from a real journald: a namespace instance of its own (systemd-journald NAME),
its stream socket as the program's standard error (as a systemd unit has it), and its syslog socket as the
program's /dev/log (in a mount namespace of the program's own). Every line must arrive once, the program's
own with their priority, the system's as they are; QT_LOGGING_RULES quiets a subsystem."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TEST_DATA, Program, Sandbox, clean_env, make_bundle, poll  # noqa: E402

JOURNALD = "/lib/systemd/systemd-journald"
LOADED = "ovra.qtz has been loaded"
# Two settings warnings: an unknown key and a key set twice.
SETTINGS = "colour = red\nscreen = primary\nscreen = largest\n"
UNKNOWN = 'settings: unknown setting "colour"'
TWICE = "settings: screen is set twice"
WARNING, NOTICE, INFO = 4, 5, 6


class Journal(Sandbox):
    PREFIX = "ravezavo-journal-e2e-"

    def setUp(self):
        super().setUp()
        if (os.geteuid() != 0 or not os.access(JOURNALD, os.X_OK) or not shutil.which("unshare")
                or not os.path.isfile("/etc/machine-id")):
            self.skipTest("needs root, %s, a machine id and unshare for a journald and a /dev/log of the test's own"
                          % JOURNALD)
        self.namespace = "ravezavo-e2e-%d" % os.getpid()
        self.sockets = "/run/systemd/journal." + self.namespace
        with open("/etc/machine-id") as f:
            machine = f.read().strip()
        self.cleanups.append(lambda: [shutil.rmtree(p, ignore_errors=True) for p in (
            self.sockets, "/var/log/journal/%s.%s" % (machine, self.namespace),
            "/run/log/journal/%s.%s" % (machine, self.namespace))])
        journald = subprocess.Popen([JOURNALD, self.namespace], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        self.cleanups.append(lambda: (journald.terminate(), journald.wait(10)))
        self.assertTrue(poll(lambda: os.path.exists(os.path.join(self.sockets, "dev-log"))
                             and os.path.exists(os.path.join(self.sockets, "stdout")), 10), "journald did not start")
        config = os.path.join(self.root, "config")
        os.makedirs(os.path.join(config, "ravezavo"))
        with open(os.path.join(config, "ravezavo", "ravezavo.conf"), "w") as f:
            f.write(SETTINGS)
        self.env = clean_env(XDG_CONFIG_HOME=config, XDG_CONFIG_DIRS=os.path.join(self.root, "none"),
                             QT_QPA_PLATFORM="offscreen")
        self.program = make_bundle(os.path.join(self.root, "bundle"), os.path.join(TEST_DATA, "plain.qtz"))

    def with_dev_log(self, argv):
        """argv run in a mount namespace whose /dev has the journald's syslog socket as its log: the rest of
        /dev is the machine's, through links."""
        old = os.path.join(self.root, "dev")
        os.makedirs(old)
        script = ('set -e; mount --rbind /dev "$1"; mount -t tmpfs tmpfs /dev; '
                  'for entry in "$1"/*; do ln -s "$entry" "/dev/${entry##*/}"; done; '
                  'ln -sf "$2" /dev/log; shift 2; exec "$@"')
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", old,
                os.path.join(self.sockets, "dev-log")] + argv

    def entries(self):
        """The journal's entries of this namespace: (priority, identifier, message)."""
        out = subprocess.run(["journalctl", "--namespace=" + self.namespace, "-o", "json", "--no-pager"],
                             capture_output=True, text=True, timeout=30).stdout
        found = []
        for line in out.splitlines():
            entry = json.loads(line)
            message = entry.get("MESSAGE")
            if isinstance(message, list):  # journald's form for a message that is not UTF-8
                message = bytes(message).decode("utf-8", "replace")
            found.append((int(entry.get("PRIORITY", -1)), entry.get("SYSLOG_IDENTIFIER"), message))
        return found

    def wait_for_entry(self, text):
        return poll(lambda: any(message == text for _, _, message in self.entries()), 20, 0.2)

    def count(self, part):
        return [(priority, message) for priority, _, message in self.entries() if message and part in message]

    def journal_stream(self, identifier):
        """A connection to journald's stream socket, set up as systemd sets up a unit's standard error."""
        stream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        stream.connect(os.path.join(self.sockets, "stdout"))
        # identifier, unit, default priority, level prefix, to syslog, to kmsg, to console
        stream.sendall(("%s\n\n%d\n1\n0\n0\n0\n" % (identifier, INFO)).encode())
        return stream

    def testUnderAUnitEachLineReachesTheJournalOnceWithItsPriority(self):
        stream = self.journal_stream("ravezavo-unit")
        status = os.fstat(stream.fileno())
        env = dict(self.env, JOURNAL_STREAM="%d:%d" % (status.st_dev, status.st_ino))
        process = subprocess.Popen(self.with_dev_log([self.program]), env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stream.fileno())
        stream.close()
        self.cleanups.append(lambda: (process.poll() is None and process.terminate(), process.wait(10)))
        self.assertTrue(self.wait_for_entry(LOADED), self.entries())
        process.terminate()
        self.assertEqual(process.wait(10), 0)
        # Once each: nothing went to syslog beside the stream. The program's own lines carry their priority,
        # which journald took off the text; the system's have the stream's default.
        self.assertEqual([p for p, _ in self.count(UNKNOWN)], [WARNING], self.entries())
        self.assertEqual([p for p, _ in self.count(TWICE)], [WARNING], self.entries())
        self.assertEqual(self.count(LOADED), [(INFO, LOADED)])
        self.assertEqual([m for _, m in self.count("") if m.startswith("<")], [])
        self.assertEqual([i for _, i, m in self.entries() if m == LOADED], ["ravezavo-unit"])

    def testFromATerminalEachLineGoesToStandardErrorAndOnceToSyslog(self):
        program = Program(self.with_dev_log([self.program]), self.env)
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line(LOADED), program.text())
        self.assertTrue(self.wait_for_entry(LOADED), self.entries())
        self.assertEqual(program.stop(), 0)
        lines = program.text().splitlines()
        # Standard error: the text alone, as a terminal shows it.
        self.assertEqual(len([line for line in lines if line.startswith(UNKNOWN)]), 1, lines)
        self.assertFalse([line for line in lines if line.startswith("<")], lines)
        # Syslog: once each, under the program's name; the system's lines as notices.
        self.assertEqual([p for p, _ in self.count(UNKNOWN)], [WARNING], self.entries())
        self.assertEqual(self.count(LOADED), [(NOTICE, LOADED)])
        self.assertEqual({i for _, i, m in self.entries() if m in (LOADED,)}, {"ravezavo"})

    def testLoggingRulesQuietASubsystem(self):
        program = Program(self.with_dev_log([self.program]),
                          dict(self.env, QT_LOGGING_RULES="ravezavo.settings.warning=false"))
        self.cleanups.append(program.stop)
        self.assertIsNotNone(program.wait_for_line(LOADED), program.text())
        self.assertTrue(self.wait_for_entry(LOADED), self.entries())
        self.assertEqual(program.stop(), 0)
        self.assertNotIn("settings:", program.text())
        self.assertEqual(self.count("settings:"), [])


if __name__ == "__main__":
    unittest.main()
