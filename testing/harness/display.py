"""A screen for scenario tests that look at pixels: a virtual X display (Xvfb) of its
own per test, a Wine prefix switched from the null graphics driver to X11 with Wine's
virtual desktop of the display's size, a test bitmap, screenshots of the display, and
the window probe (testing/windowprobe), which records the windows of one program as
they change.
"""

import os
import select
import shutil
import struct
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

import pytest

from harness import paths
from harness.paths import fail
from harness.wine import LOADERS, WINESERVER

WIDTH, HEIGHT = 1024, 768
# Colours of the test bitmap's quadrants (top left, top right, bottom left, bottom
# right), found nowhere else on Wine's desktop.
QUADRANTS = ((0xE0, 0x20, 0x70), (0x20, 0xD0, 0x60), (0x30, 0x40, 0xF0), (0xF0, 0xC0, 0x10))


@dataclass
class Screen:
    display: str  # ":N"
    width: int
    height: int


def _start_xvfb():
    binary = shutil.which("Xvfb")
    if not binary:
        fail("Xvfb not found (install xvfb: make setup)")
    read_end, write_end = os.pipe()
    process = subprocess.Popen([binary, "-displayfd", str(write_end), "-screen", "0",
                                f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                               pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        process.kill()
        process.wait()
        fail("Xvfb did not report its display number within 30 s")
    return process, ":" + number.strip().decode()


@pytest.fixture
def screen_wine(wine):
    """The test's Wine prefix with a screen: Xvfb started for it alone, the X11
    driver and a virtual desktop of the screen's size, the server started again."""
    process, display = _start_xvfb()
    try:
        wine.reg_add(r"HKCU\Software\Wine\Drivers", "Graphics", data="x11", view=64)
        wine.reg_add(r"HKCU\Software\Wine\Explorer", "Desktop", data="Default", view=64)
        wine.reg_add(r"HKCU\Software\Wine\Explorer\Desktops", "Default", data=f"{WIDTH}x{HEIGHT}",
                     view=64)
        wine.shutdown()
        wine.display = display
        subprocess.run([WINESERVER, "-p"], env=wine.wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        wine.warm_up()
        wine.screen = Screen(display, WIDTH, HEIGHT)
        yield wine
    finally:
        wine.shutdown()
        wine.display = None
        process.kill()
        process.wait()


def screenshot(screen, path, showing=None, timeout=5.0):
    """The whole display as a Picture, saved as PNG at path. With showing (a function of
    the Picture), shots are taken again until it holds or timeout seconds have passed: a
    window that has just been shown may not be painted yet. The last shot is returned."""
    deadline = time.monotonic() + timeout
    while True:
        picture = _screenshot(screen, path)
        if showing is None or showing(picture) or time.monotonic() >= deadline:
            return picture
        time.sleep(0.1)


def _screenshot(screen, path):
    importer = shutil.which("import")
    converter = shutil.which("convert")
    if not importer or not converter:
        fail("ImageMagick's import and convert not found (install imagemagick: make setup)")
    subprocess.run([importer, "-display", screen.display, "-window", "root", str(path)],
                   check=True, capture_output=True, timeout=30)
    raw = subprocess.run([converter, str(path), "-depth", "8", "rgb:-"], check=True,
                         capture_output=True, timeout=30).stdout
    if len(raw) != screen.width * screen.height * 3:
        fail(f"screenshot {path}: {len(raw)} bytes, expected {screen.width}x{screen.height} RGB")
    return Picture(screen.width, screen.height, raw)


def write_bitmap(path, width, height):
    """A 24-bit BMP: top left, top right, bottom left, bottom right quadrants in the
    QUADRANTS colours, split at width // 2 and height // 2."""
    row_size = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        top = y < height // 2
        left = bytes(reversed(QUADRANTS[0 if top else 2])) * (width // 2)
        right = bytes(reversed(QUADRANTS[1 if top else 3])) * (width - width // 2)
        rows.append((left + right).ljust(row_size, b"\0"))
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(pixels), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + pixels)
    return Path(path)


@dataclass
class Picture:
    width: int
    height: int
    rgb: bytes

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])


# How far apart the probe may see two changes that happened in the other order: a
# window it looked at before the change and one after it, in one pass (20 ms, and
# more on a loaded machine), get the same time or the next pass's.
PASS_SLACK_MS = 200


@dataclass
class WindowFacts:
    time_ms: int
    handle: str
    cls: str
    visible: bool
    rect: tuple  # left, top, right, bottom
    title: str


class WindowProbe:
    """testing/windowprobe watching the windows of every process whose program file is
    named exe_name, started before the program so that it sees the first window."""

    def __init__(self, wine, exe_name, folder, arch="i686", limit_ms=60000):
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.output = self.folder / "windowprobe.txt"
        self.stop_file = self.folder / "windowprobe.stop"
        probe = paths.tool(arch, "windowprobe/windowprobe.exe")
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                [str(LOADERS[arch]), str(probe), exe_name, str(limit_ms), wine.win_path(self.stop_file)],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, env=wine.wine_env(),
                start_new_session=True)
        self.wait_for(lambda probe: probe.screen is not None, "the window probe's start", 30)

    def lines(self):
        text = self.output.read_text(encoding="cp1252", errors="replace")
        # The last line may still be on its way.
        return [line.split("\t") for line in text.split("\n")[:-1] if line]

    @property
    def screen(self):
        for fields in self.lines():
            if fields[0] == "screen" and len(fields) == 3:
                return int(fields[1]), int(fields[2])
        return None

    def windows(self):
        """Every state a window was seen in, in order."""
        found = []
        for fields in self.lines():
            if fields[0] == "window" and len(fields) == 10:
                found.append(WindowFacts(int(fields[1]), fields[2], fields[3], fields[4] == "1",
                                         tuple(int(v) for v in fields[5:9]), fields[9]))
        return found

    def gone(self, handle):
        """The time the window was last seen gone, or None."""
        for fields in self.lines():
            if fields[0] == "gone" and fields[2] == handle:
                return int(fields[1])
        return None

    def foregrounds(self):
        """(time, handle, belongs to the program) for each change of the foreground."""
        return [(int(f[1]), f[2], f[3] == "1") for f in self.lines() if f[0] == "foreground" and len(f) == 4]

    def foreground(self):
        changes = self.foregrounds()
        return changes[-1][1] if changes else None

    def wait_for(self, predicate, what, timeout=15.0):
        """Polls predicate(self) until it holds; fails naming what did not happen."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate(self):
                return
            if self.process.poll() is not None and not predicate(self):
                break
            time.sleep(0.05)
        fail(f"{what} did not happen within {timeout} s; the probe saw:\n{self.output.read_text(errors='replace')}")

    def stop(self):
        self.stop_file.touch()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()
