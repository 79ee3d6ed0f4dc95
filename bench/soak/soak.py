#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""A soak of the real program with everything on: the demo player changes track every --seconds-per-track
(each track with its cover), a lyrics server on 127.0.0.1 answers synced lyrics for every track, music plays
into PipeWire's null sink, and the display is the room's leader on a mosquitto of its own, with a follower
beside it (--no-follower to leave it out; --no-lyrics, --no-music likewise). Each display has an Xvfb of
1920x1080 with openbox and shows the default composition (--composition FILE another). Everything is
private (bus, sound server, broker, folders), as in the program bench.

Every --every minutes it prints, for each display, resident memory (and its anonymous part), proportional
memory, descriptors and threads, and the worst gap between two frames drawn since the row before (the
render loop's own timestamps; the default composition animates all the time, so a long gap is the GUI
thread held up). It starts its own bus:
    python3 bench/soak/soak.py --build build --minutes 30 --every 2.5
For finding what grows, not for the figures:
  --heaptrack      the leader runs under heaptrack (output /tmp/ravezavo-soak.leader.PID.zst); it is killed
                   at the end, so what it holds then is what heaptrack calls leaked, and two runs of different
                   lengths compared (heaptrack_print -d) show what grows
  --malloc-stats   gdb attaches to the leader at each row and has glibc print its totals (in use against
                   taken from the system); the attach stalls the leader, so its gaps mean nothing then
  --leader-env NAME=VALUE   a variable for the leader (MALLOC_ARENA_MAX=1, say)
  --log PATH       each display's log lines, less the frames, go to PATH.leader and PATH.follower"""
import argparse
import http.server
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "program"))
from program_bench import Desktop, Sandbox  # noqa: E402

STAMPED_FRAME = re.compile(r"^\s*(\d+\.\d+) .*Frame rendered with '\w+' renderloop in (\d+)ms")
ARENA_TOTAL = re.compile(r"^(system|in use) bytes\s*=\s*(\d+)")


