#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The ravezavo developers
"""The real program's running cost, full screen with the default composition beside the demo player.

Everything runs privately: a session bus, PipeWire (with WirePlumber and its PulseAudio service, a null sink
as the default output), an Xvfb per row with openbox, the demo player and the program in a temporary bundle.
Rows (each run --runs times, interleaved):
  music    1920x1080 playing, a generated dance piece (bench/audio/make-music.py) played into the sink
  playing  1920x1080 playing, nothing sounds
  paused   1920x1080, the player paused
  2160p    3840x2160 playing, nothing sounds
  start    launch beside a player already playing: when the first frame is drawn, when the composition takes
           the track, how many frames came before it, and whether the screen was ever white
For the cost rows it prints the share of one core the program used after a warm-up, frames per second, and
frames that took over 50 ms to produce (Qt's render loop timings). --cpus pins the program (taskset -c), as a
stand-in for a small board. --series DIR reads the music row's screen every 100 ms once more and says how far
the beat's frequency stands out of the brightness of the whole frame and of the artwork's side.
"""
import argparse
import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

FRAME = re.compile(r"Frame rendered with '\w+' renderloop in (\d+)ms")
HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads the X screen: whole grabs, subsampled for comparisons, or written out as pictures."""

    def __init__(self, display):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XDestroyImage = None  # a macro; the image's memory is freed through XFree below
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        """BGRX bytes of the rectangle, bytes per line."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None, 0
        stride = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, stride * h)
        self.x11.XFree(image.contents.data)
        self.x11.XFree(image)
        return data, stride

    def close(self):
        self.x11.XCloseDisplay(self.display)


def subsample(data, stride, w, h, step):
    """The green channel every `step` pixels: enough to tell an empty, white or lit screen."""
    rows = []
    for y in range(0, h, step):
        rows.append(data[y * stride + 1:y * stride + w * 4:4 * step])
    return b"".join(rows)


def mean_difference(a, b):
    return sum(abs(p - q) for p, q in zip(a, b)) / max(1, len(a))


def write_ppm(path, data, stride, w, h):
    with open(path, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (w, h))
        for y in range(h):
            row = data[y * stride:y * stride + w * 4]
            out = bytearray(w * 3)
            out[0::3] = row[2::4]
            out[1::3] = row[1::4]
            out[2::3] = row[0::4]
            f.write(out)


