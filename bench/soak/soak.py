#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""A soak of the real program: the demo player changes track every few seconds (each with its cover) and the
display shows it offscreen at 1920x1080, for --minutes; resident and proportional memory, descriptors and
threads of the display are printed at the start and every --every minutes. Run it inside its own session bus:
    dbus-run-session -- python3 bench/soak/soak.py --build build --minutes 30
With --heaptrack the display runs under heaptrack (slower; for finding what grows, not for the figures)."""
import argparse
import os
import subprocess
import sys
import time


def figures(pid):
    def field(name, path):
        with open(path) as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
        return -1
    rss = field("VmRSS", "/proc/%d/status" % pid)
    threads = field("Threads", "/proc/%d/status" % pid)
    pss = field("Pss", "/proc/%d/smaps_rollup" % pid)
    fds = len(os.listdir("/proc/%d/fd" % pid))
    return rss, pss, fds, threads


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=float, default=30)
    parser.add_argument("--every", type=float, default=1)
    parser.add_argument("--seconds-per-track", default="2")
    parser.add_argument("--heaptrack", action="store_true")
    args = parser.parse_args()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen:size=1920x1080")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    player = subprocess.Popen([os.path.join(args.build, "bin", "ravezavo-demo-player"), "--seconds-per-track",
                               args.seconds_per_track], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    command = [os.path.join(args.build, "bin", "ravezavo")]
    if args.heaptrack:
        command = ["heaptrack", "-o", "/tmp/ravezavo-soak"] + command
    display = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(5)
        pid = display.pid
        if args.heaptrack:  # heaptrack's own process starts the program as its child
            children = open("/proc/%d/task/%d/children" % (pid, pid)).read().split()
            pid = int(children[0]) if children else pid
        start = time.monotonic()
        print("minutes  VmRSS_kB  Pss_kB  fds  threads", flush=True)
        while True:
            elapsed = (time.monotonic() - start) / 60
            rss, pss, fds, threads = figures(pid)
            print("%7.1f  %8d  %6d  %3d  %7d" % (elapsed, rss, pss, fds, threads), flush=True)
            if elapsed >= args.minutes or display.poll() is not None:
                break
            time.sleep(args.every * 60)
    finally:
        display.terminate()
        player.terminate()
        display.wait(20)
        player.wait(20)
    return 0


if __name__ == "__main__":
    sys.exit(main())