class Lyrics(http.server.BaseHTTPRequestHandler):
    """An LRCLIB-compatible server: synced lyrics for any track, a line every half second naming the track."""

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        title = query.get("track_name", ["?"])[0]
        lines = "".join("[%02d:%05.2f]%s, line %d\n" % (i // 120, i / 2 % 60, title, i) for i in range(240))
        body = json.dumps({"syncedLyrics": lines, "plainLyrics": ""}).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.server.asked += 1

    def log_message(self, *args):
        pass


class Broker:
    """mosquitto on a free port of 127.0.0.1, anonymous, nothing kept on disk."""

    def __init__(self, sandbox):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        config = sandbox.path("mosquitto.conf")
        with open(config, "w") as out:
            out.write("listener %d 127.0.0.1\npersistence false\nallow_anonymous true\n" % self.port)
            if os.geteuid() == 0:
                out.write("user root\n")
        sandbox.daemon(["mosquitto", "-c", config])
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    sys.exit("mosquitto did not come up")
                time.sleep(0.05)


class Display(Desktop):
    """A Desktop whose program's log lines carry Qt's own timestamps: the gaps between frames and glibc's
    arena statistics are read from them."""

    def __init__(self, sandbox, name, **kwargs):
        super().__init__(sandbox, 1920, 1080, **kwargs)
        self.name = name
        self.lock = threading.Lock()
        self.last_frame = None
        self.worst_gap = 0.0
        self.worst_frame = 0
        self.frame_count = 0
        self.arena = {}
        self.pid = None

    def launch(self, arguments, heaptrack=False, **env):
        self.heaptrack = "/tmp/ravezavo-soak.%s.%d" % (self.name, os.getpid()) if heaptrack else None
        prefix = ["heaptrack", "-o", self.heaptrack] if heaptrack else []
        self.start(None, arguments, prefix, QT_MESSAGE_PATTERN="%{time process} %{message}",
                   XDG_CACHE_HOME=self.sandbox.path(self.name + "-cache"), **env)
        self.pid = self.program.pid
        if heaptrack:  # heaptrack's script starts the program (and its own interpreter) as its children
            deadline = time.monotonic() + 20
            while self.pid == self.program.pid and time.monotonic() < deadline:
                for child in open("/proc/%d/task/%d/children" % (self.pid, self.pid)).read().split():
                    if os.path.basename(os.readlink("/proc/%s/exe" % child)) == "ravezavo":
                        self.pid = int(child)
                time.sleep(0.1)
            print("heaptrack writes %s.zst" % self.heaptrack, flush=True)

    def read_log(self):
        in_total = False
        log = open(self.sandbox.args.log + "." + self.name, "w") if self.sandbox.args.log else None
        for line in self.program.stderr:
            match = STAMPED_FRAME.search(line)
            if log and not match:
                log.write(line)
                log.flush()
            if match:
                at = float(match.group(1))
                with self.lock:
                    if self.last_frame is not None:
                        self.worst_gap = max(self.worst_gap, at - self.last_frame)
                    self.last_frame = at
                    self.worst_frame = max(self.worst_frame, int(match.group(2)))
                    self.frame_count += 1
                continue
            if line.startswith("Total (incl. mmap):"):
                in_total = True
            elif in_total and (total := ARENA_TOTAL.match(line)):
                self.arena[total.group(1)] = int(total.group(2))
            else:
                in_total = False

    def take_gaps(self):
        """The worst gap between frames (s), the worst frame (ms) and the frames since the last call."""
        with self.lock:
            taken = self.worst_gap, self.worst_frame, self.frame_count
            self.worst_gap, self.worst_frame, self.frame_count = 0.0, 0, 0
            return taken

    def malloc_stats(self):
        """glibc's totals, printed by the program itself on its standard error (gdb calls malloc_stats)."""
        self.arena = {}
        subprocess.run(["gdb", "-p", str(self.pid), "-batch", "-ex", "call (void)malloc_stats()"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        deadline = time.monotonic() + 5
        while len(self.arena) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        return self.arena.get("in use", -1), self.arena.get("system", -1)


def figures(pid):
    """VmRSS, RssAnon, Pss (kB), descriptors, threads."""
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.split()
    pss = -1
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                pss = int(line.split()[1])
    return (int(status["VmRSS"][0]), int(status["RssAnon"][0]), pss, len(os.listdir("/proc/%d/fd" % pid)),
            int(status["Threads"][0]))


def play_music(sandbox, stop):
    """The generated piece into the null sink, again and again until `stop` is set."""
    while not stop.is_set():
        music = subprocess.Popen(["paplay", sandbox.music], env=sandbox.env, stderr=subprocess.DEVNULL)
        while music.poll() is None:
            if stop.wait(0.5):
                music.terminate()
                music.wait()
                return


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--resources", default=os.path.join(os.path.dirname(os.path.dirname(HERE)), "resources"))
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--every", type=float, default=1)
    parser.add_argument("--seconds-per-track", default="2")
    parser.add_argument("--composition", help="the composition both displays show (a file; default: the installed one)")
    parser.add_argument("--no-follower", action="store_true")
    parser.add_argument("--no-lyrics", action="store_true")
    parser.add_argument("--no-music", action="store_true")
    parser.add_argument("--heaptrack", action="store_true")
    parser.add_argument("--malloc-stats", action="store_true")
    parser.add_argument("--leader-env", action="append", default=[], metavar="NAME=VALUE")
    parser.add_argument("--log", metavar="PATH", help="write each display's log (less the frames) to PATH.NAME")
    args = parser.parse_args()
    # What the program bench's Sandbox reads: the programs, and a piece of music of 60 s, played in a loop.
    args.program = os.path.join(args.build, "bin", "ravezavo")
    args.demo_player = os.path.join(args.build, "bin", "ravezavo-demo-player")
    args.warmup, args.seconds = 0, 55

    sandbox = Sandbox(args)
    displays, stop = [], threading.Event()
    lyrics_server = None
    try:
        broker = Broker(sandbox)
        url = "mqtt://127.0.0.1:%d" % broker.port
        room = ["--mqtt", url, "--mqtt-topic", "ravezavo/soak"]
        if args.composition:
            room += ["--composition", args.composition]
        leader_arguments = list(room)
        if not args.no_lyrics:
            lyrics_server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Lyrics)
            lyrics_server.asked = 0
            threading.Thread(target=lyrics_server.serve_forever, daemon=True).start()
            leader_arguments += ["--lyrics-server", "http://127.0.0.1:%d" % lyrics_server.server_port]
        if not args.no_music:
            threading.Thread(target=play_music, args=(sandbox, stop), daemon=True).start()
        leader = Display(sandbox, "leader", seconds_per_track=args.seconds_per_track)
        displays.append(leader)
        leader.launch(leader_arguments, args.heaptrack, **dict(v.split("=", 1) for v in args.leader_env))
        if not args.no_follower:
            follower = Display(sandbox, "follower", player=False)
            displays.append(follower)
            follower.launch(["--source", "mqtt"] + room)
        time.sleep(5)
        for display in displays:
            display.take_gaps()
        print("track every %s s, covers, %s, %s, MQTT leader%s; 1920x1080 Xvfb, %s composition" % (
            args.seconds_per_track, "no lyrics" if args.no_lyrics else "lyrics server",
            "no music" if args.no_music else "music into the null sink",
            "" if args.no_follower else " and follower", args.composition or "the default"), flush=True)
        print("minutes  display   VmRSS_kB  RssAnon_kB  Pss_kB  fds  threads  worst_gap_ms  worst_frame_ms  frames"
              + ("  malloc_in_use_kB  malloc_system_kB" if args.malloc_stats else ""), flush=True)
        start = time.monotonic()
        row = 0
        while True:
            elapsed = (time.monotonic() - start) / 60
            for display in displays:
                if display.program.poll() is not None:
                    sys.exit("the %s ended (exit code %s)" % (display.name, display.program.returncode))
                rss, anon, pss, fds, threads = figures(display.pid)
                gap, frame, frames = display.take_gaps()
                line = "%7.1f  %-8s  %8d  %10d  %6d  %3d  %7d  %12.0f  %14d  %6d" % (
                    elapsed, display.name, rss, anon, pss, fds, threads, 1000 * gap, frame, frames)
                if args.malloc_stats and display is leader:
                    in_use, system = display.malloc_stats()
                    line += "  %16d  %16d" % (in_use // 1024, system // 1024)
                print(line, flush=True)
            if elapsed >= args.minutes:
                break
            row += 1
            time.sleep(max(0.0, start + row * args.every * 60 - time.monotonic()))
        if lyrics_server:
            print("the lyrics server was asked %d times" % lyrics_server.asked, flush=True)
    finally:
        stop.set()
        for display in displays:
            # Under heaptrack the program is killed, so that everything it holds at the end is listed as
            # leaked (heaptrack_print -d compares two runs' lists); heaptrack then ends by itself.
            if display.pid != display.program.pid:
                os.kill(display.pid, 9)
                display.program.wait(120)
            display.close()
        if lyrics_server:
            lyrics_server.shutdown()
            lyrics_server.server_close()
        sandbox.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
