"""What every end-to-end test stands on: the real program in a temporary bundle (TMP/bin/ravezavo with
TMP/share/ravezavo beside it), its standard error read line by line, private X servers and buses, a probe of
the pointer, bounded polling and a folder of its own for each test."""

import atexit
import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

PROGRAM = os.environ["RAVEZAVO_PROGRAM"]
RESOURCES = os.environ["RAVEZAVO_RESOURCES"]
TEST_DATA = os.environ["RAVEZAVO_TEST_DATA"]
DEMO_PLAYER = os.environ.get("RAVEZAVO_DEMO_PLAYER")
ARTIFACTS = os.environ.get("RAVEZAVO_ARTIFACTS", tempfile.gettempdir())

SCREEN = (1920, 1080)
BACKGROUND = "#1E5AA0"  # plain.qtz's colour


def make_bundle(root, composition):
    """A relocatable bundle: the program copied (a link would find the build tree's resources) and its
    resources, with `composition` as ravezavo.qtz, or none."""
    os.makedirs(os.path.join(root, "bin"))
    share = os.path.join(root, "share", "ravezavo")
    os.makedirs(share)
    shutil.copy2(PROGRAM, os.path.join(root, "bin", "ravezavo"))
    for name in ("MainMenu.interface", "icon_128x128.png"):
        shutil.copy2(os.path.join(RESOURCES, name), share)
    if composition:
        shutil.copy2(composition, os.path.join(share, "ravezavo.qtz"))
        # A composition made of components brings its folder along, as an author copying it would.
        components = os.path.join(os.path.dirname(composition), "components")
        if os.path.isdir(components):
            shutil.copytree(components, os.path.join(share, "components"))
    return os.path.join(root, "bin", "ravezavo")


# The program keeps its one-display-per-screen lock in the runtime folder, keyed by the display's name. Tests in
# parallel reuse display numbers: a display whose X server a test has just ended still holds ":2" there for a
# moment, and a shared folder would make another test's new display on ":2" stand aside. Each test process
# has a folder of its own, as each user of a machine has.
RUNTIME = tempfile.mkdtemp(prefix="ravezavo-e2e-runtime-")
atexit.register(shutil.rmtree, RUNTIME, ignore_errors=True)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = RUNTIME
    env.update(extra)
    return env


class Program:
    """The program running, its standard error read line by line with the time each line arrived."""

    def __init__(self, argv, env):
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.lines = []  # (seconds since start, line)
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.changed:
                self.lines.append((time.monotonic() - self.started, line.rstrip("\n")))
                self.changed.notify_all()
        with self.changed:
            self.changed.notify_all()

    def wait_for_line(self, text, timeout=20):
        """The time the line arrived, or None when it did not within `timeout` (or the program ended)."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for at, line in self.lines:
                    if line == text:
                        return at
                remaining = deadline - time.monotonic()
                if remaining <= 0 or (self.process.poll() is not None and not self.reader.is_alive()):
                    return None
                self.changed.wait(min(remaining, 0.2))

    def text(self):
        with self.changed:
            return "\n".join(line for _, line in self.lines)

    def stop(self):
        """Ends the program as a service manager would; answers its exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)
        if not self.reader.is_alive():
            self.process.stderr.close()
        return self.process.returncode


class Xvfb:
    """A private X server (it picks a free display itself), with openbox as the window manager unless told
    otherwise. It does not reset when its last client goes, so monitors set with xrandr stay."""

    def __init__(self, size=SCREEN, window_manager=True):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % size,
                                        "-nolisten", "tcp", "-br", "-noreset"], pass_fds=(write,),
                                       stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = clean_env(DISPLAY=self.display)
        self.wm = None
        if not window_manager:
            return
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        # openbox is up once it owns the window manager selection of screen 0.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]):
                break
            time.sleep(0.05)
        else:
            raise RuntimeError("openbox did not start")

    def run(self, argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=10).stdout

    def stop(self):
        for process in (self.wm, self.server):
            if process is None:
                continue
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


class CursorProbe:
    """Asks the X server for the image of the pointer as it is shown now: hidden is an image with no
    visible pixel."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xfixes = ctypes.CDLL("libXfixes.so.3")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
        self.xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open " + display)

    def visible(self):
        image = self.xfixes.XFixesGetCursorImage(self.display)
        if not image:
            raise RuntimeError("no cursor image")
        try:
            c = image.contents
            return any((c.pixels[i] >> 24) & 0xFF for i in range(c.width * c.height))
        finally:
            self.x11.XFree(image)

    def close(self):
        self.x11.XCloseDisplay(self.display)


def private_bus():
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return daemon, daemon.stdout.readline().strip()


def poll(condition, timeout, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    return condition()


class Sandbox(unittest.TestCase):
    """A test with a folder of its own (`root`, named after PREFIX) and `cleanups`, run newest first when the
    test ends, the folder last."""

    PREFIX = "ravezavo-e2e-"

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix=self.PREFIX)
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()
        shutil.rmtree(self.root, ignore_errors=True)