class Sandbox:
    """A private session bus and sound server, and the program's bundle."""

    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="ravezavo-program-bench-")
        self.daemons = []
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("PULSE_", "PIPEWIRE_", "WIREPLUMBER_")) and k not in (
                   "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        for name in ("runtime", "home", "config", "state", "data"):
            os.makedirs(os.path.join(self.root, name))
        os.chmod(os.path.join(self.root, "runtime"), 0o700)
        env.update(XDG_RUNTIME_DIR=self.path("runtime"), HOME=self.path("home"), XDG_CONFIG_HOME=self.path("config"),
                   XDG_STATE_HOME=self.path("state"), XDG_DATA_HOME=self.path("data"))
        # Only the null sink: no sound card, camera or Bluetooth device of the machine.
        for folder, text in (("config/wireplumber/main.lua.d",
                              "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\n"
                              "libcamera_monitor.enabled = false\n"),
                             ("config/wireplumber/bluetooth.lua.d", "bluez_monitor.enabled = false\n")):
            os.makedirs(self.path(folder))
            with open(os.path.join(self.path(folder), "60-ravezavo-bench.lua"), "w") as f:
                f.write(text)
        self.env = env
        bus = self.daemon(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.daemon(["pipewire"])
        self.wait_for(self.path("runtime/pipewire-0"))
        self.daemon(["wireplumber"])
        self.daemon(["pipewire-pulse"])
        self.wait_for(self.path("runtime/pulse/native"))
        self.pactl("load-module", "module-null-sink", "sink_name=speakers")
        deadline = time.monotonic() + 10
        while self.pactl("get-default-sink", check=False).strip() != "speakers":
            self.pactl("set-default-sink", "speakers", check=False)
            if time.monotonic() > deadline:
                sys.exit("the null sink did not become the default output")
            time.sleep(0.05)
        # The bundle: the program with the default composition and its components beside it.
        os.makedirs(self.path("bundle/bin"))
        share = self.path("bundle/share/ravezavo")
        os.makedirs(share)
        shutil.copy2(args.program, self.path("bundle/bin/ravezavo"))
        for name in ("MainMenu.interface", "icon_128x128.png", "ravezavo.qtz"):
            shutil.copy2(os.path.join(args.resources, name), share)
        shutil.copytree(os.path.join(args.resources, "components"), os.path.join(share, "components"))
        self.music = self.path("music.wav")
        subprocess.run([sys.executable, os.path.join(REPO, "bench", "audio", "make-music.py"), self.music,
                        str(args.warmup + args.seconds + 5)], check=True, stdout=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.root, name)

    def daemon(self, command, **kwargs):
        process = subprocess.Popen(command, env=self.env, stderr=subprocess.DEVNULL,
                                   **({"stdout": subprocess.DEVNULL} | kwargs))
        self.daemons.append(process)
        return process

    @staticmethod
    def wait_for(path):
        deadline = time.monotonic() + 10
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                sys.exit(path + " did not appear")
            time.sleep(0.01)

    def pactl(self, *arguments, check=True):
        done = subprocess.run(["pactl", *arguments], env=self.env, capture_output=True, text=True, timeout=10)
        if check and done.returncode != 0:
            sys.exit("pactl " + " ".join(arguments) + " failed: " + done.stderr)
        return done.stdout

    def close(self):
        for process in reversed(self.daemons):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.root, ignore_errors=True)


class Desktop:
    """An Xvfb of one size with openbox, the demo player, and the program when started."""

    def __init__(self, sandbox, width, height, paused=False, seconds_per_track=3600, player=True):
        self.sandbox, self.width, self.height = sandbox, width, height
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                                      "-nolisten", "tcp", "-br"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.display = ":" + pipe.readline().strip()
        self.env = dict(sandbox.env, DISPLAY=self.display)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.player = None
        if player:
            self.player = subprocess.Popen([sandbox.args.demo_player, "--seconds-per-track", str(seconds_per_track)],
                                           env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            line = self.player.stdout.readline()
            match = re.search(r"playing as (\S+),", line)
            if not match:
                sys.exit("the demo player did not start: " + line)
            self.player_name = match.group(1)
        if paused:
            subprocess.run(["dbus-send", "--session", "--type=method_call", "--dest=" + self.player_name,
                            "/org/mpris/MediaPlayer2", "org.mpris.MediaPlayer2.Player.Pause"], env=self.env,
                           check=True, timeout=10)
        self.program = None
        self.frames = []
        self.events = []
        self.counting = False
        time.sleep(0.5)  # openbox settles before the program starts; not part of any figure
        self.screen = Screen(self.display)

    def start(self, cpus, arguments=(), prefix=(), **extra_env):
        env = dict(self.env, QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true", **extra_env)
        command = list(prefix) + [self.sandbox.path("bundle/bin/ravezavo")] + list(arguments)
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        threading.Thread(target=self.read_log, daemon=True).start()
        return time.monotonic()

    def read_log(self):
        for line in self.program.stderr:
            match = FRAME.search(line)
            if match and self.counting:
                self.frames.append(int(match.group(1)))
            # The start row's timeline: each frame drawn, and the composition taking its first track (its
            # Count output, which the program logs).
            if match:
                self.events.append((time.monotonic(), "frame"))
            elif "patch.Count.value = 1" in line:
                self.events.append((time.monotonic(), "track"))

    def close(self):
        self.screen.close()
        for process in (self.program, self.player, self.wm, self.xvfb):
            if process:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def cost_run(sandbox, row, args):
    width, height = (3840, 2160) if row == "2160p" else (1920, 1080)
    desktop = Desktop(sandbox, width, height, paused=row == "paused")
    music = None
    try:
        desktop.start(args.cpus)
        if row == "music":
            music = subprocess.Popen(["paplay", sandbox.music], env=sandbox.env, stderr=subprocess.DEVNULL)
        time.sleep(args.warmup)
        pid = desktop.program.pid
        desktop.counting = True
        t0, c0 = time.monotonic(), cpu_seconds(pid)
        time.sleep(args.seconds)
        t1, c1 = time.monotonic(), cpu_seconds(pid)
        desktop.counting = False
        frames = list(desktop.frames)
        return {"core": (c1 - c0) / (t1 - t0), "fps": len(frames) / (t1 - t0),
                "slow": sum(1 for f in frames if f > 50), "median": statistics.median(frames) if frames else 0,
                "worst": max(frames) if frames else 0}
    finally:
        if music:
            music.terminate()
            music.wait()
        desktop.close()


def region_means(data, stride, left, top, right, bottom, step=4):
    """Mean brightness (0..255, Rec. 601 weights) of a rectangle, every `step` pixels."""
    r = g = b = n = 0
    for y in range(top, bottom, step):
        row = data[y * stride + left * 4:y * stride + right * 4]
        b += sum(row[0::4 * step])
        g += sum(row[1::4 * step])
        r += sum(row[2::4 * step])
        n += len(row[0::4 * step])
    return (0.299 * r + 0.587 * g + 0.114 * b) / max(1, n)


def prominence(values, interval, frequency):
    """How far the amplitude at `frequency` stands above its neighbours (0.5 to 4.5 Hz, away from the
    frequency and its first harmonic): amplitude / median of the neighbours' amplitudes."""
    import cmath
    import math
    mean = sum(values) / len(values)
    centred = [v - mean for v in values]
    seconds = len(values) * interval

    def amplitude(f):
        return abs(sum(v * cmath.exp(-2j * math.pi * f * i * interval) for i, v in enumerate(centred))) / len(values)

    step = 1 / seconds
    neighbours = []
    f = 0.5
    while f <= 4.5:
        if abs(f - frequency) > 0.25 and abs(f - 2 * frequency) > 0.25:
            neighbours.append(amplitude(f))
        f += step
    at = max(amplitude(frequency + d * step / 2) for d in (-1, 0, 1))
    return at, statistics.median(neighbours), at / max(1e-9, statistics.median(neighbours))


def series_run(sandbox, args):
    """The music row once more, its screen read every 100 ms: how clearly the beat shows, whole frame and on
    the artwork's side (the left 45 % of the screen, the cover, its light and the ribbon: what a viewer four
    metres away sees of the scene besides the text). Every tenth frame is kept as a picture."""
    width, height = 1920, 1080
    desktop = Desktop(sandbox, width, height)
    music = None
    whole, side = [], []
    try:
        desktop.start(args.cpus)
        music = subprocess.Popen(["paplay", sandbox.music], env=sandbox.env, stderr=subprocess.DEVNULL)
        time.sleep(args.warmup)
        os.makedirs(args.series, exist_ok=True)
        start = time.monotonic()
        index = 0
        while time.monotonic() - start < args.seconds:
            time.sleep(max(0.0, start + index * 0.1 - time.monotonic()))
            data, stride = desktop.screen.grab(0, 0, width, height)
            whole.append(region_means(data, stride, 0, 0, width, height, 8))
            side.append(region_means(data, stride, 0, 0, int(width * 0.45), height, 4))
            if index % 10 == 0:
                write_ppm(os.path.join(args.series, f"frame-{index:04d}.ppm"), data, stride, width, height)
            index += 1
    finally:
        if music:
            music.terminate()
            music.wait()
        desktop.close()
    with open(os.path.join(args.series, "brightness.txt"), "w") as f:
        for i, (a, b) in enumerate(zip(whole, side)):
            f.write(f"{i * 0.1:.1f} {a:.2f} {b:.2f}\n")
    beat = 124 / 60
    for name, values in (("whole frame", whole), ("artwork side", side)):
        at, around, ratio = prominence(values, 0.1, beat)
        swing = max(values) - min(values)
        print(f"  beat ({beat:.2f} Hz) in the {name}: amplitude {at:.2f} of 255 against {around:.2f} around it "
              f"({ratio:.1f}x); brightness range {min(values):.0f}-{max(values):.0f}", flush=True)


def start_run(sandbox, args, keep=None):
    """Launch beside a playing player: when the first frame is drawn and when the composition takes the track
    (from the program's log), how many frames were drawn before it, and what the screen showed meanwhile."""
    width, height, step = 1920, 1080, 8
    desktop = Desktop(sandbox, width, height)
    try:
        grabs = []
        started = desktop.start(args.cpus)
        while time.monotonic() - started < 3.0:
            data, stride = desktop.screen.grab(0, 0, width, height)
            at = time.monotonic() - started
            grabs.append((at, subsample(data, stride, width, height, step)))
            if keep and (len(grabs) < 40 or len(grabs) % 10 == 0):
                os.makedirs(keep, exist_ok=True)
                write_ppm(os.path.join(keep, f"start-{1000 * at:05.0f}ms.ppm"), data, stride, width, height)
        events = [(at - started, kind) for at, kind in desktop.events]
    finally:
        desktop.close()
    frames = [at for at, kind in events if kind == "frame"]
    tracks = [at for at, kind in events if kind == "track"]
    track = tracks[0] if tracks else None
    # On screen: the first grab with anything of the scene (the empty screen and an unpainted window are
    # black), and how many were a fifth white or more (Qt's default window colour before a scene is drawn).
    lit = [at for at, picture in grabs if sum(picture) / len(picture) > 5]
    white = sum(1 for at, picture in grabs if sum(1 for v in picture if v >= 250) > len(picture) / 5)
    # Settled: from here on the screen stays what it is at the end (full screen, no fade under way).
    settled = None
    for at, picture in reversed(grabs):
        if mean_difference(picture, grabs[-1][1]) > 3:
            break
        settled = at
    return {"first": frames[0] if frames else None, "track": track,
            "before": sum(1 for at in frames if track is None or at < track),
            "screen": lit[0] if lit else None, "white": white, "settled": settled}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True, help="the ravezavo executable")
    parser.add_argument("--demo-player", required=True, help="the ravezavo-demo-player executable")
    parser.add_argument("--resources", default=os.path.join(REPO, "resources"))
    parser.add_argument("--rows", default="music,playing,paused,2160p,start")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=20, help="length of each measurement")
    parser.add_argument("--warmup", type=int, default=6, help="seconds after the launch before measuring")
    parser.add_argument("--cpus", help="pin the program to these CPUs (taskset -c)")
    parser.add_argument("--start-frames", help="save the first start row's screens in this folder")
    parser.add_argument("--series", help="also read the music row's screen every 100 ms (one more run): the beat's "
                        "prominence; every tenth frame is kept in this folder")
    args = parser.parse_args()
    rows = args.rows.split(",")

    sandbox = Sandbox(args)
    results = {row: [] for row in rows}
    try:
        print(f"ravezavo beside the demo player, default composition, full screen under Xvfb + openbox, "
              f"software renderer, {os.cpu_count()} cores" + (f", pinned to CPUs {args.cpus}" if args.cpus else "")
              + f"; {args.runs} runs, {args.seconds} s each after {args.warmup} s", flush=True)
        for run in range(args.runs):
            for row in rows:
                if row == "start":
                    r = start_run(sandbox, args, args.start_frames if run == 0 else None)
                    results[row].append(r)
                    ms = lambda at: "never" if at is None else "%.0f ms" % (1000 * at)
                    print(f"  run {run + 1} start: first frame drawn at {ms(r['first'])}, the track taken at "
                          f"{ms(r['track'])}, {r['before']} frames drawn before it; the scene on screen at "
                          f"{ms(r['screen'])}, settled at {ms(r['settled'])}; {r['white']} white screens", flush=True)
                else:
                    r = cost_run(sandbox, row, args)
                    results[row].append(r)
                    print(f"  run {run + 1} {row:8} {r['core']:.3f} core, {r['fps']:5.1f} frames/s, median frame "
                          f"{r['median']} ms, worst {r['worst']} ms, {r['slow']} frames over 50 ms", flush=True)
        if args.series:
            series_run(sandbox, args)
        print("summary (median of the runs):")
        for row in rows:
            rs = results[row]
            if row == "start":
                median = lambda key: sorted(float("inf") if r[key] is None else r[key] for r in rs)[len(rs) // 2]
                print(f"  start    first frame {1000 * median('first'):.0f} ms, track taken {1000 * median('track'):.0f}"
                      f" ms, settled {1000 * median('settled'):.0f} ms, frames before the track: "
                      f"{', '.join(str(r['before']) for r in rs)}; white screens: "
                      f"{sum(r['white'] for r in rs)}")
            else:
                cores = [r["core"] for r in rs]
                print(f"  {row:8} {statistics.median(cores):.3f} core ({', '.join('%.3f' % c for c in cores)}), "
                      f"{statistics.median(r['fps'] for r in rs):.1f} frames/s, "
                      f"{sum(r['slow'] for r in rs)} frames over 50 ms in all")
        if "playing" in results and "2160p" in results and results["playing"]:
            ratio = statistics.median(r["core"] for r in results["2160p"]) / max(
                1e-6, statistics.median(r["core"] for r in results["playing"]))
            print(f"  2160p / 1080p: {ratio:.2f}x")
    finally:
        sandbox.close()


if __name__ == "__main__":
    main()
