#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""The default composition's running cost at 1920x1080 on Qt's software renderer.

For each state (playing, playing with music, paused) it runs the render command for a while with the composition in that
state, under Xvfb on the xcb platform (the display's own path to the screen) or, with --offscreen, on Qt's
offscreen platform. It reads the process's CPU time from /proc/<pid>/stat after a warm-up and again a
measured while later, and collects the render loop's per-frame timings that Qt logs. "music" plays a
generated piece of dance music (bench/audio/make-music.py) into the audio inputs from the start, so its
figure includes the analysis of the sound as well as the scene's reaction to it.

Prints, per state: CPU seconds used per minute (= the share of one core), frames per second, and the mean,
median and 95th percentile of the time to produce a frame that changed something.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FRAME = re.compile(r"Frame rendered with '\w+' renderloop in (\d+)ms, polish=(\d+), sync=(\d+), render=(\d+)")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line; after the name they are 12 and 13 (0-based 11, 12).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def thread_cpu_seconds(pid, name):
    """CPU seconds of the process's threads called `name` (the audio thread is "ravezavo-audio")."""
    total = 0.0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def measure(args, state, display, music):
    cover = os.path.join(args.data, "sunset.png")
    total = args.warmup + args.seconds + 5
    command = [args.render, "--composition", args.composition, "--size", "1920x1080",
               "--out", os.path.join(tempfile.gettempdir(), f"composition-bench-{state}.png"),
               "--set", "Song=Midnight Arcade", "--set", "Artist=The Velvet Parallels", "--set", "Album=Neon Weather",
               "--set", "Duration=245", "--set", "Position=83", "--set", f"State={'false' if state == 'paused' else 'true'}",
               "--artwork", cover] + (["--audio", music] if state == "music" else []) + ["--wait-ms", str(total * 1000)]
    env = dict(os.environ, QT_QUICK_BACKEND="software", QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true")
    if display:
        env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
    else:
        env.update(QT_QPA_PLATFORM="offscreen")
    process = subprocess.Popen(command, env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    frames = []
    window = {"on": False}

    def read():
        for line in process.stderr:
            m = FRAME.search(line)
            if m and window["on"]:
                frames.append(int(m.group(1)))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    time.sleep(args.warmup)
    window["on"] = True
    t0, c0 = time.monotonic(), cpu_seconds(process.pid)
    a0 = thread_cpu_seconds(process.pid, "ravezavo-audio")
    time.sleep(args.seconds)
    t1, c1 = time.monotonic(), cpu_seconds(process.pid)
    a1 = thread_cpu_seconds(process.pid, "ravezavo-audio")
    window["on"] = False
    process.kill()
    process.wait()
    reader.join(timeout=5)
    elapsed = t1 - t0
    busy = sorted(f for f in frames if f > 0)
    result = {
        "cpu_per_minute": (c1 - c0) / elapsed * 60,
        "audio_share": (a1 - a0) / elapsed,
        "fps": len(frames) / elapsed,
        "frames": len(frames),
    }
    if busy:
        result.update(mean=statistics.mean(busy), median=statistics.median(busy),
                      p95=busy[min(len(busy) - 1, int(len(busy) * 0.95))])
    return result


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    repo = os.path.dirname(os.path.dirname(here))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", required=True, help="the render-composition executable")
    parser.add_argument("--composition", default=os.path.join(repo, "resources", "ravezavo.qtz"))
    parser.add_argument("--data", default=os.path.join(repo, "tests", "backend", "composition", "data"))
    parser.add_argument("--seconds", type=int, default=60, help="length of each measurement")
    parser.add_argument("--warmup", type=int, default=8, help="seconds before measuring")
    parser.add_argument("--offscreen", action="store_true", help="use Qt's offscreen platform instead of Xvfb")
    args = parser.parse_args()

    xvfb, display = (None, None)
    if not args.offscreen:
        if not shutil.which("Xvfb"):
            sys.exit("Xvfb is missing (or pass --offscreen)")
        xvfb, display = start_xvfb()
    try:
        print(f"default composition, 1920x1080, software renderer, {'Xvfb/xcb' if display else 'offscreen'}, "
              f"{os.cpu_count()} cores, {args.seconds} s per state")
        music = os.path.join(tempfile.gettempdir(), "composition-bench-music.wav")
        subprocess.run([sys.executable, os.path.join(repo, "bench", "audio", "make-music.py"), music,
                        str(args.warmup + args.seconds + 5)], check=True)
        for state in ("playing", "music", "paused"):
            r = measure(args, state, display, music)
            line = f"{state:8} CPU {r['cpu_per_minute']:5.2f} s per minute ({r['cpu_per_minute'] / 60:.3f} of a core), " \
                   f"{r['fps']:5.1f} frames/s"
            if "mean" in r:
                line += f", frame time mean {r['mean']:.1f} ms, median {r['median']:.0f} ms, p95 {r['p95']} ms"
            if state == "music":
                line += f"; of which reading and analysing the sound {r['audio_share']:.3f} of a core"
            print(line, flush=True)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    main()
