#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""Launch to first rendered frame, and memory and CPU after a minute, for one composition under Xvfb.

The first frame is the first moment the composition's background colour shows on the X screen (sampled
every few milliseconds through XGetImage); full screen is the moment it reaches the screen's far corner.
Memory is VmRSS and Pss of the running program after --settle seconds; CPU is the share of one core it used
over that time after the first frame.
"""

import argparse
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile
import time


def start_xvfb(width, height):
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                               "-nolisten", "tcp", "-br"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        display = ":" + pipe.readline().strip()
    return server, display


class Screen:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.c_void_p
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XGetPixel.restype = ctypes.c_ulong
        self.x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        self.root = self.x11.XDefaultRootWindow(self.display)

    def pixel(self, x, y):
        image = self.x11.XGetImage(self.display, self.root, x, y, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
        value = self.x11.XGetPixel(image, 0, 0) & 0xFFFFFF
        # XDestroyImage is a macro; a 1x1 image is left to the process's end.
        return value


def memory(pid):
    figures = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                figures["rss_mb"] = int(line.split()[1]) / 1024
    try:
        with open("/proc/%d/smaps_rollup" % pid) as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    figures["pss_mb"] = int(line.split()[1]) / 1024
    except OSError:
        pass
    return figures


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--composition", required=True)
    parser.add_argument("--colour", default="1e5aa0", help="the composition's background colour, hex RRGGBB")
    parser.add_argument("--settle", type=float, default=60)
    parser.add_argument("--runs", type=int, default=5, help="launches for the first-frame figure")
    args = parser.parse_args()
    colour = int(args.colour, 16)
    width, height = 1920, 1080

    root = tempfile.mkdtemp(prefix="ravezavo-bench-")
    os.makedirs(os.path.join(root, "bin"))
    share = os.path.join(root, "share", "ravezavo")
    os.makedirs(share)
    shutil.copy2(args.program, os.path.join(root, "bin", "ravezavo"))
    for name in ("MainMenu.interface", "icon_128x128.png"):
        shutil.copy2(os.path.join(args.resources, name), share)
    shutil.copy2(args.composition, os.path.join(share, "ravezavo.qtz"))

    server, display = start_xvfb(width, height)
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["DISPLAY"] = display
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)  # openbox settles before the first launch; not part of any figure
    screen = Screen(display)
    firsts, fulls = [], []
    try:
        for run in range(args.runs):
            started = time.monotonic()
            program = subprocess.Popen([os.path.join(root, "bin", "ravezavo")], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            first = full = None
            deadline = started + 30
            while time.monotonic() < deadline and full is None:
                now = time.monotonic()
                if first is None and screen.pixel(width // 2, height // 2) == colour:
                    first = now - started
                if screen.pixel(width - 1, height - 1) == colour:
                    full = now - started
                time.sleep(0.002)
            if first is None or full is None:
                sys.exit("run %d: the composition never showed" % run)
            firsts.append(first)
            fulls.append(full)
            last = run == args.runs - 1
            if last:
                cpu_start, wall_start = cpu_seconds(program.pid), time.monotonic()
                time.sleep(args.settle)
                figures = memory(program.pid)
                cpu = (cpu_seconds(program.pid) - cpu_start) / (time.monotonic() - wall_start)
            program.terminate()
            program.wait(10)
            # The next launch must find the screen empty again.
            while screen.pixel(width // 2, height // 2) == colour and time.monotonic() < deadline + 10:
                time.sleep(0.01)
    finally:
        wm.terminate()
        wm.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(root, ignore_errors=True)

    firsts.sort()
    fulls.sort()
    print("composition:              %s at %dx%d, Xvfb + openbox, %d launches" % (
        os.path.basename(args.composition), width, height, args.runs))
    print("launch to first frame:    median %.0f ms (min %.0f, max %.0f)" % (
        1000 * firsts[len(firsts) // 2], 1000 * firsts[0], 1000 * firsts[-1]))
    print("launch to full screen:    median %.0f ms" % (1000 * fulls[len(fulls) // 2]))
    print("after %.0f s:               VmRSS %.1f MB, Pss %.1f MB, CPU %.3f of a core" % (
        args.settle, figures.get("rss_mb", 0), figures.get("pss_mb", 0), cpu))


if __name__ == "__main__":
    main()
